// The world's texture: real files through the I/O server, the loader run to
// completion, frames uploaded on headless GL and read back, the texture
// table, the cache, content loss, and images fetched from a loopback server.
#include "support/hand_back.h"
#include "world/texture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <GLES2/gl2.h>

#include "../foundation/io/io_fixture.h"
#include "../render/gl_fixture.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "support/http_peer.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/png_writer.h"
#include "world/cache.h"

namespace zelko::world {
namespace {

using render::pRenderTexture;

// The frame counter cache members stamp their use with: the engine
// context's, driven here.
void set_frame(uint32_t frame) { zelko::engine_context().setCurrentFrame(frame); }

class TextureTest : public render::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    render::freeimage_codec::registerCodecs();
    render::dds_codec::registerCodec();
    engine_context().setRenderServer(host());
    files = std::make_unique<test::io_world>();
    files->server().mount("img", files->bundle.path().c_str());
    al_init(2);
    set_frame(1000);
  }
  void TearDown() override {
    al_exit();
    pTexture::clear();
    engine_context().setTextureCache(nullptr);
    set_frame(0);
    engine_context().setRenderServer(nullptr);
    files.reset();
    render::dds_codec::unregisterCodec();
    render::freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }

  void put(const std::string& name, const std::string& bytes) { files->bundle.write(name, bytes); }

  // Runs the loader's hand-back until the texture's load came back (bounded).
  static bool settle(pTexture* t) {
    return test::hand_back_until([t] { return !t->isPending(); }, std::chrono::seconds(60));
  }

  // The RGBA bytes of a render texture, top row first.
  std::vector<uint8_t> bytes_of(pRenderTexture* tex) {
    pPtr<render::pTextureData> data = tex->read_back();
    if (!data) return {};
    render::lock_record rec;
    EXPECT_TRUE(data->lock(&rec));
    std::vector<uint8_t> out(static_cast<const uint8_t*>(rec.bits),
                             static_cast<const uint8_t*>(rec.bits) + static_cast<size_t>(rec.pitch) * static_cast<size_t>(data->height()));
    data->unlock();
    return out;
  }

  static std::string png(int w, int h) { return test::write_png(test::pattern_rgba(w, h), w, h, 4); }

  // A DXT5 frame pack of count frames, each w x h.
  static std::string dxt_pack(int count, uint16_t w, uint16_t h, int8_t scale = 0) {
    test::kxi_pack p;
    p.version = 18;
    p.encoding = 7;
    p.width = w, p.height = h;
    p.keyx = 3, p.keyy = 5;
    p.scale = scale;
    for (int i = 0; i < count; ++i) {
      test::kxi_frame f;
      f.x = static_cast<int16_t>(i), f.y = static_cast<int16_t>(2 * i);
      f.w = w, f.h = h;
      f.data = test::snappy_dxt5(w, h);
      p.frames.push_back(f);
    }
    return test::build_kxi(p);
  }

  // Log lines that contain text.
  static size_t count(const test::log_capture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  // A version 18 pack whose frames hold a 4 x 4 PNG each but whose table
  // gives them another size.
  static std::string sized_pack(int count, uint16_t w, uint16_t h) {
    test::kxi_pack p;
    p.version = 18;
    p.encoding = 2;
    for (int i = 0; i < count; ++i) {
      test::kxi_frame f;
      f.w = w, f.h = h;
      f.data = png(4, 4);
      p.frames.push_back(f);
    }
    return test::build_kxi(p);
  }

  std::unique_ptr<test::io_world> files;
};

TEST_F(TextureTest, LoadTextureSharesByNameAndRefusesMissingLocalFiles) {
  put("a.png", png(4, 4));
  EXPECT_EQ(pTexture::loadTexture(""), nullptr);
  EXPECT_EQ(pTexture::loadTexture(nullptr), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pTexture::loadTexture("img:missing.png"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "texture:img:missing.png not exist\n");
  EXPECT_EQ(pTexture::tableSize(), 0u);

  pPtr<pTexture> a = pTexture::loadTexture("img:a.png");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isPending());  // loading starts at once
  EXPECT_EQ(pTexture::loadTexture("img:a.png"), a);
  EXPECT_EQ(pTexture::tableSize(), 1u);
  ASSERT_TRUE(settle(a.get()));
  EXPECT_TRUE(a->isLoaded());
}

TEST_F(TextureTest, AnImageUploadsItsPixelsAndChargesTheCache) {
  pCache cache;
  cache.setBudget(0x1E00000);
  engine_context().setTextureCache(&cache);
  put("p.png", png(8, 4));
  test::log_capture log;
  pPtr<pTexture> t = pTexture::loadTexture("img:p.png");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getCache(), &cache);
  ASSERT_TRUE(settle(t.get()));
  ASSERT_TRUE(t->isLoaded());
  ASSERT_EQ(t->renderTextureCount(), 1u);
  EXPECT_EQ(t->getCacheSize(), 8 * 4 * 4);
  EXPECT_EQ(cache.getUsedSize(), 8 * 4 * 4);
  EXPECT_EQ(t->format, render::pf_rgba8);
  EXPECT_TRUE(log.contains("upload texture img:p.png success"));
  EXPECT_TRUE(log.contains("loaded img:p.png success"));

  pPtr<pRenderTexture> rt = t->getRenderTexture(0);
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->width(), 8);
  EXPECT_EQ(rt->height(), 4);
  std::vector<uint8_t> want = test::pattern_rgba(8, 4);
  EXPECT_EQ(bytes_of(rt.get()), want);
}

TEST_F(TextureTest, ADxt5PackBecomesRgba8FramesAndIndicesWrap) {
  put("walk.kxi", dxt_pack(4, 8, 8));
  pPtr<pTexture> t = pTexture::loadTexture("img:walk.kxi");
  ASSERT_TRUE(t);
  ASSERT_TRUE(settle(t.get()));
  ASSERT_EQ(t->renderTextureCount(), 4u);
  EXPECT_EQ(t->format, render::pf_rgba8);
  EXPECT_EQ(t->getCacheSize(), 4 * 8 * 8 * 4);

  pRenderTexture* frames[4] = {};
  for (int i = 0; i < 4; ++i) {
    t->getFrameTexture(i, &frames[i]);
    ASSERT_NE(frames[i], nullptr);
    EXPECT_EQ(frames[i]->format(), render::pf_rgba8);
  }
  struct wrap_case {
    int index, frame;
  } cases[] = {{-1, 3}, {9, 1}, {-5, 3}, {4, 0}, {-4, 0}};
  for (const wrap_case& c : cases) {
    pRenderTexture* got = nullptr;
    t->getFrameTexture(c.index, &got);
    EXPECT_EQ(got, frames[c.frame]) << "index " << c.index;
  }
  // The pixels are the blocks' decompression.
  std::string blocks;
  const std::vector<uint8_t> rgba = test::pattern_rgba(8, 8);
  blocks = test::dxt_blocks(rgba, 8, 8, squish::kDxt5);
  pPtr<pBuffer> want = render::decompressDXT(render::pf_dxt5, blocks.data(), 8, 8);
  ASSERT_TRUE(want);
  std::vector<uint8_t> got = bytes_of(frames[2]);
  ASSERT_EQ(got.size(), 8u * 8 * 4);
  EXPECT_EQ(std::memcmp(got.data(), want->getData(), got.size()), 0);
}

TEST_F(TextureTest, FrameRectsScaleAndShiftByTheKeyPoint) {
  put("scaled.kxi", dxt_pack(2, 8, 12, 50));
  pPtr<pTexture> t = pTexture::loadTexture("img:scaled.kxi");
  ASSERT_TRUE(settle(t.get()));
  int w = -1, h = -1, x = -1, y = -1;
  t->getFrameRect(-1, &w, &h, &x, &y, false);  // frame 1: x 1, y 2
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(x, -2);
  EXPECT_EQ(y, -4);
  t->getFrameRect(1, &w, &h, &x, &y, true);
  EXPECT_EQ(x, -2 + 3);
  EXPECT_EQ(y, -4 + 5);

  // No frame table: all zero.
  put("broken.png", "not an image");
  pPtr<pTexture> b = pTexture::loadTexture("img:broken.png");
  ASSERT_TRUE(settle(b.get()));
  EXPECT_FALSE(b->isLoaded());
  b->getFrameRect(0, &w, &h, &x, &y, true);
  EXPECT_EQ(w | h | x | y, 0);
}

TEST_F(TextureTest, WhileLoadingNoSecondLoadStarts) {
  put("slow.png", png(4, 4));
  test::log_capture log;
  pPtr<pTexture> t = pTexture::loadTexture("img:slow.png");
  // Nothing comes back before the hand-back runs on this thread.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->getRenderTexture(0), nullptr);
  t->reload();
  t->unload();  // does nothing while a load is under way
  EXPECT_TRUE(t->isPending());
  ASSERT_TRUE(settle(t.get()));
  EXPECT_EQ(log.messages("pImageFile").size(), 2u);  // one upload, one "loaded"
  EXPECT_TRUE(t->getRenderTexture(0));
}

TEST_F(TextureTest, AfterAContentLossTheTextureReadsItsFileAgain) {
  put("c.png", png(4, 4));
  pPtr<pTexture> t = pTexture::loadTexture("img:c.png");
  ASSERT_TRUE(settle(t.get()));
  pRenderTexture* before = nullptr;
  t->getFrameTexture(0, &before);
  ASSERT_NE(before, nullptr);

  host()->release_device();
  ASSERT_TRUE(host()->init());
  pRenderTexture* out = before;
  t->getFrameTexture(0, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(t->isPending());
  ASSERT_TRUE(settle(t.get()));
  t->getFrameTexture(0, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->is_content_lost());
  EXPECT_EQ(bytes_of(out), test::pattern_rgba(4, 4));
}

TEST_F(TextureTest, TrimSparesLockedTexturesAndUnloadedOnesComeBack) {
  pCache cache;
  cache.setBudget(1);
  engine_context().setTextureCache(&cache);
  put("l.png", png(4, 4));
  put("u.png", png(4, 4));
  pPtr<pTexture> locked = pTexture::loadTexture("img:l.png");
  pPtr<pTexture> loose = pTexture::loadTexture("img:u.png");
  ASSERT_TRUE(settle(locked.get()));
  ASSERT_TRUE(settle(loose.get()));
  locked->setLock(true);
  set_frame(zelko::engine_context().currentFrame() + 151);
  EXPECT_FALSE(locked->isExpired());
  EXPECT_TRUE(loose->isExpired());
  cache.trim();
  EXPECT_TRUE(locked->isLoaded());
  EXPECT_FALSE(loose->isLoaded());
  EXPECT_EQ(loose->getCacheSize(), 0);
  EXPECT_EQ(cache.getUsedSize(), 4 * 4 * 4);
  // The frame table stays; the next use loads the file again.
  int w = 0, h = 0;
  loose->getFrameRect(0, &w, &h, nullptr, nullptr, false);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(loose->getRenderTexture(0), nullptr);
  ASSERT_TRUE(settle(loose.get()));
  EXPECT_TRUE(loose->getRenderTexture(0));
  EXPECT_EQ(cache.getUsedSize(), 2 * 4 * 4 * 4);
}

TEST_F(TextureTest, ALoadHandedBackUnrunChargesNothing) {
  pCache cache;
  engine_context().setTextureCache(&cache);
  put("s.png", png(4, 4));
  pPtr<pTexture> t = pTexture::loadTexture("img:s.png");
  ASSERT_TRUE(settle(t.get()));
  EXPECT_EQ(cache.getUsedSize(), 4 * 4 * 4);
  t->unload();
  EXPECT_EQ(cache.getUsedSize(), 0);
  // The loader stops; the load asked for after that comes back unrun.
  al_exit();
  test::log_capture log;
  t->reload();
  EXPECT_TRUE(t->isPending());
  al_exit();
  EXPECT_FALSE(t->isPending());
  EXPECT_TRUE(log.contains("loaded img:s.png failed"));
  EXPECT_FALSE(t->isLoaded());
  EXPECT_EQ(t->getCacheSize(), 0);
  EXPECT_EQ(cache.getUsedSize(), 0);
}

TEST_F(TextureTest, ClearAndClearFileCacheLeaveHeldTexturesUsable) {
  pCache cache;
  engine_context().setTextureCache(&cache);
  put("k.png", png(4, 4));
  put("j.png", png(4, 4));
  pPtr<pTexture> k = pTexture::loadTexture("img:k.png");
  pPtr<pTexture> j = pTexture::loadTexture("img:j.png");
  ASSERT_TRUE(settle(k.get()));
  ASSERT_TRUE(settle(j.get()));

  pTexture::clearFileCache("img:k.png");
  pTexture::clearFileCache("img:absent.png");
  EXPECT_EQ(pTexture::find("img:k.png"), nullptr);
  pPtr<pTexture> k2 = pTexture::loadTexture("img:k.png");
  EXPECT_NE(k2, k);
  ASSERT_TRUE(settle(k2.get()));

  test::log_capture log;
  pTexture::clear();
  EXPECT_EQ(pTexture::tableSize(), 0u);
  EXPECT_EQ(cache.head(), nullptr);  // the world forgets its list
  EXPECT_TRUE(log.contains("tex|"));
  EXPECT_TRUE(k->getRenderTexture(0));
  EXPECT_EQ(bytes_of(j->getRenderTexture(0).get()), test::pattern_rgba(4, 4));
  // The only holder lets go: the texture ends and leaves the cache.
  const int32_t used = cache.getUsedSize();
  j = nullptr;
  EXPECT_EQ(cache.getUsedSize(), used - 4 * 4 * 4);
}

TEST_F(TextureTest, AFailedTryStartsOverSoFramesAreNotCountedTwice) {
  // Frame 0 decodes, frame 1 is not snappy data: every try fails after one
  // frame, and only the last try's frame is kept.
  test::kxi_pack p;
  p.version = 18;
  p.encoding = 7;
  test::kxi_frame good;
  good.w = good.h = 4;
  good.data = test::snappy_dxt5(4, 4);
  test::kxi_frame bad = good;
  bad.data = std::string(good.data.size(), '\xff');
  p.frames = {good, bad};
  put("half.kxi", test::build_kxi(p));
  test::log_capture log;
  pPtr<pTexture> t = pTexture::loadTexture("img:half.kxi");
  ASSERT_TRUE(settle(t.get()));
  EXPECT_TRUE(log.contains("loaded img:half.kxi failed"));
  EXPECT_EQ(t->renderTextureCount(), 1u);
  EXPECT_EQ(t->getCacheSize(), 4 * 4 * 4);
}

TEST_F(TextureTest, AFileGoneBeforeTheWorkerReadsItFailsTheLoad) {
  put("gone.png", png(4, 4));
  ASSERT_TRUE(files->server().exist("img:gone.png", 0, false));  // the answer is kept
  ASSERT_EQ(std::remove(files->bundle.file("gone.png").c_str()), 0);
  test::log_capture log;
  testing::internal::CaptureStdout();
  pPtr<pTexture> t = pTexture::loadTexture("img:gone.png");
  ASSERT_TRUE(t);
  const bool settled = settle(t.get());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(settled);
  EXPECT_NE(out.find("load texture:can not open file img:gone.png\n"), std::string::npos) << out;
  EXPECT_TRUE(log.contains("loaded img:gone.png failed"));
  EXPECT_FALSE(t->isLoaded());
  EXPECT_EQ(t->getCacheSize(), 0);
}

TEST_F(TextureTest, ALoadThatGaveNothingWaitsUntilTheNameIsAskedForAgain) {
  put("late.png", png(4, 4));
  ASSERT_TRUE(files->server().exist("img:late.png", 0, false));  // the answer is kept
  ASSERT_EQ(std::remove(files->bundle.file("late.png").c_str()), 0);
  testing::internal::CaptureStdout();
  pPtr<pTexture> t = pTexture::loadTexture("img:late.png");
  const bool settled = settle(t.get());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(settled);
  ASSERT_FALSE(t->isLoaded());
  // Drawables ask on every draw: no new load starts.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->getRenderTexture(0), nullptr);
    EXPECT_FALSE(t->isPending());
  }
  // The file is back and the name is asked for again: the next use loads it.
  put("late.png", png(4, 4));
  EXPECT_EQ(pTexture::loadTexture("img:late.png"), t);
  EXPECT_EQ(t->getRenderTexture(0), nullptr);
  EXPECT_TRUE(t->isPending());
  ASSERT_TRUE(settle(t.get()));
  EXPECT_EQ(bytes_of(t->getRenderTexture(0).get()), test::pattern_rgba(4, 4));
}

TEST_F(TextureTest, AnImageLargerThanItsFrameIsNotWrittenPastIt) {
  // A version 18 pack of encoded images whose table claims 4 x 4 frames
  // holding an 8 x 8 picture.
  test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  test::kxi_frame f;
  f.w = f.h = 4;
  f.data = png(8, 8);
  p.frames = {f};
  put("liar.kxi", test::build_kxi(p));
  test::log_capture log;
  pPtr<pTexture> t = pTexture::loadTexture("img:liar.kxi");
  ASSERT_TRUE(settle(t.get()));
  EXPECT_TRUE(log.contains("larger than its 4x4 rectangle"));
  ASSERT_EQ(t->renderTextureCount(), 1u);
  EXPECT_EQ(bytes_of(t->getRenderTexture(0).get()), std::vector<uint8_t>(4 * 4 * 4, 0));
}

TEST_F(TextureTest, AnHttpNameIsDownloadedAndDecoded) {
  test::http_peer peer;
  peer.put("/img/remote.png", png(4, 4));
  const std::string url = peer.url("/img/remote.png");
  pPtr<pTexture> t = pTexture::loadTexture(url.c_str());
  ASSERT_TRUE(t);  // not refused though no local file has the name
  EXPECT_TRUE(t->isPending());
  ASSERT_TRUE(settle(t.get()));
  ASSERT_TRUE(t->isLoaded());
  EXPECT_EQ(bytes_of(t->getRenderTexture(0).get()), test::pattern_rgba(4, 4));
  EXPECT_EQ(peer.requests("/img/remote.png").size(), 1u);

  // A URL that answers nothing usable leaves a failed texture.
  test::log_capture log;
  const std::string gone = peer.url("/img/gone.png");
  pPtr<pTexture> g = pTexture::loadTexture(gone.c_str());
  ASSERT_TRUE(settle(g.get()));
  EXPECT_FALSE(g->isLoaded());
  EXPECT_TRUE(log.contains("loaded " + gone + " failed"));
}

// A game asks for the same web address on every refresh (a picture made
// again and again), with the bundle root mounted under the empty name as the
// application does: the address is the one texture each time, downloaded
// once, and no request logs its colon as a refused path.
TEST_F(TextureTest, AnHttpNameAskedForAgainAndAgainLogsNothingAndDownloadsOnce) {
  test::http_peer peer;
  peer.put("/img/remote.png", png(4, 4));
  files->server().mount("", files->bundle.path().c_str());
  test::log_capture log;
  const std::string url = peer.url("/img/remote.png?v=1");
  pPtr<pTexture> first = pTexture::loadTexture(url.c_str());
  ASSERT_TRUE(first);
  ASSERT_TRUE(settle(first.get()));
  ASSERT_TRUE(first->isLoaded());
  for (int refresh = 0; refresh < 500; ++refresh) {
    pPtr<pTexture> again = pTexture::loadTexture(url.c_str());
    ASSERT_EQ(again.get(), first.get());
    al_update();
  }
  EXPECT_TRUE(first->isLoaded());
  EXPECT_EQ(peer.requests("/img/remote.png").size(), 1u);
  EXPECT_EQ(count(log, "refused path"), 0u);
  // A local name under that mount is still asked about and refused when
  // missing.
  EXPECT_FALSE(pTexture::loadTexture("img:none.png"));
}

// Frames the device refuses to take: an image one pixel wider than the
// largest texture, and packs whose frames are 0 x 0 or 65535 x 65535. Drawn
// again and again, each file is read once and each refused frame logged
// once with the name, until the name is asked for anew.
TEST_F(TextureTest, AFailedUploadIsRememberedAndTheFileNotReadAgain) {
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  ASSERT_GT(max_side, 0);
  ASSERT_LT(max_side, 65535);
  put("wide.png", png(max_side + 1, 1));
  put("zero.kxi", sized_pack(2, 0, 0));
  put("huge.kxi", sized_pack(1, 65535, 65535));
  struct upload_case {
    const char* name;
    size_t frames;
  } cases[] = {{"img:wide.png", 1}, {"img:zero.kxi", 2}, {"img:huge.kxi", 1}};
  for (const upload_case& c : cases) {
    SCOPED_TRACE(c.name);
    test::log_capture log;
    pPtr<pTexture> t = pTexture::loadTexture(c.name);
    ASSERT_TRUE(t);
    ASSERT_TRUE(settle(t.get()));
    for (int draw = 0; draw < 20; ++draw) {
      pRenderTexture* out = nullptr;
      t->getFrameTexture(draw, &out);
      t->getRenderTexture(draw);
      EXPECT_FALSE(t->isPending());
      ASSERT_TRUE(settle(t.get()));
    }
    EXPECT_TRUE(t->isLoaded());
    EXPECT_EQ(t->renderTextureCount(), c.frames);
    EXPECT_EQ(count(log, std::string("upload texture ") + c.name + " failed"), c.frames);
    EXPECT_EQ(count(log, std::string("loaded ") + c.name + " "), 1u);

    // Asked for anew: read once more.
    EXPECT_EQ(pTexture::loadTexture(c.name), t);
    for (int draw = 0; draw < 5; ++draw) {
      t->getRenderTexture(0);
      ASSERT_TRUE(settle(t.get()));
    }
    EXPECT_EQ(count(log, std::string("loaded ") + c.name + " "), 2u);
    EXPECT_EQ(count(log, std::string("upload texture ") + c.name + " failed"), 2 * c.frames);
  }
}

// A pack with one good and one refused frame: the refused one is not read
// again, but after a new graphics context the good one reloads the file.
TEST_F(TextureTest, ADeviceLossStillReloadsBesideARefusedFrame) {
  test::kxi_pack p;
  p.version = 18;
  p.encoding = 2;
  test::kxi_frame good;
  good.data = png(4, 4);
  test::kxi_frame refused = good;
  refused.w = refused.h = 0;
  p.frames = {good, refused};
  put("mixed.kxi", test::build_kxi(p));
  test::log_capture log;
  pPtr<pTexture> t = pTexture::loadTexture("img:mixed.kxi");
  ASSERT_TRUE(settle(t.get()));
  pRenderTexture* out = nullptr;
  for (int i = 0; i < 4; ++i) t->getFrameTexture(1, &out);
  EXPECT_FALSE(t->isPending());
  t->getFrameTexture(0, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->is_content_lost());
  const std::vector<uint8_t> pixels = bytes_of(out);  // RGBA4444 frames, read back as RGBA8
  EXPECT_EQ(count(log, "loaded img:mixed.kxi "), 1u);

  host()->release_device();
  ASSERT_TRUE(host()->init());
  t->getFrameTexture(1, &out);
  EXPECT_FALSE(t->isPending());  // the refused frame says nothing of a loss
  t->getFrameTexture(0, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(t->isPending());
  ASSERT_TRUE(settle(t.get()));
  EXPECT_EQ(count(log, "loaded img:mixed.kxi "), 2u);
  t->getFrameTexture(0, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->is_content_lost());
  EXPECT_EQ(bytes_of(out), pixels);
}

}  // namespace
}  // namespace zelko::world
