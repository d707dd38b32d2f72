// The zelko program headless with replayed input: the start script's
// listeners see each touch record (two fingers, a cancel), the background
// and foreground pair stops and restarts the frame drive, and the close of
// the game ends the run half a second later with the loader stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/app_bundle.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::expect_in_order;
using zelko::test::run_result;
using zelko::test::test_bundle;

// A world in the main window with one pad over the whole design size that
// logs its touch records: code, touch count, the stored touch points'
// phases and the design position.
const char* k_pad_start = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
pad = W.pObject()
pad:setSize(1366, 768)
world:getUIRoot():addChild(pad)
local L = class(W.pEventListener)
function L:onEvent(e)
  local phases = ''
  for i = 0, math.min(e:touchCount(), 3) - 1 do phases = phases .. e:getTouchPoint(i):phase() end
  kxlog('test: pad ' .. e:code() .. ' n' .. e:touchCount() .. ' p' .. phases .. ' at ' ..
        math.floor(e:x()) .. ',' .. math.floor(e:y()))
  if on_touch then on_touch(e) end
end
for _, code in ipairs({zelko.ec_mouse_left_down, zelko.ec_mouse_move, zelko.ec_mouse_left_up}) do
  pad:addListener(code, L.new())
end
app = get_app()  -- a global: the callbacks live in its wrapper
local frames = 0
function app:netUpdate(e) frames = frames + 1 end
function app:onEnterBackground() kxlog('test: background after ' .. frames .. ' refreshes') end
function app:onEnterForeground() kxlog('test: foreground after ' .. frames .. ' refreshes') end
function app:onExit() kxlog('test: the scripts exit hook ran') end
)";

TEST(shell_run, replayed_touches_fingers_and_the_lifecycle_reach_the_scripts) {
  test_bundle b(k_pad_start);
  zelko::test::temp_dir d;
  // Screen 1334x750 at one pixel per point fits the design 1366x768 (scale
  // 0.9765625): a point is 1.024 design units.
  d.write("in.txt",
          "5 touch down 1 100 100\n"
          "6 touch down 2 300 200\n"
          "7 touch move 2 310 200\n"
          "8 touch up 2 310 200\n"
          "9 touch up 1 100 100\n"
          "10 touch down 3 50 50\n"
          "12 background   # the finger still down is cancelled\n"
          "13 background   # a second one changes nothing\n"
          "20 foreground\n"
          "21 text typed with no field that asked for the keyboard\n"
          "30 quit\n");
  run_result r = b.run("--input " + d.file("in.txt"), "", "--fast --frames 100");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {
                                "test: pad 109 n1 p0 at 102,102",
                                "test: pad 109 n2 p20 at 307,204",
                                "test: pad 117 n2 p21 at 317,204",
                                "test: pad 110 n2 p23 at 317,204",
                                "test: pad 110 n1 p3 at 102,102",
                                "test: pad 109 n1 p0 at 51,51",
                                "test: pad 110 n1 p4 at 51,51",
                                "app enter background",
                                "test: background after 12 refreshes",
                                "app enter foreground",
                                "test: foreground after 12 refreshes",
                                "input while the keyboard is hidden: ignored",
                                "test: the scripts exit hook ran",
                                "al_exit, wait remain task",
                            });
  // One background and one foreground, though two backgrounds were sent.
  size_t first = r.output.find("app enter background");
  EXPECT_EQ(r.output.find("app enter background", first + 1), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("typed with no field"), std::string::npos) << r.output;
}

TEST(shell_run, closing_the_game_ends_the_run_half_a_second_later_with_the_loader_stopped) {
  test_bundle b(std::string(k_pad_start) + R"(
function on_touch(e)
  if e:code() == zelko.ec_mouse_left_down then
    kxlog('test: closing at refresh ' .. frames)
    zelko.sys.closeGame()
  end
end
)");
  zelko::test::temp_dir d;
  d.write("in.txt", "10 touch down 1 100 100\n");
  run_result r = b.run("--input " + d.file("in.txt"), "", "--fast --frames 200");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"test: closing at refresh 10", "[exitApplication] exit animation, 0.5 s",
                             "[exitApplication] animation finished", "] the game closes",
                             "al_exit, wait remain task"});
  // Refresh 10 is at 1/6 s; the animation ends at refresh 40 (2/3 s) or,
  // with the clock's rounding, the one after.
  size_t at = r.output.find("] the game closes");
  size_t open = r.output.rfind("[refresh ", at);
  ASSERT_NE(open, std::string::npos) << r.output;
  int refresh = std::atoi(r.output.c_str() + open + 9);
  EXPECT_GE(refresh, 40) << r.output;
  EXPECT_LE(refresh, 41) << r.output;
  // Nothing is saved on the way out: the scripts' exit hook does not run.
  EXPECT_EQ(r.output.find("test: the scripts exit hook ran"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// Two edit fields; listeners log each field's text as the keyboard's
// records arrive.
const char* k_fields_start = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local function field(name, x, y)
  local f = zelko.gui.pEdit()
  f:setSize(300, 60)
  f:setPosition(x, y)
  world:getUIRoot():addChild(f)
  local L = class(W.pEventListener)
  function L:onEvent(e)
    if e:code() == zelko.ec_text_input then
      kxlog('test: ' .. name .. ' text [' .. f:getText() .. ']')
      if name == 'B' and f:getText() == 'x' then f:setFocus(false) end
    elseif e:code() == zelko.ec_keyboard_will_be_hidden then
      kxlog('test: ' .. name .. ' keyboard hidden')
    else
      kxlog('test: ' .. name .. ' focus ' .. e:code())
    end
  end
  for _, code in ipairs({zelko.ec_text_input, zelko.ec_keyboard_will_be_hidden, zelko.ec_focus, 105}) do
    f:addListener(code, L.new())
  end
  return f
end
A = field('A', 100, 100)
B = field('B', 100, 300)
app = get_app()  -- a global: the callbacks live in its wrapper
function app:onExit() kxlog('test: final A [' .. A:getText() .. '] B [' .. B:getText() .. ']') end
)";

}  // namespace

TEST(shell_run, text_typed_into_edit_fields_through_the_keyboard) {
  test_bundle b(k_fields_start);
  zelko::test::temp_dir d;
  // Design (150, 120) and (150, 320) are screen points (146, 117) and
  // (146, 312) at the fit scale 0.9765625.
  d.write("in.txt",
          "3 text before any field has the keyboard\n"
          "5 touch down 1 146 117\n"
          "6 touch up 1 146 117\n"
          "8 text hello\n"
          "9 text  w\xC3\xB6rld\n"
          "10 key backspace\n"
          "11 key enter\n"
          "15 touch down 1 146 312\n"
          "16 touch up 1 146 312\n"
          "18 text x\n"
          "25 text after the keyboard went\n"
          "30 quit\n");
  run_result r = b.run("--input " + d.file("in.txt"), "", "--fast --frames 100");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {
                                "input while the keyboard is hidden: ignored",
                                "[keyboard] shown",
                                "test: A focus 104",
                                "test: A focus 105",  // the keyboard came up: focused again
                                "test: A text [hello]",
                                "test: A text [hello w\xC3\xB6rld]",
                                "test: A text [hello w\xC3\xB6rl]",
                                "test: A text [hello w\xC3\xB6rl]",  // the newline is not the field's
                                "[keyboard] hidden",  // A lets go, B takes it at once
                                "[keyboard] shown",
                                "test: B focus 104",
                                "test: B focus 105",
                                "test: B text [x]",
                                "[keyboard] hidden",
                                "test: B keyboard hidden",
                                "input while the keyboard is hidden: ignored",
                                "test: final A [hello w\xC3\xB6rl] B [x]",
                            });
  // Moving from field to field keeps the keyboard up: A's hiding is
  // overtaken by B's showing and never reaches a field.
  EXPECT_EQ(r.output.find("test: A keyboard hidden"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("before any field"), std::string::npos) << r.output;
}

TEST(shell_run, the_demo_field_takes_typed_text) {
  zelko::test::temp_dir d;
  // The demo's field spans design 1000..1280 x 244..288: screen (1074, 260)
  // is inside it at the fit scale 0.9765625.
  d.write("in.txt",
          "10 touch down 1 1074 260\n"
          "11 touch up 1 1074 260\n"
          "14 text zelko\n"
          "15 key backspace\n"
          "16 text O\n");
  std::string out = d.file("out.txt");
  std::string cmd = zelko::test::binary_dir() + "/programs/zelko --headless --fast --frames 30 --documents " +
                    d.file("docs") + " --input " + d.file("in.txt") + " >" + out + " 2>&1";
  int s = std::system(cmd.c_str());
  std::string output = test_bundle::read(out);
  EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << output;
  expect_in_order(output, {"demo: start script done", "[keyboard] shown", "demo: typed [zelko]",
                           "demo: typed [zelk]", "demo: typed [zelkO]"});
}
