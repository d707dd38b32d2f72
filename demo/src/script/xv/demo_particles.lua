-- The demo's particle effects: a fountain of sparks and a ring of blue
-- lights beside it, both read from configurations in the bundle, with a
-- particle image made at build time. The world steps them every logic step.
local W = zelko.world
local app = get_app()
app:getIOServer():mount("particle", "bundle:resource/particle")

local ui = demo_world:getUIRoot()

demo_fountain = W.pSParticleSystem()
demo_fountain:setPosition(1060, 640)
demo_fountain:loadConfig("particle:fountain.json")
ui:addChild(demo_fountain)

demo_ring = W.pSParticleSystem()
demo_ring:setPosition(1240, 384)
demo_ring:loadConfig("particle:ring.json")
ui:addChild(demo_ring)

-- The fixed particle-engine node keeps its image loaded and draws nothing.
demo_spk = zelko.pParticleSystem()
demo_spk:setImage("particle:spark.png")
ui:addChild(demo_spk)

kxlog("demo: particles ready")
