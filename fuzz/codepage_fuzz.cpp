// Code-page conversion of arbitrary bytes (chat text, names from servers):
// no crash, no write past the caller's buffer, and the measured size always
// matches what a second call delivers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int cp = (data[0] & 1) ? CP_UTF8 : CP_GBK;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int len = static_cast<int>(size - 1);

  int units = MultiByteToWideChar(cp, text, len, nullptr, 0);
  if (units < 1) std::abort();
  std::vector<char16_t> wide(static_cast<size_t>(units));
  if (MultiByteToWideChar(cp, text, len, wide.data(), units) != units) std::abort();
  // A destination smaller than the text receives a cut copy only.
  char16_t small[3];
  MultiByteToWideChar(cp, text, len, small, 3);

  const int wide_bytes = (units - 1) * 2;
  int bytes = WideCharToMultiByte(cp, wide.data(), wide_bytes, nullptr, 0);
  if (bytes < 0) std::abort();
  std::vector<char> back(static_cast<size_t>(bytes) + 1);
  if (WideCharToMultiByte(cp, wide.data(), wide_bytes, back.data(), bytes) != bytes) std::abort();
  // Raw UTF-16 input, odd lengths and lone surrogates included.
  std::vector<char16_t> raw((size - 1) / 2 + 1);
  std::memcpy(raw.data(), data + 1, size - 1);
  WideCharToMultiByte(cp, raw.data(), len, back.data(), static_cast<int>(back.size()));
  return 0;
}
