// The network's event base when the process has no file descriptors left:
// no base (instead of libevent ending the process), and the reference taken
// then still counts, so its release never frees a base made afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "world/net/event_base.h"

namespace zelko::test {
namespace {

// Takes every descriptor below a lowered limit; gives them and the limit
// back when it ends.
class descriptor_hog {
 public:
  descriptor_hog() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~descriptor_hog() {
    release();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  void release() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
  }
  bool starved() const { return !taken_.empty(); }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST(EventBaseStarvedTest, NoBaseWithoutDescriptorsAndTheReferenceStillCounts) {
  if (net::event_base_users() != 0) GTEST_SKIP() << "another test left the base in use";
  descriptor_hog hog;
  if (!hog.starved()) GTEST_SKIP() << "the descriptor limit could not be lowered";
  event_base* starved = net::acquire_event_base();
  int users_starved = net::event_base_users();
  hog.release();
  EXPECT_EQ(starved, nullptr);
  EXPECT_EQ(users_starved, 1);

  // Descriptors are back: the next user gets a base.
  event_base* fed = net::acquire_event_base();
  EXPECT_NE(fed, nullptr);
  EXPECT_EQ(net::event_base_users(), 2);
  // The user that got none lets go: the base stays for the other.
  net::release_event_base();
  EXPECT_EQ(net::current_event_base(), fed);
  net::release_event_base();
  EXPECT_EQ(net::event_base_users(), 0);
  EXPECT_EQ(net::current_event_base(), nullptr);
}

}  // namespace
}  // namespace zelko::test
