-- The template game's start script (docs/getting-started.md walks through
-- it). The engine runs it once, at the end of its start-up, after import.lua
-- (which defines `class`) and after the script API was published; then it
-- steps and draws the world made here 30 times a second until the end.

-- The main window fits a design size to the screen (1366 x 768 on the
-- default 1334 x 750 screen); positions below are in design units. The world
-- holds the node tree; setContext makes the window step and draw it. Both
-- stay in globals: an engine object lives while a script holds it.
local W, G = zelko.world, zelko.gui
hello_world = W.pWorld()
hello_window = W.widget()
hello_window:create(0, 0, nil)
hello_window:setContext(hello_world)
local ui = hello_world:getUIRoot()
local width, height = hello_window:getWidth(), hello_window:getHeight()

-- Mounts: virtual folders the game reads from. "bundle:" is the bundle's
-- root, where tools/makebundle.py links the game's resource/ folders.
local files = get_app():getIOServer()
files:mount("ui", "bundle:resource/ui")
files:mount("sound", "bundle:resource/sound")

-- A listener calls its onEvent for the event codes it was added for. The
-- listeners are kept in a global: one no script holds calls no onEvent.
local Listener = class(W.pEventListener)
function Listener:onEvent(e) self.fn(e) end
listeners = {}
local function listen(node, code, fn)
  local l = Listener.new()
  l.fn = fn
  listeners[#listeners + 1] = l
  node:addListener(code, l)
  return l
end

-- The ground: a window as large as the screen, in one colour, added first so
-- that it lies under everything. A press on it sends the walker there.
local ground = G.pWindow()
ground:setSize(width, height)
ground:setColor(0xFF2E7D4F)
ui:addChild(ground)

-- A label. A text is centred in its parent unless its anchors say otherwise,
-- and it draws in the node's colour: give it one.
local title = W.pText()
title:setFont("Droid", 48, 0)
title:setColor(0xFFFFFFFF)
title:setAlignX(ALIGN_LEFT)
title:setAlignY(ALIGN_TOP)
title:setPosition(40, 40)
ui:addChild(title)
title:setText(get_app():getConfig():getConfigStr("hello", "title", "Hello!"))

-- A picture: pictures have no constructor of their own; a window draws one
-- over its whole size (getPictureControl).
local picture = G.pWindow()
picture:getPictureControl():setTexturePath("ui:picture.png")
picture:setPosition(width - 200, 40)
picture:setSize(128, 128)
ui:addChild(picture)

-- A labelled button that counts its clicks; it plays its sound when pressed.
local clicks = 0
local button = G.pButton()
button:getPictureControl():setTexturePath("ui:button.png")
button:setClickDownImage("ui:button_down.png")
button:setSound("sound:click.wav")
button:setPosition(40, 140)
button:setSize(300, 80)
ui:addChild(button)
local label = button:getTextControl()
label:setFont("Droid", 36, 0)
label:setColor(0xFFFFFFFF)
label:setText("Clicks: 0")
listen(button, zelko.ec_mouse_click, function()
  clicks = clicks + 1
  label:setText("Clicks: " .. clicks)
  kxlog("hello: clicks " .. clicks)
end)

-- The walker: a sprite playing a two-frame pack endlessly, three times its
-- size. Its key point (its feet) sits on its position.
hello_walker = W.pSprite()
hello_walker:setTexture("ui:walker.kxi", 0)
hello_walker:setScale(3, 3)
hello_walker:setPosition(width / 2, height - 120)
hello_walker:play(0, false)
ui:addChild(hello_walker)

-- A timer moves it a few units toward its goal every logic step: activate(n)
-- calls on_tick once, n steps later, so on_tick activates it again.
local goal_x, goal_y = width / 2, height - 120
local Walk = class(zelko.s_timer)
function Walk:on_tick()
  local x, y = hello_walker:getX(false), hello_walker:getY(false)
  local dx, dy = goal_x - x, goal_y - y
  local d = math.sqrt(dx * dx + dy * dy)
  if d <= 12 then
    hello_walker:setPosition(goal_x, goal_y)
  else
    hello_walker:setPosition(x + dx * 12 / d, y + dy * 12 / d)
  end
  self:activate(1)
end
hello_walk = Walk.new()
hello_walk:activate(1)

listen(ground, zelko.ec_mouse_left_down, function(e)
  goal_x, goal_y = e:x(), e:y()
  kxlog(string.format("hello: walking to %d,%d", goal_x, goal_y))
end)

kxlog("hello: ready, design size " .. width .. "x" .. height)
