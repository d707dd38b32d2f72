// A table from names to positions in a list of named things (bones, slots,
// timelines), for lookups by name that must not be linear.
//
// Open addressing over one array of (hash, position) pairs: no allocation
// per entry, and a lookup reads the array and the one candidate whose hash
// matches. The names stay with the list: a lookup compares the asked name
// against the live name at the stored position, given by the caller's
// name_of(position), so the table never holds a copy that could go stale.
// The first entry of a name wins, as a walk of the list finds it.
//
// Threads: one at a time. Positions are 32-bit (lists of fewer than 2^32 - 1).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace dragonBones {

class name_table {
 public:
  static constexpr uint32_t npos = static_cast<uint32_t>(-1);

  // Empties the table and makes room for count names without growing.
  void reset(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, slot{});
    size_ = 0;
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  size_t size() const { return size_; }

  static uint64_t hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  // The position of the first entry named name, or npos. When stale is
  // given, it is set when an entry has the name's hash but, at its
  // position, another name now (the list changed under the table).
  template <class NameOf>
  uint32_t find(std::string_view name, NameOf&& name_of, bool* stale = nullptr) const {
    return find(name, hash(name), name_of, stale);
  }
  template <class NameOf>
  uint32_t find(std::string_view name, uint64_t h, NameOf&& name_of, bool* stale = nullptr) const {
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (s.position == npos) return npos;
      if (s.hash == h) {
        if (name_of(s.position) == name) return s.position;
        if (stale) *stale = true;
      }
    }
  }

  // Enters position under name unless the name is there already; returns
  // the position stored for the name and whether it was entered now.
  template <class NameOf>
  std::pair<uint32_t, bool> try_emplace(std::string_view name, uint32_t position, NameOf&& name_of) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const uint64_t h = hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.position == npos) {
        s = {h, position};
        ++size_;
        return {position, true};
      }
      if (s.hash == h && name_of(s.position) == name) return {s.position, false};
    }
  }

  // Stores position as the entry of name (which must be in the table).
  template <class NameOf>
  void assign(std::string_view name, uint32_t position, NameOf&& name_of) {
    const uint64_t h = hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.position == npos) return;
      if (s.hash == h && name_of(s.position) == name) {
        s.position = position;
        return;
      }
    }
  }

 private:
  struct slot {
    uint64_t hash = 0;
    uint32_t position = npos;
  };
  void grow() {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, slot{});
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.position == npos) continue;
      size_t i = static_cast<size_t>(s.hash) & mask;
      while (slots_[i].position != npos) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  size_t size_ = 0;
};

}  // namespace dragonBones

namespace dragonBones {

// A set of object addresses, open-addressed over one array (no allocation
// per entry): membership tests for the lists of many objects.
class pointer_set {
 public:
  bool contains(const void* p) const {
    if (slots_.empty() || !p) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = mix(p) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == p) return true;
      if (!slots_[i]) return false;
    }
  }
  // False when p was there already (null is never entered).
  bool insert(const void* p) {
    if (!p) return false;
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = mix(p) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == p) return false;
      if (!slots_[i]) {
        slots_[i] = p;
        ++size_;
        return true;
      }
    }
  }
  // False when p was not there.
  bool erase(const void* p) {
    if (slots_.empty() || !p) return false;
    const size_t mask = slots_.size() - 1;
    size_t i = mix(p) & mask;
    while (slots_[i] != p) {
      if (!slots_[i]) return false;
      i = (i + 1) & mask;
    }
    // Shift later entries of the run back so that no probe stops early.
    for (size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
      const size_t home = mix(slots_[j]) & mask;
      // slots_[j] may move to i when its home is not in (i, j].
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
    --size_;
    return true;
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  size_t size() const { return size_; }

 private:
  static size_t mix(const void* p) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> 16);
  }
  void grow() {
    std::vector<const void*> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    const size_t mask = slots_.size() - 1;
    for (const void* p : old) {
      if (!p) continue;
      size_t i = mix(p) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = p;
    }
  }

  std::vector<const void*> slots_;
  size_t size_ = 0;
};

}  // namespace dragonBones
