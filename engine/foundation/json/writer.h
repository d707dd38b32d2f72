// pValue to compact JSON text: no spaces, no line breaks, object members in
// byte order of their names, one line feed at the end; reals printed from the
// 32-bit float widened to double with "%#.16g", trailing zeros cut to one.
//
// Threads: a writer is a local object for one call, without locks.
#pragma once

#include <string>

#include "foundation/json/value.h"

namespace zelko {

class Writer {
 public:
  virtual ~Writer();
  virtual std::string write(const pValue& root) = 0;
};

class FastWriter : public Writer {
 public:
  FastWriter() = default;
  // The text of root followed by one line feed.
  std::string write(const pValue& root) override;

 private:
  void writeValue(const pValue& value);

  std::string document_;
  bool spacedMemberSeparator_ = false;  // true writes ": " between name and value
};

// Decimal text of the number.
std::string valueToString(int value);
std::string valueToString(unsigned value);
// "%#.16g", then zeros after the last non-zero fraction digit cut down to one
// (2.0, 1.50, 0.1000000014901161; an exponent's zeros are kept).
std::string valueToString(double value);
// A JSON string literal of text (up to its NUL): ", \ and control characters
// escaped, every other byte copied unchanged.
std::string quoteString(const char* text);

}  // namespace zelko
