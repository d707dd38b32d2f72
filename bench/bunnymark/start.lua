-- Bunnymark: N sprites of one 32x32 texture, each moved by its velocity on
-- every frame from Lua and bounced at the edges of a 1024x768 screen. The
-- numbers come from etc:config.json ("bunnymark": "count", "frames"); the
-- script logs "bunnymark: frame K" at frames 30 and `frames` so the driver
-- can time the frames in between, then asks the game to close.
local app = get_app()
local cfg = app:getConfig()
local N = cfg:getConfigInt("bunnymark", "count", 10000)
local FRAMES = cfg:getConfigInt("bunnymark", "frames", 150)
app:getIOServer():mount("bunny", "bundle:resource/bunny")

local W = zelko.world
bunny_world = W.pWorld()
bunny_window = W.widget()
bunny_window:create(0, 0, nil)
bunny_window:setContext(bunny_world)
local root = bunny_world:getUIRoot()

-- Frames count from the first one that draws the texture (it loads on the
-- loader's threads).
local loaded = false
local First = class(W.pSprite)
function First:onLoad() loaded = true end

-- The same start positions and speeds as the peer's load.
math.randomseed(1)
local bunnies = {}
for i = 1, N do
  local s = i == 1 and First.new() or W.pSprite()
  s:setTexture("bunny:bunny.png", 0)
  local b = {s = s, x = math.random() * 1000, y = math.random() * 740,
             vx = math.random() * 4 - 2, vy = math.random() * 4 - 2}
  s:setPosition(b.x, b.y)
  root:addChild(s)
  bunnies[i] = b
end
kxlog("bunnymark: " .. N .. " sprites")

-- One step a refresh, so a frame is one move and one draw of every sprite.
app:setRenderInterval(166)
local frame = 0
local Step = class(zelko.s_timer)
function Step:on_tick()
  for i = 1, N do
    local b = bunnies[i]
    local x, y = b.x + b.vx, b.y + b.vy
    if x < 0 or x > 992 then b.vx = -b.vx end
    if y < 0 or y > 736 then b.vy = -b.vy end
    b.x, b.y = x, y
    b.s:setPosition(x, y)
  end
  if loaded then frame = frame + 1 end
  if frame == 30 or frame == FRAMES then kxlog("bunnymark: frame " .. frame) end
  if frame == FRAMES then zelko.sys.closeGame() return end
  self:activate(0)
end
bunny_step = Step.new()
bunny_step:activate(0)
