-- The two particle nodes as the scripts see them: made by their creators,
-- nodes of the scene graph, their one method each, and bad input answered
-- without a crash.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world
local root = W.pObject()

local effect = W.pSParticleSystem()
eq(effect:className(), "pObject", "the effect keeps the node's class name")
eq(root:addChild(effect), true, "the effect is a node")
effect:setPosition(100, 50)
eq(effect:getX(false), 100, "placed like a node")
-- A configuration that does not exist changes nothing and is no script error.
effect:loadConfig("particle_missing.json")
eq(select(1, pcall(function() effect:loadConfig({}) end)), false, "a table is not a configuration name")

local fixed = zelko.pParticleSystem()
eq(fixed:className(), "pObject", "the fixed node keeps the node's class name")
eq(root:addChild(fixed), true, "the fixed node is a node")
fixed:setImage("particle_missing.png")
fixed:setImage(nil)

-- The base class's methods reach both.
root:delChild(effect)
eq(root:childrenCount(), 1, "one child left")
print("particle script test done")
