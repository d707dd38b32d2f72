#include "foundation/io/psysio.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "foundation/buffer.h"
#include "support/temp_dir.h"

namespace zelko::io {
namespace {

using test::temp_dir;

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(psysio, open_modes) {
  temp_dir dir;
  EXPECT_EQ(psysio::openFile(dir.file("missing").c_str(), 1), 0);

  std::string created = dir.file("a/b/new.txt");
  int32_t h = psysio::openFile(created.c_str(), 2);
  ASSERT_NE(h, 0);
  psysio::close_file(h);
  EXPECT_TRUE(psysio::fileExist(created.c_str()));
  EXPECT_EQ(mode_of(created), 0700u);

  dir.write("log.txt", "abc");
  h = psysio::openFile(dir.file("log.txt").c_str(), 3);
  ASSERT_NE(h, 0);
  EXPECT_EQ(::lseek(h, 0, SEEK_CUR), 3);
  ASSERT_TRUE(psysio::write(h, "de", 2));
  psysio::close_file(h);
  EXPECT_EQ(dir.read("log.txt"), "abcde");

  // Mode 2 under a regular file cannot create the folders.
  EXPECT_EQ(psysio::openFile(dir.file("log.txt/inner.txt").c_str(), 2), 0);
}

TEST(psysio, write_reports_a_short_write) {
  // The full device takes nothing: the write must fail, not pass silently.
  // (openFile opens regular files only, so the device is opened here.)
  int32_t h = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  ASSERT_GT(h, 0);
  std::string bytes(4096, 'x');
  EXPECT_FALSE(psysio::write(h, bytes.data(), static_cast<int32_t>(bytes.size())));
  psysio::close_file(h);
}

TEST(psysio, read_loops_until_the_count) {
  temp_dir dir;
  std::string big(300000, 'q');
  big[299999] = 'z';
  dir.write("big", big);
  int32_t h = psysio::openFile(dir.file("big").c_str(), 1);
  ASSERT_NE(h, 0);
  std::string back(big.size() + 10, '\0');
  EXPECT_EQ(psysio::read(h, back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(big.size()));
  back.resize(big.size());
  EXPECT_EQ(back, big);
  psysio::close_file(h);
}

// Polls until fd's pipe holds want bytes (or, with at_least, at least want).
bool pipe_holds(int fd, int want, bool at_least) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return false;
    if (at_least ? n >= want : n == want) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(psysio, a_short_read_from_the_kernel_is_continued) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The second half is written only once the first was taken, so the
  // kernel's first read returns the first half alone.
  std::thread writer([&] {
    ASSERT_EQ(::write(fds[1], "abcd", 4), 4);
    ASSERT_TRUE(pipe_holds(fds[0], 0, false));
    ASSERT_EQ(::write(fds[1], "efgh", 4), 4);
  });
  char back[8] = {};
  EXPECT_EQ(psysio::read(fds[0], back, 8), 8);
  writer.join();
  EXPECT_EQ(std::string(back, 8), "abcdefgh");
  ::close(fds[0]);
  ::close(fds[1]);
}

void on_signal(int) {}

TEST(psysio, a_short_write_from_the_kernel_is_continued) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A signal without restart cuts a blocked write short once part of it went
  // into the full pipe; the rest must still be written.
  struct sigaction action = {}, saved = {};
  action.sa_handler = on_signal;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  std::string bytes(static_cast<size_t>(capacity) * 4, 'w');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  bool written = false;
  std::thread writer([&] {
    written = psysio::write(fds[1], bytes.data(), static_cast<int32_t>(bytes.size()));
  });
  ASSERT_TRUE(pipe_holds(fds[0], capacity, true));
  ::pthread_kill(writer.native_handle(), SIGUSR1);
  std::string back;
  char chunk[4096];
  while (back.size() < bytes.size()) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    back.append(chunk, static_cast<size_t>(n));
  }
  writer.join();
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_TRUE(written);
  EXPECT_EQ(back, bytes);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(psysio, sizes_past_4_gib_are_whole) {
  temp_dir dir;
  dir.write("huge", "");
  // Sparse: 4 GiB and 5 bytes of size, no disk space.
  const uint64_t size = (uint64_t{1} << 32) + 5;
  ASSERT_EQ(::truncate(dir.file("huge").c_str(), static_cast<off_t>(size)), 0);
  int32_t h = psysio::openFile(dir.file("huge").c_str(), 1);
  ASSERT_NE(h, 0);
  EXPECT_EQ(psysio::get_file_size(h), size);
  psysio::close_file(h);
  // Too large for a buffer: refused, not read as its low 5 bytes.
  EXPECT_FALSE(psysio::read_file(dir.file("huge").c_str()));
}

TEST(psysio, make_dirs) {
  temp_dir dir;
  std::string base = dir.path();
  EXPECT_TRUE(psysio::makeDirs((base + "/a/b/c.txt").c_str(), true));
  EXPECT_TRUE(psysio::directoryExist((base + "/a/b").c_str()));
  EXPECT_FALSE(psysio::directoryExist((base + "/a/b/c.txt").c_str()));
  EXPECT_TRUE(psysio::makeDirs((base + "/a/b/c.txt").c_str(), false));
  EXPECT_TRUE(psysio::directoryExist((base + "/a/b/c.txt").c_str()));
  EXPECT_TRUE(psysio::makeDirs("plainname", true));
  EXPECT_FALSE(psysio::directoryExist("plainname"));
}

TEST(psysio, read_file) {
  temp_dir dir;
  dir.write("empty", "");
  dir.write("ten", "0123456789");
  EXPECT_FALSE(psysio::read_file(dir.file("empty").c_str()));
  EXPECT_FALSE(psysio::read_file(dir.file("missing").c_str()));
  pPtr<pBuffer> b = psysio::read_file(dir.file("ten").c_str());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 10);
  EXPECT_EQ(b->tell(), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(b->getData()), 10), "0123456789");
}

TEST(psysio, kinds_of_entries) {
  temp_dir dir;
  dir.write("f", "x");
  ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(dir.file("f").c_str(), dir.file("lf").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("d").c_str(), dir.file("ld").c_str()), 0);
  EXPECT_TRUE(psysio::fileExist(dir.file("f").c_str()));
  EXPECT_FALSE(psysio::fileExist(dir.file("d").c_str()));
  EXPECT_FALSE(psysio::fileExist(dir.file("lf").c_str()));
  EXPECT_TRUE(psysio::directoryExist(dir.file("d").c_str()));
  EXPECT_FALSE(psysio::directoryExist(dir.file("f").c_str()));
  EXPECT_FALSE(psysio::directoryExist(dir.file("ld").c_str()));
}

TEST(psysio, file_times) {
  temp_dir dir;
  dir.write("f", "x");
  EXPECT_EQ(psysio::setFileMTime(dir.file("f").c_str(), 1234567), 0);
  EXPECT_EQ(psysio::getFileMTime(dir.file("f").c_str()), 1234567);
  EXPECT_EQ(psysio::getFileMTime(dir.file("missing").c_str()), 0);
}

TEST(psysio, remove_all_keeps_hidden_entries) {
  temp_dir dir;
  dir.write("t/a.txt", "1");
  dir.write("t/sub/b.txt", "2");
  dir.write("t/.keep", "3");
  EXPECT_FALSE(psysio::removeAll(dir.file("t").c_str(), true));
  EXPECT_TRUE(psysio::fileExist(dir.file("t/.keep").c_str()));
  EXPECT_FALSE(psysio::fileExist(dir.file("t/a.txt").c_str()));
  EXPECT_FALSE(psysio::directoryExist(dir.file("t/sub").c_str()));
}

TEST(psysio, remove_all_handles_child_paths_past_1024_bytes) {
  temp_dir dir;
  // Nested folders whose full paths run well past 1024 bytes, beside a
  // sibling whose name is a prefix of them: nothing but the tree may go.
  std::string name(200, 'n');
  std::string rel = "tree";
  for (int i = 0; i < 7; ++i) rel += "/" + name;
  dir.write(rel + "/deep.txt", "deep");
  dir.write("tree/" + name.substr(0, 100), "sibling-file");
  dir.write("keep/" + name, "outside");
  ASSERT_GT(dir.file(rel + "/deep.txt").size(), 1024u);
  EXPECT_TRUE(psysio::removeAll(dir.file("tree").c_str(), true));
  EXPECT_FALSE(psysio::directoryExist(dir.file("tree").c_str()));
  EXPECT_EQ(dir.read("keep/" + name), "outside");
}

TEST(psysio, lists_by_pattern) {
  temp_dir dir;
  dir.write("a.png", "1");
  dir.write("a.png.bak", "2");
  dir.write(".hidden.png", "3");
  ASSERT_EQ(::mkdir(dir.file("x.png").c_str(), 0777), 0);
  std::vector<std::string> files = psysio::listFiles(dir.path().c_str(), "*.png");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".hidden.png", "a.png"}));
  EXPECT_EQ(psysio::listDirs(dir.path().c_str(), "*.png"), std::vector<std::string>{"x.png"});
  EXPECT_TRUE(psysio::listFiles(dir.file("nowhere").c_str(), "*").empty());
}

}  // namespace
}  // namespace zelko::io
