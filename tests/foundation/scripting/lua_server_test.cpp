// The Lua server: creation, init, running chunks, error reports, loadfile,
// the kx table, call stacks and memory lines.
#include <functional>
#include <regex>

#include "app/composition.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/lua/binding.h"
#include "foundation/scripting/registrar.h"
#include "foundation/scripting/registration.h"
#include "foundation/scripting/transient.h"
#include "lua_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "shapes.h"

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

// Lets the allocations of a state fail on demand: each then raises "not
// enough memory" where the state allocated.
class failing_allocations {
 public:
  explicit failing_allocations(lua_State* L) : L_(L) {
    real_ = lua_getallocf(L, &real_ud_);
    lua_setallocf(L, &alloc, this);
  }
  ~failing_allocations() { lua_setallocf(L_, real_, real_ud_); }
  failing_allocations(const failing_allocations&) = delete;
  failing_allocations& operator=(const failing_allocations&) = delete;

  bool fail = false;

 private:
  static void* alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<failing_allocations*>(ud);
    if (self->fail && nsize > osize) return nullptr;
    return self->real_(self->real_ud_, ptr, osize, nsize);
  }
  lua_State* L_;
  lua_Alloc real_;
  void* real_ud_ = nullptr;
};

int twice(int v) { return 2 * v; }

TEST_F(LuaServerTest, RegistrationWhoseAllocationsFailIsLoggedAndLeftOut) {
  // Registration runs outside any script: an allocation that fails there
  // costs that registration and a log line, and the server goes on.
  struct step {
    const char* name;
    std::function<void()> run;
    const char* line;
    const char* check;  // true once the registration was made
  };
  const step steps[] = {
      {"a class", [&] { server->register_class("alloc::Failing", "NULL"); },
       "register_class alloc::Failing failed: not enough memory",
       "alloc ~= nil and alloc.Failing ~= nil and alloc.Failing.__name == 'alloc::Failing'"},
      {"a constant", [&] { server->register_constant("alloc::FAILING", 3, nullptr); },
       "register_constant alloc::FAILING failed: not enough memory", "alloc ~= nil and alloc.FAILING == 3"},
      {"a global function", [&] { script::registrar(server.get()).global<&twice>("twice"); },
       "register_class_static_function twice failed: not enough memory", "twice ~= nil and twice(4) == 8"},
  };
  failing_allocations allocations(server->state());
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    log_capture log;
    allocations.fail = true;
    s.run();
    allocations.fail = false;
    EXPECT_EQ(log.messages("LUA"), std::vector<std::string>{s.line});
    EXPECT_EQ(eval(s.check), "false");
    s.run();
    EXPECT_EQ(eval(s.check), "true");
  }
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

// An engine object whose script method takes a text: the call makes a
// string on the script side.
class callback_object : public script::pScriptable {
 public:
  static inline int alive = 0;
  callback_object() { ++alive; }
  ~callback_object() override { --alive; }
  void ping(const char* text) {
    static script::proc_info* pi =
        script::detail::t_proc_info_impl("callback_object", "ping", &callback_object::ping);
    invoke_script(pi, nullptr, text);
  }
};

}  // namespace zelko::test

ZELKO_SCRIPT_CLASS(zelko::test::callback_object, void)

namespace zelko::test {
namespace {

// An engine function that calls back into the script.
void ping_it(callback_object* obj) { obj->ping("nested"); }

// A new object for each call (a text argument takes the general way
// through the binding).
pPtr<callback_object> make_named(const char*) { return pPtr<callback_object>(new callback_object()); }

class ScriptEntryTest : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    script::registrar r(server.get());
    r.cls<callback_object>().creator();
    r.global<&ping_it>("ping_it");
    r.global<&make_named>("make_named");
  }
  // The engine object of the wrapper in the global name.
  callback_object* object_of(const char* name) {
    lua_State* L = server->state();
    lua_getglobal(L, name);
    lua_rawgeti(L, -1, 1);
    auto* record = static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return record ? static_cast<callback_object*>(*record) : nullptr;
  }
  size_t reports_with(const std::string& text) {
    size_t n = 0;
    for (const std::string& r : host.reports()) n += r.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(ScriptEntryTest, AnErrorInTheCallbacksLookUpIsAScriptError) {
  // A class that refuses to read a field it does not have, a common way
  // to catch misspelt names: the engine's look-up of a callback the class
  // lacks is refused too.
  ASSERT_TRUE(run("Strict = class(zelko.test.callback_object)\n"
                  "Strict.__index = function(t, k)\n"
                  "  local v = rawget(Strict, k)\n"
                  "  if v == nil then error('strict: no field ' .. k) end\n"
                  "  return v\n"
                  "end\n"
                  "strict = Strict.new()\n"
                  "Plain = class(zelko.test.callback_object)\n"
                  "function Plain:ping(text) pinged = text end\n"
                  "plain = Plain.new()\n"));
  callback_object* strict = object_of("strict");
  ASSERT_NE(strict, nullptr);
  int top = lua_gettop(server->state());
  strict->ping("hello");
  ASSERT_EQ(host.reports().size(), 1u);
  const std::string& r = host.reports()[0];
  EXPECT_EQ(r.find("[string \"test\"]:4: strict: no field ping\n"), 0u) << r;
  // The levels are the script's: the handler, error and the __index, and
  // no engine level beneath them.
  EXPECT_EQ(r.substr(r.find('\n') + 1),
            "0.(trunk).=[C]:-1\n1.error.=[C]:-1\n2.(trunk).test:4\n") << r;
  EXPECT_EQ(lua_gettop(server->state()), top);
  object_of("plain")->ping("again");
  EXPECT_EQ(eval("pinged"), "again");
  EXPECT_EQ(host.reports().size(), 1u);
  // A callback the engine makes while a chunk runs: the report goes down
  // to the chunk's own level and no further.
  host.clear_reports();
  EXPECT_TRUE(run("function Plain:ping(text) error('failed ' .. text) end\n"
                  "local function outer() ping_it(plain) end\n"
                  "outer()\n",
                  "chunk"));
  ASSERT_EQ(host.reports().size(), 1u);
  const std::string& nested = host.reports()[0];
  EXPECT_EQ(nested.find("[string \"chunk\"]:1: failed nested\n"), 0u) << nested;
  EXPECT_NE(nested.find("\n2.(trunk).chunk:1\n3.ping_it.=[C]:-1\n4.outer.chunk:2\n"),
            std::string::npos)
      << nested;
  EXPECT_EQ(nested.substr(nested.size() - 18), "5.(trunk).chunk:3\n") << nested;
}

TEST_F(ScriptEntryTest, AFinalizerThatFailsWhileTheEngineCallsInIsAScriptError) {
  // The collector runs a script's finalizers on allocations, and the
  // error of one is raised where the allocation was made: the engine's
  // calls into the script state must be protected wherever they allocate.
  ASSERT_TRUE(run("Counter = class(zelko.test.callback_object)\n"
                  "calls = 0\n"
                  "function Counter:ping(text) calls = calls + 1 end\n"
                  "counter = Counter.new()\n"));
  callback_object* counter = object_of("counter");
  ASSERT_NE(counter, nullptr);
  char rec[64] = {};
  struct entry {
    const char* name;
    std::function<void()> call;
  };
  const std::vector<entry> entries = {
      {"a callback with a text", [&] { counter->ping("text"); }},
      {"an event's scope", [&] { script::transient_scope scope(&rec, sizeof rec); }},
      {"a watch", [&] {
         script::watch_object(&rec, sizeof rec);
         script::unwatch_object(&rec);
       }},
      {"a script run", [&] { run("local t = {}"); }},
  };
  const std::string arm =
      "collectgarbage('stop')\n"
      "for i = 1, 200 do\n"
      "  local p = newproxy(true)\n"
      "  getmetatable(p).__gc = function() error('finalizer fails') end\n"
      "end\n"
      "collectgarbage('restart')\n";
  for (const entry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(run(arm));
    host.clear_reports();
    int top = lua_gettop(server->state());
    for (int i = 0; i < 20000; ++i) e.call();
    EXPECT_EQ(lua_gettop(server->state()), top);
    // Whatever finalizers are left fail inside a script's own call.
    for (int i = 0; i < 400 && !run("collectgarbage()"); ++i) {
    }
    EXPECT_TRUE(run("collectgarbage()"));
    EXPECT_EQ(reports_with("finalizer fails"), host.reports().size());
  }
  // The callback ran whenever its call was not the one a finalizer broke.
  EXPECT_GT(std::stoi(eval("calls")), 19000);
  EXPECT_TRUE(run("x = 1"));
}

TEST_F(ScriptEntryTest, AScriptErrorThatUnwindsABoundCallGivesBackWhatTheCallHeld) {
  // A script error can unwind a bound call while it pushes its result: an
  // allocation that runs out of memory or runs a finalizer that fails, or,
  // as here, a metamethod of the object map that refuses the new wrapper.
  // The call's depth level and the new object's count must come back:
  // nested calls stop at 120 levels, so lost levels would make every later
  // call fail.
  ASSERT_TRUE(run("getmetatable(cpp_object_map).__newindex = function() error('the map refuses') end"));
  const int alive = callback_object::alive;
  for (int i = 0; i < 200; ++i) {
    const std::string err = eval("select(2, pcall(make_named, 'x'))");
    ASSERT_NE(err.find("the map refuses"), std::string::npos) << err;
  }
  EXPECT_EQ(script::lua::call_depth(), 0);
  EXPECT_EQ(callback_object::alive, alive) << "the objects no script got are gone";
  ASSERT_TRUE(run("getmetatable(cpp_object_map).__newindex = nil"));
  EXPECT_EQ(eval("type(make_named('y'))"), "table");
}

// What the engine keeps of an object the scripts last held: handed back as
// a plain pointer, dropped on request.
pPtr<callback_object> g_kept;
void keep_it(pPtr<callback_object> obj) { g_kept = obj; }
callback_object* kept_one() { return g_kept.get(); }
void drop_kept() { g_kept = nullptr; }

pRecord g_watched;
pRecord* watched_record() { return &g_watched; }
void unwatch_record() { script::unwatch_object(&g_watched); }

// A game whose own import.lua gives class_cast a hook the scripts set.
class GameImportTest : public ::testing::Test {
 protected:
  // The engine's default import.lua, which a game's own starts from.
  static std::string engine_import() {
    const char* src = std::getenv("ZELKO_SOURCE_DIR");
    if (!src) return "";
    pPtr<pBuffer> text = script::file_script_host::read_file(
        std::string(src) + "/engine/foundation/scripting/lua/import.lua");
    return text ? std::string(static_cast<const char*>(text->getData()), static_cast<size_t>(text->size()))
                : std::string();
  }
  void SetUp() override {
    std::string import = engine_import();
    ASSERT_FALSE(import.empty()) << "the engine's import.lua (ZELKO_SOURCE_DIR)";
    import +=
        "function class_cast(cls, o)\n"
        "  setmetatable(o, cls)\n"
        "  local hook = on_cast\n"
        "  if hook then on_cast = nil; hook(o) end\n"
        "end\n";
    dir.write("import.lua", import);
    host.set_echo(false);
    host.add_folder(dir.path());
    server.reset(static_cast<script::pLuaServer*>(script::create_script_server("lua")));
    server->init(&host);
    ASSERT_TRUE(server->initialized());
    script::registrar r(server.get());
    r.cls<callback_object>().creator();
    r.cls<pRecord>().property<&pRecord::x>("x");
    r.global<&make_named>("make_named");
    r.global<&ping_it>("ping_it");
    r.global<&keep_it>("keep_it");
    r.global<&kept_one>("kept_one");
    r.global<&drop_kept>("drop_kept");
    r.global<&watched_record>("watched_record");
    r.global<&unwatch_record>("unwatch_record");
  }
  void TearDown() override {
    g_kept = nullptr;
    script::unwatch_object(&g_watched);
    server.reset();
  }
  bool run(const std::string& code) {
    return server->run_script(code.data(), "test", static_cast<int>(code.size()));
  }

  temp_dir dir;
  script::file_script_host host;
  std::unique_ptr<script::pLuaServer> server;
};

TEST_F(GameImportTest, AnObjectThatEndsWhileClassCastRunsLeavesADeadWrapper) {
  // The game's class_cast runs script code, which may end the very object
  // whose wrapper is being made: the wrapper must not point at it after.
  struct ending {
    const char* name;
    const char* setup;     // makes the object the engine hands out next
    const char* hook;      // ends it from inside class_cast
    const char* hand_out;  // hands it to the script
    const char* use;       // a bound call through the wrapper
  };
  const ending endings[] = {
      {"an object whose last handle the hook drops",
       "keep_it(make_named('x')); collectgarbage(); collectgarbage()", "drop_kept()",
       "kept_one()", "ping_it(w)"},
      {"a watched record whose watch the hook ends",
       "", "unwatch_record()", "watched_record()", "return w:x()"},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.name);
    script::watch_object(&g_watched, sizeof g_watched);
    const int alive = callback_object::alive;
    ASSERT_TRUE(run(std::string(e.setup) + "\n"
                    "on_cast = function(o) " + e.hook + " end\n"
                    "w = " + e.hand_out + "\n"
                    "assert(on_cast == nil, 'class_cast ran the hook')\n"
                    "ok, err = pcall(function() " + e.use + " end)\n"));
    EXPECT_EQ(callback_object::alive, alive) << "the object ended";
    lua_State* L = server->state();
    lua_getglobal(L, "ok");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_getglobal(L, "err");
    const char* err = lua_tostring(L, -1);
    EXPECT_NE(std::string(err ? err : "").find("luaobj[1] not a userdata!"), std::string::npos)
        << (err ? err : "(no error)");
    lua_pop(L, 2);
  }
}

TEST_F(GameImportTest, TablesWhoseMetamethodsRefuseStillTakeTheEngineApi) {
  // A game's import.lua may give the tables that registration fills
  // metamethods: a class library that passes what is written to a class on
  // (they still run), one whose classes are frozen, strict globals. A
  // metamethod's error costs only that access, made raw, and a log line;
  // the engine starts and its classes work.
  struct game {
    const char* name;
    const char* import;  // added to the engine's import.lua
    const char* use;     // besides making and using an engine object
    const char* line;    // the log line of a refused access; none when null
  };
  const game games[] = {
      {"classes that pass writes on",
       "written = {}\n"
       "local plain_class = class\n"
       "function class(base)\n"
       "  local c = plain_class(base)\n"
       "  getmetatable(c).__newindex = function(t, k, v) written[k] = true; rawset(t, k, v) end\n"
       "  return c\n"
       "end\n",
       "assert(written.__cppclass and written.initialize and written.x, 'the metamethod saw the writes')",
       nullptr},
      {"frozen classes",
       "local plain_class = class\n"
       "function class(base)\n"
       "  local c = plain_class(base)\n"
       "  getmetatable(c).__newindex = function(t, k) error('frozen class ' .. tostring(k), 0) end\n"
       "  return c\n"
       "end\n",
       "", "set zelko::pRandom.__cppclass failed, written raw: frozen class __cppclass"},
      {"globals that refuse new names",
       "setmetatable(_G, {__newindex = function(t, k) error('undeclared global ' .. tostring(k), 0) end})\n", "",
       "set _G.zelko failed, written raw: undeclared global zelko"},
      {"globals that refuse reads of missing names",
       "setmetatable(_G, {__index = function(t, k) error('undeclared read ' .. tostring(k), 0) end})\n", "",
       "get _G.zelko failed, read raw: undeclared read zelko"},
      {"globals that refuse reads, without an object map",
       "cpp_object_map = nil\n"
       "setmetatable(_G, {__index = function(t, k) error('undeclared read ' .. tostring(k), 0) end})\n", "",
       "get _G.cpp_object_map failed, read raw: undeclared read cpp_object_map"},
  };
  sys::compose_engine();
  for (const game& g : games) {
    SCOPED_TRACE(g.name);
    server.reset();
    dir.write("import.lua", engine_import() + g.import);
    log_capture log;
    server.reset(static_cast<script::pLuaServer*>(script::create_script_server("lua")));
    server->init(&host);
    ASSERT_TRUE(server->initialized());
    script::register_all(server.get());
    EXPECT_TRUE(run("local r = zelko.pRandom.new()\n"
                    "r:initialize(7)\n"
                    "local v = r:random(1, 10)\n"
                    "assert(v >= 1 and v <= 10, 'random ' .. tostring(v))\n"
                    "assert(rawget(zelko.pRandom, '__cppclass') == true)\n" +
                    std::string(g.use)))
        << testing::PrintToString(host.reports());
    const std::vector<std::string> lines = log.messages("LUA");
    if (g.line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), g.line), lines.end()) << testing::PrintToString(lines);
    } else {
      EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    }
  }
}

}  // namespace
}  // namespace zelko::test
