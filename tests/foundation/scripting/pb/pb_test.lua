-- The pb module: varints, zigzag, fixed-width numbers and IOString bounds.

local function bytes(s) return { string.byte(s, 1, -1) } end
local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do if a[i] ~= b[i] then return false end end
  return true
end
local function capture(fn, ...)
  local out = {}
  fn(function(s) out[#out + 1] = s end, ...)
  assert(#out == 1, "the writer is called once")
  return out[1]
end
local function raises(pattern, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, "expected an error matching " .. pattern)
  assert(string.find(err, pattern, 1, true), "error was: " .. tostring(err))
end

-- varint encoding: a table of numbers and their bytes
local cases = {
  { 300, { 0xAC, 0x02 } },
  { 0, { 0 } },
  { -1, { 0 } },                  -- negative saturates to 0
  { 1, { 1 } },
  { 127, { 0x7F } },
  { 128, { 0x80, 0x01 } },
  { 2 ^ 64 * 4, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01 } },  -- saturates
  { 0 / 0, { 0 } },               -- NaN
}
for _, c in ipairs(cases) do
  local got = bytes(capture(pb.varint_encoder, c[1]))
  assert(same(got, c[2]), "varint_encoder " .. tostring(c[1]))
end
local neg = bytes(capture(pb.signed_varint_encoder, -1))
assert(#neg == 10 and neg[10] == 0x01 and neg[1] == 0xFF and neg[9] == 0xFF)

-- decoding and read_tag
local s = string.char(0xAC, 0x02)
local v, p = pb.varint_decoder(s, 0)
assert(v == 300 and p == 2)
local tag, p2 = pb.read_tag(s, 0)
assert(tag == s and p2 == 2)
local sv, sp = pb.signed_varint_decoder(capture(pb.signed_varint_encoder, -5), 0)
assert(sv == -5 and sp == 10)
-- a varint at an offset
local v2, p3 = pb.varint_decoder("xx" .. s, 2)
assert(v2 == 300 and p3 == 4)

-- cut-off, too long, and out-of-range positions
raises("error data", pb.varint_decoder, string.char(0x80), 0)
raises("error data", pb.read_tag, string.char(0xAC), 0)
raises("len:-1", pb.signed_varint_decoder, "", 0)
raises("error data", pb.varint_decoder, string.rep(string.char(0xFF), 11) .. string.char(1), 0)
raises("Out of range", pb.varint_decoder, s, -1)

-- fixed-width
local one = capture(pb.struct_pack, string.byte("I"), 1)
assert(same(bytes(one), { 1, 0, 0, 0 }))
assert(pb.struct_unpack(string.byte("I"), one, 0) == 1)
local d = capture(pb.struct_pack, string.byte("d"), 1.5)
assert(#d == 8 and pb.struct_unpack(string.byte("d"), d, 0) == 1.5)
assert(pb.struct_unpack(string.byte("i"), capture(pb.struct_pack, string.byte("i"), -3), 0) == -3)
assert(pb.struct_unpack(string.byte("q"), capture(pb.struct_pack, string.byte("q"), -2 ^ 40), 0) == -2 ^ 40)
assert(pb.struct_unpack(string.byte("Q"), capture(pb.struct_pack, string.byte("Q"), 2 ^ 40), 0) == 2 ^ 40)
assert(pb.struct_unpack(string.byte("f"), capture(pb.struct_pack, string.byte("f"), 0.25), 0) == 0.25)
-- saturation of fixed-width conversions
assert(pb.struct_unpack(string.byte("I"), capture(pb.struct_pack, string.byte("I"), 2 ^ 40), 0) == 4294967295)
assert(pb.struct_unpack(string.byte("i"), capture(pb.struct_pack, string.byte("i"), -2 ^ 40), 0) == -2147483648)
raises("Unknown, format", pb.struct_pack, function() end, string.byte("x"), 1)
raises("Unknown, format", pb.struct_unpack, string.byte("x"), one, 0)
raises("Out of range", pb.struct_unpack, string.byte("I"), one, 1)
raises("Out of range", pb.struct_unpack, string.byte("d"), one, 0)

-- zigzag
assert(pb.zig_zag_encode32(0) == 0 and pb.zig_zag_encode32(-1) == 1 and pb.zig_zag_encode32(1) == 2)
assert(pb.zig_zag_encode32(-2147483648) == 4294967295)
assert(pb.zig_zag_decode32(1) == -1 and pb.zig_zag_decode32(2) == 1)
assert(pb.zig_zag_decode32(4294967295) == -2147483648)
assert(pb.zig_zag_encode64(-1) == 1 and pb.zig_zag_decode64(1) == -1)
assert(pb.zig_zag_decode64(pb.zig_zag_encode64(-123456789)) == -123456789)

-- IOString: exactly 65535 bytes, then "Out of range"
local io = pb.new_iostring()
io:write(string.rep("a", 65534))
io:write("b")
assert(#io == 65535)
raises("Out of range", io.write, io, "c")
assert(#io == 65535)
assert(io:sub(65535, 65535) == "b")
assert(#io:sub(1, #io) == 65535)
raises("Out of range", io.sub, io, 2, 1)
raises("Out of range", io.sub, io, 0, 1)
raises("Out of range", io.sub, io, 1, 65536)
io:clear()
assert(#io == 0 and tostring(io) == "")
io:write("xyz")
assert(tostring(io) == "xyz" and io:sub(2, 3) == "yz")
raises("bad argument", io.write, {}, "x")

print("pb: all passed")
