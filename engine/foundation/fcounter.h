// Per-class live-instance statistics. A counted class holds one
// fcounter_of<Class> member; the process-wide registry keeps one record per
// class, keyed by its run-time type name. Usable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>

namespace zelko {

class fcounter {
 public:
  struct stat {
    std::atomic<int64_t> cur{0};  // alive now
    std::atomic<int64_t> max{0};  // largest cur seen
    std::atomic<int64_t> inc{0};  // ever built
    int32_t size = 0;             // object size given when the record was made
  };

  // Finds or creates the record of type_name and counts one new instance.
  fcounter(const char* type_name, int size);
  fcounter(const fcounter&) = delete;
  fcounter& operator=(const fcounter&) = delete;

  // Counts one instance gone; more gone than built is a programmer error.
  void dec();

  // Finds the record of type_name or inserts an empty one of the given size.
  static stat* lookup(const char* type_name, int size);
  // One line per record, in byte order of the type names.
  static std::string report();

  stat* record() const { return stat_; }

 private:
  stat* stat_;
};

// The member a counted class holds: counts in its constructor and destructor,
// and a copied object counts as a new instance.
template <class T>
class fcounter_of : public fcounter {
 public:
  fcounter_of() : fcounter(typeid(T).name(), static_cast<int>(sizeof(T))) {}
  fcounter_of(const fcounter_of&) : fcounter_of() {}
  fcounter_of& operator=(const fcounter_of&) { return *this; }
  ~fcounter_of() { dec(); }
};

}  // namespace zelko
