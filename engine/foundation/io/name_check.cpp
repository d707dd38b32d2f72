#include "foundation/io/name_check.h"

#include <cstring>

namespace zelko::io {

bool climbs_out(const char* name) {
  if (!name) return false;
  const char* p = name;
  while (true) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!*end) return false;
    p = end + 1;
  }
}

bool is_safe_name(const char* name) {
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (std::strchr(name, '\\')) return false;
  return !climbs_out(name);
}

}  // namespace zelko::io
