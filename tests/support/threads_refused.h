// While alive, the system refuses every new thread of the process whose
// creator gives no attributes of its own (std::thread among them), as it
// does under a limit on threads or memory: the default stack is made larger
// than the address space. works() says whether the refusal took (a
// sanitizer's thread start sets a stack size of its own).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace zelko::test {

class threads_refused {
 public:
  threads_refused() {
    saved_ok_ = pthread_getattr_default_np(&saved_) == 0;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~threads_refused() {
    if (saved_ok_) {
      pthread_setattr_default_np(&saved_);
      pthread_attr_destroy(&saved_);
    }
  }
  threads_refused(const threads_refused&) = delete;
  threads_refused& operator=(const threads_refused&) = delete;

  bool works() const {
    try {
      std::thread t([] {});
      t.join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_;
  bool saved_ok_ = false;
};

}  // namespace zelko::test
