// The Lua server: creation, init, running chunks, error reports, loadfile,
// the kx table, call stacks and memory lines.
#include <regex>

#include "foundation/scriptable.h"
#include "foundation/scripting/registrar.h"
#include "lua_fixture.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

using script::create_script_server;
using script::get_lua_server;

TEST(ScriptServerTest, CreatedByName) {
  std::unique_ptr<script::pScriptServer> lua(create_script_server("lua"));
  ASSERT_NE(lua, nullptr);
  EXPECT_EQ(get_lua_server(), lua.get());
  for (const char* name : {"", "python", "LUA"}) {
    EXPECT_EQ(create_script_server(name), nullptr) << name;
  }
  EXPECT_EQ(create_script_server(nullptr), nullptr);
}

TEST(ScriptServerTest, InitWithoutImportLogsAndStaysUninitialised) {
  log_capture log;
  script::file_script_host host;
  host.set_echo(false);
  std::unique_ptr<script::pLuaServer> lua(static_cast<script::pLuaServer*>(create_script_server("lua")));
  lua->init(&host);
  EXPECT_FALSE(lua->initialized());
  EXPECT_EQ(log.messages("LUA"),
            std::vector<std::string>{
                "pLuaServer init error: run defclass.lua failed! can not open file import.lua"});
  // The server still runs scripts and registers classes with plain tables.
  EXPECT_TRUE(lua->register_class("a::B", "NULL"));
  std::string code = "assert(a.B.__name == 'a::B')";
  EXPECT_TRUE(lua->run_script(code.data(), "t", static_cast<int>(code.size())));
}

TEST(ScriptServerTest, FailingImportIsLogged) {
  log_capture log;
  script::file_script_host host;
  host.set_echo(false);
  host.set_opener([](const char*) {
    std::string bad = "error('nope')";
    return pPtr<pBuffer>(new pBuffer(bad.data(), static_cast<int32_t>(bad.size())));
  });
  std::unique_ptr<script::pLuaServer> lua(static_cast<script::pLuaServer*>(create_script_server("lua")));
  lua->init(&host);
  EXPECT_FALSE(lua->initialized());
  ASSERT_EQ(log.messages("LUA").size(), 1u);
  EXPECT_NE(log.messages("LUA")[0].find("run defclass.lua failed! [string \"import.lua\"]:1: nope"),
            std::string::npos);
}

using LuaServerTest = lua_fixture;

TEST_F(LuaServerTest, GlobalsAfterInit) {
  EXPECT_EQ(eval("type(cpp_object_map)"), "table");
  EXPECT_EQ(eval("type(class_cast)"), "function");
  EXPECT_EQ(eval("type(class)"), "function");
  EXPECT_EQ(eval("type(pb.varint_encoder)"), "function");
  EXPECT_EQ(eval("type(kx.cstr)..type(kx.get_all_state_stack)..type(kx.unref)"),
            "functionfunctionfunction");
  EXPECT_EQ(eval("select('#', kx.unref({}))"), "0");
  EXPECT_EQ(eval("select('#', kx.cstr(0))"), "0");
}

TEST_F(LuaServerTest, SyntaxErrorReportIsTheMessageOnly) {
  int top = lua_gettop(server->state());
  EXPECT_FALSE(run("local = 1", "xv/start.lua"));
  ASSERT_EQ(host.reports().size(), 1u);
  const std::string& r = host.reports()[0];
  EXPECT_EQ(r.find("[string \"xv/start.lua\"]:1:"), 0u) << r;
  EXPECT_EQ(r.back(), '\n');
  EXPECT_EQ(r.find('\n'), r.size() - 1) << "no level lines: " << r;
  EXPECT_EQ(lua_gettop(server->state()), top);
}

TEST_F(LuaServerTest, RunErrorReportListsEveryLevel) {
  std::string chunk(80, 'c');  // a long chunk name is cut to 60 characters
  int top = lua_gettop(server->state());
  EXPECT_FALSE(run("local function inner() error('deep') end\n"
                   "local function outer() inner() end\n"
                   "outer()\n",
                   chunk.c_str()));
  ASSERT_EQ(host.reports().size(), 1u);
  std::string r = host.reports()[0];
  EXPECT_NE(r.find("deep\n"), std::string::npos) << r;
  std::regex line(R"((\d+)\.([^.\n]+)\.([^\n]*):(-?\d+))");
  int expected = 0;
  size_t pos = r.find('\n') + 1;
  int lines = 0;
  while (pos < r.size()) {
    size_t end = r.find('\n', pos);
    std::string l = r.substr(pos, end - pos);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_EQ(std::stoi(m[1]), expected++);
    EXPECT_LE(m[3].str().size(), 60u);
    pos = end + 1;
    ++lines;
  }
  EXPECT_GE(lines, 4);  // handler, error, inner, outer, main chunk
  EXPECT_NE(r.find(".inner." + chunk.substr(0, 60) + ":1\n"), std::string::npos) << r;
  EXPECT_NE(r.find(".(trunk)." + chunk.substr(0, 60) + ":3\n"), std::string::npos) << r;
  // Many failures leave no leftovers on the stack.
  for (int i = 0; i < 50; ++i) run("error('x')");
  EXPECT_EQ(lua_gettop(server->state()), top);
  EXPECT_TRUE(run("x = 1"));
}

TEST_F(LuaServerTest, LoadfileThroughTheHost) {
  host.set_opener([](const char* name) -> pPtr<pBuffer> {
    std::string text;
    if (std::string(name) == "good.lua") text = "return 40 + 2";
    if (std::string(name) == "bad.lua") text = "return +";
    if (text.empty()) return {};
    return pPtr<pBuffer>(new pBuffer(text.data(), static_cast<int32_t>(text.size())));
  });
  EXPECT_EQ(eval("loadfile('good.lua')()"), "42");
  EXPECT_EQ(eval("select('#', loadfile('missing.lua'))"), "0");
  EXPECT_EQ(eval("type(loadfile('bad.lua'))"), "string");
  EXPECT_EQ(eval("loadfile('ignored', 'good.lua')()"), "42") << "the last argument is the name";
  EXPECT_NE(eval("loadfile()").find("bad argument"), std::string::npos);
}

TEST_F(LuaServerTest, CallStackOutsideAnyCall) {
  EXPECT_EQ(server->get_call_stack(), "call stack:\nlstate:0\n");
  EXPECT_TRUE(run("stack = kx.get_all_state_stack()"));
  std::string s = eval("stack");
  EXPECT_EQ(s.find("call stack:\nlstate:0\n0."), 0u) << s;
}

TEST_F(LuaServerTest, MemoryLine) {
  std::regex line(R"(Script: mem\[\d+\.\dM/0M\] refObj\[0\])");
  EXPECT_TRUE(std::regex_match(server->get_memory_info(), line)) << server->get_memory_info();
}

TEST_F(LuaServerTest, CstrTakesTextsNeverNumbersAsAddresses) {
  // Even the number of a real address is refused: a script cannot tell it
  // from any other number, and reading at one reads whatever lies there.
  static const char text[] = "engine text";
  lua_State* L = server->state();
  lua_pushnumber(L, static_cast<double>(reinterpret_cast<uintptr_t>(text)));
  lua_setglobal(L, "addr");
  EXPECT_NE(eval("select(2, pcall(kx.cstr, addr))").find("kx.cstr argument [1]: a number is no address"),
            std::string::npos);
  EXPECT_EQ(eval("kx.cstr('engine text\\0tail')"), "engine text");
  EXPECT_EQ(eval("select('#', kx.cstr(nil))"), "0");
}

}  // namespace

// The application's part in error reports: its on_error calls the script
// hook "on_error".
class app_object : public script::pScriptable {
 public:
  void on_error(const char* text) {
    static script::proc_info* pi =
        script::detail::t_proc_info_impl("pApp", "on_error", &app_object::on_error);
    invoke_script(pi, nullptr, text);
  }
};

}  // namespace zelko::test

ZELKO_SCRIPT_CLASS(zelko::test::app_object, void)

namespace zelko::test {
namespace {

class recursing_host : public script::file_script_host {
 public:
  void on_error(const char* report) override {
    ++calls;
    file_script_host::on_error(report);
    if (app) app->on_error(report);
  }
  app_object* app = nullptr;
  int calls = 0;
};

TEST(ScriptErrorTest, AnErrorInsideTheOnErrorHookDoesNotRecurse) {
  log_capture log;
  recursing_host host;
  host.set_echo(false);
  host.add_folder(std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/engine/foundation/scripting/lua");
  std::unique_ptr<script::pLuaServer> lua(static_cast<script::pLuaServer*>(create_script_server("lua")));
  lua->init(&host);
  script::registrar(lua.get()).cls<app_object>().creator();
  std::string code =
      "app = zelko.test.app_object.new()\n"
      "function app:on_error(text) seen = text; error('again') end\n";
  ASSERT_TRUE(lua->run_script(code.data(), "app", static_cast<int>(code.size())));
  lua_State* L = lua->state();
  lua_getglobal(L, "app");
  lua_rawgeti(L, -1, 1);
  host.app = static_cast<app_object*>(*static_cast<void**>(lua_touserdata(L, -1)));
  lua_pop(L, 2);
  std::string failing = "error('first')";
  EXPECT_FALSE(lua->run_script(failing.data(), "start", static_cast<int>(failing.size())));
  EXPECT_EQ(host.calls, 1);
  ASSERT_EQ(host.reports().size(), 1u);
  EXPECT_NE(host.reports()[0].find("first"), std::string::npos);
  EXPECT_EQ(log.messages("lua").size(), 1u);
  // The hook ran with the report, and the next error is reported again.
  lua_getglobal(L, "seen");
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("first"), std::string::npos);
  lua_pop(L, 1);
  EXPECT_FALSE(lua->run_script(failing.data(), "start", static_cast<int>(failing.size())));
  EXPECT_EQ(host.calls, 2);
  host.app = nullptr;
}

}  // namespace
}  // namespace zelko::test
