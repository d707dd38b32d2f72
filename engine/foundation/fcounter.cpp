/*
 * Keeps one stat record per type name in a registry that lives for the whole process. Records are
 * made on first lookup and never freed, so the pointer each counter holds stays valid. A counter's
 * constructor raises the live, built and peak counts, dec lowers the live count, and report walks
 * the records under the registry mutex.
 */
#include "foundation/fcounter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/assert.h"

namespace zelko {

namespace {

struct registry_t {
  std::mutex mutex;
  // std::string's ordering is byte-wise, as the report needs.
  std::map<std::string, std::unique_ptr<fcounter::stat>> records;
};

registry_t& registry() {
  // Never destroyed: counted objects may end during static destruction.
  static registry_t* r = new registry_t;
  return *r;
}

}  // namespace

fcounter::stat* fcounter::lookup(const char* type_name, int size) {
  registry_t& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& slot = r.records[type_name ? type_name : ""];
  // Size is set only when the record is made; a later lookup with another size keeps the first
  // one.
  if (!slot) {
    slot = std::make_unique<stat>();
    slot->size = size;
  }
  return slot.get();
}

fcounter::fcounter(const char* type_name, int size) : stat_(lookup(type_name, size)) {
  int64_t cur = stat_->cur.fetch_add(1, std::memory_order_relaxed) + 1;
  stat_->inc.fetch_add(1, std::memory_order_relaxed);
  int64_t seen = stat_->max.load(std::memory_order_relaxed);
  // On failure seen is reloaded, so the loop ends once max is at least cur: cur 5 over seen 3
  // stores 5.
  while (cur > seen && !stat_->max.compare_exchange_weak(seen, cur, std::memory_order_relaxed)) {
  }
}

void fcounter::dec() {
  int64_t _counter = stat_->cur.fetch_sub(1, std::memory_order_relaxed) - 1;
  ZELKO_ASSERT(_counter >= 0 && "counter error");
}

std::string fcounter::report() {
  registry_t& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::string out;
  char line[512];
  for (const auto& [name, s] : r.records) {
    int64_t cur = s->cur.load(std::memory_order_relaxed);
    // Kilobytes held by live objects: 3 objects of 48 bytes give 144/1024, printed as 0.14.
    float t = static_cast<float>(cur * s->size) / 1024;
    std::snprintf(line, sizeof line, "[max=%7d][cur=%7d][inc=%7d] [s:%6db, t:%6.2fkb], %s\n",
                  static_cast<int>(s->max.load()), static_cast<int>(cur),
                  static_cast<int>(s->inc.load()), s->size, t, name.c_str());
    out += line;
  }
  return out;
}

}  // namespace zelko
