// A text of millions of glyphs in a program that has less memory than its
// meshes need: one setText from a logic step, then the frame loop draws.
// The meshes' memory ran out in the middle of the draw and the uncaught
// std::bad_alloc ended the program (abort). Now the text is left undrawn
// with one log line, and the frame loop goes on drawing everything else.
//
// Only the text may be the one short of memory. The program's own start-up
// takes a share of heap that depends on the machine (the GL driver starts a
// thread a core, each with its stack), and the driver compiles shaders when
// a draw or the screenshot's copy first needs them; its compiler ends the
// process when it cannot get memory ("LLVM ERROR: Unable to allocate
// section memory!"). A fixed limit for the whole run (ulimit -d 400000)
// left a few tens of MB once the program had started on an eight-core
// machine, so the driver's compiler was sometimes the allocation that met
// it. So the script limits its own heap (RLIMIT_DATA, through LuaJIT's
// ffi) once frames have been drawn, to what it holds then plus 200 MB: the
// text's meshes alone need over 600 MB and are refused every time, while
// every other allocation of the run, the driver's included, finds the
// 100 MB and more that remain after the refusal. (The driver's disk cache
// of compiled shaders hides compiles on a machine that ran the suite
// before: MESA_SHADER_CACHE_DISABLE=true shows the test as a new machine
// runs it.) A sanitizer build's allocator ends the program when memory
// runs out instead of failing the allocation, so the test runs in the
// plain build only.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"
#include "support/sanitized.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::test_bundle;

// Three million glyphs: about 60 MB of layout, but over 300 MB of mesh
// memory on the CPU side alone, and as much again in the GL buffers.
const char* k_start = R"lua(
local W = zelko.world
world = W.pWorld()
win = W.widget()
win:create(0, 0, nil)
win:setContext(world)
local ui = world:getUIRoot()
-- A small red block that reaches the screen in every frame.
local small = W.pText()
small:setFont("Droid", 100, 0)
small:setAlignX(ALIGN_LEFT)
small:setAlignY(ALIGN_TOP)
small:setPosition(100, 100)
small:setColor(0xFFFF0000)
ui:addChild(small)
small:setText("\xE2\x96\x88")

local ffi = require("ffi")
ffi.cdef[[
  typedef struct { unsigned long cur, max; } text_memory_rlimit;
  int setrlimit(int resource, const text_memory_rlimit* limit);
]]
local RLIMIT_DATA = 2
local function data_kb()
  local f = io.open("/proc/self/status")
  local kb = tonumber(f:read("*a"):match("VmData:%s*(%d+)"))
  f:close()
  return kb
end

-- Once frames have been drawn with the block: the heap limit, then the text.
-- Held in a global: the app's callbacks live in its script table, whose
-- wrapper goes with the script's last reference to it.
test_app = get_app()
local steps = 0
function test_app:netUpdate(e)
  steps = steps + 1
  if steps ~= 3 then return end
  local limit = (data_kb() + 200000) * 1024
  if ffi.C.setrlimit(RLIMIT_DATA, ffi.new("text_memory_rlimit", limit, limit)) ~= 0 then
    kxlog("test: no heap limit")
    return
  end
  local huge = W.pText()
  huge:setAutoBreakLine(false)
  ui:addChild(huge)
  huge:setText(string.rep("abcdefghij", 300000))
  kxlog("test: huge text " .. huge:getIntWidth())
end
)lua";

TEST(text_memory_run, a_text_too_large_for_memory_is_left_undrawn_and_the_frames_go_on) {
  if (zelko::test::sanitized) GTEST_SKIP() << "a sanitizer's allocator ends the program when memory runs out";
  test_bundle b(k_start);
  zelko::test::temp_dir d;
  std::string shot = d.file("shot.png");
  run_result r = b.run("--size 1366x768 --screenshot " + shot, "", "--fast --frames 12");
  const std::string tail = r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
  ASSERT_EQ(r.status, 0) << tail;
  const size_t huge = r.output.find("test: huge text ");
  ASSERT_NE(huge, std::string::npos) << tail;
  // Every effect the scene draws with was made before memory ran short.
  EXPECT_NE(r.output.rfind("glEffect create ok", huge), std::string::npos) << tail;
  EXPECT_EQ(r.output.find("glEffect create", huge), std::string::npos) << tail;
  const std::string line = "a text of 3000000 glyphs is not drawn: no memory for its meshes";
  size_t at = r.output.find(line, huge);
  ASSERT_NE(at, std::string::npos) << tail;
  EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << "tried again every frame";
  // Frames went on after the refusal.
  EXPECT_NE(r.output.find("screenshot written", at), std::string::npos) << tail;

  zelko::test::screenshot img = zelko::test::decode_screenshot(test_bundle::read(shot));
  ASSERT_TRUE(img.ok());
  int red = zelko::test::count_pixels(img, 100, 100, 200, 230, [](uint32_t p) {
    return zelko::test::channel_distance(p, 0xFF0000) <= 40;
  });
  EXPECT_GT(red, 1000);
}

}  // namespace
