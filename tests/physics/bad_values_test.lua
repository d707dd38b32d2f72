-- Values Box2D asserts on (its assertions end the process, past any pcall)
-- and numbers that would put a NaN or an infinity into a world: each is a
-- script error naming the call and the value, the world keeps working, and
-- the values at the edge of what is allowed keep working.

local P = zelko.physics
local NAN, INF = 0 / 0, math.huge

local keep = {}  -- value classes the cases below must outlive
local function vec(x, y)
  local v = P.phy_vec2()
  v:val():Set(x, y)
  keep[#keep + 1] = v
  return v:val()
end
local function box(hx, hy)
  local s = P.phy_polygon_shape()
  b2PolygonShape_SetAsBox2(s:val(), hx, hy)
  keep[#keep + 1] = s
  return s:val()
end
local function circle(r)
  local s = P.phy_circle_shape()
  s:val():m_radius(r)
  keep[#keep + 1] = s
  return s:val()
end
local function body_def(fields)
  local bd = P.phy_body_def()
  local d = bd:val()
  d:type(b2_dynamicBody)
  for k, v in pairs(fields or {}) do
    if k == "position" then
      b2BodyDef_position(d):Set(v[1], v[2])
    elseif k == "linearVelocity" then
      b2BodyDef_linearVelocity(d):Set(v[1], v[2])
    else
      d[k](d, v)
    end
  end
  keep[#keep + 1] = bd
  return d
end
local function fixture_def(shape, fields)
  local fd = P.phy_fixture_def()
  local d = fd:val()
  d:shape(shape)
  d:density(1)
  for k, v in pairs(fields) do d[k](d, v) end
  keep[#keep + 1] = fd
  return d
end

local world = P.phy_world()
local w = world:val()
local ground = w:CreateBody(body_def({ type = b2_staticBody }))
b2Body_CreateFixture2(ground, box(20, 0.5), 0)
local function dynamic(x, y)
  return w:CreateBody(body_def({ position = { x, y } }))
end
local body = dynamic(0, 3)
b2Body_CreateFixture2(body, box(0.5, 0.5), 1)
local other = dynamic(3, 3)
b2Body_CreateFixture2(other, box(0.5, 0.5), 1)
local far_box = P.phy_polygon_shape()
b2PolygonShape_SetAsBox4(far_box:val(), 0.01, 0.01, vec(10000, 0), 0)
local function distance(fields)
  local dd = P.phy_distance_joint_def()
  local d = dd:val()
  d:bodyA(ground)
  d:bodyB(body)
  for k, v in pairs(fields) do d[k](d, v) end
  keep[#keep + 1] = dd
  return d
end
local function mouse(fields)
  local md = P.phy_mouse_joint_def()
  local d = md:val()
  d:bodyA(ground)
  d:bodyB(body)
  d:maxForce(100)
  for k, v in pairs(fields) do d[k](d, v) end
  keep[#keep + 1] = md
  return d
end
local mouse_joint = w:CreateJoint(mouse({}))

-- { what the error names, the call }
local cases = {
  -- Body definitions.
  { "CreateBody: position is (nan, 0)", function() w:CreateBody(body_def({ position = { NAN, 0 } })) end },
  { "CreateBody: position is (0, inf)", function() w:CreateBody(body_def({ position = { 0, INF } })) end },
  { "CreateBody: linearVelocity is (nan, 1)",
    function() w:CreateBody(body_def({ linearVelocity = { NAN, 1 } })) end },
  { "CreateBody: angle is nan", function() w:CreateBody(body_def({ angle = NAN })) end },
  { "CreateBody: angularVelocity is -inf", function() w:CreateBody(body_def({ angularVelocity = -INF })) end },
  { "CreateBody: angularDamping is -1", function() w:CreateBody(body_def({ angularDamping = -1 })) end },
  { "CreateBody: linearDamping is -0.5", function() w:CreateBody(body_def({ linearDamping = -0.5 })) end },
  { "CreateBody: linearDamping is nan", function() w:CreateBody(body_def({ linearDamping = NAN })) end },
  { "CreateBody: gravityScale is nan", function() w:CreateBody(body_def({ gravityScale = NAN })) end },
  { "CreateBody: type is 7", function() w:CreateBody(body_def({ type = 7 })) end },
  { "CreateBody: type is -1", function() w:CreateBody(body_def({ type = -1 })) end },
  -- Joints.
  { "CreateJoint: bodyA and bodyB are the same body",
    function() w:CreateJoint(distance({ bodyA = body })) end },
  { "CreateJoint: bodyA and bodyB are the same body",
    function() w:CreateJoint(mouse({ bodyA = body })) end },
  { "CreateJoint: a distance joint definition needs type e_distanceJoint",
    function() w:CreateJoint(distance({ type = 99 })) end },
  { "CreateJoint: length is nan", function() w:CreateJoint(distance({ length = NAN })) end },
  { "CreateJoint: frequencyHz is inf", function() w:CreateJoint(distance({ frequencyHz = INF })) end },
  { "CreateJoint: dampingRatio is nan", function() w:CreateJoint(distance({ dampingRatio = NAN })) end },
  { "CreateJoint: frequencyHz and dampingRatio give a stiffness of inf",
    function() w:CreateJoint(distance({ frequencyHz = 1e38 })) end },
  { "CreateJoint: localAnchorA is (nan, 0)", function()
    local d = distance({})
    b2DistanceJointDef_localAnchorA(d):Set(NAN, 0)
    w:CreateJoint(d)
  end },
  { "CreateJoint: maxForce is -1", function() w:CreateJoint(mouse({ maxForce = -1 })) end },
  { "CreateJoint: frequencyHz is -5", function() w:CreateJoint(mouse({ frequencyHz = -5 })) end },
  { "CreateJoint: dampingRatio is nan", function() w:CreateJoint(mouse({ dampingRatio = NAN })) end },
  { "CreateJoint: target is (inf, 0)", function()
    local d = mouse({})
    b2MouseJointDef_target(d):Set(INF, 0)
    w:CreateJoint(d)
  end },
  -- Shapes and fixtures.
  { "b2PolygonShape_SetAsBox2: hx is nan", function() box(NAN, 1) end },
  { "b2PolygonShape_SetAsBox2: hy is inf", function() box(1, INF) end },
  { "b2PolygonShape_SetAsBox4: center is (nan, 0)", function()
    b2PolygonShape_SetAsBox4(P.phy_polygon_shape():val(), 1, 1, vec(NAN, 0), 0)
  end },
  { "b2PolygonShape_SetAsBox4: angle is inf", function()
    b2PolygonShape_SetAsBox4(P.phy_polygon_shape():val(), 1, 1, vec(0, 0), INF)
  end },
  { "b2EdgeShape_Set2: the second vertex is (1, nan)", function()
    b2EdgeShape_Set2(P.phy_edge_shape():val(), vec(0, 0), vec(1, NAN))
  end },
  { "b2Body_CreateFixture2: the polygon's area is 0", function() b2Body_CreateFixture2(body, box(0, 0), 1) end },
  { "b2Body_CreateFixture2: the polygon's area is 4e-10",
    function() b2Body_CreateFixture2(body, box(1e-5, 1e-5), 1) end },
  { "b2Body_CreateFixture2: the polygon's area is -4", function() b2Body_CreateFixture2(body, box(-1, 1), 1) end },
  { "b2Body_CreateFixture1: the polygon's area is 0",
    function() b2Body_CreateFixture1(body, fixture_def(box(0, 1), {})) end },
  { "b2Body_CreateFixture2: the body's rotational inertia about its centre of mass would be",
    function() b2Body_CreateFixture2(dynamic(5, 5), far_box:val(), 1) end },
  { "b2Body_CreateFixture2: density is -1", function() b2Body_CreateFixture2(body, box(1, 1), -1) end },
  { "b2Body_CreateFixture2: density is nan", function() b2Body_CreateFixture2(body, box(1, 1), NAN) end },
  { "b2Body_CreateFixture2: density 1e+38 is too large for the shape",
    function() b2Body_CreateFixture2(body, box(1, 1), 1e38) end },
  { "b2Body_CreateFixture1: density is inf",
    function() b2Body_CreateFixture1(body, fixture_def(box(1, 1), { density = INF })) end },
  { "b2Body_CreateFixture1: friction is -0.5",
    function() b2Body_CreateFixture1(body, fixture_def(box(1, 1), { friction = -0.5 })) end },
  { "b2Body_CreateFixture1: restitution is nan",
    function() b2Body_CreateFixture1(body, fixture_def(box(1, 1), { restitution = NAN })) end },
  { "b2Body_CreateFixture1: the circle's m_radius is nan",
    function() b2Body_CreateFixture1(body, fixture_def(circle(NAN), {})) end },
  { "b2Body_CreateFixture1: the circle's m_radius is -1",
    function() b2Body_CreateFixture1(body, fixture_def(circle(-1), {})) end },
  -- Bodies, joints and the world.
  { "b2Body_SetTransform: position is (nan, 0)", function() b2Body_SetTransform(body, vec(NAN, 0), 0) end },
  { "b2Body_SetTransform: angle is inf", function() b2Body_SetTransform(body, vec(0, 3), INF) end },
  { "b2Body_ApplyForceToCenter: force is (0, nan)", function() b2Body_ApplyForceToCenter(body, vec(0, NAN)) end },
  { "b2Body_ApplyForce: force is (inf, 0)", function() b2Body_ApplyForce(body, vec(INF, 0), vec(0, 0)) end },
  { "b2Body_ApplyForce: point is (nan, nan)", function() b2Body_ApplyForce(body, vec(1, 0), vec(NAN, NAN)) end },
  { "b2MouseJoint_SetTarget: target is (nan, 0)", function() b2MouseJoint_SetTarget(mouse_joint, vec(NAN, 0)) end },
  { "SetGravity: the gravity is (0, nan)", function() w:SetGravity(vec(0, NAN)) end },
  { "Step: timeStep is inf", function() w:Step(INF, 8, 3) end },
  { "Step: timeStep is nan", function() w:Step(NAN, 8, 3) end },
}

for i, case in ipairs(cases) do
  local expected, call = case[1], case[2]
  local ok, err = pcall(call)
  assert(not ok, "case " .. i .. " (" .. expected .. ") raised no error")
  assert(string.find(tostring(err), expected, 1, true),
         "case " .. i .. ": expected '" .. expected .. "', got: " .. tostring(err))
end

-- Values at the edge of what is allowed keep working as before.
b2Body_CreateFixture2(body, box(0, 0), 0)              -- no density: no mass to compute
b2Body_CreateFixture2(body, box(-0.5, -0.5), 1)        -- both half-widths negative: the same box
b2Body_CreateFixture2(ground, box(-1, 1), 1)           -- a static body's mass is not computed
b2Body_CreateFixture1(other, fixture_def(circle(0), { friction = 0, restitution = -1 }))
b2Body_CreateFixture2(w:CreateBody(body_def({ linearDamping = 0, angularDamping = 0, gravityScale = -2 })),
                      box(1e-3, 1e-3), 1)
local fixed = w:CreateBody(body_def({ fixedRotation = true }))
b2Body_CreateFixture2(fixed, far_box:val(), 1)         -- no rotation: no inertia to compute
w:CreateJoint(distance({ bodyB = other, length = -1, frequencyHz = -1 }))
w:CreateJoint(mouse({ maxForce = 0, frequencyHz = 0, dampingRatio = 0 }))
w:Step(0, 8, 3)
w:Step(-1, -1, -1)

-- The world still steps, and its bodies hold finite numbers.
for _ = 1, 120 do w:Step(1 / 60, 8, 3) end
for _, b in ipairs({ body, other, fixed }) do
  local p = b2Body_GetPosition(b)
  assert(p:x() == p:x() and p:y() == p:y() and math.abs(p:y()) < 1e6, "a body left the world")
  assert(b:GetAngle() == b:GetAngle())
end
print("bad values refused: " .. #cases)
