// A game author's mistakes, each in a small bundle made here, run by the
// zelko program: the one error line that explains it names what failed and
// where, and the exit status says whether the start went through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/app_bundle.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::run_result;
using zelko::test::source_dir;
using zelko::test::test_bundle;

// Mounts "sound" on the bundle's resource/sound, as a game does.
const char* mount_sound = "get_app():getIOServer():mount('sound', 'bundle:resource/sound')\n";

// One mistake to try: the bundle's start script and configuration, how the run is driven, and what
// its output must hold. Fields after lines have defaults, so short cases list only name through
// lines, and a case that needs a later field spells out every field before it.
struct broken_case {
  const char* name;
  std::string start;   // the start script, xv/start.lua
  std::string config;  // etc/config.json; empty: the test bundle's own
  // The exit status the run must end with: 0 in the cases where an error is logged but the start
  // still goes through, 1 where the start fails.
  int status;
  std::vector<std::string> lines;  // each appears in the output
  const char* once = nullptr;      // appears exactly once
  bool without_import = false;     // the scripts lack import.lua
  // Passed as the third argument of run; the sound cases raise the count to 300 frames.
  std::string drive = "--fast --frames 12";
  bool without_start = false;  // the scripts lack xv/start.lua
  std::string env = "";        // variables set for the run
};

// Every case runs in its own fresh bundle, and SCOPED_TRACE puts the case's name on any failure
// inside the loop.
TEST(startup_errors, each_mistake_is_one_line_naming_what_and_where) {
  const std::vector<broken_case> cases = {
      {"a configuration missing a comma names the file, line and column",
       "kxlog('test: default start')\n",
       "{\n  \"global\": {\"collect\": \"opengl\"}\n  \"hello\": {\"title\": \"x\"}\n}\n",
       0,
       {"pConfig|", "error: etc:config.json:3:3: Missing ',' or '}' in object declaration",
        "test: default start"}},
      {"a misspelled start script is named",
       "",
       "{\"global\": {\"collect\": \"opengl\", \"start\": \"script:mian.lua\"}}\n",
       1,
       {"error: start script script:mian.lua: no such file (\"start\" in etc:config.json names it)",
        "run script: 0"}},
      {"a start script the configuration never named is called the default",
       "",
       "{\"global\": {\"collect\": \"opengl\" \"start\": \"script:other.lua\"}}\n",
       1,
       {"error: etc:config.json:1:33: Missing ',' or '}' in object declaration",
        "error: start script script:xv/start.lua: no such file (the default: no \"start\" was read from "
        "etc:config.json)"},
       nullptr,
       false,
       "--fast --frames 12",
       true},
      {"a start script named by the environment says so",
       "",
       "",
       1,
       {"error: start script script:nope.lua: no such file (the environment variable global_start names it)"},
       nullptr,
       false,
       "--fast --frames 12",
       false,
       "global_start=script:nope.lua"},
      {"a configuration that is no object is one line, and the defaults hold",
       "kxlog('test: default start')\n",
       "[\"global\", {\"start\": \"script:other.lua\"}]\n",
       0,
       {"error: etc:config.json: the text is an array, not a JSON object (every key takes its default)",
        "test: default start"},
       "etc:config.json"},
      {"scripts without import.lua say which file the script server could not open",
       "kxlog('test: started')\n",
       "",
       0,
       {"pLuaServer init error: run defclass.lua failed! can not open file import.lua"},
       nullptr,
       true},
      {"a missing sound names the file and why",
       std::string(mount_sound) + "zelko.playSound('sound:nope.wav', false)\n",
       "",
       0,
       {"sound|", "error: sound:nope.wav: no such file in its mount"},
       "sound:nope.wav: no such file",
       false,
       "--fast --frames 300"},
      {"a sound that does not decode names the file and why",
       std::string(mount_sound) + "zelko.playSound('sound:bad.wav', false)\n",
       "",
       0,
       {"error: sound:bad.wav: 12 bytes that are no sound the mixer decodes"},
       nullptr,
       false,
       "--fast --frames 300"},
      {"an error in a callback prints the levels that raised it",
       "local function explode(n)\n"
       "  error('boom ' .. n)\n"
       "end\n"
       "local Tick = class(zelko.s_timer)\n"
       "function Tick:on_tick() explode(1) end\n"
       "ticker = Tick.new()\n"
       "ticker:activate(1)\n",
       "",
       0,
       {"script error:\n[string \"script:xv/start.lua\"]:2: boom 1\n",
        ".explode.script:xv/start.lua:2\n", ".script:xv/start.lua:5\n"}},
      {"an unknown font face is logged once",
       "for i = 1, 2 do\n"
       "  local t = zelko.world.pText()\n"
       "  t:setFont('Helvetca', 20, 0)\n"
       "  t:setText('x' .. i)\n"
       "  _G['text' .. i] = t\n"
       "end\n",
       "",
       0,
       {"font|", "no face named \"Helvetca\": drawing with \""},
       "no face named \"Helvetca\""},
  };
  for (const broken_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_bundle b(c.start);
    // An empty config leaves the configuration the test bundle wrote for itself.
    if (!c.config.empty()) b.write("etc/config.json", c.config);
    // Written in every case: "not a sound!" is 12 characters, which is where the undecodable sound
    // case's "12 bytes" comes from.
    b.write("resource/sound/bad.wav", "not a sound!");
    // Only when a case leaves a script out is the scripts database rebuilt; otherwise the bundle's
    // own database stays.
    if (c.without_import || c.without_start) {
      // The scripts database again, without the file the case leaves out.
      zelko::test::temp_dir src;
      if (!c.without_start) src.write("xv/start.lua", c.start);
      // import.lua is copied from the engine's source tree, so the rebuilt database has the same
      // file the engine has.
      if (!c.without_import) src.write("import.lua", zelko::test::test_bundle::read(
                                                         source_dir() + "/engine/foundation/scripting/lua/import.lua"));
      std::string pdb = b.bundle() + "/home/script64.pdb";
      // The old database is removed before pdbpack.py packs the temporary folder into a new one;
      // the packer's standard output is discarded.
      std::string cmd = "rm -f " + pdb + " && python3 " + source_dir() + "/tools/pdbpack.py " + pdb + " " +
                        src.path() + " >/dev/null";
      // ASSERT returns from the whole test, so a failed pack also skips every later case.
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The run gets no extra arguments, only the case's environment variables and drive options.
    run_result r = b.run("", c.env, c.drive);
    EXPECT_EQ(r.status, c.status) << r.output;
    // Each line is searched for on its own, so their order in the output is not checked.
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
    if (c.once) {
      size_t first = r.output.find(c.once);
      EXPECT_NE(first, std::string::npos) << r.output;
      if (first != std::string::npos) {
        // Searching again from one past the first hit finds any second copy: a text at offset 40
        // is looked for again from 41 to the end.
        EXPECT_EQ(r.output.find(c.once, first + 1), std::string::npos) << r.output;
      }
    }
  }
}

}  // namespace
