/*
 * Turns a JSON text range into a pValue tree by recursive descent. parse resets the per-parse
 * state and puts the root on nodes_. readValue then takes one token and hands it to readObject,
 * readArray or a decode function, and each of these writes into currentValue(), the top of nodes_.
 * Container readers push each child before reading it and pop it after, so nodes_.size() is the
 * current depth. readToken only marks where a token starts and ends; its text is decoded later
 * from that range. Comments are held in commentsBefore_ for the next value, or attached to
 * lastValue_ when they trail it on the same line.
 */
#include "foundation/json/reader.h"

#include <cstdlib>
#include <cstring>

namespace zelko {

namespace {

// True when [begin, end) holds a CR or LF; readComment uses it to decide whether a comment trails
// the last value.
bool containsNewLine(Reader::Location begin, Reader::Location end) {
  for (; begin < end; ++begin) {
    if (*begin == '\n' || *begin == '\r') return true;
  }
  return false;
}

// Encodes cp as 1 to 4 UTF-8 bytes, chosen by its range. Example: 0xE9 is above 0x7F and at most
// 0x7FF, so it becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUTF8(std::string& out, unsigned cp) {
  if (cp <= 0x7F) {
    out += static_cast<char>(cp);
  } else if (cp <= 0x7FF) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

Reader::Reader() = default;

bool Reader::parse(const std::string& text, pValue& root, bool collectComments) {
  // The caller's text stays unchanged for the whole call, so it is read in
  // place rather than copied.
  const char* begin = text.data();
  return parse(begin, begin + text.size(), root, collectComments);
}

// Every per-parse field is reset here, so one Reader can parse several texts in turn. Comments are
// collected only when they are both allowed and asked for.
bool Reader::parse(const char* begin, const char* end, pValue& root, bool collectComments) {
  collectComments_ = allowComments_ && collectComments;
  begin_ = begin;
  end_ = end;
  current_ = begin_;
  lastValueEnd_ = nullptr;
  lastValue_ = nullptr;
  commentsBefore_.clear();
  errors_.clear();
  nodes_.clear();

  // The root is nodes_[0], so a root container is read at depth 1.
  nodes_.push_back(&root);
  bool successful = readValue();
  Token token;
  // Takes the comments after the root, so they can be attached as its trailing comment. The
  // non-comment token that stops this is thrown away, which is why text after the root is never
  // checked.
  skipCommentTokens(token);
  if (collectComments_ && !commentsBefore_.empty()) root.setComment(commentsBefore_, commentAfter);
  if (strictRoot_ && !root.isArray() && !root.isObject()) {
    // Readers made by the engine accept any root; kept for completeness.
    token.type_ = tokenError;
    token.start_ = begin_;
    token.end_ = end_;
    addError("A valid JSON document must be either an array or an object value.", token);
    return false;
  }
  nodes_.clear();
  return successful;
}

// Comments read before the value's token gather in commentsBefore_ and become this value's
// commentBefore.
bool Reader::readValue() {
  Token token;
  skipCommentTokens(token);
  bool successful = true;

  if (collectComments_ && !commentsBefore_.empty()) {
    currentValue().setComment(commentsBefore_, commentBefore);
    commentsBefore_.clear();
  }

  // The target may already hold content: a repeated object member name returns the existing slot.
  // Each case therefore clears it first, and a later duplicate overwrites an earlier one.
  pValue& value = currentValue();
  switch (token.type_) {
    case tokenObjectBegin:
    case tokenArrayBegin:
      // The root container is level 1.
      if (nodes_.size() > max_depth) {
        return addError("Nesting deeper than " + std::to_string(max_depth) +
                            " levels of arrays and objects",
                        token);
      }
      successful = token.type_ == tokenObjectBegin ? readObject() : readArray();
      break;
    case tokenNumber:
      successful = decodeNumber(token);
      break;
    case tokenString:
      successful = decodeString(token);
      break;
    case tokenTrue:
      value.clear_content();
      value.type_ = booleanValue;
      value.value_.bool_ = true;
      break;
    case tokenFalse:
      value.clear_content();
      value.type_ = booleanValue;
      value.value_.bool_ = false;
      break;
    case tokenNull:
      value.clear_content();
      break;
    default:
      return addError("Syntax error: value, object or array expected.", token);
  }

  // Recorded so that a comment read next can tell whether it sits on the same line as this value's
  // end; for a container, that end is just past its closing bracket.
  if (collectComments_) {
    lastValueEnd_ = current_;
    lastValue_ = &currentValue();
  }
  return successful;
}

void Reader::skipCommentTokens(Token& token) {
  if (allowComments_) {
    do {
      readToken(token);
    } while (token.type_ == tokenComment);
  } else {
    readToken(token);
  }
}

// Always returns true; failures show as tokenError, and the token still spans whatever was read.
// getNextChar yields 0 at end_, so the end of the range, or a NUL byte inside it, reads as
// tokenEndOfStream.
bool Reader::readToken(Token& token) {
  skipSpaces();
  token.start_ = current_;
  char c = getNextChar();
  bool ok = true;
  switch (c) {
    case '{':
      token.type_ = tokenObjectBegin;
      break;
    case '}':
      token.type_ = tokenObjectEnd;
      break;
    case '[':
      token.type_ = tokenArrayBegin;
      break;
    case ']':
      token.type_ = tokenArrayEnd;
      break;
    case '"':
      token.type_ = tokenString;
      ok = readString();
      break;
    case '/':
      token.type_ = tokenComment;
      ok = readComment();
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
      token.type_ = tokenNumber;
      // Number tokens never fail here; decodeNumber checks their text.
      readNumber();
      break;
    case 't':
      token.type_ = tokenTrue;
      ok = match("rue", 3);
      break;
    case 'f':
      token.type_ = tokenFalse;
      ok = match("alse", 4);
      break;
    case 'n':
      token.type_ = tokenNull;
      ok = match("ull", 3);
      break;
    case ',':
      token.type_ = tokenArraySeparator;
      break;
    case ':':
      token.type_ = tokenMemberSeparator;
      break;
    case 0:
      token.type_ = tokenEndOfStream;
      break;
    default:
      ok = false;
      break;
  }
  if (!ok) token.type_ = tokenError;
  token.end_ = current_;
  return true;
}

void Reader::skipSpaces() {
  while (current_ != end_) {
    char c = *current_;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++current_;
    } else {
      break;
    }
  }
}

// The remaining length is checked first, so no byte past end_ is read. For example, "tr" left at
// the end against "rue" fails.
bool Reader::match(Location pattern, int length) {
  if (end_ - current_ < length) return false;
  for (int i = 0; i < length; ++i) {
    if (current_[i] != pattern[i]) return false;
  }
  current_ += length;
  return true;
}

bool Reader::readComment() {
  // readToken has already consumed the '/', so the comment text starts one byte back.
  Location commentBegin = current_ - 1;
  char c = getNextChar();
  bool successful = false;
  if (c == '*') {
    successful = readCStyleComment();
  } else if (c == '/') {
    successful = readCppStyleComment();
  }
  if (!successful) return false;

  if (collectComments_) {
    CommentPlacement placement = commentBefore;
    if (lastValueEnd_ && !containsNewLine(lastValueEnd_, commentBegin)) {
      if (c != '*' || !containsNewLine(commentBegin, current_)) placement = commentAfterOnSameLine;
    }
    addComment(commentBegin, current_, placement);
  }
  return true;
}

void Reader::addComment(Location begin, Location end, CommentPlacement placement) {
  // A trailing comment replaces any earlier one on the same value. Leading comments pile up,
  // separated by newlines, until readValue attaches them.
  if (placement == commentAfterOnSameLine) {
    lastValue_->setComment(std::string(begin, end), commentAfterOnSameLine);
  } else {
    if (!commentsBefore_.empty()) commentsBefore_ += '\n';
    commentsBefore_.append(begin, end);
  }
}

bool Reader::readCStyleComment() {
  while (current_ != end_) {
    char c = getNextChar();
    if (c == '*' && current_ != end_ && *current_ == '/') break;
  }
  return getNextChar() == '/';
}

// End of input also closes the comment. The CR or LF that ends it stays in the comment text; for
// CRLF, only the CR is taken and the LF is then skipped as space.
bool Reader::readCppStyleComment() {
  while (current_ != end_) {
    char c = getNextChar();
    if (c == '\r' || c == '\n') break;
  }
  return true;
}

// The byte after each backslash is skipped, so \" does not end the string. Escapes are only
// checked when decoded. Without a closing quote, everything to end_ is consumed and the token
// becomes an error.
bool Reader::readString() {
  Location p = current_;
  while (p != end_) {
    char c = *p++;
    if (c == '"') {
      current_ = p;
      return true;
    }
    if (c == '\\') {
      if (p == end_) break;
      ++p;
    }
  }
  current_ = end_;
  return false;
}

void Reader::readNumber() {
  while (current_ != end_) {
    char c = *current_;
    if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
      ++current_;
    } else {
      break;
    }
  }
}

// The loop ends only by return or break, since readToken always returns true.
bool Reader::readObject() {
  Token tokenName;
  currentValue().reset_to(objectValue);
  bool lastNameEmpty = true;
  std::string name;
  while (readToken(tokenName)) {
    while (tokenName.type_ == tokenComment) readToken(tokenName);
    // A '}' where a name is expected is accepted only while lastNameEmpty holds: before any
    // member, or after a member whose name was empty.
    if (tokenName.type_ == tokenObjectEnd && lastNameEmpty) return true;
    if (tokenName.type_ != tokenString) break;

    name.clear();
    if (!decodeString(tokenName, name)) return recoverFromError(tokenObjectEnd);
    lastNameEmpty = name.empty();

    Token colon;
    readToken(colon);
    if (colon.type_ != tokenMemberSeparator) {
      return addErrorAndRecover("Missing ':' after object member name", colon, tokenObjectEnd);
    }
    // Creates the member with a copied name, or returns the existing one, so repeated names keep
    // the last value.
    pValue& value = currentValue()[name.c_str()];
    nodes_.push_back(&value);
    bool ok = readValue();
    nodes_.pop_back();
    if (!ok) return recoverFromError(tokenObjectEnd);

    Token comma;
    readToken(comma);
    if (comma.type_ != tokenObjectEnd && comma.type_ != tokenArraySeparator &&
        comma.type_ != tokenComment) {
      return addErrorAndRecover("Missing ',' or '}' in object declaration", comma, tokenObjectEnd);
    }
    while (comma.type_ == tokenComment) readToken(comma);
    if (comma.type_ == tokenObjectEnd) return true;
  }
  return addErrorAndRecover("Missing '}' or object member name", tokenName, tokenObjectEnd);
}

bool Reader::readArray() {
  pValue& array = currentValue();
  array.reset_to(arrayValue);
  // The empty case only looks past whitespace: a comment between '[' and ']' sends the ']' to
  // readValue, which reports it as an error.
  skipSpaces();
  if (current_ != end_ && *current_ == ']') {
    ++current_;
    return true;
  }
  pValue::ObjectValues& map = *array.value_.map_;
  for (int index = 0;; ++index) {
    // Positions only grow, so each element goes at the end of the map.
    pValue& value = map.emplace_hint(map.end(), pValue::CZString(index), pValue())->second;
    nodes_.push_back(&value);
    bool ok = readValue();
    nodes_.pop_back();
    if (!ok) return recoverFromError(tokenArrayEnd);

    Token token;
    do {
      readToken(token);
    } while (token.type_ == tokenComment);
    if (token.type_ == tokenArrayEnd) break;
    // Elements need no separator: anything but a comma is the next element.
    if (token.type_ != tokenArraySeparator) current_ = token.start_;
  }
  return true;
}

bool Reader::decodeNumber(const Token& token) {
  bool isDouble = false;
  for (Location inspect = token.start_; inspect != token.end_; ++inspect) {
    char c = *inspect;
    // A '-' marks a real only after the first character; a leading '-' is the sign.
    if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && inspect != token.start_)) {
      isDouble = true;
      break;
    }
  }
  if (isDouble) return decodeDouble(token);

  Location current = token.start_;
  bool isNegative = *current == '-';
  if (isNegative) ++current;
  // Checked before each digit is added, so the largest values of each sign
  // are read as reals.
  const unsigned threshold = isNegative ? 214748364u : 429496729u;
  unsigned value = 0;
  while (current < token.end_) {
    char c = *current++;
    if (c < '0' || c > '9') {
      return addError("'" + std::string(token.start_, token.end_) + "' is not a number.", token);
    }
    // Example: "-2147483648" has value 214748364 before its last digit, which meets the threshold,
    // so it is read as a real; "-2147483639" stays an int. Positive values of 4294967290 and above
    // become reals the same way.
    if (value >= threshold) return decodeDouble(token);
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  pValue& target = currentValue();
  target.clear_content();
  if (isNegative) {
    target.type_ = intValue;
    target.value_.int_ = -static_cast<int>(value);
  } else if (value <= 2147483647u) {
    target.type_ = intValue;
    target.value_.int_ = static_cast<int>(value);
  } else {
    target.type_ = uintValue;
    target.value_.uint_ = value;
  }
  return true;
}

bool Reader::decodeDouble(const Token& token) {
  // The conversion reads the longest prefix it accepts ("1.2.3" is 1.2).
  size_t length = static_cast<size_t>(token.end_ - token.start_);
  // strtof needs a NUL-terminated string, but the token sits inside the caller's text. Tokens
  // under 64 bytes are copied to the stack, longer ones to a string.
  char small[64];
  std::string large;
  const char* text;
  if (length < sizeof small) {
    std::memcpy(small, token.start_, length);
    small[length] = 0;
    text = small;
  } else {
    large.assign(token.start_, token.end_);
    text = large.c_str();
  }
  char* stop = nullptr;
  // The result is a 32-bit float. Nothing converted, as in "-.", is an error.
  float value = std::strtof(text, &stop);
  if (stop == text) {
    return addError("'" + std::string(token.start_, token.end_) + "' is not a number.", token);
  }
  pValue& target = currentValue();
  target.clear_content();
  target.type_ = realValue;
  target.value_.real_ = value;
  return true;
}

// Without a backslash, the raw bytes between the quotes are copied straight into the value's own
// string block. With one, the text is decoded into a temporary and swapped into the target.
bool Reader::decodeString(const Token& token) {
  Location begin = token.start_ + 1;
  Location end = token.end_ - 1;
  pValue& target = currentValue();
  if (!std::memchr(begin, '\\', static_cast<size_t>(end - begin))) {
    char* text = valueAllocator()->copyString(begin, static_cast<unsigned>(end - begin));
    target.clear_content();
    target.type_ = stringValue;
    target.allocated_ = 1;
    target.value_.string_ = text;
    return true;
  }
  std::string decoded;
  if (!decodeString(token, decoded)) return false;
  pValue text(decoded);
  target.clear_content();
  target.swap(text);
  return true;
}

bool Reader::decodeString(const Token& token, std::string& decoded) {
  Location current = token.start_ + 1;  // after the opening quote
  Location end = token.end_ - 1;        // the closing quote
  decoded.reserve(static_cast<size_t>(end - current));
  while (current != end) {
    Location run = current;
    while (current != end && *current != '\\' && *current != '"') ++current;
    decoded.append(run, current);
    if (current == end) break;
    char c = *current++;
    if (c == '"') break;
    if (current == end) return addError("Empty escape sequence in string", token, current);
    char escape = *current++;
    switch (escape) {
      case '"':
        decoded += '"';
        break;
      case '/':
        decoded += '/';
        break;
      case '\\':
        decoded += '\\';
        break;
      case 'b':
        decoded += '\b';
        break;
      case 'f':
        decoded += '\f';
        break;
      case 'n':
        decoded += '\n';
        break;
      case 'r':
        decoded += '\r';
        break;
      case 't':
        decoded += '\t';
        break;
      case 'u': {
        unsigned unicode;
        if (!decodeUnicodeCodePoint(token, current, end, unicode)) return false;
        appendUTF8(decoded, unicode);
        break;
      }
      default:
        return addError("Bad escape sequence in string", token, current);
    }
  }
  return true;
}

bool Reader::decodeUnicodeCodePoint(const Token& token, Location& current, Location end,
                                    unsigned& unicode) {
  if (!decodeUnicodeEscapeSequence(token, current, end, unicode)) return false;
  if (unicode >= 0xD800 && unicode <= 0xDBFF) {
    if (end - current < 6) {
      return addError("additional six characters expected to parse unicode surrogate pair.", token,
                      current);
    }
    if (current[0] == '\\' && current[1] == 'u') {
      current += 2;
      unsigned second;
      if (!decodeUnicodeEscapeSequence(token, current, end, second)) return false;
      unicode = 0x10000 + ((unicode & 0x3FF) << 10) + (second & 0x3FF);
    } else {
      return addError(
          "expecting another \\u token to begin the second half of a unicode surrogate pair", token,
          current);
    }
  }
  return true;
}

bool Reader::decodeUnicodeEscapeSequence(const Token& token, Location& current, Location end,
                                         unsigned& unicode) {
  if (end - current < 4) {
    return addError("Bad unicode escape sequence in string: four digits expected.", token, current);
  }
  // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. On a bad digit,
  // extra points just past it.
  unicode = 0;
  for (int index = 0; index < 4; ++index) {
    char c = *current++;
    unicode *= 16;
    if (c >= '0' && c <= '9') {
      unicode += static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unicode += static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unicode += static_cast<unsigned>(c - 'A' + 10);
    } else {
      return addError("Bad unicode escape sequence in string: hexadecimal digit expected.", token,
                      current);
    }
  }
  return true;
}

// Returns false, so callers can return its result directly.
bool Reader::addError(const std::string& message, const Token& token, Location extra) {
  ErrorInfo info;
  info.token_ = token;
  info.message_ = message;
  info.extra_ = extra;
  errors_.push_back(std::move(info));
  return false;
}

bool Reader::recoverFromError(TokenType skipUntilToken) {
  // Skipping ignores nesting and records nothing: the first error stays the
  // only one.
  size_t errorCount = errors_.size();
  Token skip;
  for (;;) {
    readToken(skip);
    // Stops at the first token of the given kind, even when it closes a nested container, or at
    // the end of the stream.
    if (skip.type_ == skipUntilToken || skip.type_ == tokenEndOfStream) break;
  }
  errors_.resize(errorCount);
  return false;
}

bool Reader::addErrorAndRecover(const std::string& message, const Token& token,
                                TokenType skipUntilToken) {
  addError(message, token);
  return recoverFromError(skipUntilToken);
}

}  // namespace zelko
