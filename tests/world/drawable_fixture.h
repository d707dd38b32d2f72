// A headless GL world for the drawables' pixel tests: the GL host on Mesa,
// the image codecs, the loader, an "img" mount on a temporary bundle, the
// standard shader files, and a render queue drawing into an offscreen
// target whose pixels the test reads at known points.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/io/io_fixture.h"
#include "../render/gl_fixture.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "support/hand_back.h"
#include "support/png_writer.h"
#include "world/render_queue.h"
#include "world/texture.h"
#include "world/texture_pack.h"

namespace zelko::world::test {

// Runs the loader's hand-back until the texture has come back (bounded).
inline bool settle(pTexture* t) {
  return t && zelko::test::hand_back_until([t] { return !t->isPending(); }, std::chrono::seconds(60));
}

class DrawableTest : public render::test::GlTest {
 protected:
  static constexpr int W = 64, H = 64;

  void SetUp() override {
    GlTest::SetUp();
    render::freeimage_codec::registerCodecs();
    render::dds_codec::registerCodec();
    engine_context().setRenderServer(host());
    files = std::make_unique<zelko::test::io_world>();
    files->server().mount("img", files->bundle.path().c_str());
    files->server().mount(
        "shader", (std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders").c_str());
    engine_context().setIOServer(&files->server());
    al_init(2);
    queue = std::make_unique<pRenderQueue>();
    queue->createStdResources();
    target_ = target(W, H);
    host()->set_cur_target(target_.get());
    queue->setScreen(W, H, 1, 1);
  }
  void TearDown() override {
    queue.reset();
    target_ = nullptr;
    al_exit();
    pTexturePackMgr::destroyInstance();
    pTexture::clear();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
    files.reset();
    render::dds_codec::unregisterCodec();
    render::freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }

  void put(const std::string& name, const std::string& bytes) { files->bundle.write(name, bytes); }
  // An RGBA PNG of w x h whose pixel (x, y) is colour(x, y) as 0xAARRGGBB.
  template <class F>
  void put_png(const std::string& name, int w, int h, F colour) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = colour(x, y);
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c), p[3] = static_cast<uint8_t>(c >> 24);
      }
    put(name, zelko::test::write_png(px, w, h, 4));
  }
  // Starts a frame on the target: black, the projection of a W x H screen.
  void begin_frame() {
    queue->begin(target_.get());
    target_->clear(0xFF000000);
  }
  // The frame's pixels, read once per call.
  void read() { shot_ = pixels(target_.get()); }
  // The pixel at design point (x, y) (top-left origin) as 0xRRGGBB.
  uint32_t at(int x, int y) const {
    uint32_t p = shot_[static_cast<size_t>(H - 1 - y) * W + x];
    return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
  }
  // Whether the pixel is within tol of rgb in every channel. The tolerance
  // covers linear filtering at texel edges and 8-bit rounding of blends.
  ::testing::AssertionResult near(int x, int y, uint32_t rgb, int tol = 6) const {
    uint32_t p = at(x, y);
    for (int s = 0; s < 24; s += 8) {
      int a = static_cast<int>(p >> s & 0xFF), b = static_cast<int>(rgb >> s & 0xFF);
      if (std::abs(a - b) > tol) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, want %06X +-%d", x, y, p, rgb, tol);
        return ::testing::AssertionFailure() << text;
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<zelko::test::io_world> files;
  std::unique_ptr<pRenderQueue> queue;
  pPtr<render::render_target> target_;
  std::vector<uint32_t> shot_;
};

}  // namespace zelko::world::test
