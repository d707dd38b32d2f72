/*
 * Tests fpath, which splits a path text into a mount device and a relative part. The shown cases
 * turn backslashes into slashes and drop the slash after the colon, and only some colons start a
 * device. Devices and full texts are interned, so equal texts, including different spellings that
 * normalise the same, share one pointer. intern_name keeps texts with equal hashes apart.
 */
#include "foundation/io/fpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/digest.h"

namespace zelko::io {
namespace {

// device_length includes the colon, so "tmp" gives 4. ext_pos is the index just past the last '.'
// in the full text, even a '.' in a folder name, or the full length when there is no '.'.
struct parse_case {
  const char* text;
  const char* device;
  const char* full;
  const char* path;
  int device_length;
  int ext_pos;
};

TEST(fpath, parses_mount_and_relative_part) {
  const parse_case cases[] = {
      {"script:xv/start.lua", "script", "script:xv/start.lua", "xv/start.lua", 7, 16},
      {"tmp:\\a\\b.txt", "tmp", "tmp:a/b.txt", "a/b.txt", 4, 8},
      {"tmp://x", "tmp", "tmp:/x", "/x", 4, 6},
      {"a/b", "", "a/b", "a/b", 0, 3},
      {"/abs/x", "", "/abs/x", "/abs/x", 0, 6},
      {":x", "", "x", "x", 0, 1},
      {"a:b:c", "", "a:b:c", "a:b:c", 0, 5},
      {"etc:", "", "etc:", "etc:", 0, 4},
      {"a:b:", "a", "a:b", "b", 2, 3},
      {"", "", "", "", 0, 0},
      {"tmp:dir.old/readme", "tmp", "tmp:dir.old/readme", "dir.old/readme", 4, 8},
      {"c:\\x\\y", "c", "c:x/y", "x/y", 2, 5},
      {"a\\b", "", "a/b", "a/b", 0, 3},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    fpath p(c.text);
    EXPECT_STREQ(p.device(), c.device);
    EXPECT_STREQ(p.full(), c.full);
    EXPECT_STREQ(p.path(), c.path);
    EXPECT_EQ(p.device_length(), c.device_length);
    EXPECT_EQ(p.ext_pos(), c.ext_pos);
  }
}

TEST(fpath, equal_texts_share_interned_pointers) {
  std::string text = "script:xv/start.lua";
  fpath a(text.c_str());
  fpath b(text);
  fpath c = a;
  EXPECT_EQ(a.device(), b.device());
  EXPECT_EQ(a.full(), b.full());
  EXPECT_EQ(c.full(), a.full());
  // A different spelling of the same path normalises to the same text.
  fpath d("script:\\xv\\start.lua");
  EXPECT_EQ(d.full(), a.full());
  // The device pointer comes from the same interned table whatever path follows it.
  EXPECT_EQ(fpath("script:other").device(), a.device());
  EXPECT_EQ(intern_name("script"), a.device());
}

TEST(fpath, parse_takes_parts_apart) {
  fpath p;
  p.parse("font", "/x/y.ttf");
  EXPECT_STREQ(p.full(), "font:x/y.ttf");
  // An empty device leaves the leading slash of the path in place.
  p.parse("", "/x/y.ttf");
  EXPECT_STREQ(p.full(), "/x/y.ttf");
}

TEST(intern_name, texts_with_one_hash_get_their_own_copies) {
  // Search for two short texts with the same 32-bit hash (birthday bound).
  std::unordered_map<uint32_t, std::string> seen;
  std::string first, second;
  // By the birthday bound, a 32-bit hash collision is very likely within 2,000,000 texts. The loop
  // stops at the first collision it finds.
  for (int i = 0; i < 2000000 && first.empty(); ++i) {
    std::string t = "collide-" + std::to_string(i);
    uint32_t h = hash_string(t.c_str(), 0);
    auto [it, fresh] = seen.emplace(h, t);
    if (!fresh) {
      first = it->second;
      second = t;
    }
  }
  ASSERT_FALSE(first.empty());
  const char* a = intern_name(first.c_str());
  const char* b = intern_name(second.c_str());
  // Texts with the same hash still get separate copies, and asking again for either text returns
  // the same pointer as before.
  EXPECT_NE(a, b);
  EXPECT_EQ(first, a);
  EXPECT_EQ(second, b);
  EXPECT_EQ(intern_name(first.c_str()), a);
  EXPECT_EQ(intern_name(second.c_str()), b);
}

}  // namespace
}  // namespace zelko::io
