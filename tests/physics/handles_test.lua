-- Handles stay safe: bodies, fixtures, joints and vectors used after their
-- object is gone raise script errors; bad arguments are script errors.

local P = zelko.physics

local function raises(pattern, fn)
  local ok, err = pcall(fn)
  assert(not ok, "expected an error matching " .. pattern)
  assert(string.find(tostring(err), pattern, 1, true), "error was: " .. tostring(err))
end
local STALE = "not a userdata"

local function vec(x, y)
  local v = P.phy_vec2()
  v:val():Set(x, y)
  return v
end
local box = P.phy_polygon_shape()
b2PolygonShape_SetAsBox2(box:val(), 0.5, 0.5)
local function body_at(w, kind, x, y)
  local bd = P.phy_body_def()
  bd:val():type(kind)
  b2BodyDef_position(bd:val()):Set(x, y)
  local body = w:CreateBody(bd:val())
  b2Body_CreateFixture2(body, box:val(), 1)
  return body
end
local function distance_def(a, b)
  local dd = P.phy_distance_joint_def()
  dd:val():bodyA(a)
  dd:val():bodyB(b)
  return dd
end

local world = P.phy_world()
local w = world:val()

-- After DestroyBody: the body, its fixture, its joints and vectors into it.
local body = body_at(w, b2_dynamicBody, 0, 0)
local anchor = body_at(w, b2_staticBody, 0, 5)
local fixture = b2Body_CreateFixture2(body, box:val(), 2)
local pos = b2Body_GetPosition(body)
local jd = distance_def(anchor, body)
local joint = w:CreateJoint(jd:val())
assert(jd:val():bodyB() ~= nil)
w:DestroyBody(body)
raises(STALE, function() return body:GetAngle() end)
raises(STALE, function() return pos:x() end)
raises(STALE, function() w:DestroyBody(body) end)
raises(STALE, function() return b2Body_GetPosition(body) end)
raises(STALE, function() w:DestroyJoint(joint) end)
local fd = P.phy_fixture_def()
raises(STALE, function() fd:val():shape(fixture) end)
-- The definition no longer names the body that went.
assert(jd:val():bodyB() == nil and jd:val():bodyA() ~= nil)
raises("bodyB is null", function() w:CreateJoint(jd:val()) end)
-- A new body (Box2D reuses the memory) does not revive the old handles.
local fresh = body_at(w, b2_dynamicBody, 1, 1)
raises(STALE, function() return body:GetAngle() end)
assert(b2Body_GetPosition(fresh):x() == 1)

-- DestroyJoint ends the joint's handles, and vectors into it.
local md = P.phy_mouse_joint_def()
md:val():bodyA(anchor)
md:val():bodyB(fresh)
md:val():maxForce(10)
local mouse = w:CreateJoint(md:val())
local target = b2MouseJoint_GetTarget(mouse)
w:DestroyJoint(mouse)
raises(STALE, function() return target:x() end)
local t = vec(1, 1)
raises(STALE, function() b2MouseJoint_SetTarget(mouse, t:val()) end)

-- A collected world takes its bodies' handles with it.
local other = P.phy_world()
local ow = other:val()
local lost = body_at(ow, b2_dynamicBody, 0, 0)
local lost_pos = b2Body_GetPosition(lost)
other = nil
collectgarbage()
collectgarbage()
raises(STALE, function() return lost:GetMass() end)
raises(STALE, function() return lost_pos:y() end)
raises(STALE, function() ow:Step(1 / 60, 8, 3) end)

-- Handles made inside a coroutine are watched the same way: the coroutine
-- pushes them on its own stack.
local co_world, co_body, co_pos = coroutine.wrap(function()
  local cw = P.phy_world()
  local b = body_at(cw:val(), b2_dynamicBody, 3, 4)
  return cw, b, b2Body_GetPosition(b)
end)()
assert(co_pos:x() == 3 and co_body:GetMass() > 0)
co_world = nil
collectgarbage()
collectgarbage()
-- A world made meanwhile may take the freed memory.
local reuse = P.phy_world()
body_at(reuse:val(), b2_dynamicBody, 101, 50)
raises(STALE, function() return co_body:GetMass() end)
raises(STALE, function() return co_pos:x() end)

-- A collected value class takes the handles into its value with it.
local v = P.phy_vec2():val()
local bdv = P.phy_body_def()
local inside = b2BodyDef_position(bdv:val())
bdv = nil
collectgarbage()
collectgarbage()
raises(STALE, function() return v:x() end)
raises(STALE, function() return inside:x() end)

-- A value class whose val a script pointed at an object it does not own
-- lets go of it when that object goes: val reads as null afterwards, not as
-- a handle into freed memory. Each case makes the holder, the object to
-- point at, and what makes that object go.
local function gone_by_collecting(owner) return function() owner[1] = nil end end
local val_cases = {
  {"a vector owned by another value class", function()
    local owner = {P.phy_vec2()}
    return P.phy_vec2(), owner[1]:val(), gone_by_collecting(owner)
  end},
  {"a position inside a collected body definition", function()
    local owner = {P.phy_body_def()}
    return P.phy_vec2(), b2BodyDef_position(owner[1]:val()), gone_by_collecting(owner)
  end},
  {"a body's position, the body destroyed", function()
    local b = body_at(w, b2_dynamicBody, 7, 7)
    return P.phy_vec2(), b2Body_GetPosition(b), function() w:DestroyBody(b) end
  end},
  {"a mouse joint's target, the joint destroyed", function()
    local d = P.phy_mouse_joint_def()
    d:val():bodyA(anchor)
    d:val():bodyB(fresh)
    local j = w:CreateJoint(d:val())
    return P.phy_vec2(), b2MouseJoint_GetTarget(j), function() w:DestroyJoint(j) end
  end},
  {"a body's position, its world collected", function()
    local owner = {P.phy_world()}
    local b = body_at(owner[1]:val(), b2_dynamicBody, 8, 8)
    return P.phy_vec2(), b2Body_GetPosition(b), gone_by_collecting(owner)
  end},
  {"another world", function()
    local owner = {P.phy_world()}
    return P.phy_world(), owner[1]:val(), gone_by_collecting(owner)
  end},
  {"a distance joint definition, as a plain joint definition", function()
    local owner = {P.phy_distance_joint_def()}
    return P.phy_joint_def(), owner[1]:val(), gone_by_collecting(owner)
  end},
  {"another polygon shape", function()
    local owner = {P.phy_polygon_shape()}
    return P.phy_polygon_shape(), owner[1]:val(), gone_by_collecting(owner)
  end},
}
for _, case in ipairs(val_cases) do
  local name, make = case[1], case[2]
  local holder, target, go = make()
  local bystander = P.phy_vec2()
  bystander:val():Set(5, 6)
  holder:val(target)
  assert(holder:val() ~= nil, name)
  go()
  collectgarbage()
  collectgarbage()
  -- Objects made meanwhile may take the freed memory.
  local reuse = {P.phy_vec2(), P.phy_body_def(), P.phy_world(), P.phy_polygon_shape()}
  body_at(reuse[3]:val(), b2_dynamicBody, 0, 0)
  assert(holder:val() == nil, name .. ": val still set after its object went")
  -- Value classes that point at their own object keep it.
  assert(bystander:val():x() == 5 and bystander:val():y() == 6, name)
end

-- A fixture definition does not keep a collected shape.
local circle = P.phy_circle_shape()
local fdef = P.phy_fixture_def()
fdef:val():shape(circle:val())
circle = nil
collectgarbage()
collectgarbage()
assert(fdef:val():shape() == nil)
raises("the shape is null", function() b2Body_CreateFixture1(fresh, fdef:val()) end)

-- Bad arguments.
local empty = P.phy_polygon_shape()
raises("has no vertices", function() b2Body_CreateFixture2(fresh, empty:val(), 1) end)
raises("the body is null", function() w:DestroyBody(nil) end)
raises("body definition is null", function() w:CreateBody(nil) end)
raises("the gravity is null", function() w:SetGravity(nil) end)
raises("the force is null", function() b2Body_ApplyForceToCenter(fresh, nil) end)
raises("bodyA is null", function() w:CreateJoint(P.phy_distance_joint_def():val()) end)
local plain = P.phy_joint_def()
plain:val():bodyA(anchor)
plain:val():bodyB(fresh)
raises("makes no joint", function() w:CreateJoint(plain:val()) end)
local retyped = distance_def(anchor, fresh)
retyped:val():type(e_mouseJoint)
raises("needs type e_distanceJoint", function() w:CreateJoint(retyped:val()) end)
local elsewhere = P.phy_world()
local stranger = body_at(elsewhere:val(), b2_dynamicBody, 0, 0)
local mixed = distance_def(anchor, stranger)
raises("belongs to another world", function() w:CreateJoint(mixed:val()) end)
raises("belongs to another world", function() w:DestroyBody(stranger) end)
-- A distance joint handle is not a mouse joint: treated as no object.
local dj = w:CreateJoint(distance_def(anchor, fresh):val())
assert(dj ~= nil)
assert(b2MouseJoint_GetTarget(dj) == nil)
-- Methods on a null object are refused by the binding.
raises("this object is null", function() b2Body.GetAngle(nil) end)
-- A null first argument of a module function answers null or 0.
assert(b2Body_GetPosition(nil) == nil)
assert(b2Body_SetTransform(nil, t:val(), 0) == 0)
