-- The music-start bench's game: paced refreshes in which, at refresh 30,
-- one sound starts the way a game starts its music (zelko.playMusic) or an
-- effect (zelko.playSound); the file and the way come from the
-- configuration ("musicbench": "file", "mode" music or effect, "frames").
-- Mode cache instead plays every effect of a comma-separated list of files
-- and stops each at once: the game then waits until all of them have been
-- decoded (and so cached, the cache keeping up to 21 names), drops its
-- sound objects and, 120 refreshes later, while nothing plays or loads,
-- ends as the other modes do at their last refresh ("frames" is then the
-- refresh by which it gives up waiting).
-- Every refresh notes the wall-clock time since the one before and the main
-- thread's CPU time, through the application's network step (called once a
-- refresh); at the last refresh the script logs the longest gaps before and
-- after the start, whether the sound plays, and the resident memory and the
-- heap in use before the start and at the end, then closes the game. rss_kb
-- and sound_bench_stage come from bench/lua_helpers.lua, which the bench
-- puts in front of this file.
local ffi = require("ffi")
ffi.cdef[[
  typedef struct { long tv_sec; long tv_nsec; } musicbench_timespec;
  int clock_gettime(int clock, musicbench_timespec* t);
  struct musicbench_mallinfo2 {
    size_t arena, ordblks, smblks, hblks, hblkhd, usmblks, fsmblks, uordblks, fordblks, keepcost;
  };
  struct musicbench_mallinfo2 mallinfo2(void);
]]
local ts = ffi.new("musicbench_timespec")
local function now_ms(clock)
  ffi.C.clock_gettime(clock, ts)
  return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end
local CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID = 1, 3

-- The heap in use in KiB: what malloc has handed out and not had back, in
-- every arena and in the blocks it maps on their own.
local function heap_kb()
  local m = ffi.C.mallinfo2()
  return tonumber(m.uordblks + m.hblkhd) / 1024
end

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
local rss_before, heap_before = 0, 0
local last = FRAMES  -- the refresh that ends the run

local function report(playing)
  kxlog(string.format("musicbench: result before_gap_ms %.1f after_gap_ms %.1f at %d cpu_ms %.1f playing %s rss_before_kb %d rss_end_kb %d heap_before_kb %d heap_end_kb %d",
                      before_gap, after_gap, after_at, after_cpu, tostring(playing), rss_before, rss_kb(), heap_before,
                      heap_kb()))
  zelko.sys.closeGame()
end

-- Mode cache: the effects still loading (a sound counts as playing while
-- it loads; stopped, it plays no more once it is there). The manager lets
-- go of an effect that has ended, and a call on its wrapper then fails: it
-- is there too.
local function cache_wait()
  if not musicbench_effects then return end
  local loading = {}
  for _, s in ipairs(musicbench_effects) do
    local ok, playing = pcall(s.isPlaying, s)
    if ok and playing then loading[#loading + 1] = s end
  end
  musicbench_effects = loading
  if #loading == 0 then
    musicbench_effects = nil
    collectgarbage()
    -- Two seconds: the manager has let go of the ended effects by then, and
    -- only the cache holds them.
    last = refresh + 120
  elseif refresh >= FRAMES then
    kxlog(string.format("musicbench: gave up, %d of %d effects still loading at refresh %d", #loading,
                        musicbench_count, refresh))
    musicbench_effects = nil
    zelko.sys.closeGame()
  end
end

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
    rss_before, heap_before = rss_kb(), heap_kb()
    kxlog("musicbench: starting " .. FILE .. " as " .. MODE)
    if MODE == "effect" then
      musicbench_sound = zelko.playSound(FILE, false)
    elseif MODE == "cache" then
      musicbench_effects, last = {}, math.huge
      for name in FILE:gmatch("[^,]+") do
        local s = zelko.playSound(name, false)
        s:stop()
        musicbench_effects[#musicbench_effects + 1] = s
      end
      musicbench_count = #musicbench_effects
    else
      musicbench_sound = zelko.playMusic(FILE, false)
    end
  elseif refresh > START then
    cache_wait()
  end
  if refresh == last then report(musicbench_sound ~= nil and musicbench_sound:isPlaying()) end
  -- From the start of one refresh's network step to the next: the gap holds
  -- this step's own work (the start of the sound) too.
  last_wall, last_cpu = wall, cpu
  return true
end
kxlog("musicbench: ready")
