// The socket's pluggable layers: packets, content handlers and the two
// protocol handlers (kxg: RSA handshake then an LZW-coded stream of packets;
// RPC: RSA handshake then whole messages, optionally zlib-compressed).
//
// Ownership: counted. A socket holds its handlers; a handler's owner-socket
// pointer is a plain back-pointer that the socket clears when they part
// (close, a new handler, its own end). A kxg handler owns its queued
// packets; a packet's owner is a plain pointer to the handler that made it.
// A packet or buffer handed to a script callback is shared with the script:
// one the script keeps lives as long as it holds it.
// Threads: main thread only (inside the event-base poll).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/net/psocket.h"
#include "world/net/rsa_key.h"
#include "world/net/z.h"

namespace zelko::world {
class pContext;
}

namespace zelko {

enum code_page : uint32_t { code_page_gbk = 0, code_page_utf8 = 1, code_page_utf16 = 2 };

class kxg_protocol_handler;

class net_packet : public script::pScriptable {
 public:
  virtual const char* className() { return "net_packet"; }
  virtual void init_from_buffer(const void* data, uint32_t len, bool raw) = 0;
  virtual const char* get_tag() = 0;
  virtual net_packet* clone() = 0;
  virtual void load(FILE* file) = 0;
  virtual void save(FILE* file) = 0;
  virtual uint32_t get_pid() = 0;
  virtual int32_t read_int32() = 0;
  virtual const char* read_string() = 0;
  virtual void set_pid(uint32_t pid) = 0;
  virtual void write_int32(int32_t value) = 0;
  virtual void write_string(const char* text) = 0;
  virtual void write_buffer(const void* data, uint32_t len) = 0;

 private:
  fcounter_of<net_packet> counter_;
};

// A packet: [uint32 id][fields], little-endian; int32 fields of 4 bytes,
// strings and buffers as [uint32 L][L bytes]. Reads never pass the end of
// the body: a short int32 reads 0, a short string "" (the cursor then stands
// at the end). Reads always see the current body, also after writes.
class kxg_packet : public net_packet {
 public:
  explicit kxg_packet(kxg_protocol_handler* owner = nullptr) : owner_(owner) {}

  void init_from_buffer(const void* data, uint32_t len, bool raw) override;
  const char* get_tag() override { return "kxg_packet v1.0"; }
  net_packet* clone() override;
  void load(FILE* file) override;
  void save(FILE* file) override;
  uint32_t get_pid() override;
  int32_t read_int32() override;
  const char* read_string() override;
  void set_pid(uint32_t pid) override;
  void write_int32(int32_t value) override;
  void write_string(const char* text) override;
  void write_buffer(const void* data, uint32_t len) override;

  const std::vector<uint8_t>& body() const { return body_; }
  int32_t cursor() const { return cursor_; }
  bool raw() const { return raw_; }
  kxg_protocol_handler* owner() const { return owner_; }

 private:
  void write_bytes(const void* data, uint32_t len);

  int32_t cursor_ = 0;
  bool has_view_ = false;  // set by receiving, cloning, loading or filling
  std::vector<uint8_t> body_;
  bool raw_ = false;
  kxg_protocol_handler* owner_ = nullptr;
};

class content_handler : public script::pScriptable {
 public:
  virtual void on_packet(net_packet* packet) = 0;
  socket* owner_socket = nullptr;
};

// Native handlers by packet id (the engine registers none).
using native_packet_handler = void (*)(void* context, net_packet* packet);
void register_packet_handler(uint32_t pid, native_packet_handler fn);

class kxg_content_handler : public content_handler {
 public:
  void on_packet(net_packet* packet) override;
  void set_context(world::pContext* context) { context_ = context; }
  void* context() const { return context_; }

 private:
  fcounter_of<kxg_content_handler> counter_;
  void* context_ = nullptr;
};

class pRpcContentHandler : public content_handler {
 public:
  void on_packet(net_packet*) override {}

 private:
  fcounter_of<pRpcContentHandler> counter_;
};

class protocol_handler : public script::pScriptable {
 public:
  virtual net_packet* pop_packet() = 0;
  virtual pPtr<net_packet> create_packet() = 0;
  virtual bool send_packet(net_packet* packet) = 0;
  // One received frame payload.
  virtual void on_receive(const void* data, int len) = 0;
  // Frames an outgoing message into a buffer of the handler that the next
  // call reuses; false when the message cannot be framed.
  virtual bool on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) = 0;

  // Starts over for a new connection: the next message received is the
  // first of a handshake, whatever the handler did before. The socket calls
  // it when it starts a connection and when the handler is given to it
  // while it is not connected.
  virtual void begin_session() { ++session_; }

  void set_codepage(code_page cp) { code_page_ = cp; }
  code_page get_codepage() { return code_page_; }

  socket* owner_socket = nullptr;

 protected:
  // Counts the sessions begun: work on a received frame stops when a script
  // callback inside it began another (closed and connected again).
  uint64_t session_ = 0;

  // Reports a broken handshake or stream through the owner socket's error
  // callback (which closes the connection).
  void fail(const char* why);
  // Frames and sends through the owner socket.
  bool send_raw(const void* data, uint32_t len);
  // The handshakes' last step, shared by both protocols: the session key
  // sealed in the message, XORed with the mask for the script. False (the
  // failure reported through fail) when it is not a 4-byte key.
  bool receive_session_key(const net::rsa_key& client_key, const uint8_t* data, size_t len,
                           int32_t* script_key);

  code_page code_page_ = code_page_gbk;
  std::vector<uint8_t> frame_;
};

class kxg_protocol_handler : public protocol_handler {
 public:
  enum state : int32_t { st_challenge = 0, st_proof = 1, st_failed = 2, st_key = 3, st_packets = 4 };
  // Packets kept while nothing takes them; older ones are dropped beyond it.
  static constexpr size_t max_queued_packets = 4096;
  // The bytes of the packets kept (their bodies together) stay below this.
  static constexpr size_t max_queued_bytes = 64u << 20;
  // An empty frame carries no code and is let pass; more than this many in
  // a row, with no code between them, are a broken stream (a peer that
  // sends nothing else would keep the connection busy for ever).
  static constexpr uint32_t max_empty_frames = 64;

  kxg_protocol_handler();
  ~kxg_protocol_handler() override;

  net_packet* pop_packet() override;
  pPtr<net_packet> create_packet() override;
  bool send_packet(net_packet* packet) override;
  void on_receive(const void* data, int len) override;
  bool on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) override;

  void begin_session() override;

  void set_client_prikey(const char* pem);
  void set_server_pubkey(const char* pem);

  int32_t session_state() const { return state_; }
  size_t queued() const { return packets_.size(); }
  size_t queued_bytes() const { return queued_bytes_; }
  const kxg_packet* newest() const { return packets_.empty() ? nullptr : packets_.back(); }

 private:
  void handle_message(const uint8_t* data, size_t len);
  void deliver_packets();
  // Frames once here and once more by the socket: [N+4][N][bytes].
  bool send_message(const void* data, uint32_t len);

  fcounter_of<kxg_protocol_handler> counter_;
  std::deque<kxg_packet*> packets_;
  net::zreader reader_;
  uint8_t challenge_[8] = {};
  net::rsa_key server_key_;
  net::rsa_key client_key_;
  int32_t state_ = st_challenge;
  uint32_t empty_run_ = 0;  // empty frames since the last one with bytes
  size_t queued_bytes_ = 0;  // body bytes of the packets in packets_
};

class pRpcProtocolHandler : public protocol_handler {
 public:
  enum state : uint32_t { st_sign = 0, st_verify = 1, st_key = 3, st_traffic = 4 };
  // Largest uncompressed size a compressed message may announce.
  static constexpr uint32_t max_raw_length = 16u << 20;

  pRpcProtocolHandler();
  ~pRpcProtocolHandler() override;

  net_packet* pop_packet() override { return nullptr; }
  pPtr<net_packet> create_packet() override { return {}; }
  bool send_packet(net_packet*) override { return false; }
  void on_receive(const void* data, int len) override;
  bool on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) override;

  void begin_session() override;

  void setClientPriKey(const char* pem);
  void setServerPubKey(const char* pem);

  uint32_t session_state() const { return state_; }
  bool compress() const { return compress_; }
  void set_compress(bool on) { compress_ = on; }

 private:
  void handle_message(const uint8_t* data, size_t len);

  fcounter_of<pRpcProtocolHandler> counter_;
  net::zreader reader_;
  net::rsa_key server_key_;
  net::rsa_key client_key_;
  uint32_t challenge_ = 0;
  uint32_t state_ = st_sign;
  bool compress_ = false;
  std::vector<uint8_t> packed_;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::net_packet, void)
ZELKO_SCRIPT_CLASS(zelko::content_handler, void)
ZELKO_SCRIPT_CLASS(zelko::protocol_handler, void)
ZELKO_SCRIPT_CLASS(zelko::kxg_content_handler, void)
ZELKO_SCRIPT_CLASS(zelko::pRpcContentHandler, void)
ZELKO_SCRIPT_CLASS(zelko::kxg_protocol_handler, void)
ZELKO_SCRIPT_CLASS(zelko::pRpcProtocolHandler, void)
