-- zelko.pValue from scripts: the static constructors, access, conversions,
-- JSON text, and C++ conversion errors arriving as script errors.

local V = zelko.pValue
local function raises(pattern, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error matching " .. pattern)
  assert(string.find(tostring(err), pattern, 1, true), "error was: " .. tostring(err))
end

-- constructors and kinds (ValueType numbers)
local kinds = {
  { V.newNull(), 0, "isNull" },
  { V.newInt(-3), 1, "isInt" },
  { V.newFloat(2.5), 3, "isFloat" },
  { V.newString("s"), 4, "isString" },
  { V.newBool(true), 5, "isBool" },
  { V.newArray(), 6, "isArray" },
  { V.newObject(), 7, "isObject" },
}
for _, k in ipairs(kinds) do
  assert(k[1]:type() == k[2], k[3])
  assert(k[1][k[3]](k[1]), k[3])
end
assert(V.newNull():isArray() and V.newNull():isObject())
assert(V.newString(nil):asCString() == "")

-- conversions
assert(V.newInt(7):asInt() == 7)
assert(V.newFloat(-2.9):asInt() == -2)
assert(V.newBool(true):asFloat() == 1)
assert(V.newString("0"):asBool() == true)
assert(V.newString(""):asBool() == false)
raises("Type is not convertible to int", function() return V.newString("x"):asInt() end)
raises("Real out of signed integer range", function() return V.newFloat(3e9):asInt() end)
raises("Type is not convertible to float", function() return V.newObject():asFloat() end)
local big = V.newNull()
big:fromStr("3000000000")
assert(not big:isInt())
raises("integer out of signed integer range", function() return big:asInt() end)

-- arrays: sparse, copies in and out
local a = V.newArray()
local third = a:geti(3)
assert(third:isNull() and a:size() == 4)
local e = V.newArray()
local seven = V.newInt(7)
e:seti(2, seven)
assert(e:size() == 3 and e:geti(0):isNull())
seven:fromStr("8")
assert(e:geti(2):asInt() == 7, "seti stored a copy")
local got = e:geti(2)
got:fromStr("9")
assert(e:geti(2):asInt() == 7, "geti returned a copy")

-- objects: members in byte order, memberName shares one text
local o = V.newNull()
assert(o:getk("a"):isNull() and o:type() == 7 and o:memberSize() == 1)
o:setk("b", V.newInt(1))
o:setk("B", V.newString("x\ty"))
assert(o:memberSize() == 3)
assert(o:memberName(0) == "B" and o:memberName(1) == "a" and o:memberName(2) == "b")
assert(o:toStr() == '{"B":"x\\ty","a":null,"b":1}\n')
raises("Member index out of range", function() return o:memberName(3) end)
raises("Value is not an array", function() return o:geti(0) end)

-- JSON text in and out; the script object stays the same
local doc = V.newInt(1)
doc:fromStr('{"list":[1 2 3], "r":2.5, /* c */ "t":true}')
assert(doc:toStr() == '{"list":[1,2,3],"r":2.50,"t":true}\n')
doc:fromStr("")
assert(doc:getk("r"):asFloat() == 2.5, "an empty text changes nothing")
doc:fromStr(nil)
assert(doc:memberSize() == 3)
doc:fromStr('{"a": tru')
assert(doc:toStr() == '{"a":null}\n')

-- Unstored positions are written as null, so an array whose size is far
-- beyond any text is refused by a script error, nested or not, and the
-- writer still works afterwards.
local sparse = V.newArray()
sparse:seti(3, V.newInt(4))
assert(sparse:toStr() == "[null,null,null,4]\n")
for _, far in ipairs({ 2 ^ 24, 2 ^ 31 - 1 }) do
  local a = V.newArray()
  a:seti(far, V.newInt(1))
  raises("positions is longer than", function() return a:toStr() end)
  local holder = V.newObject()
  holder:setk("a", a)
  raises("positions is longer than", function() return holder:toStr() end)
end
assert(sparse:toStr() == "[null,null,null,4]\n")
