// A run of the zelko program whose Documents folder holds, where files are
// looked for, entries that are not regular files: a FIFO nobody writes to as
// a window's texture (read by a loader thread), as the downloaded
// configuration and as a font; a FIFO, a folder, a link to /dev/zero and a
// socket opened by the start script. Each is refused with a line naming it,
// the bundle's copies are used where there are any (not for the
// configuration: its first copy is the one the game gets, and one that cannot
// be read leaves every key at its default), and the run ends on its own.
// (Without the check a loader thread, or the start script, waits in open()
// for ever and the run never ends: the test then kills it.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/child_run.h"
#include "support/socket_file.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::child_run;
using zelko::test::test_bundle;

const char* k_window = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
kxlog('test: create ' .. tostring(win:create(0, 0, nil)))
win:setContext(world)
local w = zelko.gui.pWindow()
w:setSize(100, 100)
world:getUIRoot():addChild(w)
w:getPictureControl():setTexturePath('tmp:img/x.png')
kxlog('test: texture asked')
)";

const char* k_opens = R"(
local io = get_app():getIOServer()
for _, name in ipairs({'fifo', 'folder', 'zero', 'socket'}) do
  kxlog('test: open ' .. name .. ' ' .. tostring(io:open('tmp:odd/' .. name .. '.png')))
end
kxlog('test: configuration ' .. get_app():getConfig():getConfigStr('global', 'marker', '-'))
)";

void make_fifo(const std::string& path) {
  std::filesystem::create_directories(path.substr(0, path.rfind('/')));
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

struct run_case {
  const char* name;
  std::string script;
  std::vector<std::string> want;  // in this order
};

TEST(not_regular_files_run, entries_that_are_not_files_are_refused_and_the_run_ends) {
  const run_case cases[] = {
      {"texture", k_window,
       {"test: texture asked", "/tmp/img/x.png is a FIFO, not a regular file", "al_exit, wait remain task",
        "al_exit, process remain task"}},
      {"script opens", std::string(k_window) + k_opens,
       {"/tmp/etc/config.json is a FIFO, not a regular file",
        "etc:config.json: the file is empty or cannot be read (every key takes its default)",
        "/tmp/resource/font/kpfont.ttf is a FIFO, not a regular file",
        "/tmp/odd/fifo.png is a FIFO, not a regular file", "test: open fifo nil",
        "/tmp/odd/folder.png is a folder, not a regular file", "test: open folder nil",
        "/tmp/odd/zero.png is a character device, not a regular file", "test: open zero nil",
        "/tmp/odd/socket.png is a socket, not a regular file", "test: open socket nil",
        // the refused download is the configuration: no key of the bundle's
        "test: configuration -", "al_exit, process remain task"}},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_bundle b(c.script, ", \"marker\": \"from the bundle\"");
    const std::string tmp = b.documents() + "/tmp";
    ASSERT_NO_FATAL_FAILURE(make_fifo(tmp + "/img/x.png"));
    ASSERT_NO_FATAL_FAILURE(make_fifo(tmp + "/etc/config.json"));
    ASSERT_NO_FATAL_FAILURE(make_fifo(tmp + "/resource/font/kpfont.ttf"));
    ASSERT_NO_FATAL_FAILURE(make_fifo(tmp + "/odd/fifo.png"));
    ASSERT_EQ(::mkdir((tmp + "/odd/folder.png").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("/dev/zero", (tmp + "/odd/zero.png").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(zelko::test::make_socket_file(tmp + "/odd/socket.png"));

    zelko::test::temp_dir d;
    child_run run({binary_dir() + "/programs/zelko", "--headless", "--fast", "--frames", "200", "--bundle",
                   b.bundle(), "--documents", b.documents()},
                  {}, d.file("out.txt"));
    const int status = run.wait_exit(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "still running 120 s after it started\n" << run.output();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    zelko::test::expect_in_order(run.output(), c.want);
  }
}

}  // namespace
