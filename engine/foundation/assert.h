// Programmer-error assertions: name the function, file, line and expression,
// then stop the program. Always on, in every build type.
#pragma once

namespace zelko {

[[noreturn]] void assert_fail(const char* expr, const char* function, const char* file, int line);

}  // namespace zelko

#define ZELKO_ASSERT(expr) \
  ((expr) ? (void)0 : ::zelko::assert_fail(#expr, __func__, __FILE__, __LINE__))
