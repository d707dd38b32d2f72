// The frame-pack patchers as scripts call them.
#include <gtest/gtest.h>

#include "foundation/image_file.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace zelko::test {
namespace {

// Adds a scratch folder to the Lua fixture. SetUp registers only the zelko::pImageFile slot, so
// scripts see the class table and its statics.
class ImageFileScript : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    script::slot_function("zelko::pImageFile")(r);
  }
  temp_dir dir;
};

TEST_F(ImageFileScript, PatchersAreStaticsOfTheClassTable) {
  kxi_pack p;
  // Key point (10, 0). The script moves it by (-11, 3), so keyx becomes -1, which is stored as
  // 65535 in the 16-bit field at bytes 14-15, and keyy becomes 3 at byte 16.
  p.keyx = 10, p.keyy = 0;
  dir.write("a.kxi", build_kxi(p));
  const std::string path = dir.file("a.kxi");
  EXPECT_EQ(eval("zelko.pImageFile.editKeyPoint('" + path + "', -11, 3)"), "0");
  // The speed field starts at byte 10. Its low byte is checked below.
  EXPECT_EQ(eval("zelko.pImageFile.editSpeed('" + path + "', 25)"), "0");
  const std::string out = dir.read("a.kxi");
  EXPECT_EQ(static_cast<uint8_t>(out[14]) | static_cast<uint8_t>(out[15]) << 8, 65535);
  EXPECT_EQ(static_cast<uint8_t>(out[16]), 3);
  EXPECT_EQ(static_cast<uint8_t>(out[10]), 25);
  ::testing::internal::CaptureStdout();
  // A missing file gives -1. The patcher prints a message, which is captured here so it stays out
  // of the test output.
  EXPECT_EQ(eval("zelko.pImageFile.editSpeed('" + dir.file("none.kxi") + "', 1)"), "-1");
  ::testing::internal::GetCapturedStdout();
  // No creator: scripts never make a frame pack of their own.
  EXPECT_EQ(eval("zelko.pImageFile.ctor"), "nil");
}

}  // namespace
}  // namespace zelko::test
