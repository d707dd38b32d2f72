-- The configuration and the I/O server, as scripts reach them, given
-- argument lists a script may get wrong: every call ends in a script error
-- or a plain answer, and both still work afterwards. Files are written only
-- under a mount of the test's own scratch folder.

local cfg, io_server = context_config(), context_io_server()
assert(cfg and io_server, "the host publishes the context's objects")

local root = os.tmpname()
os.remove(root)
assert(os.mkdir(root) == 0, "scratch folder")
assert(io_server:mount("sweep", root) == 1, "the scratch mount")

local big = string.rep("x", 1024 * 1024)
local other = zelko.pRandom.new()
local buffer = zelko.pBuffer.new()
buffer:write("data", 4)
local gone = zelko.pRandom.new()
gone[1] = nil

local hostile = {
  {n = 0}, {n = 1, nil}, {n = 3}, {n = 1, {}}, {n = 1, {{}}}, {n = 1, true}, {n = 1, print},
  {n = 1, other}, {n = 1, gone}, {n = 1, buffer}, {n = 2, buffer, nil}, {n = 3, buffer, buffer, buffer},
  {n = 3, -1, -1, -1}, {n = 4, 1e9, 1e9, 1e9, 1e9}, {n = 3, 0 / 0, 1 / 0, -1 / 0},
  {n = 3, 2 ^ 31, 2 ^ 53, -2 ^ 63}, {n = 3, {}, {}, {}},
}
-- Texts (read as names and paths; written only under "sweep:").
local texts = {"", "s", "a\0b", "..", "/", "::", "a:b:c", "sweep:", "sweep:..", "sweep:/x", "sweep:a\0b",
               "sweep:" .. string.rep("d/", 300), "sweep:" .. string.rep("n", 5000)}
local text_lists = {{n = 3, big, big, big}, {n = 3, buffer, big, 1}, {n = 3, buffer, "sweep:" .. big, 1}}
for _, t in ipairs(texts) do
  text_lists[#text_lists + 1] = {n = 1, t}
  text_lists[#text_lists + 1] = {n = 3, t, t, t}
  text_lists[#text_lists + 1] = {n = 3, t, -1, true}
  text_lists[#text_lists + 1] = {n = 3, t, 2 ^ 31, 0 / 0}
  text_lists[#text_lists + 1] = {n = 3, t, nil, -2 ^ 63}
  text_lists[#text_lists + 1] = {n = 3, buffer, t, 2 ^ 31}
  text_lists[#text_lists + 1] = {n = 3, buffer, t, -1}
end
-- The configuration is written out whole at every change and read again at
-- the next start: long texts for it, but no megabyte that every later
-- change (and run) would write again.
local config_lists = {{n = 3, "sweep", string.rep("k", 65536), string.rep("v", 65536)}}
for i = 4, #text_lists do config_lists[#config_lists + 1] = text_lists[i] end
-- What save and remove are given: only names under the scratch mount.
local write_lists = {}
for _, args in ipairs(text_lists) do
  local ok = true
  for k = 1, args.n do
    if type(args[k]) == "string" and args[k]:sub(1, 6) ~= "sweep:" then ok = false end
  end
  if ok then write_lists[#write_lists + 1] = args end
end
-- A mount makes its folders: hostile names, but folders under the scratch
-- folder only, and no number (a number is a relative folder name).
local mount_lists = {}
for _, t in ipairs({"", "sweep", "::", "a:b", "x,,y", ",", "m\0n", string.rep("n", 5000)}) do
  mount_lists[#mount_lists + 1] = {n = 2, "sweep2", root .. "/" .. t}
  mount_lists[#mount_lists + 1] = {n = 2, "sweep2", root .. "/" .. t .. ";" .. root .. "/" .. t}
  mount_lists[#mount_lists + 1] = {n = 2, t, root}
end
local mount_hostile = {}
for _, args in ipairs(hostile) do
  local ok = true
  for k = 1, args.n do
    if type(args[k]) == "number" then ok = false end
  end
  if ok then mount_hostile[#mount_hostile + 1] = args end
end

local calls, errors = 0, 0
local function call(fn, ...)
  calls = calls + 1
  if not pcall(fn, ...) then errors = errors + 1 end
end
local function sweep(fn, self, lists)
  for _, args in ipairs(lists) do
    call(fn, self, unpack(args, 1, args.n))
    call(fn, unpack(args, 1, args.n))
  end
  call(fn, self, self)
end

for _, name in ipairs({"getConfigInt", "setConfigInt", "getConfigStr", "setConfigStr"}) do
  local fn = zelko.pConfig[name]
  sweep(fn, cfg, hostile)
  sweep(fn, cfg, config_lists)
  call(fn, io_server, "a", "b", "c")
end
for _, name in ipairs({"open", "exist", "getFileTime", "save", "remove", "cleanAllFileCache"}) do
  local fn = zelko.io.pIOServer[name]
  sweep(fn, io_server, hostile)
  sweep(fn, io_server, (name == "save" or name == "remove") and write_lists or text_lists)
  call(fn, cfg, "sweep:x")
end
for _, name in ipairs({"mount", "mountFront", "mountUpdate", "mountUpdateFront", "unmountDevice", "unmountUpdate"}) do
  local fn = zelko.io.pIOServer[name]
  sweep(fn, io_server, mount_hostile)
  sweep(fn, io_server, mount_lists)
end
assert(calls > 2000, "swept " .. calls .. " calls")
assert(errors > 0, "some calls were refused")

-- Both still work (the sweep may have unmounted the scratch folder).
io_server:unmountDevice("sweep", root)
assert(io_server:mount("sweep", root) == 1)
cfg:setConfigStr("sweep", "key", "value")
assert(cfg:getConfigStr("sweep", "key", "none") == "value")
cfg:setConfigInt("sweep", "n", 7)
assert(cfg:getConfigInt("sweep", "n", 0) == 7)
assert(io_server:save(buffer, "sweep:after.txt", 0), "a save after the sweep")
local back = io_server:open("sweep:after.txt")
assert(back and back:asBufferString() == "data", "the file reads back")
assert(io_server:remove("sweep:after.txt"))

-- Clean the scratch folder.
local function clean(dir)
  for entry in string.gmatch(scandir(dir, "*"), "([^;]*);") do
    if entry ~= "." and entry ~= ".." and entry ~= "" then
      local p = dir .. "/" .. entry
      if os.rmdir(p) ~= 0 and not os.remove(p) then
        clean(p)
        os.rmdir(p)
      end
    end
  end
end
clean(root)
os.rmdir(root)
print("hostile context calls: " .. calls .. " calls, " .. errors .. " refused")
