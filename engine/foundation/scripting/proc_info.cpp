/*
 * Enters each proc_info and property_info into process-wide sets as it is constructed, guarded by
 * one mutex. Entries are never removed, so the counts give every descriptor built so far.
 */
#include "foundation/scripting/proc_info.h"

#include <mutex>
#include <set>

namespace zelko::script {

namespace {

// The process-wide descriptor sets. Descriptors are never freed.
struct descriptor_sets {
  std::mutex mutex;
  std::set<const proc_info*> procs;
  std::set<const property_info*> properties;
};

descriptor_sets& sets() {
  // Allocated and never deleted, so descriptors built or counted during static destruction still
  // find the sets.
  static descriptor_sets* s = new descriptor_sets();
  return *s;
}

}  // namespace

proc_info::proc_info() {
  std::lock_guard<std::mutex> lock(sets().mutex);
  sets().procs.insert(this);
}

property_info::property_info() {
  std::lock_guard<std::mutex> lock(sets().mutex);
  sets().properties.insert(this);
}

size_t proc_info_count() {
  std::lock_guard<std::mutex> lock(sets().mutex);
  return sets().procs.size();
}

size_t property_info_count() {
  std::lock_guard<std::mutex> lock(sets().mutex);
  return sets().properties.size();
}

}  // namespace zelko::script
