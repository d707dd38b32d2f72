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

-- The process's resident memory in KiB, -1 when it cannot be read.
local function rss_kb() return status_kb("VmRSS") end
