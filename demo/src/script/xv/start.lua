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
  self:activate(30)
end
demo_ticker = ticker.new()
demo_ticker:activate(30)

-- JSON through the engine's values.
local v = zelko.pValue.newObject()
v:setk("name", zelko.pValue.newString("zelko"))
v:setk("frames", zelko.pValue.newInt(cfg:getConfigInt("demo", "frames", 120)))
kxlog("demo: json " .. v:toStr())

-- A sound effect from the bundle.
app:getIOServer():mount("sound", "bundle:resource/sound")
zelko.playSound("sound:click.wav", false)

kxlog("demo: start script done")
