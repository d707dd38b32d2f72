#include "foundation/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zelko {

namespace {

// Bytes that a JSON string literal cannot hold as they are (and the NUL that
// ends the text), marked so that one table look-up per byte finds them.
constexpr auto stop_table = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

void appendQuoted(std::string& out, const char* text) {
  // One pass finds both the end of the text and the first byte to escape.
  const char* p = text;
  while (!stop_table[static_cast<unsigned char>(*p)]) ++p;
  out += '"';
  out.append(text, p);
  if (*p == 0) {
    out += '"';
    return;
  }
  // Escaped bytes are gathered in a small block and appended a block at a
  // time, to keep the per-byte work off the document's own bookkeeping.
  char chunk[256];
  size_t n = 0;
  for (; *p; ++p) {
    if (n > sizeof chunk - 6) {
      out.append(chunk, n);
      n = 0;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (!stop_table[c]) {
      chunk[n++] = static_cast<char>(c);
      continue;
    }
    chunk[n++] = '\\';
    switch (c) {
      case '"':
        chunk[n++] = '"';
        break;
      case '\\':
        chunk[n++] = '\\';
        break;
      case '\b':
        chunk[n++] = 'b';
        break;
      case '\f':
        chunk[n++] = 'f';
        break;
      case '\n':
        chunk[n++] = 'n';
        break;
      case '\r':
        chunk[n++] = 'r';
        break;
      case '\t':
        chunk[n++] = 't';
        break;
      default: {
        static const char hex[] = "0123456789ABCDEF";
        chunk[n++] = 'u';
        chunk[n++] = '0';
        chunk[n++] = '0';
        chunk[n++] = hex[c >> 4];
        chunk[n++] = hex[c & 15];
        break;
      }
    }
  }
  chunk[n++] = '"';
  out.append(chunk, n);
}

// "%#.16g" of value into buf (at least 40 bytes); returns the length.
// std::to_chars rounds exactly as printf does (to nearest, ties to even) and
// is several times faster, which matters for documents full of reals. The
// one scientific conversion fixes the 16 significant digits and the exponent
// after rounding; the fixed form is the same digits around a moved point.
size_t formatReal(char* buf, double value) {
  if (!std::isfinite(value) || value == 0.0) {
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

}  // namespace

Writer::~Writer() = default;

std::string FastWriter::write(const pValue& root) {
  // The document is built in the thread's spare text, which keeps its
  // capacity from one call to the next, and the result is one copy at the
  // final size. Growing a new string by doubling would touch (and have the
  // system hand over) about three times the document's size in new memory.
  swap_spare_text();
  document_.clear();
  writeValue(root);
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
    case intValue: {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, value.value_.int_);
      document_.append(buf, r.ptr);
      break;
    }
    case uintValue: {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, value.value_.uint_);
      document_.append(buf, r.ptr);
      break;
    }
    case realValue:
      appendReal(document_, static_cast<double>(value.value_.real_));
      break;
    case stringValue:
      appendQuoted(document_, value.value_.string_ ? value.value_.string_ : "");
      break;
    case booleanValue:
      document_ += value.value_.bool_ ? "true" : "false";
      break;
    case arrayValue: {
      // Positions 0 to size - 1; a position that is not stored is null.
      document_ += '[';
      int next = 0;
      for (const auto& [key, element] : *value.value_.map_) {
        int index = key.index();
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
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string valueToString(unsigned value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string valueToString(double value) {
  std::string out;
  appendReal(out, value);
  return out;
}

std::string quoteString(const char* text) {
  std::string out;
  appendQuoted(out, text ? text : "");
  return out;
}

}  // namespace zelko
