/*
 * Wraps OpenSSL's EVP interface for the handshakes' RSA key holder. read parses PEM text of the
 * given kind into one EVP key and keeps it only if it is RSA. The four transforms first check
 * usable(), then share run(), which applies PKCS#1 v1.5 padding and sizes the output from the key.
 * open_session_key is private_decrypt that must yield exactly 4 bytes. random_bytes and
 * session_key_mask are free helpers; the mask falls back to the built-in default when no
 * configuration exists.
 */
#include "world/net/rsa_key.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"

namespace zelko::net {

namespace {

// The value the game servers use; a setting may replace it.
constexpr uint32_t default_session_key_mask = 0x3C5A96E1u;

// Chooses both the init call and the operation call inside run, so the two switches must list the
// same kinds.
enum class op { sign, verify_recover, encrypt, decrypt };

// Sizes out to EVP_PKEY_get_size and then shrinks it to the length written, so decrypting one
// 128-byte block that holds a session key leaves out at 4 bytes.
bool run(EVP_PKEY* key, op kind, const uint8_t* in, size_t len, std::vector<uint8_t>* out) {
  out->clear();
  if (!key || !in) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (!ctx) return false;
  bool ok = false;
  int init = 0;
  switch (kind) {
    case op::sign: init = EVP_PKEY_sign_init(ctx); break;
    case op::verify_recover: init = EVP_PKEY_verify_recover_init(ctx); break;
    case op::encrypt: init = EVP_PKEY_encrypt_init(ctx); break;
    case op::decrypt: init = EVP_PKEY_decrypt_init(ctx); break;
  }
  // If the init or the padding setting fails, nothing runs and the context is still freed below.
  if (init > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0) {
    size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
    out->resize(n);
    int rc = 0;
    switch (kind) {
      case op::sign: rc = EVP_PKEY_sign(ctx, out->data(), &n, in, len); break;
      case op::verify_recover: rc = EVP_PKEY_verify_recover(ctx, out->data(), &n, in, len); break;
      case op::encrypt: rc = EVP_PKEY_encrypt(ctx, out->data(), &n, in, len); break;
      case op::decrypt: rc = EVP_PKEY_decrypt(ctx, out->data(), &n, in, len); break;
    }
    // The length check means the resize can only shrink the buffer.
    if (rc > 0 && n <= out->size()) {
      out->resize(n);
      ok = true;
    }
  }
  EVP_PKEY_CTX_free(ctx);
  // On failure out is emptied, so a caller never sees partial bytes.
  if (!ok) out->clear();
  return ok;
}

}  // namespace

rsa_key::~rsa_key() { reset(); }

void rsa_key::reset() {
  EVP_PKEY_free(key_);
  key_ = nullptr;
}

bool rsa_key::read_or_log(const char* pem, pem_kind kind, const char* tag) {
  if (read(pem, kind)) return true;
  log_message(tag, "%s: no key in the text given",
              kind == pem_kind::private_key ? "client private key" : "server public key");
  return false;
}

// The reset comes first, so a failed read leaves the holder empty rather than keeping the old key.
bool rsa_key::read(const char* pem, pem_kind kind) {
  reset();
  if (!pem) return false;
  // pem must be NUL-terminated; its length comes from strlen.
  BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(std::strlen(pem)));
  if (!bio) return false;
  EVP_PKEY* key = nullptr;
  switch (kind) {
    case pem_kind::spki_public:
      key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
      break;
    case pem_kind::private_key:
      key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
      break;
    // PKCS#1 public keys go through an OSSL_DECODER with the "type-specific" structure; if
    // decoding fails, key is forced back to null.
    case pem_kind::pkcs1_public: {
      OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(
          &key, "PEM", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
      if (dctx) {
        if (OSSL_DECODER_from_bio(dctx, bio) <= 0) key = nullptr;
        OSSL_DECODER_CTX_free(dctx);
      }
      break;
    }
  }
  BIO_free(bio);
  // A key of another algorithm can parse but is dropped here, so key_ only ever holds an RSA key.
  if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  key_ = key;
  return key_ != nullptr;
}

int rsa_key::bits() const { return key_ ? EVP_PKEY_get_bits(key_) : 0; }

// A key of another size stays loaded, but every transform refuses it here.
bool rsa_key::usable() const { return key_ && bits() == required_bits; }

bool rsa_key::private_encrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const {
  // The comma expression clears out and then returns false.
  if (!usable()) return out->clear(), false;
  return run(key_, op::sign, in, len, out);
}
bool rsa_key::public_decrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const {
  if (!usable()) return out->clear(), false;
  return run(key_, op::verify_recover, in, len, out);
}
bool rsa_key::public_encrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const {
  if (!usable()) return out->clear(), false;
  return run(key_, op::encrypt, in, len, out);
}
bool rsa_key::private_decrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const {
  if (!usable()) return out->clear(), false;
  return run(key_, op::decrypt, in, len, out);
}

bool rsa_key::open_session_key(const uint8_t* in, size_t len, uint8_t key[4]) const {
  std::vector<uint8_t> plain;
  // A block that opens to any length other than 4 fails, even though the decryption itself
  // succeeded.
  if (!private_decrypt(in, len, &plain) || plain.size() != 4) return false;
  std::memcpy(key, plain.data(), 4);
  return true;
}

bool random_bytes(void* out, size_t n) {
  return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) == 1;
}

uint32_t session_key_mask() {
  pConfig* config = engine_context().config();
  if (!config) return default_session_key_mask;
  // The mask passes through int in both directions, so a setting stored as a negative int returns
  // the same 32-bit pattern.
  return static_cast<uint32_t>(config->getConfigInt(
      "global", "session_key_mask", static_cast<int>(default_session_key_mask)));
}

}  // namespace zelko::net
