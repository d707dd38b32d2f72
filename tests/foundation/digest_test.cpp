/*
 * Tests the three digest families: the 32-bit lookup2 hash and its hash_string wrappers, MD5
 * through md5_context and hash::strMD5, and SHA-1 through the sha1_* result-code functions and
 * hash::strSHA. Every hash_string overload must agree with lookup2 at seed 0. The text digests
 * come back as hex strings, upper case for MD5 and lower case for SHA-1, written into one shared
 * buffer. The SHA-1 context needs the order reset, input, result, and any input after a result
 * stays failed until the next reset.
 */
#include "foundation/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zelko {
namespace {

TEST(HashStringTest, Lookup2KnownValues) {
  struct row {
    std::string bytes;
    uint32_t want;
  };
  // Lengths 0, 3, 11, 12 (one full step, nothing left), 13, 25 (two steps),
  // and bytes of 0x80 and above.
  const row rows[] = {
      {"", 0xbd49d10du},
      {"abc", 0x251e4793u},
      {"hello world", 0x1aa919e6u},
      {"hello world!", 0x1eccb293u},
      {"hello world!!", 0x448a230cu},
      {std::string(25, 'a'), 0x1a0b0127u},
      {"\xe4\xb8\xad\xe6\x96\x87", 0x1d67b069u},
      {"\x80\xff", 0x5f7c4087u},
      {"ModelViewProj", 0xabe3c34bu},
  };
  // Each row is checked three ways, and all must give the same value: lookup2 with seed 0,
  // hash_string with an explicit length, and hash_string measuring the text itself.
  for (const auto& r : rows) {
    const auto* k = reinterpret_cast<const uint8_t*>(r.bytes.data());
    auto n = static_cast<uint32_t>(r.bytes.size());
    EXPECT_EQ(lookup2(k, n, 0), r.want) << r.bytes;
    EXPECT_EQ(hash_string(r.bytes.data(), n), r.want) << r.bytes;
    // The measuring overload stops at the first zero byte. The empty row is checked on its own
    // further down.
    if (n) {
      EXPECT_EQ(hash_string(r.bytes.c_str()), r.want) << r.bytes;  // measured
    }
  }
  // The seed is the third argument. Seed 1 gives a different value from seed 0, so the seed takes
  // part in the hash.
  EXPECT_EQ(lookup2(reinterpret_cast<const uint8_t*>("abc"), 3, 1), 0x52188305u);
}

TEST(HashStringTest, ExplicitLengthCoversZeroBytesAndNullIsEmpty) {
  const char with_nul[] = "ab\0cd";
  // An explicit length hashes past an embedded zero. A length of 0 falls back to measuring, so
  // with_nul at length 0 hashes as "ab" at length 2.
  EXPECT_NE(hash_string(with_nul, 5), hash_string(with_nul, 0));
  EXPECT_EQ(hash_string(with_nul, 0), hash_string("ab", 2));
  EXPECT_EQ(hash_string(nullptr), 0xbd49d10du);
  EXPECT_EQ(hash_string(""), 0xbd49d10du);
}

TEST(Md5Test, Rfc1321Suite) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // Each row builds its whole digest in one call, with no context shared between rows.
  for (const auto& [text, want] : rows) EXPECT_STREQ(hash::strMD5(text), want) << text;
}

TEST(Md5Test, UpdatesInPiecesAndReusesAfterInit) {
  md5_context md5;
  const char* text = "message digest";
  // The text is fed as 3 bytes, then 0 bytes, then the remaining 11. The digest must match the
  // one-piece "message digest" row, so an empty update changes nothing.
  md5.update(text, 3);
  md5.update(text + 3, 0);
  md5.update(text + 3, static_cast<uint32_t>(std::strlen(text) - 3));
  uint8_t d[16];
  md5.final(d);
  EXPECT_EQ(d[0], 0xF9);
  EXPECT_EQ(d[15], 0xD0);
  md5.init();
  md5.update("a", 1);
  md5.final(d);
  EXPECT_EQ(d[0], 0x0C);
  // Used again without init: a new message, not the cleared state.
  md5.update("abc", 3);
  md5.final(d);
  EXPECT_EQ(d[0], 0x90);
  md5.final(d);  // nothing fed: the empty message
  EXPECT_EQ(d[0], 0xD4);
}

TEST(ShaTest, Fips180Vectors) {
  const std::pair<std::string, const char*> rows[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  // The million-byte row spans many blocks and checks the length counting on a long input.
  for (const auto& [text, want] : rows) {
    EXPECT_STREQ(hash::strSHA(text.c_str()), want) << text.size();
    EXPECT_STREQ(hash::strSHA(text.c_str()), want) << "a second call starts afresh";
  }
}

TEST(ShaTest, DigestTextsStopAtZeroAndTreatNullAsEmpty) {
  std::string md5_ab = hash::strMD5("ab");
  EXPECT_EQ(hash::strMD5(std::string("ab\0cd", 5).c_str()), md5_ab);
  EXPECT_STREQ(hash::strMD5(nullptr), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_STREQ(hash::strSHA(nullptr), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  const char* first = hash::strSHA("x");
  EXPECT_EQ(hash::strSHA("y"), first);  // one process-wide text, overwritten
}

TEST(ShaTest, ResultCodes) {
  sha1_context sha;
  const auto* abc = reinterpret_cast<const uint8_t*>("abc");
  uint8_t d[20] = {};
  // A null context, or null data with a nonzero length, gives sha1_null. Null data with length 0
  // succeeds, so the length test comes before the null test.
  EXPECT_EQ(sha1_reset(nullptr), sha1_null);
  EXPECT_EQ(sha1_input(nullptr, abc, 3), sha1_null);
  EXPECT_EQ(sha1_input(&sha, nullptr, 3), sha1_null);
  EXPECT_EQ(sha1_input(nullptr, nullptr, 0), sha1_success);
  EXPECT_EQ(sha1_result(&sha, nullptr), sha1_null);

  EXPECT_EQ(sha1_input(&sha, abc, 1), sha1_success);
  EXPECT_EQ(sha1_input(&sha, abc + 1, 2), sha1_success);
  // length_low counts bits, so 3 bytes read as 24.
  EXPECT_EQ(sha.length_low(), 24u);
  EXPECT_EQ(sha1_result(&sha, d), sha1_success);
  EXPECT_EQ(d[0], 0xa9);
  EXPECT_EQ(d[19], 0x9d);
  // After a result the length reads 0, but a second result call still returns the same digest.
  EXPECT_EQ(sha.length_low(), 0u);
  uint8_t again[20] = {};
  EXPECT_EQ(sha1_result(&sha, again), sha1_success);
  EXPECT_EQ(std::memcmp(d, again, 20), 0);

  // Input after the result fails and keeps the state failed until reset.
  EXPECT_EQ(sha1_input(&sha, abc, 3), sha1_state_error);
  uint8_t untouched[20] = {};
  // In the error state the result call leaves the output buffer untouched, so it still holds
  // zeros.
  EXPECT_EQ(sha1_result(&sha, untouched), sha1_state_error);
  EXPECT_EQ(untouched[0], 0);
  EXPECT_EQ(sha1_input(&sha, abc, 3), sha1_state_error);
  EXPECT_EQ(sha1_reset(&sha), sha1_success);
  EXPECT_EQ(sha1_input(&sha, abc, 3), sha1_success);
  EXPECT_EQ(sha1_result(&sha, d), sha1_success);
  EXPECT_EQ(d[0], 0xa9);
}

}  // namespace
}  // namespace zelko
