// Shared text, the text splitter and code-page conversion.
//
// pString is a value type: a counted handle to an immutable character store
// that copies share. Every change builds a new store, so a copy never sees
// another handle's change. Store counts are atomic, but one pString object is
// not itself guarded: use a given pString from one thread at a time.
//
// The code-page functions open their own converter and scratch block per
// call and may run on any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ref.h"

namespace zelko {

class pString {
 public:
  // The character store: the characters followed by one NUL. Never changed
  // after it is built.
  struct data : pRef {
    std::vector<char> chars;
  };

  // Shares the process-wide empty text.
  pString();
  // A new store holding the printf-formatted text.
  explicit pString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  pString(const pString& other) = default;
  pString& operator=(const pString& other);

  // Replaces the text with the printf-formatted text; an encoding error in
  // the format gives the empty text.
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vformat(const char* format, va_list args);

  // Replaces the text with a copy of text. Null makes the handle unset; a
  // pointer equal to the current c_str() changes nothing.
  void assign(const char* text);

  // The characters, or null when unset or empty.
  const char* c_str() const;
  // The raw characters: "" for the empty text, null only when unset.
  const char* str() const;
  bool empty() const;
  int length() const;

  // An empty text equals exactly "". text must be a valid C text.
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  pString operator+(const char* text) const;
  pString& operator+=(const char* text);

  // The store this handle shares (null when unset); for tests and callers
  // that want to know whether two texts share one store.
  const data* store() const { return handle_.get(); }

 private:
  pPtr<data> handle_;
};

// The text itself, or the empty text for null: for C texts from outside
// (script arguments, library answers) that may be missing.
inline const char* or_empty(const char* text) { return text ? text : ""; }

// Cuts text at every occurrence of any character of separators. After a cut
// the search resumes separators.size() characters further on, so "::" splits
// a::b::c into a, b, c. Empty middle pieces stay; an empty last piece is
// dropped (the empty text gives no piece).
std::vector<std::string> split(std::string_view text, std::string_view separators);

// Where the last UTF-8 character of text starts (0 for the empty text): a
// lead byte with up to three continuation bytes after it goes whole;
// continuation bytes with no lead byte before them go one at a time.
size_t utf8_last_char_start(std::string_view text);

// An owned UTF-16 copy of a GBK text. units ends in a 0 unit; count counts
// units including the 0. Null text (or a failed conversion) gives null units.
struct wide_text {
  explicit wide_text(const char* gbk);
  ~wide_text();
  wide_text(const wide_text&) = delete;
  wide_text& operator=(const wide_text&) = delete;

  char16_t* units = nullptr;
  int32_t count = 0;
};

// An owned UTF-8 copy of a GBK text. bytes ends in a NUL and is null when the
// text is null or empty; length counts bytes without the NUL.
struct utf8_text {
  explicit utf8_text(const char* gbk);
  ~utf8_text();
  utf8_text(const utf8_text&) = delete;
  utf8_text& operator=(const utf8_text&) = delete;

  char* bytes = nullptr;
  int32_t length = 0;
};

// The font face word the font code compares face names with, converted from
// GBK during static initialisation.
extern const utf8_text font_song;

}  // namespace zelko

// Code pages: 65001 (UTF-8) and 936 (GBK); UTF-16 is little-endian UCS-2.
constexpr int CP_UTF8 = 65001;
constexpr int CP_GBK = 936;

// Multibyte text (src_len bytes, or -1 for a NUL-terminated text whose NUL is
// not converted) to UTF-16. dst may be null to measure; otherwise at most
// dst_len units are copied and no terminator is written. Returns the units
// produced plus one, or -1 when the code page has no converter.
// Input that cannot be converted (an invalid or cut sequence, a character
// outside the 16-bit range) becomes U+FFFD, one per bad sequence, and is
// logged under the tag "text".
int MultiByteToWideChar(int code_page, const char* src, int src_len, char16_t* dst, int dst_len);

// UTF-16 text (src_len BYTES, or -1 for a text ending in a 0 unit, which is
// not converted) to multibyte. dst may be null to measure; otherwise at most
// dst_len bytes are copied and no terminator is written. Returns the bytes
// produced, or -1 when the code page has no converter. A unit that cannot be
// converted (a surrogate, a character GBK lacks) becomes "?", logged under
// the tag "text".
int WideCharToMultiByte(int code_page, const char16_t* src, int src_len, char* dst, int dst_len);
