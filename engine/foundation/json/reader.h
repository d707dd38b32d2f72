// JSON text to pValue, in one pass over the text.
//
// Lenient by design: any value may be the root, /* */ and // comments are
// allowed (and attached to the values), array elements need no comma,
// integers close to the 32-bit limits become reals, reals are 32-bit floats,
// and text after the root value is not checked. The first error ends the
// parse; the root keeps what was read before it.
//
// The text may come from the update server: nesting deeper than max_depth
// arrays and objects is an error, and no byte outside [begin, end) is read.
//
// Threads: a reader is a local object for one parse, without locks.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "foundation/json/value.h"

namespace zelko {

class Reader {
 public:
  using Location = const char*;

  enum TokenType {
    tokenEndOfStream = 0,
    tokenObjectBegin,
    tokenObjectEnd,
    tokenArrayBegin,
    tokenArrayEnd,
    tokenString,
    tokenNumber,
    tokenTrue,
    tokenFalse,
    tokenNull,
    tokenArraySeparator,
    tokenMemberSeparator,
    tokenComment,
    tokenError,
  };

  struct Token {
    TokenType type_ = tokenEndOfStream;
    Location start_ = nullptr;
    Location end_ = nullptr;
  };

  struct ErrorInfo {
    Token token_;
    std::string message_;
    Location extra_ = nullptr;  // a position inside the token, or null
  };

  // Deepest nesting of arrays and objects accepted.
  static constexpr size_t max_depth = 512;

  // Allows comments, accepts any root value.
  Reader();

  // Parses text into root. True when no error was found.
  bool parse(const std::string& text, pValue& root, bool collectComments = true);
  // Parses [begin, end) in place; the range must stay valid during the call.
  bool parse(const char* begin, const char* end, pValue& root, bool collectComments = true);

  // The errors of the last parse (at most one: the first error ends it).
  const std::deque<ErrorInfo>& errors() const { return errors_; }

 private:
  bool readToken(Token& token);
  void skipSpaces();
  bool match(Location pattern, int length);
  bool readComment();
  bool readCStyleComment();
  bool readCppStyleComment();
  bool readString();
  void readNumber();
  bool readValue();
  bool readObject();
  bool readArray();
  bool decodeNumber(const Token& token);
  bool decodeDouble(const Token& token);
  bool decodeString(const Token& token);
  bool decodeString(const Token& token, std::string& decoded);
  bool decodeUnicodeCodePoint(const Token& token, Location& current, Location end,
                              unsigned& unicode);
  bool decodeUnicodeEscapeSequence(const Token& token, Location& current, Location end,
                                   unsigned& unicode);
  bool addError(const std::string& message, const Token& token, Location extra = nullptr);
  bool recoverFromError(TokenType skipUntilToken);
  bool addErrorAndRecover(const std::string& message, const Token& token,
                          TokenType skipUntilToken);
  void skipCommentTokens(Token& token);
  void addComment(Location begin, Location end, CommentPlacement placement);
  char getNextChar() { return current_ == end_ ? 0 : *current_++; }
  pValue& currentValue() { return *nodes_.back(); }

  std::vector<pValue*> nodes_;
  std::deque<ErrorInfo> errors_;
  Location begin_ = nullptr;
  Location end_ = nullptr;
  Location current_ = nullptr;
  Location lastValueEnd_ = nullptr;
  pValue* lastValue_ = nullptr;
  std::string commentsBefore_;
  bool allowComments_ = true;
  bool strictRoot_ = false;
  bool collectComments_ = true;
};

}  // namespace zelko
