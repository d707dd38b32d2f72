-- The run-end bench's game: paced refreshes; at refresh 30 it starts the
-- sounds of its case (configuration "runend": "sounds", a comma-separated
-- list of "effect:NAME" and "music:NAME", empty for none) and logs
-- "runend: started". Once the file named by "go" exists (the bench makes it
-- when the sounds' files have been read, so that their decodes and header
-- walks are what runs on the loader's workers), it logs "runend: now" and,
-- when "how" is "close", closes the game the way a game's quit button
-- does; otherwise the bench signals the process.
local app = get_app()
local cfg = app:getConfig()
local SOUNDS = cfg:getConfigStr("runend", "sounds", "")
local HOW = cfg:getConfigStr("runend", "how", "close")
local GO = cfg:getConfigStr("runend", "go", "")
local START = 30
-- From bench/lua_helpers.lua, which the bench puts in front of this file.
sound_bench_stage(app)

runend_sounds = {}
local refresh, done = 0, false
function app:netUpdate(elapsed)
  refresh = refresh + 1
  if refresh == START then
    for way, name in string.gmatch(SOUNDS, "(%a+):([^,]+)") do
      if way == "music" then
        runend_sounds[#runend_sounds + 1] = zelko.playMusic("music:" .. name, false)
      else
        runend_sounds[#runend_sounds + 1] = zelko.playSound("music:" .. name, false)
      end
    end
    kxlog("runend: started " .. #runend_sounds .. " sounds")
  elseif refresh > START and not done then
    local f = io.open(GO, "r")
    if f then
      f:close()
      done = true
      kxlog("runend: now")
      if HOW == "close" then zelko.sys.closeGame() end
    end
  end
  return true
end
kxlog("runend: ready")
