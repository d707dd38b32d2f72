// SIGTERM and SIGINT end a running zelko program the way a quit record does:
// the scripts' exit hook runs, the loader stops, and the status is 0, while
// music plays through the audio device (whose library would otherwise claim
// both signals), headless and in a window on a private X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/wav.h"
#include "support/xvfb.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::child_run;
using zelko::test::expect_in_order;
using zelko::test::test_bundle;

// Music through the audio device; once it plays, a line says the run is
// ready for the signal. The exit hook leaves a marker file.
std::string start_script(const std::string& marker) {
  return "app = get_app()  -- a global: the callbacks live in its wrapper\n"
         "local music = zelko.playMusic('config:tone.wav', true)\n"
         "local said = false\n"
         "function app:netUpdate(e)\n"
         "  if not said and music and music:isPlaying() then said = true kxlog('test: music plays') end\n"
         "end\n"
         "function app:onExit()\n"
         "  local f = io.open('" + marker + "', 'w') f:write('onExit ran') f:close()\n"
         "end\n";
}

struct signal_case {
  const char* name;
  bool window;
  int sig;
};

// Printed by its name: the test's listed name stays the same from build to
// build instead of showing the struct's bytes (a pointer and padding).
void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

class quit_signal_run : public testing::TestWithParam<signal_case> {};

TEST_P(quit_signal_run, ends_the_run_as_a_quit_record_does) {
  const signal_case& c = GetParam();
  zelko::test::temp_dir d;
  const std::string marker = d.file("exit-marker.txt");
  test_bundle b(start_script(marker));
  b.write("config/tone.wav", zelko::test::make_wav(2.0));

  std::vector<std::string> args = {binary_dir() + "/programs/zelko", "--bundle", b.bundle(), "--documents",
                                   b.documents(), "--size", "320x200"};
  // Audio on the device library's silent driver, consumed in real time.
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
  std::unique_ptr<zelko::test::xvfb> server;
  if (c.window) {
    if (!zelko::test::have_xvfb()) GTEST_SKIP() << "Xvfb is not installed: no X server for a window";
    server = std::make_unique<zelko::test::xvfb>();
    if (server->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    env.push_back("DISPLAY=" + server->display());
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  } else {
    // Paced at 60 refreshes a second for longer than the test waits.
    args.insert(args.end(), {"--headless", "--frames", "100000000"});
  }

  child_run run(args, env, d.file("out.txt"));
  ASSERT_TRUE(run.wait_for("test: music plays", std::chrono::seconds(60))) << run.output();
  if (c.window) {
    EXPECT_NE(run.output().find("window, 320x200"), std::string::npos) << run.output();
  }
  run.signal(c.sig);
  int status = run.wait_exit(std::chrono::seconds(20));
  ASSERT_NE(status, -1) << "still running 20 s after the signal\n" << run.output();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
  EXPECT_EQ(test_bundle::read(marker), "onExit ran") << run.output();
  expect_in_order(run.output(), {"test: music plays", "the run ends", "al_exit, wait remain task"});
}

INSTANTIATE_TEST_SUITE_P(signals, quit_signal_run,
                         testing::Values(signal_case{"headless_sigterm", false, SIGTERM},
                                         signal_case{"headless_sigint", false, SIGINT},
                                         signal_case{"window_sigterm", true, SIGTERM},
                                         signal_case{"window_sigint", true, SIGINT}),
                         [](const testing::TestParamInfo<signal_case>& i) { return std::string(i.param.name); });

}  // namespace
