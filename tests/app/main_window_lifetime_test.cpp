// What the engine drives in a frame stays alive until the frame ends, even
// when a script lets go of it in the middle: the real program runs a start
// script that keeps its world and main window only in locals (or destroys
// the window), and a sprite's load hook, called while the frame is drawn,
// collects the garbage. The run must end normally (the sanitizer build
// turns a use of the freed window or flipper into a failure).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/image_fixtures.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::expect_in_order;
using zelko::test::run_result;
using zelko::test::test_bundle;

// A one-frame 8 x 8 pack.
std::string small_pack() {
  std::vector<uint8_t> px(8 * 8 * 4, 0xFF);
  return zelko::test::encoded_kxi({zelko::test::write_png(px, 8, 8, 4)}, 8, 1000);
}

// The start script: `hold` decides what keeps the window, `on_load` what
// the hook does before it collects.
std::string start_script(const std::string& hold, const std::string& on_load) {
  return R"(
local W = zelko.world
get_app():getIOServer():mount("ui", "bundle:ui")
local world = W.pWorld()
local win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
)" + hold + R"(
local S = class(W.pSprite)
function S:onLoad()
  kxlog("test: loaded")
)" + on_load + R"(
  collectgarbage("collect")
  collectgarbage("collect")
  kxlog("test: collected")
end
sprite = S.new()
sprite:setTexture("ui:one.kxi", 0)
world:getUIRoot():addChild(sprite)
)";
}

TEST(main_window_lifetime, a_window_let_go_of_during_its_frame_lives_until_the_frame_ends) {
  struct run_case {
    const char* what;
    std::string hold;
    std::string on_load;
  };
  const run_case cases[] = {
      {"world and window only in locals", "", ""},
      {"the window destroyed by the hook", "main_window = win", "  main_window:destroy()\n"},
      {"the window's context replaced by the hook", "main_window = win",
       "  main_window:setContext(W.pContext())\n"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_bundle b(start_script(c.hold, c.on_load));
    b.write("ui/one.kxi", small_pack());
    run_result r = b.run("", "", "--frames 30");
    EXPECT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {"test: loaded", "test: collected"});
  }
}

// A game that makes a new window to take the place of its first, from a
// step: the new one is the main window from then on, whatever becomes of
// the first (let go of and collected, or destroyed but still held). Its
// frames are drawn (the screenshot reads its last one) and touches reach
// its world.
TEST(main_window_lifetime, a_window_made_to_replace_the_first_is_the_main_window) {
  struct run_case {
    const char* what;
    std::string first;
  };
  const run_case cases[] = {
      {"the first let go of", "first = nil"},
      {"the first destroyed and still held", "first:destroy()"},
  };
  zelko::test::temp_dir d;
  d.write("in.txt",
          "4 touch down 1 100 100\n"
          "5 touch up 1 100 100\n"
          "30 touch down 1 100 100\n"
          "31 touch up 1 100 100\n");
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_bundle b(R"(
local W = zelko.world
world = W.pWorld()
first = W.widget()
first:create(0, 0, nil)
first:setContext(world)
pad = W.pObject()
pad:setSize(4000, 4000)
world:getUIRoot():addChild(pad)
local L = class(W.pEventListener)
function L:onEvent(e) kxlog("test: touch at refresh " .. refreshes) end
listener = L.new()
pad:addListener(zelko.ec_mouse_left_down, listener)
refreshes = 0
game_app = get_app()
function game_app:netUpdate(e)
  refreshes = refreshes + 1
  if refreshes ~= 10 then return end
  second = W.widget()
  second:create(0, 0, nil)
  second:setContext(world)
  )" + c.first + R"(
  collectgarbage("collect")
  collectgarbage("collect")
  kxlog("test: window replaced")
end
)");
    run_result r = b.run("--input " + d.file("in.txt") + " --screenshot " + d.file("shot.png"), "",
                         "--fast --frames 40");
    EXPECT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {"test: touch at refresh 4", "test: window replaced", "test: touch at refresh 30",
                               "screenshot written"});
    EXPECT_EQ(r.output.find("no main window"), std::string::npos) << r.output;
  }
}

}  // namespace
