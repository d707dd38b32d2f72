// pValue to compact JSON text: no spaces, no line breaks, object members in
// byte order of their names, one line feed at the end; reals printed from the
// 32-bit float widened to double with "%#.16g", trailing zeros cut to one.
//
// Threads: a writer is a local object for one call, without locks. Each
// thread keeps one spare text buffer for the writers it runs (see write).
#pragma once

#include <cstddef>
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
  // The text of root followed by one line feed. Throws std::length_error
  // for an array of more than max_written_positions positions.
  std::string write(const pValue& root) override;

 private:
  // The largest spare text kept for the thread's next document, in bytes.
  static constexpr size_t max_spare_text = size_t{4} << 20;
  // The most positions of one array that are written (stored or not):
  // 16 Mi, about 80 MB of text.
  static constexpr unsigned max_written_positions = 1u << 24;

  void writeValue(const pValue& value);
  void swap_spare_text() noexcept;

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
