/*
 * Implements the encrypted client connection on top of the TCP connection core: pClientSocket
 * gives its readCb, writeCb and errCb to conn_, and libevent calls them inside the event-base
 * poll. readCb marks the connection up on the first readable event, then drives shakeHands through
 * SESSION_SIGN, SESSION_VERIFY and SESSION_RECV_KEY. Once an RC4 session key is set up, traffic
 * splits the input into frames, deciphers or inflates them as their flags say, and hands each to
 * the script's onTraffic. Any script callback may close, reconnect or destroy the socket, so each
 * loop keeps a copy of alive_ and the current bufferevent and stops when either changes. fail
 * reports through onError and then releases the connection, unless the script has already
 * reconnected.
 */
#include "world/net/transport.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "world/net/event_base.h"
#include "world/net/zinflate.h"

namespace zelko {

// RC4 key schedule with the 4-byte key repeated over all 256 steps (key[k & 3]). The uint8_t casts
// make j wrap modulo 256 without a mask.
void rc4_setup(rc4_state* st, const uint8_t key[4]) {
  std::memcpy(st->key, key, 4);
  for (int k = 0; k < 256; ++k) st->s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + st->s[k] + key[k & 3]);
    std::swap(st->s[k], st->s[j]);
  }
  st->i = 0;
  st->j = 0;
}

// i and j are read from and written back to st, so successive calls continue one keystream. Frames
// must therefore be deciphered in the order they arrive, and each frame's bytes must pass through
// here even if the frame is later dropped.
void rc4_crypt(rc4_state* st, uint8_t* data, size_t len) {
  uint8_t i = static_cast<uint8_t>(st->i);
  uint8_t j = static_cast<uint8_t>(st->j);
  uint8_t* s = st->s;
  for (size_t k = 0; k < len; ++k) {
    i = static_cast<uint8_t>(i + 1);
    uint8_t si = s[i];
    j = static_cast<uint8_t>(j + si);
    uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    // The keystream byte is s[(s[i] + s[j]) mod 256], taken after the swap; si and sj hold the
    // values from before the swap.
    data[k] ^= s[static_cast<uint8_t>(si + sj)];
  }
  st->i = i;
  st->j = j;
}

namespace {

// Little-endian read: the bytes 2C 01 00 00 give 300.
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Builds the script binding for an on* method under the "pClientSocket" class. Callers keep the
// result in a function-local static, so the lookup happens once per method.
template <auto Fn>
script::proc_info* hook(const char* name) {
  return script::detail::t_proc_info_impl("pClientSocket", name, Fn);
}

}  // namespace

// out is cleared and rc preset to Z_DATA_ERROR, so a payload shorter than the 4-byte length
// prefix, or one stating more than max_frame_length, fails with that code before zlib is touched.
// Example: len 10 gives a stated raw length plus 6 bytes of zlib stream.
bool inflate_frame_payload(const uint8_t* payload, uint32_t len, std::vector<uint8_t>* out, int* rc) {
  out->clear();
  *rc = Z_DATA_ERROR;
  if (len < 4) return false;
  uint32_t raw = get_u32(payload);
  if (raw > max_frame_length) return false;
  return net::inflate_exact(payload + 4, len - 4, raw, out, rc);
}

const net::connection_logs pClientSocket::connection_logs_ = {
    "ClientSocket|init",
    "ClientSocket|connect",
    "errno before connect = %d",
    "connect ret: %d, sockfd: %d",
    "ClientSocket|connect",
    "%s",
    "connect error: %s[%d]",
    "ClientSocket|setBuffEvTimeout",
    "bufferevent done, connecting: %d",
};

pClientSocket::pClientSocket() { net::acquire_event_base(); }

pClientSocket::~pClientSocket() {
  *alive_ = false;
  // close() releases conn_ before the event-base reference is dropped. alive_ is cleared first so
  // callbacks still on the stack stop.
  close();
  net::release_event_base();
}

void pClientSocket::onAvailable() {
  log_message("ClientSocket|onAvailable", "onAvailable");
  static script::proc_info* pi = hook<&pClientSocket::onAvailable>("onAvailable");
  invoke_script(pi, nullptr);
}

void pClientSocket::onConnected() {
  log_message("ClientSocket|onConnected", "connected");
  static script::proc_info* pi = hook<&pClientSocket::onConnected>("onConnected");
  invoke_script(pi, nullptr);
}

void pClientSocket::onError(int code, const char* msg) {
  connected_ = false;
  log_message("ClientSocket|onError", "socket error, code=%d, msg=%s", code, msg ? msg : "");
  // Nothing more is read on this connection: a late byte must not start a
  // second handshake.
  failed_ = true;
  // Only reading is turned off. Writing and the bufferevent stay until close() or the next
  // connectTo.
  if (conn_.bev()) bufferevent_disable(conn_.bev(), EV_READ);
  static script::proc_info* pi = hook<&pClientSocket::onError>("onError");
  invoke_script(pi, nullptr, code, msg);
}

void pClientSocket::onTimeout(int code, const char* msg) {
  static script::proc_info* pi = hook<&pClientSocket::onTimeout>("onTimeout");
  invoke_script(pi, nullptr, code, msg);
}

void pClientSocket::onVerifyFailed() {
  static script::proc_info* pi = hook<&pClientSocket::onVerifyFailed>("onVerifyFailed");
  invoke_script(pi, nullptr);
}

void pClientSocket::onTraffic(int type, pBuffer* buffer) {
  log_message("ClientSocket|onTraffic", "get message, type=%d, len=%d", type, buffer ? buffer->size() : 0);
  // The script shares the buffer: one it keeps lives as long as it holds it.
  static script::proc_info* pi = script::detail::t_proc_info_impl(
      "pClientSocket", "onTraffic", static_cast<void (*)(int, pPtr<pBuffer>)>(nullptr));
  invoke_script(pi, nullptr, type, buffer);
}

void pClientSocket::setupRSAEnv(const char* server_pem, const char* client_pem) {
  // Each key is read only while absent, so later calls with other PEM texts leave an already
  // loaded key in place.
  if (!server_key_.present())
    server_key_.read_or_log(server_pem, net::rsa_key::pem_kind::pkcs1_public, "ClientSocket|setupRSAEnv");
  if (!client_key_.present())
    client_key_.read_or_log(client_pem, net::rsa_key::pem_kind::private_key, "ClientSocket|setupRSAEnv");
}

bool pClientSocket::connectTo(const char* host, uint16_t port) {
  log_message("ClientSockt|connect", "connecting: %s:%d", host ? host : "", port);
  if (connected_) {
    log_message("ClientSocket|connect", "socket has connected to remote");
    return false;
  }
  if (connecting_) {
    log_message("ClientSocket|connect", "socket is connecting to remote");
    return false;
  }
  // attempts_ is raised even when the address fails, so a fail() whose onError called connectTo
  // does not close the newer attempt.
  ++attempts_;
  SocketAddr addr;
  if (!addr.set(host, port)) {
    // The report may run at the start of the next poll rather than here, so the script's onError
    // can come after connectTo has returned false.
    conn_.report_connect_failure([this] { onError(EHOSTUNREACH, "host not found"); });
    return false;
  }
  if (addr.is_ipv6) log_message("ClientSocket|connect", "connecting to ipv6 addr");
  // A connection left open by an earlier error is released first.
  failed_ = false;
  state_ = SESSION_NONE;
  remote_ = addr;
  net::tcp_connection::connect_result r = conn_.connect(remote_, timeout_ms);
  if (r.code != 0) {
    conn_.report_connect_failure([this, code = r.code, text = std::string(r.message)] {
      onError(code, text.c_str());
    });
    return false;
  }
  // Only a connect that is under way sets connecting_. A failed one leaves both flags clear, so
  // the script can call connectTo again from onError.
  connecting_ = true;
  return true;
}

void pClientSocket::close() {
  conn_.release();
  connected_ = false;
  connecting_ = false;
  state_ = SESSION_NONE;
  log_message("ClientSocket|close", "socket close done");
}

bool pClientSocket::sendBuffer(pBuffer* buffer, uint32_t, int32_t type) {
  if (!buffer) return false;
  return send(buffer->getData(), buffer->size(), type);
}

bool pClientSocket::send(const void* data, int len, int type) {
  if (!connected_ || !conn_.bev()) return false;
  // Without the session key there is no keystream to encipher with.
  if (state_ != SESSION_TRAFFIC || !rc4_) return false;
  // A negative length, one above max_frame_length, or a null pointer with a non-zero length is
  // refused before anything is written.
  if (len < 0 || static_cast<uint32_t>(len) > max_frame_length || (len > 0 && !data)) return false;
  // The caller's bytes stay as they are: the frame gets an enciphered copy.
  frame_.resize(5 + static_cast<size_t>(len));
  // Bit 2 (value 4) marks the payload as enciphered. The caller's type is ORed in unchanged.
  frame_[0] = static_cast<uint8_t>(type | 4);
  uint32_t n = static_cast<uint32_t>(len);
  // The length is written little-endian, as get_u32 reads it: 300 gives 2C 01 00 00.
  frame_[1] = static_cast<uint8_t>(n);
  frame_[2] = static_cast<uint8_t>(n >> 8);
  frame_[3] = static_cast<uint8_t>(n >> 16);
  frame_[4] = static_cast<uint8_t>(n >> 24);
  if (len) std::memcpy(frame_.data() + 5, data, n);
  rc4_crypt(rc4_.get(), frame_.data() + 5, n);
  return conn_.write(frame_.data(), frame_.size());
}

bool pClientSocket::checkError() {
  // Reading SO_ERROR clears it, so a given socket error is reported once here.
  int err = conn_.pending_error();
  if (err == 0) return false;
  connecting_ = false;
  log_message("ClientSocket|checkError", "error, code=%d", err);
  onError(err, std::strerror(err));
  return true;
}

void pClientSocket::fail(int code, const char* msg) {
  auto alive = alive_;
  const uint64_t attempt = attempts_;
  onError(code, msg);
  // A connection the script opened again from "onError" is not this one.
  if (*alive && attempts_ == attempt) close();
}

void pClientSocket::writeCb(bufferevent* bev, void* arg) {
  auto* self = static_cast<pClientSocket*>(arg);
  // The first writable event tells whether the connect went through. A
  // refused one is reported with its own code here, as the framed socket
  // does; left to the read side it would only show as the end of stream.
  if (self->conn_.bev() == bev && self->connecting_ && !self->connected_ && !self->failed_) self->checkError();
}

void pClientSocket::readCb(bufferevent* bev, void* arg) {
  auto* self = static_cast<pClientSocket*>(arg);
  if (self->conn_.bev() != bev) return;
  // The copy of alive_ outlives *this, so it can be checked after script callbacks that may
  // destroy the socket.
  auto alive = self->alive_;
  self->connecting_ = false;
  if (self->failed_) {
    // Late bytes are dropped, within the poll's share like any others.
    if (self->conn_.share_spent()) return;
    evbuffer* in = bufferevent_get_input(bev);
    size_t n = evbuffer_get_length(in);
    evbuffer_drain(in, n);
    // Dropped bytes count as one frame so a peer that keeps sending still uses up the poll's
    // share.
    self->conn_.count_frame(n);
    return;
  }
  // A pending socket error on the first readable event means the connect failed. It is reported
  // instead of starting a handshake.
  if (self->checkError() || !*alive) return;
  if (!self->connected_) {
    self->connected_ = true;
    // From here on, conn_.write sends at once, which the handshake replies rely on.
    self->conn_.set_connected();
    self->onConnected();
    // onConnected may close, reconnect or fail the socket. The handshake only starts if this
    // bufferevent is still the live one.
    if (!*alive || self->conn_.bev() != bev || self->failed_) return;
    self->state_ = SESSION_SIGN;
  }
  if (self->state_ != SESSION_TRAFFIC) {
    if (self->conn_.share_spent()) return;
    self->shakeHands();
    if (!*alive || self->conn_.bev() != bev) return;
  }
  // Frames that came with the session key are taken now, not on a later
  // read event that may never come.
  if (self->state_ == SESSION_TRAFFIC && !self->failed_) self->traffic();
}

void pClientSocket::errCb(bufferevent* bev, short what, void* arg) {
  auto* self = static_cast<pClientSocket*>(arg);
  if (self->conn_.bev() != bev) return;
  int code = self->conn_.pending_error();
  if (what & BEV_EVENT_TIMEOUT) {
    auto alive = self->alive_;
    self->onTimeout(code, "network timeout");
    std::printf("network timeout\n");
    // libevent turns off the direction that timed out, so both are turned back on to keep waiting,
    // unless the script released or replaced the connection.
    if (*alive && self->conn_.bev() == bev) bufferevent_enable(bev, EV_READ | EV_WRITE);
    return;
  }
  if (what & BEV_EVENT_EOF) {
    // The end of the stream is reported as code 5000 rather than a socket error.
    self->onError(5000, "server close the connect!");
    return;
  }
  log_message("ClientSocket|errCb", "netowrk error :%d, buffevent: %d", code, what);
  self->onError(code, "network error!");
}

void pClientSocket::shakeHands() {
  auto alive = alive_;
  bufferevent* bev = conn_.bev();
  for (;;) {
    // Checked on every round, because fail, onVerifyFailed and onAvailable run script code that
    // may end or replace the connection.
    if (!*alive || !bev || conn_.bev() != bev || failed_) return;
    if (!server_key_.present() || !client_key_.present()) {
      fail(err_no_keys, "No RSA key setup!");
      return;
    }
    if (!server_key_.usable() || !client_key_.usable()) {
      log_message("ClientSocket|shakeHands", "the keys must be 1024-bit RSA keys");
      fail(err_handshake, "handshake failed!");
      return;
    }
    evbuffer* in = conn_.input();
    size_t have = evbuffer_get_length(in);
    switch (state_) {
      case SESSION_NONE:
        log_message("ClientSocket|shakeHands", "unexpected SESSION_NONE");
        return;
      case SESSION_SIGN: {
        // A step waits, with nothing consumed, until its whole block is buffered. The next read
        // event calls shakeHands again.
        if (have < net::rsa_key::block_size) return;
        log_message("ClientSocket|shakeHands", "SESSION_SIGN");
        uint8_t block[net::rsa_key::block_size];
        evbuffer_remove(in, block, sizeof block);
        conn_.count_frame(sizeof block);
        std::vector<uint8_t> plain;
        bool ok = client_key_.private_decrypt(block, sizeof block, &plain);
        log_message("ClientSocket|shakeHands", "RSA_private_decrypt ret=%d", ok ? static_cast<int>(plain.size()) : -1);
        if (!ok) {
          fail(err_handshake, "handshake failed!");
          return;
        }
        uint8_t nonce[4];
        std::vector<uint8_t> sealed;
        if (!net::random_bytes(nonce, sizeof nonce) ||
            !server_key_.public_encrypt(nonce, sizeof nonce, &sealed)) {
          fail(err_handshake, "handshake failed!");
          return;
        }
        nonce_ = get_u32(nonce);
        // The decrypted block is echoed first, then the random nonce sealed with the server key.
        // The server must send back nonce_ in SESSION_VERIFY.
        conn_.write(plain.data(), plain.size());
        conn_.write(sealed.data(), sealed.size());
        state_ = SESSION_VERIFY;
        break;
      }
      case SESSION_VERIFY: {
        if (have < 4) return;
        log_message("ClientSocket|shakeHands", "SESSION_VERIFY");
        uint8_t b[4];
        evbuffer_remove(in, b, 4);
        conn_.count_frame(4);
        // Compared as a little-endian u32, the same way nonce_ was built from the random bytes.
        if (get_u32(b) == nonce_) {
          state_ = SESSION_RECV_KEY;
          log_message("ClientSocket|shakeHands", "verify server ok");
        } else {
          // The 4 bytes are consumed and the state stays SESSION_VERIFY. What follows is left to
          // the script.
          onVerifyFailed();
          return;
        }
        break;
      }
      case SESSION_RECV_KEY: {
        if (have < net::rsa_key::block_size) return;
        log_message("ClientSocket|shakeHands", "SESSION_RECV_KEY");
        uint8_t block[net::rsa_key::block_size];
        evbuffer_remove(in, block, sizeof block);
        conn_.count_frame(sizeof block);
        uint8_t key[4];
        if (!client_key_.open_session_key(block, sizeof block, key)) {
          fail(err_handshake, "handshake failed!");
          return;
        }
        rc4_ = std::make_unique<rc4_state>();
        rc4_setup(rc4_.get(), key);
        state_ = SESSION_TRAFFIC;
        log_message("ClientSocket|shakeHands", "traffic now");
        // The loop ends here. readCb goes on to traffic() for any frames already buffered.
        onAvailable();
        return;
      }
      case SESSION_TRAFFIC:
        log_message("ClientSocket|shakeHands", "unexpected SESSION_TRAFFIC");
        return;
      default:
        log_message("ClientSocket|shakeHands", "unknown session state!");
        return;
    }
  }
}

void pClientSocket::traffic() {
  auto alive = alive_;
  bufferevent* bev = conn_.bev();
  std::vector<uint8_t> payload, block;
  while (*alive && bev && conn_.bev() == bev && connected_ && !failed_) {
    evbuffer* in = conn_.input();
    size_t have = evbuffer_get_length(in);
    if (have < 5) return;
    // The rest waits for the next poll once this one's share is used.
    if (conn_.share_spent()) return;
    uint8_t head[5];
    // The header is only copied, not removed, so a frame that is not fully buffered stays whole
    // for a later read.
    evbuffer_copyout(in, head, 5);
    uint32_t len = get_u32(head + 1);
    // The length is checked before waiting for the body, so a huge stated length fails at once
    // instead of waiting for bytes that may never come.
    if (len > max_frame_length) {
      log_message("ClientSocket|traffic", "frame of %u bytes refused (limit %u)", len, max_frame_length);
      fail(err_frame_too_long, "frame too long!");
      return;
    }
    if (have < 5 + static_cast<size_t>(len)) return;
    uint8_t flags = head[0];
    evbuffer_drain(in, 5);
    conn_.count_frame(5 + static_cast<size_t>(len));
    pPtr<pBuffer> buffer;
    if (!(flags & 2)) {
      // Plain payloads are deciphered straight into the script's buffer.
      buffer = pPtr<pBuffer>(new pBuffer(static_cast<int32_t>(len)));
      auto* dst = reinterpret_cast<uint8_t*>(buffer->getData());
      if (len) evbuffer_remove(in, dst, len);
      if (flags & 4) rc4_crypt(rc4_.get(), dst, len);
    } else {
      payload.resize(len);
      if (len) evbuffer_remove(in, payload.data(), len);
      // Deciphering comes before inflating, so a frame that fails to inflate has still advanced
      // the keystream and the next frame deciphers correctly.
      if (flags & 4) rc4_crypt(rc4_.get(), payload.data(), len);
      int rc = 0;
      if (!inflate_frame_payload(payload.data(), len, &block, &rc)) {
        log_message("ClientSocket|traffic", "uncompress fail, ret=%d", rc);
        // The frame is dropped; the next one is taken at once.
        continue;
      }
      // The inflated size is counted against the byte share too, so a small frame that expands to
      // much more data uses up the poll's share.
      conn_.count_bytes(block.size());
      buffer = pPtr<pBuffer>(new pBuffer(block.data(), static_cast<int32_t>(block.size())));
    }
    // Bit 0 of the flags is the message type passed to the script.
    onTraffic(flags & 1, buffer.get());
  }
}

}  // namespace zelko
