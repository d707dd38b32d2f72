// zlib-compresses a text the way the update server stores its file list, for
// tests that serve or read compressed lists.
#pragma once

#include <zlib.h>

#include <string>

namespace zelko::test {

inline std::string zlib_compress(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
  out.resize(n);
  return out;
}

}  // namespace zelko::test
