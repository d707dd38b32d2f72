-- The foundation's smaller classes and tables, reached by their script names.

-- points: published for engine results, without a creator
assert(type(zelko.pPoint) == "table")
assert(zelko.pPoint.ctor == nil, "scripts cannot make a point")

-- byte buffers
local b = zelko.pBuffer.new()
b:write("ab\0cd", 5)
assert(b:asBufferString() == "ab\0cd", "the byte string keeps its exact length")
assert(b:asStr() == "ab")
b:initFromString("ef", 2)
assert(b:asBufferString() == "ab\0cdef")
-- data that is not there is a script error, never a read of it
local refused = {
  { "write", {}, 5 }, { "write", nil, 5 }, { "write", "abc", 4 },
  { "initFromString", {}, 1 }, { "initFromString", nil, 3 },
  -- a text shorter than its count is never read past its end
  { "initFromString", "abc", 4 }, { "initFromString", 12345, 1e9 }, { "initFromString", "", 2 ^ 31 },
}
for _, c in ipairs(refused) do
  local ok, err = pcall(b[c[1]], b, c[2], c[3])
  assert(not ok and type(err) == "string", c[1] .. " of " .. tostring(c[2]) .. " is refused")
end
assert(b:asBufferString() == "ab\0cdef", "a refused call writes nothing")
b:write(nil, 0)
b:initFromString(12345, 3)  -- a text argument: the number's digits
assert(b:asBufferString() == "ab\0cdef123")

-- regular expressions: a search, not a whole-text match
local r = zelko.regex.pRegex.new()
assert(r:setPattern("^[a-z]+[0-9]$"))
assert(r:match("abc1") and not r:match("abc"))
assert(not r:setPattern("(unclosed"))
assert(not zelko.regex.pRegex.new():match("x"), "no pattern matches nothing")

-- random numbers: seeded draws repeat, and stay in range
local g1, g2 = zelko.pRandom.new(), zelko.pRandom.new()
g1:initialize(42)
g2:initialize(42)
for _ = 1, 50 do
  local v = g1:random(3, 9)
  assert(v == g2:random(3, 9) and v >= 3 and v <= 9)
end

-- digests
assert(zelko.hash.strMD5("abc") == "900150983CD24FB0D6963F7D28E17F72")
assert(zelko.hash.strSHA("abc"):match("^%x+$"))
