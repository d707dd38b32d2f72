// The encrypted client connection: one TCP connection on the network's
// event base, a handshake in raw 128-byte RSA blocks that ends with a 4-byte
// session key, then frames [uint8 flags][uint32 little-endian length]
// [payload] whose payloads are RC4-enciphered (flag bit 2) and optionally
// zlib-compressed (bit 1, payload [uint32 raw length][zlib stream]); bit 0
// is the message type.
//
// Every event reaches a script method ("onConnected", "onAvailable",
// "onTraffic", "onError", "onTimeout", "onVerifyFailed"). A script may close
// or drop the connection from any of them.
// Ownership: counted (the script holds it); it holds one reference to the
// event base while it lives. Keys are never logged.
// Threads: main thread only; callbacks run inside the event-base poll.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/fcounter.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/net/psocket.h"
#include "world/net/rsa_key.h"
#include "world/net/tcp_connection.h"

struct bufferevent;

namespace zelko {

struct rc4_state {
  uint32_t i = 0;
  uint32_t j = 0;
  uint8_t key[4] = {};
  uint8_t s[256] = {};
};

void rc4_setup(rc4_state* st, const uint8_t key[4]);
void rc4_crypt(rc4_state* st, uint8_t* data, size_t len);

// A compressed frame payload [uint32 raw length][zlib stream] inflated into
// out; false (rc the zlib code) when it does not inflate to exactly the
// stated length or states more than a frame may hold.
bool inflate_frame_payload(const uint8_t* payload, uint32_t len, std::vector<uint8_t>* out, int* rc);

class pClientSocket : public script::pScriptable {
 public:
  enum session : int32_t {
    SESSION_NONE = 0,
    SESSION_SIGN = 1,
    SESSION_VERIFY = 2,
    SESSION_RECV_KEY = 3,
    SESSION_TRAFFIC = 4,
  };
  enum : int {
    err_no_keys = -1,             // "No RSA key setup!"
    err_handshake = -2,           // "handshake failed!"
    err_frame_too_long = 5001,    // "frame too long!"
  };
  static constexpr uint32_t max_frame_length = zelko::max_frame_length;

  pClientSocket();
  ~pClientSocket() override;
  pClientSocket(const pClientSocket&) = delete;
  pClientSocket& operator=(const pClientSocket&) = delete;

  virtual const char* className() { return "pClientSocket"; }
  virtual void onAvailable();
  virtual void onConnected();
  virtual void onError(int code, const char* msg);
  virtual void onTimeout(int code, const char* msg);
  virtual void onVerifyFailed();
  virtual void onTraffic(int type, pBuffer* buffer);

  bool connectTo(const char* host, uint16_t port);
  bool sendBuffer(pBuffer* buffer, uint32_t n, int32_t type);
  bool send(const void* data, int len, int type);
  void setupRSAEnv(const char* server_pem, const char* client_pem);
  bool isConnected() { return connected_; }
  bool isConnecting() { return connecting_; }
  void close();

  int32_t session_state() const { return state_; }
  int fd() const { return conn_.fd(); }

  static inline int timeout_ms = 15000;

 private:
  static void readCb(bufferevent* bev, void* self);
  static void writeCb(bufferevent* bev, void* self);
  static void errCb(bufferevent* bev, short what, void* self);

  bool checkError();
  // One handshake step on the input; false when it stopped the session.
  void shakeHands();
  void traffic();
  // Ends the session after a failure that leaves it unusable.
  void fail(int code, const char* msg);

  static const net::connection_logs connection_logs_;

  fcounter_of<pClientSocket> counter_;
  SocketAddr remote_;
  SocketAddr second_;
  bool connected_ = false;
  bool connecting_ = false;
  bool failed_ = false;  // an error was reported: late bytes start nothing
  net::tcp_connection conn_{this, &pClientSocket::readCb, &pClientSocket::writeCb, &pClientSocket::errCb,
                            connection_logs_};
  net::rsa_key server_key_;
  net::rsa_key client_key_;
  uint32_t nonce_ = 0;
  int32_t state_ = SESSION_NONE;
  std::unique_ptr<rc4_state> rc4_;
  std::vector<uint8_t> frame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Counts connectTo calls: an error handler that started a new connection
  // is told apart from one that did not.
  uint64_t attempts_ = 0;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pClientSocket, void)
