#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/headless/egl_context.h"
#include "support/log_capture.h"
#include "support/threads_refused.h"

namespace zelko::platform {
namespace {

class HeadlessContext : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    select_gl_backend(gl_backend::headless);
  }
};

TEST_F(HeadlessContext, ExistsBeforeAnyWindowAndIsCurrent) {
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_STREQ(ctx->backend_name(), "headless");
  EXPECT_TRUE(ctx->is_current());
  ctx->done_current();
  EXPECT_FALSE(ctx->is_current());
  EXPECT_TRUE(ctx->make_current());
  EXPECT_TRUE(ctx->is_current());
}

// What the headless host does as it is made: the driver loads on a helper
// thread, and the first window and context asked for on the main thread take
// over the display and the context it made, and draw with them.
class EglBringUp : public HeadlessContext {};

uint32_t read_pixel(int x, int y) {
  uint8_t px[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 | px[3];
}

TEST_F(EglBringUp, HandsItsDisplayAndContextToTheMainThread) {
  test::log_capture log;
  if (!start_egl_bringup()) GTEST_SKIP() << "a display is already open in this process";
  auto win = create_native_window(gl_backend::headless, "test", 8, 8);
  ASSERT_NE(win, nullptr);
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->is_current());
  ASSERT_TRUE(win->bind_context(*ctx));
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(read_pixel(3, 3), 0x00ff00ffu);
  // The display's line is said once, on the main thread, as it takes over.
  int display_lines = 0;
  for (const std::string& m : log.messages("gl")) display_lines += m.rfind("EGL [display]: ", 0) == 0;
  EXPECT_EQ(display_lines, 1) << ::testing::PrintToString(log.lines());

  // The helper ends (its warming done); what it handed over stays usable.
  finish_egl_bringup();
  EXPECT_TRUE(ctx->is_current());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(read_pixel(3, 3), 0xff0000ffu);
  EXPECT_TRUE(win->present(*ctx));
  win->finish_present();

  // Later contexts are made on the main thread, as without a bring-up.
  auto second = create_gl_context();
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->generation(), ctx->generation());
  EXPECT_TRUE(second->is_current());
}

// A system that refuses the helper thread (a limit on threads or memory)
// leaves the start as it is without a bring-up: a line says so, and the
// first context opens the display itself.
TEST_F(EglBringUp, ARefusedHelperThreadLeavesTheDisplayToTheFirstContext) {
  test::log_capture log;
  bool started = false;
  {
    test::threads_refused refused;
    if (!refused.works()) GTEST_SKIP() << "threads cannot be refused in this build";
    started = start_egl_bringup();
  }
  if (started) {
    finish_egl_bringup();
    FAIL() << "the bring-up started without its thread";
  }
  if (!log.contains("EGL [display]: no thread to open it ahead")) GTEST_SKIP() << "a display is already open";
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->is_current());
}

// A bring-up that nothing takes from (a run that ends before its first
// window) leaves nothing behind: the next context is made as usual.
TEST_F(EglBringUp, EndsCleanlyWhenNothingTookItsContext) {
  if (!start_egl_bringup()) GTEST_SKIP() << "a display is already open in this process";
  finish_egl_bringup();
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(ctx->is_current());
  EXPECT_FALSE(start_egl_bringup()) << "the display is open: nothing is left to bring up";
}

// A process that exits while the helper still warms the driver (a script's
// os.exit on the first refreshes) waits for it: the driver's exit handlers,
// which the warming registers as it compiles, must not destroy what it is
// using under it. The children exit at moments spread over the warming,
// from just after their context is current on.
TEST_F(EglBringUp, AnExitDuringTheWarmingWaitsForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int i = 0; i < 16; ++i) {
    EXPECT_EXIT(
        {
          if (!start_egl_bringup()) std::exit(3);
          auto win = create_native_window(gl_backend::headless, "test", 8, 8);
          auto ctx = create_gl_context();
          if (!win || !ctx || !win->bind_context(*ctx)) std::exit(4);
          std::this_thread::sleep_for(std::chrono::milliseconds(4 * i));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "child " << i;
  }
}

TEST_F(HeadlessContext, GivesExtensionEntryPoints) {
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(ctx->get_proc_address("glGenVertexArraysOES"), nullptr);
  EXPECT_NE(ctx->get_proc_address("glBindVertexArrayOES"), nullptr);
}

TEST_F(HeadlessContext, EveryNewContextHasANewGeneration) {
  auto a = create_gl_context();
  ASSERT_NE(a, nullptr);
  unsigned first = a->generation();
  a.reset();
  auto b = create_gl_context();
  ASSERT_NE(b, nullptr);
  EXPECT_GT(b->generation(), first);
}

TEST_F(HeadlessContext, WindowHasItsPixelSizeAndOutlivesItsContext) {
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  auto win = create_native_window(gl_backend::headless, "test", 64, 32);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->pixel_width(), 64);
  EXPECT_EQ(win->pixel_height(), 32);
  EXPECT_TRUE(win->bind_context(*ctx));
  EXPECT_EQ(win->framebuffer(*ctx), 0u);
  EXPECT_TRUE(win->present(*ctx));

  // A new context draws into the same window.
  ctx.reset();
  auto again = create_gl_context();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(win->bind_context(*again));
  EXPECT_TRUE(again->is_current());
}

// Presenting hands the frame on and waits for the one before it: at most the
// frame just presented is still being drawn, and reading pixels back sees it
// finished.
TEST_F(HeadlessContext, PresentLeavesAtMostTheLastFrameUnfinishedAndReadsSeeIt) {
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  auto win = create_native_window(gl_backend::headless, "test", 512, 512);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(win->bind_context(*ctx));
  const GLfloat colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
  for (const auto& c : colours) {
    // Enough work per frame that llvmpipe is still at it as the next comes.
    for (int layer = 0; layer < 20; ++layer) {
      glClearColor(c[0], c[1], c[2], 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    ASSERT_TRUE(win->present(*ctx));
    EXPECT_LE(egl_unfinished_frames(*win), 1);
    EXPECT_EQ(egl_holds_frame_fence(*win), egl_has_fences());
  }
  uint8_t px[4] = {};
  glReadPixels(300, 200, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(egl_unfinished_frames(*win), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A context that goes away (a device loss, the end of the run) takes the
// fence of its last frame with it; a new context presents into the same
// window as before.
TEST_F(HeadlessContext, ContextGoingAwayDropsTheFenceOfItsFrame) {
  auto ctx = create_gl_context();
  ASSERT_NE(ctx, nullptr);
  if (!egl_has_fences()) GTEST_SKIP() << "this EGL has no fences: every frame is finished as presented";
  auto win = create_native_window(gl_backend::headless, "test", 64, 64);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(win->bind_context(*ctx));
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(win->present(*ctx));
  EXPECT_TRUE(egl_holds_frame_fence(*win));

  ctx.reset();
  EXPECT_FALSE(egl_holds_frame_fence(*win));
  EXPECT_EQ(egl_unfinished_frames(*win), 0);

  auto again = create_gl_context();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(win->bind_context(*again));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(win->present(*again));
  EXPECT_TRUE(egl_holds_frame_fence(*win));
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  uint8_t px[4] = {};
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

TEST_F(HeadlessContext, RefusesAnEmptyWindow) {
  EXPECT_EQ(create_native_window(gl_backend::headless, "empty", 0, 10), nullptr);
  EXPECT_EQ(create_native_window(gl_backend::headless, "empty", 10, -1), nullptr);
}

}  // namespace
}  // namespace zelko::platform
