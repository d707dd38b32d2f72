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

// The largest coordinate or size, in world units, a script may give:
// positions, half-widths, centres, vertices, radii, anchors, targets and
// joint lengths. Box2D's distance and time-of-impact code squares and
// multiplies coordinate differences in float; beyond about 1e19 a square
// overflows, the closest-point search turns to NaN and continuous collision
// ends the process with an assertion. Inside this limit every such product
// stays finite, and bodies cannot move past it either: near 6.7e7 a float
// step is larger than the farthest Box2D moves a body in one step (2 units).
inline constexpr float max_length = 1e8f;
// A length or coordinate (vector) from -max_length to max_length.
void check_length(const char* op, const char* what, float v);
void check_length(const char* op, const char* what, const b2Vec2& v);

// A joint's spring as Box2D gets it (converted from the frequency, damping
// ratio and the bodies' masses): a frequency too high for the masses
// overflows.
void check_spring(const char* op, float stiffness, float damping);

// Everything b2World::CreateBody reads from a definition.
void check_body_def(const char* op, const b2BodyDef& def);

// A shape about to become a fixture: not null, a polygon with vertices, a
// circle with a finite radius of 0 or more.
void check_shape(const b2Shape* shape, const char* op);

// The lightest and heaviest a dynamic body with mass may be. Box2D's joint
// and contact solvers invert 2x2 matrices made of inverse masses: far
// outside this range their determinant underflows or overflows, and the
// inverse holds infinities and NaN.
inline constexpr float min_mass = 1e-15f;
inline constexpr float max_mass = 1e15f;

// A fixture of the shape and density on the body: the density, and, when the
// body's mass is recomputed (a dynamic body, density above 0), what Box2D
// asserts on while it does so (the polygon's area, the body's rotational
// inertia about its centre of mass) and the body's mass from min_mass to
// max_mass. The shape has passed check_shape.
void check_fixture_mass(const char* op, const b2Body* body, const b2Shape* shape, float density);

// A fixture definition's own numbers (friction, restitution, density).
void check_fixture_def(const char* op, const b2FixtureDef& def);

// A force about to be applied to the body (at the point, or at its centre of
// mass when the point is null): the body's summed force and torque must stay
// finite.
void check_force(const char* op, const b2Body* body, const b2Vec2& force, const b2Vec2* point);

// The shortest and longest step (seconds): Box2D divides lengths by the
// step and multiplies forces and stiffnesses with it.
inline constexpr float min_time_step = 1e-6f;
inline constexpr float max_time_step = 1e6f;
// The largest momentum (mass times speed) a body may reach in a step, and
// the largest impulse a contact may carry into it. Box2D's solvers multiply
// impulses with lengths up to a few times max_length; inside this bound those
// products stay finite.
inline constexpr float max_momentum = 1e28f;
// The fastest a body's farthest point may move, and the fastest it may turn
// (radians per second), in a step. The contact solver multiplies angular
// velocities with lever arms up to a few times max_length and sums them with
// speeds: inside this bound those stay finite. A light body can be fast
// within max_momentum, and a contact then spins a small one faster still.
inline constexpr float max_speed = 1e29f;

// The world's state before it steps by time_step (finite; 0 or less steps
// nothing): every body's placement and velocities finite, the step from
// min_time_step to max_time_step, the momentum each body reaches when the
// step integrates its forces, gravity and mass (as Box2D does it) within
// max_momentum, every mouse joint's effective mass invertible in float, and
// the contacts' impulses of the last step, scaled to this one, within
// max_momentum too. Box2D clamps what a body moves in one step, but an infinite
// velocity or impulse becomes NaN there, spreads through the contacts and
// ends the process in an assertion of the contact solver or of continuous
// collision.
void check_step(const char* op, b2World& world, float time_step);

// The most solver iterations of either kind one step may ask for. Box2D
// runs every velocity iteration over every island whatever the count, so
// one Step(dt, 2^31 - 1, ...) held the frame for minutes; games use a few
// (8 and 3 are usual), tens at most.
inline constexpr int max_iterations = 1000;
// Both counts of a step at most max_iterations (0 or less: none of that kind).
void check_iterations(const char* op, int velocity_iterations, int position_iterations);

// The world after a step: a body whose placement or velocity came out
// infinite or NaN is a script error naming it, so a step that broke the
// world never reports success. The checks before the step keep ordinary and
// extreme scenes alike from getting here; this catches what they miss.
void check_stepped(const char* op, const b2World& world, float time_step);

}  // namespace zelko::physics
