-- The armature character: a skeleton-animated walker joins the map once it
-- has loaded and runs between two points, its "run" animation playing while
-- it moves and "guard" when it turns.
local W = zelko.world
local app = get_app()
app:getIOServer():mount("armature", "bundle:resource/armature")

local scene = demo_world:getSceneRoot()
-- Its path crosses the open ground above the texts.
local ends = { { 200, 470 }, { 480, 470 } }

local Leg = class(W.pMoveAction)
function Leg:onStop()
  if not demo_walker then return end
  demo_walker_leg = (demo_walker_leg % 2) + 1
  local e = ends[demo_walker_leg]
  kxlog("demo: armature walker turns at " .. math.floor(demo_walker:getX(false)) .. "," ..
        math.floor(demo_walker:getY(false)))
  local leg = Leg.new()
  leg:setup(demo_walker, e[1], e[2], 150, "run")
  demo_walker:adjustDir(e[1], e[2])
  demo_walker:doAction(leg)
end

-- Waits for the map, then brings the walker in.
local Arrive = class(zelko.s_timer)
function Arrive:on_tick()
  if scene:get_grid_width() == 0 then
    self:activate(30)
    return
  end
  demo_walker = W.pArmatureChar()
  if not demo_walker:load("walker", false) then
    kxlog("demo: armature walker failed to load")
    demo_walker = nil
    return
  end
  demo_walker:setID(2)
  demo_walker:setRunSpeed(150)
  demo_walker:setPosition(ends[1][1], ends[1][2])
  scene:addPlayer(demo_walker, false)
  -- Its name above its head, carried along as it walks.
  local name = W.pText()
  name:setFont("Droid", 22, 0)
  name:setColor(0xFFFFFFFF)
  name:setShadowColor(0xFF000000)
  name:setAlignX(ALIGN_LEFT)
  name:setAlignY(ALIGN_TOP)
  name:setPosition(-34, -112)
  demo_walker:addChild(name)
  name:setText("Walker")
  demo_walker_name = name
  kxlog("demo: armature walker animations " .. demo_walker:getAnimationNames())
  demo_walker_leg = 1
  Leg.onStop(nil)
end
demo_walker_arrival = Arrive.new()
demo_walker_arrival:activate(180)
