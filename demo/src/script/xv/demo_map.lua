-- The walking demo: the map scene (the world's scene root) loads map 1 from
-- the bundle; a click on the map sends the hero there along a path found
-- with A*, and the camera follows it. Everything is logged, so a headless
-- run with replayed clicks can check the walk.
local W = zelko.world
local app = get_app()
app:getIOServer():mount("map", "bundle:resource/map")
app:getIOServer():mount("character", "bundle:resource/character")

demo_scene = demo_world:getSceneRoot()
local scene = demo_scene

local function pt(x, y) return math.floor(x) .. "," .. math.floor(y) end

function scene:onLoad(what)
  kxlog("demo: map loaded " .. what)
  if what ~= "block" then return end
  -- A frame-sprite character: character:0001/walk.<direction>.kxi.
  demo_hero = W.pCharacter4()
  demo_hero:setID(1)
  demo_hero:setResid(1, false)
  demo_hero:setRunSpeed(240)
  -- Three times its frames' size, below the texts over the map.
  demo_hero:setScale(3, 3)
  demo_hero:setPosition(560, 700)
  scene:addPlayer(demo_hero, false)
  scene:setupCamera(demo_hero)
  scene:moveToPlayer(demo_hero)
  kxlog("demo: map " .. scene:get_grid_width() .. "x" .. scene:get_grid_height() .. " cells, hero at " ..
        pt(demo_hero:getX(false), demo_hero:getY(false)) .. ", scene at " .. pt(scene:getX(false), scene:getY(false)))
end

-- Arrival: where the hero stands and where the camera put the scene.
local Walk = class(W.pAstarRunAction)
function Walk:onStop()
  demo_walking = false
  kxlog("demo: map hero arrived at " .. pt(demo_hero:getX(false), demo_hero:getY(false)) ..
        ", scene at " .. pt(scene:getX(false), scene:getY(false)))
end

-- While walking, the hero's position every 5 logic steps.
local Trace = class(zelko.s_timer)
function Trace:on_tick()
  if demo_walking then
    kxlog("demo: map hero at " .. pt(demo_hero:getX(false), demo_hero:getY(false)))
  end
  self:activate(5)
end
demo_trace = Trace.new()
demo_trace:activate(5)

local Click = class(W.pEventListener)
function Click:onEvent(e)
  if not demo_hero then return end
  local x, y = e:x() - scene:getX(false), e:y() - scene:getY(false)
  local path = scene:findPath(math.floor(demo_hero:getX(false)), math.floor(demo_hero:getY(false)),
                              math.floor(x), math.floor(y))
  kxlog("demo: map click at " .. pt(x, y) .. ", path of " .. path:size() .. " points")
  for i = 0, path:size() - 1 do
    kxlog("demo: map path " .. i .. " " .. pt(path:getX(i), path:getY(i)))
  end
  demo_walk = Walk.new()
  if demo_walk:setup(demo_hero, scene, math.floor(x), math.floor(y), 240, "walk", 0) then
    demo_walking = true
    demo_hero:doAction(demo_walk)
  end
end
demo_click = Click.new()
scene:addListener(zelko.ec_mouse_click, demo_click)

-- The map opens after five seconds, once the other demos have had the
-- screen to themselves (their headless checks look at a black background).
local Opener = class(zelko.s_timer)
function Opener:on_tick() scene:loadCfg(1) end
demo_map_opener = Opener.new()
demo_map_opener:activate(150)
