// The JSON files that configure the local stand-ins (channel SDK, store,
// camera): each is read from the Documents folder, so a tester changes what
// the stand-in answers without rebuilding. Main thread only.
#pragma once

#include <string>

#include "foundation/json/value.h"

namespace zelko::platform {

// Reads Documents/<file_name> into root. A missing file leaves root null and
// answers false quietly; a file that is not JSON (or whose root is not an
// object) is logged under tag and also answers false.
bool read_standin_file(const char* tag, const char* file_name, pValue& root);

// Small readers with defaults for a member of an object value.
std::string member_text(const pValue& object, const char* key, const char* fallback);
bool member_bool(const pValue& object, const char* key, bool fallback);
int member_int(const pValue& object, const char* key, int fallback);
double member_number(const pValue& object, const char* key, double fallback);

// A path below the Documents folder for a name taken from a stand-in file or
// a script: empty (and a log line under tag) when the name is empty,
// absolute, or climbs out with "..".
std::string documents_file(const char* tag, const std::string& name);

// Whether a relative name stays below its folder: not empty, not absolute,
// no ".." part, no backslash.
bool is_safe_relative_name(const std::string& name);

}  // namespace zelko::platform
