// Byte-budgeted resource caches and their members.
//
// A resource that keeps memory after it was last drawn (decoded images, map
// blocks, pictures, particle systems, texts) is also a pCacheItem, a member
// of one of the world's caches. The cache keeps its members in a list from
// the most recently used to the least recently used and the sum of their
// sizes; trim() unloads members that have gone unused for more than 150
// frames while the cache is over its budget. Unloading frees the resource
// but keeps the object, which loads itself again on its next use.
//
// clear() makes the cache forget its list: the forgotten members still count
// in the used total and keep their cache, but trim, unloadAll and refreshAll
// no longer reach them until they are touched again. They wait on a second
// list of their own, so that a member that goes away, or a cache that goes
// away, never leaves a link pointing at freed memory.
//
// Ownership: a cache points at its members and a member at its cache, both
// plainly; a member leaves its cache in its destructor and a cache detaches
// its members in its own. Threads: main thread only. Units: sizes in bytes,
// last use in the application's frames (logic steps), unload stamps in
// engine ticks (0.1 ms).
#pragma once

#include <cstdint>

namespace zelko {

class pCache;

class pCacheItem {
 public:
  pCacheItem() = default;
  pCacheItem(const pCacheItem&) = delete;
  pCacheItem& operator=(const pCacheItem&) = delete;
  // Leaves the cache (its size is no longer counted there).
  virtual ~pCacheItem();

  // Restores the resource; nothing here.
  virtual void reload() {}
  // Frees the resource and sets the size to 0; nothing here.
  virtual void unload() {}
  // Rebuilds the content (texts ask the scripts again); nothing here.
  virtual void refresh() {}
  // Whether the item holds a resource that unload can free.
  virtual bool isUnloadable() = 0;
  // More than 150 frames since the last touch (unsigned 32-bit arithmetic).
  virtual bool isExpired();

  // Charges bytes to the cache instead of the current size.
  void setCacheSize(int32_t bytes);
  // Moves the item into cache (null: out of any cache).
  void attachCache(pCache* cache);
  // Makes the item the most recent of its cache and stamps its last use.
  void touch();

  int32_t getCacheSize() const { return size_; }
  pCache* getCache() const { return cache_; }
  int32_t getLastUse() const { return last_use_; }
  int32_t getUnloadTick() const { return unload_tick_; }
  // Neighbours in the cache's list: used more recently, used less recently.
  pCacheItem* newer() const { return previous_; }
  pCacheItem* older() const { return next_; }

 private:
  friend class pCache;

  pCacheItem* previous_ = nullptr;  // used more recently
  pCacheItem* next_ = nullptr;      // used less recently
  int32_t size_ = 0;
  pCache* cache_ = nullptr;
  int32_t last_use_ = 0;
  int32_t unload_tick_ = 0;
  // The cache's list generation when the item last joined its list; an
  // older one means clear() has forgotten it.
  uint32_t generation_ = 0;
};

class pCache {
 public:
  pCache() = default;
  pCache(const pCache&) = delete;
  pCache& operator=(const pCache&) = delete;
  // Detaches every member, listed or forgotten; they keep their sizes.
  ~pCache();

  void setBudget(int32_t bytes) { budget_ = bytes; }
  int32_t getBudget() const { return budget_; }
  int32_t getUsedSize() const { return used_; }

  // Over budget: from the least recent member to the most recent, unloads
  // every one that is expired and unloadable, and stamps its unload tick.
  void trim();
  // unload on every listed member, most recent first.
  void unloadAll();
  // refresh on every listed member, most recent first.
  void refreshAll();
  // Forgets the list; members keep their cache and their charge.
  void clear();

  pCacheItem* head() const { return head_; }
  pCacheItem* tail() const { return tail_; }

 private:
  friend class pCacheItem;

  struct chain {
    pCacheItem* head = nullptr;
    pCacheItem* tail = nullptr;
  };

  bool listed(const pCacheItem* item) const { return item->generation_ == generation_; }
  void unlink(pCacheItem* item);
  void push_front(pCacheItem* item);
  // Walks the listed members from the most recent; fn may touch or unload.
  template <class F>
  void each_listed(F fn);

  int32_t budget_ = 0;
  int32_t used_ = 0;
  pCacheItem* head_ = nullptr;
  pCacheItem* tail_ = nullptr;
  chain forgotten_;
  uint32_t generation_ = 1;
};

// The frame counter items stamp their use with: the engine context's (one
// per logic step, advanced by the frame drive), 0 before the first step.
uint32_t cache_current_frame();

}  // namespace zelko
