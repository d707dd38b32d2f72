-- One Step asking for an unbounded number of solver iterations: Box2D runs
-- every velocity iteration over every island, so Step(dt, 2^31 - 1, 3) held
-- the frame for minutes. Counts above the limit are a script error naming
-- the call and the count, nothing is stepped, and counts up to the limit
-- (and 0 or below, which iterate nothing) still step.

local P = zelko.physics

local keep = {}  -- value classes the worlds below use
local function k(v) keep[#keep + 1] = v return v end

-- A world with a box falling onto the ground from just above it, so the
-- step has a contact to iterate over.
local function resting_box()
  local world = P.phy_world()
  local w = world:val()
  local s = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox2(s, 10, 0.5)
  b2Body_CreateFixture2(w:CreateBody(k(P.phy_body_def()):val()), s, 0)
  local d = k(P.phy_body_def()):val()
  d:type(b2_dynamicBody)
  b2BodyDef_position(d):Set(0, 1.05)
  local box = w:CreateBody(d)
  local b = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox2(b, 0.5, 0.5)
  b2Body_CreateFixture2(box, b, 1)
  return world, w, box
end

local function y(body) return b2Body_GetPosition(body):y() end

-- { velocity iterations, position iterations, what the error names }
local refused = {
  { 1001, 3, "Step: velocityIterations is 1001; a step runs at most 1000" },
  { 8, 1001, "Step: positionIterations is 1001; a step runs at most 1000" },
  { 2 ^ 31 - 1, 3, "velocityIterations is 2147483647" },
  { 8, 2 ^ 31 - 1, "positionIterations is 2147483647" },
  { 2 ^ 31 - 1, 2 ^ 31 - 1, "velocityIterations is 2147483647" },
}
for i, case in ipairs(refused) do
  local world, w, box = resting_box()
  local before = y(box)
  local ok, err = pcall(w.Step, w, 1 / 60, case[1], case[2])
  assert(not ok, "case " .. i .. " (" .. case[3] .. ") raised no error")
  assert(string.find(tostring(err), case[3], 1, true),
         "case " .. i .. ": expected '" .. case[3] .. "', got: " .. tostring(err))
  assert(y(box) == before, "case " .. i .. ": a refused step moved the box")
  w:Step(1 / 60, 8, 3)  -- the world goes on
  assert(y(box) < before, "case " .. i .. ": the next step did not move the box")
end

-- Counts up to the limit step as before.
for _, counts in ipairs({ { 1000, 1000 }, { 8, 3 }, { 0, 0 }, { -5, -5 } }) do
  local world, w, box = resting_box()
  local before = y(box)
  w:Step(1 / 60, counts[1], counts[2])
  assert(y(box) < before, "Step(" .. counts[1] .. ", " .. counts[2] .. ") did not move the box")
end
