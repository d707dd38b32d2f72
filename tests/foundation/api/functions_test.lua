-- The foundation's global functions: folder listing, clock, calendar time,
-- console log and object statistics.

local root = os.tmpname()
os.remove(root)
assert(os.mkdir(root) == 0)
assert(os.mkdir(root .. "/a") == 0 and os.mkdir(root .. "/b") == 0)
for _, name in ipairs({ "x.png", "y.txt" }) do
  local f = assert(io.open(root .. "/" .. name, "w"))
  f:write("data")
  f:close()
end

local function sorted(listing)
  local parts = {}
  for p in string.gmatch(listing, "([^;]*);") do parts[#parts + 1] = p end
  return parts
end

local png = scandir(root, "*.png")
assert(png == "x.png;", png)
local all = sorted(scandir(root, "*"))
assert(#all == 4, scandir(root, "*"))
-- folders first, then files (each group in the system's order)
local dirs = { [all[1]] = true, [all[2]] = true }
local files = { [all[3]] = true, [all[4]] = true }
assert(dirs.a and dirs.b and files["x.png"] and files["y.txt"])
assert(scandir(root .. "/missing", "*") == "")
assert(scandir(root, "*.png") == "x.png;", "calls do not accumulate")
assert(scandir(nil, "*") == "" and scandir(root, nil) == "")

-- clock
local s = get_current_sec()
assert(math.abs(s - os.time()) <= 2)
for _ = 1, 100 do
  local us = get_current_usec()
  assert(us >= 0 and us < 1000000)
end

-- calendar time: the hour taken by makeTime is one less than given
local t = makeTime("2017-6-12 10:30:00")
local lt = localTime(t)
assert(lt:getk("year"):asInt() == 2017 and lt:getk("month"):asInt() == 6)
assert(lt:getk("day"):asInt() == 12 and lt:getk("hour"):asInt() == 9)
assert(lt:getk("min"):asInt() == 30 and lt:getk("sec"):asInt() == 0)
assert(lt:getk("wday"):asInt() == 1, "12 June 2017 was a Monday")
assert(makeTime("2017-6-12") == -1 and makeTime(nil) == -1)
local now = localTime(0)
local before = localTime(-5)
assert(now:getk("year"):asInt() >= 2017 and before:getk("year"):asInt() == now:getk("year"):asInt())

-- console log and statistics
consoleLog("100% done %s %d")
consoleLog(nil)
local stats = object_count_str()
assert(type(stats) == "string")

for _, name in ipairs({ "x.png", "y.txt" }) do os.remove(root .. "/" .. name) end
assert(os.rmdir(root .. "/a") == 0 and os.rmdir(root .. "/b") == 0 and os.rmdir(root) == 0)

-- math: the full-circle angle of a vector and the fast square root
local quarter = math.pi / 2
for _, case in ipairs({
  { 1, 0, 0 }, { 1, 1, quarter / 2 }, { 0, 1, quarter }, { -1, 0, math.pi },
  { 0, -1, 3 * quarter }, { 1, -1, 4 * quarter - quarter / 2 },
}) do
  local a = atanEx(case[1], case[2])
  assert(math.abs(a - case[3]) < 1e-5, "atanEx(" .. case[1] .. ", " .. case[2] .. ") = " .. a)
end
for _, x in ipairs({ 0.01, 2, 144, 1e10 }) do
  local r = sqrtf_neon(x)
  assert(math.abs(r / math.sqrt(x) - 1) < 2e-5, "sqrtf_neon(" .. x .. ") = " .. r)
end
assert(sqrtf_neon(0) >= 0 and sqrtf_neon(0) < 1e-18)
