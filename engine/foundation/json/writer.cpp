#include "foundation/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zelko {

namespace {

// Bytes that a JSON string literal cannot hold as they are.
bool needsEscape(unsigned char c) { return c < 32 || c == '"' || c == '\\'; }

void appendQuoted(std::string& out, const char* text) {
  size_t length = std::strlen(text);
  bool plain = true;
  for (size_t i = 0; i < length; ++i) {
    if (needsEscape(static_cast<unsigned char>(text[i]))) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out.append(text, length);
    out += '"';
    return;
  }
  // No exact reserve here: out is usually the whole document, and an exact
  // reserve would defeat its geometric growth.
  out += '"';
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 32) {
          static const char hex[] = "0123456789ABCDEF";
          char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(esc, 6);
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
  }
  out += '"';
}

// "%#.16g" of value into buf (at least 40 bytes); returns the length.
// std::to_chars rounds exactly as printf does (to nearest, ties to even) and
// is several times faster, which matters for documents full of reals.
size_t formatReal(char* buf, double value) {
  if (!std::isfinite(value) || value == 0.0) {
    return static_cast<size_t>(std::snprintf(buf, 40, "%#.16g", value));
  }
  // The exponent after rounding to 16 significant digits picks the form.
  auto sci = std::to_chars(buf, buf + 40, value, std::chars_format::scientific, 15);
  // The text is not NUL-terminated: read the exponent up to its end only.
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(sci.ptr - buf)));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), sci.ptr, exponent);
  if (exponent < -4 || exponent >= 16) return static_cast<size_t>(sci.ptr - buf);
  auto fixed = std::to_chars(buf, buf + 40, value, std::chars_format::fixed, 15 - exponent);
  size_t length = static_cast<size_t>(fixed.ptr - buf);
  if (exponent == 15) buf[length++] = '.';  // '#' keeps the decimal point
  return length;
}

}  // namespace

Writer::~Writer() = default;

std::string FastWriter::write(const pValue& root) {
  document_.clear();
  writeValue(root);
  document_ += '\n';
  return std::move(document_);
}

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
      document_ += valueToString(static_cast<double>(value.value_.real_));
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
  char buf[48];
  size_t length = formatReal(buf, value);
  if (length == 0 || buf[length - 1] != '0') return std::string(buf, length);
  // Keep exactly one zero after the last non-zero digit of the fraction; a
  // zero that belongs to an exponent stays.
  size_t last = length - 1;
  while (last > 0 && buf[last] == '0') --last;
  for (size_t i = last + 1; i-- > 0;) {
    char c = buf[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '.') return std::string(buf, last + 2);
    break;
  }
  return std::string(buf, length);
}

std::string quoteString(const char* text) {
  std::string out;
  appendQuoted(out, text ? text : "");
  return out;
}

}  // namespace zelko
