// The engine side of the physics module: destroys asked for inside Step, the
// joint conversions, the null-object message and fixture defaults.
#include "physics/physics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "physics/value_checks.h"

namespace zelko::physics {
namespace {

b2Body* make_body(b2World_wrap& w, b2BodyType type, float x, float y, b2PolygonShape* shape) {
  b2BodyDef def;
  def.type = type;
  def.position.Set(x, y);
  b2Body* body = w.CreateBody(&def);
  if (shape) b2Body_CreateFixture2(body, shape, 1.0f);
  return body;
}

// A static ground 20 wide at the origin and a dynamic unit box above it at
// height y; the box.
b2Body* box_above_ground(b2World_wrap& w, float y) {
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2PolygonShape ground_box;
  ground_box.SetAsBox(10.0f, 0.5f);
  make_body(w, b2_staticBody, 0.0f, 0.0f, &ground_box);
  return make_body(w, b2_dynamicBody, 0.0f, y, &box);
}

// Destroys the dynamic body of the first contact from inside Step.
class destroy_on_contact : public b2ContactListener {
 public:
  explicit destroy_on_contact(b2World_wrap* w) : world(w) {}
  void BeginContact(b2Contact* contact) override {
    b2Body* a = contact->GetFixtureA()->GetBody();
    b2Body* b = contact->GetFixtureB()->GetBody();
    victim = a->GetType() == b2_dynamicBody ? a : b;
    world->DestroyBody(victim);
    world->DestroyBody(victim);  // asked twice: destroyed once
    if (joint) world->DestroyJoint(joint);
    pending_inside = world->pending_destroys();
    body_count_inside = world->GetBodyCount();
  }
  b2World_wrap* world;
  b2Body* victim = nullptr;
  b2Joint* joint = nullptr;
  size_t pending_inside = 0;
  int body_count_inside = 0;
};

TEST(PhysicsWorldTest, DestroyInsideStepWaitsForTheStepToEnd) {
  b2World_wrap w;
  b2Body* faller = box_above_ground(w, 1.2f);
  // A joint on the falling body, destroyed in the same step: joint first,
  // then the body that would have taken it along.
  b2Body* anchor = make_body(w, b2_staticBody, 0.0f, 5.0f, nullptr);
  // Joints are made from definitions that value classes hold.
  pPtr<phy_distance_joint_def> holder(new phy_distance_joint_def);
  distance_joint_def& jd = *holder->val;
  jd.bodyA = anchor;
  jd.bodyB = faller;
  jd.length = 5.0f;
  destroy_on_contact listener(&w);
  listener.joint = w.CreateJoint(&jd);
  ASSERT_NE(listener.joint, nullptr);
  w.SetContactListener(&listener);
  for (int i = 0; i < 120 && !listener.victim; ++i) w.Step(1.0f / 60.0f, 8, 3);
  ASSERT_EQ(listener.victim, faller);
  EXPECT_EQ(listener.pending_inside, 2u);
  EXPECT_EQ(listener.body_count_inside, 3);
  EXPECT_EQ(w.pending_destroys(), 0u);
  EXPECT_EQ(w.GetBodyCount(), 2);
  EXPECT_EQ(w.GetJointCount(), 0);
  w.SetContactListener(nullptr);
  w.Step(1.0f / 60.0f, 8, 3);
}

// Breaks the dynamic body of the first contact inside the step, as an
// overflow in Box2D's solvers would: its velocity becomes NaN.
class break_on_contact : public b2ContactListener {
 public:
  void PreSolve(b2Contact* contact, const b2Manifold*) override {
    b2Body* a = contact->GetFixtureA()->GetBody();
    b2Body* b = contact->GetFixtureB()->GetBody();
    b2Body* victim = a->GetType() == b2_dynamicBody ? a : b;
    victim->SetLinearVelocity(b2Vec2(std::nanf(""), 0.0f));
  }
};

TEST(PhysicsWorldTest, StepThatLeavesABodyNotFiniteIsAnError) {
  b2World_wrap w;
  box_above_ground(w, 0.99f);  // touching the ground
  break_on_contact listener;
  w.SetContactListener(&listener);
  try {
    w.Step(1.0f / 60.0f, 8, 3);
    FAIL() << "the step reported success with a NaN body";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Step: the step of 0.0166667 left the body at (nan, nan)"),
              std::string::npos)
        << e.what();
  }
  w.SetContactListener(nullptr);
}

TEST(PhysicsWorldTest, JointSettingsAreConvertedAtCreation) {
  b2World_wrap w;
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);  // mass 1 at density 1
  b2Body* ground = make_body(w, b2_staticBody, 0.0f, 0.0f, nullptr);
  b2Body* body = make_body(w, b2_dynamicBody, 0.0f, 3.0f, &box);

  distance_joint_def rigid;
  rigid.bodyA = ground;
  rigid.bodyB = body;
  rigid.length = 3.0f;
  b2DistanceJointDef out;
  convert_distance_def(rigid, &out);
  EXPECT_EQ(out.minLength, 3.0f);
  EXPECT_EQ(out.maxLength, 3.0f);
  EXPECT_EQ(out.stiffness, 0.0f);
  EXPECT_EQ(out.damping, 0.0f);

  distance_joint_def soft = rigid;
  soft.frequencyHz = 2.0f;
  soft.dampingRatio = 0.5f;
  convert_distance_def(soft, &out);
  const float omega = 2.0f * b2_pi * 2.0f;
  EXPECT_NEAR(out.stiffness, omega * omega, 1e-3);  // body mass 1
  EXPECT_NEAR(out.damping, 2.0f * 0.5f * omega, 1e-4);
  EXPECT_EQ(out.minLength, 0.0f);
  EXPECT_EQ(out.maxLength, max_spring_length);
  EXPECT_EQ(out.length, 3.0f);

  mouse_joint_def mouse;
  mouse.bodyA = ground;
  mouse.bodyB = body;
  b2MouseJointDef mout;
  convert_mouse_def(mouse, &mout);
  const float w5 = 2.0f * b2_pi * 5.0f;
  EXPECT_NEAR(mout.stiffness, w5 * w5, 1e-2);
  EXPECT_NEAR(mout.damping, 2.0f * 0.7f * w5, 1e-3);
  EXPECT_EQ(mout.type, e_mouseJoint);
}

TEST(PhysicsFunctionsTest, NullObjectPrintsOneMessage) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(b2Body_GetPosition(nullptr), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ptr is null at ", 0), 0u) << out;
  EXPECT_NE(out.find("physics.cpp "), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), std::string::npos) << out;

  testing::internal::CaptureStdout();
  EXPECT_EQ(b2PolygonShape_SetAsBox2(nullptr, 1.0f, 1.0f), 0);
  EXPECT_EQ(b2MouseJoint_SetTarget(nullptr, nullptr), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("ptr is null at "), 0u);
  EXPECT_NE(out.find("ptr is null at ", 1), std::string::npos) << "one message per call";
}

TEST(PhysicsFunctionsTest, FixtureFromShapeAndDensityHasDefaultFriction) {
  b2World_wrap w;
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2Body* body = make_body(w, b2_dynamicBody, 0.0f, 0.0f, nullptr);
  b2Fixture* f = b2Body_CreateFixture2(body, &box, 2.0f);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->GetFriction(), 0.2f);
  EXPECT_FLOAT_EQ(f->GetDensity(), 2.0f);
  EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);
}

// The two neighbouring positive floats, between lo and hi, where refused()
// turns from one answer to the other (refused(lo) != refused(hi)).
std::pair<float, float> edge_of(float lo, float hi, const std::function<bool(float)>& refused) {
  const bool at_lo = refused(lo);
  EXPECT_NE(at_lo, refused(hi)) << "no edge between " << lo << " and " << hi;
  uint32_t a = std::bit_cast<uint32_t>(lo), b = std::bit_cast<uint32_t>(hi);
  while (b - a > 1) {
    const uint32_t mid = a + (b - a) / 2;
    (refused(std::bit_cast<float>(mid)) == at_lo ? a : b) = mid;
  }
  return {std::bit_cast<float>(a), std::bit_cast<float>(b)};
}

bool fixture_refused(b2Body* body, const b2PolygonShape& shape) {
  try {
    check_fixture_mass("test", body, &shape, 1.0f);
    return false;
  } catch (const std::invalid_argument&) {
    return true;
  }
}

// The mass checks refuse exactly what Box2D's assertions would end the
// process on: at the edge, the last value let through works and the first
// value refused aborts inside Box2D.
TEST(PhysicsValueChecksDeathTest, MassChecksStopAtBox2DsOwnEdge) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  b2World_wrap w;
  b2BodyDef def;
  def.type = b2_dynamicBody;
  b2Body* body = w.CreateBody(&def);

  // A box's area against the assertion in the polygon's mass.
  b2PolygonShape box;
  auto [small_refused, small_kept] = edge_of(1e-5f, 1.0f, [&](float h) {
    box.SetAsBox(h, h);
    return fixture_refused(body, box);
  });
  box.SetAsBox(small_refused, small_refused);
  EXPECT_DEATH(body->CreateFixture(&box, 1.0f), "area");
  box.SetAsBox(small_kept, small_kept);
  EXPECT_NE(body->CreateFixture(&box, 1.0f), nullptr);

  // A small box far from its body's origin: the inertia about the centre
  // of mass rounds to 0 or below.
  b2Body* lone = w.CreateBody(&def);
  b2PolygonShape far;
  auto [near_kept, far_refused] = edge_of(1.0f, 1e5f, [&](float d) {
    far.SetAsBox(0.01f, 0.01f, b2Vec2(d, 0.0f), 0.0f);
    return fixture_refused(lone, far);
  });
  far.SetAsBox(0.01f, 0.01f, b2Vec2(far_refused, 0.0f), 0.0f);
  EXPECT_DEATH(lone->CreateFixture(&far, 1.0f), "m_I > 0");
  far.SetAsBox(0.01f, 0.01f, b2Vec2(near_kept, 0.0f), 0.0f);
  EXPECT_NE(lone->CreateFixture(&far, 1.0f), nullptr);
  EXPECT_GT(lone->GetInertia(), 0.0f);
}

}  // namespace
}  // namespace zelko::physics
