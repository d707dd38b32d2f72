// A real SDL2 window with an ES 2 context, on an X server the test starts
// itself (Xvfb), presenting two frames.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/gl_context.h"
#include "render/opengl/gl_host.h"
#include "render/render_server.h"
#include "support/xvfb.h"

namespace zelko::platform {
namespace {

using test::have_xvfb;
using test::xvfb;

// Each test opens its windows on an X server of its own, through SDL's X11
// driver on Mesa's software renderer, and leaves the headless backend
// selected behind it.
class SdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed: no X server to open a window on";
    server_.emplace();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not report a display";
    setenv("DISPLAY", server_->display().c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    select_gl_backend(gl_backend::sdl);
    // SDL's video stays open to the end of the process, so the EGL driver
    // SDL loads is never unloaded and its allocations stay attributable.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    select_gl_backend(gl_backend::headless);
    unsetenv("DISPLAY");
  }

 private:
  std::optional<xvfb> server_;
};

TEST_F(SdlWindow, PresentsTwoFramesOnARealXServer) {
  {
    render::pGLHost host;
    ASSERT_TRUE(host.init());
    ASSERT_NE(host.context(), nullptr);
    EXPECT_STREQ(host.context()->backend_name(), "sdl");
    auto window = create_native_window(gl_backend::sdl, "zelko test", 64, 48);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pixel_width(), 64);
    EXPECT_EQ(window->pixel_height(), 48);
    // X11 draws one pixel per point of its input positions.
    EXPECT_FLOAT_EQ(window->screen_scale(), 1.0f);
    {
      pPtr<render::render_window_fliper> f(host.new_fliper(window.get()));
      render::render_target* t = f->get_target();
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->width(), 64);
      const uint32_t colours[2] = {0xFFFF0000, 0xFF0000FF};
      const uint32_t expected[2] = {0xFF0000FF, 0xFFFF0000};  // read back as R, G, B, A bytes
      for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(host.begin_frame());
        t->clear(colours[frame]);
        // What the frame holds before it is shown.
        pPtr<render::pRenderTexture> copy = t->as_texture();
        ASSERT_TRUE(copy);
        pPtr<render::pTextureData> px = copy->read_back();
        ASSERT_TRUE(px);
        render::lock_record rec;
        ASSERT_TRUE(px->lock(&rec));
        EXPECT_EQ(static_cast<uint32_t*>(rec.bits)[0], expected[frame]) << "frame " << frame;
        host.end_frame();
        f->present();
      }
      EXPECT_TRUE(render::gl_check_error("after two frames"));
    }
    window.reset();
  }
}

// The swap of a software window waits for the frame to be drawn, so present
// hands the frame on and the window swaps it when the next frame draws into
// it: what is prepared in between does not wait. A read in between sees the
// presented frame; the shell completes a held frame when no next one comes.
TEST_F(SdlWindow, HoldsThePresentedFrameBackUntilTheNextDrawing) {
  {
    render::pGLHost host;
    ASSERT_TRUE(host.init());
    auto window = create_native_window(gl_backend::sdl, "zelko test", 32, 32);
    ASSERT_NE(window, nullptr);
    {
      pPtr<render::render_window_fliper> f(host.new_fliper(window.get()));
      render::render_target* t = f->get_target();
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(host.begin_frame());
      t->clear(0xFF00FF00);
      host.end_frame();
      f->present();
      EXPECT_TRUE(window->present_pending());

      // The window's first pixel as read back (0 when the read fails).
      auto first_pixel = [t] {
        pPtr<render::pRenderTexture> copy = t->as_texture();
        pPtr<render::pTextureData> px = copy ? copy->read_back() : nullptr;
        render::lock_record rec;
        if (!px || !px->lock(&rec)) return 0u;
        const uint32_t first = static_cast<uint32_t*>(rec.bits)[0];
        px->unlock();
        return first;
      };

      // Reading the window does not swap: it sees the frame just presented.
      EXPECT_EQ(first_pixel(), 0xFF00FF00u);
      EXPECT_TRUE(window->present_pending());

      // The next frame's clear waits for its first drawing, read or
      // present, which swaps the held frame first and then clears.
      ASSERT_TRUE(host.begin_frame());
      t->clear(0xFFFFFFFF);
      EXPECT_TRUE(window->present_pending());
      EXPECT_EQ(first_pixel(), 0xFFFFFFFFu);
      EXPECT_FALSE(window->present_pending());
      host.end_frame();
      f->present();
      EXPECT_TRUE(window->present_pending());
      window->finish_present();
      EXPECT_FALSE(window->present_pending());
      window->finish_present();  // nothing held: nothing happens
      EXPECT_TRUE(render::gl_check_error("after the held frames"));

      // A frame of a context that has gone away is dropped, not swapped.
      ASSERT_TRUE(host.begin_frame());
      t->clear(0xFF0000FF);
      f->present();
      EXPECT_TRUE(window->present_pending());
      // A frame that only cleared presents the clear: reading it back
      // finds the clear without swapping again.
      EXPECT_EQ(first_pixel(), 0xFFFF0000u);
      EXPECT_TRUE(window->present_pending());
      host.release_device();
      window->finish_present();
      EXPECT_FALSE(window->present_pending());
    }
    window.reset();
  }
}

}  // namespace
}  // namespace zelko::platform
