-- Helpers the benches' Lua scripts share: the bench programs put this file
-- in front of each script they write into a bundle (bench_script in
-- bench_process.h).

-- A field of the process's /proc status in KiB ("VmRSS", "VmSize"), -1
-- when it cannot be read.
local function status_kb(field)
  local f = io.open("/proc/self/status", "r")
  if not f then return -1 end
  local kb = -1
  for line in f:lines() do
    local v = line:match("^" .. field .. ":%s*(%d+)")
    if v then
      kb = tonumber(v)
      break
    end
  end
  f:close()
  return kb
end

-- The music folder of the sound benches' bundles mounted as "music", and a
-- window showing a world, so every refresh draws a frame as a game's would.
-- The objects are kept in globals the scripts never clear.
local function sound_bench_stage(app)
  app:getIOServer():mount("music", "bundle:resource/music")
  bench_world = zelko.world.pWorld()
  bench_window = zelko.world.widget()
  bench_window:create(0, 0, nil)
  bench_window:setContext(bench_world)
end

-- The process's resident memory in KiB, -1 when it cannot be read.
local function rss_kb() return status_kb("VmRSS") end
