-- Worlds stepping bodies: free fall, gravity, a rigid distance joint, a
-- mouse joint, forces and world points.

local P = zelko.physics

local function vec(x, y)
  local v = P.phy_vec2()
  v:val():Set(x, y)
  return v
end

local keep = {}  -- value classes whose objects the world's bodies use
local function body_at(w, kind, x, y, shape)
  local bd = P.phy_body_def()
  bd:val():type(kind)
  b2BodyDef_position(bd:val()):Set(x, y)
  local body = w:CreateBody(bd:val())
  if shape then
    keep[#keep + 1] = shape
    b2Body_CreateFixture2(body, shape:val(), 1)
  end
  return body
end
local function box(hx, hy)
  local s = P.phy_polygon_shape()
  b2PolygonShape_SetAsBox2(s:val(), hx, hy)
  return s
end

-- Gravity.
local world = P.phy_world()
local w = world:val()
local g = w:GetGravity()
assert(g:x() == 0 and g:y() == -10)
local g2 = vec(1, 2)
w:SetGravity(g2:val())
local again = w:GetGravity()
assert(again:x() == 1 and again:y() == 2)
-- Both results show one vector, which the last call filled.
assert(g:x() == 1 and g:y() == 2)
local down = vec(0, -10)
w:SetGravity(down:val())

-- Free fall from y = 10: 60 steps of 1/60 s.
local faller = body_at(w, b2_dynamicBody, 0, 10, box(0.5, 0.5))
for _ = 1, 60 do w:Step(1 / 60, 8, 3) end
local y = b2Body_GetPosition(faller):y()
assert(string.format("%.4f", y) == "4.9167", "free fall gave " .. y)
assert(b2Body_GetPosition(faller):x() == 0)
assert(math.abs(faller:GetMass() - 1) < 1e-6)

-- A frequency-0 distance joint is rigid: the pendulum keeps its length.
local pw = P.phy_world()
local p = pw:val()
local pivot = body_at(p, b2_staticBody, 0, 10)
local circle = P.phy_circle_shape()
circle:val():m_radius(0.25)
local fd = P.phy_fixture_def()
fd:val():shape(circle:val())
fd:val():density(1)
local bob = body_at(p, b2_dynamicBody, 3, 10)
b2Body_CreateFixture1(bob, fd:val())
local dd = P.phy_distance_joint_def()
local dj = dd:val()
dj:bodyA(pivot)
dj:bodyB(bob)
dj:length(3)
local joint = p:CreateJoint(dj)
assert(joint ~= nil)
for i = 1, 180 do
  p:Step(1 / 60, 8, 3)
  local pos = b2Body_GetPosition(bob)
  local dist = math.sqrt(pos:x() ^ 2 + (pos:y() - 10) ^ 2)
  assert(string.format("%.3f", dist) == "3.000", "step " .. i .. " distance " .. dist)
end
assert(b2Body_GetPosition(bob):y() < 9, "the pendulum swings")

-- A mouse joint at 5 Hz, damping 0.7, drags its body to the target.
local mw = P.phy_world()
local m = mw:val()
local none = vec(0, 0)
m:SetGravity(none:val())
local ground = body_at(m, b2_staticBody, 0, 0)
local dragged = body_at(m, b2_dynamicBody, 0, 0, box(0.5, 0.5))
local md = P.phy_mouse_joint_def()
local mj = md:val()
mj:bodyA(ground)
mj:bodyB(dragged)
mj:maxForce(1000 * dragged:GetMass())
local mouse = m:CreateJoint(mj)
local target = vec(5, 0)
assert(b2MouseJoint_SetTarget(mouse, target:val()) == 0)
assert(b2MouseJoint_GetTarget(mouse):x() == 5)
for _ = 1, 60 do m:Step(1 / 60, 8, 3) end
local x = b2Body_GetPosition(dragged):x()
assert(math.abs(x - 5) < 0.01, "mouse joint reached x = " .. x)

-- Forces: nothing for a static body; a sleeping dynamic body wakes.
local fw = P.phy_world()
local f = fw:val()
f:SetGravity(none:val())
local still = body_at(f, b2_staticBody, 0, 0, box(1, 1))
local push = vec(100, 0)
assert(b2Body_ApplyForceToCenter(still, push:val()) == 0)
local mover = body_at(f, b2_dynamicBody, 5, 0, box(0.5, 0.5))
mover:SetAwake(false)
assert(not mover:IsAwake())
assert(b2Body_ApplyForceToCenter(mover, push:val()) == 0)
assert(mover:IsAwake())
f:Step(1 / 60, 8, 3)
assert(b2Body_GetPosition(still):x() == 0)
assert(b2Body_GetPosition(mover):x() > 5)
-- A force off the centre turns the body.
local spinner = body_at(f, b2_dynamicBody, 0, 5, box(0.5, 0.5))
local up, edge = vec(0, 100), vec(0.5, 5)
assert(b2Body_ApplyForce(spinner, up:val(), edge:val()) == 0)
f:Step(1 / 60, 8, 3)
assert(spinner:GetAngle() > 0)
-- ClearForces and the automatic clearing switch are reachable.
f:SetAutoClearForces(false)
f:ClearForces()
f:SetAllowSleeping(false)
assert(mover:IsActive())
mover:SetActive(false)
assert(not mover:IsActive())

-- World points: (0, 0) is the position; both results are one vector.
local tw = P.phy_world()
local t = tw:val()
local turned = body_at(t, b2_dynamicBody, 2, 3)
local at, zero, unit = vec(2, 3), vec(0, 0), vec(1, 0)
assert(b2Body_SetTransform(turned, at:val(), math.pi / 2) == 0)
local origin = b2Body_GetWorldPoint(turned, zero:val())
assert(origin:x() == 2 and origin:y() == 3)
local other = b2Body_GetWorldPoint(turned, unit:val())
assert(math.abs(other:x() - 2) < 1e-5 and math.abs(other:y() - 4) < 1e-5)
assert(math.abs(origin:y() - 4) < 1e-5, "the first result shows the second call")
