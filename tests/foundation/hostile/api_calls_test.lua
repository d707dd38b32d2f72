-- A script's mistake in a call to the published API outside the scene graph
-- ends in a script error or a plain answer, never in a stopped program:
-- every bound method and function of the foundation, network, timer, sound,
-- particle, update, payment, capture, system and global tables is called with
-- argument lists a script may get wrong (nothing, nil, wrong types, NaN,
-- infinities, numbers at the integer limits, a 1 MB text, texts with NUL
-- bytes, objects of another class, a wrapper whose object is gone), as a
-- method and with a wrong self, and in the wrong order (before init, after
-- close, twice). No call reaches beyond this machine: host names are only
-- ever 127.0.0.1, and the transfers that would fetch are not started.

local Z = zelko

local function eq(a, b, what)
  if a ~= b then error(what .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

-- A folder of our own for every call that names a file.
local root = os.tmpname()
os.remove(root)
assert(os.mkdir(root) == 0, "scratch folder")

local big = string.rep("x", 1024 * 1024)
local other = Z.pRandom.new()          -- an object of an unrelated class
local buffer = Z.pBuffer.new()
local value = Z.pValue.newObject()
local forged = {other[1]}              -- a second table around a live object
local many = {}
for i = 1, 24 do many[i] = i end

-- A wrapper whose object has ended: its element 1 is taken away when the
-- engine lets go of the object.
local gone = Z.pRandom.new()
gone[1] = nil

-- Argument lists (n: how many values, so that nils count).
local numbers = {0 / 0, 1 / 0, -1 / 0, -1, 0, 2 ^ 31, 2 ^ 53, -2 ^ 63, 0.5}
local hostile = {
  {n = 0}, {n = 1, nil}, {n = 3}, {n = 1, {}}, {n = 1, {{}}}, {n = 1, {io.stdout}}, {n = 1, true},
  {n = 1, print}, {n = 1, coroutine.create(print)}, {n = 1, other}, {n = 1, buffer}, {n = 1, value},
  {n = 1, forged}, {n = 1, gone}, {n = 1, Z.pRandom}, {n = 2, 1, nil}, {n = 2, 1, {}}, {n = 2, true, other},
  {n = 3, -1, -1, -1}, {n = 4, 1e9, 1e9, 1e9, 1e9}, {n = 5, 0 / 0, 0 / 0, 0 / 0, 0 / 0, 0 / 0},
  {n = 5, 2 ^ 31, 2 ^ 31, 2 ^ 31, 2 ^ 31, 2 ^ 31}, {n = 5, -2 ^ 63, -2 ^ 63, -2 ^ 63, -2 ^ 63, -2 ^ 63},
  {n = #many, unpack(many)},
}
for _, x in ipairs(numbers) do
  hostile[#hostile + 1] = {n = 2, x, x}
  hostile[#hostile + 1] = {n = 3, 1, x, x}
end
-- Texts, for the functions that may be given them (host names and paths are
-- kept out of these where a call would resolve or create them).
local texts = {"", "s", "a\0b", "\0", "%s%n%s%n", "..", "/", "::", "a:b:c"}
local text_lists = {{n = 2, big, 2 ^ 31}, {n = 3, big, big .. "\0", -1}}
for _, t in ipairs(texts) do
  text_lists[#text_lists + 1] = {n = 2, t, t}
  text_lists[#text_lists + 1] = {n = 3, t, -1, t}
  text_lists[#text_lists + 1] = {n = 5, t, 2 ^ 31, 0 / 0, t, 2 ^ 53}
  text_lists[#text_lists + 1] = {n = 3, t, buffer, t}
end
-- A pattern compiles in time linear in its length, and slowly: a shorter
-- long text for it.
local pattern_lists = {{n = 1, string.rep("x", 4096)}, {n = 1, string.rep("(", 4096)}}
for i = 3, #text_lists do pattern_lists[#pattern_lists + 1] = text_lists[i] end
-- Paths under the scratch folder.
local path_lists = {}
for _, t in ipairs({"", "p\0q", "a/b/c", "q/../p", string.rep("d/", 300), string.rep("n", 5000)}) do
  local p = root .. "/" .. t
  path_lists[#path_lists + 1] = {n = 2, p, p}
  path_lists[#path_lists + 1] = {n = 3, p, -1, 2 ^ 31}
  path_lists[#path_lists + 1] = {n = 3, p, 0 / 0, -2 ^ 63}
end

local calls, errors = 0, 0
local function call(fn, ...)
  calls = calls + 1
  if not pcall(fn, ...) then errors = errors + 1 end
end

-- Bound functions of a table and its script bases, by name.
local function functions(tbl)
  local found = {}
  local c = tbl
  while c do
    for name, fn in pairs(c) do
      if type(fn) == "function" and debug.getinfo(fn, "S").what == "C" and name ~= "ctor" and name ~= "new" then
        found[name] = found[name] or fn
      end
    end
    c = c.super
  end
  return found
end

-- Every argument list, with self (when given) and without.
local function sweep(fn, self, lists)
  for _, args in ipairs(lists) do
    if self ~= nil then call(fn, self, unpack(args, 1, args.n)) end
    call(fn, unpack(args, 1, args.n))
  end
  if self ~= nil then
    call(fn, self, self)
    call(fn, self, self, self)
  end
end

-- What each name may be given beyond the common lists: texts unless it
-- names a host (resolved) or a file (created), paths when it creates files.
local function sweep_all(tbl, self, skip, extra)
  for name, fn in pairs(functions(tbl)) do
    if not (skip and skip[name]) then
      sweep(fn, self, hostile)
      local more = extra and extra[name]
      if more == nil then more = text_lists end
      if more then sweep(fn, self, more) end
    end
  end
end

-- Foundation values and helpers.
sweep_all(Z.pBuffer, Z.pBuffer.new())
sweep_all(Z.pValue, Z.pValue.newArray())
sweep_all(Z.pValue, Z.pValue.newObject())
sweep_all(Z.pValue, Z.pValue.newString("s"))
sweep_all(Z.pValue, Z.pValue.newNull())
local r = Z.pRandom.new()
sweep_all(Z.pRandom, r)                      -- before initialize
r:initialize(7)
sweep_all(Z.pRandom, r)
sweep_all(Z.regex.pRegex, Z.regex.pRegex.new(), nil, {setPattern = pattern_lists})
local re = Z.regex.pRegex.new()
re:setPattern("(a*)*b")
sweep_all(Z.regex.pRegex, re, nil, {setPattern = pattern_lists})
sweep_all(Z.hash, nil)
sweep_all(Z.pImageFile, nil, nil, {editKeyPoint = path_lists, editSpeed = path_lists})
sweep_all(Z.io.psysio, nil)
sweep_all(Z.pConfig, nil)
sweep_all(Z.io.pIOServer, nil, nil, {open = path_lists, exist = path_lists, mount = false, mountFront = false,
  mountUpdate = false, mountUpdateFront = false, unmountDevice = false, unmountUpdate = false,
  getFileTime = path_lists, save = false, remove = false})
sweep_all(Z.render.pFontMgr, nil)
sweep_all(Z.render.pRenderServer, nil)
for _, cls in ipairs({Z.pPoint, Z.pTouchPoint}) do sweep_all(cls, nil) end

-- A downloader is given no text: any text would be a host to resolve.
local dl = Z.io.pHttpDownloader.new()
sweep_all(Z.io.pHttpDownloader, dl, nil, {downloadUrl = false})

-- Network objects, never connected beyond loopback.
local proto = Z.kxg_protocol_handler.new()
sweep_all(Z.kxg_protocol_handler, proto)
local packet = proto:create_packet()
if packet then
  sweep_all(Z.net_packet, packet)
  packet = proto:create_packet()
  -- Reading what was never written, and past what was.
  for _ = 1, 3 do call(packet.read_int32, packet) call(packet.read_string, packet) end
  packet:write_int32(5)
  packet:write_string("abc")
  for _ = 1, 4 do call(packet.read_int32, packet) call(packet.read_string, packet) end
end
sweep_all(Z.kxg_content_handler, Z.kxg_content_handler.new())
sweep_all(Z.pRpcProtocolHandler, Z.pRpcProtocolHandler.new())
sweep_all(Z.pRpcContentHandler, Z.pRpcContentHandler.new())
local ports = {}
for _, x in ipairs(numbers) do ports[#ports + 1] = {n = 2, "127.0.0.1", x} end
-- (Port 1 stays free: the transfer below is refused there at once.)
ports[#ports + 1] = {n = 2, "127.0.0.1", 2}
ports[#ports + 1] = {n = 3, "127.0.0.1", 2, buffer}
local sock = Z.socket.new()
sweep_all(Z.socket, sock, nil, {connect = ports, listen = ports})   -- before init
sock:init()
sweep_all(Z.socket, sock, nil, {connect = ports, listen = ports})
call(sock.setProtocolHandler, sock, proto)
call(sock.sendBuffer, sock, buffer, 2 ^ 31)
call(sock.close, sock)
call(sock.close, sock)
sweep_all(Z.socket, sock, nil, {connect = ports, listen = ports})   -- after close
call(sock.close, sock)
local client = Z.pClientSocket.new()
sweep_all(Z.pClientSocket, client, nil, {connectTo = ports})
call(client.close, client)
call(client.close, client)
sweep_all(Z.pClientSocket, client, nil, {connectTo = ports})
call(client.close, client)

-- Timers, activated, deactivated twice and dispatched.
for _, cls in ipairs({Z.s_timer, Z.nt_timer}) do
  local t = cls.new()
  sweep_all(cls, t)
  call(t.deactivate, t)
  call(t.deactivate, t)
end
call(Z.nt_timer.dispatch)
call(Z.nt_timer.reset)

-- Sound, particles, payment, capture, update agent (never started).
sweep_all(Z.pSound, nil)
-- Sounds of a bundled file, of a missing one and the music, used after
-- stop, after the music was replaced and after the sound data was cleared.
local sounds = {Z.playSound("resource/sound/click.wav", false), Z.playSound("sound:none.wav", true),
                Z.playMusic("resource/sound/click.wav", true)}
sounds[#sounds + 1] = Z.playMusic("sound:none.wav", false)
for _, step in ipairs({"playing", "stopped", "cleared"}) do
  if step == "stopped" then
    for _, snd in ipairs(sounds) do call(snd.stop, snd) call(snd.stop, snd) end
    call(Z.stopMusic)
  elseif step == "cleared" then
    call(Z.clearSoundData)
    call(Z.clearSoundData)
  end
  for _, snd in ipairs(sounds) do
    sweep_all(Z.pSound, snd, nil, {play = false, stop = false, setVolume = false, isPlaying = false,
                                  setLooping = false})
  end
end
sweep_all(Z, nil, {playSound = true, playMusic = true}, nil)
for _, name in ipairs({"playSound", "playMusic"}) do
  sweep(Z[name], nil, hostile)
  sweep(Z[name], nil, path_lists)
end
sweep_all(Z.pParticleSystem, Z.pParticleSystem.new())
local pay = Z.pPayment.newPayment()
sweep_all(Z.pPayment, pay)
sweep_all(Z.pPayment, Z.pPayment.new())
local cap = Z.av.pAVCapture.instance()
sweep_all(Z.av.pAVCapture, cap, nil, {genQRCodeImage = path_lists})
-- A second capture object is refused while the one instance lives.
local made, second = pcall(Z.av.pAVCapture.new)
if made then sweep_all(Z.av.pAVCapture, second, nil, {genQRCodeImage = path_lists}) end
-- The agent's transfers go to the configured server: only what stays here.
local agent = Z.pUpdateAgent.instance()
sweep_all(Z.pUpdateAgent, agent, {checkUpdate = true, updateFile = true, requestSplitPackage = true,
  downloadSplitPackage = true, getSplitPkgInfo = true, updateDone = true})
sweep_all(Z.debug, nil)
-- The system functions, but those that end the game or open a page.
sweep_all(Z.sys, nil, {closeGame = true, restartGame = true, navigateUpdate = true, shareWeChat = true})
Z.debug.toggleDebug(false)

-- Globals.
for _, name in ipairs({"get_current_sec", "get_current_usec", "makeTime", "localTime", "consoleLog",
                       "object_count_str", "kxlog", "get_app", "syswnd_save", "atanEx", "sqrtf_neon"}) do
  assert(type(_G[name]) == "function", name)
  sweep(_G[name], nil, hostile)
  sweep(_G[name], nil, text_lists)
end
sweep(scandir, nil, hostile)
sweep(scandir, nil, path_lists)
-- The transfer functions: wrong order and wrong options, never a transfer
-- that leaves this machine.
call(pCurlEasyPerform)
call(pCurlEasyGetData)
call(pCurlEasyCode)
call(pCurlEasyCleanup)
for _, stage in ipairs({"before", "after init"}) do
  if stage == "after init" then pCurlEasyInit() end
  for _, name in ipairs({"pCurlEasySetoptInt", "pCurlEasySetoptStr", "pCurlEasySetoptPtr"}) do
    sweep(_G[name], nil, hostile)
    for _, opt in ipairs({CURLOPT_WRITEDATA, CURLOPT_WRITEFUNCTION, CURLOPT_POSTFIELDS, CURLOPT_USERAGENT,
                          CURLOPT_BUFFERSIZE, CURLOPT_CONNECTTIMEOUT}) do
      for _, v in ipairs({0, -1, 2 ^ 31, 0 / 0, "", "a\0b", big, buffer}) do call(_G[name], opt, v) end
    end
  end
  call(pCurlEasyGetData)
  call(pCurlEasyCode)
end
pCurlEasySetoptStr(CURLOPT_URL, "http://127.0.0.1:1/")
call(pCurlEasyPerform)
call(pCurlEasyGetData)
pCurlEasyCleanup()
pCurlEasyCleanup()
call(pCurlEasyPerform)
call(pCurlEasyGetData)

-- os: the creating functions work under the scratch folder only.
for _, name in ipairs({"get_device_id", "getSysName", "getMachine"}) do
  sweep(os[name], nil, hostile)
  sweep(os[name], nil, text_lists)
end
for _, name in ipairs({"link", "mkdir", "makedirs", "rmdir"}) do
  local lists = {}
  for _, args in ipairs(hostile) do
    if type(args[1]) ~= "number" and type(args[2]) ~= "number" then lists[#lists + 1] = args end
  end
  sweep(os[name], nil, lists)
  sweep(os[name], nil, path_lists)
end
for _, name in ipairs({"dirname", "basename"}) do
  sweep(os.path[name], nil, hostile)
  sweep(os.path[name], nil, text_lists)
end

-- std::string is published with its destructor hook only.
sweep_all(std and std.string or {}, nil)

assert(calls > 20000, "swept " .. calls .. " calls")
assert(errors > 0, "some calls were refused")

-- The engine still answers plainly after the sweep.
local b = Z.pBuffer.new()
b:write("ab", 2)
eq(b:asBufferString(), "ab", "a buffer after the sweep")
local v = Z.pValue.newObject()
v:fromStr('{"a": 1}')
eq(v:getk("a"):asInt(), 1, "a value after the sweep")
eq(Z.hash.strMD5("abc"), "900150983CD24FB0D6963F7D28E17F72", "a digest after the sweep")

-- Clean the scratch folder (the sweep may have left folders and files).
local function clean(dir)
  local listing = scandir(dir, "*")
  for entry in string.gmatch(listing, "([^;]*);") do
    if entry ~= "." and entry ~= ".." and entry ~= "" then
      local p = dir .. "/" .. entry
      if os.rmdir(p) ~= 0 then
        if not os.remove(p) then clean(p) os.rmdir(p) end
      end
    end
  end
end
clean(root)
os.rmdir(root)
print("hostile api calls: " .. calls .. " calls, " .. errors .. " refused")
