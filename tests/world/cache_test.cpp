// The resource caches: recency order, the byte total, trimming of expired
// members over budget, and forgetting the list without losing track of the
// members.
#include "world/cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/engine_context.h"
#include "foundation/math.h"

namespace zelko {
namespace {

// The frame counter cache members stamp their use with: the engine
// context's, driven here.
void set_frame(uint32_t frame) { zelko::engine_context().setCurrentFrame(frame); }
int64_t g_tick = 0;

class probe_item : public pCacheItem {
 public:
  probe_item(std::string name, std::vector<std::string>* journal, int32_t bytes = 0)
      : name(std::move(name)), journal_(journal) {
    setCacheSize(bytes);
  }
  void unload() override {
    journal_->push_back("unload " + name);
    setCacheSize(0);
  }
  void refresh() override { journal_->push_back("refresh " + name); }
  bool isUnloadable() override { return unloadable; }

  std::string name;
  bool unloadable = true;

 private:
  std::vector<std::string>* journal_;
};

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_frame(1000);
    g_tick = 123456;
    set_tick_source([] { return g_tick; });
  }
  void TearDown() override {
    set_frame(0);
    set_tick_source(nullptr);
  }

  probe_item* item(const std::string& name, int32_t bytes, pCache* cache) {
    items.push_back(std::make_unique<probe_item>(name, &journal, bytes));
    if (cache) items.back()->attachCache(cache);
    return items.back().get();
  }

  // The listed members from the most recent; the walk back from the tail
  // must give the same list.
  static std::string order(const pCache& cache) {
    std::string forward, backward;
    for (pCacheItem* i = cache.head(); i; i = i->older())
      forward += (forward.empty() ? "" : ",") + static_cast<probe_item*>(i)->name;
    for (pCacheItem* i = cache.tail(); i; i = i->newer())
      backward = static_cast<probe_item*>(i)->name + (backward.empty() ? "" : ",") + backward;
    EXPECT_EQ(forward, backward);
    return forward;
  }

  std::vector<std::string> journal;
  std::vector<std::unique_ptr<probe_item>> items;
};

TEST_F(CacheTest, TouchOrdersMostRecentFirstAndCountsBytes) {
  pCache cache;
  probe_item* a = item("a", 100, &cache);
  probe_item* b = item("b", 200, &cache);
  item("c", 300, &cache);
  EXPECT_EQ(order(cache), "c,b,a");
  EXPECT_EQ(cache.getUsedSize(), 600);
  set_frame(1010);
  a->touch();
  EXPECT_EQ(order(cache), "a,c,b");
  EXPECT_EQ(a->getLastUse(), 1010);
  b->touch();
  EXPECT_EQ(order(cache), "b,a,c");
  b->setCacheSize(50);
  EXPECT_EQ(cache.getUsedSize(), 450);

  // An item without a cache changes only itself.
  probe_item* loose = item("loose", 0, nullptr);
  loose->setCacheSize(77);
  loose->touch();
  EXPECT_EQ(loose->getCacheSize(), 77);
  EXPECT_EQ(cache.getUsedSize(), 450);
  EXPECT_EQ(order(cache), "b,a,c");

  // Leaving the cache takes the item's bytes with it.
  a->attachCache(nullptr);
  EXPECT_EQ(order(cache), "b,c");
  EXPECT_EQ(cache.getUsedSize(), 350);
}

TEST_F(CacheTest, TrimUnloadsEveryExpiredItemLeastRecentFirstWhileOverBudget) {
  pCache cache;
  cache.setBudget(1000);
  set_frame(100);
  item("old", 600, &cache);
  item("older_use", 600, &cache);
  item("newest", 600, &cache);
  set_frame(100 + 151);
  cache.trim();
  // Unloading the first would have been enough; all three go.
  EXPECT_EQ(journal, (std::vector<std::string>{"unload old", "unload older_use", "unload newest"}));
  EXPECT_EQ(cache.getUsedSize(), 0);
  EXPECT_EQ(order(cache), "newest,older_use,old");  // they keep their places
  EXPECT_EQ(items[0]->getUnloadTick(), static_cast<int32_t>(g_tick));
}

TEST_F(CacheTest, ExpiryAndBudgetEdges) {
  struct edge_case {
    const char* what;
    int32_t budget;
    uint32_t frames_since_use;
    bool unloadable;
    bool unloaded;
  } cases[] = {
      {"used 150 frames ago: not expired", 100, 150, true, false},
      {"used 151 frames ago: expired", 100, 151, true, true},
      {"exactly at budget: not trimmed", 500, 1000, true, false},
      {"one byte over budget", 499, 1000, true, true},
      {"not unloadable", 100, 1000, false, false},
  };
  for (const edge_case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    pCache cache;
    cache.setBudget(c.budget);
    set_frame(5);
    probe_item* i = item("x", 500, &cache);
    i->unloadable = c.unloadable;
    set_frame(5 + c.frames_since_use);
    EXPECT_EQ(i->isExpired(), c.frames_since_use > 150);
    cache.trim();
    EXPECT_EQ(!journal.empty(), c.unloaded);
    i->attachCache(nullptr);
  }
  // The frame counter may wrap: the difference is taken unsigned.
  pCache cache;
  set_frame(0xFFFFFFF0u);
  probe_item* w = item("w", 1, &cache);
  set_frame(200);
  EXPECT_TRUE(w->isExpired());
  set_frame(0xFFFFFFF0u + 150);
  EXPECT_FALSE(w->isExpired());
}

TEST_F(CacheTest, DestroyingMembersKeepsTheListWhole) {
  pCache cache;
  item("a", 10, &cache);
  item("b", 20, &cache);
  item("c", 30, &cache);
  items[2].reset();  // the head
  EXPECT_EQ(order(cache), "b,a");
  items[0].reset();  // the tail
  EXPECT_EQ(order(cache), "b");
  EXPECT_EQ(cache.getUsedSize(), 20);
  items[1].reset();  // the only member
  EXPECT_EQ(cache.head(), nullptr);
  EXPECT_EQ(cache.tail(), nullptr);
  EXPECT_EQ(cache.getUsedSize(), 0);
}

TEST_F(CacheTest, UnloadAllAndRefreshAllGoFromTheMostRecent) {
  pCache cache;
  set_frame(7);
  item("a", 10, &cache);
  item("b", 20, &cache);
  cache.unloadAll();  // expired or not
  cache.refreshAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"unload b", "unload a", "refresh b", "refresh a"}));
}

TEST_F(CacheTest, ClearForgetsTheListButKeepsTheCharge) {
  pCache cache;
  cache.setBudget(10);
  probe_item* a = item("a", 100, &cache);
  item("b", 200, &cache);
  probe_item* c = item("c", 300, &cache);
  cache.clear();
  EXPECT_EQ(cache.head(), nullptr);
  EXPECT_EQ(cache.getUsedSize(), 600);
  EXPECT_EQ(a->getCache(), &cache);
  c->touch();
  EXPECT_EQ(order(cache), "c");
  EXPECT_EQ(cache.getUsedSize(), 600);
  // The forgotten ones are out of reach of trim and unloadAll.
  set_frame(zelko::engine_context().currentFrame() + 1000);
  cache.trim();
  cache.unloadAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"unload c", "unload c"}));
  a->touch();
  EXPECT_EQ(order(cache), "a,c");
}

TEST_F(CacheTest, ForgottenMembersLeaveNoLinkBehind) {
  pCache cache;
  item("a", 1, &cache);
  item("b", 2, &cache);
  item("c", 4, &cache);
  item("d", 8, &cache);
  cache.clear();
  items[3]->touch();  // d
  items[0]->touch();  // a
  items[1]->touch();  // b
  EXPECT_EQ(order(cache), "b,a,d");
  // d goes while c, still forgotten, was last linked next to it; then c goes.
  items[3].reset();
  items[2].reset();
  EXPECT_EQ(order(cache), "b,a");
  EXPECT_EQ(cache.getUsedSize(), 3);
  // A second clear puts the list in front of what was forgotten before.
  cache.clear();
  item("e", 16, &cache);
  EXPECT_EQ(order(cache), "e");
  items[0].reset();
  items[1].reset();
  EXPECT_EQ(order(cache), "e");
  EXPECT_EQ(cache.getUsedSize(), 16);
}

TEST_F(CacheTest, ACacheThatEndsDetachesItsMembers) {
  auto cache = std::make_unique<pCache>();
  engine_context().setTextureCache(cache.get());
  probe_item* a = item("a", 5, cache.get());
  probe_item* b = item("b", 6, cache.get());
  cache->clear();
  b->touch();
  cache.reset();
  EXPECT_EQ(engine_context().textureCache(), nullptr);
  EXPECT_EQ(a->getCache(), nullptr);
  EXPECT_EQ(b->getCache(), nullptr);
  EXPECT_EQ(a->getCacheSize(), 5);
  items.clear();  // their destructors find no cache
}

}  // namespace
}  // namespace zelko
