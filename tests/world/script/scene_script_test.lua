-- The scene graph as the scripts see it: nodes, listeners and the events
-- they receive, a kept event wrapper, tree changes from inside callbacks,
-- and the world.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world
local n = W.pObject()
eq(n:className(), "pObject", "className")
eq(n:getWidth(), 10, "default width")
eq(n:getAlignX(), ALIGN_LEFT, "default anchor")
n:setAlpha(300)
eq(n:getAlpha(), 44, "alpha keeps the low byte")
eq(n:getName(), nil, "empty name")
n:setName("box")
eq(n:getName(), "box", "name")
eq(n:getWorld(), nil, "no world yet")

-- Children keep their wrappers.
local a, b = W.pObject(), W.pObject()
eq(n:addChild(a), true, "addChild")
n:addChild(b)
eq(n:childrenCount(), 2, "childrenCount")
eq(n:firstChild(), a, "firstChild is the script's own wrapper")
eq(n:nextChild(a), b, "nextChild")
eq(n:nextChild(b), nil, "nextChild of the last")
eq(a:getParent(), n, "getParent")
eq(b:addChild(n), false, "a node never becomes its own descendant's child")
eq(select(1, pcall(function() b:addChild(a) end)), false, "a child with a parent cannot be added again")

-- JSON results are new objects.
local c1, c2 = n:getLocalCoord(1, 2), n:getLocalCoord(1, 2)
eq(c1 == c2, false, "getLocalCoord gives new objects")
eq(c1:getk("x"):asFloat(), 1, "local x")
eq(n:getHSVMul():getk("h"):asFloat(), 1, "hsv h")

-- Listeners see the size event; a kept event fails later.
local kept
local seen = {}
local L = class(W.pEventListener)
function L:onEvent(e)
  seen[#seen + 1] = e:code() .. ":" .. e:x() .. "x" .. e:y()
  seen.target = e:target()
  seen.bubble = e:bubble()
  seen.touch3 = e:getTouchPoint(3)
  kept = e
end
local l = L.new()
n:addListener(zelko.ec_size_change, l)
n:setSize(40, 30)
eq(seen[1], zelko.ec_size_change .. ":40x30", "size event")
eq(seen.target, n, "target is the node's wrapper")
eq(seen.bubble, false, "a node with listeners ends the bubbling")
eq(seen.touch3, nil, "touch point 3")
local ok = pcall(function() return kept:x() end)
eq(ok, false, "a kept event wrapper is a script error, not freed memory")

-- Tree changes from inside a callback.
local M = class(W.pEventListener)
function M:onEvent(e)
  n:removeListener(zelko.ec_size_change, l)
  n:removeListener(zelko.ec_size_change, self)
  n:clearChild()
  a:setParent(b)
  self.ran = true
end
local m = M.new()
n:addListener(zelko.ec_size_change, m)
n:setSize(41, 31)
eq(m.ran, true, "second listener ran")
eq(n:childrenCount(), 0, "children cleared from a callback")
eq(a:getParent(), b, "setParent from a callback")
n:setSize(42, 32)
eq(#seen, 2, "removed listeners stay removed")

-- The world.
local world = W.pWorld()
eq(n:getWorld(), world, "getWorld")
local ui = world:getUIRoot()
eq(ui:getZ(false), -10000, "UI root z")
eq(ui:getWidth(), 1024, "UI root width without a window")
world:setID(7)
eq(world:getID(), 7, "world id")
world:getRoot():addChild(n)
world:focus(n)
n:handleKeyboard()
world:clearTextureCache()
world:unloadAllTexture()
world:refreshAllText()
local h = W.pEventHook()
h:addHookEvent(zelko.ec_mouse_left_down)
world:addHook(h)
world:delHook(h)
local ctx = W.pContext()
eq(ctx:getRoot():getWidth(), 50, "a context's root")
kxlog("scene script test done")
