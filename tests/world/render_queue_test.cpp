// The layered render queue: layer order and folding, sequence keys, the
// effect choice, the shader parameters, the clip stack and the design
// projection. A recording target and effect stand in for the GPU; the
// queue's standard effects come from the real GL host on Mesa.
#include "world/render_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "../foundation/io/io_fixture.h"
#include "support/gl_quad.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::world {
namespace {

// An ordered log of the calls made on the target, shared by the target and the test, so an
// expected call sequence can be compared line by line.
struct journal {
  std::vector<std::string> lines;
};

class recording_target : public render::render_target {
 public:
  explicit recording_target(journal* j, int w = 1024, int h = 768) : j_(j), w_(w), h_(h) {}
  bool first_use() override { return false; }
  void clear(uint32_t argb) override {
    char b[32];
    // The colour is written as eight hex digits, so 0xFF000000 logs as "clear FF000000".
    std::snprintf(b, sizeof b, "clear %08X", argb);
    j_->lines.push_back(b);
  }
  void set_blend(void*, int, int, int) override {}
  // used keeps the last effect, so EffectChoice can compare it with the queue's standard effects.
  void use_effect(render::pRenderEffect* e) override {
    used = e;
    j_->lines.push_back("use_effect");
  }
  void render_mesh(render::pRenderMesh*) override { j_->lines.push_back("render_mesh"); }
  int width() override { return w_; }
  int height() override { return h_; }
  pPtr<render::pRenderTexture> as_texture() override { return nullptr; }
  const char* className() override { return "recording_target"; }
  render::pRenderEffect* used = nullptr;

 private:
  journal* j_;
  int w_, h_;
};

class recording_effect : public render::pRenderEffect {
 public:
  void set_vertex_source(const char*) override {}
  void set_pixel_source(const char*) override {}
  // Parameters are matched by hashed name. color and clipBox each copy 16 bytes, which is four
  // floats, and any other name is ignored.
  void setParam(uint32_t name, const void* data, uint32_t n) override {
    if (name == hash_string("color")) std::memcpy(color, data, 16);
    if (name == hash_string("clipBox")) std::memcpy(clip, data, 16);
    (void)n;
  }
  float color[4] = {};
  float clip[4] = {};
};

// Appends its name to a shared vector when drawn, so the vector records the order of the flush.
class probe_item : public pRenderItem {
 public:
  probe_item(std::string name, std::vector<std::string>* drawn) : name(std::move(name)), drawn_(drawn) {}
  bool draw(pRenderQueue*, void*) override {
    drawn_->push_back(name);
    return true;
  }
  std::string name;

 private:
  std::vector<std::string>* drawn_;
};

class RenderQueueTest : public ::testing::Test {
 protected:
  // The headless host is put into the engine context before the queue is built and its standard
  // resources are made. The target is owned by the pPtr.
  void SetUp() override {
    host_ = render::test::open_headless_host();
    ASSERT_TRUE(host_);
    engine_context().setRenderServer(host_.get());
    queue_ = std::make_unique<pRenderQueue>();
    queue_->createStdResources();
    target_ = new recording_target(&journal_);
  }
  // Tears down in reverse: the queue goes first, then the context entry, and only then the host it
  // pointed to.
  void TearDown() override {
    queue_.reset();
    target_ = nullptr;
    engine_context().setRenderServer(nullptr);
    host_.reset();
  }

  journal journal_;
  std::unique_ptr<render::pGLHost> host_;
  std::unique_ptr<pRenderQueue> queue_;
  pPtr<recording_target> target_;
};

// Layers 2 and 7 draw in ascending order, keeping the order items were added within a layer. Both
// out-of-range layers, 4294967295 and 12, land after layer 7, in the order they were added. After
// the flush the running key is back to 0 and the items are unlinked.
TEST_F(RenderQueueTest, LayersDrawInOrderAndOutOfRangeFoldsToNine) {
  std::vector<std::string> drawn;
  probe_item a("a7", &drawn), b("b2", &drawn), c("c2", &drawn), d("d-1", &drawn), e("e12", &drawn);
  queue_->recycle();
  queue_->begin(target_.get());
  queue_->add(7, &a, nullptr);
  queue_->add(2, &b, nullptr);
  queue_->add(2, &c, nullptr);
  // The cast turns -1 into 4294967295, the largest layer number.
  queue_->add(static_cast<uint32_t>(-1), &d, nullptr);
  queue_->add(12, &e, nullptr);
  queue_->flush(target_.get());
  EXPECT_EQ(drawn, (std::vector<std::string>{"b2", "c2", "a7", "d-1", "e12"}));
  EXPECT_EQ(queue_->runningKey(), 0);
  EXPECT_EQ(a.queued, nullptr);
}

// The first key in layer 3 is -3 * 1024 = -3072. Once the queue is recycled and flushed, layer 0
// counts down from 0: 0, -1, -2. The queue depth of key -2 is -2000, a factor of 1000 in this
// case.
TEST_F(RenderQueueTest, SequenceKeys) {
  std::vector<std::string> drawn;
  probe_item first("3", &drawn), x("x", &drawn), y("y", &drawn), z("z", &drawn);
  queue_->recycle();
  queue_->add(3, &first, nullptr);
  EXPECT_EQ(first.sequence_key, -3072);
  queue_->recycle();
  queue_->flush(target_.get());
  queue_->add(0, &x, nullptr);
  queue_->add(0, &y, nullptr);
  queue_->add(0, &z, nullptr);
  EXPECT_EQ(x.sequence_key, 0);
  EXPECT_EQ(y.sequence_key, -1);
  EXPECT_EQ(z.sequence_key, -2);
  EXPECT_EQ(z.getQueueDepth(), -2000);
}

// 2000 items in one layer are more than its 1024 key slots hold. Even so, each key stays within
// (-5120, -4096], and the next layer's item stays within (-6144, -5120]. Only the ranges are
// checked, not uniqueness, and every item is still drawn and counted.
TEST_F(RenderQueueTest, AFullLayerKeepsItsKeysInItsOwnRange) {
  std::vector<std::string> drawn;
  std::vector<std::unique_ptr<probe_item>> items;
  queue_->recycle();
  for (int i = 0; i < 2000; ++i) {
    items.push_back(std::make_unique<probe_item>("i", &drawn));
    queue_->add(4, items.back().get(), nullptr);
  }
  probe_item next("n", &drawn);
  queue_->add(5, &next, nullptr);
  for (auto& it : items) {
    EXPECT_LE(it->sequence_key, -4 * 1024);
    EXPECT_GT(it->sequence_key, -5 * 1024);
  }
  EXPECT_GT(next.sequence_key, -6 * 1024);
  EXPECT_LE(next.sequence_key, -5 * 1024);
  queue_->flush(target_.get());
  EXPECT_EQ(drawn.size(), 2001u);
  EXPECT_EQ(queue_->itemCount(), 2001);
}

// The journal is cleared after begin, so only the flush's own calls are checked. With nothing
// queued, the flush makes no clear, use_effect or draw call.
TEST_F(RenderQueueTest, NothingQueuedMeansNoSecondBegin) {
  queue_->recycle();
  queue_->begin(target_.get());
  journal_.lines.clear();
  queue_->flush(target_.get());
  EXPECT_TRUE(journal_.lines.empty());
}

// The rows show that the fourth components (w = 0 in mul, w = 5 in add) do not bring the hsv
// effect. A clip selects clip_effect, but hsv still wins over a clip, as the last row shows.
TEST_F(RenderQueueTest, EffectChoice) {
  const float one[4] = {1, 1, 1, 0}, zero[4] = {0, 0, 0, 5};
  const float hue[4] = {1.5f, 1, 1, 1}, add[4] = {0, 0.2f, 0, 0};
  struct row {
    const char* what;
    const float* mul;
    const float* add;
    bool clipped;
    pRenderQueue::effect_id want;
  } table[] = {
      {"plain", one, zero, false, pRenderQueue::std_effect},
      {"plain under a clip", one, zero, true, pRenderQueue::clip_effect},
      {"hsv multiply", hue, zero, false, pRenderQueue::hsv_effect},
      {"hsv add", one, add, true, pRenderQueue::hsv_effect},
  };
  // The effect is passed as null, so the queue makes the choice checked here.
  pMatrix m;
  for (const auto& r : table) {
    queue_->begin(target_.get());
    if (r.clipped) queue_->pushClip(clip_rect{1, -0.5f, -0.5f, 0.5f, 0.5f});
    queue_->drawMesh(m, nullptr, nullptr, 0xFFFFFFFF, nullptr, r.mul, r.add);
    EXPECT_EQ(target_->used, queue_->effect(r.want)) << r.what;
  }
}

// ARGB 0x80FF0000 reaches color as (0, 0, 1, 128/255): the red byte goes to the third slot. The
// clip (-0.5, -0.25, 0.5, 0.75) becomes clipBox (x0, x1, -y1, -y0), which is (-0.5, 0.5, -0.75,
// 0.25).
TEST_F(RenderQueueTest, ColourAndClipParameters) {
  // An effect is passed explicitly, so the queue sets its parameters on this recorder.
  pPtr<recording_effect> e(new recording_effect());
  queue_->begin(target_.get());
  queue_->pushClip(clip_rect{1, -0.5f, -0.25f, 0.5f, 0.75f});
  pMatrix m;
  const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
  queue_->drawMesh(m, nullptr, nullptr, 0x80FF0000, e.get(), one, zero);
  EXPECT_FLOAT_EQ(e->color[0], 0);
  EXPECT_FLOAT_EQ(e->color[1], 0);
  EXPECT_FLOAT_EQ(e->color[2], 1);
  EXPECT_FLOAT_EQ(e->color[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(e->clip[0], -0.5f);
  EXPECT_FLOAT_EQ(e->clip[1], 0.5f);
  EXPECT_FLOAT_EQ(e->clip[2], -0.75f);
  EXPECT_FLOAT_EQ(e->clip[3], 0.25f);
}

// What the flush draws: plain quads are merged, and what is merged goes out
// before a drawable reaches the target itself, before a draw the queue
// cannot merge, when the texture changes, when the merge is full, and at
// the end of the flush.
class scripted_item : public pRenderItem {
 public:
  // Runs its function with the queue at draw time, so drawMesh, clip or target calls happen in the
  // middle of a flush.
  explicit scripted_item(std::function<void(pRenderQueue*)> f) : f_(std::move(f)) {}
  bool draw(pRenderQueue* q, void*) override {
    f_(q);
    return true;
  }

 private:
  std::function<void(pRenderQueue*)> f_;
};

// Each row adds its scripts to layer 5, flushes, and compares the journal. For example, "one
// texture" merges five quads of a into a single use/draw. "two textures" breaks at a to b and
// again at b to a, giving three pairs. The mesh-size row gives two pairs.
TEST_F(RenderQueueTest, MergedQuadsGoOutBeforeAnythingElseReachesTheTarget) {
  pPtr<render::pRenderTexture> a(host_->new_texture(2, 2, 2)), b(host_->new_texture(2, 2, 2));
  const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0}, hue[4] = {0.5f, 1, 1, 1};
  pMatrix m;
  // t and n are captured by value because they are parameters of quads and are gone once it
  // returns. m, one and zero are captured by reference and outlive the table.
  auto quads = [&](render::pRenderTexture* t, int n) {
    return [&, t, n](pRenderQueue* q) {
      for (int i = 0; i < n; ++i) q->drawMesh(m, nullptr, t, 0xFFFFFFFF, nullptr, one, zero);
    };
  };
  struct row {
    const char* what;
    std::vector<std::function<void(pRenderQueue*)>> items;
    std::vector<std::string> want;
  };
  const std::string use = "use_effect", draw = "render_mesh";
  std::vector<row> table = {
      {"one texture", {quads(a.get(), 3), quads(a.get(), 2)}, {use, draw}},
      {"two textures", {quads(a.get(), 2), quads(b.get(), 2), quads(a.get(), 1)}, {use, draw, use, draw, use, draw}},
      {"a drawable asking for the target",
       {quads(a.get(), 2),
        [&](pRenderQueue* q) {
          // Asking for the current target is what sends the two pending quads out before "own
          // draw".
          render::render_target* t = q->currentTarget();
          journal_.lines.push_back("own draw");
          t->render_mesh(nullptr);
        },
        quads(a.get(), 2)},
       {use, draw, "own draw", draw, use, draw}},
      {"an hsv tint",
       {quads(a.get(), 2), [&](pRenderQueue* q) { q->drawMesh(m, nullptr, a.get(), 0xFFFFFFFF, nullptr, hue, zero); }},
       {use, draw, use, draw}},
      {"a clip", {quads(a.get(), 1), [&](pRenderQueue* q) { q->pushClip(clip_rect{1, -0.5f, -0.5f, 0.5f, 0.5f}); },
                  quads(a.get(), 1), [&](pRenderQueue* q) { q->popClip(); }, quads(a.get(), 1)},
       {use, draw, use, draw, use, draw}},
      {"more than a mesh holds", {quads(a.get(), static_cast<int>(max_mesh_quads) + 5)}, {use, draw, use, draw}},
      {"merging off", {quads(a.get(), 3)}, {use, draw, use, draw, use, draw}},
  };
  for (row& r : table) {
    // Only the row named "merging off" turns merging off, so that each of its three quads is drawn
    // by itself.
    queue_->setMerging(std::string(r.what) != "merging off");
    std::vector<std::unique_ptr<scripted_item>> items;
    for (auto& f : r.items) {
      items.push_back(std::make_unique<scripted_item>(f));
      queue_->add(5, items.back().get(), nullptr);
    }
    journal_.lines.clear();
    queue_->flush(target_.get());
    // Recycled after each flush, so the next row's items start from an empty queue.
    queue_->recycle();
    EXPECT_EQ(journal_.lines, r.want) << r.what;
    // Nothing may be left waiting after a flush, whatever the row.
    EXPECT_EQ(queue_->mergedQuads(), 0u) << r.what;
  }
  // Outside a flush nothing waits: the draw happens at once.
  queue_->begin(target_.get());
  journal_.lines.clear();
  queue_->drawMesh(m, nullptr, a.get(), 0xFFFFFFFF, nullptr, one, zero);
  EXPECT_EQ(journal_.lines, (std::vector<std::string>{use, draw}));
}

// The table uses kind 0 for empty, kind 2 for everything and kind 1 for a rectangle. Empty wins on
// either side, and everything yields the other operand. Overlapping rectangles give their common
// part. A shared edge at x = 0.5 has zero width and counts as empty.
TEST(ClipTest, IntersectionTable) {
  clip_rect empty{}, all{2, 0, 0, 0, 0};
  clip_rect a{1, -1, -1, 0.5f, 0.5f}, b{1, 0, 0, 1, 1}, apart{1, 0.6f, 0.6f, 1, 1}, edge{1, 0.5f, 0, 1, 1};
  struct row {
    const char* what;
    clip_rect x, y;
    clip_rect want;
  } table[] = {
      {"empty left", empty, a, empty},
      {"empty right", a, empty, empty},
      {"everything gives the other", all, a, a},
      {"other side everything", b, all, b},
      {"overlap", a, b, {1, 0, 0, 0.5f, 0.5f}},
      {"apart", a, apart, empty},
      {"touching edge is empty", a, edge, empty},
  };
  for (const auto& r : table) {
    clip_rect got = intersect_clip(r.x, r.y);
    EXPECT_EQ(got.kind, r.want.kind) << r.what;
    EXPECT_EQ(got.x0, r.want.x0) << r.what;
    EXPECT_EQ(got.y0, r.want.y0) << r.what;
    EXPECT_EQ(got.x1, r.want.x1) << r.what;
    EXPECT_EQ(got.y1, r.want.y1) << r.what;
  }
}

// The push is given in screen pixels and arrives as -1..1 units: x 0..512 of 1024 becomes -1..0.
// far starts at x = 600, past 512, so its intersection with the first clip is empty (kind 0).
// After both pops, the base entry is a full-screen rectangle, with x1 = 1.
TEST_F(RenderQueueTest, ClipItemsPushAndPopDuringTheFlush) {
  queue_->setScreen(1024, 768, 1, 1);
  pRenderClipPush push;
  push.rect = clip_rect{1, 0, 0, 512, 384};
  struct check : pRenderItem {
    bool draw(pRenderQueue* q, void*) override {
      seen.push_back(q->getClipRect());
      return true;
    }
    std::vector<clip_rect> seen;
  } probe;
  pRenderClipPush far;
  far.rect = clip_rect{1, 600, 500, 700, 600};
  queue_->recycle();
  queue_->add(5, &push, nullptr);
  queue_->add(5, &probe, nullptr);
  queue_->add(5, &far, nullptr);
  queue_->add(5, &probe, nullptr);
  queue_->add(5, &pRenderClipPop::instance, nullptr);
  queue_->add(5, &pRenderClipPop::instance, nullptr);
  queue_->add(5, &probe, nullptr);
  queue_->add(5, &pRenderClipPop::instance, nullptr);  // never the base entry
  queue_->flush(target_.get());
  ASSERT_EQ(probe.seen.size(), 3u);
  EXPECT_EQ(probe.seen[0].kind, 1);
  EXPECT_FLOAT_EQ(probe.seen[0].x0, -1);
  EXPECT_FLOAT_EQ(probe.seen[0].x1, 0);
  EXPECT_EQ(probe.seen[1].kind, 0);
  EXPECT_EQ(probe.seen[2].kind, 1);
  EXPECT_FLOAT_EQ(probe.seen[2].x1, 1);
  EXPECT_EQ(queue_->clipDepth(), 1u);
  EXPECT_FALSE(queue_->isClipActive());
}

// For a 1024 x 768 screen, x scales by 2/1023 and y by -2/768, flipped. The translation of (-1, 1)
// puts the origin at the top left. With a scale of 2 on a 2048 x 1536 target, the factors become
// 4/2047 and -4/1536.
TEST_F(RenderQueueTest, DesignProjection) {
  queue_->setScreen(1024, 768, 1, 1);
  queue_->begin(target_.get());
  const pMatrix& p = queue_->getProjection();
  EXPECT_FLOAT_EQ(p.m[0], 2.0f / 1023.0f);
  EXPECT_FLOAT_EQ(p.m[5], -2.0f / 768.0f);
  EXPECT_FLOAT_EQ(p.m[10], 1e-8f);
  EXPECT_FLOAT_EQ(p.m[12], -1);
  EXPECT_FLOAT_EQ(p.m[13], 1);
  EXPECT_FLOAT_EQ(p.m[15], 1);
  EXPECT_FALSE(p.general);
  pPtr<recording_target> big(new recording_target(&journal_, 2048, 1536));
  queue_->setScreen(1024, 768, 2, 2);
  queue_->begin(big.get());
  EXPECT_FLOAT_EQ(queue_->getProjection().m[0], 4.0f / 2047.0f);
  EXPECT_FLOAT_EQ(queue_->getProjection().m[5], -4.0f / 1536.0f);
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {
namespace {

// A GL ES 2 host on Mesa and an I/O server whose "shader" mount is the
// folder given, both set in the engine context for the test's span.
struct shader_world {
  // The shader folder is mounted before the services are registered. The destructor clears both
  // context entries before the members are destroyed, so the context never points at a dead host
  // or I/O server.
  explicit shader_world(const std::string& shader_folder) : host(render::test::open_headless_host()) {
    io.server().mount("shader", shader_folder.c_str());
    engine_context().setRenderServer(host.get());
    engine_context().setIOServer(&io.server());
  }
  ~shader_world() {
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
  }
  std::unique_ptr<render::pGLHost> host;
  test::io_world io;
};

// The standard shader files compile and draw: a unit quad stretched over a
// 64x64 target in red, then the same under a clip of the left half in green.
TEST(RenderQueueShaderTest, StandardEffectsDrawAndClip) {
  shader_world world(std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders");
  ASSERT_TRUE(world.host);
  render::pGLHost* host = world.host.get();
  {
    pRenderQueue queue;
    queue.createStdResources();
    // The target comes from the GL host and is made current, so the draws really rasterise.
    pPtr<render::render_target> target(host->new_target(64, 64));
    host->set_cur_target(target.get());
    queue.setScreen(64, 64, 1, 1);
    queue.begin(target.get());
    target->clear(0xFF000000);
    // Scales by 2 and shifts by -1, so the unit quad's 0..1 maps to -1..1, the whole target.
    pMatrix cover;
    cover.m[0] = 2;
    cover.m[5] = 2;
    cover.m[12] = -1;
    cover.m[13] = -1;
    const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
    queue.drawMesh(cover, nullptr, nullptr, 0xFFFF0000, nullptr, one, zero);
    // The clip covers x from -1 to 0, the left half of the target.
    queue.pushClip(clip_rect{1, -1, -1, 0, 1});
    queue.drawMesh(cover, nullptr, nullptr, 0xFF00FF00, nullptr, one, zero);
    pPtr<render::pRenderTexture> tex = target->as_texture();
    ASSERT_TRUE(tex);
    pPtr<render::pTextureData> data = tex->read_back();
    ASSERT_TRUE(data);
    render::lock_record rec;
    ASSERT_TRUE(data->lock(&rec));
    // Packs bytes 0, 1 and 2 into 0xRRGGBB. For example, pixel(10, 32) reads at offset 32 * pitch
    // + 40.
    auto pixel = [&](int x, int y) {
      const uint8_t* p = static_cast<const uint8_t*>(rec.bits) + y * rec.pitch + x * 4;
      return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    };
    EXPECT_EQ(pixel(10, 32), 0x00FF00u);  // left half: clipped green on top
    EXPECT_EQ(pixel(54, 32), 0xFF0000u);  // right half: the red below
    data->unlock();
  }
}

// A shader file that starts with a NUL byte reads as an empty text: it is
// named in the log like an empty (or missing) one, instead of leaving its
// effect silently blank.
TEST(RenderQueueShaderTest, AShaderFileWithoutSourceTextIsNamedInTheLog) {
  test::temp_dir dir;
  const std::string shaders = std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders/";
  // Copies the real shader files except two. stdquad.ps is written empty, and gaussblur.ps starts
  // with a NUL. Its length is passed explicitly, so the NUL does not cut the string short.
  for (const char* file : {"stdquad.vs", "skin.vs", "hsv.ps", "clip.ps", "simple.ps", "text.ps", "alphatex.ps",
                           "gaussblur.vs"})
    dir.write(file, (std::ostringstream() << std::ifstream(shaders + file).rdbuf()).str());
  dir.write("stdquad.ps", "");
  dir.write("gaussblur.ps", std::string("\0precision mediump float;\n", 27));
  shader_world world(dir.path());
  ASSERT_TRUE(world.host);
  {
    // The capture is opened before the queue, so the messages from createStdResources are caught.
    zelko::test::log_capture logs;
    pRenderQueue queue;
    queue.createStdResources();
    // stdquad.ps serves two effects, the plain and the skinned one.
    EXPECT_EQ(logs.messages("renderqueue"),
              (std::vector<std::string>{
                  "[shader:stdquad.ps] shader file missing: the effect goes without it",
                  "[shader:stdquad.ps] shader file missing: the effect goes without it",
                  "[shader:gaussblur.ps] shader file holds no source text: the effect goes without it"}));
  }
}

// Shader files come from updates too: one that declares as a sampler a name
// the queue fills with numbers must not have those numbers taken for a
// texture. The draws go on and the mix-up is logged once per effect.
TEST(RenderQueueShaderTest, ANumberParameterDeclaredAsASamplerIsLeftUnset) {
  // Each of these names is one the queue sets with numbers. The pixel shader below declares it as
  // a sampler2D instead.
  const std::string names[] = {"color", "clipBox", "hsvMultiply", "hsvAdd", "ModelViewProj"};
  const std::string vertex =
      "attribute vec3 qh_gl_Vertex;\nattribute vec4 qh_gl_Color0;\nattribute vec2 qh_gl_Tex0;\n"
      "varying vec4 v_color;\nvarying vec2 v_uv;\n"
      "void main() { gl_Position = vec4(qh_gl_Vertex, 1.0); v_color = qh_gl_Color0; v_uv = qh_gl_Tex0; }\n";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    test::temp_dir dir;
    // The same pixel text goes to stdquad.ps, clip.ps and hsv.ps, so the plain, clip and hsv
    // effects all declare the name.
    const std::string pixel = "precision mediump float;\nuniform sampler2D sampler0;\nuniform sampler2D " + name +
                              ";\nvarying vec4 v_color;\nvarying vec2 v_uv;\nvoid main() { gl_FragColor = "
                              "texture2D(sampler0, v_uv) * texture2D(" + name + ", v_uv) * v_color; }\n";
    dir.write("stdquad.vs", vertex);
    for (const char* file : {"stdquad.ps", "clip.ps", "hsv.ps"}) dir.write(file, pixel);
    shader_world world(dir.path());
    ASSERT_TRUE(world.host);
    render::pGLHost* host = world.host.get();
    {
      zelko::test::log_capture logs;
      pRenderQueue queue;
      queue.createStdResources();
      pPtr<render::render_target> target(host->new_target(16, 16));
      host->set_cur_target(target.get());
      queue.setScreen(16, 16, 1, 1);
      queue.begin(target.get());
      pPtr<render::pRenderTexture> texture(host->new_texture(2, 2, 2));
      pMatrix cover;
      const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
      // Each round draws plain, textured, hsv-tinted (0.5 in mul) and clipped. With three rounds,
      // a message logged on every draw would go past the upper bound of 3.
      for (int i = 0; i < 3; ++i) {
        queue.drawMesh(cover, nullptr, nullptr, 0xFFFF0000, nullptr, one, zero);
        queue.drawMesh(cover, nullptr, texture.get(), 0xFFFF0000, nullptr, one, zero);
        const float tint[4] = {1, 0.5f, 1, 1};
        queue.drawMesh(cover, nullptr, texture.get(), 0xFFFF0000, nullptr, tint, zero);
        queue.pushClip(clip_rect{1, -1, -1, 0, 1});
        queue.drawMesh(cover, nullptr, texture.get(), 0xFFFF0000, nullptr, one, zero);
        queue.popClip();
      }
      int refusals = 0;
      // Refusals are counted only on the "gl" log channel, by matching the message text.
      for (const auto& line : logs.messages("gl"))
        if (line.find("is a sampler in the shader, but is given no texture") != std::string::npos) ++refusals;
      // Each of the three effects (plain, hsv, clip) that is given that
      // name says so once.
      EXPECT_GE(refusals, 1);
      EXPECT_LE(refusals, 3);
    }
  }
}

}  // namespace
}  // namespace zelko::world
