#include "foundation/json/block_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json/value.h"
#include "foundation/json/writer.h"

namespace zelko {
namespace {

// Empties the calling thread's cache into plain blocks and frees them, so
// that each test starts from a known cache.
void drain() {
  std::vector<void*> taken;
  for (size_t size = 16; size <= json_blocks::max_block; size += 16) {
    while (json_blocks::cached_bytes() > 0) {
      size_t before = json_blocks::cached_bytes();
      taken.push_back(json_blocks::allocate(size));
      if (json_blocks::cached_bytes() == before) break;  // nothing cached in this class
    }
  }
  // Blocks freed with size 0 bypass the cache.
  for (void* p : taken) json_blocks::deallocate(p, 0);
}

TEST(BlockCacheTest, FreedBlocksComeBackByClass) {
  drain();
  ASSERT_EQ(json_blocks::cached_bytes(), 0u);
  void* a = json_blocks::allocate(40);  // class of 48 bytes
  std::memset(a, 0xAB, 48);             // the whole class size is usable
  json_blocks::deallocate(a, 40);
  EXPECT_EQ(json_blocks::cached_bytes(), 48u);
  EXPECT_EQ(json_blocks::allocate(33), a);  // same class
  EXPECT_EQ(json_blocks::cached_bytes(), 0u);
  json_blocks::deallocate(a, 48);

  // Other classes and oversized blocks do not take it.
  void* small = json_blocks::allocate(16);
  EXPECT_NE(small, a);
  void* big = json_blocks::allocate(json_blocks::max_block + 1);
  json_blocks::deallocate(big, json_blocks::max_block + 1);
  EXPECT_EQ(json_blocks::cached_bytes(), 48u);
  json_blocks::deallocate(small, 16);
  json_blocks::deallocate(nullptr, 16);
  EXPECT_EQ(json_blocks::cached_bytes(), 64u);
  drain();
}

TEST(BlockCacheTest, CacheStaysWithinItsBudget) {
  drain();
  const size_t count = json_blocks::max_cached_bytes / json_blocks::max_block + 100;
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) blocks.push_back(json_blocks::allocate(json_blocks::max_block));
  for (void* p : blocks) json_blocks::deallocate(p, json_blocks::max_block);
  EXPECT_EQ(json_blocks::cached_bytes(), json_blocks::max_cached_bytes);
  drain();
}

TEST(BlockCacheTest, BlocksFreedOnAnotherThreadJoinItsCache) {
  drain();
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(json_blocks::allocate(96));
  size_t other_cached = 0;
  std::thread worker([&] {
    for (void* p : blocks) json_blocks::deallocate(p, 96);
    other_cached = json_blocks::cached_bytes();
    // The thread ends holding them: its end frees them (a leak check
    // would see any that stayed behind).
  });
  worker.join();
  EXPECT_EQ(other_cached, 100u * 96);
  EXPECT_EQ(json_blocks::cached_bytes(), 0u);
}

TEST(BlockCacheTest, TextWithEmbeddedNulIsRecycledSafely) {
  // The text's block is filed by strlen, so a longer block may serve a
  // smaller class; never the other way round.
  drain();
  {
    std::string text("ab", 2);
    text.push_back('\0');
    text.append(60, 'x');
    pValue v(text);
    EXPECT_EQ(std::strlen(v.asCString()), 2u);
  }
  char* p = static_cast<char*>(json_blocks::allocate(16));
  std::memset(p, 'y', 16);
  json_blocks::deallocate(p, 16);
  drain();
}

TEST(BlockCacheTest, ValuesBuiltAndFreedOnManyThreads) {
  // Trees made on one thread and ended on another, while other threads do
  // the same: every document still writes back exactly.
  const std::string doc = "{\"a\":[1,2.50,\"t\\n\"],\"b\":{\"c\":null,\"d\":\"long enough text\"}}\n";
  std::vector<pValue*> made(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < made.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        pValue v;
        v.fromStr(doc.c_str());
        if (FastWriter().write(v) != doc) return;
      }
      made[t] = new pValue;
      made[t]->fromStr(doc.c_str());
    });
  }
  for (auto& th : threads) th.join();
  for (pValue* v : made) {
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(FastWriter().write(*v), doc);
    pPtr<pValue> last(v);  // the only count: ends here, on the main thread
  }
}

}  // namespace
}  // namespace zelko
