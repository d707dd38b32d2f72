// The physics module's script API: constants, the Box2D classes under their
// global names, the module's global functions, the world and the ten value
// classes, in the published order.
#include <type_traits>

#include "foundation/scripting/registration.h"
#include "physics/physics.h"

namespace {

using zelko::script::registrar;
namespace phy = zelko::physics;

// An enumeration member published as a 32-bit int (the compiler may give
// the enumeration an unsigned type).
template <class C, class E>
void enum_property(registrar& r, E C::*member, const char* name) {
  // The property's offset and int32 type match the storage only when the enumeration is four
  // bytes; any other size fails to compile instead of reading wrong bytes.
  static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int32_t));
  // The property_info is not freed here. It reads the member as a plain 32-bit int, which
  // check_body_def then checks as 0, 1 or 2.
  auto* pi = new zelko::script::property_info();
  pi->class_name = zelko::script::script_type<C>::name;
  pi->name = name;
  pi->offset = zelko::script::detail::member_offset(member);
  pi->type = zelko::script::ctype_name<int32_t>::info();
  r.server()->register_class_member_property(pi);
}

// Lets a b2Joint handle go where a b2MouseJoint is wanted: a joint of
// another type converts to null.
void joint_downcast(registrar& r) {
  // The test on GetType keeps a distance joint from being reinterpreted as a mouse joint. For
  // example, a distance joint passed to b2MouseJoint_SetTarget arrives as null and only prints.
  r.server()->register_class_cast("b2Joint", "b2MouseJoint", [](void* p) -> void* {
    auto* joint = static_cast<b2Joint*>(p);
    return joint->GetType() == e_mouseJoint ? static_cast<b2MouseJoint*>(joint) : nullptr;
  });
}

// A value class: its creator and its one member, val, whose writes the
// class hears of (a val pointed at another object must not outlive it).
template <class P>
void value_class(registrar& r) {
  // val is registered by hand, not through property<>, so that after_write can be set.
  r.cls<P>().creator();
  auto* pi = new zelko::script::property_info();
  pi->class_name = zelko::script::script_type<P>::name;
  pi->name = "val";
  pi->offset = zelko::script::detail::member_offset(&P::val);
  pi->type = zelko::script::ctype_name<decltype(P::val)>::info();
  // Every script write to val runs val_written, which keeps the registry that memory_gone
  // consults.
  pi->after_write = &P::val_written;
  r.server()->register_class_member_property(pi);
}

void bind_physics(registrar& r) {
  // The numbers are written out, so they must equal those of the enumerations in the linked Box2D.
  r.constant("b2_staticBody", 0)
      .constant("b2_kinematicBody", 1)
      .constant("b2_dynamicBody", 2)
      .constant("e_unknownJoint", 0)
      .constant("e_revoluteJoint", 1)
      .constant("e_prismaticJoint", 2)
      .constant("e_distanceJoint", 3)
      .constant("e_pulleyJoint", 4)
      .constant("e_mouseJoint", 5)
      .constant("e_gearJoint", 6)
      .constant("e_wheelJoint", 7)
      .constant("e_weldJoint", 8)
      .constant("e_frictionJoint", 9)
      .constant("e_ropeJoint", 10);

  r.cls<b2Vec2>()
      .property<&b2Vec2::x>("x")
      .property<&b2Vec2::y>("y")
      .member<&b2Vec2::Set>("Set")
      .member<&b2Vec2::SetZero>("SetZero")
      .member<&b2Vec2::Length>("Length");

  // The class is registered first so that enum_property can add type to it before the remaining
  // properties.
  auto body_def = r.cls<b2BodyDef>();
  enum_property(r, &b2BodyDef::type, "type");
  // The script name active maps to Box2D's enabled field, as SetActive and IsActive below map to
  // SetEnabled and IsEnabled.
  body_def.property<&b2BodyDef::angle>("angle")
      .property<&b2BodyDef::angularVelocity>("angularVelocity")
      .property<&b2BodyDef::linearDamping>("linearDamping")
      .property<&b2BodyDef::angularDamping>("angularDamping")
      .property<&b2BodyDef::allowSleep>("allowSleep")
      .property<&b2BodyDef::awake>("awake")
      .property<&b2BodyDef::fixedRotation>("fixedRotation")
      .property<&b2BodyDef::bullet>("bullet")
      .property<&b2BodyDef::enabled>("active")
      .property<&b2BodyDef::gravityScale>("gravityScale");
  // These are functions returning pointers into the definition, not properties, so a script can
  // pass the vector on by handle.
  r.global<&phy::b2BodyDef_position>("b2BodyDef_position")
      .global<&phy::b2BodyDef_linearVelocity>("b2BodyDef_linearVelocity");

  r.cls<b2Fixture>();
  r.cls<b2Body>()
      .member<&b2Body::GetAngle>("GetAngle")
      .member<&b2Body::GetMass>("GetMass")
      .member<&b2Body::SetAwake>("SetAwake")
      .member<&b2Body::SetEnabled>("SetActive")
      .member<&b2Body::IsAwake>("IsAwake")
      .member<&b2Body::IsEnabled>("IsActive");
  r.global<&phy::b2Body_CreateFixture2>("b2Body_CreateFixture2")
      .global<&phy::b2Body_CreateFixture1>("b2Body_CreateFixture1")
      .global<&phy::b2Body_GetPosition>("b2Body_GetPosition")
      .global<&phy::b2Body_GetWorldPoint>("b2Body_GetWorldPoint")
      .global<&phy::b2Body_SetTransform>("b2Body_SetTransform")
      .global<&phy::b2Body_ApplyForceToCenter>("b2Body_ApplyForceToCenter")
      .global<&phy::b2Body_ApplyForce>("b2Body_ApplyForce");

  using W = phy::b2World_wrap;
  // The first seven go through b2World_wrap's checked versions; the last three call b2World
  // directly and take no checks here.
  r.cls<W>()
      .member<&W::CreateBody>("CreateBody")
      .member<&W::DestroyBody>("DestroyBody")
      .member<&W::CreateJoint>("CreateJoint")
      .member<&W::DestroyJoint>("DestroyJoint")
      .member<&W::SetGravity>("SetGravity")
      .member<&W::GetGravity>("GetGravity")
      .member<&W::Step>("Step")
      .member<&b2World::SetAllowSleeping>("SetAllowSleeping")
      .member<&b2World::ClearForces>("ClearForces")
      .member<&b2World::SetAutoClearForces>("SetAutoClearForces");

  r.cls<b2Shape>();
  r.cls<b2PolygonShape>();
  r.global<&phy::b2PolygonShape_SetAsBox2>("b2PolygonShape_SetAsBox2")
      .global<&phy::b2PolygonShape_SetAsBox4>("b2PolygonShape_SetAsBox4");
  // A radius written here is checked only when a fixture is created from the shape.
  r.cls<b2CircleShape>().property<&b2CircleShape::m_radius>("m_radius");
  r.cls<b2EdgeShape>();
  r.global<&phy::b2EdgeShape_Set2>("b2EdgeShape_Set2");

  // A script can point shape at any shape. The fixture definition registry clears it when that
  // shape's proxy is destroyed.
  r.cls<b2FixtureDef>()
      .property<&b2FixtureDef::shape>("shape")
      .property<&b2FixtureDef::friction>("friction")
      .property<&b2FixtureDef::restitution>("restitution")
      .property<&b2FixtureDef::density>("density")
      .property<&b2FixtureDef::isSensor>("isSensor");

  auto joint_def = r.cls<b2JointDef>();
  enum_property(r, &b2JointDef::type, "type");
  // body_gone nulls bodyA and bodyB in any tracked definition when their body goes.
  joint_def.property<&b2JointDef::bodyA>("bodyA")
      .property<&b2JointDef::bodyB>("bodyB")
      .property<&b2JointDef::collideConnected>("collideConnected");
  using DD = phy::distance_joint_def;
  r.cls<DD>()
      .property<&DD::length>("length")
      .property<&DD::frequencyHz>("frequencyHz")
      .property<&DD::dampingRatio>("dampingRatio");
  r.global<&phy::b2DistanceJointDef_localAnchorA>("b2DistanceJointDef_localAnchorA")
      .global<&phy::b2DistanceJointDef_localAnchorB>("b2DistanceJointDef_localAnchorB");
  using MD = phy::mouse_joint_def;
  r.cls<MD>()
      .property<&MD::maxForce>("maxForce")
      .property<&MD::frequencyHz>("frequencyHz")
      .property<&MD::dampingRatio>("dampingRatio");
  r.global<&phy::b2MouseJointDef_target>("b2MouseJointDef_target");

  r.cls<b2Joint>();
  r.cls<b2DistanceJoint>();
  r.cls<b2MouseJoint>();
  // The cast is registered after both b2Joint and b2MouseJoint exist.
  joint_downcast(r);
  r.global<&phy::b2MouseJoint_SetTarget>("b2MouseJoint_SetTarget")
      .global<&phy::b2MouseJoint_GetTarget>("b2MouseJoint_GetTarget");

  // The value classes come last, after every type their val can point at.
  value_class<phy::phy_vec2>(r);
  value_class<phy::phy_body_def>(r);
  value_class<phy::phy_world>(r);
  value_class<phy::phy_polygon_shape>(r);
  value_class<phy::phy_circle_shape>(r);
  value_class<phy::phy_edge_shape>(r);
  value_class<phy::phy_fixture_def>(r);
  value_class<phy::phy_joint_def>(r);
  value_class<phy::phy_distance_joint_def>(r);
  value_class<phy::phy_mouse_joint_def>(r);
}

}  // namespace

namespace zelko::physics {

// This file's registration slots; the subsystem's install function calls it.
void fill_physics_slots(script::script_api& api) {
  // The slot is named by this string; install_physics fills it through fill_physics_slots.
  api.fill("zelko::physics", bind_physics);
}

}  // namespace zelko::physics
