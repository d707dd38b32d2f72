// Checks of names that come from outside (server file lists, archive
// entries, downloaded image names, script-given paths) before they become
// platform paths. Pure functions, any thread.
#pragma once

namespace zelko::io {

// True when some "/"- or "\"-separated piece of name is "..".
bool climbs_out(const char* name);

// A name that may be joined under a folder: not empty, not absolute (no
// leading "/" or "\"), no backslash, no ".." piece, no NUL before its end.
bool is_safe_name(const char* name);

}  // namespace zelko::io
