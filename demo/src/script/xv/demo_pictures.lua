-- Pictures, sprites, the cursor and texture packs: an animated ball from a
-- frame pack, the cursor, and (where the windows exist) a panel drawn from
-- one frame of a texture-pack atlas with nine-slice borders.
local W = zelko.world
local app = get_app()
app:getIOServer():mount("ui", "bundle:resource/ui")

local packs = W.pTexturePackMgr.instance()
packs:addTexturePack("ui:demo/atlas.png", "ui:demo/atlas.json")
kxlog("demo: atlas frame panel.png is " .. packs:getImgWidth("ui:demo/atlas.png", "panel.png") ..
      "x" .. packs:getImgHeight("ui:demo/atlas.png", "panel.png"))

local ui = demo_world:getUIRoot()

-- A ball running round a square, four frames, six logic steps each.
local Walker = class(W.pSprite)
function Walker:onLoad()
  kxlog("demo: walker loaded, " .. self:getFrameCount() .. " frames of " ..
        self:getWidth() .. "x" .. self:getHeight())
end
demo_walker = Walker.new()
demo_walker:setTexture("ui:demo/walk.kxi", 0)
demo_walker:setPosition(120, 540)
demo_walker:setScale(3, 3)
demo_walker:play(0, false)
ui:addChild(demo_walker)

-- The cursor the world keeps, shown large beside it.
demo_cursor = W.pCursor()
demo_cursor:set_mode(1)
demo_cursor:setPosition(260, 530)
demo_cursor:setScale(4, 4)
demo_world:cursor(demo_cursor)
ui:addChild(demo_cursor)

-- The nine-slice panel: a window's picture showing the atlas frame.
if zelko.gui and zelko.gui.pWindow then
  local panel = zelko.gui.pWindow()
  panel:setPosition(400, 500)
  panel:setSize(360, 140)
  local picture = panel:getPictureControl()
  picture:setTexturePath("panel.png")
  picture:setXSplit(true)
  picture:setYSplit(true)
  picture:setSplitSize(8)
  ui:addChild(panel)
  demo_panel = panel
  kxlog("demo: nine-slice panel " .. tostring(picture:getTexturePath()))
end
