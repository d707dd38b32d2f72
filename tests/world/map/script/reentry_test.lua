-- Action callbacks that act on the character, the scene or the action that
-- called them, and a scene that goes while its characters' actions stop.
-- Every case ends plainly (the sanitizer build checks no freed memory is
-- touched).
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world

-- A scene with two characters: c walks 30 pixels with an action whose
-- "onStop" runs body (up to three times), other follows c.
local function run_case(name, body)
  local e = {s = W.pScene(), c = W.pArmatureChar(), other = W.pArmatureChar(), stops = 0}
  e.c:setID(5)
  e.c:setRunSpeed(300)
  e.other:setID(6)
  e.s:addPlayer(e.c, false)
  e.s:addPlayer(e.other, false)
  local act = W.pMoveAction()
  function act:onStop()
    e.stops = e.stops + 1
    if e.stops < 4 then body(e, self) end
  end
  act:setup(e.c, 30, 0, 300, "run")
  e.c:doAction(act)
  local follow = W.pFollowAction()
  follow:setup(e.other, e.c)
  e.other:doAction(follow)
  for _ = 1, 12 do
    if e.c then e.c:update(1 / 30) end
    if e.other then e.other:update(1 / 30) end
    if e.s then e.s:update(1 / 30) end
  end
  return e
end

local cases = {
  {"start another action", 2, function(e)
    local a = W.pMoveAction()
    function a:onStop() e.stops = e.stops + 1 end
    a:setup(e.c, 0, 0, 300, "run")
    e.c:doAction(a)
  end},
  {"advance the character and the scene again", 1, function(e)
    e.c:update(1 / 30)
    e.c:update(1 / 30)
    e.s:update(1 / 30)
  end},
  {"take both characters out of the scene", 1, function(e) e.s:delPlayer(5); e.s:delPlayer(6) end},
  {"clear the scene", 1, function(e) e.s:clear(); e.s:clear_players() end},
  {"let go of the scene and every character", 1, function(e)
    e.s:clear()
    e.c, e.other, e.s = nil, nil, nil
    collectgarbage()
    collectgarbage()
  end},
  {"a script error", 1, function() error("from onStop") end},
}
for _, k in ipairs(cases) do
  local e = run_case(k[1], k[3])
  eq(e.stops, k[2], k[1] .. ": onStop calls")
end

-- A scene that goes while a character still walks: the character leaves it
-- and its action stops from inside the scene's end. The scene is gone for
-- the script by then: asking the character for its parent gives nil, not a
-- handle to the scene being freed.
do
  local s = W.pScene()
  local c = W.pArmatureChar()
  c:setID(5)
  s:addPlayer(c, false)
  local a = W.pMoveAction()
  local asked = false
  function a:onStop()
    asked = true
    parent_seen = c:getParent()
  end
  a:setup(c, 100, 0, 30, "run")
  c:doAction(a)
  s = nil
  collectgarbage()
  collectgarbage()
  eq(asked, true, "the action stopped when the scene went")
  eq(parent_seen, nil, "a scene being freed is not handed to the script")
  parent_seen = nil
  collectgarbage()
  eq(c:getParent(), nil, "the character left the scene")
end
kxlog("map reentry test done")
