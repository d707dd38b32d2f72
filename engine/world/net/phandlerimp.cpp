/*
 * Frames, parses and routes the game-server traffic for two protocol handlers. kxg_packet holds
 * one message body, a 4-byte little-endian id followed by fields read or written at a cursor, and
 * kxg_content_handler routes each packet by that id to a registered native handler or else to the
 * script. kxg_protocol_handler decodes the stream through a zreader, splits it into messages and
 * runs a handshake (sign the server's challenge, check the server's proof of ours, take the
 * session key) before queuing packets for the socket's content handler. pRpcProtocolHandler runs
 * its own handshake and, when the config turns compression on, adds a flag byte and
 * zlib-compresses large outgoing messages, giving traffic to the script as buffers. Each
 * begin_session restarts its handler's handshake.
 */
#include "world/net/phandlerimp.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "world/net/zinflate.h"

namespace zelko {

namespace {

// Little-endian: the bytes 10 00 00 00 give 16; every length and id on the wire uses this order.
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of get_u32: 0x01020304 is written as 04 03 02 01.
void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The text read_string hands out, shared by every packet.
std::string& read_string_text() {
  // One string serves every packet, so the pointer read_string returns holds its text only until
  // the next read_string call on any packet.
  static std::string text;
  return text;
}

std::unordered_map<uint32_t, native_packet_handler>& native_handlers() {
  // Function-local static, built on first use with room for 100 buckets; ids map to one handler
  // each.
  static std::unordered_map<uint32_t, native_packet_handler> map(100);
  return map;
}

}  // namespace

// ------------------------------------------------------------------ packets

void kxg_packet::init_from_buffer(const void* data, uint32_t len, bool raw) {
  const auto* p = static_cast<const uint8_t*>(data);
  // A null data pointer gives an empty body whatever len says.
  body_.assign(p, p + (p ? len : 0));
  // A raw packet makes every accessor and writer below return at once.
  raw_ = raw;
  has_view_ = !raw;
}

// Only the body is copied; the caller gets a new heap packet with the same owner.
net_packet* kxg_packet::clone() {
  auto* p = new kxg_packet(owner_);
  p->body_ = body_;
  p->has_view_ = true;
  return p;
}

// The file layout is a 4-byte little-endian length, then that many body bytes; the body is read
// into a temporary, so a short read or an oversized length leaves the packet unchanged.
void kxg_packet::load(FILE* file) {
  if (raw_ || !file) return;
  uint8_t head[4];
  if (std::fread(head, 1, 4, file) != 4) return;
  uint32_t size = get_u32(head);
  // Checked before allocating: a length above max_frame_length is refused.
  if (size > max_frame_length) return;
  std::vector<uint8_t> body(size);
  if (size > 0 && std::fread(body.data(), 1, size, file) != size) return;
  body_ = std::move(body);
  has_view_ = true;
}

// Writes the layout load reads, so a saved body loads back the same.
void kxg_packet::save(FILE* file) {
  if (raw_ || !file) return;
  uint8_t head[4];
  put_u32(head, static_cast<uint32_t>(body_.size()));
  std::fwrite(head, 1, 4, file);
  if (!body_.empty()) std::fwrite(body_.data(), 1, body_.size(), file);
}

// The id is the body's first four bytes; a body shorter than that gives 0.
uint32_t kxg_packet::get_pid() {
  if (raw_ || body_.size() < 4) return 0;
  return get_u32(body_.data());
}

int32_t kxg_packet::read_int32() {
  if (raw_) return 0;
  // Fields start after the id: cursor 0 reads bytes 4 to 7 and moves the cursor to 4.
  size_t at = 4 + static_cast<size_t>(cursor_);
  if (at + 4 > body_.size()) {
    // An overrun parks the cursor at the end so later reads also give 0: a 6-byte body at cursor 0
    // sets the cursor to 2.
    cursor_ = static_cast<int32_t>(body_.size() > 4 ? body_.size() - 4 : 0);
    return 0;
  }
  cursor_ += 4;
  return static_cast<int32_t>(get_u32(body_.data() + at));
}

// A string field is a 4-byte length and that many bytes with no terminator; a short body or an
// overlong length gives an empty string, not null, and parks the cursor at the end.
const char* kxg_packet::read_string() {
  if (raw_) return nullptr;
  std::string& text = read_string_text();
  text.clear();
  size_t at = 4 + static_cast<size_t>(cursor_);
  size_t end = body_.size();
  if (at + 4 > end) {
    cursor_ = static_cast<int32_t>(end > 4 ? end - 4 : 0);
    return text.c_str();
  }
  uint32_t len = get_u32(body_.data() + at);
  // Compares against the bytes left after the length field instead of adding len to at, so a huge
  // len cannot wrap the sum.
  if (len > end - at - 4) {
    cursor_ = static_cast<int32_t>(end - 4);
    return text.c_str();
  }
  text.assign(reinterpret_cast<const char*>(body_.data() + at + 4), len);
  // A 3-character field advances the cursor by 7.
  cursor_ += static_cast<int32_t>(4 + len);
  return text.c_str();
}

void kxg_packet::set_pid(uint32_t pid) {
  if (raw_) return;
  // A short body is zero-filled to four bytes before the id goes in.
  if (body_.size() < 4) body_.resize(4);
  put_u32(body_.data(), pid);
}

void kxg_packet::write_int32(int32_t value) {
  if (raw_) return;
  // Eight covers the id bytes and the new value: on an empty body at cursor 0 the body grows to 8
  // bytes, the value fills bytes 4 to 7 and the cursor becomes 4.
  size_t need = static_cast<size_t>(cursor_) + 8;
  if (body_.size() < need) body_.resize(need);
  // Written at the cursor, so writing over existing bytes replaces them instead of inserting.
  put_u32(body_.data() + 4 + cursor_, static_cast<uint32_t>(value));
  cursor_ += 4;
}

// Writes a length prefix and the bytes, the format read_string reads; null data writes an empty
// field.
void kxg_packet::write_bytes(const void* data, uint32_t len) {
  if (raw_) return;
  if (!data) len = 0;
  size_t need = static_cast<size_t>(cursor_) + len + 8;
  // A field that would take the body past max_frame_length is dropped whole: nothing is written
  // and the cursor stays put.
  if (need > max_frame_length) return;
  if (body_.size() < need) body_.resize(need);
  put_u32(body_.data() + 4 + cursor_, len);
  cursor_ += 4;
  if (len) std::memcpy(body_.data() + 4 + cursor_, data, len);
  cursor_ += static_cast<int32_t>(len);
}

void kxg_packet::write_string(const char* text) {
  // The terminator is not written, matching read_string.
  write_bytes(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

void kxg_packet::write_buffer(const void* data, uint32_t len) { write_bytes(data, len); }

// ------------------------------------------------------------------ content handlers

void register_packet_handler(uint32_t pid, native_packet_handler fn) {
  // A null handler removes the id's entry; a non-null one replaces any earlier handler for that
  // id.
  if (fn) native_handlers()[pid] = fn;
  else native_handlers().erase(pid);
}

void kxg_content_handler::on_packet(net_packet* packet) {
  if (!packet) return;
  auto& map = native_handlers();
  auto it = map.find(packet->get_pid());  // find: an unknown id adds nothing
  if (it != map.end()) {
    // A native handler takes the packet and the script's on_packet is not called.
    it->second(context_, packet);
    return;
  }
  // The script shares the packet: one it keeps lives as long as it holds it.
  static script::proc_info* pi = script::detail::t_proc_info_impl(
      "kxg_content_handler", "on_packet", static_cast<void (*)(pPtr<net_packet>)>(nullptr));
  // The descriptor is built once on first use and reused for every packet.
  invoke_script(pi, nullptr, packet);
}

// ------------------------------------------------------------------ protocol handler base

void protocol_handler::fail(const char* why) {
  log_message("protocol_handler", "handshake or stream failed: %s", why);
  // Without a socket the failure is only logged.
  if (owner_socket) owner_socket->onError(socket::err_protocol, "protocol error!");
}

bool protocol_handler::send_raw(const void* data, uint32_t len) {
  if (!owner_socket) return false;
  return owner_socket->send(data, static_cast<int>(len));
}

// The client's private key must open the data to exactly 4 bytes; these are read little-endian and
// combined with session_key_mask by XOR to give the script's key.
bool protocol_handler::receive_session_key(const net::rsa_key& client_key, const uint8_t* data, size_t len,
                                           int32_t* script_key) {
  uint8_t key[4];
  // Counted before decrypting, so failed attempts count too.
  if (owner_socket) owner_socket->count_key_operation();
  if (!client_key.open_session_key(data, len, key)) {
    fail("the session key does not decrypt to 4 bytes");
    return false;
  }
  *script_key = static_cast<int32_t>(get_u32(key) ^ net::session_key_mask());
  return true;
}

// ------------------------------------------------------------------ kxg

namespace {

void invoke0(script::pScriptable* self, const char* cls, const char* name) {
  // One descriptor per (class, name) pair, built on first use.
  static std::unordered_map<std::string, script::proc_info*> infos;
  // Keys such as "kxg_protocol_handler.on_verify_success" keep one descriptor per method;
  // invoke_int keeps its own map because its descriptor has an int32 parameter.
  std::string key = std::string(cls) + "." + name;
  auto& pi = infos[key];
  if (!pi) pi = script::detail::t_proc_info_impl(cls, name, static_cast<void (*)()>(nullptr));
  self->invoke_script(pi, nullptr);
}

void invoke_int(script::pScriptable* self, const char* cls, const char* name, int32_t value) {
  static std::unordered_map<std::string, script::proc_info*> infos;
  std::string key = std::string(cls) + "." + name;
  auto& pi = infos[key];
  if (!pi) pi = script::detail::t_proc_info_impl(cls, name, static_cast<void (*)(int32_t)>(nullptr));
  self->invoke_script(pi, nullptr, value);
}

}  // namespace

kxg_protocol_handler::kxg_protocol_handler() {
  // A failed decoder setup is only logged.
  if (!net::zreader_init(&reader_, 12)) log_message("kxg_protocol_handler", "unzip: no decoder");
}

kxg_protocol_handler::~kxg_protocol_handler() {
  // Packets still queued are destroyed with the handler.
  for (kxg_packet* p : packets_) p->destroy();
  net::zreader_free(&reader_);
}

void kxg_protocol_handler::begin_session() {
  protocol_handler::begin_session();
  // Every connection starts its handshake again at the challenge.
  state_ = st_challenge;
  empty_run_ = 0;
  std::memset(challenge_, 0, sizeof challenge_);
  // The code dictionary is the connection's own, and so are the packets of
  // the one before that nothing took.
  net::zreader_free(&reader_);
  if (!net::zreader_init(&reader_, 12)) log_message("kxg_protocol_handler", "unzip: no decoder");
  for (kxg_packet* p : packets_) p->destroy();
  packets_.clear();
  queued_bytes_ = 0;
}

void kxg_protocol_handler::set_client_prikey(const char* pem) {
  client_key_.read_or_log(pem, net::rsa_key::pem_kind::private_key, "kxg_protocol_handler");
}

void kxg_protocol_handler::set_server_pubkey(const char* pem) {
  server_key_.read_or_log(pem, net::rsa_key::pem_kind::spki_public, "kxg_protocol_handler");
}

// Hands the oldest packet to the caller and takes its bytes off the queue's byte count; null when
// the queue is empty.
net_packet* kxg_protocol_handler::pop_packet() {
  if (packets_.empty()) return nullptr;
  kxg_packet* p = packets_.front();
  packets_.pop_front();
  queued_bytes_ -= p->body().size();
  return p;
}

pPtr<net_packet> kxg_protocol_handler::create_packet() { return pPtr<net_packet>(new kxg_packet(this)); }

bool kxg_protocol_handler::on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) {
  // The limit leaves room for the 4-byte prefix; a non-empty payload needs data.
  if (len > max_frame_length - 4 || (len > 0 && !data)) return false;
  // A 3-byte payload becomes the 7-byte frame 03 00 00 00 followed by the payload; the pointer
  // handed out stays valid until the next on_send.
  frame_.resize(4 + static_cast<size_t>(len));
  put_u32(frame_.data(), len);
  if (len) std::memcpy(frame_.data() + 4, data, len);
  *frame = frame_.data();
  *frame_len = static_cast<uint32_t>(frame_.size());
  return true;
}

bool kxg_protocol_handler::send_message(const void* data, uint32_t len) {
  if (!owner_socket) return false;
  const void* frame = nullptr;
  uint32_t frame_len = 0;
  if (!on_send(data, len, &frame, &frame_len)) return false;
  // The socket frames it again through on_send, which reuses frame_: hand
  // it a copy.
  std::vector<uint8_t> once(static_cast<const uint8_t*>(frame), static_cast<const uint8_t*>(frame) + frame_len);
  return owner_socket->send(once.data(), static_cast<int>(once.size()));
}

bool kxg_protocol_handler::send_packet(net_packet* packet) {
  if (!owner_socket || !packet) return false;
  // Nothing is framed while the socket has sending turned off.
  if (!owner_socket->send_enabled()) return false;
  // Only kxg packets can be sent; their whole body, id included, is the payload.
  auto* p = dynamic_cast<kxg_packet*>(packet);
  if (!p) return false;
  return send_message(p->body().data(), static_cast<uint32_t>(p->body().size()));
}

void kxg_protocol_handler::on_receive(const void* data, int len) {
  // Every non-empty read resets the empty-frame run; the run that passes max_empty_frames fails
  // the connection and starts counting again from zero.
  if (len < 0) return;
  if (len == 0) {
    if (++empty_run_ > max_empty_frames) {
      empty_run_ = 0;
      std::string why = "more than " + std::to_string(max_empty_frames) + " empty frames in a row";
      fail(why.c_str());
    }
    return;
  }
  empty_run_ = 0;
  // A bad code reports the damage only after the messages decoded before
  // it: the key that came in the same read as the damage still counts.
  const size_t had = reader_.out.size();
  // A negative result marks damage; messages decoded before it are still in reader_.out, with
  // their end offsets in reader_.ends.
  bool damaged = net::zreader_feed(&reader_, data, static_cast<size_t>(len)) < 0;
  if (owner_socket && reader_.out.size() > had) owner_socket->count_decoded(reader_.out.size() - had);
  // Our socket may close (dropping us) from inside a script callback; the
  // caller holds a reference, and owner_socket going null stops the loop,
  // as does a new session begun in there (the script closed, gave us back
  // to the socket and connected again): the rest was the old connection's.
  const uint64_t session = session_;
  auto current = [&] { return owner_socket && session_ == session; };
  // Copies the decoded messages and their ends before compacting, so the scripts run by
  // handle_message see fixed bytes even if they reset the decoder; ends 5 and 12 give the messages
  // 0 to 5 and 5 to 12.
  size_t decoded = reader_.ends.empty() ? 0 : reader_.ends.back();
  std::vector<uint8_t> out(reader_.out.begin(), reader_.out.begin() + static_cast<std::ptrdiff_t>(decoded));
  std::vector<size_t> ends = reader_.ends;
  net::zreader_compact(&reader_);
  size_t start = 0;
  for (size_t end : ends) {
    if (!current()) return;
    handle_message(out.data() + start, end - start);
    start = end;
  }
  // Packets made in this read go to the content handler only after all of its messages are
  // handled.
  if (current()) deliver_packets();
  if (damaged && current()) fail("the server's code stream is damaged");
}

void kxg_protocol_handler::handle_message(const uint8_t* data, size_t len) {
  // Steps go challenge, proof, key, then packets; st_failed drops everything that follows.
  switch (state_) {
    case st_challenge: {
      if (!client_key_.usable() || !server_key_.usable()) {
        fail("the keys are missing or not 1024-bit RSA keys");
        return;
      }
      std::printf("recv:server->client challenger\n");
      std::vector<uint8_t> sig;
      if (owner_socket) owner_socket->count_key_operation();
      // The server's challenge is signed with the client's private key and sent back; then our own
      // random challenge goes out.
      if (!client_key_.private_encrypt(data, len, &sig)) {
        fail("the challenge cannot be signed");
        return;
      }
      send_message(sig.data(), static_cast<uint32_t>(sig.size()));
      std::printf("send:signature self\n");
      // The state advances before the random bytes are drawn, so a failure there is reported from
      // st_proof.
      state_ = st_proof;
      std::printf("send:client->server challenge\n");
      if (!net::random_bytes(challenge_, sizeof challenge_)) {
        fail("no random bytes for the challenge");
        return;
      }
      send_message(challenge_, sizeof challenge_);
      return;
    }
    case st_proof: {
      std::vector<uint8_t> proof;
      // The proof must open with the server's public key to exactly the 8 bytes of our challenge.
      bool ok = server_key_.public_decrypt(data, len, &proof) && proof.size() == 8 &&
                std::memcmp(proof.data(), challenge_, 8) == 0;
      if (ok) {
        std::printf("verify server ok!\n");
        state_ = st_key;
        invoke0(this, "kxg_protocol_handler", "on_verify_success");
      } else {
        std::printf("verify server failed, close connection\n");
        // What happens after a failed check is up to the script's on_verify_failed; this handler
        // only ignores further messages.
        state_ = st_failed;
        invoke0(this, "kxg_protocol_handler", "on_verify_failed");
      }
      return;
    }
    case st_failed:
      return;
    case st_key: {
      int32_t key = 0;
      // On a bad key the failure is already reported and the state stays st_key.
      if (!receive_session_key(client_key_, data, len, &key)) return;
      state_ = st_packets;
      std::printf("recv:rc4 key\n");
      invoke_int(this, "kxg_protocol_handler", "on_recv_key", key);
      return;
    }
    case st_packets: {
      std::printf("recv:net_packet\n");
      // Each message after the key becomes a packet owned by the queue until pop_packet hands it
      // on.
      auto* p = new kxg_packet(this);
      p->init_from_buffer(data, static_cast<uint32_t>(len), false);
      // Bounded by count and by bytes: a message may be 16 MiB.
      while (!packets_.empty() &&
             (packets_.size() >= max_queued_packets || queued_bytes_ + len > max_queued_bytes)) {
        // Oldest packets go until the new one fits both limits; the loop stops on an empty queue,
        // so one message larger than max_queued_bytes is still queued alone.
        log_message("kxg_protocol_handler", "packet queue full: the oldest packet is dropped");
        queued_bytes_ -= packets_.front()->body().size();
        packets_.front()->destroy();
        packets_.pop_front();
      }
      queued_bytes_ += len;
      packets_.push_back(p);
      return;
    }
  }
}

void kxg_protocol_handler::deliver_packets() {
  // Received packets go straight to the socket's content handler; without
  // one they stay queued for pop_packet.
  while (owner_socket && !packets_.empty()) {
    // Fetched again each pass: a handler's script may change the handler or close the socket.
    pPtr<content_handler> to(owner_socket->getContentHandler());
    if (!to) return;
    // Ours until the handler returns; a script that keeps it shares it.
    pPtr<net_packet> packet(pop_packet());
    // The packet is released when this pass ends unless the handler kept a reference.
    to->on_packet(packet.get());
  }
}

// ------------------------------------------------------------------ RPC

pRpcProtocolHandler::pRpcProtocolHandler() {
  net::zreader_init(&reader_, 12);
  pConfig* config = engine_context().config();
  // Compression is on only when the config says global.compress is 1; no config means off.
  compress_ = config && config->getConfigInt("global", "compress", 0) == 1;
}

pRpcProtocolHandler::~pRpcProtocolHandler() { net::zreader_free(&reader_); }

void pRpcProtocolHandler::begin_session() {
  protocol_handler::begin_session();
  // Each connection starts again at st_sign, with no challenge held.
  state_ = st_sign;
  challenge_ = 0;
}

void pRpcProtocolHandler::setClientPriKey(const char* pem) {
  client_key_.read_or_log(pem, net::rsa_key::pem_kind::private_key, "pRpcProtocolHandler");
}

void pRpcProtocolHandler::setServerPubKey(const char* pem) {
  // The server key is read as a PKCS#1 public key, unlike the kxg handler's SPKI key.
  server_key_.read_or_log(pem, net::rsa_key::pem_kind::pkcs1_public, "pRpcProtocolHandler");
}

bool pRpcProtocolHandler::on_send(const void* data, uint32_t len, const void** frame, uint32_t* frame_len) {
  // The limit leaves room for the 4-byte length and the flag byte.
  if (len > max_frame_length - 5 || (len > 0 && !data)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  frame_.clear();
  if (!compress_) {
    frame_.resize(4 + static_cast<size_t>(len));
    put_u32(frame_.data(), len);
    // Without compression a frame is the length then the payload, as in the kxg handler.
    if (len) std::memcpy(frame_.data() + 4, bytes, len);
  } else {
    bool packed = false;
    // Only payloads over 200 bytes are tried; smaller ones always go with flag 0.
    if (len > 200) {
      // The output buffer is only as big as the input, so data that would not shrink fails in zlib
      // and is sent uncompressed.
      packed_.resize(len);
      uLongf z = len;
      int rc = compress2(packed_.data(), &z, bytes, len, 9);
      if (rc == Z_OK) {
        frame_.resize(9 + static_cast<size_t>(z));
        // The length counts the flag byte and the 4-byte raw length: z compressed bytes give z +
        // 5.
        put_u32(frame_.data(), static_cast<uint32_t>(z) + 5);
        frame_[4] = 1;
        put_u32(frame_.data() + 5, len);
        std::memcpy(frame_.data() + 9, packed_.data(), z);
        packed = true;
      } else {
        log_message("on_send", "compress fail [%d], don't compress packet\n", rc);
      }
    }
    if (!packed) {
      frame_.resize(5 + static_cast<size_t>(len));
      // A 100-byte payload becomes 105 bytes: 65 00 00 00, flag 0, then the payload.
      put_u32(frame_.data(), len + 1);
      frame_[4] = 0;
      if (len) std::memcpy(frame_.data() + 5, bytes, len);
    }
  }
  *frame = frame_.data();
  *frame_len = static_cast<uint32_t>(frame_.size());
  return true;
}

void pRpcProtocolHandler::on_receive(const void* data, int len) {
  if (len < 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t n = static_cast<size_t>(len);
  // Without compression there is no flag byte: the whole message is handled.
  if (!compress_) {
    handle_message(bytes, n);
    return;
  }
  if (n == 0) {
    log_message("on_receive", "empty message without its flag byte dropped");
    return;
  }
  if (bytes[0] == 0) {
    // Flag 0: the rest is the message unchanged.
    handle_message(bytes + 1, n - 1);
    return;
  }
  // Any other flag needs the 4-byte raw length after it.
  if (n < 5) {
    log_message("on_receive", "uncompressed failed [%d], lost packet, size = %d\n", Z_DATA_ERROR, 0);
    return;
  }
  uint32_t raw = get_u32(bytes + 1);
  // A raw length over max_raw_length drops the message before anything is allocated.
  if (raw > max_raw_length) {
    log_message("on_receive", "uncompress failed [%d], lost packet, size = %d\n", Z_MEM_ERROR, 0);
    return;
  }
  std::vector<uint8_t> block;
  int rc = 0;
  // A failed inflate drops the message and logs zlib's code.
  if (!net::inflate_exact(bytes + 5, n - 5, raw, &block, &rc)) {
    log_message("on_receive", "uncompress failed [%d], lost packet, size = %d\n", rc, 0);
    return;
  }
  // Only successfully inflated bytes are counted.
  if (owner_socket) owner_socket->count_decoded(raw);
  handle_message(block.data(), raw);
}

void pRpcProtocolHandler::handle_message(const uint8_t* data, size_t len) {
  switch (state_) {
    case st_sign: {
      if (!server_key_.usable() || !client_key_.usable()) {
        fail("the keys are missing or not 1024-bit RSA keys");
        return;
      }
      std::vector<uint8_t> sealed;
      // The server's first message goes back encrypted with its public key, sent unframed through
      // send_raw.
      if (!server_key_.public_encrypt(data, len, &sealed)) {
        fail("the server's first message cannot be encrypted");
        return;
      }
      // When the send fails the handshake stays at st_sign.
      if (!send_raw(sealed.data(), static_cast<uint32_t>(sealed.size()))) return;
      state_ = st_verify;
      uint8_t c[4];
      if (!net::random_bytes(c, sizeof c)) {
        fail("no random bytes for the challenge");
        return;
      }
      // The four random bytes are kept as a little-endian number for comparing with the answer.
      challenge_ = get_u32(c);
      send_raw(c, sizeof c);
      return;
    }
    case st_verify: {
      std::vector<uint8_t> answer;
      // A wrong answer keeps this state, so a peer can send answer after
      // answer: each one counts against the poll's share.
      if (owner_socket) owner_socket->count_key_operation();
      // The answer must open with the client's private key to 4 bytes equal to our challenge.
      if (client_key_.private_decrypt(data, len, &answer) && answer.size() == 4 &&
          get_u32(answer.data()) == challenge_) {
        log_message("on_receive", "verify sever ok!\n");
        state_ = st_key;
      } else {
        log_message("on_receive", "verify server failed, close connection\n");
        invoke0(this, "pRpcProtocolHandler", "onVerifyFailed");
      }
      return;
    }
    case st_key: {
      int32_t key = 0;
      if (!receive_session_key(client_key_, data, len, &key)) return;
      state_ = st_traffic;
      socket* s = owner_socket;
      const uint64_t session = session_;
      // The script may close or reconnect inside onRecvKey; onAvailable runs only when the same
      // socket and session remain.
      invoke_int(this, "pRpcProtocolHandler", "onRecvKey", key);
      if (owner_socket && owner_socket == s && session_ == session) s->onAvailable();
      return;
    }
    case st_traffic: {
      // The script shares the buffer: one it keeps lives as long as it
      // holds it.
      pPtr<pBuffer> buffer(new pBuffer(data, static_cast<int32_t>(len)));
      static script::proc_info* pi = script::detail::t_proc_info_impl(
          "pRpcProtocolHandler", "handleProtocolBuff", static_cast<void (*)(pPtr<pBuffer>)>(nullptr));
      invoke_script(pi, nullptr, buffer.get());
      return;
    }
    default:
      // Any state value not handled above logs and drops the message.
      log_message("on_receive", "error session stat: %d\n", static_cast<int>(state_));
  }
}

}  // namespace zelko
