// The platform host: one choice made once sets the GL backend, the URL
// opening and the quit signals together, and ending it gives them back; a
// quit signal becomes a quit record in the host's events.
#include "platform/host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/display_link.h"
#include "platform/gl_context.h"
#include "platform/system_info.h"

namespace zelko::platform {
namespace {

void (*handler_of(int sig))(int) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

struct host_case {
  host_kind kind;
  const char* name;
  gl_backend gl;
  url_open_mode urls;
};

// Printed by its name: the test's listed name stays the same from build to
// build instead of showing the struct's bytes (a pointer and padding).
void PrintTo(const host_case& c, std::ostream* os) { *os << c.name; }

class host_choice : public testing::TestWithParam<host_case> {};

TEST_P(host_choice, is_made_once_and_given_back_when_the_host_ends) {
  const host_case& c = GetParam();
  {
    std::unique_ptr<host> h = create_host(c.kind);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind(), c.kind);
    EXPECT_STREQ(h->name(), c.name);
    EXPECT_EQ(selected_gl_backend(), c.gl);
    EXPECT_EQ(get_url_open_mode(), c.urls);
    EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
    EXPECT_NE(handler_of(SIGINT), SIG_DFL);
  }
  EXPECT_EQ(selected_gl_backend(), gl_backend::headless);
  EXPECT_EQ(get_url_open_mode(), url_open_mode::record);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
}

TEST(platform_host, turns_a_quit_signal_into_one_quit_record) {
  std::unique_ptr<host> h = create_host(host_kind::headless);
  std::vector<input_event> events;
  h->poll_events(events);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(raise(SIGINT), 0);
  // The same request delivered again at once (as timeout(1) does: to the
  // program, then to its process group) is dropped.
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  h->poll_events(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, input_kind::quit);
  // Taken once.
  events.clear();
  h->poll_events(events);
  EXPECT_TRUE(events.empty());
}

// A later signal ends a process that did not end on the first one.
TEST(platform_host_death, a_second_quit_signal_later_takes_its_default_action) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::unique_ptr<host> h = create_host(host_kind::headless);
        raise(SIGTERM);
        raise(SIGTERM);  // at once: the same request
        // Poll the clock past the quarter second; the process must still be here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
        raise(SIGTERM);
        std::exit(3);  // not reached
      },
      testing::KilledBySignal(SIGTERM), "");
}

INSTANTIATE_TEST_SUITE_P(kinds, host_choice,
                         testing::Values(host_case{host_kind::headless, "headless", gl_backend::headless,
                                                   url_open_mode::record},
                                         host_case{host_kind::sdl, "sdl", gl_backend::sdl, url_open_mode::spawn}),
                         [](const testing::TestParamInfo<host_case>& i) { return std::string(i.param.name); });

TEST(headless_host, makes_offscreen_windows_and_the_fixed_display_clock) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  std::unique_ptr<host> h = create_host(host_kind::headless);
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_STREQ(ctx->backend_name(), "headless");
  auto window = h->create_window("test", 64, 32);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->pixel_width(), 64);
  EXPECT_EQ(window->pixel_height(), 32);
  EXPECT_EQ(h->create_window("test", 0, 32), nullptr);
  auto link = h->create_display_link(true);
  link->wait_next();
  link->wait_next();
  EXPECT_DOUBLE_EQ(link->now(), 1 / 60.0);
  // Nothing to wait for and no keyboard to switch: both return at once.
  h->wait_events(100000);
  h->set_text_input(true);
  window.reset();
}

}  // namespace
}  // namespace zelko::platform
