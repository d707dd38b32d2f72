/*
 * Keeps the script-owned value classes and the Box2D objects they hold consistent, and implements
 * the module's global functions. A proxy<T> allocates its T, has the script host watch it and, for
 * joint and fixture definitions, records it in static registries; its destructor undoes each step
 * before freeing. The registries let body_gone and shape_gone null definition pointers to objects
 * that go. val_written records proxies whose val a script pointed elsewhere, so that memory_gone
 * can null them when that memory is freed. The global functions refuse null or out-of-range
 * arguments before forwarding to Box2D.
 */
#include "physics/physics.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "foundation/log.h"
#include "foundation/scripting/transient.h"
#include "physics/value_checks.h"

namespace zelko::physics {

namespace {

// Definitions alive in value classes, so that a body or shape that goes can
// be cleared out of them, and CreateJoint knows what a definition really is.
std::unordered_map<const b2JointDef*, joint_kind>& joint_defs() {
  // A function-local static is built on first use, so the map exists whichever file's code reaches
  // it first. The kind is set from the proxy's template type, so an address seen as a plain
  // b2JointDef still maps to distance or mouse.
  static std::unordered_map<const b2JointDef*, joint_kind> m;
  return m;
}
std::unordered_set<b2FixtureDef*>& fixture_defs() {
  static std::unordered_set<b2FixtureDef*> s;
  return s;
}

// Scans every live fixture definition. A definition whose shape was this one reads null afterwards
// instead of freed memory.
void shape_gone(const b2Shape* shape) {
  for (b2FixtureDef* def : fixture_defs()) {
    if (def->shape == shape) def->shape = nullptr;
  }
}

// Value classes whose val a script pointed away from their own object (at
// another value class's object, a body's position, a joint's target), with
// how to read and clear it. Usually none: each release looks only at these.
struct repointed_val {
  // Both are captureless lambdas made in val_written, so one entry type serves every proxy<T>.
  const void* (*get)(const void* proxy);
  void (*clear)(void* proxy);
};
std::unordered_map<void*, repointed_val>& repointed() {
  static std::unordered_map<void*, repointed_val> m;
  return m;
}

// Every proxy's object comes from here, so a new value class never hands scripts an unset vector.
template <class T>
T* make_value() {
  if constexpr (std::is_same_v<T, b2Vec2>) {
    return new b2Vec2(0.0f, 0.0f);  // b2Vec2's own constructor leaves it unset
  } else {
    return new T();
  }
}

// Only the two script-side definition types get their own kind; b2JointDef itself and any other
// type give plain.
template <class T>
constexpr joint_kind kind_of() {
  if constexpr (std::is_same_v<T, distance_joint_def>) return joint_kind::distance;
  if constexpr (std::is_same_v<T, mouse_joint_def>) return joint_kind::mouse;
  return joint_kind::plain;
}

// Called with true on construction and false before deletion. Shapes are not recorded while alive,
// because only their removal matters. Any other type does nothing.
template <class T>
void track(T* v, bool alive) {
  if constexpr (std::is_base_of_v<b2JointDef, T>) {
    if (alive) {
      joint_defs()[v] = kind_of<T>();
    } else {
      joint_defs().erase(v);
    }
  } else if constexpr (std::is_same_v<T, b2FixtureDef>) {
    if (alive) {
      fixture_defs().insert(v);
    } else {
      fixture_defs().erase(v);
    }
  } else if constexpr (std::is_base_of_v<b2Shape, T>) {
    if (!alive) shape_gone(v);
  }
}

}  // namespace

// *kind is written only when true is returned.
bool find_joint_def(const b2JointDef* def, joint_kind* kind) {
  auto it = joint_defs().find(def);
  if (it == joint_defs().end()) return false;
  *kind = it->second;
  return true;
}

// The const_cast is needed because the map key is const, while the definitions themselves are the
// proxies' writable objects.
void body_gone(const b2Body* body) {
  for (auto& [def, kind] : joint_defs()) {
    auto* d = const_cast<b2JointDef*>(def);
    if (d->bodyA == body) d->bodyA = nullptr;
    if (d->bodyB == body) d->bodyB = nullptr;
  }
}

// For example, with begin 0x1000 and size 0x40, a val of 0x1008 is cleared because 8 < 0x40, while
// a val of 0x1040 is kept. erase returns the next iterator, so the loop continues past removed
// entries.
void memory_gone(const void* begin, size_t size) {
  if (repointed().empty()) return;
  const auto b = reinterpret_cast<uintptr_t>(begin);
  for (auto it = repointed().begin(); it != repointed().end();) {
    const auto v = reinterpret_cast<uintptr_t>(it->second.get(it->first));
    if (v >= b && v - b < size) {
      // Null from now on, as a definition's body is when the body goes: a
      // later read gives nil instead of a handle into freed memory.
      it->second.clear(it->first);
      it = repointed().erase(it);
    } else {
      ++it;
    }
  }
}

// val and held_ start equal; held_ keeps the owned pointer after a script rewrites val, so the
// destructor frees the right object.
template <class T>
proxy<T>::proxy() : val(make_value<T>()), held_(val) {
  track(held_, true);
  script::watch_object(held_, sizeof(T));
}

template <class T>
void proxy<T>::val_written(void* self) {
  auto* p = static_cast<proxy<T>*>(self);
  // A val pointing back at its own object, or null, needs no clearing, so any earlier entry is
  // dropped. Otherwise the entry is inserted or overwritten, so repeated writes leave one entry.
  if (p->val == p->held_ || !p->val) {
    repointed().erase(p);
    return;
  }
  repointed()[p] = {[](const void* q) -> const void* { return static_cast<const proxy<T>*>(q)->val; },
                    [](void* q) { static_cast<proxy<T>*>(q)->val = nullptr; }};
}

template <class T>
proxy<T>::~proxy() {
  // The order matters. This proxy's own entry goes first, so memory_gone never reads it. Other
  // proxies pointing into held_ are cleared, the object is unwatched, and fixture definitions are
  // untracked or cleared of it, all before delete.
  repointed().erase(this);
  memory_gone(held_, sizeof(T));
  script::unwatch_object(held_);
  track(held_, false);
  delete held_;
}

// The templates are defined only in this file, so each value class needs an instantiation here.
template class proxy<b2Vec2>;
template class proxy<b2BodyDef>;
template class proxy<b2World_wrap>;
template class proxy<b2PolygonShape>;
template class proxy<b2CircleShape>;
template class proxy<b2EdgeShape>;
template class proxy<b2FixtureDef>;
template class proxy<b2JointDef>;
template class proxy<distance_joint_def>;
template class proxy<mouse_joint_def>;

// The copy takes only the b2DistanceJointDef part. A frequency of 0, a negative frequency or NaN
// all take the rigid branch, since each fails the > test.
void convert_distance_def(const distance_joint_def& in, b2DistanceJointDef* out) {
  *out = in;
  if (in.frequencyHz > 0.0f) {
    // A spring towards the length, free to stretch. Box2D pushes back at the
    // upper limit with (maxLength - length) / step, times the joint's mass:
    // with FLT_MAX that is infinite, and between two bodies without mass
    // (static or kinematic) 0 times infinity puts a NaN into both. The limit
    // is past any distance two bodies' anchors can have.
    b2LinearStiffness(out->stiffness, out->damping, in.frequencyHz, in.dampingRatio, in.bodyA,
                      in.bodyB);
    out->minLength = 0.0f;
    out->maxLength = max_spring_length;
  } else {
    // Rigid: the bodies stay at the length.
    out->stiffness = 0.0f;
    out->damping = 0.0f;
    out->minLength = in.length;
    out->maxLength = in.length;
  }
}

// There is no rigid branch here; the bodies' masses at this call set the stiffness and damping.
void convert_mouse_def(const mouse_joint_def& in, b2MouseJointDef* out) {
  *out = in;
  b2LinearStiffness(out->stiffness, out->damping, in.frequencyHz, in.dampingRatio, in.bodyA,
                    in.bodyB);
}

// The global functions.

#define ZELKO_PHY_NULL_CHECK(p, result)                      \
  if (!(p)) {                                                \
    console_print("ptr is null at %s %d", __FILE__, __LINE__); \
    return result;                                           \
  }

namespace {

// Unlike the null-first-argument macro, which prints and returns, a null vector throws, and op and
// what name it in the message.
const b2Vec2& vec(const b2Vec2* v, const char* op, const char* what) {
  if (!v) throw std::invalid_argument(std::string(op) + ": the " + what + " is null");
  return *v;
}

// A null fixture is passed through unwatched.
b2Fixture* watched(b2Fixture* f) {
  if (f) script::watch_object(f, sizeof(b2Fixture));
  return f;
}

}  // namespace

b2Vec2* b2BodyDef_position(b2BodyDef* def) {
  ZELKO_PHY_NULL_CHECK(def, nullptr);
  // The pointer leads into the definition. A val pointed at it is cleared by memory_gone when the
  // definition's proxy goes.
  return &def->position;
}

b2Vec2* b2BodyDef_linearVelocity(b2BodyDef* def) {
  ZELKO_PHY_NULL_CHECK(def, nullptr);
  return &def->linearVelocity;
}

b2Fixture* b2Body_CreateFixture2(b2Body* body, b2PolygonShape* shape, float density) {
  ZELKO_PHY_NULL_CHECK(body, nullptr);
  // The shape is checked first because check_fixture_mass reads its type and vertices.
  check_shape(shape, "b2Body_CreateFixture2");
  check_fixture_mass("b2Body_CreateFixture2", body, shape, density);
  return watched(body->CreateFixture(shape, density));
}

b2Fixture* b2Body_CreateFixture1(b2Body* body, b2FixtureDef* def) {
  ZELKO_PHY_NULL_CHECK(body, nullptr);
  if (!def) throw std::invalid_argument("b2Body_CreateFixture1: the fixture definition is null");
  check_shape(def->shape, "b2Body_CreateFixture1");
  check_fixture_def("b2Body_CreateFixture1", *def);
  check_fixture_mass("b2Body_CreateFixture1", body, def->shape, def->density);
  return watched(body->CreateFixture(def));
}

// This is the address of the body's own position, so every read through it sees the current value.
const b2Vec2* b2Body_GetPosition(b2Body* body) {
  ZELKO_PHY_NULL_CHECK(body, nullptr);
  return &body->GetPosition();
}

b2Vec2* b2Body_GetWorldPoint(b2Body* body, b2Vec2* local_point) {
  ZELKO_PHY_NULL_CHECK(body, nullptr);
  // Every call returns this one vector, so the next call overwrites an earlier result.
  static b2Vec2 point;
  point = body->GetWorldPoint(vec(local_point, "b2Body_GetWorldPoint", "local point"));
  return &point;
}

int b2Body_SetTransform(b2Body* body, b2Vec2* position, float angle) {
  ZELKO_PHY_NULL_CHECK(body, 0);
  const b2Vec2& p = vec(position, "b2Body_SetTransform", "position");
  check_length("b2Body_SetTransform", "position", p);
  check_finite("b2Body_SetTransform", "angle", angle);
  body->SetTransform(p, angle);
  return 0;
}

int b2Body_ApplyForceToCenter(b2Body* body, b2Vec2* force) {
  ZELKO_PHY_NULL_CHECK(body, 0);
  const b2Vec2& f = vec(force, "b2Body_ApplyForceToCenter", "force");
  check_finite("b2Body_ApplyForceToCenter", "force", f);
  // check_force adds this force to what the body already holds since the last step, so finite
  // forces are refused when their sum overflows.
  check_force("b2Body_ApplyForceToCenter", body, f, nullptr);
  body->ApplyForceToCenter(f, true);
  return 0;
}

int b2Body_ApplyForce(b2Body* body, b2Vec2* force, b2Vec2* point) {
  ZELKO_PHY_NULL_CHECK(body, 0);
  const b2Vec2& f = vec(force, "b2Body_ApplyForce", "force");
  const b2Vec2& p = vec(point, "b2Body_ApplyForce", "point");
  check_finite("b2Body_ApplyForce", "force", f);
  check_finite("b2Body_ApplyForce", "point", p);
  check_force("b2Body_ApplyForce", body, f, &p);
  body->ApplyForce(f, p, true);
  return 0;
}

int b2PolygonShape_SetAsBox2(b2PolygonShape* shape, float hx, float hy) {
  ZELKO_PHY_NULL_CHECK(shape, 0);
  check_length("b2PolygonShape_SetAsBox2", "hx", hx);
  check_length("b2PolygonShape_SetAsBox2", "hy", hy);
  // Both null and success return 0; bad lengths throw instead.
  shape->SetAsBox(hx, hy);
  return 0;
}

int b2PolygonShape_SetAsBox4(b2PolygonShape* shape, float hx, float hy, const b2Vec2* center,
                             float angle) {
  ZELKO_PHY_NULL_CHECK(shape, 0);
  const b2Vec2& c = vec(center, "b2PolygonShape_SetAsBox4", "center");
  check_length("b2PolygonShape_SetAsBox4", "hx", hx);
  check_length("b2PolygonShape_SetAsBox4", "hy", hy);
  check_length("b2PolygonShape_SetAsBox4", "center", c);
  check_finite("b2PolygonShape_SetAsBox4", "angle", angle);
  shape->SetAsBox(hx, hy, c, angle);
  return 0;
}

int b2EdgeShape_Set2(b2EdgeShape* shape, b2Vec2* first, b2Vec2* second) {
  ZELKO_PHY_NULL_CHECK(shape, 0);
  const b2Vec2& a = vec(first, "b2EdgeShape_Set2", "first vertex");
  const b2Vec2& b = vec(second, "b2EdgeShape_Set2", "second vertex");
  check_length("b2EdgeShape_Set2", "the first vertex", a);
  check_length("b2EdgeShape_Set2", "the second vertex", b);
  // The vertices are range-checked before SetTwoSided, which is the only check an edge gets, since
  // check_shape skips edges.
  shape->SetTwoSided(a, b);
  return 0;
}

b2Vec2* b2DistanceJointDef_localAnchorA(distance_joint_def* def) {
  ZELKO_PHY_NULL_CHECK(def, nullptr);
  return &def->localAnchorA;
}

b2Vec2* b2DistanceJointDef_localAnchorB(distance_joint_def* def) {
  ZELKO_PHY_NULL_CHECK(def, nullptr);
  return &def->localAnchorB;
}

b2Vec2* b2MouseJointDef_target(mouse_joint_def* def) {
  ZELKO_PHY_NULL_CHECK(def, nullptr);
  return &def->target;
}

// A b2Joint handle of another type arrives here as null through the registered cast and takes this
// print-and-return path.
int b2MouseJoint_SetTarget(b2MouseJoint* joint, b2Vec2* target) {
  ZELKO_PHY_NULL_CHECK(joint, 0);
  const b2Vec2& t = vec(target, "b2MouseJoint_SetTarget", "target");
  check_length("b2MouseJoint_SetTarget", "target", t);
  joint->SetTarget(t);
  return 0;
}

const b2Vec2* b2MouseJoint_GetTarget(b2MouseJoint* joint) {
  ZELKO_PHY_NULL_CHECK(joint, nullptr);
  return &joint->GetTarget();
}

#undef ZELKO_PHY_NULL_CHECK

}  // namespace zelko::physics
