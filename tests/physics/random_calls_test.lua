-- Random calls into the physics module, with fixed seeds: bodies of every
-- type (bullets too) with boxes, circles and edges, distance and mouse
-- joints, transforms, forces, gravity and steps of many lengths, with
-- numbers from ordinary to near the float limits. Whatever a call is given,
-- it either works or raises a script error naming the call; the process
-- never ends inside Box2D.

local P = zelko.physics

local keep = {}  -- value classes whose objects the worlds use
local function k(v) keep[#keep + 1] = v return v end
local function vec(x, y) local v = k(P.phy_vec2()) v:val():Set(x, y) return v:val() end

local W, B = {}, {}
local calls = {}
function calls.world(i) W[i] = P.phy_world() end
function calls.body(wi, bi, t, x, y, vx, vy, a, av, bullet, fixed)
  local d = k(P.phy_body_def()):val()
  d:type(t)
  b2BodyDef_position(d):Set(x, y)
  b2BodyDef_linearVelocity(d):Set(vx, vy)
  d:angle(a)
  d:angularVelocity(av)
  d:bullet(bullet)
  d:fixedRotation(fixed)
  B[bi] = { b = W[wi]:val():CreateBody(d), wi = wi }
end
local function attach(bi, shape, density)
  local fd = k(P.phy_fixture_def()):val()
  fd:shape(shape)
  fd:density(density)
  b2Body_CreateFixture1(B[bi].b, fd)
end
function calls.box(bi, hx, hy, density)
  local s = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox2(s, hx, hy)
  attach(bi, s, density)
end
function calls.box4(bi, hx, hy, cx, cy, angle, density)
  local s = k(P.phy_polygon_shape()):val()
  b2PolygonShape_SetAsBox4(s, hx, hy, vec(cx, cy), angle)
  b2Body_CreateFixture2(B[bi].b, s, density)
end
function calls.circle(bi, r, density)
  local s = k(P.phy_circle_shape()):val()
  s:m_radius(r)
  attach(bi, s, density)
end
function calls.edge(bi, x1, y1, x2, y2, density)
  local s = k(P.phy_edge_shape()):val()
  b2EdgeShape_Set2(s, vec(x1, y1), vec(x2, y2))
  attach(bi, s, density)
end
function calls.transform(bi, x, y, a) b2Body_SetTransform(B[bi].b, vec(x, y), a) end
function calls.force(bi, fx, fy) b2Body_ApplyForceToCenter(B[bi].b, vec(fx, fy)) end
function calls.force_at(bi, fx, fy, px, py) b2Body_ApplyForce(B[bi].b, vec(fx, fy), vec(px, py)) end
function calls.gravity(wi, x, y) W[wi]:val():SetGravity(vec(x, y)) end
function calls.distance(ai, bi, length, hz, ratio)
  local d = k(P.phy_distance_joint_def()):val()
  d:bodyA(B[ai].b)
  d:bodyB(B[bi].b)
  d:length(length)
  d:frequencyHz(hz)
  d:dampingRatio(ratio)
  W[B[ai].wi]:val():CreateJoint(d)
end
function calls.mouse(ai, bi, tx, ty, max_force)
  local d = k(P.phy_mouse_joint_def()):val()
  d:bodyA(B[ai].b)
  d:bodyB(B[bi].b)
  b2MouseJointDef_target(d):Set(tx, ty)
  d:maxForce(max_force)
  W[B[ai].wi]:val():CreateJoint(d)
end
function calls.destroy(bi)
  local e = B[bi]
  B[bi] = nil
  W[e.wi]:val():DestroyBody(e.b)
end
local function finite(b)
  local p = b2Body_GetPosition(b)
  local x, y, a = p:x(), p:y(), b:GetAngle()
  return math.abs(x) < math.huge and math.abs(y) < math.huge and math.abs(a) < math.huge
end
function calls.step(wi, dt)
  W[wi]:val():Step(dt, 8, 3)
  -- A step that returns has left every body of its world finite.
  for bi, e in pairs(B) do
    if e.wi == wi then assert(finite(e.b), "body " .. bi .. " is not finite after a step of " .. dt) end
  end
end
function calls.active(bi, on) B[bi].b:SetActive(on) end

-- Numbers: "wide" up to the float limits, "edge" around the limits the
-- module sets, "tame" from 1e-5 to 1e5.
local function numbers(mode, R)
  if mode == "tame" then
    return function()
      local m = 10 ^ (R() * 10 - 5)
      return R() < 0.5 and -m or m
    end
  elseif mode == "edge" then
    return function()
      if R(1, 4) == 1 then return (R() - 0.5) * 20 end
      local m = 10 ^ (R() * 14 - 6)
      if R() < 0.1 then m = 10 ^ (R() * 30 - 38) end
      if R() < 0.1 then m = 10 ^ (R() * 30 + 8) end
      return R() < 0.5 and -m or m
    end
  end
  return function()
    local n = R(1, 10)
    if n <= 3 then return (R() - 0.5) * 20 end
    if n <= 5 then return (R() - 0.5) * 2000 end
    local m = 10 ^ (R() * 76 - 38)
    if R() < 0.3 then m = 10 ^ (R() * 8 + 30) end
    return R() < 0.5 and -m or m
  end
end

local refused, done = 0, 0
local function run(seed, mode, count)
  math.randomseed(seed)
  local R = math.random
  local num = numbers(mode, R)
  local function pos() return math.abs(num()) end
  W, B = {}, {}
  local nw, nb, alive = 0, 0, {}
  local function call(name, ...)
    local ok, err = pcall(calls[name], ...)
    assert(ok or not tostring(err):find("is not finite after a step"), "seed " .. seed .. ": " .. tostring(err))
    if ok then
      done = done + 1
    else
      refused = refused + 1
      -- A refusal is a script error that names the call, never a crash.
      assert(type(err) == "string" and err:find("%w+: "), "seed " .. seed .. " " .. name .. ": " .. tostring(err))
    end
    return ok
  end
  local function world()
    if nw == 0 or R() < 0.02 then
      nw = nw + 1
      call("world", nw)
    end
    return R(1, nw)
  end
  local function body()
    if #alive == 0 then return nil end
    local i = R(1, #alive)
    return alive[i], i
  end
  local function step()
    local dts = { 1 / 60, 1 / 30, 0.1, 1, 1e-3, 10 }
    local dt = dts[R(1, #dts)]
    if R() < 0.2 then dt = pos() end
    call("step", world(), dt)
  end
  local ops = {
    function()
      nb = nb + 1
      if not call("body", world(), nb, R(0, 2), num(), num(), R() < 0.5 and num() or 0,
                  R() < 0.5 and num() or 0, R() < 0.5 and num() or 0, R() < 0.3 and num() or 0,
                  R() < 0.4, R() < 0.2) then
        return
      end
      alive[#alive + 1] = nb
      local density = R() < 0.8 and pos() or 0
      if mode == "wide" and R() < 0.6 then density = R() * 5 end
      local shape = R(1, 4)
      if shape == 1 then
        call("box", nb, pos(), pos(), density)
      elseif shape == 2 then
        call("box4", nb, pos(), pos(), num(), num(), num(), density)
      elseif shape == 3 then
        call("circle", nb, pos(), density)
      else
        call("edge", nb, num(), num(), num(), num(), density)
      end
    end,
    function() local b = body() if b then call("transform", b, num(), num(), R() < 0.5 and num() or 0) end end,
    function() local b = body() if b then call("force", b, num(), num()) end end,
    function() local b = body() if b then call("force_at", b, num(), num(), num(), num()) end end,
    function() call("gravity", world(), num(), num()) end,
    function()
      local a, b = body(), body()
      if not a or a == b or B[a].wi ~= B[b].wi then return end
      if R() < 0.5 then
        call("distance", a, b, pos(), R() < 0.5 and pos() or 0, R())
      else
        call("mouse", a, b, num(), num(), pos())
      end
    end,
    function()
      local b, i = body()
      if b and R() < 0.3 then
        table.remove(alive, i)
        call("destroy", b)
      end
    end,
    step, step, step,
    function() local b = body() if b then call("active", b, R() < 0.5) end end,
  }
  for _ = 1, count do ops[R(1, #ops)]() end
  W, B = {}, {}
  collectgarbage()
end

-- Each wide and edge seed here ended the process inside Box2D's continuous
-- collision before the module checked lengths, masses and steps; the tame
-- ones keep ordinary numbers in the mix.
for _, seed in ipairs({ 1, 2, 3, 6 }) do run(seed, "wide", 1500) end
for _, seed in ipairs({ 176, 273 }) do run(seed, "edge", 1500) end
for _, seed in ipairs({ 5, 105 }) do run(seed, "tame", 1500) end
-- Each of these left a body at NaN after a step that reported success:
-- fast bodies without mass, springs too stiff for the step, light balls
-- thrown or spun past float range.
for _, seed in ipairs({ 336, 940, 1096 }) do run(seed, "wide", 1500) end
for _, seed in ipairs({ 3, 9, 268 }) do run(seed, "edge", 1500) end
assert(done > 0 and refused > 0)
print(string.format("random calls: %d done, %d refused", done, refused))
