-- The click bench's game: paced refreshes in which a short click is played
-- through zelko.playSound, the way a game plays a button's sound, and each
-- click's latency is taken: from just before the playSound call to the
-- moment the mixer is asked to play the click. That moment comes from the
-- mixer shim the bench preloads (bench/sound_click/mixer_play_shim.c): it
-- lists every call that started a chunk, with its time and the chunk's
-- byte length; the script reads the list through LuaJIT's ffi.
--
-- The configuration ("clickbench") gives the case:
--   idle-cached     the click played once and let finish, then clicked
--                   again: every click after the first is a cache hit
--   idle-first      the first play of a name each time (names not cached)
--   behind-images   the click cached first; then "images" large images are
--                   loaded as textures (decoded on the loader's threads) and
--                   the click played right after starting them, and again
--                   while they load
--   behind-effects  the click cached first; then "effects" long effects
--                   (not cached) are started and the click played right
--                   after, and again while they decode
-- and "clicks", how many clicks are timed. A click is played only once the
-- one before it has reached the mixer, so each call the shim lists belongs
-- to one click. At the end the script logs one result line and closes the
-- game; at refresh "deadline" it gives up waiting and logs what it has.
local ffi = require("ffi")
ffi.cdef[[
  typedef struct { long tv_sec; long tv_nsec; } clickbench_timespec;
  int clock_gettime(int clock, clickbench_timespec* t);
  extern int clickbench_play_count;
  extern double clickbench_play_ms[4096];
  extern unsigned clickbench_play_bytes[4096];
]]
local CALLS = 4096
local ts = ffi.new("clickbench_timespec")
local function now_ms()
  ffi.C.clock_gettime(1, ts)  -- CLOCK_MONOTONIC, as the shim takes it
  return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end

clickbench_app = get_app()
local app = clickbench_app
local cfg = app:getConfig()
local CASE = cfg:getConfigStr("clickbench", "case", "idle-cached")
local CLICKS = cfg:getConfigInt("clickbench", "clicks", 10)
local IMAGES = cfg:getConfigInt("clickbench", "images", 32)
local EFFECTS = cfg:getConfigInt("clickbench", "effects", 12)
local DEADLINE = cfg:getConfigInt("clickbench", "deadline", 1500)
app:getIOServer():mount("sound", "bundle:resource/sound")
app:getIOServer():mount("image", "bundle:resource/image")

local CLICK = "sound:click.wav"
-- Refreshes between one click and the next (at the least). The refresh
-- hook runs after the refresh's logic step, and a step comes every other
-- refresh: odd gaps put the clicks both just before and just after a step,
-- as a player's taps fall.
local GAP = ({["idle-cached"] = 11, ["idle-first"] = 21})[CASE] or 7
local WARM_AT, START = 20, 60

local finished = false
local function finish(text)
  -- Refreshes go on while the game closes: one result line.
  if finished then return end
  finished = true
  kxlog("clickbench: result case " .. CASE .. " " .. text)
  zelko.sys.closeGame()
end

if not pcall(function() return ffi.C.clickbench_play_count end) then
  finish("error the mixer shim is not preloaded")
  return
end
local C = ffi.C

-- A window and a world, so every refresh draws a frame as a game's would.
clickbench_world = zelko.world.pWorld()
clickbench_window = zelko.world.widget()
clickbench_window:create(0, 0, nil)
clickbench_window:setContext(clickbench_world)

-- What the script keeps alive: the sounds it played, the textures it loads.
clickbench_kept = {}

local click_bytes         -- the click's chunk length, from the warm-up play
local warm_from           -- the call count before the warm-up play
local load_started        -- when the images or effects were started (ms)
local load_from           -- the call count then
local clicks = {}         -- {t0, from, returned, latency, inside, since}
local refresh, next_at, done_at = 0, START, nil

-- The first call from index `from` on that played a chunk of `bytes`
-- (any chunk when bytes is nil): its index and time, or nil.
local function find_call(from, bytes)
  local count = C.clickbench_play_count
  for i = math.max(from, count - CALLS), count - 1 do
    local at = i % CALLS
    if bytes == nil or C.clickbench_play_bytes[at] == bytes then return i, C.clickbench_play_ms[at] end
  end
  return nil
end

local function click_name(k)
  return CASE == "idle-first" and string.format("sound:first%02d.wav", k) or CLICK
end

local function click(k)
  local c = {from = C.clickbench_play_count}
  c.t0 = now_ms()
  clickbench_kept[#clickbench_kept + 1] = zelko.playSound(click_name(k), false)
  c.returned = C.clickbench_play_count
  if load_started then c.since = c.t0 - load_started end
  clicks[#clicks + 1] = c
end

-- The load the click has to wait behind, started just before the first
-- timed click.
local function start_load()
  load_started, load_from = now_ms(), C.clickbench_play_count
  if CASE == "behind-images" then
    for i = 1, IMAGES do
      clickbench_kept[#clickbench_kept + 1] =
          zelko.world.pTexture.loadTexture(string.format("image:big%02d.png", i), 0)
    end
  elseif CASE == "behind-effects" then
    for i = 1, EFFECTS do
      clickbench_kept[#clickbench_kept + 1] = zelko.playSound(string.format("sound:long%02d.ogg", i), false)
    end
  end
end

local function list(key, format)
  local out = {}
  for _, c in ipairs(clicks) do
    if c[key] ~= nil then out[#out + 1] = string.format(format, c[key]) end
  end
  return #out > 0 and table.concat(out, ",") or "-"
end

-- How many of the long effects reached the mixer, and when the last one
-- did (ms after they were started): the time the clicks waited within.
local function effects_played()
  if CASE ~= "behind-effects" or not load_from then return 0, -1 end
  local n, last = 0, -1
  for i = math.max(load_from, C.clickbench_play_count - CALLS), C.clickbench_play_count - 1 do
    if C.clickbench_play_bytes[i % CALLS] ~= click_bytes then
      n, last = n + 1, C.clickbench_play_ms[i % CALLS] - load_started
    end
  end
  return n, last
end

local function report()
  local resolved, inside = 0, 0
  for _, c in ipairs(clicks) do
    if c.latency then resolved = resolved + 1 end
    if c.inside then inside = inside + 1 end
  end
  local effects, last_effect = effects_played()
  finish(string.format("clicks %d resolved %d inside %d latency_ms %s since_ms %s effects %d last_effect_ms %.0f",
                       #clicks, resolved, inside, list("latency", "%.3f"), list("since", "%.0f"), effects,
                       last_effect))
end

function app:netUpdate(elapsed)
  refresh = refresh + 1
  if done_at then
    if refresh >= done_at then report() end
    return true
  end
  if refresh == WARM_AT then
    -- The click's bytes are learnt from a play of its own file: under its
    -- own name when the timed clicks are to find it cached, else under a
    -- name no timed click uses.
    warm_from = C.clickbench_play_count
    local name = CASE == "idle-first" and "sound:warm.wav" or CLICK
    clickbench_kept[#clickbench_kept + 1] = zelko.playSound(name, false)
  end
  if warm_from and not click_bytes then
    local i = find_call(warm_from, nil)
    if i then click_bytes = C.clickbench_play_bytes[i % CALLS] end
  end
  -- The last click has to reach the mixer before the next one is played.
  local last = clicks[#clicks]
  if last and not last.latency then
    local i, ms = find_call(last.from, click_bytes)
    if i then
      last.latency = ms - last.t0
      last.inside = i < last.returned
    end
  end
  if refresh >= DEADLINE then
    report()
    return true
  end
  if not click_bytes or refresh < next_at or (last and not last.latency) then return true end
  if #clicks == CLICKS then
    done_at = refresh + 30  -- let the last click sound before the end
    return true
  end
  if #clicks == 0 then start_load() end
  click(#clicks)
  next_at = refresh + GAP
  return true
end
kxlog("clickbench: ready " .. CASE)
