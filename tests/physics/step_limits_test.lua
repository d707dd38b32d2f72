-- Finite values that still broke a step: lengths whose squares overflow
-- floats, masses, momenta, step lengths and joints that Box2D's solvers turn
-- into infinities and NaN, which then ended the process in an assertion of
-- its continuous collision or contact solver. Each is now a script error
-- naming the call and the value, and the
-- values at the edge of the limits keep working.

local P = zelko.physics

local keep = {}  -- value classes the worlds below use
local function k(v) keep[#keep + 1] = v return v end
local function vec(x, y) local v = k(P.phy_vec2()) v:val():Set(x, y) return v:val() end
local function body(w, kind, x, y, fields)
  local d = k(P.phy_body_def()):val()
  d:type(kind)
  b2BodyDef_position(d):Set(x, y)
  for name, v in pairs(fields or {}) do
    if name == "linearVelocity" then
      b2BodyDef_linearVelocity(d):Set(v[1], v[2])
    else
      d[name](d, v)
    end
  end
  return w:CreateBody(d)
end
local function box(b, hx, hy, density)
  local s = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox2(s, hx, hy)
  return b2Body_CreateFixture2(b, s, density)
end
local function box4(b, hx, hy, cx, cy, angle, density)
  local s = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox4(s, hx, hy, vec(cx, cy), angle)
  return b2Body_CreateFixture2(b, s, density)
end
local function circle(b, r, density, fields)
  local s = k(P.phy_circle_shape()):val()
  s:m_radius(r)
  local fd = k(P.phy_fixture_def()):val()
  fd:shape(s)
  fd:density(density)
  for name, v in pairs(fields or {}) do fd[name](fd, v) end
  return b2Body_CreateFixture1(b, fd)
end
local function distance(w, a, b, length, hz, ratio)
  local d = k(P.phy_distance_joint_def()):val()
  d:bodyA(a)
  d:bodyB(b)
  d:length(length)
  d:frequencyHz(hz)
  d:dampingRatio(ratio)
  return w:CreateJoint(d)
end
local function mouse(w, a, b, tx, ty, max_force, hz)
  local d = k(P.phy_mouse_joint_def()):val()
  d:bodyA(a)
  d:bodyB(b)
  b2MouseJointDef_target(d):Set(tx, ty)
  d:maxForce(max_force)
  if hz then d:frequencyHz(hz) end
  return w:CreateJoint(d)
end
local function finite(b)
  local p = b2Body_GetPosition(b)
  local x, y, a = p:x(), p:y(), b:GetAngle()
  return x == x and y == y and a == a and math.abs(x) < math.huge and math.abs(y) < math.huge
end

-- { what the error names, the calls on a new world }
local cases = {
  -- A ground box 1e20 wide: the closest-point search of continuous
  -- collision squares its coordinates.
  { "b2PolygonShape_SetAsBox2: hx is 1e+20", function(w)
    box(body(w, b2_dynamicBody, 0, 5), 1, 1, 1)
    box(body(w, b2_staticBody, 0, 0), 1e20, 1, 0)
    for _ = 1, 60 do w:Step(1 / 60, 8, 3) end
  end },
  { "b2PolygonShape_SetAsBox4: center is (0, -2e+08)", function(w)
    box4(body(w, b2_staticBody, 0, 0), 1, 1, 0, -2e8, 0, 0)
  end },
  { "CreateBody: position is (1e+09, 0)", function(w) body(w, b2_dynamicBody, 1e9, 0) end },
  { "b2Body_SetTransform: position is (0, -3e+30)", function(w)
    b2Body_SetTransform(body(w, b2_dynamicBody, 0, 0), vec(0, -3e30), 0)
  end },
  { "b2EdgeShape_Set2: the second vertex is (3e+31, 0)", function()
    b2EdgeShape_Set2(k(P.phy_edge_shape()):val(), vec(-9, -761), vec(3e31, 0))
  end },
  { "b2Body_CreateFixture1: the circle's m_radius is 1e+30", function(w)
    circle(body(w, b2_dynamicBody, 0, 0), 1e30, 1)
  end },
  { "CreateJoint: length is 3e+29", function(w)
    distance(w, body(w, b2_staticBody, 0, 0), body(w, b2_dynamicBody, 0, 1), 3e29, 0, 0)
  end },
  { "CreateJoint: target is (-3.2e+30, 0)", function(w)
    mouse(w, body(w, b2_staticBody, 0, 0), body(w, b2_dynamicBody, 0, 1), -3.2e30, 0, 1)
  end },
  -- A step of 1e-24 then one of 1.5e28: Box2D scales the impulses kept from
  -- the last step by their ratio, which overflowed.
  { "Step: timeStep is 1.4463e-24; a step is from 1e-06 to 1e+06", function(w)
    local ground = body(w, b2_staticBody, 9.1829663399546499e-24, -0.00021850192326372051,
                        { linearVelocity = { -196040.29157036482, 26.628517346026044 },
                          angle = -2.405873840235955e-05 })
    box4(ground, 2396.1917142920033, 4.0438244931268397, 0.014905759440755308, 5.7572676877410389,
         -9093616207550.5195, 0)
    local b = body(w, b2_dynamicBody, 1.6701707083647976, 4.598204552592966,
                   { linearVelocity = { 6.3175283417502293, -9.8388886771589412 },
                     angle = 4.7395797106463051e+22, angularVelocity = 0.00078758184483045579 })
    box4(b, 32.087259796584867, 7.6004666335591553, 4.2951046442993102, 1.6930784056083976e-05,
         -9.781821302537006, 1000)
    w:Step(1.4463015602538232e-24, 8, 3)
    w:Step(1.5618869428544531e+28, 8, 3)
  end },
  { "Step: timeStep is 1.5e+28", function(w) w:Step(1.5e28, 8, 3) end },
  -- A light ball spun by a large torque: its angular velocity overflows.
  { "Step: the body at (0, 1.5) would reach a velocity of", function(w)
    box(body(w, b2_staticBody, 0, 0), 10, 1, 0)
    local ball = body(w, b2_dynamicBody, 0, 1.5)
    circle(ball, 1e-5, 1e-5)
    b2Body_ApplyForce(ball, vec(1e5, 0), vec(0, 1e5))
    w:Step(1e5, 8, 3)
  end },
  -- A static body given a velocity by its definition pushes a heavy body
  -- through a soft distance joint.
  { "Step: the body at (6.0827e+07, 2020) would reach a velocity of (0, 1.73e+36)", function(w)
    local anchor = body(w, b2_staticBody, 60826959.8, 2020, { linearVelocity = { 0, 1.73e36 } })
    local heavy = body(w, b2_dynamicBody, -9.5, 0.1, { fixedRotation = true })
    box4(heavy, 0.84, 518645, 3917, -0.05, -1125868, 730241)
    distance(w, heavy, anchor, 34643759, 2121, 0.67)
    w:Step(0.1, 8, 3)
  end },
  -- Summed forces that overflow.
  { "b2Body_ApplyForceToCenter: the body at (0, 0) would hold a force of (inf, 0)", function(w)
    local b = body(w, b2_dynamicBody, 0, 0)
    box(b, 1, 1, 1)
    b2Body_ApplyForceToCenter(b, vec(3e38, 0))
    b2Body_ApplyForceToCenter(b, vec(3e38, 0))
  end },
  { "b2Body_ApplyForce: the body at (0, 0) would hold a force of (1, 1e+37) and a torque of inf", function(w)
    local b = body(w, b2_dynamicBody, 0, 0)
    box(b, 1, 1, 1)
    b2Body_ApplyForce(b, vec(1, 1e37), vec(1e8, 0))
  end },
  -- Masses outside what the solvers can invert.
  { "b2Body_CreateFixture2: the body's mass would be 4.11495e+19", function(w)
    box(body(w, b2_dynamicBody, 0, 0), 549139.4, 15565499.6, 1203534.1)
  end },
  { "b2Body_CreateFixture1: the body's mass would be 3.14159e-20", function(w)
    circle(body(w, b2_dynamicBody, 0, 0), 1e-10, 1)
  end },
  -- A spinning body whose centre of mass a fixture moves far.
  { "b2Body_CreateFixture2: the body turns at -6.6e+36 and the fixture moves its centre of mass", function(w)
    local b = body(w, b2_dynamicBody, 6.6, -9, { angularVelocity = -6.6e36 })
    box4(b, 3.9, 59.9, 174.8, 0, -230.6, 3.05)
  end },
  -- A mouse joint pulling a light ball by an anchor far from its centre.
  { "Step: the mouse joint on the body at (-2.285, 6.212) (mass 1.58", function(w)
    local a = body(w, b2_kinematicBody, -6143.7, -78.7)
    local ball = body(w, b2_dynamicBody, -2.285, 6.212)
    circle(ball, 0.000403, 3.0977e-05)
    mouse(w, a, ball, -1575.9, 6.05, 21.2)
    w:Step(1 / 60, 8, 3)
  end },
  -- A light ball turned fast by a torque, held by a mouse joint whose
  -- anchor is far outside the ball: the anchor's speed overflows.
  { "Step: the body at (0, 3085.4) would reach a velocity of", function(w)
    local a = body(w, b2_kinematicBody, -8.15, -4.6)
    local ball = body(w, b2_dynamicBody, 0, 3085.4)
    circle(ball, 4.549, 1.2954e-10)
    mouse(w, a, ball, -9.589, -7.432, 328480.9)
    b2Body_ApplyForce(ball, vec(-77714.08, -25461.49), vec(4.8810781e26, 15832540.45))
    w:Step(0.001, 8, 3)
  end },
  -- The impulses of a hard hit, kept from a step of 1e-6 and scaled to a
  -- step of 1e6.
  { "Step: a step of 1e+06 after one of 1e-06 would scale a contact's impulse", function(w)
    box(body(w, b2_staticBody, 0, 0), 10, 1, 0)
    local b = body(w, b2_dynamicBody, 0, 2, { linearVelocity = { 0, -1e21 } })
    box(b, 1, 1, 1000)
    w:Step(1e-6, 8, 3)
    w:Step(1e6, 8, 3)
  end },
  -- The steps below each left a body at NaN and reported success.
  -- A light, tiny ball struck sideways by a fast body: within the momentum
  -- limit, but the contact spins the ball past float range.
  { "Step: the body at (1.099e-09, 0) (mass 3.14159e-14, rotational inertia 1.5708e-34) could be turned at 2.8e+39", function(w)
    local striker = body(w, b2_dynamicBody, 0, 0, { linearVelocity = { 7e28, 7e28 } })
    circle(striker, 1e-9, 1e12, { friction = 1 })
    local ball = body(w, b2_dynamicBody, 1.1e-9 - 1e-12, 0)
    circle(ball, 1e-10, 1e6, { friction = 1 })
    w:Step(1 / 60, 8, 3)
  end },
  -- A light ball thrown by a huge gravity into a kinematic body.
  { "Step: the body at (-5.15858e-38, 52.089) would reach a velocity of (4.74061e+37, -9.78879e+36) and an angular velocity of 0 in a step of 10: a speed of 4.84062e+37 at its farthest point", function(w)
    circle(body(w, b2_kinematicBody, 5.39, -3.84, { linearVelocity = { -200.5, 0 }, fixedRotation = true }), 3433.08, 6.05)
    w:SetGravity(vec(4.7406097e36, -9.7887861e35))
    circle(body(w, b2_dynamicBody, -5.1585803e-38, 52.089018, { angle = -9.44787e32 }), 7.5436e-07, 0.2429)
    w:Step(10, 8, 3)
  end },
  -- A dynamic body without a fixture has no mass: the solvers treat it as
  -- immovable, so its speed counts with the heaviest body's mass.
  { "Step: the body at (-1.29065e-19, -622.183) would reach a velocity of (5.21078e-17, -2.24392e+36) and an angular velocity of 0 in a step of 0.001 (force (0, 0), torque 0, no mass of its own, pushing bodies of up to 15446.2", function(w)
    local fast = body(w, b2_dynamicBody, -1.2906496e-19, -622.18324, { linearVelocity = { 5.2107820e-17, -2.2439199e36 } })
    local ball = body(w, b2_dynamicBody, 1.1537877e-32, -3.9302262, { linearVelocity = { -8.5570258, 0 } })
    circle(ball, 190.15065, 0.13598020)
    mouse(w, ball, fast, 3.1018094, 865.35388, 5.7050387)
    w:Step(0.001, 8, 3)
  end },
  -- A spring far too stiff for the step and stretched far.
  { "Step: the distance joint between the body at (-6.66335, -1.98234e-17) and the body at (-1.08695e+06, -6.9399) (stiffness 4.23055e+36, stretched by 1.08694e+06) is too stiff for a step of 1", function(w)
    local heavy = body(w, b2_dynamicBody, -1086945.1, -6.9399041, { linearVelocity = { -4.8232629e-06, 0 } })
    circle(heavy, 806.51742, 83714.318)
    local spun = body(w, b2_dynamicBody, -6.6633543, -1.9823431e-17,
                      { linearVelocity = { -7.5414190, -0.00016109711 }, angularVelocity = -3064.5282, bullet = true })
    distance(w, spun, heavy, 2.4270153, 791461597638.33521, 0.67697365)
    w:Step(1, 8, 3)
  end },
  { "Step: the mouse joint on the body at (0, 5) (stiffness", function(w)
    local b = body(w, b2_dynamicBody, 0, 5)
    box(b, 5, 5, 10)
    mouse(w, body(w, b2_staticBody, 0, 0), b, 0, 0, 1, 1e16)
    w:Step(100, 8, 3)
  end },
  -- A bounce that throws the body off at an infinite speed.
  { "Step: a restitution of 3e+38 would throw a body hit at 10.1667 off at 3.05e+39", function(w)
    box(body(w, b2_staticBody, 0, 0), 10, 1, 0)
    circle(body(w, b2_dynamicBody, 0, 1.9, { linearVelocity = { 0, -10 } }), 1, 1, { restitution = 3e38 })
    w:Step(1 / 60, 8, 3)
  end },
}

for i, case in ipairs(cases) do
  local expected, calls = case[1], case[2]
  local world = P.phy_world()
  local w = world:val()
  local ok, err = pcall(calls, w)
  assert(not ok, "case " .. i .. " (" .. expected .. ") raised no error")
  assert(string.find(tostring(err), expected, 1, true),
         "case " .. i .. ": expected '" .. expected .. "', got: " .. tostring(err))
end

-- A soft distance joint between two bodies without mass (static and
-- kinematic) left both at NaN after one step.
do
  local world = P.phy_world()
  local w = world:val()
  local ground = body(w, b2_staticBody, -1257.5, 10863.8)
  local mover = body(w, b2_kinematicBody, -71630.4, -0.0237, { angle = -0.0806, fixedRotation = true })
  distance(w, ground, mover, 5.3e-05, 0.0028, 0.53)
  for _ = 1, 3 do w:Step(0.1, 8, 3) end
  assert(finite(ground) and finite(mover), "a spring between massless bodies made NaN")
end

-- Values at the edge of the limits keep working.
do
  local world = P.phy_world()
  local w = world:val()
  local ground = body(w, b2_staticBody, 0, -1e8)
  box(ground, 1e8, 1e8, 0)
  local far = body(w, b2_dynamicBody, -1e8, 1e8)
  box4(far, 1, 1, 0, 0, 0, 1)
  b2Body_SetTransform(far, vec(1e8, -1e8), 0)
  local heavy = body(w, b2_dynamicBody, 0, 5)
  box(heavy, 0.5, 0.5, 1e15 / 1.0001)           -- just under the heaviest mass
  local light = body(w, b2_dynamicBody, 5, 5)
  circle(light, 1e-7, 1e-15 / (math.pi * 1e-14) * 1.001)  -- just over the lightest
  distance(w, ground, heavy, 1e8, 0, 0)
  mouse(w, ground, heavy, 1e8, -1e8, 1)
  w:Step(1e-6, 8, 3)
  w:Step(1 / 60, 8, 3)
  w:Step(1e6, 8, 3)
  w:Step(0, 8, 3)
  w:Step(-1, 8, 3)
  for _, b in ipairs({ far, heavy, light }) do assert(finite(b)) end
end
print("step limits: " .. #cases .. " refused")
