#include "platform/gl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST_F(HeadlessContext, RefusesAnEmptyWindow) {
  EXPECT_EQ(create_native_window(gl_backend::headless, "empty", 0, 10), nullptr);
  EXPECT_EQ(create_native_window(gl_backend::headless, "empty", 10, -1), nullptr);
}

}  // namespace
}  // namespace zelko::platform
