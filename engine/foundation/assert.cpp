/*
 * Prints a failed assertion's expression, function, file and line to standard error, then aborts
 * the process.
 */
#include "foundation/assert.h"

#include <cstdio>
#include <cstdlib>

namespace zelko {

void assert_fail(const char* expr, const char* function, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expr, function,
               file, line);
  // abort need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace zelko
