// Pictures: the nine-slice geometry read back from a recording mesh (the
// table's 100 x 40 case, the border clamps, rotated pack frames, the index
// order), the mesh's lifetime, a lost device's refused locks, the setters'
// packing, and pixels drawn on headless GL for flat colour, alpha,
// nine-slice borders, pack frames and the clip.
#include "world/picture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "drawable_fixture.h"
#include "foundation/engine_context.h"
#include "recording_render.h"
#include "support/log_capture.h"
#include "world/object.h"

namespace zelko::world {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test::recording_mesh;

class PictureGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render::freeimage_codec::registerCodecs();
    al_init(2);
    engine_context().setRenderServer(&server);
    files = std::make_unique<zelko::test::io_world>();
    files->server().mount("img", files->bundle.path().c_str());
    engine_context().setIOServer(&files->server());
  }
  void TearDown() override {
    recording_mesh::fail_locks = false;
    al_exit();
    render::freeimage_codec::unregisterCodecs();
    pTexturePackMgr::destroyInstance();
    pTexture::clear();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
  }
  recording_mesh* mesh(pPicture& p) { return static_cast<recording_mesh*>(p.mesh()); }
  // Registers a pack (whose atlas image does not exist) with one frame.
  void pack_frame(const char* frame_json) {
    files->bundle.write("f.json", std::string(R"({"frames":[)") + frame_json + "]}");
    pTexturePackMgr::instance()->addTexturePack("img:atlas.png", "img:f.json");
  }

  test::recording_server server;
  std::unique_ptr<zelko::test::io_world> files;
};

// quad_vertex fields compared with a small float tolerance.
void expect_vertex(const quad_vertex& v, float x, float y, float u, float t, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.u, u, 1e-5) << what;
  EXPECT_NEAR(v.v, t, 1e-5) << what;
  EXPECT_EQ(v.z, 0) << what;
  EXPECT_EQ(v.argb, 0xFFFFFFFFu) << what;
}

TEST_F(PictureGeometryTest, NineSliceOfTheTable) {
  pPicture p;
  p.setSize(100, 40);
  p.setXSplit(true);
  p.setYSplit(true);
  p.setSplitSize(30);
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->vertices.size(), 36u);
  ASSERT_EQ(m->indices.size(), 54u);
  EXPECT_EQ(m->primitives, 18);
  // The border is 20 on both axes (30 halves to 20 on the height); in
  // texels it is 20 of 64.
  const float xs[4] = {0, 0.2f, 0.8f, 1}, ys[4] = {0, 0.5f, 0.5f, 1};
  const float ts[4] = {0, 20.0f / 64, 44.0f / 64, 1};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      const quad_vertex* q = &m->vertices[static_cast<size_t>(4 * (3 * c + r))];
      std::string what = "column " + std::to_string(c) + " row " + std::to_string(r);
      expect_vertex(q[0], xs[c], ys[r], ts[c], ts[r], what.c_str());
      expect_vertex(q[1], xs[c + 1], ys[r], ts[c + 1], ts[r], what.c_str());
      expect_vertex(q[2], xs[c], ys[r + 1], ts[c], ts[r + 1], what.c_str());
      expect_vertex(q[3], xs[c + 1], ys[r + 1], ts[c + 1], ts[r + 1], what.c_str());
    }
  }
  for (uint16_t i = 0; i < 9; ++i) {
    const uint16_t want[6] = {static_cast<uint16_t>(4 * i), static_cast<uint16_t>(4 * i + 1),
                              static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i + 2),
                              static_cast<uint16_t>(4 * i + 3), static_cast<uint16_t>(4 * i + 1)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m->indices[6u * i + k], want[k]) << "quad " << i;
  }
}

TEST_F(PictureGeometryTest, MeshOnlyWhenTheUnitQuadDoesNotDo) {
  pPicture p;
  p.setSize(50, 50);
  EXPECT_FALSE(p.buildMesh(64, 64));
  EXPECT_EQ(p.mesh(), nullptr);
  p.setXSplit(true);
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(mesh(p)->vertices.size(), 12u);
  p.setYSplit(true);
  EXPECT_EQ(p.mesh(), nullptr);  // a split change releases the mesh
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(mesh(p)->vertices.size(), 36u);
  EXPECT_EQ(p.getCacheSize(), static_cast<int32_t>(36 * 24 + 54 * 2));
  p.setXSplit(false);
  p.setYSplit(false);
  EXPECT_FALSE(p.buildMesh(64, 64));
  EXPECT_EQ(p.getCacheSize(), 0);
  // A part of the texture needs a mesh; an empty part draws the unit quad.
  p.setTextureRect(pRect(0, 0, 0.5f, 1));
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_NEAR(mesh(p)->vertices[3].u, 0.5f, 1e-6);
  p.setTextureRect(pRect(0, 0, 0, 0));
  EXPECT_EQ(p.mesh(), nullptr);
  EXPECT_FALSE(p.buildMesh(64, 64));
  // No image size: unit quad.
  p.setTextureRect(pRect(0, 0, 0.5f, 1));
  EXPECT_FALSE(p.buildMesh(0, 64));
}

TEST_F(PictureGeometryTest, VerticesAreWrittenOnlyWhenTheGeometryChanged) {
  pPicture p;
  p.setSize(50, 50);
  p.setXSplit(true);
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  EXPECT_EQ(m->vertex_writes, 1);
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(m->vertex_writes, 1);
  p.setSize(50, 50);
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(m->vertex_writes, 1);
  p.setSize(60, 50);
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(m->vertex_writes, 2);
  p.setSplitSize(12);
  ASSERT_TRUE(p.buildMesh(64, 64));
  EXPECT_EQ(m->vertex_writes, 3);
  EXPECT_NEAR(m->vertices[4].x, 12.0f / 60, 1e-6);
}

// A part of the texture keeps its border spans joined: the middle starts
// where the left border ends and the right border ends at the part's edge.
TEST_F(PictureGeometryTest, SpansOfAPartialTextureRunOnWithoutSeams) {
  pPicture p;
  p.setSize(100, 20);
  p.setXSplit(true);
  p.setSplitSize(8);
  p.setTextureRect(pRect(0.25f, 0, 0.5f, 1));
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  const float edge = 0.5f * 8 / 64;
  EXPECT_NEAR(m->vertices[0].u, 0.25f, 1e-6);
  EXPECT_NEAR(m->vertices[1].u, 0.25f + edge, 1e-6);
  EXPECT_NEAR(m->vertices[4].u, 0.25f + edge, 1e-6);  // middle starts where the border ends
  EXPECT_NEAR(m->vertices[5].u, 0.75f - edge, 1e-6);
  EXPECT_NEAR(m->vertices[8].u, 0.75f - edge, 1e-6);
  EXPECT_NEAR(m->vertices[9].u, 0.75f, 1e-6);
}

// A frame smaller than twice the border: the texel border stops at half the
// frame, so no span is negative.
TEST_F(PictureGeometryTest, ABorderWiderThanHalfTheFrameNeverGivesANegativeMiddle) {
  pPicture p;
  p.setSize(200, 200);
  p.setXSplit(true);
  p.setYSplit(true);
  p.setSplitSize(40);
  ASSERT_TRUE(p.buildMesh(32, 16));
  recording_mesh* m = mesh(p);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      const quad_vertex* q = &m->vertices[static_cast<size_t>(4 * (3 * c + r))];
      EXPECT_GE(q[1].u - q[0].u, 0) << c << "," << r;
      EXPECT_GE(q[2].v - q[0].v, 0) << c << "," << r;
      EXPECT_GE(q[1].x - q[0].x, 0) << c << "," << r;
    }
  }
  EXPECT_NEAR(m->vertices[4 * 3 + 1].u, 0.5f, 1e-6);  // middle column is empty, at the centre
  EXPECT_NEAR(m->vertices[4 * 3 + 0].u, 0.5f, 1e-6);
}

TEST_F(PictureGeometryTest, PackFramesMapToTheirAtlasRegion) {
  pack_frame(R"({"filename":"btn","frame":{"x":16,"y":32,"w":32,"h":16}})");
  pPicture p;
  p.setTexturePath("btn");
  ASSERT_TRUE(p.packFrame());
  EXPECT_STREQ(p.getTexturePath(), "btn");
  p.setSize(40, 40);
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  ASSERT_EQ(m->vertices.size(), 4u);
  expect_vertex(m->vertices[0], 0, 0, 0.25f, 0.5f, "top left");
  expect_vertex(m->vertices[3], 1, 1, 0.75f, 0.75f, "bottom right");
}

// A rotated frame with only the horizontal split: its three columns take
// their texture segments along the atlas's v axis; y runs along u backwards.
TEST_F(PictureGeometryTest, RotatedFramesTakeColumnsAlongV) {
  pack_frame(R"({"filename":"r","rotated":true,"frame":{"x":0,"y":0,"w":32,"h":16}})");
  pPicture p;
  p.setTexturePath("r");
  p.setSize(100, 50);
  p.setXSplit(true);
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  ASSERT_EQ(m->vertices.size(), 12u);
  // The atlas region is 16 wide (u 0..0.25) and 32 high (v 0..0.5).
  const float vs[4] = {0, 0.5f * 10 / 32, 0.5f - 0.5f * 10 / 32, 0.5f};
  const float xs[4] = {0, 0.1f, 0.9f, 1};
  for (int c = 0; c < 3; ++c) {
    const quad_vertex* q = &m->vertices[static_cast<size_t>(4 * c)];
    std::string what = "column " + std::to_string(c);
    expect_vertex(q[0], xs[c], 0, 0.25f, vs[c], what.c_str());
    expect_vertex(q[1], xs[c + 1], 0, 0.25f, vs[c + 1], what.c_str());
    expect_vertex(q[2], xs[c], 1, 0, vs[c], what.c_str());
    expect_vertex(q[3], xs[c + 1], 1, 0, vs[c + 1], what.c_str());
  }
}

TEST_F(PictureGeometryTest, RotatedFramesWithAVerticalSplitTakeRowsFromTheFarEnd) {
  pack_frame(R"({"filename":"r","rotated":true,"frame":{"x":0,"y":0,"w":32,"h":16}})");
  pPicture p;
  p.setTexturePath("r");
  p.setSize(50, 100);
  p.setYSplit(true);
  p.setSplitSize(4);
  ASSERT_TRUE(p.buildMesh(64, 64));
  recording_mesh* m = mesh(p);
  ASSERT_EQ(m->vertices.size(), 12u);
  // u spans 0..0.25 (16 texels of 64); the 4-texel border is 1/16.
  const float top[2] = {0.25f - 4.0f / 64, 0.25f}, bottom[2] = {0, 4.0f / 64};
  EXPECT_NEAR(m->vertices[0].u, top[1], 1e-6);   // (x0, y0) gets u1 of the top row
  EXPECT_NEAR(m->vertices[2].u, top[0], 1e-6);
  EXPECT_NEAR(m->vertices[8].u, bottom[1], 1e-6);
  EXPECT_NEAR(m->vertices[10].u, bottom[0], 1e-6);
}

TEST_F(PictureGeometryTest, RefusedLocksSkipTheDrawAndRetryLater) {
  files->bundle.write("img.png", zelko::test::write_png(std::vector<uint8_t>(8 * 8 * 4, 0xFF), 8, 8, 4));
  pPicture p;
  p.setTexturePath("img:img.png");
  ASSERT_TRUE(test::settle(p.texture()));
  p.setSize(50, 50);
  p.setXSplit(true);
  pObject owner;
  pRenderQueue queue;
  queue.createStdResources();
  pPtr<test::recording_target> target(new test::recording_target);
  queue.begin(target.get());
  recording_mesh::fail_locks = true;
  p.draw(&queue, &owner);
  EXPECT_EQ(target->draws, 0);
  EXPECT_TRUE(p.flags() & pPicture::geometry_changed);
  recording_mesh::fail_locks = false;
  p.draw(&queue, &owner);
  EXPECT_EQ(target->draws, 1);
  EXPECT_EQ(target->mesh, p.mesh());
  EXPECT_FALSE(p.flags() & pPicture::geometry_changed);
}

TEST_F(PictureGeometryTest, SettersAndTheirPacking) {
  pPicture p;
  EXPECT_EQ(p.getSplitSize(), 10);
  EXPECT_FALSE(p.isXSplit());
  EXPECT_EQ(p.getTexturePath(), nullptr);
  p.setHSVMutiply(1, 0.5f, 0);
  EXPECT_EQ(p.hsv_multiply, 0xFF | 127u << 8 | 0u << 16 | 0xFFu << 24);
  p.setHSVAdd(0.5f, -1, 1.6f);
  EXPECT_EQ(p.hsv_add, 150u | 0u << 8 | (260u & 0xFF) << 16);
  p.setAlpha(0x80);
  EXPECT_EQ(p.getColor(), 0x80FFFFFFu);
  p.setAlpha(0x1FF);
  EXPECT_EQ(p.getColor(), 0xFFFFFFFFu);
  zelko::test::log_capture logs;
  p.setTexturePath("img:missing.png");
  EXPECT_TRUE(logs.contains("can't load texture: img:missing.png"));
  EXPECT_EQ(p.getTexturePath(), nullptr);
  p.setTexturePath(nullptr);
  EXPECT_EQ(p.texture(), nullptr);
}

// ---- pixels -----------------------------------------------------------------

class PicturePixelTest : public test::DrawableTest {};

TEST_F(PicturePixelTest, FlatColourAlphaAndHiding) {
  pObject owner;
  pPicture p;
  begin_frame();
  p.draw(queue.get(), &owner);  // 0 x 0: nothing
  p.setPosition(8, 8);
  p.setSize(20, 16);
  p.setColor(0xFFFF0000);
  p.draw(queue.get(), &owner);
  pPicture half;
  half.setPosition(36, 8);
  half.setSize(20, 16);
  half.setAlpha(0x80);  // white at half alpha: still drawn
  half.draw(queue.get(), &owner);
  pPicture hidden;
  hidden.setPosition(8, 40);
  hidden.setSize(20, 16);
  hidden.setColor(0);
  hidden.draw(queue.get(), &owner);
  read();
  EXPECT_TRUE(near(10, 10, 0xFF0000));
  EXPECT_TRUE(near(26, 22, 0xFF0000));
  EXPECT_TRUE(near(30, 10, 0x000000));
  EXPECT_TRUE(near(40, 12, 0x808080, 2));
  EXPECT_TRUE(near(12, 44, 0x000000));
}

// A node's own effect is handed the time since the effect was set as
// "timePass" (frames x 33 ms); the shader here shows it in red, a thousandth
// per unit. The frame counter is unsigned and the start frame a signed copy
// of it: five frames are five frames wherever the counter stands, past the
// top of the signed range and across the counter's own wrap alike.
TEST_F(PicturePixelTest, TheEffectTimeCountsFramesAcrossTheCountersRange) {
  put("time.vs", read_text(std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders/stdquad.vs"));
  put("time.ps",
      "precision highp float;\n"
      "uniform vec4 timePass;\n"
      "void main() { gl_FragColor = vec4(clamp(timePass.x / 1000.0, 0.0, 1.0), 0.0, 0.0, 1.0); }\n");
  struct frames_case {
    uint32_t set, drawn;
  } cases[] = {
      {10, 15},
      {2147483645u, 2147483650u},  // the signed top in between
      {2147483653u, 2147483658u},  // both past it
      {4294967290u, 4294967295u},  // up to the counter's top
      {4294967294u, 3u},           // across its wrap
  };
  for (const auto& c : cases) {
    engine_context().setCurrentFrame(c.set);
    pObject owner;
    owner.setRenderEffect("img:time.vs", "img:time.ps");
    ASSERT_NE(owner.renderEffect(), nullptr);
    engine_context().setCurrentFrame(c.drawn);
    pPicture p;
    p.setPosition(8, 8);
    p.setSize(20, 16);
    begin_frame();
    p.draw(queue.get(), &owner);
    read();
    // 5 frames: 165 units, red 0.165 of 255.
    EXPECT_TRUE(near(12, 12, 0x2A0000, 2)) << c.set << " -> " << c.drawn;
  }
  engine_context().setCurrentFrame(0);
}

// A node keeps one effect and setRenderEffect gives it new files: what
// draws is the shader of the files set last, every time they change, and
// the same files set again keep the program made for them.
TEST_F(PicturePixelTest, ANewEffectOfANodeDrawsWithItsNewShader) {
  put("quad.vs", read_text(std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders/stdquad.vs"));
  put("red.ps", "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
  put("green.ps", "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  put("blue.vs",
      "attribute vec3 qh_gl_Vertex;\nuniform mat4 ModelViewProj;\nvarying vec4 v_tint;\n"
      "void main() { gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj; v_tint = vec4(0.0, 0.0, 1.0, 1.0); }\n");
  put("tint.ps", "precision mediump float;\nvarying vec4 v_tint;\nvoid main() { gl_FragColor = v_tint; }\n");
  struct effect_case {
    const char* vertex;
    const char* pixel;
    uint32_t rgb;
  } cases[] = {
      {"img:quad.vs", "img:red.ps", 0xFF0000},
      {"img:quad.vs", "img:green.ps", 0x00FF00},  // the pixel file changes
      {"img:quad.vs", "img:green.ps", 0x00FF00},  // the same again
      {"img:blue.vs", "img:tint.ps", 0x0000FF},   // both change
      {"img:quad.vs", "img:red.ps", 0xFF0000},    // back to the first
  };
  pObject owner;
  pPicture p;
  p.setPosition(8, 8);
  p.setSize(20, 16);
  render::pRenderEffect* first = nullptr;
  for (const auto& c : cases) {
    owner.setRenderEffect(c.vertex, c.pixel);
    ASSERT_NE(owner.renderEffect(), nullptr);
    if (!first) first = owner.renderEffect();
    EXPECT_EQ(owner.renderEffect(), first) << "the node keeps its one effect";
    begin_frame();
    p.draw(queue.get(), &owner);
    read();
    EXPECT_TRUE(near(12, 12, c.rgb)) << c.vertex << " " << c.pixel;
    EXPECT_TRUE(near(40, 40, 0x000000));
  }
}

// A 16 x 16 image with a red 4-texel border round a green middle, stretched
// to 48 x 32 with both splits of 4: the borders keep 4 units, the middle
// stretches green.
TEST_F(PicturePixelTest, NineSliceBordersKeepTheirSize) {
  put_png("nine.png", 16, 16, [](int x, int y) {
    bool border = x < 4 || y < 4 || x >= 12 || y >= 12;
    return border ? 0xFFFF0000u : 0xFF00FF00u;
  });
  pObject owner;
  pPicture p;
  p.setTexturePath("img:nine.png");
  ASSERT_TRUE(test::settle(p.texture()));
  p.setPosition(8, 8);
  p.setSize(48, 32);
  p.setXSplit(true);
  p.setYSplit(true);
  p.setSplitSize(4);
  begin_frame();
  p.draw(queue.get(), &owner);
  read();
  ASSERT_TRUE(p.mesh());
  EXPECT_TRUE(near(9, 9, 0xFF0000));    // corner
  EXPECT_TRUE(near(10, 24, 0xFF0000));  // left border, middle height
  EXPECT_TRUE(near(53, 24, 0xFF0000));  // right border
  EXPECT_TRUE(near(32, 9, 0xFF0000));   // top border
  EXPECT_TRUE(near(32, 38, 0xFF0000));  // bottom border
  EXPECT_TRUE(near(16, 16, 0x00FF00));  // inside the corner: middle
  EXPECT_TRUE(near(32, 24, 0x00FF00));
  EXPECT_TRUE(near(46, 30, 0x00FF00));
  EXPECT_TRUE(near(4, 24, 0x000000));   // outside
  EXPECT_TRUE(near(60, 24, 0x000000));
}

// A frame of a pack in a 32 x 32 atlas: only its region shows.
TEST_F(PicturePixelTest, PackFramesShowTheirRegion) {
  put_png("atlas.png", 32, 32, [](int x, int y) {
    if (x < 16 && y < 16) return 0xFFFF0000u;
    if (x >= 16 && y < 16) return 0xFF0000FFu;
    return 0xFFFFFFFFu;
  });
  put("atlas.json", R"({"frames":[{"filename":"blue.png","frame":{"x":16,"y":0,"w":16,"h":16}}]})");
  pTexturePackMgr::instance()->addTexturePack("img:atlas.png", "img:atlas.json");
  pPtr<pTexturePack> pack = pTexturePackMgr::instance()->getPack("img:atlas.png");
  ASSERT_TRUE(pack && pack->getTexture());
  ASSERT_TRUE(test::settle(pack->getTexture()));
  pObject owner;
  pPicture p;
  p.setTexturePath("ui:blue.png");
  ASSERT_TRUE(p.packFrame());
  p.setPosition(0, 0);
  p.setSize(64, 64);
  begin_frame();
  p.draw(queue.get(), &owner);
  read();
  EXPECT_TRUE(near(4, 4, 0x0000FF));
  EXPECT_TRUE(near(32, 32, 0x0000FF));
  EXPECT_TRUE(near(60, 60, 0x0000FF));
}

// An atlas replaced by a broken file and reloaded draws nothing; put back
// and reloaded again, it is read again and its frames show once more.
TEST_F(PicturePixelTest, AReloadedPackReadsAnAtlasWhoseLastReadFailed) {
  auto blue = [](int, int) { return 0xFF0000FFu; };
  put_png("atlas.png", 16, 16, blue);
  put("atlas.json", R"({"frames":[{"filename":"blue.png","frame":{"x":0,"y":0,"w":16,"h":16}}]})");
  pTexturePackMgr* packs = pTexturePackMgr::instance();
  packs->addTexturePack("img:atlas.png", "img:atlas.json");
  pObject owner;
  pPicture p;
  p.setPosition(0, 0);
  p.setSize(64, 64);
  auto shown = [&](const char* what) {
    pPtr<pTexturePack> pack = packs->getPack("img:atlas.png");
    EXPECT_TRUE(pack && pack->getTexture()) << what;
    if (!pack || !pack->getTexture()) return 0u;
    EXPECT_TRUE(test::settle(pack->getTexture())) << what;
    p.setTexturePath("blue.png");
    begin_frame();
    p.draw(queue.get(), &owner);
    read();
    return near(32, 32, 0x0000FF) ? 1u : 0u;
  };
  EXPECT_EQ(shown("as added"), 1u);
  put("atlas.png", "\x89PNG\r\n\x1a\n cut short");
  packs->reloadTexturePack("img:atlas.png", "img:atlas.json");
  EXPECT_EQ(shown("broken"), 0u);
  put_png("atlas.png", 16, 16, blue);
  packs->reloadTexturePack("img:atlas.png", "img:atlas.json");
  EXPECT_EQ(shown("put back"), 1u);
}

// A picture drawn while a clip of the left half is pushed shows only there.
TEST_F(PicturePixelTest, ClippedOwnersDrawInsideTheClipOnly) {
  pObject owner;
  owner.setSize(64, 64);
  pPicture p;
  p.setSize(64, 64);
  p.setColor(0xFF00FF00);
  begin_frame();
  queue->pushClip(clip_rect{1, -1, -1, 0, 1});
  p.draw(queue.get(), &owner);
  queue->popClip();
  read();
  EXPECT_TRUE(near(10, 32, 0x00FF00));
  EXPECT_TRUE(near(54, 32, 0x000000));
}

TEST_F(PicturePixelTest, AnImageStillLoadingDrawsNothingUntilItIsBack) {
  put_png("late.png", 4, 4, [](int, int) { return 0xFFFFFF00u; });
  pObject owner;
  pPicture p;
  p.setTexturePath("img:late.png");
  p.setSize(64, 64);
  begin_frame();
  if (p.texture()->isPending()) {
    p.draw(queue.get(), &owner);
    read();
    EXPECT_TRUE(near(32, 32, 0x000000));
  }
  ASSERT_TRUE(test::settle(p.texture()));
  begin_frame();
  p.draw(queue.get(), &owner);
  read();
  EXPECT_TRUE(near(32, 32, 0xFFFF00));
}

// An image one pixel wider than the largest texture the device takes, shown
// through a picture refresh after refresh: read once, its refusal logged
// once with its name.
TEST_F(PicturePixelTest, AnImageTheDeviceRefusesIsReadOnce) {
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  ASSERT_GT(max_side, 0);
  put_png("wide.png", max_side + 1, 2, [](int, int) { return 0xFFFFFF00u; });
  zelko::test::log_capture log;
  pObject owner;
  pPicture p;
  p.setTexturePath("img:wide.png");
  ASSERT_TRUE(p.texture());
  p.setSize(64, 64);
  for (int refresh = 0; refresh < 40; ++refresh) {
    begin_frame();
    p.draw(queue.get(), &owner);
    ASSERT_TRUE(test::settle(p.texture()));
  }
  size_t reads = 0, refusals = 0;
  for (const std::string& line : log.lines()) {
    reads += line.find("loaded img:wide.png") != std::string::npos;
    refusals += line.find("upload texture img:wide.png failed") != std::string::npos;
  }
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(refusals, 1u);
}

}  // namespace
}  // namespace zelko::world
