// The I/O server's script methods, called from a real Lua script.
#include <gtest/gtest.h>

#include "foundation/buffer.h"
#include "foundation/io/io_server.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "io_fixture.h"

namespace zelko::test {
namespace {

// Runs Lua code against a Lua state where the I/O server is registered, over an io_world made for
// each test.
class io_server_script : public lua_fixture {
 protected:
  // The base SetUp runs first, so the state exists before anything is registered.
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    // Just enough of the buffer class for the script to make and read one.
    r.cls<pBuffer>().creator().member<&pBuffer::asStr>("asStr").virtual_member<&pBuffer::initFromString>(
        "initFromString");
    script::slot_function("zelko::io::pIOServer")(r);
    script::slot_function("zelko::io::psysio")(r);
    // test.io() in the script calls pIOServer::instance.
    r.static_fn<&io::pIOServer::instance>("test", "io");
  }
  // A member, so it is built with the fixture, before SetUp, and the temporary folders and the
  // server exist when the script runs.
  io_world world;
};

TEST_F(io_server_script, mounts_reads_and_saves) {
  world.scratch.write("d/hello.txt", "hello from disk");
  std::string dir = world.scratch.file("d");
  // The folder is pasted into the Lua literals between single quotes. The script mounts one folder
  // (count 1), checks exist with time 0, gets nil for a missing file, saves and removes a file
  // (the second remove fails), mounts and unmounts an update folder and a front mount, and calls
  // psysio's static functions through zelko.io.psysio.
  std::string code =
      "local io = test.io()\n"
      "assert(io:mount('m', '" + dir + "') == 1)\n"
      "assert(io:exist('m:hello.txt', 0, false))\n"
      "assert(not io:exist('m:none.txt', 0, false))\n"
      "result = io:open('m:hello.txt'):asStr()\n"
      "assert(io:open('m:none.txt') == nil)\n"
      "local b = zelko.pBuffer()\n"
      "b:initFromString('saved', 5)\n"
      "assert(io:save(b, 'm:sub/s.txt', 0))\n"
      "assert(io:getFileTime('m:sub/s.txt') > 0)\n"
      "assert(io:remove('m:sub/s.txt'))\n"
      "assert(not io:remove('m:sub/s.txt'))\n"
      "assert(io:mountUpdate('u', 'x') == 1 and io:unmountUpdate('u', 'x'))\n"
      "assert(io:mountFront('m', '" + dir + "') == 1)\n"
      "assert(io:unmountDevice('m', '" + dir + "'))\n"
      "io:cleanAllFileCache()\n"
      "assert(zelko.io.psysio.directoryExist('" + dir + "'))\n"
      "assert(not zelko.io.psysio.fileExist('" + dir + "'))\n";
  // run fails on the first failed assert, so every step must hold.
  ASSERT_TRUE(run(code));
  EXPECT_EQ(eval("result"), "hello from disk");
  // Reading through the server left the file on disk unchanged.
  EXPECT_EQ(world.scratch.read("d/hello.txt"), "hello from disk");
}

}  // namespace
}  // namespace zelko::test
