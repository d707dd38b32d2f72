// A table from names to positions in a list of named things (bones, slots,
// timelines), for lookups by name that must not be linear.
//
// Open addressing over one array of (hash tag, position) pairs, 8 bytes a
// name: no allocation per entry, and a lookup reads the array and the
// candidates whose tag matches (almost always only the right one). The names stay with the list: a lookup compares the asked name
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

// Every bit of x spread over every bit of the result (a table position is
// its low bits).
inline uint64_t mix_bits(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class name_table {
 public:
  static constexpr uint32_t npos = static_cast<uint32_t>(-1);

  // Empties the table and makes room for count names without growing.
  void reset(size_t count) {
    slots_.assign(capacity_for(count), slot{});
    size_ = 0;
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  size_t size() const { return size_; }

  static uint64_t hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  // The position of the first entry named name, or npos. When stale is
  // given, it is set when an entry has the name's hash tag but, at its
  // position, another name now (the list changed under the table, or two
  // names share a tag, which is rare and only costs a rebuild).
  template <class NameOf>
  uint32_t find(std::string_view name, NameOf&& name_of, bool* stale = nullptr) const {
    if (slots_.empty()) return npos;
    const uint64_t full = hash(name);
    const uint32_t t = tag(full);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(full) & mask;; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (s.position == npos) return npos;
      if (s.tag == t) {
        if (name_of(s.position) == name) return s.position;
        if (stale) *stale = true;
      }
    }
  }

  // Enters position under name unless the name is there already; returns
  // the position stored for the name and whether it was entered now.
  template <class NameOf>
  std::pair<uint32_t, bool> try_emplace(std::string_view name, uint32_t position, NameOf&& name_of) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow(name_of);
    const uint64_t full = hash(name);
    const uint32_t t = tag(full);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(full) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.position == npos) {
        s = {t, position};
        ++size_;
        return {position, true};
      }
      if (s.tag == t && name_of(s.position) == name) return {s.position, false};
    }
  }

  // Stores position as the entry of name (which must be in the table; the
  // name at the new position is the same).
  template <class NameOf>
  void assign(std::string_view name, uint32_t position, NameOf&& name_of) {
    if (slots_.empty()) return;
    const uint64_t full = hash(name);
    const uint32_t t = tag(full);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(full) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.position == npos) return;
      if (s.tag == t && name_of(s.position) == name) {
        s.position = position;
        return;
      }
    }
  }

 private:
  // A power of two holding count entries at most three quarters full.
  static size_t capacity_for(size_t count) {
    size_t capacity = 16;
    while (capacity * 3 < count * 4) capacity *= 2;
    return capacity;
  }
  // The table position comes from the hash's low bits and the tag from its
  // high bits, so the entries of one run rarely share a tag.
  static uint32_t tag(uint64_t full) { return static_cast<uint32_t>(full >> 32); }
  // Twice the room; the names are hashed again (a slot keeps only the tag).
  template <class NameOf>
  void grow(NameOf&& name_of) {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, slot{});
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.position == npos) continue;
      size_t i = static_cast<size_t>(hash(name_of(s.position))) & mask;
      while (slots_[i].position != npos) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  struct slot {
    uint32_t tag = 0;
    uint32_t position = npos;
  };
  std::vector<slot> slots_;
  size_t size_ = 0;
};

// A table from 64-bit keys (all but the largest) to 32-bit values, open
// addressed over one array: no allocation per entry.
class key_table {
 public:
  static constexpr uint32_t npos = static_cast<uint32_t>(-1);
  void reserve(size_t count) {
    if (count * 4 <= slots_.size() * 3) return;
    size_t capacity = 16;
    while (capacity * 3 < count * 4) capacity *= 2;
    rehash(capacity);
  }
  uint32_t find(uint64_t key) const {
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(mix_bits(key)) & mask;; i = (i + 1) & mask) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == kEmpty) return npos;
    }
  }
  // The value stored for key, entered as value when absent.
  uint32_t& operator[](uint64_t key) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(mix_bits(key)) & mask;; i = (i + 1) & mask) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == kEmpty) {
        slots_[i].key = key;
        ++size_;
        return slots_[i].value;
      }
    }
  }
  size_t size() const { return size_; }

 private:
  static constexpr uint64_t kEmpty = static_cast<uint64_t>(-1);
  struct slot {
    uint64_t key = kEmpty;
    uint32_t value = npos;
  };
  void rehash(size_t capacity) {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.assign(capacity, slot{});
    const size_t mask = capacity - 1;
    for (const slot& s : old) {
      if (s.key == kEmpty) continue;
      size_t i = static_cast<size_t>(mix_bits(s.key)) & mask;
      while (slots_[i].key != kEmpty) i = (i + 1) & mask;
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
  // Room for count entries without growing.
  void reserve(size_t count) {
    size_t capacity = 64;
    while (capacity * 3 < count * 4) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
  }
  // False when p was there already (null is never entered).
  bool insert(const void* p) {
    if (!p) return false;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 64 : slots_.size() * 2);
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
  static size_t mix(const void* p) { return static_cast<size_t>(mix_bits(reinterpret_cast<uintptr_t>(p))); }
  void grow(size_t capacity) {
    std::vector<const void*> old;
    old.swap(slots_);
    slots_.assign(capacity, nullptr);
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
