-- Untyped data (void*) given by a script. Where the engine reads or writes
-- memory through the argument, a number or boolean is a script error naming
-- the argument, never an address: no number a script holds points at
-- anything. Strings (their bytes) and nil keep their meaning. Where the
-- engine only keeps the value and hands it back, a number still works.
local function raises(what, pattern, fn, ...)
  local ok, err = pcall(fn, ...)
  assert(not ok, what .. ": expected a script error")
  assert(string.find(err, pattern, 1, true), what .. ": the error was: " .. tostring(err))
end

local buf = zelko.pBuffer.new()
local handler = zelko.kxg_protocol_handler()
local packet = handler:create_packet()
pCurlEasyInit()

local function data_error(index, name, kind)
  return "lua2cpp get data prarmeter [" .. index .. "] error in " .. name .. "! a " .. kind ..
             " is no address: give a string or nil"
end

-- Each of these read or wrote at the given number taken as an address.
local refused = {
  {"buffer write", data_error(2, "write", "number"), buf.write, buf, 12345, 100},
  {"buffer write, boolean", data_error(2, "write", "boolean"), buf.write, buf, true, 1},
  {"packet write_buffer", data_error(2, "write_buffer", "number"), packet.write_buffer, packet, 4096, 1000},
  {"packet init_from_buffer", data_error(2, "init_from_buffer", "number"), packet.init_from_buffer, packet,
   4096, 16, false},
  {"curl URL", data_error(2, "pCurlEasySetoptPtr", "number"), pCurlEasySetoptPtr, CURLOPT_URL, 4096},
  {"curl user agent", data_error(2, "pCurlEasySetoptPtr", "boolean"), pCurlEasySetoptPtr, CURLOPT_USERAGENT,
   true},
  {"curl POST fields", data_error(2, "pCurlEasySetoptPtr", "number"), pCurlEasySetoptPtr, CURLOPT_POSTFIELDS,
   65536},
  {"cstr of a number", "kx.cstr argument [1]: a number is no address: give a string or nil", kx.cstr, 4096},
  {"cstr of a boolean", "kx.cstr argument [1]: a boolean is no address", kx.cstr, true},
  {"cstr of a table", "kx.cstr argument [1]: a table is no address", kx.cstr, {}},
}
for _, c in ipairs(refused) do raises(c[1], c[2], unpack(c, 3)) end
assert(buf:asBufferString() == "", "a refused call writes nothing")

-- Strings give their bytes, nil gives none.
buf:write("ab\0cd", 5)
buf:write(nil, 0)
assert(buf:asBufferString() == "ab\0cd")
packet:init_from_buffer("\7\0\0\0\5\0\0\0hello", 13, false)
assert(packet:get_pid() == 7 and packet:read_string() == "hello")
packet:write_buffer("xyz", 3)
packet:write_buffer(nil, 0)
pCurlEasySetoptPtr(CURLOPT_URL, "http://127.0.0.1:1/")
pCurlEasySetoptPtr(CURLOPT_WRITEFUNCTION, nil)
pCurlEasyCleanup()
assert(kx.cstr("text\0rest") == "text", "a string is the C text of its bytes")
assert(select("#", kx.cstr(nil)) == 0 and select("#", kx.cstr()) == 0 and select("#", kx.cstr(0)) == 0)

-- An event's param is only kept and handed back: numbers round-trip.
local node = zelko.world.pObject()
local Listener = class(zelko.world.pEventListener)
local seen = {}
function Listener:onEvent(e)
  seen.before = e:param()
  e:param(12345)
  seen.number = e:param()
  e:param(true)
  seen.boolean = e:param()
  e:param(nil)
  seen.none = e:param()
end
local listener = Listener.new()
node:addListener(zelko.ec_size_change, listener)
node:setSize(40, 30)
assert(seen.before == 0, "no param: " .. tostring(seen.before))
assert(seen.number == 12345, "a number round-trips: " .. tostring(seen.number))
assert(seen.boolean == 1 and seen.none == 0)
kxlog("untyped data test done")
