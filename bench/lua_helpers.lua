-- Helpers the benches' Lua scripts share: the bench programs put this file
-- in front of each script they write into a bundle (bench_script in
-- bench_process.h).

-- The process's resident memory in KiB, -1 when it cannot be read.
local function rss_kb()
  local f = io.open("/proc/self/status", "r")
  if not f then return -1 end
  local kb = -1
  for line in f:lines() do
    local v = line:match("^VmRSS:%s*(%d+)")
    if v then
      kb = tonumber(v)
      break
    end
  end
  f:close()
  return kb
end
