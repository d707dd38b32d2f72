// The engine's 32-bit name hash and the MD5 / SHA-1 digests the scripts see.
//
// hash_string and lookup2 keep no state and run on any thread. The digest
// contexts are plain values owned by their user (one thread at a time); the
// digests themselves are computed by OpenSSL's libcrypto. strMD5 and strSHA
// keep their result in one process-wide text each: main thread only, and
// callers copy the result before the next call.
#pragma once

#include <cstdint>

struct evp_md_ctx_st;

namespace zelko {

// lookup2 (Bob Jenkins) of length bytes with the given initial value. The
// name-keyed caches depend on these exact values.
uint32_t lookup2(const uint8_t* k, uint32_t length, uint32_t initval);

// lookup2 with initial value 0. A length of 0 measures data as a C text; a
// null data pointer hashes as the empty text.
uint32_t hash_string(const void* data, uint32_t length = 0);

// MD5 (RFC 1321): init, any number of updates, final. final zeroes the state;
// the next update or final after it starts a new message.
class md5_context {
 public:
  md5_context();
  ~md5_context();
  md5_context(const md5_context&) = delete;
  md5_context& operator=(const md5_context&) = delete;

  void init();
  void update(const void* bytes, uint32_t count);
  void final(uint8_t digest[16]);

 private:
  evp_md_ctx_st* ctx_;
  bool active_ = false;
};

// SHA-1 (FIPS 180-1) with the result codes of the reference interface.
enum sha1_code : int {
  sha1_success = 0,
  sha1_null = 1,        // a missing state, data or output pointer
  sha1_too_long = 1,    // error state: the message grew past 2^64 - 1 bits
  sha1_state_error = 3, // input after the digest was taken
};

class sha1_context {
 public:
  sha1_context();
  ~sha1_context();
  sha1_context(const sha1_context&) = delete;
  sha1_context& operator=(const sha1_context&) = delete;

  // Message length in bits (low, high words), as the reference keeps it.
  uint32_t length_low() const { return length_low_; }
  uint32_t length_high() const { return length_high_; }
  int error_state() const { return corrupted_; }

 private:
  friend int sha1_reset(sha1_context*);
  friend int sha1_input(sha1_context*, const uint8_t*, unsigned);
  friend int sha1_result(sha1_context*, uint8_t*);

  evp_md_ctx_st* ctx_;
  uint32_t length_low_ = 0;
  uint32_t length_high_ = 0;
  int computed_ = 0;
  int corrupted_ = 0;
  uint8_t digest_[20] = {};
};

// Starts a new message. 1 for a null context, else 0.
int sha1_reset(sha1_context* context);
// Appends count bytes. A count of 0 returns 0 at once; null context or bytes
// gives 1; input after the result gives (and keeps) 3.
int sha1_input(sha1_context* context, const uint8_t* bytes, unsigned count);
// Writes the 20 digest bytes; later calls give the same digest. A set error
// state is returned without writing.
int sha1_result(sha1_context* context, uint8_t* digest);

namespace hash {

// MD5 of a C text as 32 upper-case hex digits; null digests as "".
const char* strMD5(const char* text);
// SHA-1 of a C text as 40 lower-case hex digits; null digests as "".
const char* strSHA(const char* text);

}  // namespace hash

}  // namespace zelko
