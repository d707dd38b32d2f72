#include "foundation/regex.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/log.h"

namespace zelko::regex {

pRegex::~pRegex() { drop(); }

void pRegex::drop() {
  if (!_regex) return;
  // A failed regcomp leaves nothing to free in its record.
  if (_compiled) regfree(_regex);
  std::free(_regex);
  _regex = nullptr;
  _compiled = false;
}

bool pRegex::setPattern(const char* pattern) {
  drop();
  _regex = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
  if (!pattern) {
    std::snprintf(_error, sizeof(_error), "no pattern");
    return false;
  }
  int code = regcomp(_regex, pattern, REG_EXTENDED | REG_NEWLINE);
  console_print("[regex] regcomp return %d\n", code);
  _compiled = code == 0;
  if (!_compiled) regerror(code, _regex, _error, sizeof(_error));
  return _compiled;
}

bool pRegex::match(const char* text) {
  if (!_regex) {
    console_print("regex not inited!!\n");
    return false;
  }
  if (!_compiled) {
    // The record of a failed compile is never handed to regexec.
    console_print("regex error: %s\n", _error);
    return false;
  }
  if (!text) return false;
  regmatch_t where[1];
  int code = regexec(_regex, text, 1, where, 0);
  if (code == 0) return true;
  if (code == REG_NOMATCH) return false;
  char message[128];
  regerror(code, _regex, message, sizeof(message));
  console_print("regex error: %s\n", message);
  return false;
}

}  // namespace zelko::regex
