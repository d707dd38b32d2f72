-- Paced network cases for bench/net_pace_bench: what a game sees of the
-- network, counted in display refreshes of a real run. The runner puts the
-- peers' ports and keys and the cases to run in front of this script:
--   RPC_PORT    an RPC game server that echoes every message
--   BURST_PORT  an RPC game server that sends 20000 small messages at once
--               after the handshake
--   CLIENT_PORT a client-connection game server that echoes every frame
--   SERVER_KEY, CLIENT_KEY  the servers' public key ("RSA PUBLIC KEY") and
--               the client's private key
--   CASES       the names of the cases to run, in order
--   CAP         refreshes a case waits before it gives up
--   INTERVAL    the logic interval (166: a logic step, and so a poll of the
--               network, on every refresh; 333, the default of a game: on
--               every second refresh)
--
-- Each case prints one line "netpace: <case> <figure> <unit>" (or
-- "netpace: <case> none <unit> within <CAP>") and the run ends with
-- "netpace: done". A refresh k counts from the one in whose netUpdate a
-- case starts: what the poll of the next refresh hands over arrived "in 1".
app = get_app()
app:setRenderInterval(INTERVAL)
world = zelko.world.pWorld()
win = zelko.world.widget()
win:create(0, 0, nil)
win:setContext(world)

refresh = 0        -- netUpdate calls so far
keep = {}          -- what a case holds while it runs (and after)

local function buf(text)
  local b = zelko.pBuffer.new()
  b:write(text, #text)
  return b
end

-- A callback runs in the poll at the start of the refresh whose netUpdate
-- has not run yet.
local function now() return refresh + 1 end

local function say(line) kxlog('netpace: ' .. line) end

local function rpc_socket(port, on_message)
  local s, h = zelko.socket.new(), zelko.pRpcProtocolHandler.new()
  h:setClientPriKey(CLIENT_KEY)
  h:setServerPubKey(SERVER_KEY)
  h.handleProtocolBuff = function(self, b) on_message(b) end
  s:setProtocolHandler(h)
  s:setContentHandler(zelko.pRpcContentHandler.new())
  keep[#keep + 1] = {s, h}
  return s
end

-- Every case is a table: start() in a netUpdate, step() in every later
-- netUpdate until it answers true (done), or CAP refreshes pass.
local cases = {}

-- The session key through the RPC handshake.
cases.rpc_key = function()
  local c = {}
  function c.start()
    c.s = rpc_socket(RPC_PORT, function() end)
    c.s.onAvailable = function() c.at = now() end
    c.s:connect('127.0.0.1', RPC_PORT)
  end
  function c.step() return c.at ~= nil end
  function c.report(t0)
    return c.at and (c.at - t0) or nil, 'refreshes to the session key'
  end
  return c
end

-- Sends one message of size bytes once the session is up, and waits for the
-- server to echo it whole.
local function rpc_echo(size)
  local c = {}
  function c.start()
    c.s = rpc_socket(RPC_PORT, function(b)
      if #b:asStr() == size then c.at = now() end
    end)
    c.s.onAvailable = function() c.ready = true end
    c.s:connect('127.0.0.1', RPC_PORT)
  end
  function c.step()
    if c.ready and not c.sent_at then
      c.sent_at = refresh
      c.s:sendBuffer(buf(string.rep('m', size)), 0)
    end
    return c.at ~= nil
  end
  function c.report()
    return c.at and (c.at - c.sent_at) or nil, 'refreshes for a ' .. size .. '-byte RPC echo'
  end
  return c
end
cases.rpc_1mib = function() return rpc_echo(1048576) end

-- A 200 KB frame through the client connection, echoed (RC4 both ways).
cases.client_200k = function()
  local c = {}
  local size = 200000
  function c.start()
    c.s = zelko.pClientSocket.new()
    c.s:setupRSAEnv(SERVER_KEY, CLIENT_KEY)
    c.s.onAvailable = function() c.ready = true end
    c.s.onTraffic = function(self, t, b)
      if #b:asStr() == size then c.at = now() end
    end
    keep[#keep + 1] = c.s
    c.s:connectTo('127.0.0.1', CLIENT_PORT)
  end
  function c.step()
    if c.ready and not c.sent_at then
      c.sent_at = refresh
      c.s:sendBuffer(buf(string.rep('c', size)), 0, 0)
    end
    return c.at ~= nil
  end
  function c.report()
    return c.at and (c.at - c.sent_at) or nil, 'refreshes for a 200000-byte client-connection echo'
  end
  return c
end

-- A stream of 64 KiB messages: the script sends the next one from
-- netUpdate as soon as the server has echoed the last; the figure is the
-- echoed bytes a refresh over WINDOW refreshes.
local WINDOW = 120
cases.rpc_stream = function()
  local c = {bytes = 0}
  local size = 65536
  local msg = string.rep('s', size)
  function c.start()
    c.s = rpc_socket(RPC_PORT, function(b)
      c.bytes = c.bytes + #b:asStr()
      c.waiting = false
    end)
    c.s.onAvailable = function() c.ready = true end
    c.s:connect('127.0.0.1', RPC_PORT)
  end
  function c.step()
    if not c.ready then return false end
    if not c.from then c.from, c.bytes = refresh, 0 end
    if refresh - c.from >= WINDOW then
      c.total = c.bytes
      return true
    end
    if not c.waiting then
      c.waiting = true
      c.s:sendBuffer(buf(msg), 0)
    end
    return false
  end
  function c.report()
    return c.total and string.format('%.0f', c.total / WINDOW) or nil, 'bytes a refresh of a stream of 64 KiB RPC messages'
  end
  return c
end

-- Request and response: each reply is answered at once from
-- handleProtocolBuff with the next request; replies a refresh over WINDOW
-- refreshes.
cases.rpc_request = function()
  local c = {replies = 0}
  local request = string.rep('q', 32)
  function c.start()
    c.s = rpc_socket(RPC_PORT, function(b)
      c.replies = c.replies + 1
      if not c.total then c.s:sendBuffer(buf(request), 0) end
    end)
    c.s.onAvailable = function() c.ready = true end
    c.s:connect('127.0.0.1', RPC_PORT)
  end
  function c.step()
    if not c.ready then return false end
    if not c.from then
      c.from, c.replies = refresh, 0
      c.s:sendBuffer(buf(request), 0)
    end
    if refresh - c.from >= WINDOW then
      c.total = c.replies
      return true
    end
    return false
  end
  function c.report()
    return c.total and string.format('%.2f', c.total / WINDOW) or nil, 'replies a refresh, each request sent from handleProtocolBuff'
  end
  return c
end

-- 5000 small messages that the server sends at once: the refreshes from
-- the one that hands over the first to the one that hands over the 5000th.
cases.rpc_burst = function()
  local c = {n = 0}
  function c.start()
    c.s = rpc_socket(BURST_PORT, function(b)
      c.n = c.n + 1
      if c.n == 1 then c.first = now() end
      if c.n == 5000 then c.at = now() end
    end)
    c.s:connect('127.0.0.1', BURST_PORT)
  end
  function c.step() return c.at ~= nil end
  function c.report()
    return c.at and (c.at - c.first + 1) or nil, 'refreshes over which 5000 small server messages arrive'
  end
  return c
end

-- 40 connections to a listener of the script's own, all started in one
-- netUpdate: the refreshes until the listener has accepted the 40th.
cases.accept_40 = function()
  local c = {n = 0}
  function c.start()
    c.l = zelko.socket.new()
    assert(c.l:listen('127.0.0.1', 0))
    c.l.on_accept = function(self, s)
      c.n = c.n + 1
      if c.n == 40 then c.at = now() end
    end
    keep[#keep + 1] = c.l
    for i = 1, 40 do
      local s = zelko.socket.new()
      s:connect('127.0.0.1', c.l:get_port())
      keep[#keep + 1] = s
    end
  end
  function c.step() return c.at ~= nil end
  function c.report()
    return c.at and (c.at - c.t0) or nil, 'refreshes to accept 40 waiting connections'
  end
  return c
end

local index, current = 0, nil
function app:netUpdate(e)
  refresh = refresh + 1
  if current then
    local done = current.step()
    if done or refresh - current.t0 >= CAP then
      local figure, unit = current.report(current.t0)
      if figure then say(CASES[index] .. ' ' .. figure .. ' ' .. unit)
      else say(CASES[index] .. ' none ' .. unit .. ' within ' .. CAP) end
      current = nil
    end
    return
  end
  index = index + 1
  local name = CASES[index]
  if not name then
    say('done')
    os.exit(0)
  end
  current = cases[name]()
  current.t0 = refresh
  current.start()
end
