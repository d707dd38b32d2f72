// The engine side of the physics module: destroys asked for inside Step, the
// joint conversions, the null-object message and fixture defaults.
#include "physics/physics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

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
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2PolygonShape ground_box;
  ground_box.SetAsBox(10.0f, 0.5f);
  make_body(w, b2_staticBody, 0.0f, 0.0f, &ground_box);
  b2Body* faller = make_body(w, b2_dynamicBody, 0.0f, 1.2f, &box);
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
  EXPECT_EQ(out.maxLength, FLT_MAX);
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

}  // namespace
}  // namespace zelko::physics
