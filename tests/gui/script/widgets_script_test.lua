-- The widgets as the scripts see them: their bases, the members each
-- answers, controls returned as the same wrapper, the circles window's own
-- colour operation through both members, and the values widgets hand back.
local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

local G = zelko.gui

-- A batch window answers getText but not the window's other members.
for _, cls in ipairs({G.pBatchWindow, G.pCircleRectWindow}) do
  local b = cls()
  eq(b:getText(), "", "batch getText")
  eq(b.enable, nil, "no enable on a batch window")
  eq(b.getTextControl, nil, "no getTextControl on a batch window")
  eq(b.getPictureControl, nil, "no getPictureControl on a batch window")
  b:setImage("ui:x.png")
  eq(b:getTexturePath(), "ui:x.png", "getTexturePath")
end

-- A button answers the window's and the node's members.
local btn = G.pButton()
btn:enable(false)
eq(btn:getText(), "", "button getText")
btn:setPosition(3, 4)
eq(btn:getX(false), 3, "node member through the chain")
eq(btn:className(), "pButton", "className")
eq(btn:getSound(), "sound:ui/button.mp3", "default sound")
eq(btn:getClickDownImage(), nil, "no pressed image yet")

-- The text control: the same wrapper while kept; it lives on with its window.
local w = G.pWindow()
local t1 = w:getTextControl()
local t2 = w:getTextControl()
eq(rawequal(t1, t2), true, "getTextControl gives the same wrapper")
t1:setText("caption")
t1, t2 = nil, nil
collectgarbage()
eq(w:getText(), "caption", "the text control outlives its wrapper")
eq(w:getPictureControl() ~= nil, true, "picture control")

-- The circles window's setColor is its own, through either member.
local c = G.pCirclesWnd()
c:setColor(0xFF00FF00)
zelko.world.pObject.setColor(c, 0xFF0000FF)
eq(c:getColor(), 0xFFFFFFFF, "the node colour stays")

-- Check buttons, progress, grids, cake, cut, edit, web window.
local cb = G.pCheckButton()
cb:setGroup(3)
eq(cb:getGroup(), 3, "group")
cb:setCheck(true, false)
eq(cb:isChecked(), true, "checked")
local p = G.pProgress()
p:setPercent(2)
eq(p:getPercent(), 1, "clamped percent")
local g = G.pBatchGridWindow()
g:setParam(3, 4, 10, 12)
eq(g:getWidth(), 40, "grid width")
eq(g:getRowCount(), 3, "rows")
eq(g:setGridTex(0, 4, "ui:a.png"), false, "cell outside")
eq(g:setGridTex(1, 0, nil), true, "clearing an empty cell")
local cake = G.pCakeProgress()
cake:setAngle(1e30)
cake:setAngle(math.huge)
eq(cake:className(), "pObject", "cake class name")
local cut = G.pCutWnd()
cut:setTopLeftOffset(1, 2)
local e = G.pEdit()
e:setMaxTxtLen(5)
eq(e:className(), "pEdit", "edit")
eq(e:getFocusPicture() ~= nil, true, "focus picture")
local web = G.pWebWindow()
web:setWorldSize(0, 0)
web:loadUrl("file:///etc/passwd")
eq(web:className(), "pWebWindow", "web window")
local s = G.pScratchWnd()
eq(s:getScratchPercent(), 0, "scratch before init")
print("widgets ok")
