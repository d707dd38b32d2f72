-- Physics: a Box2D world with a ledge at the bottom right and an orange box
-- that falls onto it, bounces and comes to rest; its sprite follows the body
-- every logic step. A box of size 0, which Box2D itself would abort on, is
-- refused with a script error and the world goes on.
local W = zelko.world
local P = zelko.physics
local ui = demo_world:getUIRoot()

-- Metres to interface points.
local SCALE = 30
-- The value objects the world's definitions live in. They are kept in a
-- global: the step below reaches only what the values hold, so a local
-- table would be collected, and the world and its bodies with it.
demo_physics_values = {}
local keep = demo_physics_values
local function value(v) keep[#keep + 1] = v return v:val() end

local world = value(P.phy_world())
demo_physics_world = world
local gravity = value(P.phy_vec2())
gravity:Set(0, 10)  -- down the screen
world:SetGravity(gravity)

local function body(kind, x, y)
  local d = value(P.phy_body_def())
  d:type(kind)
  d:fixedRotation(true)
  b2BodyDef_position(d):Set(x / SCALE, y / SCALE)
  return world:CreateBody(d)
end
local function box_shape(w, h)
  local s = value(P.phy_polygon_shape())
  b2PolygonShape_SetAsBox2(s, w / 2 / SCALE, h / 2 / SCALE)
  return s
end

-- A sprite of one of the interface's one-colour squares (size points a
-- side), stretched to w x h and centred on its body.
local function sprite(texture, size, w, h)
  local s = W.pSprite()
  s:setTexture(texture, 0)
  s:setKeyPoint(size / 2, size / 2)
  s:setScale(w / size, h / size)
  ui:addChild(s)
  return s
end

local ledge_x, ledge_y = 1235, 700
local ground = body(b2_staticBody, ledge_x, ledge_y)
b2Body_CreateFixture2(ground, box_shape(150, 18), 0)
local ledge = sprite("ui:cell_dark.png", 16, 150, 18)
ledge:setPosition(ledge_x, ledge_y)

local box = body(b2_dynamicBody, ledge_x, 500)
local fixture = value(P.phy_fixture_def())
fixture:shape(box_shape(36, 36))
fixture:density(1)
fixture:restitution(0.4)
b2Body_CreateFixture1(box, fixture)
demo_physics_box = sprite("ui:pressed.png", 8, 36, 36)
demo_physics_box:setPosition(ledge_x, 500)

local ok = pcall(b2Body_CreateFixture2, box, box_shape(0, 0), 1)
kxlog("demo: physics " .. (ok and "took" or "refused") .. " a box of size 0")

-- One step of 1/30 s a logic step until the box sleeps on the ledge.
local Step = class(zelko.s_timer)
function Step:on_tick()
  world:Step(1 / 30, 8, 3)
  local p = b2Body_GetPosition(box)
  demo_physics_box:setPosition(p:x() * SCALE, p:y() * SCALE)
  if box:IsAwake() then
    self:activate(1)
  else
    kxlog("demo: physics box at rest at " .. math.floor(p:x() * SCALE + 0.5) .. "," ..
          math.floor(p:y() * SCALE + 0.5))
  end
end
demo_physics_step = Step.new()
demo_physics_step:activate(1)
