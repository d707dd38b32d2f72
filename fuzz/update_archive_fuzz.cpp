// Downloaded update archives: any bytes given as a zip file are extracted
// without a crash, and nothing is ever written outside the destination.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/io/update_protocol.h"

namespace fs = std::filesystem;

// The working folder, removed when the run ends.
static std::string root;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root.empty()) {
    std::string t = (fs::temp_directory_path() / "zelko-unzip-fuzz-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    root = t;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
  }
  const std::string archive = root + "/in.zip";
  const std::string dest = root + "/out/dest/";
  fs::remove_all(root + "/out");
  fs::create_directories(dest);
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::freopen("/dev/null", "w", stdout);
  zelko::unzip_to_dir(archive.c_str(), dest.c_str());
  // Only the destination may have gained anything.
  for (auto& e : fs::directory_iterator(root + "/out"))
    if (e.path().filename() != "dest") std::abort();
  for (auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "out" && e.path().filename() != "in.zip") std::abort();
  return 0;
}
