// The one check of names that come from outside (server file lists, archive
// entries, downloaded image names, script-given paths) before they become
// platform paths. Pure functions, any thread.
#pragma once

#include <string_view>

namespace zelko::io {

// Why name may not be joined under a folder, or null when it may. Refused:
// the empty name, a NUL byte, a leading "/" (absolute), a backslash (another
// system's separator, which could hide a ".."), a colon (a drive or mount
// prefix) and a ".." piece between "/" separators.
const char* outside_name_refusal(std::string_view name);

// Whether name (null-terminated, null allowed) passes outside_name_refusal.
bool is_safe_name(const char* name);

}  // namespace zelko::io
