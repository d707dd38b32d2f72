-- The demo's start script. The engine runs it once, at the end of its init,
-- after import.lua and the registration of the script API.
kxlog("demo: start script running")

local app = get_app()
local cfg = app:getConfig()
kxlog("demo: platform " .. app:getPlatform() .. ", title " ..
      cfg:getConfigStr("demo", "title", "zelko"))

-- A timer ticking every 30 logic steps (one second of the frame drive).
local ticker = class(zelko.s_timer)
function ticker:on_tick()
  self.ticks = (self.ticks or 0) + 1
  kxlog("demo: tick " .. self.ticks .. " at frame " .. app:getCurrentFrame())
  if self.ticks == 1 then kxlog("demo: music playing: " .. tostring(demo_music:isPlaying())) end
  self:activate(30)
end
demo_ticker = ticker.new()
demo_ticker:activate(30)

-- JSON through the engine's values.
local v = zelko.pValue.newObject()
v:setk("name", zelko.pValue.newString("zelko"))
v:setk("frames", zelko.pValue.newInt(cfg:getConfigInt("demo", "frames", 120)))
kxlog("demo: json " .. v:toStr())

-- A sound effect and the music, from the bundle. The music streams (it is
-- decoded as it plays), looping; the sound manager keeps the object.
app:getIOServer():mount("sound", "bundle:resource/sound")
zelko.playSound("sound:click.wav", false)
demo_music = zelko.playMusic("sound:theme.ogg", true)



-- The main window and its world: the window fits the design size to the
-- screen, the world's frame draws every logic step.
local W = zelko.world
demo_world = W.pWorld()
demo_window = W.widget()
function demo_window:onResize(w, h) kxlog("demo: design size " .. w .. "x" .. h) end
demo_window:create(0, 0, nil)
demo_window:setContext(demo_world)

-- A panel across the interface with a row of buttons; touches are logged.
local ui = demo_world:getUIRoot()
local panel = W.pObject()
panel:setAlignX(ALIGN_LEFT_RIGHT)
panel:setPosition(40, 40)
panel:setRX(40)
panel:setSize(0, 200)
ui:addChild(panel)

local Touch = class(W.pEventListener)
function Touch:onEvent(e)
  kxlog("demo: " .. self.name .. " clicked at " .. math.floor(e:x()) .. "," .. math.floor(e:y()))
end
-- The listeners are kept in a global: one no script holds calls no onEvent.
demo_touches = {}
for i = 1, 4 do
  local button = W.pObject()
  button:setName("button " .. i)
  button:setSize(120, 60)
  button:setPosition(40 + (i - 1) * 160, 70)
  panel:addChild(button)
  local l = Touch.new()
  l.name = button:getName()
  demo_touches[i] = l
  button:addListener(zelko.ec_mouse_click, l)
end
loadfile("xv/demo_particles.lua")()
loadfile("xv/demo_text.lua")()
loadfile("xv/demo_shell.lua")()
loadfile("xv/demo_widgets.lua")()
loadfile("xv/demo_pictures.lua")()
kxlog("demo: world ready, interface " .. ui:getWidth() .. "x" .. ui:getHeight())
loadfile("xv/demo_map.lua")()
loadfile("xv/demo_armature.lua")()
loadfile("xv/demo_physics.lua")()
kxlog("demo: start script done")
