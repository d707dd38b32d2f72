// The game closes while a scene keeps loading: its "onLoad" asks for the
// map again each time a load comes back, so the loader always has a task in
// flight. The run must still end, each load handed back once. And the end
// of a run does not wait for sounds still decoding on the loader's workers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"
#include "support/wav.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::child_run;
using zelko::test::expect_in_order;
using zelko::test::run_result;
using zelko::test::test_bundle;

size_t count_of(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

TEST(close_while_loading_run, a_scene_that_loads_from_its_on_load_does_not_keep_the_game_from_closing) {
  test_bundle b(R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local app = get_app()
app:getIOServer():mount("map", "bundle:map")
scene = world:getSceneRoot()
loads = 0
function scene:onLoad(what)
  if what ~= "block" then return end
  loads = loads + 1
  if loads == 2 then
    kxlog("test: closing")
    zelko.sys.closeGame()
  end
  scene:loadCfg(7)
end
scene:loadCfg(7)
)");
  // No map files: every load comes back failed at once, as fast as the
  // loader turns; a bounded run, so a loader that never stops fails the test
  // instead of hanging it.
  run_result r = b.run("", "timeout 120", "--frames 2000");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
  expect_in_order(r.output, {"test: closing", "] the game closes", "al_exit, wait remain task",
                             "al_exit, process remain task"});
  // After the close, the load in flight comes back once; the loads its
  // hand-back starts (the map again, and its mask) are set aside.
  const size_t closed = r.output.find("] the game closes");
  ASSERT_NE(closed, std::string::npos);
  const std::string after = r.output.substr(closed);
  EXPECT_LE(count_of(after, "block task ready"), 1u) << after.substr(0, 4000);
  EXPECT_LE(count_of(after, "loader stopped, task set aside"), 2u) << after.substr(0, 4000);
}

// Two effects whose decodes each take seconds (2.4 KB of FLAC at 8 kHz
// that resample to 250 MiB at the device's rate) are still decoding when
// the game closes (closeGame, after its half-second close animation), is
// sent SIGTERM or a script ends the process (os.exit): the run ends about as soon as the same run with nothing
// loading, where it waited for both decodes to finish. The decodes given up
// are no failure: nothing after the end says a sound is bad or missing.
TEST(close_while_loading_run, the_end_of_a_run_does_not_wait_for_sounds_still_decoding) {
  test_bundle b(
      "app = get_app()  -- a global: the callbacks live in its wrapper\n"
      "local cfg = app:getConfig()\n"
      "local LOAD = cfg:getConfigStr('closetest', 'load', '')\n"
      "local HOW = cfg:getConfigStr('closetest', 'how', 'close')\n"
      "local refresh = 0\n"
      "function app:netUpdate(e)\n"
      "  refresh = refresh + 1\n"
      "  if refresh == 30 then\n"
      "    for name in string.gmatch(LOAD, '[^,]+') do zelko.playSound(name, false) end\n"
      "  elseif refresh == 45 then\n"
      "    kxlog('test: now')\n"
      "    if HOW == 'close' then zelko.sys.closeGame() end\n"
      "    if HOW == 'exit' then os.exit(0) end\n"
      "  end\n"
      "  return true\n"
      "end\n");
  // 181 frames of 65,535 samples at 8 kHz: 24.7 minutes, 250 MiB at
  // 44.1 kHz stereo, within what an effect may take.
  const std::string slow = zelko::test::flat_flac(181, 0, 1, 8000);
  b.write("config/slow1.flac", slow);
  b.write("config/slow2.flac", slow);
  zelko::test::temp_dir d;
  int runs = 0;
  // Seconds from the loader's stop (its first line, once the script's line
  // or the signal has started the end) to the exit: the part of the end that
  // waited for the decodes. The close animation before it is left out: the
  // decodes still run then and share the processor with it, which on a
  // loaded machine slows the busy run by seconds without anything waiting.
  auto end_of_run = [&](const std::string& how, const std::string& load, std::string* out) {
    const bool sigterm = how == "signal";
    std::vector<std::string> args = {binary_dir() + "/programs/zelko", "--bundle", b.bundle(), "--documents",
                                     b.documents(), "--size", "320x200", "--headless", "--frames", "100000000"};
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "closetest_load=" + load,
                                    "closetest_how=" + how};
    // A script's os.exit ends the process with what the run made still
    // held, which a sanitizer build's leak checker would report.
    if (how == "exit") {
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    }
    child_run run(args, env, d.file("out" + std::to_string(++runs) + ".txt"));
    if (!run.wait_for("test: now", std::chrono::seconds(60))) {
      *out = run.output();
      return -1.0;
    }
    if (sigterm) run.signal(SIGTERM);
    // (The run may end before the wait sees the line: it is in the output.)
    const std::string stop = "al_exit, wait remain task";
    if (!run.wait_for(stop, std::chrono::seconds(60)) && run.output().find(stop) == std::string::npos) {
      *out = run.output();
      return -1.0;
    }
    const auto now = std::chrono::steady_clock::now();
    const int status = run.wait_exit(std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
    *out = run.output();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
  };
  for (const std::string how : {"close", "signal", "exit"}) {
    SCOPED_TRACE(how);
    std::string idle_out, busy_out;
    const double idle = end_of_run(how, "", &idle_out);
    ASSERT_GE(idle, 0) << idle_out;
    const double busy = end_of_run(how, "config:slow1.flac,config:slow2.flac", &busy_out);
    ASSERT_GE(busy, 0) << busy_out;
    // A generous bound: a behaviour check, not a timing (the figures are
    // the run-end bench's). Waiting for the decodes took 2.3 s more. The
    // sanitizer build runs the same ends for its memory checks, but its
    // times are the sanitizer's: on a loaded machine its workers took 2-3 s
    // to come back from decodes already given up, with or without the
    // buffer reserved up front, while the plain build's stay in the bound.
    if (!zelko::test::sanitized) {
      EXPECT_LT(busy, idle + 1.5) << "nothing loading: " << idle << " s\n" << busy_out;
    }
    const std::string after = busy_out.substr(busy_out.find("test: now"));
    EXPECT_EQ(after.find("sound|"), std::string::npos) << after;
    EXPECT_NE(after.find("al_exit, wait remain task"), std::string::npos) << after;
  }
}

}  // namespace
