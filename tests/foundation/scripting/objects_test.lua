-- Engine objects in scripts: identity, shared ownership with the collector,
-- engine-destroyed wrappers, every binding shape and the call errors.

local T = zelko.test
local function raises(pattern, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error matching " .. pattern)
  assert(string.find(err, pattern, 1, true), "error was: " .. tostring(err))
end
local function gc() collectgarbage(); collectgarbage() end

T.pShape.shared()  -- the engine's own object, alive for the whole run
gc()
local baseline = T.pShape.alive()

-- class tables
assert(T.pShape.__cppclass == true and T.pShape.__name == "zelko::test::pShape")
assert(T.pShapeKid.__name == "zelko::test::pShapeKid")

-- construction, identity and ownership
do
  local a = T.pShape.new()
  assert(T.pShape.alive() == baseline + 1)
  assert(rawequal(a:self(), a), "the same engine pointer gives the same wrapper")
  assert(rawequal(a:self(), a:self()))
  a:setName("alpha")
  assert(a:name() == "alpha")
end
gc()
assert(T.pShape.alive() == baseline, "an object dropped by the script is destroyed once collected")

-- a script class derived from an engine class
local Derived = class(T.pShape)
function Derived:__init(n) self:setName(n) end
function Derived:hello() return "hi " .. self:name() end
do
  local d = Derived.new("dee")
  assert(d:hello() == "hi dee")
  assert(rawequal(d:self(), d), "the engine returns the script's own table")
  assert(d:speak() == "shape")
end
gc()
assert(T.pShape.alive() == baseline)

-- owned results: script-holds-result flag and counted handles
do
  local a = T.pShape.new()
  local c = a:makeChild()
  assert(c:name() == "child")
  local h = a:makeHandle()
  assert(h:name() == "handle")
  assert(T.pShape.alive() == baseline + 3)
  c, h = nil, nil
  gc()
  assert(T.pShape.alive() == baseline + 1, "owned results end with the script's reference")
end
gc()
assert(T.pShape.alive() == baseline)

-- counted handle argument: the engine keeps the object after the script drops it
do
  local a = T.pShape.new()
  do
    local b = T.pShape.new()
    b:setName("kept")
    a:keep(b)
  end
  gc()
  assert(a:kept():name() == "kept")
  assert(T.pShape.alive() == baseline + 2)
  a:keep(nil)
  gc()
  assert(T.pShape.alive() == baseline + 1)
end
gc()
assert(T.pShape.alive() == baseline)

-- a counted-handle argument converted before a later argument fails is given back
do
  local a = T.pShape.new()
  local b = T.pShape.new()
  raises("get pObject ptr error:argument not a table!", a.keep2, a, b, 5)
  a = nil
  b = nil
  gc()
  assert(T.pShape.alive() == baseline, "no count leaked by the failed call")
end

-- handles between objects, and an owned child, are all given back
do
  local a = T.pShape.new()
  local b = T.pShape.new()
  a.held = nil
  a:count(3)
  b:keep(a)            -- b's handle + the script's
  local child = a:makeChild()
  child:keep(b)
  b = nil
  gc()
  a:keep(nil)
end
gc()
assert(T.pShape.alive() == baseline)

-- the engine ends an object the script still holds: its wrapper fails cleanly
do
  local a = T.pShape.new()
  a:keep(T.pShape.new())   -- only the engine's handle keeps it
  gc()
  local view = a:kept()    -- a wrapper the script does not own
  view:setName("viewed")
  assert(view:name() == "viewed")
  a:keep(nil)              -- the engine ends it
  assert(T.pShape.alive() == baseline + 1)
  raises("get pObject ptr error", view.name, view)
  raises("get pObject ptr error", a.keep, a, view)
  assert(a:kept() == nil)
end
gc()
assert(T.pShape.alive() == baseline)

do
  local shared = T.pShape.shared()
  assert(shared:name() == "shared")
  assert(rawequal(T.pShape.shared(), shared))
end

-- value records: fresh wrappers, read and written in place
do
  local a = T.pShape.new()
  local r1, r2 = a:record(), a:record()
  assert(not rawequal(r1, r2), "value records are fresh wrappers")
  r1:x(2.5)
  assert(r1:x() == 2.5 and r2:x() == 2.5 and a:record():x() == 2.5)
  local b = T.pShape.new()
  b:setRecord(r1)
  assert(b:record():x() == 2.5)
  raises("null object for a reference parameter", b.setRecord, b, nil)
end

-- data members
gc()
do
  local a = T.pShape.new()
  local b = T.pShape.new()
  a:x(1.25)
  assert(a:x() == 1.25)
  assert(a:count() == 0)
  assert(a:count(7) == nil and a:count() == 7)
  assert(a:peer() == nil)
  a:peer(b)
  assert(rawequal(a:peer(), b), "a scriptable member returns the script's wrapper")
  a:peer(nil)
  a:held(b)
  b = nil
  gc()
  assert(a:held():name() == "shape", "a counted member keeps its object")
  a:held(nil)
  gc()
  assert(T.pShape.alive() == baseline + 1)
  raises("property_proxy this object is null", a.x, nil)
end
gc()

-- numbers, texts, pointers, enums
do
  local a = T.pShape.new()
  assert(a:add(1.5, 2.25) == 3.75)
  assert(a:add("2", 3) == 5, "numeric strings convert")
  assert(a:echoU32(4294967295) == 4294967295)
  assert(a:echoU32(-5) == 0, "unsigned clamps")
  assert(a:echoI32(-1) == -1)
  assert(a:echoI32(2 ^ 40) == 2147483647, "int clamps")
  assert(a:echoI32(-3.9) == -3, "truncation toward zero")
  assert(a:echoI64(-2 ^ 52) == -2 ^ 52)
  assert(a:echoU64(2 ^ 53) == 2 ^ 53)
  assert(a:echoU16(65535) == 65535)
  assert(a:echoBool(nil) == false and a:echoBool(0) == true and a:echoBool() == false)
  assert(a:echoText(nil) == nil)
  assert(a:echoText(5) == "5")
  assert(a:echoText("text") == "text")
  raises("lua2cpp get string prarmeter [2] error in echoText!", a.echoText, a, {})
  raises("lua2cpp get string prarmeter [2] error in echoText!", a.echoText, a)
  raises("lua2cpp get number prarmeter [2] error in add!", a.add, a, "abc", 1)
  raises("lua2cpp get number prarmeter [3] error in add!", a.add, a, 1)
  raises("lua2cpp get number prarmeter [3] error in add!", a.add, a, 1, {})
  assert(a:echoI32("-7.5") == -7, "numeric strings clamp like numbers")
  -- untyped pointers the engine only keeps keep all their bits
  assert(a:echoPtr(2 ^ 40 + 8) == 2 ^ 40 + 8)
  assert(a:echoPtr(true) == 1 and a:echoPtr(nil) == 0)
  -- untyped pointers the engine uses as addresses take strings and nil only
  raises("lua2cpp get data prarmeter [2] error in echoAddr! a number is no address", a.echoAddr, a, 4096)
  raises("lua2cpp get data prarmeter [2] error in echoAddr! a boolean is no address", a.echoAddr, a, true)
  assert(a:echoAddr(nil) == 0 and a:echoAddr() == 0)
  assert(a:echoAddr("text") ~= 0, "a string gives the address of its bytes")
  -- enums
  assert(a:kind() == T.shape_round)
  a:setKind(T.shape_other)
  assert(a:kind() == 7)
  assert(T.shape_kind[7] == "zelko::test::shape_other")
  assert(T.minus_one == 4294967295 and T.signs[-1] == "zelko::test::minus_one")
  assert(shape_sum(2, 3) == 5)
end

-- out-parameters
do
  local a = T.pShape.new()
  local q, r = { 0 }, {}
  a:divmod(17, 5, q, r)
  assert(q[1] == 3 and r[1] == 2)
  a:divmod(-7, 2, q, r)
  assert(q[1] == -3 and r[1] == 4294967295)
  raises("lua2cpp get table prarmeter [4] error in divmod!", a.divmod, a, 1, 1, 5, r)
  -- C++ exceptions become script errors, and nothing is written back
  q[1] = 42
  raises("division by zero", a.divmod, a, 1, 0, q, r)
  assert(q[1] == 42)
  raises("kaputt", a.fail, a, "kaputt")
end

-- object arguments: wrong kinds and the class tree
do
  local a = T.pShape.new()
  local o = T.pOther.new()
  raises("cfunction_proxy this object is null", a.name, nil)
  raises("get pObject ptr error:argument not a table!", a.name)
  raises("get pObject ptr error:argument not a table!", a.name, 5)
  raises("get pObject ptr error: luaobj[1] not a userdata!", a.name, {})
  raises("get pObject ptr error: luaobj[1] not a userdata!", a.name, { io.stdout })
  raises("is not [zelko::test::pShape]", a.name, o)
  raises("is not [zelko::test::pShape]", a.take, a, o)
  assert(a:take(T.pShape.new()) == true)
  assert(a:sum3(1, nil, 2) == 3)
  -- nil gives a null object, a missing argument is none of ours
  assert(a:take(nil) == false)
  raises("get pObject ptr error:argument not a table!", a.take, a)
  raises("lua2cpp get number prarmeter [4] error in sum3!", a.sum3, a, 1, nil)
  raises("get pObject ptr error:argument not a table!", a.sum3, a, 1)
  raises("lua2cpp get number prarmeter [4] error in sum3!", a.sum3, a, 1, a)
  raises("lua2cpp get number prarmeter [4] error in sum3!", a.sum3, a, 1, a, "x")
  assert(a:sum3(1, a, 2) == a:sum3(1, nil, 2) + a:sum3(0, a, 0))
  -- extra arguments are ignored and only the results come back
  assert(select("#", a:setKind(T.shape_other, 1, {})) == 0)
  assert(select("#", a:add(1, 2, a, 4)) == 1 and a:add(1, 2, a) == 3)
  assert(select("#", a:take(a, a)) == 1)
  -- 1000 failing calls do not use up the call depth
  for _ = 1, 1000 do pcall(a.add, a, "x", 1) end
  assert(a:add(1, 1) == 2)
end

-- derived classes: inherited members, virtual override, malloc allocation
do
  local k = T.pShapeKid.new()
  assert(k:speak() == "kid", "the override of the object's own class runs")
  assert(T.pShape.speak(k) == "kid", "also through the base's binding")
  assert(k:age() == 3)
  k:setName("kiddo")
  assert(k:name() == "kiddo")
  assert(k:add(1, 2) == 3 and T.pShape.add(k, 2, 2) == 4, "a base's binding on a derived object")
  local s = T.pShape.new()
  k:x(1)
  assert(s:take(k) == false)   -- a kid is accepted as a shape
  k:x(0)
  assert(s:take(k) == true)
end
gc()

-- multiple inheritance: the wrapper's address is adjusted for each base
do
  local m = T.pMulti.new()
  m:setName("multi")
  assert(m:name() == "multi")
  assert(m:tag() == 70)
  assert(m:add(1, 2) == 3)
  local s = T.pShape.new()
  s:keep(m)
  assert(s:kept():name() == "multi")
  m = nil
  gc()
  assert(s:kept():name() == "multi")
  s:keep(nil)
end
gc()
assert(T.pShape.alive() == baseline)

-- a base's bindings on objects of several classes in turn: the calls
-- remember a derived class that needs no address change, which must not
-- carry over to one that does (pMulti) or back
do
  local s, k, m = T.pShape.new(), T.pShapeKid.new(), T.pMulti.new()
  s:count(1)
  k:count(20)
  m:count(300)
  local twin = {}
  for i, o in ipairs({s, k, m}) do
    o:x(i * 10)
    twin[o] = T.pShape.new()
    twin[o]:x(i * 10)
  end
  for round = 1, 3 do
    for _, o in ipairs({k, m, s, m, m, k, k, s}) do
      assert(o:take(twin[o]), "self at its own address")
      assert(twin[o]:take(o), "the object argument at its own address")
      assert(s:sum3(round, o, 0) == round + o:count())
      o:setKind(round)
      assert(o:kind() == round)
    end
  end
  assert(m:tag() == 70 and k:speak() == "kid")
end
gc()
assert(T.pShape.alive() == baseline)

-- engine-to-script hooks
do
  local Listener = class(T.pShape)
  local seen = {}
  function Listener:on_fire(n, arg)
    seen[#seen + 1] = { self = self, n = n, arg = arg }
  end
  local l = Listener.new()
  local other = T.pShape.new()
  l:fire(5, other)
  l:fire(6, other)
  assert(#seen == 2 and rawequal(seen[1].self, l) and seen[1].n == 5)
  assert(seen[1].arg:name() == "shape")
  assert(not rawequal(seen[1].arg, other) and not rawequal(seen[1].arg, seen[2].arg),
         "callback arguments are fresh wrappers")
  -- a missing method, or a value that is not a function, is skipped
  assert(l:fireText("x") == true)
  Listener.on_text = 5
  assert(l:fireText("x") == true)
  -- a bound engine function of that name is skipped too
  Listener.on_text = T.pShape.name
  assert(l:fireText("x") == true)
  local texts = {}
  function Listener:on_text(t) texts[#texts + 1] = t end
  l:fireText("hello")
  assert(texts[1] == "hello")
  -- a counted-handle argument is shared with the script
  local got
  function Listener:on_handle(h) got = h end
  l:fireHandle(T.pShape.new())
  gc()
  assert(got ~= nil and got:name() == "shape")
  got = nil
end
gc()
assert(T.pShape.alive() == baseline)

-- a hook's result comes back converted; a script that fails or answers
-- something else leaves the engine's value
do
  local A = class(T.pShape)
  local a = A.new()
  assert(a:ask(5) == 5, "no method: the engine's own value")
  function A:on_ask(n) return n * 10 end
  assert(a:ask(4) == 40)
  function A:on_ask(n) return "not a number" end
  assert(a:ask(3) == 3)
end

-- nested bound calls stop at 120 levels: the error ends the innermost
-- hook (reported to the host) and every level returns normally
do
  local R = class(T.pShape)
  local deepest = 0
  function R:on_fire(n) deepest = n; self:fire(n + 1, nil) end
  local r = R.new()
  r:fire(1, nil)
  assert(deepest == 120, "deepest level " .. deepest)
  assert(r:add(1, 1) == 2, "the depth is back to its start")
  local ok, err = pcall(function() r:fire(1, nil) end)
  assert(ok, err)
end

-- short-lived records: a wrapper kept past the record's life fails cleanly
do
  local Keeper = class(T.pShape)
  local kept
  function Keeper:on_record(r)
    assert(r:x() == 4.5, "usable during the call")
    kept = r
  end
  local k = Keeper.new()
  k:fireRecord(4.5)
  assert(kept ~= nil)
  raises("get pObject ptr error: luaobj[1] not a userdata!", kept.x, kept)
end

-- text members keep the script's string alive
do
  local a = T.pShape.new()
  a:label("label " .. tostring(12345))
  gc()
  local junk = {}
  for i = 1, 1000 do junk[i] = string.rep("z", 40) .. i end
  gc()
  assert(a:label() == "label 12345")
  a:label(nil)
  assert(a:label() == nil)
  a:label(77)
  assert(a:label() == "77")
end

-- the same from inside a coroutine, whose stack is its own
do
  local a = T.pShape.new()
  coroutine.wrap(function() a:label("coroutine label " .. tostring(678)) end)()
  gc()
  local junk = {}
  -- strings of the same size take the memory of a freed one
  for i = 1, 1000 do junk[i] = string.format("coroutine LABEL %03d", i) end
  gc()
  assert(a:label() == "coroutine label 678", tostring(a:label()))
  local Keeper = class(T.pShape)
  local kept
  function Keeper:on_record(r) kept = r end
  local k = Keeper.new()
  coroutine.wrap(function() k:fireRecord(2.5) end)()
  raises("get pObject ptr error: luaobj[1] not a userdata!", kept.x, kept)
end

-- A wrapper goes, and the collector finalizes its record some steps later.
-- The object handed to the script again in between gets a new wrapper,
-- which the old record's finalizer must leave working.
do
  local holder = T.pShape.new()
  collectgarbage("setstepmul", 1)  -- one collector state a step
  for attempt = 1, 5 do
    gc()
    local s = T.pShape.new()
    s:setName("kept " .. attempt)
    holder:keep(s)
    local weak = setmetatable({ s }, { __mode = "v" })
    s = nil
    local again
    for _ = 1, 100000 do
      collectgarbage("step", 0)
      if weak[1] == nil then
        again = holder:kept()
        break
      end
    end
    assert(again, "the old wrapper went")
    gc()
    assert(again:name() == "kept " .. attempt, "the new wrapper still works")
    assert(holder:kept() == again, "and is still the object's one wrapper")
  end
  collectgarbage("setstepmul", 200)
end

print("objects: all passed")
