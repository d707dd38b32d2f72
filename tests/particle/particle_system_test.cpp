// The fixed particle-engine node: its set-up's values in the layer's
// objects, the factory's trace, drawing (nothing queued, the texture kept
// loaded), the stepping hooks, and both orders of ending the node and the
// factory.
#include "particle/particle_system.h"

#include <gtest/gtest.h>

#include <string>

#include "../foundation/io/io_fixture.h"
#include "../render/gl_fixture.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "support/hand_back.h"
#include "support/image_fixtures.h"
#include "support/log_capture.h"
#include "support/png_writer.h"

namespace zelko {
namespace {

// Ends whatever registry a test left behind.
class ParticleSystemTest : public ::testing::Test {
 protected:
  // Clears every piece of global particle state a test can leave: the factory singleton, the step
  // settings and the object release list. The next test's object counts then start from an empty
  // factory.
  void TearDown() override {
    SPK::SPKFactory::destroyInstance();
    // setupStepping changes process-wide step settings; without this reset they would carry into
    // later tests.
    SPK::System::resetStep();
    world::pObject::flushReleaseList();
  }
};

TEST_F(ParticleSystemTest, TheConstructorRegistersTheFixedSetUp) {
  pPtr<pParticleSystem> node(new pParticleSystem);
  EXPECT_STREQ(node->className(), "pObject");
  // One node registers seven factory objects, the seven classes the trace test lists: renderer,
  // model, emitter, the emitter's point zone, the obstacle's plane zone, the obstacle and the
  // group.
  EXPECT_EQ(SPK::SPKFactory::getInstance().getNbObjects(), 7u);

  pParticleRenderer* renderer = node->getRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->getClassName(), "pParticleRender");
  // The renderer holds a link back to the node that made it.
  EXPECT_EQ(renderer->getSystem(), node.get());
  EXPECT_FALSE(renderer->isRenderingHintEnabled(SPK::DEPTH_WRITE));

  SPK::Model* model = node->getModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getEnabledFlags(), 15);
  EXPECT_EQ(model->getMutableFlags(), 0);
  EXPECT_EQ(model->getRandomFlags(), 0);
  EXPECT_EQ(model->getInterpolatedFlags(), 0);
  EXPECT_FLOAT_EQ(model->getParamValue(SPK::PARAM_ALPHA), 0.8f);
  EXPECT_FLOAT_EQ(model->getLifeTimeMin(), 8);
  EXPECT_FLOAT_EQ(model->getLifeTimeMax(), 8);

  SPK::SphericEmitter* emitter = node->getEmitter();
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->getDirection(), SPK::Vector3D(0, 1, 0));
  EXPECT_FLOAT_EQ(emitter->getAngleMin(), 0.31415927f);
  EXPECT_FLOAT_EQ(emitter->getAngleMax(), 0.31415927f);
  EXPECT_EQ(emitter->getZone(), node->getEmitterZone());
  // The emitter's point zone sits just above the obstacle's plane at y = 0, whose normal points
  // up, the same way the emitter fires.
  EXPECT_EQ(node->getEmitterZone()->getPosition(), SPK::Vector3D(0, 0.015f, 0));
  EXPECT_FLOAT_EQ(emitter->getFlow(), 250);
  EXPECT_FLOAT_EQ(emitter->getForceMin(), 1.5f);
  EXPECT_FLOAT_EQ(emitter->getForceMax(), 1.5f);

  SPK::Obstacle* obstacle = node->getObstacle();
  ASSERT_NE(obstacle, nullptr);
  EXPECT_EQ(obstacle->getZone(), node->getObstacleZone());
  EXPECT_EQ(node->getObstacleZone()->getPosition(), SPK::Vector3D(0, 0, 0));
  EXPECT_EQ(node->getObstacleZone()->getNormal(), SPK::Vector3D(0, 1, 0));
  EXPECT_EQ(obstacle->getTrigger(), 8);
  EXPECT_FLOAT_EQ(obstacle->getBouncingRatio(), 0.6f);
  EXPECT_FLOAT_EQ(obstacle->getFriction(), 1);

  SPK::Group* group = node->getGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getModel(), model);
  // The 2100 capacity is above the 250 × 8 = 2000 particles that a flow of 250 a second with
  // 8-second lives keeps alive at once.
  EXPECT_EQ(group->getParticlesCapacity(), 2100u);
  EXPECT_EQ(group->getEmitters(), std::vector<SPK::Emitter*>{emitter});
  EXPECT_EQ(group->getModifiers(), std::vector<SPK::Modifier*>{obstacle});
  EXPECT_EQ(group->getRenderer(), renderer);
  EXPECT_EQ(group->getGravity(), SPK::Vector3D(0, -0.8f, 0));
  // Nothing has been stepped yet, so the group is empty though its emitter is set.
  EXPECT_EQ(group->getNbParticles(), 0u);
  EXPECT_EQ(node->getGroups(), std::vector<SPK::Group*>{group});
}

TEST_F(ParticleSystemTest, TheFactoryTracesItsObjects) {
  pPtr<pParticleSystem> node(new pParticleSystem);
  std::string trace = SPK::SPKFactory::getInstance().traceText();
  // rfind with a start of 0 only matches at position 0, so this checks that the trace opens with
  // the count line.
  EXPECT_EQ(trace.rfind("Nb of objects in the SPKFactory : 7\n", 0), 0u) << trace;
  for (const char* cls : {"pParticleRender", "Model", "SphericEmitter", "Point", "Plane", "Obstacle", "Group"}) {
    // Matching " : " plus the class name plus the newline anchors the name at a line's end, so a
    // class name cannot match inside a longer one.
    EXPECT_NE(trace.find(std::string(" : ") + cls + "\n"), std::string::npos) << cls << "\n" << trace;
  }
  size_t lines = 0;
  for (char c : trace) lines += c == '\n';
  // Eight lines: the count line plus one for each of the seven objects.
  EXPECT_EQ(lines, 8u);
}

TEST_F(ParticleSystemTest, TheSteppingHooksSetAndTheShutdownEmptiesTheFactory) {
  // The stepping settings are static on SPK::System, so they are set without any node; TearDown's
  // resetStep clears them again.
  pParticleSystem::setupStepping();
  EXPECT_TRUE(SPK::System::isClampStepEnabled());
  EXPECT_FLOAT_EQ(SPK::System::getClampStep(), 0.1f);
  EXPECT_TRUE(SPK::System::isAdaptiveStepEnabled());
  EXPECT_FLOAT_EQ(SPK::System::getMinStep(), 0.001f);
  EXPECT_FLOAT_EQ(SPK::System::getMaxStep(), 0.01f);

  pPtr<pParticleSystem> node(new pParticleSystem);
  testing::internal::CaptureStdout();
  // shutdownParticles prints the factory's count to stdout. With the node still alive the printed
  // count is 0, so the shutdown empties the factory of the live node's objects before reporting,
  // and then the factory is gone.
  pParticleSystem::shutdownParticles();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nb of objects in the SPKFactory : 0\n");
  EXPECT_FALSE(SPK::SPKFactory::hasInstance());
}

// Ending the factory first, then the node (the application's shutdown while
// scripts still hold nodes), and the node first, then the factory: both are
// clean (the sanitizer build checks there is no use of freed memory).
TEST_F(ParticleSystemTest, NodesAndTheFactoryEndInEitherOrder) {
  {
    pPtr<pParticleSystem> a(new pParticleSystem);
    pPtr<pParticleSystem> b(new pParticleSystem);
    // Two nodes share one factory: 2 × 7 = 14 objects.
    EXPECT_EQ(SPK::SPKFactory::getInstance().getNbObjects(), 14u);
    a = nullptr;  // a frees its own set-up, b's stays
    EXPECT_EQ(SPK::SPKFactory::getInstance().getNbObjects(), 7u);
    EXPECT_NE(b->getGroup(), nullptr);
    testing::internal::CaptureStdout();
    pParticleSystem::shutdownParticles();
    // The shutdown's count line is captured only to keep it out of the test output.
    testing::internal::GetCapturedStdout();
    // b outlives the factory: its links find nothing and drawing is empty.
    EXPECT_EQ(b->getGroup(), nullptr);
    EXPECT_TRUE(b->getGroups().empty());
    world::pRenderQueue queue;
    b->draw(&queue, nullptr);
    // Drawing a node with no groups still records the queue as its render context.
    EXPECT_EQ(b->getRenderContext(), &queue);
  }
  EXPECT_FALSE(SPK::SPKFactory::hasInstance());  // the node did not make another
  {
    // A node made after a shutdown registers with a new factory, under ids
    // no earlier node holds.
    pPtr<pParticleSystem> c(new pParticleSystem);
    // The new factory holds only c's seven objects.
    EXPECT_EQ(SPK::SPKFactory::getInstance().getNbObjects(), 7u);
    c = nullptr;
    // Releasing c removes all seven of them, leaving the new factory empty.
    EXPECT_EQ(SPK::SPKFactory::getInstance().getNbObjects(), 0u);
  }
}

// A target that records what reaches it.
class counting_target : public render::render_target {
 public:
  bool first_use() override { return false; }
  void clear(uint32_t) override {}
  void set_blend(void*, int, int, int) override {}
  void use_effect(render::pRenderEffect*) override { ++effects; }
  void render_mesh(render::pRenderMesh*) override { ++meshes; }
  int width() override { return 64; }
  int height() override { return 64; }
  pPtr<render::pRenderTexture> as_texture() override { return nullptr; }
  const char* className() override { return "counting_target"; }
  // The draw test reads these two counters; every other override returns a fixed value, so the
  // target reports 64 × 64 and no texture.
  int effects = 0, meshes = 0;
};

class ParticleSystemDrawTest : public render::test::GlTest {
 protected:
  // Codecs, servers and the "img" mount are set before any node is made, so "img:spark.png" names
  // the PNG the test writes into files.bundle.
  void SetUp() override {
    GlTest::SetUp();
    render::freeimage_codec::registerCodecs();
    engine_context().setRenderServer(host());
    engine_context().setIOServer(&files.server());
    files.server().mount("img", files.bundle.path().c_str());
    al_init(2);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: al_exit first, then the texture table is cleared while the IO
    // and render servers are still set, and the factory is destroyed before GL goes.
    al_exit();
    pTexture_clear();
    engine_context().setIOServer(nullptr);
    engine_context().setRenderServer(nullptr);
    render::freeimage_codec::unregisterCodecs();
    SPK::SPKFactory::destroyInstance();
    GlTest::TearDown();
  }
  static void pTexture_clear() { world::pTexture::clear(); }

  test::io_world files;
};

TEST_F(ParticleSystemDrawTest, DrawingQueuesNothingAndLoadsTheTextureOnce) {
  // A 4 × 4 RGBA PNG; its pixel content does not matter here.
  files.bundle.write("spark.png", test::write_png(test::pattern_rgba(4, 4), 4, 4, 4));
  pPtr<pParticleSystem> node(new pParticleSystem);
  test::log_capture log;
  node->setImage("img:spark.png");
  // Setting the same name twice must not add a second texture; the table size of 1 shows the
  // second call reuses the first entry.
  node->setImage("img:spark.png");
  ASSERT_NE(node->getTexture(), nullptr);
  EXPECT_EQ(world::pTexture::tableSize(), 1u);

  pPtr<counting_target> target(new counting_target);
  world::pRenderQueue queue;
  queue.begin(target.get());
  // These five draws run while the texture may still be loading.
  for (int i = 0; i < 5; ++i) node->draw(&queue, nullptr);
  // Waits up to 60 s for the texture to report loaded, so the next five draws run with it loaded.
  ASSERT_TRUE(test::hand_back_until([&] { return node->getTexture()->isLoaded(); }, std::chrono::seconds(60)));
  for (int i = 0; i < 5; ++i) node->draw(&queue, nullptr);
  EXPECT_EQ(node->getRenderContext(), &queue);
  // The renderer counts all ten draws, yet the target saw no mesh or effect and the queue holds no
  // item, so drawing queues nothing.
  EXPECT_EQ(node->getRenderer()->renderCount(), 10);
  EXPECT_EQ(target->meshes, 0);
  EXPECT_EQ(target->effects, 0);
  EXPECT_EQ(queue.itemCount(), 0);
  int uploads = 0;
  // Exactly one upload line shows the texture went up once across two setImage calls and ten
  // draws.
  for (const std::string& l : log.lines()) uploads += l.find("upload texture img:spark.png success") != std::string::npos;
  EXPECT_EQ(uploads, 1);
}

}  // namespace
}  // namespace zelko
