#include "foundation/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "foundation/text.h"
#endif

namespace zelko {

namespace {

// Bytes that a JSON string literal cannot hold as they are.
constexpr auto escape_table = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Position of the first byte of [text, text + length) that needs an escape,
// or length. Sixteen bytes at a time where the processor allows; never reads
// outside the range.
size_t firstEscape(const char* text, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; i + 16 <= length; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // A byte is a control character when min(byte, 31) is the byte itself.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               control);
    int mask = _mm_movemask_epi8(hit);
    if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < length; ++i) {
    if (escape_table[static_cast<unsigned char>(text[i])]) return i;
  }
  return length;
}

// The escape of byte c (one that escape_table marks) into out; its length.
size_t escapeByte(unsigned char c, char* out) {
  out[0] = '\\';
  switch (c) {
    case '"':
      out[1] = '"';
      return 2;
    case '\\':
      out[1] = '\\';
      return 2;
    case '\b':
      out[1] = 'b';
      return 2;
    case '\f':
      out[1] = 'f';
      return 2;
    case '\n':
      out[1] = 'n';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case '\t':
      out[1] = 't';
      return 2;
    default: {
      static const char hex[] = "0123456789ABCDEF";
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = hex[c >> 4];
      out[5] = hex[c & 15];
      return 6;
    }
  }
}

void appendQuoted(std::string& out, const char* text) {
  size_t length = std::strlen(text);
  out += '"';
  // Plain runs are appended whole; only the bytes between them are escaped.
  size_t i = 0;
  for (;;) {
    size_t stop = i + firstEscape(text + i, length - i);
    out.append(text + i, stop - i);
    if (stop == length) break;
    char escaped[6];
    out.append(escaped, escapeByte(static_cast<unsigned char>(text[stop]), escaped));
    i = stop + 1;
  }
  out += '"';
}

// "%#.16g" of value into buf (at least 40 bytes); returns the length.
// std::to_chars rounds exactly as printf does (to nearest, ties to even) and
// is several times faster, which matters for documents full of reals. The
// one scientific conversion fixes the 16 significant digits and the exponent
// after rounding; the fixed form is the same digits around a moved point.
size_t formatReal(char* buf, double value) {
  // "inf" and "nan" are not JSON: a document holding them could not be read
  // again. An infinity is written as a number too large for any float, which
  // the reader turns back into the same infinity; NaN has no number at all.
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-1e+9999" : "1e+9999";
    std::memcpy(buf, text, std::strlen(text) + 1);
    return std::strlen(text);
  }
  if (std::isnan(value)) {
    std::memcpy(buf, "null", 5);
    return 4;
  }
  if (value == 0.0) {
    return static_cast<size_t>(std::snprintf(buf, 40, "%#.16g", value));
  }
  // [-]d.ddddddddddddddde(+|-)xx[x]
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 15);
  size_t length = static_cast<size_t>(r.ptr - sci);
  const char* mantissa = sci + (sci[0] == '-' ? 1 : 0);
  const char* e = mantissa + 17;  // after the 16 digits and the point
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
  if (exponent < -4 || exponent >= 16) {
    std::memcpy(buf, sci, length);
    return length;
  }
  char digits[16];
  digits[0] = mantissa[0];
  std::memcpy(digits + 1, mantissa + 2, 15);
  char* out = buf;
  if (mantissa != sci) *out++ = '-';
  if (exponent >= 0) {
    size_t whole = static_cast<size_t>(exponent) + 1;
    std::memcpy(out, digits, whole);
    out += whole;
    *out++ = '.';  // '#' keeps the point even with no digit after it
    std::memcpy(out, digits + whole, 16 - whole);
    out += 16 - whole;
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, 16);
    out += 16;
  }
  return static_cast<size_t>(out - buf);
}

// The length of the real form of the "%#.16g" text in buf: zeros after the
// last non-zero fraction digit cut down to one; an exponent's zeros stay.
size_t trimReal(const char* buf, size_t length) {
  if (length == 0 || buf[length - 1] != '0') return length;
  size_t last = length - 1;
  while (last > 0 && buf[last] == '0') --last;
  for (size_t i = last + 1; i-- > 0;) {
    char c = buf[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '.') return last + 2;
    break;
  }
  return length;
}

void appendReal(std::string& out, double value) {
  char buf[48];
  out.append(buf, trimReal(buf, formatReal(buf, value)));
}

// Decimal digits of an int or unsigned; 16 bytes hold every one.
template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

Writer::~Writer() = default;

std::string FastWriter::write(const pValue& root) {
  // The document is built in the thread's spare text, which keeps its
  // capacity from one call to the next, and the result is one copy at the
  // final size. Growing a new string by doubling would touch (and have the
  // system hand over) about three times the document's size in new memory.
  swap_spare_text();
  document_.clear();
  try {
    writeValue(root);
  } catch (...) {
    document_.clear();
    swap_spare_text();
    throw;
  }
  document_ += '\n';
  std::string result(document_);
  // A very large spare is not worth keeping for the next document.
  if (document_.capacity() > max_spare_text) std::string().swap(document_);
  swap_spare_text();
  return result;
}

void FastWriter::swap_spare_text() noexcept { json_blocks::swap_spare_text(document_); }

void FastWriter::writeValue(const pValue& value) {
  switch (value.type()) {
    case nullValue:
      document_ += "null";
      break;
    case intValue:
      appendInteger(document_, value.value_.int_);
      break;
    case uintValue:
      appendInteger(document_, value.value_.uint_);
      break;
    case realValue:
      appendReal(document_, static_cast<double>(value.value_.real_));
      break;
    case stringValue:
      appendQuoted(document_, or_empty(value.value_.string_));
      break;
    case booleanValue:
      document_ += value.value_.bool_ ? "true" : "false";
      break;
    case arrayValue: {
      // Positions 0 to size - 1; a position that is not stored is null.
      // Positions that are not stored are written too, so a script's one
      // element at a far position would ask for gigabytes of "null".
      if (value.size() > max_written_positions)
        throw std::length_error("JSON text: an array of " + std::to_string(value.size()) +
                                " positions is longer than the " + std::to_string(max_written_positions) +
                                " the writer writes");
      document_ += '[';
      int64_t next = 0;
      for (const auto& [key, element] : *value.value_.map_) {
        int64_t index = key.index();
        if (index < 0) continue;
        for (; next < index; ++next) document_ += next ? ",null" : "null";
        if (next) document_ += ',';
        writeValue(element);
        ++next;
      }
      document_ += ']';
      break;
    }
    case objectValue: {
      document_ += '{';
      bool first = true;
      for (const auto& [key, member] : *value.value_.map_) {
        if (!first) document_ += ',';
        first = false;
        appendQuoted(document_, key.c_str());
        document_ += spacedMemberSeparator_ ? ": " : ":";
        writeValue(member);
      }
      document_ += '}';
      break;
    }
  }
}

std::string valueToString(int value) {
  std::string out;
  appendInteger(out, value);
  return out;
}

std::string valueToString(unsigned value) {
  std::string out;
  appendInteger(out, value);
  return out;
}

std::string valueToString(double value) {
  std::string out;
  appendReal(out, value);
  return out;
}

std::string quoteString(const char* text) {
  std::string out;
  appendQuoted(out, or_empty(text));
  return out;
}

}  // namespace zelko
