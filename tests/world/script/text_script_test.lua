-- The text node as the scripts see it: its members, the text's own setAlpha
-- reached through the node's binding, and "refreshLocalizedText" asked of
-- the world for every text, with texts released from inside the callback.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local W = zelko.world
local world = W.pWorld()

local t = W.pText()
eq(t:className(), "pText", "className")
eq(t:getText(), nil, "empty text is nil")
eq(t:getFontType(), "Droid", "default face")
eq(t:getFontSize(), 24, "default size")
eq(t:isAutoBreakLine(), true, "breaks by default")
t:setText("hello")
eq(t:getText(), "hello", "getText")
t:setFontBold(-5)
eq(t:getFontBold(), 0, "a negative style stays in range")
t:setFontBold(99)
eq(t:getFontBold(), 10, "style at most 10")
t:setFont("Heiti", 18, 2)
eq(t:getFontType(), "Heiti", "face")
eq(t:getFontSize(), 18, "size")
t:setEdgeDistance(4)
eq(t:getEdgeDistance(), 4, "edge distance")
t:setAutoBreakLine(false)
eq(t:isAutoBreakLine(), false, "auto break off")

-- setAlpha is the text's own, also through the node's member.
t:setShadowColor(0xFF102030)
t:setStrokeColor(0)
W.pObject.setAlpha(t, 0x40)
eq(t:getColor(), 0x40362212, "node colour alpha")
eq(t:getShadowColor(), 0x40102030, "shadow alpha follows")
eq(t:getStrokeColor(), 0, "no stroke stays none")
t:setAlpha(0x80)
eq(t:getShadowColor(), 0x80102030, "setAlpha on the text")

-- The world asks its script for each text, most recent first; a callback
-- that drops other texts leaves the walk sound.
local a, b, c = W.pText(), W.pText(), W.pText()
a:setName("a"); b:setName("b"); c:setName("c")
local seen = {}
function world:refreshLocalizedText(text)
  seen[#seen + 1] = text:getName() or "?"
  text:setText("translated " .. #seen)
  if #seen == 1 then
    a, b = nil, nil
    collectgarbage(); collectgarbage()
  end
end
world:refreshAllText()
eq(seen[1] ~= nil, true, "the callback ran")
for _, name in ipairs(seen) do
  eq(name == "a" or name == "b", false, "a released text is not asked again (" .. table.concat(seen, ",") .. ")")
end
eq(c:getText() ~= nil, true, "the held text was translated")

-- A text the script keeps from the callback is shared with it: it lives as
-- long as the script holds it, also once the script dropped its own wrapper,
-- and goes when the script lets go.
local function texts_alive()
  local name = "N5zelko5world5pTextE"
  for line in object_count_str():gmatch("[^\n]+") do
    if line:sub(-#name) == name then return tonumber(line:match("%[cur=%s*(%-?%d+)%]")) end
  end
  return 0
end
do
  local t = W.pText()
  t:setName("kept")
  local kept
  function world:refreshLocalizedText(text)
    if text:getName() == "kept" then kept = text end
  end
  world:refreshAllText()
  function world:refreshLocalizedText(text) end
  eq(kept ~= nil, true, "the callback saw the text")
  t = nil
  collectgarbage(); collectgarbage()
  local alive = texts_alive()
  eq(kept:getName(), "kept", "the kept text")
  kept = nil
  collectgarbage(); collectgarbage()
  eq(alive - texts_alive(), 1, "the kept text lived until the script let go")
end
kxlog("text script test done: " .. table.concat(seen, ","))
