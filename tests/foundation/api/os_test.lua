-- The os additions: folders, links, system names, device id and os.path.

local root = os.tmpname()
os.remove(root)
assert(os.mkdir(root) == 0)
assert(os.mkdir(root) == -1, "an existing folder")

-- makedirs
assert(os.makedirs(root .. "/a/b/c") == 0)
assert(os.rmdir(root .. "/a/b/c") == 0, "every folder was made")
assert(os.makedirs(root .. "/a/b/c") == 0)
assert(os.makedirs(root .. "/a/b/c") == -1, "the last folder exists")
assert(os.makedirs(root .. "/d/e/") == -1, "a trailing slash repeats the last folder")
assert(os.rmdir(root .. "/d/e") == 0)
local f = assert(io.open(root .. "/file", "w"))
f:write("x")
f:close()
assert(os.makedirs(root .. "/file/sub/more") == -1, "a path through a file")
assert(os.makedirs(nil) == -1 and os.mkdir(nil) == -1 and os.rmdir(nil) == -1)
assert(os.rmdir(root .. "/a") == -1, "not empty")

-- link
assert(os.link(root .. "/file", root .. "/hard") == 0)
assert(io.open(root .. "/hard"):read("*a") == "x")
assert(os.link(root .. "/missing", root .. "/x") == -1)
assert(os.link(nil, root .. "/y") == -1)

-- os.path
local cases = {
  { "a/b/c", "a/b", "c" },
  { "a/b/", "a", "b" },
  { "name", ".", "name" },
  { "", ".", "." },
  { "/", "/", "/" },
  { "/usr", "/", "usr" },
}
for _, c in ipairs(cases) do
  local path = c[1]
  -- The bytes themselves: the same string object compares equal to itself
  -- even when a call wrote into it.
  local bytes = { path:byte(1, -1) }
  assert(os.path.dirname(path) == c[2], "dirname of " .. path)
  assert(os.path.basename(path) == c[3], "basename of " .. path)
  assert(#path == #bytes, "the script's string keeps its length")
  for i = 1, #bytes do
    assert(path:byte(i) == bytes[i], "the script's string is unchanged: " .. path)
  end
end
assert(os.path.dirname(nil) == "." and os.path.basename(nil) == ".")

-- system names
assert(os.getSysName() == "Linux")
assert(#os.getMachine() > 0)

-- device identifier: the same text on every call
local id = os.get_device_id()
assert(#id > 0 and #id < 256)
assert(os.get_device_id() == id)
if arg[1] then
  local out = assert(io.open(arg[1], "w"))
  out:write(id)
  out:close()
end

-- the standard os entries are still there
assert(type(os.time) == "function" and type(os.getenv) == "function")

for _, p in ipairs({ "/file", "/hard", "/a/b/c", "/a/b", "/a", "/d", "" }) do
  os.remove(root .. p)
end
-- nothing of the test is left behind
assert(os.mkdir(root) == 0 and os.rmdir(root) == 0)
