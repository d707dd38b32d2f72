-- Text in the demo: the two bundled fonts, markup colours, a drop shadow, a
-- stroke, a gradient and a paragraph that wraps at its parent's width.
local W = zelko.world
-- The demo's texts are English: lines break between words.
get_app():setAlphaBetaLocale(true)
local ui = demo_world:getUIRoot()

local function text(parent, face, size, s, x, y)
  local t = W.pText()
  t:setFont(face, size, 0)
  t:setAlignX(ALIGN_LEFT)
  t:setAlignY(ALIGN_TOP)
  t:setPosition(x, y)
  -- In its parent first: wrapping measures against the parent's width.
  parent:addChild(t)
  t:setText(s)
  return t
end

local board = W.pObject()
board:setPosition(40, 300)
board:setSize(640, 420)
-- Boxes that only lay the texts out: touches go through them to the map
-- underneath.
board:enableEventSelf(false)
ui:addChild(board)

local title = text(board, "Droid", 48, "zelko #cRtext#n in #cff8800two#n fonts", 0, 0)
title:setColor(0xFFFFFFFF)
title:setShadowColor(0xFF0000AA)

local cjk = text(board, "Heiti", 40, "#cG你好#n，#cB世界#n！", 0, 70)
cjk:setColor(0xFFFFFFFF)
cjk:setStrokeColor(0xFFAA0000)

local grad = text(board, "Droid", 40, "Gradient", 0, 130)
grad:setColor(0xFFFFFFFF)
grad:setGradients(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00)

-- A column 300 units wide: the paragraph breaks inside it.
local column = W.pObject()
column:setPosition(700, 300)
column:setSize(300, 400)
column:enableEventSelf(false)
ui:addChild(column)
local para = text(column, "Droid", 28,
  "A paragraph that wraps at the width of its parent, #cYyellow words#n kept in colour across the break.", 0, 0)
para:setColor(0xFFFFFFFF)
demo_texts = {title = title, cjk = cjk, grad = grad, para = para}
kxlog("demo: text " .. para:getIntWidth() .. "x" .. para:getIntHeight())
