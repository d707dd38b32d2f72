#include "foundation/regex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"

namespace zelko::regex {

namespace {

// The platform's regcomp copies a subexpression once per count of a bounded
// repetition (and once more for +), so nested counts multiply: a{1,32767}
// or ((a{1,100}){1,100}){1,100} take seconds and gigabytes, and an unbounded
// nesting of groups overflows its recursive parser's stack. Such patterns
// are refused before regcomp sees them. (How long regexec takes is the
// pattern's own: back-references or long alternations over long texts may
// take seconds, as they would in any script.)
constexpr int max_group_depth = 256;
constexpr double max_repeat_copies = 2048;

// Reads a bounded repetition at p ("{m}", "{m,}", "{m,n}"); the number of
// copies regcomp makes of the repeated item, or -1 when p holds none (then
// regcomp judges the brace itself).
double repeat_copies(const char*& p) {
  const char* q = p + 1;
  auto number = [&q](double* out) {
    if (*q < '0' || *q > '9') return false;
    double n = 0;
    while (*q >= '0' && *q <= '9') n = std::min(n * 10 + (*q++ - '0'), 1e9);
    *out = n;
    return true;
  };
  double m = 0, n = -1;
  bool has_m = number(&m);
  if (*q == ',') {
    ++q;
    if (!number(&n)) n = m + 1;  // {m,}: m copies, then a starred one
  } else {
    n = m;
  }
  if (*q != '}' || (!has_m && n < 0)) return -1;
  p = q + 1;
  return std::max({m, n, 1.0});
}

// Skips a bracket expression that starts at p ('['); stops at the end of the
// text when it is never closed.
void skip_bracket(const char*& p) {
  ++p;
  if (*p == '^') ++p;
  if (*p == ']') ++p;  // a leading ']' is a member
  while (*p && *p != ']') {
    if (*p == '[' && (p[1] == ':' || p[1] == '=' || p[1] == '.')) {
      char close = p[1];
      const char* end = p + 2;
      while (*end && !(end[0] == close && end[1] == ']')) ++end;
      p = *end ? end + 2 : end;
      continue;
    }
    ++p;
  }
  if (*p) ++p;
}

// Why pattern is refused, or null when regcomp may have it.
const char* refusal(const char* pattern) {
  struct level {
    double copies = 0;  // repetition copies of the items so far
    double size = 0;    // nodes of the items so far
    double last = 0;    // nodes of the last item, which a repetition copies
  };
  std::vector<level> stack(1);
  for (const char* p = pattern; *p;) {
    level& top = stack.back();
    char c = *p;
    double copies = 0;
    if (c == '\\') {
      p += p[1] ? 2 : 1;
    } else if (c == '[') {
      skip_bracket(p);
    } else if (c == '(') {
      if (static_cast<int>(stack.size()) > max_group_depth) return "groups nested too deep";
      stack.emplace_back();
      ++p;
      continue;
    } else if (c == ')' && stack.size() > 1) {
      level inner = stack.back();
      stack.pop_back();
      level& outer = stack.back();
      outer.last = inner.size + 1;
      outer.size += outer.last;
      outer.copies += inner.copies;
      ++p;
      continue;
    } else if (c == '+' || c == '{') {
      double n = c == '+' ? 2 : repeat_copies(p);
      if (c == '+') ++p;
      if (n < 0) {
        ++p;  // a lone brace: an ordinary character, or regcomp's error
      } else {
        copies = top.last * (n - 1);
        top.size += copies;
        top.last *= n;
        top.copies += copies;
        if (top.copies > max_repeat_copies) return "counted repetitions expand too far";
        continue;
      }
    } else if (c == '*' || c == '?' || c == '|') {
      ++p;
      continue;
    } else {
      ++p;
    }
    top.last = 1;
    top.size += 1;
  }
  double total = 0;
  for (const level& l : stack) total += l.copies;
  return total > max_repeat_copies ? "counted repetitions expand too far" : nullptr;
}

}  // namespace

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
  if (const char* why = refusal(pattern)) {
    // Kept as a failed compile: match then says why, as for a bad pattern.
    std::snprintf(_error, sizeof(_error), "pattern refused: %s", why);
    console_print("[regex] %s\n", _error);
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
