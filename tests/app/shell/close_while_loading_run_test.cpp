// The game closes while a scene keeps loading: its "onLoad" asks for the
// map again each time a load comes back, so the loader always has a task in
// flight. The run must still end, each load handed back once.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"

namespace {

using zelko::test::expect_in_order;
using zelko::test::run_result;
using zelko::test::test_bundle;

size_t count_of(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

TEST(close_while_loading_run, a_scene_that_loads_from_its_on_load_does_not_keep_the_game_from_closing) {
  test_bundle b(R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local app = get_app()
app:getIOServer():mount("map", "bundle:map")
scene = world:getSceneRoot()
loads = 0
function scene:onLoad(what)
  if what ~= "block" then return end
  loads = loads + 1
  if loads == 2 then
    kxlog("test: closing")
    zelko.sys.closeGame()
  end
  scene:loadCfg(7)
end
scene:loadCfg(7)
)");
  // No map files: every load comes back failed at once, as fast as the
  // loader turns; a bounded run, so a loader that never stops fails the test
  // instead of hanging it.
  run_result r = b.run("", "timeout 120", "--frames 2000");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
  expect_in_order(r.output, {"test: closing", "] the game closes", "al_exit, wait remain task",
                             "al_exit, process remain task"});
  // After the close, the load in flight comes back once; the loads its
  // hand-back starts (the map again, and its mask) are set aside.
  const size_t closed = r.output.find("] the game closes");
  ASSERT_NE(closed, std::string::npos);
  const std::string after = r.output.substr(closed);
  EXPECT_LE(count_of(after, "block task ready"), 1u) << after.substr(0, 4000);
  EXPECT_LE(count_of(after, "loader stopped, task set aside"), 2u) << after.substr(0, 4000);
}

}  // namespace
