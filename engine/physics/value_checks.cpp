#include "physics/value_checks.h"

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

std::string vec_text(const b2Vec2& v) { return "(" + num(v.x) + ", " + num(v.y) + ")"; }

[[noreturn]] void refuse(const char* op, const std::string& why) {
  throw std::invalid_argument(std::string(op) + ": " + why);
}

bool finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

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
  check_finite(op, "position", def.position);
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
  if (mass > 0.0f) center *= 1.0f / mass;
  if (inertia > 0.0f && !body->IsFixedRotation()) {
    inertia -= mass * b2Dot(center, center);
    if (!(inertia > 0.0f)) {
      refuse(op, "the body's rotational inertia about its centre of mass would be " +
                     num(inertia) +
                     " (the shape is too small for its distance from the body's origin); "
                     "it must be above 0");
    }
  }
}

}  // namespace zelko::physics
