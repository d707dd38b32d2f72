#include "foundation/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/log.h"

namespace zelko {

namespace {

pPtr<pString::data> make_store(const char* text, size_t n) {
  auto* d = new pString::data;
  d->chars.reserve(n + 1);
  d->chars.assign(text, text + n);
  d->chars.push_back('\0');
  return pPtr<pString::data>(d);
}

// The shared empty text; built on first use, so it exists before any static
// pString that needs it, and released at process exit.
const pPtr<pString::data>& empty_store() {
  static const pPtr<pString::data> store = make_store("", 0);
  return store;
}

}  // namespace

pString::pString() : handle_(empty_store()) {}

pString::pString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(format, args);
  va_end(args);
}

pString& pString::operator=(const pString& other) {
  handle_ = other.handle_;
  return *this;
}

void pString::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(format, args);
  va_end(args);
}

void pString::vformat(const char* format, va_list args) {
  if (!format) {
    handle_ = empty_store();
    return;
  }
  va_list sizing;
  va_copy(sizing, args);
  int n = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (n < 0) {
    handle_ = empty_store();
    return;
  }
  auto* d = new pString::data;
  d->chars.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(d->chars.data(), d->chars.size(), format, args);
  handle_ = d;
}

void pString::assign(const char* text) {
  if (text == c_str()) return;
  if (!text) {
    handle_.release();
    return;
  }
  // Built before the old store is dropped: text may point into it.
  handle_ = make_store(text, std::strlen(text));
}

const char* pString::c_str() const {
  if (!handle_ || handle_->chars.size() <= 1) return nullptr;
  return handle_->chars.data();
}

const char* pString::str() const { return handle_ ? handle_->chars.data() : nullptr; }

bool pString::empty() const { return c_str() == nullptr; }

int pString::length() const {
  return handle_ ? static_cast<int>(handle_->chars.size() - 1) : 0;
}

bool pString::operator==(const char* text) const {
  const char* mine = c_str();
  if (mine) return text && std::strcmp(mine, text) == 0;
  return text && text[0] == '\0';
}

pString pString::operator+(const char* text) const {
  const char* mine = c_str();
  return pString("%s%s", or_empty(mine), or_empty(text));
}

pString& pString::operator+=(const char* text) {
  *this = *this + text;
  return *this;
}

size_t utf8_last_char_start(std::string_view text) {
  if (text.empty()) return 0;
  size_t at = text.size() - 1;
  int steps = 0;
  while (at > 0 && steps < 3 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    --at;
    ++steps;
  }
  if (steps > 0 && static_cast<unsigned char>(text[at]) < 0xC0) at = text.size() - 1;
  return at;
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  const size_t step = separators.empty() ? 1 : separators.size();
  while (start <= text.size()) {
    size_t cut = separators.empty() ? std::string_view::npos : text.find_first_of(separators, start);
    if (cut == std::string_view::npos) {
      if (start < text.size()) pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, cut - start));
    start = cut + step;
  }
  return pieces;
}

namespace {

const char* encoding_of(int code_page) {
  switch (code_page) {
    case CP_UTF8:
      return "UTF-8";
    case CP_GBK:
      return "GBK";
    default:
      return nullptr;
  }
}

// Length of the byte run that one bad multibyte sequence starting at p spans:
// a UTF-8 lead byte takes its continuation bytes with it, so one character
// the converter cannot take gives one replacement; anything else is one byte.
size_t bad_run(const char* p, size_t left, bool utf8) {
  if (!utf8 || left == 0) return left ? 1 : 0;
  unsigned char lead = static_cast<unsigned char>(p[0]);
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t n = 1;
  while (n < want && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Converts in_len bytes from one encoding to another in one pass. Bad input
// is replaced by `replacement` (already in the target encoding) and counted.
// Returns false when no converter exists for the pair.
bool convert(const char* to, const char* from, const char* in, size_t in_len, size_t unit,
             bool utf8_input, std::string_view replacement, std::string& out, int& bad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Twice the input always holds the output: a multibyte byte gives at most
  // one UTF-16 unit, a UTF-16 unit at most three UTF-8 or two GBK bytes, and
  // a replacement is never longer than twice what it replaces.
  out.assign(in_len * 2 + 8, '\0');
  char* ip = const_cast<char*>(in);
  size_t il = in_len;
  size_t used = 0;
  bad = 0;
  while (il > 0) {
    char* op = out.data() + used;
    size_t ol = out.size() - used;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    used = static_cast<size_t>(op - out.data());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ (invalid or unconvertible) or EINVAL (cut at the end).
    ++bad;
    size_t skip = errno == EINVAL ? il : (unit > 1 ? std::min(unit, il) : bad_run(ip, il, utf8_input));
    ip += skip;
    il -= skip;
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    std::memcpy(out.data() + used, replacement.data(), replacement.size());
    used += replacement.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  out.resize(used);
  return true;
}

}  // namespace

wide_text::wide_text(const char* gbk) {
  if (!gbk) return;
  int n = MultiByteToWideChar(CP_GBK, gbk, -1, nullptr, 0);
  if (n <= 0) return;
  units = new char16_t[static_cast<size_t>(n)];
  MultiByteToWideChar(CP_GBK, gbk, -1, units, n);
  units[n - 1] = 0;
  count = n;
}

wide_text::~wide_text() { delete[] units; }

utf8_text::utf8_text(const char* gbk) {
  wide_text wide(gbk);
  if (!wide.units || wide.count <= 1) return;
  int n = WideCharToMultiByte(CP_UTF8, wide.units, -1, nullptr, 0);
  if (n < 0) return;
  bytes = new char[static_cast<size_t>(n) + 1];
  WideCharToMultiByte(CP_UTF8, wide.units, -1, bytes, n);
  bytes[n] = '\0';
  length = n;
}

utf8_text::~utf8_text() { delete[] bytes; }

const utf8_text font_song("song");

}  // namespace zelko

int MultiByteToWideChar(int code_page, const char* src, int src_len, char16_t* dst, int dst_len) {
  const char* from = zelko::encoding_of(code_page);
  if (!from) return -1;
  size_t in_len = 0;
  if (src) in_len = src_len < 0 ? std::strlen(src) : static_cast<size_t>(src_len);
  std::string out;
  int bad = 0;
  static const char replacement[2] = {'\xFD', '\xFF'};  // U+FFFD, little-endian
  if (!zelko::convert("UCS-2LE", from, src, in_len, 1, code_page == CP_UTF8,
                      std::string_view(replacement, 2), out, bad)) {
    return -1;
  }
  if (bad) {
    zelko::log_message("text", "convert %s to UCS-2LE: %d bad sequence(s) in %zu bytes replaced",
                       from, bad, in_len);
  }
  size_t units = out.size() / 2;
  if (dst && dst_len > 0) {
    std::memcpy(dst, out.data(), std::min(units, static_cast<size_t>(dst_len)) * 2);
  }
  return static_cast<int>(units) + 1;
}

int WideCharToMultiByte(int code_page, const char16_t* src, int src_len, char* dst, int dst_len) {
  const char* to = zelko::encoding_of(code_page);
  if (!to) return -1;
  size_t in_len = 0;
  if (src) {
    if (src_len < 0) {
      while (src[in_len]) ++in_len;
      in_len *= 2;
    } else {
      in_len = static_cast<size_t>(src_len);
    }
  }
  std::string out;
  int bad = 0;
  if (!zelko::convert(to, "UCS-2LE", reinterpret_cast<const char*>(src), in_len, 2, false, "?",
                      out, bad)) {
    return -1;
  }
  if (bad) {
    zelko::log_message("text", "convert UCS-2LE to %s: %d bad unit(s) in %zu bytes replaced", to,
                       bad, in_len);
  }
  if (dst && dst_len > 0) {
    std::memcpy(dst, out.data(), std::min(out.size(), static_cast<size_t>(dst_len)));
  }
  return static_cast<int>(out.size());
}
