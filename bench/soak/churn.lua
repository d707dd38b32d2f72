-- Soak load: over its frames the script makes and drops `total` plain nodes,
-- texts, sprites and pictures (each shown by a window) (etc:config.json,
-- "soak": "total", "frames").
-- Each logic step (one per refresh) makes its share of each kind under one
-- holder node and deletes the batch made `life` steps before, so the number
-- alive stays level and any growth of the process is a leak or a cache that
-- does not stay within its budget.
local app = get_app()
local cfg = app:getConfig()
local TOTAL = cfg:getConfigInt("soak", "total", 100000)
local FRAMES = cfg:getConfigInt("soak", "frames", 30000)
local LIFE = cfg:getConfigInt("soak", "life", 60)
app:getIOServer():mount("soak", "bundle:resource/soak")

local W = zelko.world
soak_world = W.pWorld()
soak_window = W.widget()
soak_window:create(0, 0, nil)
soak_window:setContext(soak_world)
local holder = W.pObject()
holder:setSize(1024, 768)
soak_world:getUIRoot():addChild(holder)

app:setRenderInterval(166)
local per_step = TOTAL / FRAMES
local owed = 0
local made = 0
local step = 0
local batches = {}

local function place(n, i)
  n:setPosition((i * 37) % 1000, (i * 53) % 740)
  holder:addChild(n)
end

local function make(i)
  local batch = {}
  local node = W.pObject()
  node:setSize(16, 16)
  place(node, i)
  batch[#batch + 1] = node
  local text = W.pText()
  text:setFont("Droid", 14 + i % 4, 0)
  holder:addChild(text)
  text:setText("soak " .. i)
  text:setPosition((i * 41) % 1000, (i * 29) % 740)
  batch[#batch + 1] = text
  local sprite = W.pSprite()
  sprite:setTexture("soak:walk.kxi", 0)
  sprite:play(0, false)
  place(sprite, i + 1)
  batch[#batch + 1] = sprite
  -- Pictures have no script creator: a window makes one and shows it.
  local framed = zelko.gui.pWindow()
  framed:setSize(24, 24)
  framed:getPictureControl():setTexturePath("soak:tile.png")
  place(framed, i + 2)
  batch[#batch + 1] = framed
  return batch
end

local Step = class(zelko.s_timer)
function Step:on_tick()
  step = step + 1
  owed = owed + per_step
  local batch = {}
  while owed >= 1 and made < TOTAL do
    owed = owed - 1
    made = made + 1
    for _, n in ipairs(make(made)) do batch[#batch + 1] = n end
  end
  batches[step] = batch
  local old = batches[step - LIFE]
  if old then
    for _, n in ipairs(old) do holder:delChild(n) end
    batches[step - LIFE] = nil
  end
  if step % 5000 == 0 then kxlog("soak: step " .. step .. ", made " .. made .. " of each kind") end
  self:activate(0)
end
soak_step = Step.new()
soak_step:activate(0)
kxlog("soak: churn of " .. TOTAL .. " of each kind over " .. FRAMES .. " frames")
