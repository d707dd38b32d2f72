// The data-driven particle effect without drawing: configurations read from
// real files through the I/O server, emission, the two motion modes, the
// per-particle random sequence, refused configurations, and the update pass
// driving the emitter.
#include "particle/s_particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../foundation/io/io_fixture.h"
#include "foundation/engine_context.h"
#include "support/log_capture.h"

namespace zelko::world {
namespace {

using keys = std::map<std::string, std::string>;

// A configuration file's text: a quiet emitter (10 particles living 1 s,
// standing still, white, 8 pixels) with overrides; a value "" drops the key.
std::string config_text(const keys& overrides) {
  keys k = {{"maxParticles", "10"},       {"emitterType", "0"},       {"particleLifespan", "1"},
            {"startParticleSize", "8"},   {"finishParticleSize", "-1"}, {"startColorRed", "1"},
            {"startColorGreen", "1"},     {"startColorBlue", "1"},    {"startColorAlpha", "1"},
            {"finishColorRed", "1"},      {"finishColorGreed", "1"},  {"finishColorBlue", "1"},
            {"finishColorAlpha", "1"},    {"blendFuncSource", "770"}, {"blendFuncDestination", "771"},
            {"textureFileName", "\"dot.png\""}};
  for (const auto& [key, value] : overrides) k[key] = value;
  std::string out = "{";
  for (const auto& [key, value] : k) {
    if (value.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + value;
  }
  return out + "}";
}

class SParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_context().setIOServer(&files.server());
    files.server().mount("cfg", files.bundle.path().c_str());
    pSParticleSystem::setLogicIntervalSource(nullptr);
  }
  void TearDown() override {
    pSParticleSystem::setLogicIntervalSource(nullptr);
    engine_context().setIOServer(nullptr);
  }

  // Writes the configuration as cfg:<name> and loads it into node.
  void load(pSParticleSystem* node, const std::string& name, const keys& overrides) {
    files.bundle.write(name, config_text(overrides));
    testing::internal::CaptureStdout();  // the missing texture's line
    node->loadConfig(("cfg:" + name).c_str());
    testing::internal::GetCapturedStdout();
  }

  test::io_world files;
};

TEST_F(SParticleTest, TheFirstParticleOfASeededRunMatchesItsGoldenValues) {
  // Every key varies, so each value pins the order of the random draws.
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  load(node.get(), "golden.json",
       {{"gravityx", "3"}, {"gravityy", "-20"}, {"speed", "50"}, {"speedVariance", "10"},
        {"tangentialAcceleration", "5"}, {"tangentialAccelVariance", "2"}, {"radialAcceleration", "-4"},
        {"radialAccelVariance", "1"}, {"rotationStart", "10"}, {"rotationStartVariance", "5"},
        {"rotationEnd", "90"}, {"rotationEndVariance", "30"}, {"sourcePositionVariancex", "8"},
        {"sourcePositionVariancey", "4"}, {"particleLifespan", "1.5"}, {"particleLifespanVariance", "0.5"},
        {"angle", "90"}, {"angleVariance", "20"}, {"startParticleSize", "12"},
        {"startParticleSizeVariance", "4"}, {"finishParticleSize", "4"}, {"finishParticleSizeVariance", "2"},
        {"startColorRed", "0.9"}, {"startColorGreen", "0.5"}, {"startColorBlue", "0.1"},
        {"startColorAlpha", "1"}, {"startColorVarianceRed", "0.1"}, {"startColorVarianceGreed", "0.1"},
        {"startColorVarianceBlue", "0.1"}, {"startColorVarianceAlpha", "0.1"}, {"finishColorRed", "0.2"},
        {"finishColorGreed", "0.1"}, {"finishColorBlue", "0.8"}, {"finishColorAlpha", "0"},
        {"finishColorVarianceRed", "0.05"}, {"finishColorVarianceGreed", "0.05"},
        {"finishColorVarianceBlue", "0.05"}, {"finishColorVarianceAlpha", "0.05"}});
  ASSERT_NE(node->config(), nullptr);
  EXPECT_NEAR(node->config()->emission_rate, 10 / 1.5f, 1e-5);
  std::srand(42);
  // 6.67 particles a second: the accumulator first passes 0.15 s at the
  // fifth step of 0.0333 s.
  for (int i = 0; i < 4; ++i) node->step();
  EXPECT_EQ(node->liveCount(), 0);
  node->step();
  ASSERT_EQ(node->liveCount(), 1);
  const sparticle& p = node->particle(0);
  // Born, then moved once by 0.0333 s (values worked out from the seed by hand).
  struct row {
    const char* what;
    float got, want;
  };
  const row rows[] = {
      {"time to live", p.time_to_live, 1.5867867f}, {"x", p.pos[0], -6.9618859f},
      {"y", p.pos[1], -0.5771508f},                 {"red", p.color[0], 0.8885456f},
      {"green", p.color[1], 0.5165118f},            {"blue", p.color[2], 0.1048208f},
      {"alpha", p.color[3], 0.8824156f},            {"red delta", p.color_delta[0], -0.4147268f},
      {"alpha delta", p.color_delta[3], -0.5561022f}, {"size", p.size, 10.5317855f},
      {"size delta", p.size_delta, -4.1629024f},    {"rotation", p.rotation, -91.6856739f},
      {"rotation delta", p.rotation_delta, 31.1258877f}, {"velocity x", p.mode[0], -2.0813136f},
      {"velocity y", p.mode[1], 49.6711810f},       {"radial accel", p.mode[2], -4.7844238f},
      {"tangential accel", p.mode[3], 6.6558838f},
  };
  for (const row& r : rows) EXPECT_NEAR(r.got, r.want, 1e-4f * std::max(1.0f, std::fabs(r.want))) << r.what;
}

TEST_F(SParticleTest, OneHundredParticlesOfTwoSecondsComeOneOrTwoAStep) {
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  load(node.get(), "rate.json", {{"maxParticles", "100"}, {"particleLifespan", "2"}});
  ASSERT_NE(node->config(), nullptr);
  EXPECT_FLOAT_EQ(node->config()->emission_rate, 50);
  // Before the first particle dies (2 s = 60 steps) every step adds one or
  // two: 50 a second at 0.0333 s a step.
  int previous = 0;
  for (int step = 1; step < 60; ++step) {
    node->step();
    int added = node->liveCount() - previous;
    EXPECT_TRUE(added == 1 || added == 2) << "step " << step << " added " << added;
    EXPECT_NEAR(node->liveCount(), step * 0.0333 * 50, 1.0) << "step " << step;
    previous = node->liveCount();
  }
  // Then births and deaths balance just under the capacity, never above.
  for (int step = 60; step < 200; ++step) {
    node->step();
    EXPECT_LE(node->liveCount(), 100);
    EXPECT_GE(node->liveCount(), 97);
  }
}

TEST_F(SParticleTest, RadialParticlesWithRotationEndMinusOneStayOnTheirCircle) {
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  load(node.get(), "radial.json",
       {{"emitterType", "1"}, {"maxParticles", "30"}, {"particleLifespan", "3"}, {"rotationStart", "50"},
        {"rotationStartVariance", "10"}, {"rotationEnd", "-1"}, {"rotatePerSecond", "90"},
        {"angle", "0"}, {"angleVariance", "180"}});
  ASSERT_NE(node->config(), nullptr);
  EXPECT_FALSE(node->config()->rotate_to_direction);
  for (int i = 0; i < 20; ++i) node->step();
  ASSERT_GT(node->liveCount(), 3);
  std::vector<float> angles;
  for (int i = 0; i < node->liveCount(); ++i) {
    const sparticle& p = node->particle(i);
    EXPECT_EQ(p.mode[3], 0);  // the radius does not change
    EXPECT_NEAR(std::hypot(p.pos[0], p.pos[1]), p.mode[2], 1e-3f);
    EXPECT_GE(p.mode[2], 40);
    EXPECT_LE(p.mode[2], 60);
    EXPECT_NEAR(p.mode[1], 90 * 0.017453292f, 1e-6f);
    angles.push_back(p.mode[0]);
  }
  // One more step turns every particle by 90 degrees a second.
  node->step();
  for (size_t i = 0; i < angles.size(); ++i) {
    EXPECT_NEAR(node->particle(static_cast<int>(i)).mode[0] - angles[i], 1.5707963f * 0.0333f, 1e-5f);
  }
}

TEST_F(SParticleTest, GravityPullsParticlesDownAndAMinusOneFinishSizeKeepsTheSize) {
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  load(node.get(), "fall.json",
       {{"gravityy", "-100"}, {"speed", "0"}, {"particleLifespan", "2"}, {"startParticleSize", "6"},
        {"startParticleSizeVariance", "3"}, {"finishParticleSize", "-1"}});
  for (int i = 0; i < 10; ++i) node->step();
  ASSERT_GT(node->liveCount(), 0);
  float first_y = node->particle(0).pos[1];
  float first_size = node->particle(0).size;
  EXPECT_LT(first_y, 0);
  for (int i = 0; i < 3; ++i) node->step();
  EXPECT_LT(node->particle(0).pos[1], first_y);
  EXPECT_FLOAT_EQ(node->particle(0).size, first_size);
  for (int i = 0; i < node->liveCount(); ++i) EXPECT_EQ(node->particle(i).size_delta, 0);
}

TEST_F(SParticleTest, EdgeConfigurationsStayBounded) {
  struct edge {
    const char* name;
    keys overrides;
    int min_live, max_live;  // after one step
  };
  const edge edges[] = {
      // 200 a second: six in the first step of 0.0333 s.
      {"steady", {{"maxParticles", "1000"}, {"particleLifespan", "5"}}, 6, 6},
      // No capacity: nothing is ever emitted.
      {"empty", {{"maxParticles", "0"}}, 0, 0},
      // An infinite rate fills the capacity at once; a life of 0 ends in
      // the same step.
      {"instant", {{"maxParticles", "50"}, {"particleLifespan", "0"}}, 0, 0},
      // A size of 0 ends a particle at once.
      {"dot", {{"maxParticles", "1000"}, {"particleLifespan", "5"}, {"startParticleSize", "0"}}, 0, 0},
      // The largest capacity, filled at once; lives of 0 +- 100 s leave
      // about half of them.
      {"largest",
       {{"maxParticles", "16000"}, {"particleLifespan", "0"}, {"particleLifespanVariance", "100"}},
       7000, 9000},
  };
  for (const edge& e : edges) {
    pPtr<pSParticleSystem> node(new pSParticleSystem);
    load(node.get(), std::string(e.name) + ".json", e.overrides);
    ASSERT_NE(node->config(), nullptr) << e.name;
    node->step();
    EXPECT_GE(node->liveCount(), e.min_live) << e.name;
    EXPECT_LE(node->liveCount(), e.max_live) << e.name;
    EXPECT_LE(node->liveCount(), node->emitter()->capacity) << e.name;
  }
}

TEST_F(SParticleTest, ABadConfigurationKeepsThePreviousEmitterAndLogs) {
  struct bad {
    const char* name;
    std::string text;  // empty: the file does not exist
    const char* logged;
  };
  const bad cases[] = {
      {"missing.json", "", nullptr},
      {"broken.json", "{\"maxParticles\": 10,", "not a JSON object"},
      {"array.json", "[1, 2, 3]", "not a JSON object"},
      {"text_number.json", config_text({{"speed", "\"fast\""}}), "not convertible to float"},
      {"object_number.json", config_text({{"maxParticles", "{}"}}), "not convertible to int"},
      {"no_texture.json", config_text({{"textureFileName", ""}}), "\"textureFileName\" missing"},
      {"number_texture.json", config_text({{"textureFileName", "7"}}), "\"textureFileName\" missing"},
      {"negative.json", config_text({{"maxParticles", "-1"}}), "maxParticles -1 outside 0..16000"},
      {"huge.json", config_text({{"maxParticles", "2000000000"}}), "maxParticles 2000000000 outside"},
      {"too_many.json", config_text({{"maxParticles", "16001"}}), "maxParticles 16001 outside"},
      {"overflow.json", config_text({{"maxParticles", "1e12"}}), "out of signed integer range"},
  };
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  load(node.get(), "good.json", {{"maxParticles", "40"}});
  for (int i = 0; i < 12; ++i) node->step();
  const sparticle_emitter* before = node->emitter();
  ASSERT_NE(before, nullptr);
  const int live = node->liveCount();
  ASSERT_GT(live, 0);
  for (const bad& c : cases) {
    if (!c.text.empty()) files.bundle.write(c.name, c.text);
    test::log_capture log;
    testing::internal::CaptureStdout();
    node->loadConfig((std::string("cfg:") + c.name).c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(node->emitter(), before) << c.name;
    EXPECT_EQ(node->liveCount(), live) << c.name;
    EXPECT_EQ(node->config()->max_particles, 40) << c.name;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.name;
      EXPECT_TRUE(log.contains("the previous emitter stays")) << c.name;
    } else {
      EXPECT_EQ(out, "load file list error:cfg:missing.json\n");
    }
  }
  // The kept emitter goes on.
  node->step();
  EXPECT_GE(node->liveCount(), live);
}

TEST_F(SParticleTest, AGoodConfigurationReplacesTheEmitterAndItsParticles) {
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  node->step();  // no emitter: nothing happens
  EXPECT_EQ(node->liveCount(), 0);
  load(node.get(), "a.json", {{"maxParticles", "40"}});
  for (int i = 0; i < 12; ++i) node->step();
  ASSERT_GT(node->liveCount(), 0);
  load(node.get(), "b.json", {{"maxParticles", "7"}, {"emitterType", "2"}});
  EXPECT_EQ(node->liveCount(), 0);
  EXPECT_EQ(node->emitter()->capacity, 7);
  EXPECT_TRUE(node->emitter()->active);
  EXPECT_EQ(node->config()->duration, -1);
  EXPECT_EQ(node->config()->emitter_type, 2);
}

TEST_F(SParticleTest, TheUpdatePassStepsTheEmitterByTheLogicInterval) {
  pPtr<pObject> root(new pObject);
  pPtr<pSParticleSystem> node(new pSParticleSystem);
  root->addChild(node.get());
  load(node.get(), "u.json", {{"maxParticles", "100"}, {"particleLifespan", "2"}});
  // 50 a second: 30 steps of 1/30 s make 50 particles.
  for (int i = 0; i < 30; ++i) root->update(1.0f / 30);
  EXPECT_EQ(node->liveCount(), 49);  // the accumulator passes 0.02 s just short of 50 times
  EXPECT_NEAR(node->emitter()->elapsed, 30 * 0.0333f, 1e-4f);
  // A half interval halves the pace; the update's own dt is not used.
  static int32_t half = 166;
  pSParticleSystem::setLogicIntervalSource([] { return half; });
  float elapsed = node->emitter()->elapsed;
  root->update(5.0f);
  EXPECT_NEAR(node->emitter()->elapsed - elapsed, 0.0166f, 1e-5f);
  // A hidden node is not updated, so it does not step.
  node->showSelf(false);
  elapsed = node->emitter()->elapsed;
  root->update(1.0f / 30);
  EXPECT_EQ(node->emitter()->elapsed, elapsed);
  root->clearChild();
  pObject::flushReleaseList();
}

}  // namespace
}  // namespace zelko::world
