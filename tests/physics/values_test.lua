-- The physics module's constants and the state of each new value class.

local P = zelko.physics
local function near(a, b) return math.abs(a - b) < 1e-6 end

local constants = {
  b2_staticBody = 0, b2_kinematicBody = 1, b2_dynamicBody = 2,
  e_unknownJoint = 0, e_revoluteJoint = 1, e_prismaticJoint = 2, e_distanceJoint = 3,
  e_pulleyJoint = 4, e_mouseJoint = 5, e_gearJoint = 6, e_wheelJoint = 7, e_weldJoint = 8,
  e_frictionJoint = 9, e_ropeJoint = 10,
}
for name, value in pairs(constants) do
  assert(_G[name] == value, name)
end

-- A new vector starts at (0, 0).
local v = P.phy_vec2()
assert(v:val():x() == 0 and v:val():y() == 0)
v:val():Set(3, 4)
assert(v:val():Length() == 5)
v:val():SetZero()
assert(v:val():x() == 0 and v:val():y() == 0)

local bd = P.phy_body_def()
local d = bd:val()
local body_defaults = {
  type = 0, angle = 0, angularVelocity = 0, linearDamping = 0, angularDamping = 0,
  allowSleep = true, awake = true, fixedRotation = false, bullet = false, active = true,
  gravityScale = 1,
}
for name, value in pairs(body_defaults) do
  assert(d[name](d) == value, "b2BodyDef." .. name)
end
local p = b2BodyDef_position(d)
assert(p:x() == 0 and p:y() == 0)
local lv = b2BodyDef_linearVelocity(d)
assert(lv:x() == 0 and lv:y() == 0)
-- The position is the definition's own: writes land in it.
p:Set(1, 2)
assert(b2BodyDef_position(d):y() == 2)

local circle = P.phy_circle_shape()
assert(circle:val():m_radius() == 0)

local fd = P.phy_fixture_def()
local f = fd:val()
assert(f:shape() == nil and near(f:friction(), 0.2) and f:restitution() == 0)
assert(f:density() == 0 and f:isSensor() == false)
f:shape(circle:val())
assert(f:shape() ~= nil)

local jd = P.phy_joint_def()
local j = jd:val()
assert(j:type() == 0 and j:bodyA() == nil and j:bodyB() == nil and j:collideConnected() == false)

local dd = P.phy_distance_joint_def()
local dj = dd:val()
assert(dj:type() == 3 and dj:length() == 1 and dj:frequencyHz() == 0 and dj:dampingRatio() == 0)
assert(dj:bodyA() == nil and dj:bodyB() == nil)
local a = b2DistanceJointDef_localAnchorA(dj)
local b = b2DistanceJointDef_localAnchorB(dj)
assert(a:x() == 0 and a:y() == 0 and b:x() == 0 and b:y() == 0)

local md = P.phy_mouse_joint_def()
local mj = md:val()
assert(mj:type() == 5 and mj:maxForce() == 0)
assert(near(mj:frequencyHz(), 5) and near(mj:dampingRatio(), 0.7))
local t = b2MouseJointDef_target(mj)
assert(t:x() == 0 and t:y() == 0)

-- Shapes are set through the module's functions.
local box = P.phy_polygon_shape()
assert(b2PolygonShape_SetAsBox2(box:val(), 1, 2) == 0)
local c = P.phy_vec2()
c:val():Set(1, 1)
assert(b2PolygonShape_SetAsBox4(box:val(), 1, 2, c:val(), 0.5) == 0)
local edge = P.phy_edge_shape()
local e1, e2 = P.phy_vec2(), P.phy_vec2()
e2:val():Set(4, 0)
assert(b2EdgeShape_Set2(edge:val(), e1:val(), e2:val()) == 0)
