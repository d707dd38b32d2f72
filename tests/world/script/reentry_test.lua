-- Script callbacks of the world that start the operation that called them
-- again. Each one ends, with a plain result, instead of running without end.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world
local world = W.pWorld()
local texts = {}
for i = 1, 3 do
  texts[i] = W.pText()
  texts[i]:setText("text " .. i)
  world:getUIRoot():addChild(texts[i])
end

-- One pass without nesting gives the count of texts the cache holds.
local calls = 0
function world:refreshLocalizedText(t) calls = calls + 1 end
world:refreshAllText()
local per_pass = calls
assert(per_pass >= 3, "every text is refreshed: " .. per_pass)

-- Asking for every text again from inside the re-translation of one: the
-- walk in progress already reaches them all (each level of nesting used to
-- start a walk per text, which never ended).
calls = 0
function world:refreshLocalizedText(t)
  calls = calls + 1
  world:refreshAllText()
end
world:refreshAllText()
eq(calls, per_pass, "a nested refresh adds no calls")

-- A failing callback ends its own call only; the walk goes on, and a later
-- refresh runs again.
calls = 0
function world:refreshLocalizedText(t)
  calls = calls + 1
  world:refreshAllText()
  error("from refreshLocalizedText")
end
world:refreshAllText()
eq(calls, per_pass, "every text still asked after errors")
function world:refreshLocalizedText(t) calls = calls + 1 end
calls = 0
world:refreshAllText()
eq(calls, per_pass, "refreshAllText works again after the nested calls")

-- Texts released and the world's cache cleared from inside the walk.
calls = 0
function world:refreshLocalizedText(t)
  calls = calls + 1
  for i = 1, #texts do texts[i]:setParent(nil); texts[i] = nil end
  world:clearTextCache()
  collectgarbage()
  collectgarbage()
end
world:refreshAllText()
assert(calls >= 1 and calls <= per_pass, "calls " .. calls)
kxlog("reentry test done")
