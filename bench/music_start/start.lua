-- The music-start bench's game: paced refreshes in which, at refresh 30,
-- one sound starts the way a game starts its music (zelko.playMusic) or an
-- effect (zelko.playSound); the file and the way come from the
-- configuration ("musicbench": "file", "mode" music or effect, "frames").
-- Every refresh notes the wall-clock time since the one before and the main
-- thread's CPU time, through the application's network step (called once a
-- refresh); at the last refresh the script logs the longest gaps before and
-- after the start, whether the sound plays, and the resident memory before
-- the start and at the end, then closes the game. rss_kb and
-- sound_bench_stage come from bench/lua_helpers.lua, which the bench puts
-- in front of this file.
local ffi = require("ffi")
ffi.cdef[[
  typedef struct { long tv_sec; long tv_nsec; } musicbench_timespec;
  int clock_gettime(int clock, musicbench_timespec* t);
]]
local ts = ffi.new("musicbench_timespec")
local function now_ms(clock)
  ffi.C.clock_gettime(clock, ts)
  return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end
local CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID = 1, 3

musicbench_app = get_app()
local app = musicbench_app
local cfg = app:getConfig()
local FILE = cfg:getConfigStr("musicbench", "file", "music:track.ogg")
local MODE = cfg:getConfigStr("musicbench", "mode", "music")
local FRAMES = cfg:getConfigInt("musicbench", "frames", 150)
local START = 30
sound_bench_stage(app)

local refresh = 0
local last_wall, last_cpu
local before_gap, after_gap, after_at, after_cpu = 0, 0, 0, 0
local rss_before = 0
function app:netUpdate(elapsed)
  refresh = refresh + 1
  local wall, cpu = now_ms(CLOCK_MONOTONIC), now_ms(CLOCK_THREAD_CPUTIME_ID)
  if last_wall and refresh > 5 then
    local gap, used = wall - last_wall, cpu - last_cpu
    if refresh <= START then
      if gap > before_gap then before_gap = gap end
    elseif gap > after_gap then
      after_gap, after_at, after_cpu = gap, refresh, used
    end
  end
  if refresh == START then
    rss_before = rss_kb()
    kxlog("musicbench: starting " .. FILE .. " as " .. MODE)
    if MODE == "effect" then
      musicbench_sound = zelko.playSound(FILE, false)
    else
      musicbench_sound = zelko.playMusic(FILE, false)
    end
  end
  if refresh == FRAMES then
    local playing = musicbench_sound ~= nil and musicbench_sound:isPlaying()
    kxlog(string.format("musicbench: result before_gap_ms %.1f after_gap_ms %.1f at %d cpu_ms %.1f playing %s rss_before_kb %d rss_end_kb %d",
                        before_gap, after_gap, after_at, after_cpu, tostring(playing), rss_before, rss_kb()))
    zelko.sys.closeGame()
  end
  -- From the start of one refresh's network step to the next: the gap holds
  -- this step's own work (the start of the sound) too.
  last_wall, last_cpu = wall, cpu
  return true
end
kxlog("musicbench: ready")
