// The zelko-lua program: exit status, the error report on standard error,
// `arg`, scripts beside the running one, and the application's files (the
// demo bundle's scripts, the Documents folder's downloads, the
// configuration) through the I/O server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace zelko::test {
namespace {

struct result {
  int status;
  std::string err;
  std::string out;
};

result run_zelko_lua(const temp_dir& dir, const std::string& args) {
  std::string bin = std::string(std::getenv("ZELKO_BINARY_DIR")) + "/programs/zelko-lua";
  // The endpoints come from the configuration alone, not the environment.
  std::string cmd = "cd '" + dir.path() + "' && env -u global_urlroot -u global_urlzip_arch64 -u global_urlhost '" +
                    bin + "' " + args + " >out.txt 2>err.txt";
  int rc = std::system(cmd.c_str());
  result r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = dir.read("err.txt");
  r.out = dir.read("out.txt");
  return r;
}

TEST(ZelkoLuaTest, RunsToTheEndWithArgs) {
  temp_dir dir;
  dir.write("lib/helper.lua", "return { twice = function(x) return 2 * x end }\n");
  dir.write("lib/main.lua",
            "local h = loadfile('helper.lua')()\n"
            "assert(arg[0] == 'lib/main.lua' and arg[1] == 'a b' and arg[2] == '3')\n"
            "assert(type(class) == 'function' and type(std.string) == 'table')\n"
            "print('twice', h.twice(tonumber(arg[2])))\n");
  result r = run_zelko_lua(dir, "lib/main.lua 'a b' 3");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "twice\t6\n");
}

TEST(ZelkoLuaTest, AGamesStrictGlobalsStillGetTheArguments) {
  // The game's import.lua (in its bundle's scripts) ends with a strict mode
  // that refuses every new global: the host's `arg` still arrives.
  std::ifstream in(std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/foundation/scripting/lua/import.lua");
  std::stringstream import;
  import << in.rdbuf();
  temp_dir dir;
  dir.write("game/script/import.lua",
            import.str() +
                "setmetatable(_G, { __newindex = function(t, k) error('undeclared global ' .. k, 2) end })\n");
  dir.write("game/main.lua",
            "assert(arg[1] == 'x')\n"
            "assert(not pcall(function() fresh_global = 1 end))\n"
            "print('seed', zelko.pRandom() ~= nil)\n");
  result r = run_zelko_lua(
      dir, "--bundle '" + dir.file("game") + "' --documents '" + dir.file("docs") + "' game/main.lua x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "seed\ttrue\n") << r.err;
}

TEST(ZelkoLuaTest, AScriptErrorExitsOneWithTheReport) {
  temp_dir dir;
  dir.write("bad.lua", "local function f() error('broken here') end\nf()\n");
  result r = run_zelko_lua(dir, "bad.lua");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken here"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".f.bad.lua:1\n"), std::string::npos) << r.err;
  dir.write("syntax.lua", "local = \n");
  EXPECT_EQ(run_zelko_lua(dir, "syntax.lua").status, 1);
  EXPECT_EQ(run_zelko_lua(dir, "missing.lua").status, 1);
  EXPECT_EQ(run_zelko_lua(dir, "").status, 2);
  EXPECT_EQ(run_zelko_lua(dir, "--nope x.lua").status, 2);
}

TEST(ZelkoLuaTest, RefusesScriptNamesOutsideItsFolders) {
  temp_dir dir;
  dir.write("secret.lua", "return 1\n");
  dir.write("sub/main.lua",
            "assert(loadfile('../secret.lua') == nil)\n"
            "assert(loadfile('/etc/passwd') == nil)\n");
  result r = run_zelko_lua(dir, "sub/main.lua");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ZelkoLuaTest, ReadsTheBundleScriptsThroughTheFileSystem) {
  std::string bundle = std::string(std::getenv("ZELKO_BINARY_DIR")) + "/demo/bundle";
  temp_dir dir;
  dir.write("check.lua",
            "assert(type(loadfile('xv/start.lua')) == 'function')\n"
            "assert(type(loadfile('import.lua')) == 'function')\n");
  result r = run_zelko_lua(dir, "--bundle '" + bundle + "' --documents '" + dir.file("docs") + "' check.lua");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ZelkoLuaTest, BuildsTheApplicationsFilesWithoutABundleArgument) {
  // Only --documents: the bundle is the demo bundle, and the Documents
  // folder's downloads come first, as they do for zelko.
  temp_dir dir;
  dir.write("docs/tmp/home/script/downloaded.lua", "return 'from documents'\n");
  dir.write("docs/tmp/etc/config.json",
            R"({"global": {"urlroot": "http://127.0.0.1:1/documents-root"}})");
  dir.write("check.lua",
            "assert(loadfile('downloaded.lua')() == 'from documents')\n"
            "assert(type(loadfile('xv/start.lua')) == 'function')\n"
            "assert(zelko.pUpdateAgent.instance() ~= nil)\n");
  result r = run_zelko_lua(dir, "--documents '" + dir.file("docs") + "' check.lua");
  EXPECT_EQ(r.status, 0) << r.err;
  // The update agent found its endpoints in the configuration.
  EXPECT_NE(r.err.find("url root: http://127.0.0.1:1/documents-root"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no application configuration"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zelko::test
