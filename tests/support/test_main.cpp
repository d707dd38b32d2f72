#include <gtest/gtest.h>

#include <csignal>

#include "app/composition.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELKO_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKO_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef ZELKO_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  // A peer closing a socket must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  // The engine as the programs put it together.
  zelko::sys::compose_engine();
  const int result = RUN_ALL_TESTS();
#ifdef ZELKO_LEAK_CHECK_AT_END
  // The leak check runs here, while every thread the tests left (Mesa's
  // rasteriser and queue threads, loader workers) is alive and idle. Left
  // to the exit handlers it runs while those threads are being torn down,
  // and LeakSanitizer's stop-the-world tracer then now and then faults on a
  // thread that is half gone ("Tracer caught signal 11") after every test
  // has passed. A leak found here fails the program as at exit; the exit
  // check is then skipped.
  __lsan_do_leak_check();
#endif
  return result;
}
