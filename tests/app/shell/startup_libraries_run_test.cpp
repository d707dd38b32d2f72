// What the zelko program loads before main: the libraries of the SDL window
// backend and audio, of HTTP transfers and of the code scanner are loaded when
// they are first used (a headless run's first sound loads the SDL module),
// not with the engine, since loading them and their own dependencies
// before main was most of a run's time to its first frame.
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

TEST(startup_libraries, the_program_loads_no_window_audio_http_or_scanner_library_before_main) {
  const std::string loaded = libraries_loaded_at_start();
  ASSERT_NE(loaded.find("libzelko.so"), std::string::npos) << loaded;
  ASSERT_NE(loaded.find("libEGL"), std::string::npos) << loaded;
  for (const char* lib : {"libSDL2", "libSDL2_mixer", "libzelko_sdl", "libcurl", "libzbar"}) {
    EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << " is loaded at start:\n" << loaded;
  }
}

TEST(startup_libraries, a_headless_run_loads_the_sdl_module_and_plays_sounds_on_the_dummy_driver) {
  // The start script plays a sound, as the demo's does: the audio device
  // opens in the first step, through the module loaded then.
  zelko::test::test_bundle bundle(
      "local app = zelko.world.pApp.instance()\n"
      "app:getIOServer():mount('sound', 'bundle:resource/sound')\n"
      "zelko.playSound('sound:click.wav', false)\n"
      "kxlog('test: sound asked for')\n");
  bundle.write("resource/sound/click.wav",
               zelko::test::test_bundle::read(zelko::test::binary_dir() + "/demo/bundle/resource/sound/click.wav"));
  zelko::test::run_result r = bundle.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("test: sound asked for"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[dummy] audio open"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("SDL backend"), std::string::npos) << r.output;
}

}  // namespace
