/*
 * Keeps one permanent copy of each distinct text and builds virtual paths from those copies.
 * intern_name searches the text's hash bucket under a recursive mutex and returns an equal stored
 * copy, or else stores a malloc'd copy that is never freed. assign splits a path at its colons and
 * passes the mount and relative texts to parse. parse turns backslashes into slashes, interns the
 * mount and full texts, and records where the relative part and the extension begin.
 */
#include "foundation/io/fpath.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/assert.h"
#include "foundation/digest.h"
#include "foundation/text.h"

namespace zelko {

namespace {

struct intern_table {
  std::recursive_mutex mutex;
  std::unordered_map<uint32_t, std::vector<const char*>> by_hash;
};

// Never destroyed: interned texts outlive every static object that may still
// hold a path at exit, and the table keeps them reachable.
intern_table& table() {
  static intern_table* t = new intern_table;
  return *t;
}

}  // namespace

const char* intern_name(const char* text) {
  if (!text) text = "";
  intern_table& t = table();
  std::lock_guard<std::recursive_mutex> lock(t.mutex);
  uint32_t h = hash_string(text, 0);
  std::vector<const char*>& list = t.by_hash[h];
  for (const char* copy : list) {
    if (std::strcmp(copy, text) == 0) return copy;
  }
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  ZELKO_ASSERT(copy != nullptr);
  std::memcpy(copy, text, n + 1);
  list.push_back(copy);
  return copy;
}

namespace io {

fpath::fpath() : device_(intern_name("")), full_(device_) {}

fpath::fpath(const char* text) { assign(text); }

fpath::fpath(const std::string& text) { assign(text.c_str()); }

fpath::fpath(const pString& text) { assign(text.c_str()); }

void fpath::assign(const char* text) {
  if (!text) text = "";
  std::vector<std::string> pieces = split(text, ":");
  if (pieces.size() == 2) {
    parse(pieces[0].c_str(), pieces[1].c_str());
  } else {
    parse("", text);
  }
}

void fpath::parse(const char* mount, const char* relative) {
  std::string dev = or_empty(mount);
  std::string rel = or_empty(relative);
  for (char& c : dev) {
    if (c == '\\') c = '/';
  }
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  device_ = intern_name(dev.c_str());
  if (!dev.empty()) {
    // A leading slash is dropped, so "data" and "/x.png" give "data:x.png" with device_length_ 5,
    // and path() then returns "x.png".
    if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    std::string full = dev + ":" + rel;
    full_ = intern_name(full.c_str());
    device_length_ = static_cast<int32_t>(dev.size() + 1);
  } else {
    full_ = intern_name(rel.c_str());
    device_length_ = 0;
  }
  const char* dot = std::strrchr(full_, '.');
  // For "data:x.png" the last dot is at index 6, so ext_pos_ is 7; a text without any dot gives
  // its full length.
  ext_pos_ = static_cast<int32_t>(dot ? dot - full_ + 1 : std::strlen(full_));
}

}  // namespace io
}  // namespace zelko
