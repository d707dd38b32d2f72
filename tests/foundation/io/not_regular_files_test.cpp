// Entries that are not regular files, standing where the engine expects a
// file: a FIFO nobody writes to, a folder, a link to an endless character
// device and a socket. Opened through the POSIX file layer, the I/O server,
// the loader and the other readers of names from scripts, data and
// downloads, each is refused at once with one line naming it; nothing waits
// on the FIFO. A call that still waits past the deadline is set free by
// opening the FIFOs from this side, so a failing case ends instead of
// hanging the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/io/loader.h"
#include "foundation/io/psysio.h"
#include "foundation/regular_file.h"
#include "foundation/scripting/lua/script_host.h"
#include "io_fixture.h"
#include "platform/device_id.h"
#include "platform/standin_config.h"
#include "support/log_capture.h"
#include "support/socket_file.h"

namespace zelko {
namespace {

namespace psysio = io::psysio;
using test::io_world;
using test::log_capture;

constexpr auto k_deadline = std::chrono::seconds(10);

// One entry of each kind in a folder, under the names the cases use.
struct odd_entry {
  const char* name;
  const char* kind;  // as the refusal line names it
};
const odd_entry k_entries[] = {
    {"fifo.png", "a FIFO"},
    {"folder.png", "a folder"},
    {"zero.png", "a character device"},  // a link to /dev/zero
    {"socket.png", "a socket"},
};

void make_entries(const std::string& folder) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0) << folder;
  ASSERT_EQ(::mkfifo((folder + "/fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder + "/folder.png").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.png").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(test::make_socket_file(folder + "/socket.png"));
}

// Opens each FIFO for reading and writing at once, which lets an open()
// waiting on either side of it go on.
void set_free(const std::vector<std::string>& fifos) {
  for (const std::string& fifo : fifos) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
}

// Runs work on a thread of its own; true when it ended before the deadline.
// A late one is set free and waited for, so the test ends either way.
bool ends_in_time(const std::function<void()>& work, const std::vector<std::string>& fifos) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + k_deadline;
  while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool in_time = done;
  while (!done) {
    set_free(fifos);
    std::this_thread::yield();
  }
  t.join();
  return in_time;
}

// The log lines that refuse path as kind.
size_t refusals(const log_capture& log, const std::string& path, const char* kind) {
  const std::string line = path + " is " + kind + ", not a regular file";
  size_t n = 0;
  for (const std::string& l : log.lines()) n += l.find(line) != std::string::npos;
  return n;
}

class not_regular_files : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = world.scratch.file("odd");
    ASSERT_NO_FATAL_FAILURE(make_entries(folder));
  }
  std::string at(const odd_entry& e) const { return folder + "/" + e.name; }
  std::string fifo() const { return at(k_entries[0]); }

  io_world world;
  std::string folder;
};

TEST_F(not_regular_files, the_file_layer_opens_regular_files_only) {
  for (const odd_entry& e : k_entries) {
    for (int mode : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(e.name) + " mode " + std::to_string(mode));
      log_capture log;
      int32_t h = -1;
      EXPECT_TRUE(ends_in_time([&] { h = psysio::openFile(at(e).c_str(), mode); }, {fifo()}));
      EXPECT_EQ(h, 0);
      if (h > 0) psysio::close_file(h);
      EXPECT_EQ(refusals(log, at(e), e.kind), 1u) << ::testing::PrintToString(log.lines());
    }
    SCOPED_TRACE(e.name);
    log_capture log;
    pPtr<pBuffer> read;
    EXPECT_TRUE(ends_in_time([&] { read = psysio::read_file(at(e).c_str()); }, {fifo()}));
    EXPECT_FALSE(read);
    EXPECT_EQ(refusals(log, at(e), e.kind), 1u) << ::testing::PrintToString(log.lines());
  }
  // Each entry is still what it was: nothing was truncated or replaced.
  struct stat st;
  ASSERT_EQ(::lstat(at(k_entries[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(at(k_entries[2]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(not_regular_files, regular_files_still_open_for_reading_and_writing) {
  // Written and created by every writing mode; the descriptor blocks as
  // usual once the file is known to be regular.
  const std::string file = folder + "/new/made.txt";
  int32_t h = psysio::openFile(file.c_str(), 2);
  ASSERT_GT(h, 0);
  EXPECT_EQ(::fcntl(h, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(psysio::write(h, "abc", 3));
  psysio::close_file(h);
  h = psysio::openFile(file.c_str(), 3);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(psysio::write(h, "de", 2));
  psysio::close_file(h);
  h = psysio::openFile((folder + "/appended.txt").c_str(), 3);
  ASSERT_GT(h, 0);
  psysio::close_file(h);
  EXPECT_TRUE(psysio::fileExist((folder + "/appended.txt").c_str()));
  pPtr<pBuffer> back = psysio::read_file(file.c_str());
  EXPECT_EQ(test::text_of(back.get()), "abcde");
  // A link to a regular file is followed, as before.
  ASSERT_EQ(::symlink(file.c_str(), (folder + "/link.txt").c_str()), 0);
  EXPECT_EQ(test::text_of(psysio::read_file((folder + "/link.txt").c_str()).get()), "abcde");
  EXPECT_TRUE(pPtr<pBuffer>(new pBuffer("xyz", 3))->writeToFile((folder + "/saved.bin").c_str()));
  EXPECT_EQ(world.scratch.read("odd/saved.bin"), "xyz");
}

TEST_F(not_regular_files, the_io_server_refuses_them_and_saves_over_them) {
  // The same entries under a folder mount and under a Documents mount.
  const std::string docs = world.documents.file("odd");
  ASSERT_NO_FATAL_FAILURE(make_entries(docs));
  ASSERT_EQ(world.server().mount("m", folder.c_str()), 1u);
  ASSERT_EQ(world.server().mount("d", "appdoc:odd"), 1u);
  for (const odd_entry& e : k_entries) {
    for (const auto& [mount, host] : {std::pair<std::string, std::string>{"m:", folder}, {"d:", docs}}) {
      SCOPED_TRACE(mount + e.name);
      log_capture log;
      pPtr<pBuffer> read;
      EXPECT_TRUE(ends_in_time([&] { read = world.server().open((mount + e.name).c_str()); },
                               {fifo(), docs + "/fifo.png"}));
      EXPECT_FALSE(read);
      EXPECT_EQ(refusals(log, host + "/" + e.name, e.kind), 1u) << ::testing::PrintToString(log.lines());
    }
  }
  // A save takes the name over with a regular file, which then reads back.
  pPtr<pBuffer> bytes(new pBuffer("png!", 4));
  EXPECT_TRUE(world.server().save(bytes.get(), "d:fifo.png", 0));
  EXPECT_EQ(test::text_of(world.server().open("d:fifo.png").get()), "png!");
}

class employer : public pTaskEmployer {
 public:
  void taskReady(pTask* task) override {
    ready.push_back(task->getName());
    done.push_back(task->isDone());
  }
  std::vector<std::string> ready;
  std::vector<bool> done;
};

TEST_F(not_regular_files, loader_reads_end_unread_and_the_loader_stops) {
  const std::string docs = world.documents.file("odd");
  ASSERT_NO_FATAL_FAILURE(make_entries(docs));
  ASSERT_EQ(world.server().mount("d", "appdoc:odd"), 1u);
  log_capture log;
  employer e;
  ASSERT_TRUE(al_init(2));
  for (const odd_entry& entry : k_entries) al_push(new pIOTask(&e, 1, (std::string("d:") + entry.name).c_str()));
  const bool handed_back = ends_in_time(
      [&] {
        // al_update runs here only: the hand-back stays on one thread.
        while (e.ready.size() < std::size(k_entries)) {
          al_update();
          std::this_thread::yield();
        }
      },
      {docs + "/fifo.png"});
  EXPECT_TRUE(handed_back);
  EXPECT_EQ(e.ready.size(), std::size(k_entries));
  for (bool d : e.done) EXPECT_FALSE(d);
  EXPECT_TRUE(ends_in_time([] { al_exit(); }, {docs + "/fifo.png"}));
  // Every try of every task was refused by name, none waited.
  for (const odd_entry& entry : k_entries) EXPECT_GE(refusals(log, docs + "/" + entry.name, entry.kind), 1u) << entry.name;
}

TEST_F(not_regular_files, the_other_readers_and_writers_refuse_them_too) {
  const std::string pipe = fifo();
  struct reader_case {
    const char* what;
    std::function<bool()> refused;  // true when the call came back refusing
  } cases[] = {
      {"resource database", [&] { return world.server().mount("db", (pipe + ".pdb").c_str()) == 0; }},
      {"buffer written to a file", [&] { return !pPtr<pBuffer>(new pBuffer("x", 1))->writeToFile(pipe.c_str()); }},
      {"script read by the script host", [&] { return !script::file_script_host::read_file(pipe); }},
      {"stand-in scenario", [&] {
         pValue root;
         return !platform::read_standin_file("test", "odd/fifo.png", root);
       }},
      {"device identifier", [&] { return !platform::persistent_device_id().empty(); }},
  };
  // The database and the stand-in name the FIFO where they look for it.
  ASSERT_EQ(::mkfifo((pipe + ".pdb").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(world.documents.file("odd").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(world.documents.file("odd/fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(world.documents.file("device_id").c_str(), 0600), 0);
  const std::vector<std::string> names = {pipe + ".pdb", pipe, pipe, world.documents.file("odd/fifo.png"),
                                          world.documents.file("device_id")};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    log_capture log;
    bool refused = false;
    EXPECT_TRUE(ends_in_time([&] { refused = cases[i].refused(); }, {names[i]}));
    EXPECT_TRUE(refused);
    EXPECT_GE(refusals(log, names[i], "a FIFO"), 1u) << ::testing::PrintToString(log.lines());
  }
}

}  // namespace
}  // namespace zelko
