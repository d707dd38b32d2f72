-- A script's mistake in a call to the scene graph ends in a script error
-- or a plain answer, never in a stopped program: every bound method of the
-- node, context, window and widget classes is called with argument lists a
-- script may get wrong, and the engine is still usable afterwards.
local W, G = zelko.world, zelko.gui

local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

-- The classes swept, each with the instance its methods are called on.
local classes = {
  {"pObject", W.pObject}, {"pSprite", W.pSprite}, {"pCursor", W.pCursor}, {"pText", W.pText},
  {"pScene", W.pScene}, {"pContext", W.pContext}, {"pWorld", W.pWorld}, {"widget", W.widget},
  {"pWindow", G.pWindow}, {"pButton", G.pButton}, {"pCheckButton", G.pCheckButton},
  {"pEdit", G.pEdit}, {"pProgress", G.pProgress}, {"pCakeProgress", G.pCakeProgress},
  {"pCutWnd", G.pCutWnd}, {"pScratchWnd", G.pScratchWnd}, {"pCirclesWnd", G.pCirclesWnd},
  {"pBatchWindow", G.pBatchWindow}, {"pCircleRectWindow", G.pCircleRectWindow},
  {"pGridCluster", G.pGridCluster}, {"pBatchGridWindow", G.pBatchGridWindow},
}

-- Bound methods of a class and its bases, by name.
local function methods(cls)
  local found = {}
  local c = cls
  while c do
    for name, fn in pairs(c) do
      if type(fn) == "function" and debug.getinfo(fn, "S").what == "C" and name ~= "ctor" then
        found[name] = found[name] or fn
      end
    end
    c = c.super
  end
  return found
end

local other = W.pObject()
local parent = W.pObject()
local child = W.pObject()
parent:addChild(child)
local forged = {other[1]}  -- a second table around a live object
local many = {}
for i = 1, 24 do many[i] = i end

-- Argument lists after self (n: how many values, so that nils count).
local hostile = {
  {n = 0}, {n = 1, nil}, {n = 4}, {n = 1, {}}, {n = 1, {{}}}, {n = 1, {io.stdout}}, {n = 1, {1}},
  {n = 1, W.pObject}, {n = 1, -1}, {n = 1, 0 / 0}, {n = 1, 1e308}, {n = 1, -1e308}, {n = 1, 2 ^ 31},
  {n = 2, "s", ""}, {n = 1, true}, {n = 1, print}, {n = 1, coroutine.create(print)},
  {n = 1, other}, {n = 1, child}, {n = 1, parent}, {n = 1, forged},
  {n = 4, other, other, other, other}, {n = 2, 1, nil}, {n = 2, 1, {}}, {n = 2, 104, other},
  {n = 3, -1, -1, -1}, {n = 4, 1e9, 1e9, 1e9, 1e9}, {n = #many, unpack(many)},
}

local calls, errors = 0, 0
local function call(fn, ...)
  calls = calls + 1
  if not pcall(fn, ...) then errors = errors + 1 end
end

for _, entry in ipairs(classes) do
  local name, cls = entry[1], entry[2]
  assert(cls, name .. " is published")
  local obj = cls()
  for _, fn in pairs(methods(cls)) do
    -- As a method and as a plain function with a wrong or missing self.
    for _, args in ipairs(hostile) do
      call(fn, obj, unpack(args, 1, args.n))
      call(fn, unpack(args, 1, args.n))
    end
    -- Itself as argument too (a node added to itself, a context its own hook).
    call(fn, obj, obj)
    call(fn, obj, obj, obj)
  end
end
assert(calls > 10000, "swept " .. calls .. " calls")
assert(errors > 0, "some calls were refused")

-- The cases that used to end the process answer plainly now.
local n = W.pObject()
local ok, err = pcall(n.addChild, n, nil)
eq(ok, false, "addChild(nil) raises")
assert(string.find(err, "child is null", 1, true), err)
eq(n:delChild(nil), false, "delChild(nil)")
eq(select(1, pcall(n.addChild, n, {})), false, "addChild({}) raises")
eq(select(1, pcall(n.delChild, n, {})), false, "delChild({}) raises")

-- The scene graph still works.
local a = W.pObject()
eq(n:addChild(a), true, "addChild after the sweep")
eq(n:childrenCount(), 1, "one child")
eq(n:delChild(a), true, "delChild after the sweep")
print("hostile calls: " .. calls .. " calls, " .. errors .. " refused")
