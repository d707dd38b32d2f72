/*
 * Wraps a b2World so that each script call is checked before Box2D sees it, and so that the
 * scripts' handles follow the objects Box2D creates and frees. A body or joint that is created is
 * watched at its byte size. A destroy first goes through forget_body or forget_joint, which
 * unwatch the object and report its memory gone, and only then lets Box2D free it. While Step
 * holds the world locked, destroys wait in pending_joints_ and pending_bodies_. Step runs them
 * once b2World::Step returns, and then checks the stepped world.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/scripting/transient.h"
#include "physics/physics.h"
#include "physics/value_checks.h"

namespace zelko::physics {

namespace {

// A joint's size must be the same when it is watched and when its memory is reported gone. Any
// type other than distance and mouse counts as a bare b2Joint.
size_t joint_size(const b2Joint* joint) {
  switch (joint->GetType()) {
    case e_distanceJoint:
      return sizeof(b2DistanceJoint);
    case e_mouseJoint:
      return sizeof(b2MouseJoint);
    default:
      return sizeof(b2Joint);
  }
}

// The message starts with the call's name, for example "DestroyJoint: the joint is null".
[[noreturn]] void refuse(const char* op, const std::string& why) {
  throw std::invalid_argument(std::string(op) + ": " + why);
}

template <class P>
void erase_value(std::vector<P>& v, P p) {
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

template <class P>
void queue_once(std::vector<P>& v, P p) {
  // An object destroyed twice during one step is queued only once, so the drain after the step
  // does not destroy it twice.
  if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
}

}  // namespace

b2World_wrap::b2World_wrap() : b2World(b2Vec2(0.0f, -10.0f)) {}

b2World_wrap::~b2World_wrap() {
  // Box2D's destructor frees every body, fixture and joint: the scripts'
  // handles to them end first.
  for (b2Body* b = GetBodyList(); b; b = b->GetNext()) forget_body(b);
}

void b2World_wrap::check_body(b2Body* body, const char* op, const char* which) const {
  if (!body) refuse(op, std::string(which) + " is null");
  if (body->GetWorld() != this) refuse(op, std::string(which) + " belongs to another world");
}

// Dropping the joint from pending_joints_ means a joint that was queued and then freed with its
// body is not destroyed again.
void b2World_wrap::forget_joint(b2Joint* joint) {
  memory_gone(joint, joint_size(joint));
  script::unwatch_object(joint);
  erase_value(pending_joints_, joint);
}

void b2World_wrap::forget_body(b2Body* body) {
  // Fixtures and joints are forgotten while the body's lists can still be walked, because Box2D's
  // DestroyBody frees them along with the body.
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) script::unwatch_object(f);
  for (b2JointEdge* je = body->GetJointList(); je; je = je->next) forget_joint(je->joint);
  memory_gone(body, sizeof(b2Body));
  script::unwatch_object(body);
  body_gone(body);
  erase_value(pending_bodies_, body);
}

b2Body* b2World_wrap::CreateBody(const b2BodyDef* def) {
  if (!def) refuse("CreateBody", "the body definition is null");
  check_body_def("CreateBody", *def);
  b2Body* body = b2World::CreateBody(def);  // null while the world steps
  // A null result from a locked world is returned without being watched.
  if (body) script::watch_object(body, sizeof(b2Body));
  return body;
}

void b2World_wrap::DestroyBody(b2Body* body) {
  check_body(body, "DestroyBody", "the body");
  if (IsLocked()) {
    // Box2D refuses to change the world inside Step: destroy it afterwards.
    queue_once(pending_bodies_, body);
    return;
  }
  forget_body(body);
  b2World::DestroyBody(body);
}

b2Joint* b2World_wrap::CreateJoint(const b2JointDef* def) {
  if (!def) refuse("CreateJoint", "the joint definition is null");
  joint_kind kind;
  // The definition's kind is settled before any of its fields are read through a cast. An unknown
  // one is refused.
  if (!find_joint_def(def, &kind)) refuse("CreateJoint", "unknown joint definition");
  check_body(def->bodyA, "CreateJoint", "bodyA");
  check_body(def->bodyB, "CreateJoint", "bodyB");
  if (def->bodyA == def->bodyB) refuse("CreateJoint", "bodyA and bodyB are the same body");
  // Scripts write the type as a plain 32-bit integer: read it as one (a
  // value outside the enumeration must not be loaded as it).
  static_assert(sizeof(def->type) == sizeof(int32_t));
  int32_t type;
  std::memcpy(&type, &def->type, sizeof type);
  b2Joint* joint = nullptr;
  switch (kind) {
    case joint_kind::distance: {
      if (type != e_distanceJoint)
        refuse("CreateJoint", "a distance joint definition needs type e_distanceJoint");
      const auto& dd = *static_cast<const distance_joint_def*>(def);
      check_length("CreateJoint", "localAnchorA", dd.localAnchorA);
      check_length("CreateJoint", "localAnchorB", dd.localAnchorB);
      check_length("CreateJoint", "length", dd.length);
      check_finite("CreateJoint", "frequencyHz", dd.frequencyHz);
      check_finite("CreateJoint", "dampingRatio", dd.dampingRatio);
      b2DistanceJointDef d;
      convert_distance_def(dd, &d);
      // The spring is checked after conversion, because its stiffness and damping depend on the
      // bodies' masses as well as on the frequency and damping ratio.
      check_spring("CreateJoint", d.stiffness, d.damping);
      joint = b2World::CreateJoint(&d);
      break;
    }
    case joint_kind::mouse: {
      if (type != e_mouseJoint)
        refuse("CreateJoint", "a mouse joint definition needs type e_mouseJoint");
      const auto& md = *static_cast<const mouse_joint_def*>(def);
      check_length("CreateJoint", "target", md.target);
      check_not_negative("CreateJoint", "maxForce", md.maxForce);
      check_not_negative("CreateJoint", "frequencyHz", md.frequencyHz);
      check_not_negative("CreateJoint", "dampingRatio", md.dampingRatio);
      b2MouseJointDef m;
      convert_mouse_def(md, &m);
      check_spring("CreateJoint", m.stiffness, m.damping);
      joint = b2World::CreateJoint(&m);
      break;
    }
    case joint_kind::plain:
      refuse("CreateJoint",
             "a plain b2JointDef makes no joint (use a distance or mouse joint definition)");
  }
  // A null joint, made while the world is locked, is returned without being watched.
  if (joint) script::watch_object(joint, joint_size(joint));
  return joint;
}

void b2World_wrap::DestroyJoint(b2Joint* joint) {
  if (!joint) refuse("DestroyJoint", "the joint is null");
  // The joint's world is judged by its bodyA.
  if (joint->GetBodyA()->GetWorld() != this)
    refuse("DestroyJoint", "the joint belongs to another world");
  // As in DestroyBody, a destroy inside Step waits until the step ends.
  if (IsLocked()) {
    queue_once(pending_joints_, joint);
    return;
  }
  forget_joint(joint);
  b2World::DestroyJoint(joint);
}

void b2World_wrap::Step(float timeStep, int velocityIterations, int positionIterations) {
  check_iterations("Step", velocityIterations, positionIterations);
  // Both checks come before Box2D runs, so a refused step leaves the world untouched.
  check_step("Step", *this, timeStep);
  // Once this returns the world is unlocked, so the queued destroys act at once. Each loop ends
  // because forget_joint and forget_body erase the front entry.
  b2World::Step(timeStep, velocityIterations, positionIterations);
  // Joints first: a body's destroy takes its joints with it.
  while (!pending_joints_.empty()) DestroyJoint(pending_joints_.front());
  while (!pending_bodies_.empty()) DestroyBody(pending_bodies_.front());
  // Bodies destroyed from the queue are already gone by this point, so they are not checked.
  check_stepped("Step", *this, timeStep);
}

void b2World_wrap::SetGravity(b2Vec2* gravity) {
  if (!gravity) refuse("SetGravity", "the gravity is null");
  check_finite("SetGravity", "the gravity", *gravity);
  b2World::SetGravity(*gravity);
}

b2Vec2* b2World_wrap::GetGravity() {
  // One static copy serves every call and every world. The pointer stays valid, but the next
  // GetGravity overwrites the value it points to.
  static b2Vec2 gravity;
  gravity = b2World::GetGravity();
  return &gravity;
}

}  // namespace zelko::physics
