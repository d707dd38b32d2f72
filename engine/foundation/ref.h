// Counted objects: the intrusive reference-counted base, its handle and the
// single-instance base.
//
// Ownership: an object is born with count 0. Every owner keeps a pPtr (+1);
// the release that brings the count to 0 or below calls the virtual destroy(),
// which deletes the object. Back references are plain pointers and count
// nothing. Counts change atomically, so handles may be taken and dropped on
// any thread (the loader and file systems hand objects across threads).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/assert.h"

namespace zelko {

class pRef {
 public:
  pRef() = default;
  // A copy is a new object: it starts with no owners of its own.
  pRef(const pRef&) : ref_(0) {}
  pRef& operator=(const pRef&) { return *this; }

  // Ends the object; called by whoever drops the count to 0 or below.
  virtual void destroy();
  virtual ~pRef();

  int64_t ref_count() const { return ref_.load(std::memory_order_relaxed); }

  // Adds one count.
  void add_ref() { ref_.fetch_add(1, std::memory_order_relaxed); }
  // Removes one count and destroys the object when it reaches 0 or below.
  void release_ref() {
    if (ref_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) destroy();
  }

 protected:
  std::atomic<int64_t> ref_{0};
};

// Counted handle. Construction from a raw pointer adds a count; adopt() takes
// over a count that the caller already holds.
template <class T>
class pPtr {
 public:
  pPtr() = default;
  pPtr(std::nullptr_t) {}
  pPtr(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  pPtr(const pPtr& o) : pPtr(o.p_) {}
  pPtr(pPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  pPtr(const pPtr<U>& o) : pPtr(static_cast<T*>(o.get())) {}
  ~pPtr() { release(); }

  // Wraps p without adding a count: the handle now owns the caller's count.
  static pPtr adopt(T* p) {
    pPtr h;
    h.p_ = p;
    return h;
  }

  pPtr& operator=(const pPtr& o) { return assign(o.p_); }
  pPtr& operator=(T* p) { return assign(p); }
  pPtr& operator=(std::nullptr_t) {
    release();
    return *this;
  }
  pPtr& operator=(pPtr&& o) noexcept {
    if (this != &o) {
      if (p_ == o.p_) {
        o.release();
      } else {
        T* old = p_;
        p_ = o.p_;
        o.p_ = nullptr;
        if (old) old->release_ref();
      }
    }
    return *this;
  }

  // Drops this handle's count (destroying the object at 0) and empties it.
  void release() {
    T* p = p_;
    p_ = nullptr;
    if (p) p->release_ref();
  }

  // Gives up the count without releasing it; the caller now owns it.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const pPtr& o) const { return p_ == o.p_; }
  bool operator==(const T* p) const { return p_ == p; }

 private:
  pPtr& assign(T* p) {
    if (p == p_) return *this;
    if (p) p->add_ref();
    T* old = p_;
    p_ = p;
    if (old) old->release_ref();
    return *this;
  }

  T* p_ = nullptr;
};

template <class T, class... A>
pPtr<T> make_ptr(A&&... args) {
  return pPtr<T>(new T(std::forward<A>(args)...));
}

// Process-wide single instance of T; constructing a second one is a
// programmer error.
template <class T>
class pSingleton {
 public:
  static T* instance() { return instance_; }

 protected:
  // The derived object is not built yet, so the cast is checked by offset only.
  __attribute__((no_sanitize("vptr"))) pSingleton() {
    ZELKO_ASSERT(instance_ == NULL);
    instance_ = static_cast<T*>(this);
  }
  ~pSingleton() { instance_ = nullptr; }
  pSingleton(const pSingleton&) = delete;
  pSingleton& operator=(const pSingleton&) = delete;

  static inline T* instance_ = nullptr;
};

}  // namespace zelko
