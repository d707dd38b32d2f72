-- Widgets in the demo: a button that advances a progress bar, a check group
-- of three, an edit field and a grid whose cells light up when touched.
-- Each one logs what it receives, so a replayed input shows in the log.
local W, G = zelko.world, zelko.gui
get_app():getIOServer():mount("ui", "bundle:resource/ui")
local ui = demo_world:getUIRoot()

-- Two panels along the top right, clear of the particles below them and
-- of the shell's edit field.
local function new_panel(name, x, w, h)
  local p = G.pWindow()
  p:setName(name)
  p:setPosition(x, 10)
  p:setSize(w, h)
  p:setColor(0xFF202830)
  ui:addChild(p)
  return p
end
local panel = new_panel("widgets", 740, 240, 240)
local grid_panel = new_panel("grid", 1140, 220, 220)

local Log = class(W.pEventListener)
function Log:onEvent(e)
  if self.fn then self.fn(e) end
end
-- The listeners are kept in a global: one no script holds calls no onEvent.
demo_widget_listeners = {}
local function listen(node, code, fn)
  local l = Log.new()
  l.fn = fn
  demo_widget_listeners[#demo_widget_listeners + 1] = l
  node:addListener(code, l)
  return l
end

-- The progress bar the button advances.
local progress = G.pProgress()
progress:setPosition(10, 195)
progress:setSize(220, 30)
progress:setPicture(nil, "ui:checked.png")
panel:addChild(progress)

local button = G.pButton()
button:setPosition(10, 10)
button:setSize(220, 50)
button:getPictureControl():setTexturePath("ui:cell.png")
button:setClickDownImage("ui:pressed.png")
button:setSound("sound:click.wav")
panel:addChild(button)
local function label(widget, s)
  local t = widget:getTextControl()
  t:setFont("Droid", 24, 0)
  t:setColor(0xFFFFFFFF)
  t:setText(s)
  return t
end
label(button, "Progress +25%")
listen(button, zelko.ec_mouse_click, function()
  local p = progress:getPercent() + 0.25
  if p > 1 then p = 0 end
  progress:setPercent(p)
  kxlog("demo: button clicked, progress " .. progress:getPercent())
end)

-- Three check buttons of group 1: checking one unchecks the others.
demo_checks = {}
for i = 1, 3 do
  local c = G.pCheckButton()
  c:setPosition(10 + (i - 1) * 75, 70)
  c:setSize(65, 50)
  c:getPictureControl():setTexturePath("ui:cell_dark.png")
  c:setCheckedImage("ui:checked.png")
  c:setGroup(1)
  c:setSound("sound:click.wav")
  panel:addChild(c)
  label(c, ({"Easy", "Fair", "Hard"})[i])
  listen(c, zelko.ec_select_change, function()
    kxlog("demo: check " .. i .. " " .. (c:isChecked() and "on" or "off"))
  end)
  demo_checks[i] = c
end

local edit = G.pEdit()
edit:setPosition(10, 130)
edit:setSize(220, 50)
edit:setColor(0xFFE0E0E0)
edit:getFocusPicture():setTexturePath("ui:cell.png")
edit:getTextControl():setFont("Droid", 28, 0)
panel:addChild(edit)
local function show_text() kxlog("demo: edit text [" .. edit:getText() .. "]") end
listen(edit, zelko.ec_text_input, show_text)
listen(edit, zelko.ec_key_down, show_text)
listen(edit, zelko.ec_char, show_text)

-- A 4 x 4 grid over a dark board: a touched cell lights up, touched again
-- it goes dark.
local board = G.pGridCluster()
board:setDefaultGridTex("ui:cell_dark.png")
board:setParam(4, 4, 50, 50)
board:setPosition(10, 10)
board:enableEvent(false)
grid_panel:addChild(board)
local grid = G.pBatchGridWindow()
grid:setParam(4, 4, 50, 50)
grid:setPosition(10, 10)
grid_panel:addChild(grid)
local lit = {}
listen(grid, zelko.ec_mouse_click, function(e)
  local col, row = math.floor(e:x() / 50), math.floor(e:y() / 50)
  local key = row * 4 + col
  lit[key] = not lit[key]
  grid:setGridTex(row, col, lit[key] and "ui:cell.png" or nil)
  kxlog("demo: grid cell " .. row .. "," .. col .. (lit[key] and " on" or " off"))
end)
demo_widgets = {panel = panel, button = button, edit = edit, progress = progress, grid = grid}
kxlog("demo: widgets ready")
