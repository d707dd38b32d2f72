// What the zelko program loads before main: the libraries of HTTP transfers
// (libcurl) and of the code scanner (libzbar) are loaded by the first
// transfer or scan, not with the engine, since loading them and their own
// dependencies before main delayed every run's first frame; a run that
// transfers still works once it asks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/app_bundle.h"

namespace {

// The dynamic loader's list of what the program loads at start (what ldd
// prints), without running it.
std::string libraries_loaded_at_start() {
  std::string cmd = "LD_TRACE_LOADED_OBJECTS=1 " + zelko::test::binary_dir() + "/programs/zelko 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(startup_libraries, the_program_loads_no_http_or_scanner_library_before_main) {
  const std::string loaded = libraries_loaded_at_start();
  ASSERT_NE(loaded.find("libzelko.so"), std::string::npos) << loaded;
  // What the first frame needs is still there: the GL driver's entry and the
  // audio of the first sound.
  EXPECT_NE(loaded.find("libEGL"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("libSDL2_mixer"), std::string::npos) << loaded;
  for (const char* lib : {"libcurl", "libzbar"}) {
    EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << " is loaded at start:\n" << loaded;
  }
}

}  // namespace
