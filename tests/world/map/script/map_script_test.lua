-- The map scene, the path and the actions as the scripts see them: a
-- scene built by a script, its point results, a path read back with an
-- out-of-range index raising a script error, characters added as players,
-- and an action's "onStop" reaching the script's own object.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world
local s = W.pScene()
eq(s:className(), "pScene", "className")
eq(s:get_grid_width(), 0, "a fresh scene has no grid")
eq(s:isBlock(0, 0), true, "every cell of a fresh scene is blocked")
eq(s:getWidth(), 0, "width")
eq(s:isLoading(), false, "not loading")
eq(s:get_viewport_scale(), 1, "viewport scale")

local p = s:get_pixel_pos(2, 3)
eq(p:x(), 40, "pixel x")
eq(p:y(), 56, "pixel y")
local g = s:get_grid_pos(-1, -1)
eq(g:x(), -1, "grid pos floors")

-- No map: every cell is blocked, so the path is the two given points.
local path = s:findPath(0, 0, 10, 12)
eq(path:size(), 2, "two points")
eq(path:getX(1), 10, "getX")
eq(path:getY(1), 12, "getY")
local ok, err = pcall(function() return path:getX(2) end)
eq(ok, false, "getX outside the path is an error")
assert(tostring(err):find("map_path index 2"), tostring(err))
ok = pcall(function() return path:getY(-1) end)
eq(ok, false, "getY(-1) is an error")

-- Characters are players; actions call back the script's own object.
local c = W.pArmatureChar()
c:setID(5)
c:setRunSpeed(300)
eq(c:getRunSpeed(), 300, "run speed")
s:addPlayer(c, false)
eq(c:getParent(), s, "the character is the scene's child")

local stopped = 0
local act = W.pMoveAction()
function act:onStop() stopped = stopped + 1 end
act:setup(c, 30, 0, 300, "run")
c:doAction(act)
eq(c:getAnimation(), "run", "the move action plays its animation")
for _ = 1, 6 do c:update(1 / 30) end
eq(stopped, 1, "onStop once")
eq(c:getX(false), 30, "arrived")
eq(c:getAnimation(), "guard", "the default animation follows")

s:delPlayer(5)
eq(c:getParent(), nil, "delPlayer detaches")
eq(c:getID(), 0, "delPlayer clears the id")

local n = W.pNormalAction()
eq(n:setup(c, "attack", 1, false), true, "normal action setup")
local a = W.pAstarRunAction()
eq(a:setup(c, s, 10, 10, 100, "run", 0), false, "no map: the path action refuses")
local f = W.pFollowAction()
f:setup(c, c)
f:set_distance(20)
local rp = W.pRunPointAction()
rp:setup(c)
rp:setDestPoint(10, 10)
local ra = W.pRunAreaFreeAction()
ra:setup(c)
ra:setDestObj(c, 3)
eq(ra:isOutOfRange(), false, "isOutOfRange")
W.pArmatureChar.pauseAll()
W.pArmatureChar.resumeAll()

-- The world's scene root is a scene.
local world = W.pWorld()
local root = world:getSceneRoot()
eq(root:className(), "pScene", "scene root")
world:pauseScene(true)
eq(root:isPause(), true, "pauseScene")
print("map script test done")
