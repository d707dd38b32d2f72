// The physics script module: Box2D worlds, bodies, fixtures, shapes and
// distance and mouse joints for the Lua scripts.
//
// Ownership: a script owns what it constructs through the value classes
// (phy_vec2 ... phy_mouse_joint_def, each a proxy holding one Box2D value,
// and phy_world holding a b2World_wrap). A world owns its bodies, fixtures
// and joints; scripts only borrow them. Every object a script can reach by
// pointer is watched by the script host (foundation/scripting/transient.h),
// so a handle used after DestroyBody, after its world was collected or after
// its value class was collected raises a script error instead of touching
// freed memory. Definitions never keep a pointer to a body or shape that is
// gone: it is cleared when the body or shape goes.
//
// Main thread only. No script code runs inside Step (the module installs no
// listener), so nothing can unwind through Box2D's frames.
#pragma once

#include <box2d/box2d.h>

#include <vector>

#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::physics {

// A distance joint definition as scripts fill it: the soft-joint settings
// are a frequency (Hz, 0 for a rigid joint) and a damping ratio, converted
// to Box2D's stiffness and damping when the joint is created.
struct distance_joint_def : b2DistanceJointDef {
  float frequencyHz = 0.0f;
  float dampingRatio = 0.0f;
};

// A mouse joint definition as scripts fill it (frequency and damping ratio
// as for the distance joint; defaults 5 Hz and 0.7).
struct mouse_joint_def : b2MouseJointDef {
  float frequencyHz = 5.0f;
  float dampingRatio = 0.7f;
};

// A soft distance joint's upper limit: farther than any two anchors can be
// (coordinates and anchors are at most max_length of value_checks.h), and
// finite.
inline constexpr float max_spring_length = 1e9f;

// Converts a definition's frequency and damping ratio into the Box2D values
// (the bodies' masses at the time of the call count).
void convert_distance_def(const distance_joint_def& in, b2DistanceJointDef* out);
void convert_mouse_def(const mouse_joint_def& in, b2MouseJointDef* out);

// What a joint definition held by a value class really is; false for an
// address no value class holds.
enum class joint_kind { plain, distance, mouse };
bool find_joint_def(const b2JointDef* def, joint_kind* kind);
// Clears a body that goes out of every joint definition that names it.
void body_gone(const b2Body* body);
// Clears the val of every value class that a script pointed into the size
// bytes at begin, which are about to be freed.
void memory_gone(const void* begin, size_t size);

// The world scripts construct. Its operations check their arguments (null,
// another world's object, the values Box2D would assert on: value_checks.h)
// with script errors, watch what they create for the scripts, and keep a
// destroy asked for while the world steps until Step ends.
class b2World_wrap : public b2World {
 public:
  b2World_wrap();  // gravity (0, -10)
  ~b2World_wrap();
  b2World_wrap(const b2World_wrap&) = delete;
  b2World_wrap& operator=(const b2World_wrap&) = delete;

  b2Body* CreateBody(const b2BodyDef* def);
  void DestroyBody(b2Body* body);
  b2Joint* CreateJoint(const b2JointDef* def);
  void DestroyJoint(b2Joint* joint);
  void Step(float timeStep, int velocityIterations, int positionIterations);

  void SetGravity(b2Vec2* gravity);
  // The world's gravity, copied into one vector that every call reuses.
  b2Vec2* GetGravity();

  // Destroys waiting for the running Step (for tests).
  size_t pending_destroys() const { return pending_bodies_.size() + pending_joints_.size(); }

 private:
  void forget_body(b2Body* body);
  void forget_joint(b2Joint* joint);
  void check_body(b2Body* body, const char* op, const char* which) const;

  std::vector<b2Body*> pending_bodies_;
  std::vector<b2Joint*> pending_joints_;
};

// The script-owned holder of one T (a value class).
template <class T>
class proxy : public script::pScriptable {
 public:
  proxy();
  ~proxy() override;
  proxy(const proxy&) = delete;
  proxy& operator=(const proxy&) = delete;

  // Published to scripts. The proxy frees the object it made even when a
  // script points val elsewhere.
  T* val;

  // Called after a script wrote val (self is a proxy<T>): a val pointing
  // at an object the proxy does not own is cleared when that object goes.
  static void val_written(void* self);

 private:
  T* held_;
};

using phy_vec2 = proxy<b2Vec2>;
using phy_body_def = proxy<b2BodyDef>;
using phy_world = proxy<b2World_wrap>;
using phy_polygon_shape = proxy<b2PolygonShape>;
using phy_circle_shape = proxy<b2CircleShape>;
using phy_edge_shape = proxy<b2EdgeShape>;
using phy_fixture_def = proxy<b2FixtureDef>;
using phy_joint_def = proxy<b2JointDef>;
using phy_distance_joint_def = proxy<distance_joint_def>;
using phy_mouse_joint_def = proxy<mouse_joint_def>;

// Global functions published to scripts. A null first argument prints
// "ptr is null at FILE LINE" to standard output and answers 0 or null; other
// bad arguments (a null vector, a shape without vertices, a number Box2D
// would assert on or that would put a NaN into a world) are script errors.
b2Vec2* b2BodyDef_position(b2BodyDef* def);
b2Vec2* b2BodyDef_linearVelocity(b2BodyDef* def);
b2Fixture* b2Body_CreateFixture2(b2Body* body, b2PolygonShape* shape, float density);
b2Fixture* b2Body_CreateFixture1(b2Body* body, b2FixtureDef* def);
const b2Vec2* b2Body_GetPosition(b2Body* body);
b2Vec2* b2Body_GetWorldPoint(b2Body* body, b2Vec2* local_point);
int b2Body_SetTransform(b2Body* body, b2Vec2* position, float angle);
int b2Body_ApplyForceToCenter(b2Body* body, b2Vec2* force);
int b2Body_ApplyForce(b2Body* body, b2Vec2* force, b2Vec2* point);
int b2PolygonShape_SetAsBox2(b2PolygonShape* shape, float hx, float hy);
int b2PolygonShape_SetAsBox4(b2PolygonShape* shape, float hx, float hy, const b2Vec2* center,
                             float angle);
int b2EdgeShape_Set2(b2EdgeShape* shape, b2Vec2* first, b2Vec2* second);
b2Vec2* b2DistanceJointDef_localAnchorA(distance_joint_def* def);
b2Vec2* b2DistanceJointDef_localAnchorB(distance_joint_def* def);
b2Vec2* b2MouseJointDef_target(mouse_joint_def* def);
int b2MouseJoint_SetTarget(b2MouseJoint* joint, b2Vec2* target);
const b2Vec2* b2MouseJoint_GetTarget(b2MouseJoint* joint);

}  // namespace zelko::physics

// Script declarations: the Box2D classes keep their global names.
ZELKO_SCRIPT_VALUE(b2Vec2, void)
ZELKO_SCRIPT_VALUE(b2BodyDef, void)
ZELKO_SCRIPT_VALUE(b2Fixture, void)
ZELKO_SCRIPT_VALUE(b2Body, void)
ZELKO_SCRIPT_VALUE(zelko::physics::b2World_wrap, void)
ZELKO_SCRIPT_VALUE(b2Shape, void)
ZELKO_SCRIPT_VALUE(b2PolygonShape, b2Shape)
ZELKO_SCRIPT_VALUE(b2CircleShape, b2Shape)
ZELKO_SCRIPT_VALUE(b2EdgeShape, b2Shape)
ZELKO_SCRIPT_VALUE(b2FixtureDef, void)
ZELKO_SCRIPT_VALUE(b2JointDef, void)
template <>
struct zelko::script::script_type<zelko::physics::distance_joint_def> {
  static constexpr const char* name = "b2DistanceJointDef";
  using base_type = b2JointDef;
  static constexpr bool scriptable = false;
};
template <>
struct zelko::script::script_type<zelko::physics::mouse_joint_def> {
  static constexpr const char* name = "b2MouseJointDef";
  using base_type = b2JointDef;
  static constexpr bool scriptable = false;
};
ZELKO_SCRIPT_VALUE(b2Joint, void)
ZELKO_SCRIPT_VALUE(b2DistanceJoint, b2Joint)
ZELKO_SCRIPT_VALUE(b2MouseJoint, b2Joint)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_vec2, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_body_def, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_world, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_polygon_shape, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_circle_shape, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_edge_shape, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_fixture_def, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_joint_def, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_distance_joint_def, void)
ZELKO_SCRIPT_CLASS(zelko::physics::phy_mouse_joint_def, void)
