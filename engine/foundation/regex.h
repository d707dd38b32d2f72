// POSIX extended regular expressions for the scripts: set a pattern once,
// then ask whether texts match it (a search, not a whole-text comparison).
// Diagnostics go to standard output. Main thread only (reached from scripts).
// Ownership: counted (pScriptable); the object owns its compiled pattern.
#pragma once

#include <regex.h>

#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::regex {

class pRegex : public script::pScriptable {
 public:
  pRegex() = default;
  ~pRegex() override;
  pRegex(const pRegex&) = delete;
  pRegex& operator=(const pRegex&) = delete;

  // Replaces the held pattern with pattern compiled with REG_EXTENDED |
  // REG_NEWLINE, prints "[regex] regcomp return %d" and returns whether it
  // compiled. A null pattern fails without printing. Patterns the platform's
  // compiler would crash on or take gigabytes over (groups nested over 256
  // deep, counted repetitions copied out over 2048 times) are refused before
  // compiling with "[regex] pattern refused: <why>", and then count as a
  // pattern that failed to compile.
  bool setPattern(const char* pattern);
  // True when any part of text matches. False, with a line on standard
  // output, before any pattern ("regex not inited!!"), after a pattern that
  // failed to compile, or on a matching error; false silently on no match or
  // a null text.
  bool match(const char* text);

 private:
  void drop();

  regex_t* _regex = nullptr;  // null until the first setPattern
  bool _compiled = false;     // whether _regex holds a usable pattern
  char _error[128] = {};      // why the held pattern failed to compile
};

}  // namespace zelko::regex

ZELKO_SCRIPT_CLASS(zelko::regex::pRegex, void)
