// Whether this test program was built with AddressSanitizer or
// ThreadSanitizer: their runtimes bring an allocator and threads of their
// own, end the program when memory runs out, and run everything slower.
#pragma once

namespace zelko::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

}  // namespace zelko::test
