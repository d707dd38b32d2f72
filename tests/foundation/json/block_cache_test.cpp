#include "foundation/json/block_cache.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json/reader.h"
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

TEST(BlockCacheTest, LongTextWithEarlyNulGoesBackToTheHeap) {
  // "\u0000" in a document puts a NUL before the end of a text. Its block is
  // as long as the whole text: kept as a small block, each would hold its
  // full size while the cache counted a few bytes, so repeated documents
  // could pin any amount of memory.
  auto cached_after_reading = [](const std::string& doc, ValueType kind) {
    drain();
    {
      pValue v;
      Reader reader;
      EXPECT_TRUE(reader.parse(doc, v, true));
      EXPECT_EQ(v.size(), 16u);
      EXPECT_EQ(v[5].type(), kind);
      if (v[5].isString()) {
        EXPECT_STREQ(v[5].asCString(), "a");
      }
    }
    size_t cached = json_blocks::cached_bytes();
    drain();
    return cached;
  };
  std::string texts = "[";
  std::string nulls = "[";
  for (int i = 0; i < 16; ++i) {
    texts += std::string(i ? "," : "") + "\"a\\u0000" + std::string(1 << 16, 'x') + "\"";
    nulls += i ? ",null" : "null";
  }
  texts += "]";
  nulls += "]";
  // The same array and nodes stay cached; none of the texts does.
  EXPECT_EQ(cached_after_reading(texts, stringValue), cached_after_reading(nulls, nullValue));

  // A short one is filed by the block it really has: 100 bytes make a block
  // of the 112-byte class, whatever its strlen.
  drain();
  { pValue v(std::string("a\0", 2) + std::string(98, 'x')); }
  EXPECT_EQ(json_blocks::cached_bytes(), 112u);
  drain();
}

// A value held by another library's per-thread data, which the system frees
// in its last round of thread-exit destructors, after the cache's own hook.
struct late_holder {
  pthread_key_t key;
  int rounds = 0;
  pPtr<pValue> value;
  size_t cached_after = ~size_t{0};
};

void end_late(void* arg) {
  auto* holder = static_cast<late_holder*>(arg);
  if (++holder->rounds < PTHREAD_DESTRUCTOR_ITERATIONS) {
    pthread_setspecific(holder->key, holder);  // asks for one more round
    return;
  }
  holder->value = nullptr;
  holder->cached_after = json_blocks::cached_bytes();
}

TEST(BlockCacheTest, BlocksFreedWhileTheThreadEndsGoBackToTheHeap) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer has torn down its own state for the thread by the last
  // round of its key destructors, and its runtime faults on the free made
  // there; the address sanitizer run covers this test.
  GTEST_SKIP() << "ThreadSanitizer cannot follow a thread's last destructor round";
#endif
  // No further round follows the last one, so a block cached there would
  // never be freed.
  late_holder holder;
  ASSERT_EQ(pthread_key_create(&holder.key, end_late), 0);
  std::thread worker([&] {
    { pValue warm("the cache hooks its thread-exit release"); }
    ASSERT_GT(json_blocks::cached_bytes(), 0u);
    holder.value = new pValue;
    holder.value->fromStr("{\"name\":\"ended late\",\"list\":[1,2,3]}");
    pthread_setspecific(holder.key, &holder);
  });
  worker.join();
  pthread_key_delete(holder.key);
  EXPECT_EQ(holder.rounds, PTHREAD_DESTRUCTOR_ITERATIONS);
  EXPECT_EQ(holder.value.get(), nullptr);
  EXPECT_EQ(holder.cached_after, 0u);
}

TEST(BlockCacheTest, ANewThreadCachesAgainWhereAnEndedOneRan) {
  // Threads one after another mostly reuse the last one's stack and
  // thread data: an ended thread's state must not stop the next one's cache.
  for (int i = 0; i < 16; ++i) {
    size_t cached = 0;
    std::string written;
    std::thread worker([&] {
      { pValue v("a text for the cache"); }
      cached = json_blocks::cached_bytes();
      pValue doc;
      doc.fromStr("{\"n\":1}");
      written = FastWriter().write(doc);
    });
    worker.join();
    EXPECT_GT(cached, 0u) << "thread " << i;
    EXPECT_EQ(written, "{\"n\":1}\n");
  }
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
