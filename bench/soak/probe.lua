-- The soak probe: runs the game's own start script ("xv/start.lua"), then
-- logs the process's resident memory every 1000 display refreshes as
-- "soak: refresh K rss KB". Refreshes are counted through the application's
-- network step, which the frame drive calls once per refresh. rss_kb comes
-- from bench/lua_helpers.lua, which the bench puts in front of this file.
loadfile("xv/start.lua")()

-- Held in a global: a script table nothing holds may be collected, and the
-- hook below with it.
soak_app = get_app()
local app = soak_app
local game_net_update = app.netUpdate
local refreshes = 0
function app:netUpdate(elapsed)
  if game_net_update then game_net_update(self, elapsed) end
  refreshes = refreshes + 1
  if refreshes % 1000 == 0 then kxlog("soak: refresh " .. refreshes .. " rss " .. rss_kb()) end
end
kxlog("soak: probe ready")
