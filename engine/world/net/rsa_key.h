// An RSA key holder for the game protocols' handshakes (OpenSSL EVP, PKCS#1
// v1.5 padding). The handshakes' blocks are 128 bytes, so only 1024-bit keys
// are accepted for use; a key of another size reads but answers every
// operation with failure.
//
// Keys come as PEM text: "RSA PUBLIC KEY" (PKCS#1), "PUBLIC KEY" (SPKI) or
// a private key (PKCS#1 or PKCS#8). Key material is never logged.
// Ownership: the holder owns its EVP key. Threads: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace zelko::net {

class rsa_key {
 public:
  enum class pem_kind { pkcs1_public, spki_public, private_key };

  rsa_key() = default;
  ~rsa_key();
  rsa_key(const rsa_key&) = delete;
  rsa_key& operator=(const rsa_key&) = delete;

  // Replaces the key with the one in pem; false (the holder empty) when the
  // text holds no key of that kind.
  bool read(const char* pem, pem_kind kind);
  // read, and a log line under tag naming the key when the text holds none
  // (the key text itself is never logged).
  bool read_or_log(const char* pem, pem_kind kind, const char* tag);
  void reset();
  bool present() const { return key_ != nullptr; }
  // Whether the key is present and 1024 bits long.
  bool usable() const;
  int bits() const;

  // Each gives the result bytes, or false (out empty) on any failure.
  // Private-key padding-1 transform of a short message ("sign without digest").
  bool private_encrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const;
  // Its inverse with the public key.
  bool public_decrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const;
  bool public_encrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const;
  bool private_decrypt(const uint8_t* in, size_t len, std::vector<uint8_t>* out) const;
  // The handshakes' session key: the 4 bytes a server sealed for this
  // private key; false when the block does not open to exactly 4 bytes.
  bool open_session_key(const uint8_t* in, size_t len, uint8_t key[4]) const;

  static constexpr int required_bits = 1024;
  static constexpr size_t block_size = 128;

 private:
  EVP_PKEY* key_ = nullptr;
};

// Fills out with n bytes from OpenSSL's generator; false when it fails.
bool random_bytes(void* out, size_t n);

// The 32-bit value the session key is XORed with, from the configuration
// ("global" / "session_key_mask"), with the built-in default.
uint32_t session_key_mask();

}  // namespace zelko::net
