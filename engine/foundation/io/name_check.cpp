/*
 * Refuses outside names that could reach beyond the folder they are joined under. is_safe_name
 * applies the same check to C texts.
 */
#include "foundation/io/name_check.h"

namespace zelko::io {

const char* outside_name_refusal(std::string_view name) {
  if (name.empty()) return "empty name";
  if (name.find('\0') != std::string_view::npos) return "name holds a NUL byte";
  if (name.front() == '/') return "absolute name";
  if (name.find('\\') != std::string_view::npos) return "backslash in name";
  if (name.find(':') != std::string_view::npos) return "colon in name";
  // Walks the pieces between slashes. For "a/../b" the pieces are "a" and then "..", which is
  // refused; "..." passes.
  for (size_t start = 0;;) {
    const size_t end = name.find('/', start);
    if (name.substr(start, end == std::string_view::npos ? end : end - start) == "..")
      return "\"..\" in name";
    if (end == std::string_view::npos) return nullptr;
    start = end + 1;
  }
}

bool is_safe_name(const char* name) { return name && !outside_name_refusal(name); }

}  // namespace zelko::io
