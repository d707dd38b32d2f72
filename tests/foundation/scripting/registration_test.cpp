// The registration operations: nested names, class tables, statics,
// constants, the descriptor checks and the fatal registration errors.
#include "foundation/scripting/builders.h"
#include "foundation/scripting/registrar.h"
#include "lua_fixture.h"
#include "shapes.h"

namespace zelko::test {
namespace {

void dummy() {}
void* fn_addr() { return reinterpret_cast<void*>(&dummy); }

struct plain_ref : pRef {};
pPtr<plain_ref> handle_of_plain() { return {}; }
void takes_char(char*) {}
void takes_float(float*) {}
void takes_record(pRecord) {}
int* returns_int_ptr() { return nullptr; }
pRecord returns_record() { return {}; }
std::string returns_string(char*, pRecord) { return {}; }

}  // namespace
}  // namespace zelko::test

ZELKO_SCRIPT_VALUE(zelko::test::plain_ref, void)

namespace zelko::test {
namespace {

using script::detail::t_proc_info_impl;
using RegistrationTest = lua_fixture;
using RegistrationDeathTest = lua_fixture;

// A name with "::" becomes nested tables, so "zelko::world::pObject" is reached as
// zelko.world.pObject, and the base "NULL" gives a class with no base. pText finds hello through
// its base even though hello was added after pText was registered. register_class_dtor returns
// false for a class that was never registered.
TEST_F(RegistrationTest, ClassTablesAtNestedNames) {
  ASSERT_TRUE(server->register_class("zelko::world::pObject", "NULL"));
  EXPECT_EQ(eval("zelko.world.pObject.__name"), "zelko::world::pObject");
  EXPECT_EQ(eval("tostring(zelko.world.pObject.__cppclass)"), "true");
  ASSERT_TRUE(server->register_class("zelko::world::pText", "zelko::world::pObject"));
  EXPECT_TRUE(run("function zelko.world.pObject.hello() return 'hi' end"));
  EXPECT_EQ(eval("zelko.world.pText.hello()"), "hi") << "class tables inherit from their base";
  EXPECT_FALSE(server->register_class_dtor("zelko::nothing", &script::detail::t_scriptable_dtor_impl<pRecord>));
}

// A null base and an empty base are both taken as no base. Registering the same name again builds
// a fresh table, so fields set from scripts, such as mark, are lost while __name is set again.
TEST_F(RegistrationTest, RegisteringAgainReplacesTheTable) {
  server->register_class("a::B", nullptr);
  EXPECT_TRUE(run("a.B.mark = 1"));
  server->register_class("a::B", "");
  EXPECT_EQ(eval("a.B.mark"), "nil");
  EXPECT_EQ(eval("a.B.__name"), "a::B");
}

// static_fn on a scope with no class creates a table marked like a class, with __name and
// __cppclass. global puts the function straight into the globals instead.
TEST_F(RegistrationTest, StaticsMakeTheirTableOrGoGlobal) {
  script::registrar r(server.get());
  r.static_fn<&pShape::alive>("zelko::debug", "alive");
  EXPECT_EQ(eval("zelko.debug.__name"), "zelko::debug");
  EXPECT_EQ(eval("tostring(zelko.debug.__cppclass)"), "true");
  EXPECT_EQ(eval("type(zelko.debug.alive())"), "number");
  r.global<&pShape::alive>("alive_shapes");
  EXPECT_EQ(eval("type(alive_shapes())"), "number");
}

// The third argument names a reverse table that maps each value back to its full name; with a null
// group only the constant is written. The value is stored as unsigned 32 bits, so NEG formats as
// 4294967295, yet the reverse table is keyed by -1.
TEST_F(RegistrationTest, ConstantsAndReverseTables) {
  server->register_constant("zelko::code_page_gbk", 0, "zelko::code_page");
  server->register_constant("zelko::code_page_utf8", 1, "zelko::code_page");
  server->register_constant("NEG", -1, "signs");
  server->register_constant("PLAIN", 5, nullptr);
  EXPECT_EQ(eval("zelko.code_page_gbk"), "0");
  EXPECT_EQ(eval("zelko.code_page[1]"), "zelko::code_page_utf8");
  EXPECT_EQ(eval("string.format('%d', NEG)"), "4294967295");
  EXPECT_EQ(eval("signs[-1]"), "NEG");
  EXPECT_EQ(eval("PLAIN"), "5");
}

// A char* argument and a pRecord argument are each refused on their own (see
// RefusedArgumentAndResultTypes). Here they sit beside a std::string result, and registration
// still returns true.
TEST_F(RegistrationTest, StringResultsAreAcceptedWhateverTheArguments) {
  server->register_class("t::S", "NULL");
  EXPECT_TRUE(server->register_class_static_function(
      t_proc_info_impl("t::S", "s", &returns_string), fn_addr(), 0));
}

// With a null creator, t.C.new raises an error with an empty text. The gsub strips the
// "chunk:line: " position, leaving "".
TEST_F(RegistrationTest, ConstructorWithoutCreatorRaisesTheEmptyMessage) {
  server->register_class("t::C", "NULL");
  server->register_class_ctor("t::C", nullptr);
  // The message is empty: only the script position stands before it.
  EXPECT_EQ(eval("(select(2, pcall(t.C.new)):gsub('^.*:%d+: ', ''))"), "");
}

// Element 1 of a wrapper table is a userdata that holds the engine pointer; the other tests read
// objects the same way.
TEST_F(RegistrationTest, WrappersOfCollectedObjectsSkipHooks) {
  script::registrar r(server.get());
  test::register_shapes(r);
  pShape* raw = nullptr;
  {
    EXPECT_TRUE(run("s = zelko.test.pShape.new(); function s:on_text(t) seen = t end"));
    lua_State* L = server->state();
    lua_getglobal(L, "s");
    lua_rawgeti(L, -1, 1);
    raw = static_cast<pShape*>(*static_cast<void**>(lua_touserdata(L, -1)));
    lua_pop(L, 2);
  }
  // The counted handle keeps the shape alive after its wrapper is collected. Once the wrapper is
  // gone, owner is cleared and fireText returns false without calling the script hook.
  pPtr<pShape> keep(raw);  // the engine keeps it
  EXPECT_TRUE(raw->fireText("one"));
  EXPECT_EQ(eval("seen"), "one");
  EXPECT_TRUE(run("s = nil; collectgarbage(); collectgarbage()"));
  EXPECT_EQ(raw->owner, nullptr);
  EXPECT_FALSE(raw->fireText("two"));
  EXPECT_EQ(eval("seen"), "one");
}

TEST_F(RegistrationTest, TheDestructorHookEndsAnObjectInPlace) {
  script::registrar r(server.get());
  test::register_shapes(r);
  script::pLuaServer::class_record* rec = server->find_class("zelko::test::pShape");
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->dtor, nullptr);
  const int before = pShape::alive();
  // The destructor hook ends the object in place and frees nothing, so stack storage built with
  // placement new is enough. alive falls by 2 because the inner shape's last handle goes with its
  // holder.
  alignas(pShape) unsigned char storage[sizeof(pShape)];
  auto* shape = new (storage) pShape();
  shape->keep(pPtr<pShape>(new pShape()));
  EXPECT_EQ(pShape::alive(), before + 2);
  // The hook runs the class's own destructor: the object and what it held end.
  rec->dtor(storage);
  EXPECT_EQ(pShape::alive(), before);
}

// fireText still returns true when the hook raises. The error becomes one host report whose first
// line is the message, followed by level lines. The stack is left balanced and the next call runs
// normally, so calls ends at 2.
TEST_F(RegistrationTest, AHookErrorIsReportedAndTheEngineCarriesOn) {
  script::registrar r(server.get());
  test::register_shapes(r);
  ASSERT_TRUE(run("L = class(zelko.test.pShape)\n"
                  "function L:on_text(t)\n"
                  "  calls = (calls or 0) + 1\n"
                  "  if t == 'bad' then error('hook failed: ' .. t) end\n"
                  "end\n"
                  "s = L.new()\n"));
  lua_State* L = server->state();
  lua_getglobal(L, "s");
  lua_rawgeti(L, -1, 1);
  auto* raw = static_cast<pShape*>(*static_cast<void**>(lua_touserdata(L, -1)));
  lua_pop(L, 2);
  int top = lua_gettop(L);
  EXPECT_TRUE(raw->fireText("bad"));
  ASSERT_EQ(host.reports().size(), 1u);
  const std::string& report = host.reports()[0];
  EXPECT_EQ(report.substr(0, report.find('\n')), "[string \"test\"]:4: hook failed: bad");
  // The levels of the failing callback follow: the line that raised it.
  EXPECT_NE(report.find(".test:4\n"), std::string::npos) << report;
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_TRUE(raw->fireText("good"));
  EXPECT_EQ(host.reports().size(), 1u);
  EXPECT_EQ(eval("calls"), "2");
}

TEST_F(RegistrationTest, AnEngineDestroyedObjectLeavesNoEntry) {
  script::registrar r(server.get());
  test::register_shapes(r);
  EXPECT_TRUE(run("s = zelko.test.pShape.shared(); addr = s"));
  pShape* shared = pShape::shared();
  EXPECT_EQ(shared->owner, server.get());
  // A recorded object the engine ends: its wrapper loses element 1.
  auto* obj = new pShape();
  pPtr<pShape> h(obj);
  h->peer = obj;
  lua_State* L = server->state();
  // Push it as a scriptable data member read does.
  EXPECT_TRUE(run("holder = zelko.test.pShape.new()"));
  lua_getglobal(L, "holder");
  lua_rawgeti(L, -1, 1);
  auto* holder = static_cast<pShape*>(*static_cast<void**>(lua_touserdata(L, -1)));
  lua_pop(L, 2);
  holder->peer = obj;
  // rawequal shows that two reads of the same pointer give the same wrapper, because the object is
  // recorded.
  EXPECT_TRUE(run("p = holder:peer(); assert(rawequal(p, holder:peer()))"));
  EXPECT_EQ(obj->owner, server.get());
  holder->peer = nullptr;
  // Once the engine ends obj, its wrapper loses element 1, and a bound call through p fails with
  // the userdata message instead of reaching freed memory.
  h.release();
  EXPECT_EQ(eval("rawget(p, 1)"), "nil");
  EXPECT_EQ(eval("select(2, pcall(p.name, p))"), "get pObject ptr error: luaobj[1] not a userdata!");
  shared->owner = nullptr;
}

// Each binding gets a script function of its own while some are free; the
// ones made after that reach theirs through the closure, and a closed
// server gives its own back.
TEST_F(RegistrationTest, MoreBindingsThanDirectEntries) {
  // 4200 bindings outnumber the direct entries. add0 and add4199 check both kinds, and the
  // argument error names the binding. The second round runs on a fresh server after reset and
  // SetUp, so the entries the closed server gave back must be usable again.
  constexpr int kMany = 4200;
  for (int round = 0; round < 2; ++round) {
    script::registrar r(server.get());
    auto shape = r.cls<pShape>().creator();
    for (int i = 0; i < kMany; ++i) shape.member<&pShape::add>(("add" + std::to_string(i)).c_str());
    EXPECT_EQ(eval("zelko.test.pShape.new():add0(1, 2)"), "3");
    EXPECT_EQ(eval("zelko.test.pShape.new():add4199(3, 4)"), "7");
    EXPECT_EQ(eval("select(2, pcall(zelko.test.pShape.add4199, zelko.test.pShape.new(), 'x'))"),
              "lua2cpp get number prarmeter [2] error in add4199!");
    server.reset();
    SetUp();
  }
}

// Each death test matches a regular expression, so brackets and stars in the expected text are
// escaped.
TEST_F(RegistrationDeathTest, BaseNotRegistered) {
  EXPECT_DEATH(server->register_class("a::B", "a::Nope"),
               "register_class \\[a::B\\] baseclass \\[a::Nope\\] not register");
}

// plain_ref is declared with ZELKO_SCRIPT_VALUE and is not a pScriptable, so a pPtr to it as a
// result is refused.
TEST_F(RegistrationDeathTest, CountedHandleOfANonScriptableClass) {
  server->register_class("t::P", "NULL");
  EXPECT_DEATH(server->register_class_member_function(
                   t_proc_info_impl("t::P", "h", &handle_of_plain), fn_addr(), 0),
               "register_class_member_function error\\[t::P.h\\]\\[return ptr pObject must be "
               "pScriptable's child class\\]");
}

// Each signature trips one check. The message shows the argument index and its type name, printed
// as (null) for char*, followed by the list of accepted pointer types. A result that is a pointer
// other than void* or const char*, or a plain struct by value, is refused with its own message.
TEST_F(RegistrationDeathTest, RefusedArgumentAndResultTypes) {
  server->register_class("t::P", "NULL");
  EXPECT_DEATH(server->register_class_static_function(t_proc_info_impl("t::P", "c", &takes_char),
                                                      fn_addr(), 0),
               "register_class_static_function error \\[t::P.c\\]\\[\\[0\\]\\[\\(null\\)\\]void\\*/"
               "const char\\*/int32\\*/uint32\\*\\]");
  EXPECT_DEATH(server->register_class_static_function(t_proc_info_impl("t::P", "f", &takes_float),
                                                      fn_addr(), 0),
               "void\\*/const char\\*/int32\\*/uint32\\*");
  EXPECT_DEATH(server->register_class_static_function(t_proc_info_impl("t::P", "r", &takes_record),
                                                      fn_addr(), 0),
               "\\[0\\]\\[zelko::test::pRecord\\]");
  EXPECT_DEATH(server->register_class_static_function(
                   t_proc_info_impl("t::P", "i", &returns_int_ptr), fn_addr(), 0),
               "builtin result type is not 'void \\*' or 'const char \\*'");
  EXPECT_DEATH(server->register_class_static_function(
                   t_proc_info_impl("t::P", "v", &returns_record), fn_addr(), 0),
               "unkown error zelko::test::pRecord");
}

TEST_F(RegistrationDeathTest, OperationsOnUnregisteredClasses) {
  EXPECT_DEATH(server->register_class_ctor("no::Such", nullptr),
               "register_class_ctor use class not registered");
  EXPECT_DEATH(server->register_class_member_function(
                   t_proc_info_impl("no::Such", "add", &pShape::add), fn_addr(), 0),
               "register_class_member_function use not registered class");
}

// Registration accepts the pRecord result. The failure comes only when the call tries to push an
// object of a class that was never registered.
TEST_F(RegistrationDeathTest, PushingAnUnregisteredClass) {
  script::registrar r(server.get());
  r.cls<pShape>().creator().member<&pShape::record>("record");
  EXPECT_DEATH(run("zelko.test.pShape.new():record()"),
               "push_object class zelko::test::pRecord not registered");
}

}  // namespace
}  // namespace zelko::test
