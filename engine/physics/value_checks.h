// Checks of the values scripts hand to Box2D, made before Box2D sees them.
//
// Box2D's own assertions end the whole process (a script's pcall cannot
// catch them), and a NaN or infinity that gets into a world spreads to every
// body it touches. So each value Box2D asserts on, and each number that would
// be stored in a world, is checked here first; a bad one throws
// std::invalid_argument (a script error) naming the call and the value.
// Values that pass reach Box2D unchanged.
#pragma once

#include <box2d/box2d.h>

namespace zelko::physics {

// A finite number or vector.
void check_finite(const char* op, const char* what, float v);
void check_finite(const char* op, const char* what, const b2Vec2& v);
// A finite number, 0 or above.
void check_not_negative(const char* op, const char* what, float v);

// A joint's spring as Box2D gets it (converted from the frequency, damping
// ratio and the bodies' masses): a frequency too high for the masses
// overflows.
void check_spring(const char* op, float stiffness, float damping);

// Everything b2World::CreateBody reads from a definition.
void check_body_def(const char* op, const b2BodyDef& def);

// A shape about to become a fixture: not null, a polygon with vertices, a
// circle with a finite radius of 0 or more.
void check_shape(const b2Shape* shape, const char* op);

// A fixture of the shape and density on the body: the density, and, when the
// body's mass is recomputed (a dynamic body, density above 0), what Box2D
// asserts on while it does so: the polygon's area and the body's rotational
// inertia about its centre of mass. The shape has passed check_shape.
void check_fixture_mass(const char* op, const b2Body* body, const b2Shape* shape, float density);

// A fixture definition's own numbers (friction, restitution, density).
void check_fixture_def(const char* op, const b2FixtureDef& def);

}  // namespace zelko::physics
