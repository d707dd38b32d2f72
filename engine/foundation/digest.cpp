/*
 * Computes the lookup2 32-bit hash and wraps OpenSSL's EVP digests for MD5 and SHA-1. lookup2 adds
 * the key to three state words 12 little-endian bytes at a time, mixing after each block, then
 * folds in the length and the 0-11 tail bytes for a final mix. The MD5 context tracks whether its
 * EVP context is initialised, so use after final starts a new message. The SHA-1 functions keep
 * the reference interface's bit count, computed flag and sticky error code around the EVP context.
 * strMD5 and strSHA digest one C text and write it as hex into a function-static string.
 */
#include "foundation/digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/assert.h"
#include "foundation/byte_order.h"

namespace zelko {

namespace {

// Nine subtract-and-shift rounds that spread each input bit over all three words; the shift counts
// fix the hash values.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
}

}  // namespace

uint32_t lookup2(const uint8_t* k, uint32_t length, uint32_t initval) {
  // a and b start at the same fixed constant and c at the caller's seed.
  uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initval;
  uint32_t n = length;
  while (n >= 12) {
    a += get_le32(k);
    b += get_le32(k + 4);
    c += get_le32(k + 8);
    mix(a, b, c);
    k += 12;
    n -= 12;
  }
  // The length goes into c, and the tail uses only c's upper three bytes. Example: a 13-byte key
  // makes one block pass, leaves n = 1, and adds only byte 12 to a.
  c += length;
  switch (n) {  // every case falls through
    case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
    case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  mix(a, b, c);
  return c;
}

uint32_t hash_string(const void* data, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // A null pointer hashes zero bytes with seed 0.
  if (!bytes) return lookup2(reinterpret_cast<const uint8_t*>(""), 0, 0);
  // A non-null pointer with length 0 must point at a NUL-terminated text, since it is measured
  // with strlen.
  if (length == 0) length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(data)));
  return lookup2(bytes, length, 0);
}

// The digest contexts are created once per object; a failure to create one
// means the process is out of memory.
md5_context::md5_context() : ctx_(EVP_MD_CTX_new()) {
  ZELKO_ASSERT(ctx_ != nullptr);
  init();
}

md5_context::~md5_context() { EVP_MD_CTX_free(ctx_); }

void md5_context::init() {
  EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr);
  active_ = true;
}

// After final the state is zeroed; a context used again without init starts
// a new message rather than feeding a cleared digest.
void md5_context::update(const void* bytes, uint32_t count) {
  if (!count || !bytes) return;
  // Lazy start, so update works after a final without an explicit init.
  if (!active_) init();
  EVP_DigestUpdate(ctx_, bytes, count);
}

void md5_context::final(uint8_t digest[16]) {
  if (!active_) init();
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx_, digest, &n);
  // Clears the EVP state. The cleared flag makes the next update or final call init first, so a
  // final with no update gives the digest of an empty message.
  EVP_MD_CTX_reset(ctx_);
  active_ = false;
}

sha1_context::sha1_context() : ctx_(EVP_MD_CTX_new()) {
  ZELKO_ASSERT(ctx_ != nullptr);
  sha1_reset(this);
}

sha1_context::~sha1_context() { EVP_MD_CTX_free(ctx_); }

int sha1_reset(sha1_context* context) {
  if (!context) return sha1_null;
  EVP_DigestInit_ex(context->ctx_, EVP_sha1(), nullptr);
  context->length_low_ = 0;
  context->length_high_ = 0;
  context->computed_ = 0;
  context->corrupted_ = 0;
  std::memset(context->digest_, 0, sizeof(context->digest_));
  return sha1_success;
}

int sha1_input(sha1_context* context, const uint8_t* bytes, unsigned count) {
  // Zero bytes succeed before the null checks, even with null pointers.
  if (count == 0) return sha1_success;
  if (!context || !bytes) return sha1_null;
  // Input after the result is refused and sets a lasting error.
  if (context->computed_) {
    context->corrupted_ = sha1_state_error;
    return sha1_state_error;
  }
  if (context->corrupted_) return context->corrupted_;
  // Bytes until the 64-bit bit count wraps; the byte that wraps it is the
  // last one taken.
  uint64_t bits = (uint64_t(context->length_high_) << 32) | context->length_low_;
  // Bytes left before the bit count wraps. Example: bits = 2^64 - 16 gives 16 / 8 = 2 bytes of
  // room.
  uint64_t room = bits == 0 ? UINT64_MAX : (~bits + 1) / 8;
  uint64_t take = count < room ? count : room;
  EVP_DigestUpdate(context->ctx_, bytes, static_cast<size_t>(take));
  bits += take * 8;
  context->length_low_ = static_cast<uint32_t>(bits);
  context->length_high_ = static_cast<uint32_t>(bits >> 32);
  // Reaching the limit sets an error that later input and sha1_result return.
  if (take == room) context->corrupted_ = sha1_too_long;
  return sha1_success;
}

int sha1_result(sha1_context* context, uint8_t* digest) {
  if (!context || !digest) return sha1_null;
  if (context->corrupted_) return context->corrupted_;
  if (!context->computed_) {
    unsigned n = 0;
    // The digest is finalised once; later calls copy the stored bytes.
    EVP_DigestFinal_ex(context->ctx_, context->digest_, &n);
    context->length_low_ = 0;
    context->length_high_ = 0;
    context->computed_ = 1;
  }
  std::memcpy(digest, context->digest_, 20);
  return sha1_success;
}

namespace hash {

namespace {

void to_hex(const uint8_t* bytes, int n, const char* format, std::string& out) {
  char two[3];
  out.clear();
  for (int i = 0; i < n; ++i) {
    // Each byte becomes two hex digits plus NUL in the three-byte buffer.
    std::snprintf(two, sizeof(two), format, bytes[i]);
    out += two;
  }
}

}  // namespace

const char* strMD5(const char* text) {
  static std::string result;
  if (!text) text = "";
  // A fresh context per call keeps earlier calls from affecting this digest.
  md5_context md5;
  md5.update(text, static_cast<uint32_t>(std::strlen(text)));
  uint8_t digest[16];
  md5.final(digest);
  to_hex(digest, 16, "%02X", result);
  return result.c_str();
}

const char* strSHA(const char* text) {
  static std::string result;
  if (!text) text = "";
  sha1_context sha;
  sha1_input(&sha, reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)));
  uint8_t digest[20];
  sha1_result(&sha, digest);
  to_hex(digest, 20, "%02x", result);
  return result.c_str();
}

}  // namespace hash

}  // namespace zelko
