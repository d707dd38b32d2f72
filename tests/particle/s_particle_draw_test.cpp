// The data-driven particle effect drawn on headless GL (Mesa): the mesh's
// growth, its quads, its blend factors on screen, the texture's part and the
// picture cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../foundation/io/io_fixture.h"
#include "../render/gl_fixture.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "particle/s_particle_system.h"
#include "support/hand_back.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"
#include "world/world.h"

namespace zelko::world {
namespace {

// Width and height of the square test screen; pixel() indexes rows of this length.
constexpr int k_size = 64;

// A still particle at the node's origin: one per system, living long.
std::string still_config(int max_particles, float size, const char* colour, int blend_src, int blend_dst,
                         const char* texture = "none.png") {
  // The formatted config must fit in 1024 bytes, and snprintf truncates anything longer. Lifespan
  // grows with the count: 1 particle lives 100, 3 live 300. The colour arrives as ready-made key
  // text for %s.
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "{\"maxParticles\":%d,\"emitterType\":0,\"particleLifespan\":%d,\"startParticleSize\":%g,"
                "\"finishParticleSize\":-1,%s,\"blendFuncSource\":%d,\"blendFuncDestination\":%d,"
                "\"textureFileName\":\"%s\"}",
                max_particles, max_particles * 100, static_cast<double>(size), colour, blend_src, blend_dst,
                texture);
  return buf;
}

// Start and finish colour keys of one colour.
std::string colour_keys(float r, float g, float b, float a) {
  // Start and finish keys get the same values, so a particle keeps one colour for its whole life.
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\"startColorRed\":%g,\"startColorGreen\":%g,\"startColorBlue\":%g,\"startColorAlpha\":%g,"
                "\"finishColorRed\":%g,\"finishColorGreed\":%g,\"finishColorBlue\":%g,\"finishColorAlpha\":%g",
                r, g, b, a, r, g, b, a);
  return buf;
}

class SParticleDrawTest : public render::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    engine_context().setRenderServer(host());
    engine_context().setIOServer(&files.server());
    // cfg and particle both mount the bundle directory. Configs load as "cfg:name", and their
    // textureFileName is looked up as "particle:name" from the same files.
    files.server().mount("cfg", files.bundle.path().c_str());
    files.server().mount("particle", files.bundle.path().c_str());
    // ZELKO_SOURCE_DIR must be set, since its value feeds std::string with no fallback; the
    // shaders are read from the source tree.
    files.server().mount("shader",
                         (std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/world/shaders").c_str());
    queue = std::make_unique<pRenderQueue>();
    // The queue's standard resources are made before the 64 × 64 screen is set.
    queue->createStdResources();
    screen = target(k_size, k_size);
    queue->setScreen(k_size, k_size, 1, 1);
  }
  void TearDown() override {
    // The queue goes first, while the render server it was made under is still set, then the
    // screen and the textures.
    queue.reset();
    screen = nullptr;
    pTexture::clear();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
    GlTest::TearDown();
  }

  pPtr<pSParticleSystem> node_with(const std::string& name, const std::string& text) {
    // Writes the config into the bundle and loads it through the cfg mount; stdout from loadConfig
    // is captured and dropped.
    files.bundle.write(name, text);
    pPtr<pSParticleSystem> node(new pSParticleSystem);
    testing::internal::CaptureStdout();
    node->loadConfig(("cfg:" + name).c_str());
    testing::internal::GetCapturedStdout();
    return node;
  }

  // Draws nodes (placed in a root) onto the cleared screen.
  void frame(std::initializer_list<pSParticleSystem*> nodes, uint32_t clear) {
    // Each frame makes the screen current, begins the queue on it and clears it before any node
    // draws, so the pixels hold only this frame's particles.
    host()->set_cur_target(screen.get());
    queue->begin(screen.get());
    screen->clear(clear);
    for (pSParticleSystem* n : nodes) {
      // Transforms are updated before each draw so a position set with setPosition is in place
      // when the node draws.
      pObject::updateTransformTree(n, true);
      n->draw(queue.get(), nullptr);
    }
  }

  // The screen's pixel at (x, y) from the top left, as 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    // Row y from the top is row 63 − y here: pixel(32, 10) reads index 53 × 64 + 32 = 3424.
    std::vector<uint32_t> p = pixels(screen.get());  // bottom row first, 0xAABBGGRR
    uint32_t c = p[static_cast<size_t>((k_size - 1 - y) * k_size + x)];
    // Swaps red and blue and drops alpha: 0xFF0000FF, opaque red read as AABBGGRR, becomes
    // 0xFF0000.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }

  test::io_world files;
  std::unique_ptr<pRenderQueue> queue;
  pPtr<render::render_target> screen;
};

TEST_F(SParticleDrawTest, AMeshGrowsInStepsOfTwentyQuadsAndNeverShrinks) {
  // 200 a second: a particle a step at most with 1000 over 5 s... one in
  // two steps with 100 over 5 s (20 a second, 0.67 a step).
  struct row {
    int live_at_first_draw;
    int capacity;
  };
  // Each row is a fresh node stepped to an exact live count before its first draw. A first draw
  // with 1 or 19 live makes a 20-quad mesh; with 20 live it makes a 40-quad one.
  const row rows[] = {{1, 20}, {19, 20}, {20, 40}};
  for (const row& r : rows) {
    pPtr<pSParticleSystem> node =
        node_with("grow.json", "{\"maxParticles\":100,\"particleLifespan\":5,\"startParticleSize\":4,"
                               "\"finishParticleSize\":-1,\"textureFileName\":\"none.png\"}");
    while (node->liveCount() < r.live_at_first_draw) node->step();
    // An exact count is reachable because, at this rate, a step adds at most one particle.
    ASSERT_EQ(node->liveCount(), r.live_at_first_draw);
    // No mesh exists until the first draw.
    EXPECT_EQ(node->mesh(), nullptr);
    frame({node.get()}, 0xFF000000);
    ASSERT_NE(node->mesh(), nullptr);
    EXPECT_EQ(node->meshCapacity(), r.capacity) << r.live_at_first_draw;
    // Four vertices a quad: 20 quads make 80 vertices, 40 make 160.
    EXPECT_EQ(node->mesh()->vertex_count(), static_cast<unsigned>(4 * r.capacity));
    // The node's cache size is the mesh's byte size.
    EXPECT_EQ(node->getCacheSize(), static_cast<int32_t>(node->mesh()->byte_size()));
    // The config has no blend keys, and the mesh's source factor reads 0.
    EXPECT_EQ(node->mesh()->blend_src(), 0);
  }
  // A mesh of 20 quads serves up to 20 particles; the 21st makes one of 40.
  pPtr<pSParticleSystem> node = node_with("serve.json", "{\"maxParticles\":100,\"particleLifespan\":5,"
                                                        "\"startParticleSize\":4,\"finishParticleSize\":-1,"
                                                        "\"textureFileName\":\"none.png\"}");
  render::pRenderMesh* first = nullptr;
  // Draws after every step. The mesh seen at one live particle must be the same pointer up to 20,
  // which shows it is kept, not rebuilt.
  while (node->liveCount() < 21) {
    node->step();
    frame({node.get()}, 0xFF000000);
    if (node->liveCount() == 1) first = node->mesh();
    if (node->liveCount() <= 20) {
      EXPECT_EQ(node->mesh(), first) << node->liveCount();
    }
  }
  // At 21 particles a new 40-quad mesh replaces the first.
  EXPECT_EQ(node->meshCapacity(), 40);
  EXPECT_NE(node->mesh(), first);
}

TEST_F(SParticleDrawTest, ParticlesDrawWithTheirBlendFactors) {
  // Two systems of one half-red particle each, 16 pixels wide, at the
  // screen's centre, over grey. Added (GL_ONE, GL_ONE) their red sums up;
  // blended by alpha (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) the second one
  // covers the first.
  struct row {
    const char* name;
    int src, dst;
    uint32_t centre;
  };
  // Additive: red 0x40 + 0x7F + 0x7F goes past 0xFF and clamps, while green and blue stay 0x40,
  // giving 0xFF4040. Alpha at alpha 1: the second particle replaces what is under it, leaving half
  // red, 0x7F.
  const row rows[] = {
      {"additive", 1, 1, 0xFF4040},
      {"alpha", 0x302, 0x303, 0x7F0000},
  };
  for (const row& r : rows) {
    // One particle 16 wide, half red at full alpha, in both systems.
    std::string text = still_config(1, 16, colour_keys(0.5f, 0, 0, 1).c_str(), r.src, r.dst);
    pPtr<pSParticleSystem> a = node_with("a.json", text);
    pPtr<pSParticleSystem> b = node_with("b.json", text);
    for (pSParticleSystem* n : {a.get(), b.get()}) {
      // Placed at the screen's centre, (32, 32).
      n->setPosition(32, 32);
      while (n->liveCount() < 1) n->step();
    }
    frame({a.get(), b.get()}, 0xFF404040);
    EXPECT_EQ(a->mesh()->blend_src(), r.src);
    EXPECT_EQ(a->mesh()->blend_dst(), r.dst);
    // Tolerance: one step of a colour channel.
    uint32_t c = pixel(32, 32);
    for (int shift : {16, 8, 0}) {
      int got = static_cast<int>(c >> shift & 0xFF), want = static_cast<int>(r.centre >> shift & 0xFF);
      EXPECT_NEAR(got, want, 1) << r.name << std::hex << " centre " << c;
    }
    // 12 pixels from the centre is outside the square's 8-pixel half-width, so the grey shows; 6
    // pixels on the diagonal is inside.
    EXPECT_EQ(pixel(32, 32 - 12), 0x404040u) << r.name;  // above the 16-pixel square
    EXPECT_EQ(pixel(32 + 12, 32), 0x404040u) << r.name;
    EXPECT_NE(pixel(32 + 6, 32 - 6), 0x404040u) << r.name;  // inside it
  }
}

TEST_F(SParticleDrawTest, ANewConfigurationBringsItsBlendFactorsToTheKeptMesh) {
  // Drawing once makes the mesh with additive factors.
  pPtr<pSParticleSystem> node = node_with("add.json", still_config(1, 16, colour_keys(1, 0, 0, 1).c_str(), 1, 1));
  while (node->liveCount() < 1) node->step();
  frame({node.get()}, 0xFF000000);
  ASSERT_NE(node->mesh(), nullptr);
  render::pRenderMesh* mesh = node->mesh();
  files.bundle.write("alpha.json", still_config(1, 16, colour_keys(1, 0, 0, 1).c_str(), 0x302, 0x303));
  testing::internal::CaptureStdout();
  node->loadConfig("cfg:alpha.json");
  testing::internal::GetCapturedStdout();
  // Loading the alpha config keeps the same mesh and writes the new blend factors into it.
  EXPECT_EQ(node->mesh(), mesh);
  EXPECT_EQ(mesh->blend_src(), 0x302);
  EXPECT_EQ(mesh->blend_dst(), 0x303);
}

TEST_F(SParticleDrawTest, AFallingParticleMovesDownTheScreen) {
  files.bundle.write("fall.json",
                     "{\"maxParticles\":1,\"particleLifespan\":100,\"gravityy\":-100,\"startParticleSize\":4,"
                     "\"finishParticleSize\":-1,\"startColorGreen\":1,\"startColorAlpha\":1,"
                     "\"finishColorGreed\":1,\"finishColorAlpha\":1,\"blendFuncSource\":1,"
                     "\"blendFuncDestination\":0,\"textureFileName\":\"none.png\"}");
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  testing::internal::CaptureStdout();
  node->loadConfig("cfg:fall.json");
  testing::internal::GetCapturedStdout();
  // 10 pixels from the top, leaving room below for the fall.
  node->setPosition(32, 10);
  // Born after 100 s at 1 a 100 s... the first step with a due particle.
  while (node->liveCount() < 1) node->step();
  for (int i = 0; i < 20; ++i) node->step();  // 0.67 s of -100: 22 units down
  ASSERT_EQ(node->liveCount(), 1);
  // pos[1] grows negative as the particle falls, so y is its distance below the node; the pixel
  // check at row 10 + y takes one unit as one pixel.
  const float y = -node->particle(0).pos[1];
  // Over 15 units down, the 4-pixel square (half-width 2) lies well below row 10, so the check at
  // row 10 can expect black.
  EXPECT_GT(y, 15);
  frame({node.get()}, 0xFF000000);
  // Blend (1, 0) writes the particle's colour as it is: full green, 0x00FF00.
  EXPECT_EQ(pixel(32, 10 + static_cast<int>(y)), 0x00FF00u);
  EXPECT_EQ(pixel(32, 10), 0x000000u);
}

TEST_F(SParticleDrawTest, ATexturedParticleWaitsForItsImageThenDrawsIt) {
  // A 4x4 solid blue image.
  std::vector<uint8_t> blue(4 * 4 * 4);
  // Bytes are RGBA: setting bytes 2 and 3 of each pixel gives blue at full alpha, with red and
  // green left 0.
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = 0xFF, blue[i + 3] = 0xFF;
  files.bundle.write("blue.png", test::write_png(blue, 4, 4, 4));
  // Codecs and al_init are set only in this test; the inner scope ends both nodes before al_exit
  // and the codecs go.
  render::freeimage_codec::registerCodecs();
  al_init(2);
  {
    pPtr<pSParticleSystem> node = node_with(
        "tex.json", still_config(1, 16, colour_keys(1, 1, 1, 1).c_str(), 1, 0, "blue.png"));
    ASSERT_NE(node->texture(), nullptr);
    // The textureFileName is named through the particle mount.
    EXPECT_STREQ(node->texture()->getName(), "particle:blue.png");
    node->setPosition(32, 32);
    while (node->liveCount() < 1) node->step();
    // Not loaded yet: nothing is drawn.
    if (!node->texture()->isLoaded()) {
      // Only runs if the image has not loaded yet; a draw with the texture pending makes no mesh.
      frame({node.get()}, 0xFF000000);
      EXPECT_EQ(node->mesh(), nullptr);
    }
    ASSERT_TRUE(test::hand_back_until([&] { return node->texture()->isLoaded(); }, std::chrono::seconds(60)));
    frame({node.get()}, 0xFF000000);
    // White colour keys with blend (1, 0) leave the texture's blue as it is.
    EXPECT_EQ(pixel(32, 32), 0x0000FFu);
    // A missing image leaves the particles untextured, in their colours.
    pPtr<pSParticleSystem> plain = node_with(
        "plain.json", still_config(1, 16, colour_keys(1, 1, 0, 1).c_str(), 1, 0, "missing.png"));
    // A missing file gives no texture at all, and the particle draws in its colour keys, yellow.
    EXPECT_EQ(plain->texture(), nullptr);
    plain->setPosition(32, 32);
    while (plain->liveCount() < 1) plain->step();
    frame({plain.get()}, 0xFF000000);
    EXPECT_EQ(pixel(32, 32), 0xFFFF00u);
  }
  al_exit();
  render::freeimage_codec::unregisterCodecs();
}

TEST_F(SParticleDrawTest, TheMeshBelongsToThePictureCache) {
  // The world is made first, and the node then finds its picture cache.
  pPtr<pWorld> world(new pWorld);
  pPtr<pSParticleSystem> node = node_with("c.json", still_config(3, 4, colour_keys(1, 1, 1, 1).c_str(), 1, 0));
  EXPECT_EQ(node->getCache(), &world->pictureCache());
  // Before a mesh exists there is nothing to unload.
  EXPECT_FALSE(node->isUnloadable());
  while (node->liveCount() < 1) node->step();
  frame({node.get()}, 0xFF000000);
  ASSERT_TRUE(node->isUnloadable());
  // The node is the cache's only user, so the used size equals its size.
  EXPECT_EQ(world->pictureCache().getUsedSize(), node->getCacheSize());
  EXPECT_GT(node->getCacheSize(), 0);
  // Unloading the cache drops the node's mesh and zeroes its size.
  world->pictureCache().unloadAll();
  EXPECT_EQ(node->mesh(), nullptr);
  EXPECT_EQ(node->getCacheSize(), 0);
  // The next draw makes it again.
  frame({node.get()}, 0xFF000000);
  EXPECT_NE(node->mesh(), nullptr);
  // The node goes before the world; then the world's instance is destroyed and the release list
  // flushed, so nothing reaches the next test.
  node = nullptr;
  world = nullptr;
  pWorld::destroyInstance();
  pObject::flushReleaseList();
}

}  // namespace
}  // namespace zelko::world
