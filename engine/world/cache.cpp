/*
 * Keeps each cache's members on an intrusive doubly linked list, most recent first, plus a second
 * chain for members that clear() has forgotten. A member's generation stamp, compared with its
 * cache's, tells which of the two lists holds it, so unlink picks the right head and tail. clear
 * bumps the generation and splices the live list onto the forgotten chain, and touch moves any
 * member back to the front of the live list. The walks in trim, unloadAll and refreshAll stop as
 * soon as the generation changes under them.
 */
#include "world/cache.h"

#include "foundation/engine_context.h"
#include "foundation/math.h"

namespace zelko {

namespace {

constexpr uint32_t expiry_frames = 150;

}  // namespace

uint32_t cache_current_frame() { return engine_context().currentFrame(); }

// ---- item ----

pCacheItem::~pCacheItem() { attachCache(nullptr); }

bool pCacheItem::isExpired() {
  // Unsigned subtraction: at frame 200 a last use of 49 gives 151, expired, while 50 gives 150,
  // not yet; it also stays right across counter wraparound.
  return cache_current_frame() - static_cast<uint32_t>(last_use_) > expiry_frames;
}

void pCacheItem::setCacheSize(int32_t bytes) {
  // Only the difference is charged: growing from 100 to 300 bytes adds 200 to the cache's total.
  if (cache_) cache_->used_ += bytes - size_;
  size_ = bytes;
}

void pCacheItem::attachCache(pCache* cache) {
  if (cache_) {
    // The item is unlinked while cache_ still names the old cache, whose generation decides which
    // list it is taken from.
    cache_->unlink(this);
    cache_->used_ -= size_;
  }
  cache_ = cache;
  if (!cache_) return;
  cache_->used_ += size_;
  // A new member is placed by touch below, not taken for a listed one.
  generation_ = cache_->generation_ - 1;
  touch();
}

void pCacheItem::touch() {
  if (!cache_) return;
  // Otherwise the item is removed from whichever list holds it and pushed to the front, which
  // restamps it as listed.
  if (cache_->head_ != this || !cache_->listed(this)) {
    cache_->unlink(this);
    cache_->push_front(this);
  }
  last_use_ = static_cast<int32_t>(cache_current_frame());
}

// ---- cache ----

pCache::~pCache() {
  // Links and cache pointers are cleared on both chains, so a member destroyed later does not
  // unlink itself from this cache; the used total is not reduced.
  for (chain c : {chain{head_, tail_}, forgotten_}) {
    for (pCacheItem* item = c.head; item;) {
      pCacheItem* next = item->next_;
      item->previous_ = item->next_ = nullptr;
      item->cache_ = nullptr;
      item = next;
    }
  }
  head_ = tail_ = nullptr;
  forgotten_ = {};
  if (engine_context().textureCache() == this) engine_context().setTextureCache(nullptr);
}

void pCache::unlink(pCacheItem* item) {
  // Both references are chosen before any link changes, while the item's stamp still tells its
  // list.
  pCacheItem*& head = listed(item) ? head_ : forgotten_.head;
  pCacheItem*& tail = listed(item) ? tail_ : forgotten_.tail;
  if (head == item) head = item->next_;
  if (tail == item) tail = item->previous_;
  if (item->previous_) item->previous_->next_ = item->next_;
  if (item->next_) item->next_->previous_ = item->previous_;
  item->previous_ = item->next_ = nullptr;
}

void pCache::push_front(pCacheItem* item) {
  item->generation_ = generation_;
  item->previous_ = nullptr;
  item->next_ = head_;
  if (head_) head_->previous_ = item;
  head_ = item;
  if (!tail_) tail_ = item;
}

template <class F>
void pCache::each_listed(F fn) {
  // The next member is taken first: fn may move the current one to the front.
  const uint32_t generation = generation_;
  for (pCacheItem* item = head_; item;) {
    pCacheItem* next = item->next_;
    fn(item);
    if (generation != generation_) return;  // fn cleared the list
    item = next;
  }
}

void pCache::trim() {
  if (used_ <= budget_) return;
  const int32_t t = static_cast<int32_t>(get_current_tick());
  const uint32_t generation = generation_;
  // The previous member is taken before unload, which may relink the current one.
  for (pCacheItem* item = tail_; item;) {
    pCacheItem* previous = item->previous_;
    if (item->isExpired() && item->isUnloadable()) {
      item->unload();
      item->unload_tick_ = t;
    }
    if (generation != generation_) return;
    item = previous;
  }
}

void pCache::unloadAll() {
  each_listed([](pCacheItem* item) { item->unload(); });
}

void pCache::refreshAll() {
  each_listed([](pCacheItem* item) { item->refresh(); });
}

void pCache::clear() {
  if (head_) {
    // The listed members go in front of those forgotten before; every one of
    // them keeps its links within that second list.
    if (forgotten_.head) {
      // Live A-B before forgotten C gives the forgotten chain A-B-C with C still its tail; an
      // empty forgotten chain takes B as tail.
      tail_->next_ = forgotten_.head;
      forgotten_.head->previous_ = tail_;
    } else {
      forgotten_.tail = tail_;
    }
    forgotten_.head = head_;
  }
  head_ = tail_ = nullptr;
  // Every former member's stamp is now older than the cache's, so listed is false for them.
  ++generation_;
}

}  // namespace zelko
