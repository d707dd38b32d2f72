#include "physics/value_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace zelko::physics {

namespace {

std::string num(float v) {
  if (std::isnan(v)) return "nan";  // 0/0 in Lua is a negative NaN; the sign says nothing
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// A double that may lie beyond float range.
std::string num_wide(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string vec_text(const b2Vec2& v) { return "(" + num(v.x) + ", " + num(v.y) + ")"; }

[[noreturn]] void refuse(const char* op, const std::string& why) {
  throw std::invalid_argument(std::string(op) + ": " + why);
}

bool finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Box2D keeps a body's summed force and torque and its inverse masses
// private, with no getter, and the checks below must see exactly what Step
// will integrate. The template arguments of an explicit instantiation are
// exempt from access checking, so one instantiation per member hands out a
// pointer to it (read only here, never written).
template <class Tag, typename Tag::type Member>
struct member_of {
  friend typename Tag::type member(Tag) { return Member; }
};
struct force_tag {
  using type = b2Vec2 b2Body::*;
  friend type member(force_tag);
};
struct torque_tag {
  using type = float b2Body::*;
  friend type member(torque_tag);
};
struct inv_mass_tag {
  using type = float b2Body::*;
  friend type member(inv_mass_tag);
};
struct inv_inertia_tag {
  using type = float b2Body::*;
  friend type member(inv_inertia_tag);
};
template struct member_of<force_tag, &b2Body::m_force>;
template struct member_of<torque_tag, &b2Body::m_torque>;
template struct member_of<inv_mass_tag, &b2Body::m_invMass>;
template struct member_of<inv_inertia_tag, &b2Body::m_invI>;
struct inv_dt0_tag {
  using type = float b2World::*;
  friend type member(inv_dt0_tag);
};
template struct member_of<inv_dt0_tag, &b2World::m_inv_dt0>;
struct mouse_anchor_tag {
  using type = b2Vec2 b2MouseJoint::*;
  friend type member(mouse_anchor_tag);
};
template struct member_of<mouse_anchor_tag, &b2MouseJoint::m_localAnchorB>;

// The effective mass of a mouse joint in a step of h, operation for operation
// as b2MouseJoint::InitVelocityConstraints makes and inverts it; false when
// the matrix or its inverse would not be finite.
bool mouse_mass_finite(b2MouseJoint& joint, float h) {
  const b2Body& body = *joint.GetBodyB();
  const float inv_mass = body.*member(inv_mass_tag{});
  const float inv_i = body.*member(inv_inertia_tag{});
  float gamma = h * (joint.GetDamping() + h * joint.GetStiffness());
  if (gamma != 0.0f) gamma = 1.0f / gamma;
  const b2Vec2 r =
      b2Mul(body.GetTransform().q, joint.*member(mouse_anchor_tag{}) - body.GetLocalCenter());
  const float a = inv_mass + inv_i * r.y * r.y + gamma;
  const float b = -inv_i * r.x * r.y;
  const float d = inv_mass + inv_i * r.x * r.x + gamma;
  float det = a * d - b * b;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(d) || !std::isfinite(det)) {
    return false;
  }
  if (det != 0.0f) det = 1.0f / det;
  return std::isfinite(det);
}

// A soft joint's spring in a step of h, operation for operation as Box2D's
// distance and mouse joints make it: the softness gamma and the factor that
// turns the joint's stretch into a velocity (for the mouse joint, beta; for
// the distance joint, the stretch is multiplied into it first, so the
// stretch is given). False when either would not be finite, or the velocity
// the spring asks for is beyond max_speed: a spring far too stiff for the
// step overflows there and the joint pushes its bodies with infinities.
bool spring_finite(float h, float stiffness, float damping, float stretch) {
  float gamma = h * (damping + h * stiffness);
  gamma = gamma != 0.0f ? 1.0f / gamma : 0.0f;
  const float bias = stretch * h * stiffness * gamma;
  return std::isfinite(gamma) && std::isfinite(bias) && std::fabs(bias) <= max_speed;
}

// The farthest any of the body's shapes, or an anchor of its joints, reaches
// from its centre of mass: the lever its turning acts through.
float body_reach(const b2Body& body) {
  const b2Vec2 c = body.GetWorldCenter();
  float reach = 0.0f;
  for (const b2JointEdge* je = body.GetJointList(); je; je = je->next) {
    const b2Joint& j = *je->joint;
    const b2Vec2 anchor = je->joint->GetBodyA() == &body ? j.GetAnchorA() : j.GetAnchorB();
    reach = std::max(reach, std::hypot(anchor.x - c.x, anchor.y - c.y));
  }
  for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
    b2AABB box;
    f->GetShape()->ComputeAABB(&box, body.GetTransform(), 0);
    const b2Vec2 far(std::max(std::fabs(box.lowerBound.x - c.x), std::fabs(box.upperBound.x - c.x)),
                     std::max(std::fabs(box.lowerBound.y - c.y), std::fabs(box.upperBound.y - c.y)));
    reach = std::max(reach, std::hypot(far.x, far.y));
  }
  return reach;
}

std::string body_text(const b2Body& body) {
  return "the body at " + vec_text(body.GetPosition());
}

// The polygon's area as b2PolygonShape::ComputeMass sums it (triangles fanned
// from the first vertex, in float, in the same order), so that the test below
// refuses exactly what its assertion would.
float polygon_area(const b2PolygonShape& p) {
  const b2Vec2 s = p.m_vertices[0];
  float area = 0.0f;
  for (int32 i = 0; i < p.m_count; ++i) {
    const b2Vec2 e1 = p.m_vertices[i] - s;
    const b2Vec2 e2 = i + 1 < p.m_count ? p.m_vertices[i + 1] - s : p.m_vertices[0] - s;
    const float d = b2Cross(e1, e2);
    const float triangle_area = 0.5f * d;
    area += triangle_area;
  }
  return area;
}

}  // namespace

void check_finite(const char* op, const char* what, float v) {
  if (!std::isfinite(v)) refuse(op, std::string(what) + " is " + num(v) + "; it must be a finite number");
}

void check_finite(const char* op, const char* what, const b2Vec2& v) {
  if (!finite(v)) {
    refuse(op, std::string(what) + " is " + vec_text(v) + "; both parts must be finite numbers");
  }
}

void check_not_negative(const char* op, const char* what, float v) {
  if (!(std::isfinite(v) && v >= 0.0f)) {
    refuse(op, std::string(what) + " is " + num(v) + "; it must be a finite number, 0 or above");
  }
}

void check_length(const char* op, const char* what, float v) {
  if (!(std::fabs(v) <= max_length)) {
    refuse(op, std::string(what) + " is " + num(v) + "; it must be a finite number from " +
                   num(-max_length) + " to " + num(max_length));
  }
}

void check_length(const char* op, const char* what, const b2Vec2& v) {
  if (!(std::fabs(v.x) <= max_length && std::fabs(v.y) <= max_length)) {
    refuse(op, std::string(what) + " is " + vec_text(v) + "; both parts must be finite numbers from " +
                   num(-max_length) + " to " + num(max_length));
  }
}

void check_spring(const char* op, float stiffness, float damping) {
  if (!std::isfinite(stiffness) || !std::isfinite(damping)) {
    refuse(op, "frequencyHz and dampingRatio give a stiffness of " + num(stiffness) +
                   " and a damping of " + num(damping) +
                   " for these bodies; finite values are needed");
  }
}

void check_body_def(const char* op, const b2BodyDef& def) {
  // The type is written by scripts as a plain 32-bit integer (so it is read
  // as one: loading it as the enumeration would already be undefined); Box2D
  // treats anything but its three types as a broken invariant.
  static_assert(sizeof(def.type) == sizeof(int32_t));
  int32_t type;
  std::memcpy(&type, &def.type, sizeof type);
  if (type != b2_staticBody && type != b2_kinematicBody && type != b2_dynamicBody) {
    refuse(op, "type is " + std::to_string(type) +
                   "; it must be b2_staticBody, b2_kinematicBody or b2_dynamicBody (0, 1 or 2)");
  }
  check_length(op, "position", def.position);
  check_finite(op, "linearVelocity", def.linearVelocity);
  check_finite(op, "angle", def.angle);
  check_finite(op, "angularVelocity", def.angularVelocity);
  check_not_negative(op, "linearDamping", def.linearDamping);
  check_not_negative(op, "angularDamping", def.angularDamping);
  check_finite(op, "gravityScale", def.gravityScale);
}

void check_shape(const b2Shape* shape, const char* op) {
  if (!shape) refuse(op, "the shape is null");
  switch (shape->GetType()) {
    case b2Shape::e_polygon:
      if (static_cast<const b2PolygonShape*>(shape)->m_count < 3) {
        refuse(op, "the polygon shape has no vertices (set it as a box first)");
      }
      break;
    case b2Shape::e_circle:
      // A NaN radius ends Box2D's continuous collision with an assertion; a
      // negative one makes collisions that are plainly wrong.
      check_not_negative(op, "the circle's m_radius", shape->m_radius);
      check_length(op, "the circle's m_radius", shape->m_radius);
      break;
    default:
      break;  // edges get their vertices through b2EdgeShape_Set2, which checks them
  }
}

void check_fixture_def(const char* op, const b2FixtureDef& def) {
  // Two fixtures' frictions mix as the square root of their product: a
  // negative one makes it NaN.
  check_not_negative(op, "friction", def.friction);
  check_finite(op, "restitution", def.restitution);
}

void check_fixture_mass(const char* op, const b2Body* body, const b2Shape* shape, float density) {
  check_not_negative(op, "density", density);
  // Box2D recomputes the body's mass only for a dynamic body and a fixture
  // with a density; the steps below follow b2Body::ResetMassData.
  if (body->GetType() != b2_dynamicBody || !(density > 0.0f)) return;
  if (shape->GetType() == b2Shape::e_polygon) {
    const float area = polygon_area(*static_cast<const b2PolygonShape*>(shape));
    if (!(area > b2_epsilon)) {
      refuse(op, "the polygon's area is " + num(area) + ", too small for density " + num(density) +
                     " (it must be above " + num(b2_epsilon) +
                     " with half-widths above 0; use density 0 for a shape without mass)");
    }
  }
  b2MassData added;
  shape->ComputeMass(&added, density);
  if (!std::isfinite(added.mass) || !std::isfinite(added.I) || !finite(added.center)) {
    refuse(op, "density " + num(density) + " is too large for the shape (its mass is " +
                   num(added.mass) + ")");
  }
  // The new fixture goes to the front of the body's list, so it is summed
  // first.
  float mass = added.mass;
  b2Vec2 center = added.mass * added.center;
  float inertia = added.I;
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    if (f->GetDensity() == 0.0f) continue;
    b2MassData md;
    f->GetMassData(&md);
    mass += md.mass;
    center += md.mass * md.center;
    inertia += md.I;
  }
  if (!std::isfinite(mass) || !std::isfinite(inertia) || !finite(center)) {
    refuse(op, "the body's mass would be " + num(mass) + " with density " + num(density) +
                   "; a finite mass is needed");
  }
  if (mass > 0.0f) {
    if (!(mass >= min_mass && mass <= max_mass)) {
      refuse(op, "the body's mass would be " + num(mass) + " with density " + num(density) +
                     "; a body's mass is from " + num(min_mass) + " to " + num(max_mass) +
                     " (use density 0 for a shape without mass)");
    }
    center *= 1.0f / mass;
  }
  if (inertia > 0.0f && !body->IsFixedRotation()) {
    inertia -= mass * b2Dot(center, center);
    if (!(inertia > 0.0f)) {
      refuse(op, "the body's rotational inertia about its centre of mass would be " +
                     num(inertia) +
                     " (the shape is too small for its distance from the body's origin); "
                     "it must be above 0");
    }
    if (!std::isfinite(1.0f / inertia)) {
      refuse(op, "the body's rotational inertia would be " + num(inertia) + " with density " +
                     num(density) + "; it is too small to divide by");
    }
  }
  // The centre of mass moves, and Box2D keeps the velocity of the body's
  // origin by adding the turn times the move to the centre's velocity.
  const b2Vec2 moved = b2Mul(body->GetTransform(), center) - body->GetWorldCenter();
  const b2Vec2 v = body->GetLinearVelocity() + b2Cross(body->GetAngularVelocity(), moved);
  if (!finite(v)) {
    refuse(op, "the body turns at " + num(body->GetAngularVelocity()) +
                   " and the fixture moves its centre of mass by " + vec_text(moved) +
                   ": its velocity would be " + vec_text(v) + "; it must stay finite");
  }
}

void check_force(const char* op, const b2Body* body, const b2Vec2& force, const b2Vec2* point) {
  // Box2D sums forces on dynamic bodies only.
  if (body->GetType() != b2_dynamicBody) return;
  const b2Vec2 sum = body->*member(force_tag{}) + force;
  float torque = body->*member(torque_tag{});
  if (point) torque += b2Cross(*point - body->GetWorldCenter(), force);
  if (!finite(sum) || !std::isfinite(torque)) {
    refuse(op, body_text(*body) + " would hold a force of " + vec_text(sum) + " and a torque of " +
                   num(torque) + " (the forces applied since the last step are summed); " +
                   "they must stay finite");
  }
}

void check_iterations(const char* op, int velocity_iterations, int position_iterations) {
  const struct {
    const char* name;
    int count;
  } counts[] = {{"velocityIterations", velocity_iterations}, {"positionIterations", position_iterations}};
  for (const auto& c : counts) {
    if (c.count > max_iterations) {
      refuse(op, std::string(c.name) + " is " + std::to_string(c.count) + "; a step runs at most " +
                     std::to_string(max_iterations));
    }
  }
}

void check_step(const char* op, b2World& world, float time_step) {
  check_finite(op, "timeStep", time_step);
  for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    const b2Vec2 v = b->GetLinearVelocity();
    const float w = b->GetAngularVelocity();
    if (!finite(b->GetPosition()) || !std::isfinite(b->GetAngle()) || !finite(v) ||
        !std::isfinite(w)) {
      refuse(op, body_text(*b) + ", turned " + num(b->GetAngle()) + ", moves at " + vec_text(v) +
                     " and turns at " + num(w) + "; all must be finite");
    }
  }
  if (time_step <= 0.0f) return;  // Box2D integrates nothing
  if (!(time_step >= min_time_step && time_step <= max_time_step)) {
    refuse(op, "timeStep is " + num(time_step) + "; a step is from " + num(min_time_step) +
                   " to " + num(max_time_step) + " (0 or less steps nothing)");
  }
  const float h = time_step;

  // What each body reaches when the step integrates its forces, gravity and
  // mass, operation for operation as b2Island::Solve does it, and the
  // momentum that the contacts then exchange: an impulse between two bodies
  // is at most the smaller mass times their closing speed, so each body's
  // mass times its fastest point's speed bounds them all.
  const b2Vec2 gravity = world.GetGravity();
  float fastest = 0.0f;  // the speed of the fastest point of any body
  float heaviest = 0.0f;
  float bounciest = 0.0f;  // the largest restitution of any fixture
  for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    if (!b->IsEnabled()) continue;
    if (b->GetType() == b2_dynamicBody) heaviest = std::max(heaviest, b->GetMass());
    for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      bounciest = std::max(bounciest, std::fabs(f->GetRestitution()));
    }
  }
  for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    // Static and kinematic bodies keep the velocities their definitions
    // gave them, and the contacts and joints use those too.
    if (!b->IsEnabled()) continue;
    b2Vec2 v1 = b->GetLinearVelocity();
    float w1 = b->GetAngularVelocity();
    const b2Vec2 force = b->*member(force_tag{});
    const float torque = b->*member(torque_tag{});
    if (b->GetType() == b2_dynamicBody) {
      v1 += h * (b->*member(inv_mass_tag{})) *
            (b->GetGravityScale() * b->GetMass() * gravity + force);
      w1 += h * (b->*member(inv_inertia_tag{})) * torque;
    }
    const float reach = body_reach(*b);
    const float speed = std::hypot(v1.x, v1.y) + std::fabs(w1) * reach;
    // A body without mass (static, kinematic, or dynamic without a fixture
    // with density) is immovable to the contacts and joints: it pushes
    // whatever it meets like the heaviest body would.
    const bool own_mass = b->GetType() == b2_dynamicBody && b->GetMass() > 0.0f;
    const float mass = own_mass ? b->GetMass() : heaviest;
    if (!(mass * speed <= max_momentum)) {
      refuse(op, body_text(*b) + " would reach a velocity of " + vec_text(v1) +
                     " and an angular velocity of " + num(w1) + " in a step of " + num(h) +
                     " (force " + vec_text(force) + ", torque " + num(torque) + ", " +
                     (own_mass
                          ? "mass " + num(mass)
                          : "no mass of its own, pushing bodies of up to " + num(mass)) +
                     ", gravity " + vec_text(gravity) + "): a momentum of " +
                     num(mass * speed) + ", above " + num(max_momentum) +
                     "; lower the forces, gravity, speeds or time step");
    }
    if (!(speed <= max_speed && std::fabs(w1) <= max_speed)) {
      refuse(op, body_text(*b) + " would reach a velocity of " + vec_text(v1) +
                     " and an angular velocity of " + num(w1) + " in a step of " + num(h) +
                     ": a speed of " + num(speed) + " at its farthest point; speeds and " +
                     "angular velocities are at most " + num(max_speed) +
                     "; lower the forces, gravity, speeds or time step");
    }
    fastest = std::max(fastest, speed);
  }

  // A contact can give a body at most about the closing speed of the two
  // bodies it joins (twice the fastest speed), times the restitution when
  // that is above 1, and turn it at that speed over the body's radius of
  // gyration (the square root of its inertia over its mass): a light, small
  // body struck by a fast one spins far faster than anything moved.
  const double bounce = static_cast<double>(fastest) * std::max(1.0f, bounciest);
  if (!(bounce <= max_speed)) {  // fastest is within max_speed: only a restitution above 1
    refuse(op, "a restitution of " + num(bounciest) + " would throw a body hit at " +
                   num(fastest) + " off at " + num_wide(bounce) + " in a step of " + num(h) +
                   "; speeds are at most " + num(max_speed) +
                   ": lower the restitution, speeds, forces, gravity or time step");
  }
  const double closing = 2.0 * bounce;
  for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    if (b->GetType() != b2_dynamicBody || !b->IsEnabled() || !b->GetFixtureList()) continue;
    const float inv_mass = b->*member(inv_mass_tag{});
    const float inv_i = b->*member(inv_inertia_tag{});
    if (inv_mass <= 0.0f || inv_i <= 0.0f) continue;
    const double turn = closing * std::sqrt(static_cast<double>(inv_i) / inv_mass);
    if (!(turn <= max_speed)) {
      refuse(op, body_text(*b) + " (mass " + num(b->GetMass()) + ", rotational inertia " +
                     num(b->GetInertia()) + ") could be turned at " + num_wide(turn) +
                     " by a body meeting it at " + num_wide(closing) + " in a step of " + num(h) +
                     "; angular velocities are at most " + num(max_speed) +
                     ": lower the speeds, forces, gravity or time step, or make the body larger");
    }
  }

  // A mouse joint pulls its anchor on body B; a light body with the anchor
  // far from its centre, or a spring that is nearly nothing, makes a matrix
  // whose inverse overflows. A spring too stiff for the step overflows in
  // the velocity it asks for.
  for (b2Joint* j = world.GetJointList(); j; j = j->GetNext()) {
    if (!j->GetBodyA()->IsEnabled() || !j->GetBodyB()->IsEnabled()) continue;
    if (j->GetType() == e_distanceJoint) {
      const auto& dj = *static_cast<const b2DistanceJoint*>(j);
      if (dj.GetStiffness() > 0.0f && dj.GetMinLength() < dj.GetMaxLength()) {
        const float stretch = dj.GetCurrentLength() - dj.GetLength();
        if (!spring_finite(h, dj.GetStiffness(), dj.GetDamping(), stretch)) {
          refuse(op, "the distance joint between " + body_text(*j->GetBodyA()) + " and " +
                         body_text(*j->GetBodyB()) + " (stiffness " + num(dj.GetStiffness()) +
                         ", stretched by " + num(stretch) + ") is too stiff for a step of " +
                         num(h) + ": lower its frequencyHz or the time step");
        }
      }
      continue;
    }
    if (j->GetType() != e_mouseJoint) continue;
    auto& mouse = *static_cast<b2MouseJoint*>(j);
    if (!spring_finite(h, mouse.GetStiffness(), mouse.GetDamping(), 1.0f)) {
      refuse(op, "the mouse joint on " + body_text(*j->GetBodyB()) + " (stiffness " +
                     num(mouse.GetStiffness()) + ") is too stiff for a step of " + num(h) +
                     ": lower its frequencyHz or the time step");
    }
    if (!mouse_mass_finite(mouse, h)) {
      refuse(op, "the mouse joint on " + body_text(*j->GetBodyB()) + " (mass " +
                     num(j->GetBodyB()->GetMass()) + ", anchor at " + vec_text(j->GetAnchorB()) +
                     ") cannot be solved in a step of " + num(h) +
                     ": the body is too light for an anchor that far from its centre, or the "
                     "joint's frequencyHz is too low");
    }
  }

  // Box2D starts the contacts from their impulses of the last step, scaled
  // by the ratio of the two steps.
  const float ratio = world.*member(inv_dt0_tag{}) * h;
  for (const b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
    const b2Manifold* m = c->GetManifold();
    for (int32 i = 0; i < m->pointCount; ++i) {
      const float kept = std::max(std::fabs(m->points[i].normalImpulse),
                                  std::fabs(m->points[i].tangentImpulse)) * ratio;
      if (!(kept <= max_momentum)) {
        refuse(op, "a step of " + num(h) + " after one of " +
                       num(1.0f / world.*member(inv_dt0_tag{})) +
                       " would scale a contact's impulse to " + num(kept) + ", above " +
                       num(max_momentum) + "; change the time step more gradually");
      }
    }
  }
}

void check_stepped(const char* op, const b2World& world, float time_step) {
  for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    const b2Vec2 v = b->GetLinearVelocity();
    const float w = b->GetAngularVelocity();
    if (!finite(b->GetPosition()) || !std::isfinite(b->GetAngle()) || !finite(v) ||
        !std::isfinite(w)) {
      refuse(op, "the step of " + num(time_step) + " left " + body_text(*b) + ", turned " +
                     num(b->GetAngle()) + ", moving at " + vec_text(v) + " and turning at " +
                     num(w) + ": the world's numbers overflowed; move or recreate the body " +
                     "and lower the speeds, forces, gravity or time step");
    }
  }
}

}  // namespace zelko::physics
