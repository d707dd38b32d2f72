#include "foundation/scripting/lua/lua_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "foundation/assert.h"
#include "foundation/buffer.h"
#include "foundation/log.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/lua/binding.h"
#include "foundation/scripting/proc_info.h"
#include "foundation/scripting/transient.h"

extern "C" {
#include <lauxlib.h>
#include <luajit.h>
#include <lualib.h>
}

namespace zelko::script {

namespace {

pLuaServer* g_current = nullptr;

[[noreturn]] void crash(const std::string& text) {
  log_message("CRASH", "%s", text.c_str());
  console_print("%s", text.c_str());
  if (text.empty() || text.back() != '\n') console_print("\n");
  std::abort();
}

std::vector<std::string> split_path(const char* name) {
  std::vector<std::string> parts;
  std::string s = name ? name : "";
  size_t start = 0;
  while (true) {
    size_t p = s.find("::", start);
    if (p == std::string::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 2;
  }
  return parts;
}

// The text of the error value at index i.
std::string error_text(lua_State* L, int i) {
  if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
  return std::string("(error object is a ") + luaL_typename(L, i) + " value)";
}

int plain_get(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

int plain_set(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

int absolute(lua_State* L, int i) { return i < 0 && i > LUA_REGISTRYINDEX ? lua_gettop(L) + i + 1 : i; }

// Whether the metatable of the table at t has the field event; an access
// that would run no metamethod is made raw, without a protected call.
bool has_metamethod(lua_State* L, int t, const char* event) {
  if (!lua_getmetatable(L, t)) return false;
  lua_pushstring(L, event);
  lua_rawget(L, -2);
  const bool has = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return has;
}

// Registration reads and fills tables a game's import.lua made or gave a
// metatable: the globals and the class tables its class() returns. Their
// metamethods run as on any access, since a class library may rely on them
// (to pass methods on to subclasses, say); one that raises an error costs
// only itself: the field is then read or written raw, and the error logged.
// owner names the table in that line (empty: the globals). Both run inside
// a registration_step, which covers what they allocate.

// The name of a table for the log: the globals are "_G".
std::string_view shown(std::string_view owner) { return owner.empty() ? std::string_view("_G") : owner; }

// Pushes t[key], t the table at index t.
void get_field(lua_State* L, int t, const char* key, std::string_view owner) {
  t = absolute(L, t);
  if (!has_metamethod(L, t, "__index")) {
    lua_pushstring(L, key);
    lua_rawget(L, t);
    return;
  }
  lua_pushcfunction(L, plain_get);
  lua_pushvalue(L, t);
  lua_pushstring(L, key);
  if (lua_pcall(L, 2, 1, 0) == 0) return;
  log_message("LUA", "get %.*s.%s failed, read raw: %s", static_cast<int>(shown(owner).size()),
              shown(owner).data(), key, error_text(L, -1).c_str());
  lua_pop(L, 1);
  lua_pushstring(L, key);
  lua_rawget(L, t);
}

// t[key] = the value on top, t the table at index t; pops the value.
void set_field(lua_State* L, int t, const char* key, std::string_view owner) {
  t = absolute(L, t);
  if (!has_metamethod(L, t, "__newindex")) {
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, t);
    return;
  }
  lua_pushcfunction(L, plain_set);
  lua_pushvalue(L, t);
  lua_pushstring(L, key);
  lua_pushvalue(L, -4);
  if (lua_pcall(L, 3, 0, 0) != 0) {
    log_message("LUA", "set %.*s.%s failed, written raw: %s", static_cast<int>(shown(owner).size()),
                shown(owner).data(), key, error_text(L, -1).c_str());
    lua_pop(L, 1);
    lua_pushstring(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
  }
  lua_pop(L, 1);
}

// The table that holds the part of the qualified path name that starts at
// offset start: the path before it ("" for the first part, the globals).
std::string_view path_before(const char* name, size_t start) {
  return start == 0 ? std::string_view() : std::string_view(name, start - 2);
}

// Runs one registration step under a protected call: what it does to the
// state allocates (tables, texts, closures), and an allocation may fail or
// run a script's finalizer, either of which raises an error that would end
// the program outside one. The step starts on an empty stack of its own.
// what and name name the step in the log line of such an error; false then.
template <class Step>
bool registration_step(lua_State* L, const char* what, const char* name, Step&& step) {
  using step_type = std::remove_reference_t<Step>;
  auto run = [](lua_State* S) -> int {
    auto* s = static_cast<step_type*>(lua_touserdata(S, 1));
    lua_settop(S, 0);
    (*s)(S);
    return 0;
  };
  const int top = lua_gettop(L);
  if (lua_cpcall(L, run, &step) == 0) return true;
  log_message("LUA", "%s %s failed: %s", what, name, error_text(L, -1).c_str());
  lua_settop(L, top);
  return false;
}

// Pushes the table (or value) at the qualified path; nil when a part is
// missing and create is false. The empty name is the globals table.
void push_path(lua_State* L, const char* name, bool create) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  if (!name || !*name) return;
  size_t start = 0;
  for (const std::string& part : split_path(name)) {
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    get_field(L, -1, part.c_str(), path_before(name, start));
    if (lua_isnil(L, -1) && create) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      set_field(L, -3, part.c_str(), path_before(name, start));
    }
    lua_remove(L, -2);
    start += part.size() + 2;
  }
}

// Pushes the table of a class registered before. A class nobody registered
// is a fault of the registering code (function, at line): it fails the way
// an assertion does, with message.
void push_registered_class(lua_State* L, const char* name, const char* function,
                           const char* message, int line) {
  push_path(L, name, false);
  if (!lua_istable(L, -1)) {
    std::string expr = std::string("lua_istable(_lstate,-1) && \"") + message + "\"";
    assert_fail(expr.c_str(), function, "engine/foundation/scripting/lua/pluaserver", line);
  }
}

// Stores the value on top at the path (creating intermediate tables); pops it.
void store_path(lua_State* L, const char* name) {
  std::vector<std::string> parts = split_path(name);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    get_field(L, -1, parts[i].c_str(), path_before(name, start));
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      set_field(L, -3, parts[i].c_str(), path_before(name, start));
    }
    lua_remove(L, -2);
    start += parts[i].size() + 2;
  }
  lua_pushvalue(L, -2);
  set_field(L, -2, parts.back().c_str(), path_before(name, start));
  lua_pop(L, 2);
}

std::string type_text(const ctype_info& t) {
  static const char* const kNames[] = {"void", "bool", "char", "unsigned char", "short",
                                       "unsigned short", "int", "unsigned int", "int64",
                                       "uint64", "float", "double"};
  std::string base;
  if (t.kind == ck_class) {
    base = t.class_name ? t.class_name : "?";
  } else if (t.kind >= 0 && t.kind < ck_class) {
    base = kNames[t.kind];
  } else {
    base = "kind" + std::to_string(t.kind);
  }
  if (t.indirection == 2) return "pPtr<" + base + ">";
  if (t.indirection == 1) {
    const char* mark = is_untyped_pointer(t) && t.kept_value ? " kept" : t.counted_text ? " counted" : "";
    return (t.is_const ? "const " : "") + base + "*" + mark;
  }
  return base;
}

std::string signature_text(const proc_info* pi) {
  std::string s = "(";
  for (size_t i = 0; i < pi->args.size(); ++i) {
    if (i) s += ", ";
    s += type_text(pi->args[i]);
  }
  s += ")";
  if (!(pi->result.kind == ck_void && pi->result.indirection == 0)) {
    s += " -> " + type_text(pi->result);
  }
  return s;
}

// The registration check of a function descriptor; empty when accepted.
std::string check_descriptor(pLuaServer* server, const proc_info* pi, void* fn) {
  char buf[512];
  if (reinterpret_cast<uintptr_t>(fn) <= 4095) {
    return "virtual table offsets are not bound; register the binding's thunk";
  }
  if (pi->args.size() + (pi->is_member ? 1 : 0) > 20) return "more than 20 argument slots";
  const ctype_info& r = pi->result;
  if (r.kind == ck_class) {
    const char* cn = r.class_name ? r.class_name : "";
    if (std::strcmp(cn, "std::string") == 0 || std::strcmp(cn, "zelko::pBufferString") == 0) {
      return "";
    }
    if (r.indirection == 0) {
      pLuaServer::class_record* rec = server->find_class(cn);
      if (!rec || !rec->dtor) {
        std::snprintf(buf, sizeof(buf), "unkown error %s", cn);
        return buf;
      }
    }
  } else if (r.indirection == 1 && !(r.kind == ck_void || r.kind == ck_char)) {
    return "builtin result type is not 'void *' or 'const char *'";
  }
  for (size_t i = 0; i < pi->args.size(); ++i) {
    const ctype_info& a = pi->args[i];
    if (a.kind == ck_class && a.indirection == 0) {
      std::snprintf(buf, sizeof(buf), "[%d][%s]", static_cast<int>(i), a.class_name ? a.class_name : "(null)");
      return buf;
    }
    if (a.kind != ck_class && a.indirection != 0) {
      bool ok = a.kind == ck_void || (a.kind == ck_char && a.is_const) ||
                ((a.kind == ck_int || a.kind == ck_uint) && !a.is_const);
      if (!ok) {
        std::snprintf(buf, sizeof(buf), "[%d][%s]void*/const char*/int32*/uint32*", static_cast<int>(i),
                      a.class_name ? a.class_name : "(null)");
        return buf;
      }
    }
  }
  return "";
}

// Script global loadfile(name): the host's bytes, compiled under the name.
int lua_loadfile(lua_State* L) {
  int top = lua_gettop(L);
  const char* name = luaL_checkstring(L, top > 0 ? top : 1);
  pLuaServer* server = get_lua_server();
  if (!server || !server->host()) return 0;
  pPtr<pBuffer> buf = server->host()->open_script(name);
  if (!buf) return 0;
  int rc = luaL_loadbuffer(L, static_cast<const char*>(buf->getData()), static_cast<size_t>(buf->size()), name);
  (void)rc;  // the chunk, or the compiler's message
  return 1;
}

// The C text at an address, taken as an untyped-pointer argument is: a
// string gives its own bytes (its text up to the first NUL), nil or 0 gives
// none. Any other number is refused: no number a script holds is the
// address of a text, and reading one would read whatever lies there.
int kx_cstr(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return 0;
    case LUA_TSTRING:
      lua_pushstring(L, lua_tostring(L, 1));
      return 1;
    case LUA_TNUMBER:
      if (lua_tonumber(L, 1) == 0) return 0;
      [[fallthrough]];
    default:
      return luaL_error(L, "kx.cstr argument [1]: a %s is no address: give a string or nil",
                        luaL_typename(L, 1));
  }
}

int kx_get_all_state_stack(lua_State* L) {
  pLuaServer* server = get_lua_server();
  std::string s = server ? server->get_call_stack() : std::string();
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

int kx_unref(lua_State*) { return 0; }

// One engine-to-script call, as method_dispatch receives it.
struct method_call {
  proc_info* pi;
  const uint64_t* args;
  void* result;
  bool called = false;  // the arguments were made and the method called
};

bool has_result(const proc_info* pi) {
  return !(pi->result.kind == ck_void && pi->result.indirection == 0);
}

// Calls the script method that the method_call (light userdata at 3) names,
// of the wrapper that the object map at 1 holds under the key at 2. Runs
// under the engine's protected call: the look-ups may run metamethods (a
// class's own __index), and the arguments' wrappers and texts are made here,
// where the collector may run a script's finalizer; an error from any of
// them is then a script error like the method's own. An object without a
// wrapper, or a wrapper without such a script function, is not called.
int method_dispatch(lua_State* L) {
  auto* call = static_cast<method_call*>(lua_touserdata(L, 3));
  const proc_info* pi = call->pi;
  lua_settop(L, 2);
  lua_gettable(L, 1);
  if (lua_isnil(L, -1)) return 0;
  lua_replace(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, 1, pi->name.c_str());
  if (!lua_isfunction(L, -1) || lua_iscfunction(L, -1)) return 0;
  lua_insert(L, 1);
  const int nargs = static_cast<int>(pi->args.size());
  for (int i = 0; i < nargs; ++i) {
    uint64_t slot = call->args[i];
    lua::cpp2lua(&slot, L, pi->args[i], 0);
  }
  const bool wants_result = has_result(pi);
  // The stack the method's frame may take is had before the call counts as
  // made: growing it later, in the call itself, needs memory too.
  lua_checkstack(L, 256);
  call->called = true;
  lua_call(L, nargs + 1, wants_result ? 1 : 0);
  if (call->result && wants_result) {
    uint64_t slot = 0;
    std::string err;
    if (lua::lua2cpp_value(&slot, L, lua_gettop(L), pi->result, pi->name.c_str(), &err)) {
      size_t size = (pi->result.kind == ck_class || pi->result.indirection) ? sizeof(void*)
                                                                              : pi->result.size;
      std::memcpy(call->result, &slot, size);
    } else {
      log_message("LUA", "invoke_method %s: result not converted: %s", pi->name.c_str(), err.c_str());
    }
  }
  return 0;
}

int run_chunk(lua_State* L);

// A full collection, under lua_cpcall: finalizers run in it.
int collect_garbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

// The report of the error on top of L: the levels of the engine's calls into
// the script (a chunk run, a callback's dispatch) are not the script's.
std::string script_report(lua_State* L) { return lua::make_report(L, {method_dispatch, run_chunk}); }

// Message handler of script callbacks: the error report, as its one result.
// The dispatch beneath the method is the engine's, not a level of the
// callback.
int callback_report(lua_State* L) {
  std::string text = script_report(L);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// One chunk for run_chunk to load and run.
struct chunk_run {
  const char* text = nullptr;
  size_t size = 0;
  const char* name = nullptr;
  int handler_ref = 0;
  bool loaded = false;
  bool ran = false;
  std::string load_report;
};

// Loads the chunk_run's chunk (light userdata at 1) and runs it under the
// handler that reports its errors. Runs under lua_cpcall: loading a chunk
// ends with a step of the collector, which may run a script's finalizer.
int run_chunk(lua_State* L) {
  auto* c = static_cast<chunk_run*>(lua_touserdata(L, 1));
  if (luaL_loadbuffer(L, c->text, c->size, c->name) != 0) {
    c->load_report = script_report(L);
    return 0;
  }
  c->loaded = true;
  lua_rawgeti(L, LUA_REGISTRYINDEX, c->handler_ref);
  lua_insert(L, -2);
  c->ran = lua_pcall(L, 0, 0, lua_gettop(L) - 1) == 0;
  return 0;
}

// Message handler of chunks: delivers the report while the failing levels
// are still on the stack.
int run_report(lua_State* L) {
  std::string text = script_report(L);
  if (pLuaServer* s = get_lua_server()) {
    s->deliver_report(text.c_str());
  } else {
    console_print("unknown lua host error:\n%s\n", text.c_str());
    log_message("lua", "unknown lua host error:\n%s\n", text.c_str());
  }
  return 0;
}

// Keeps a C function in the registry: pushing it from there later makes no
// new closure, so nothing is allocated outside a protected call.
int keep_function(lua_State* L, lua_CFunction fn) {
  lua_pushcfunction(L, fn);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A plain class table, for a state whose "class" function is missing.
void push_fallback_class(lua_State* L, int base_index) {
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  if (base_index) {
    lua_newtable(L);
    lua_pushvalue(L, base_index);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
}

}  // namespace

pLuaServer* get_lua_server() { return g_current; }

pScriptServer* create_script_server(const char* name) {
  if (name && std::strcmp(name, "lua") == 0) return new pLuaServer();
  return nullptr;
}

pLuaServer::pLuaServer() {
  g_current = this;
  state_ = luaL_newstate();
  ZELKO_ASSERT(state_ != nullptr);
  states_.push_back(state_);
  lua_State* L = state_;
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_pb);
  lua_call(L, 0, 0);
  lua_pushcfunction(L, lua_loadfile);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "kx");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "kx");
  }
  static const luaL_Reg kx_functions[] = {{"cstr", kx_cstr},
                                          {"get_all_state_stack", kx_get_all_state_stack},
                                          {"unref", kx_unref},
                                          {nullptr, nullptr}};
  luaL_register(L, nullptr, kx_functions);
  lua_pop(L, 1);
  ref_callback_report_ = keep_function(L, callback_report);
  ref_run_report_ = keep_function(L, run_report);
  ref_method_dispatch_ = keep_function(L, method_dispatch);
}

pLuaServer::~pLuaServer() {
  closing_ = true;
  // Objects the scripts still hold lose their owner before the state goes,
  // so their later destroy() does not reach this server.
  for (auto& [obj, key] : bound_) obj->owner = nullptr;
  bound_.clear();
  lua_State* L = state_;
  state_ = nullptr;
  lua_close(L);
  // A finalizer that lua_close runs may still bind objects (a __gc that
  // plays a sound or makes a node); whatever outlives the state loses its
  // owner as well.
  for (auto& [obj, key] : bound_) obj->owner = nullptr;
  bound_.clear();
  if (g_current == this) g_current = nullptr;
}

void pLuaServer::init(script_handler* host) {
  host_ = host;
  lua_State* L = state_;
  pPtr<pBuffer> buf = host ? host->open_script("import.lua") : pPtr<pBuffer>();
  if (!buf) {
    log_message("LUA", "pLuaServer init error: run defclass.lua failed! %s",
                "can not open file import.lua");
    return;
  }
  int top = lua_gettop(L);
  int rc = luaL_loadbuffer(L, static_cast<const char*>(buf->getData()),
                           static_cast<size_t>(buf->size()), "import.lua");
  if (rc == 0) rc = lua_pcall(L, 0, 0, 0);
  if (rc != 0) {
    const char* msg = lua_tostring(L, -1);
    log_message("LUA", "pLuaServer init error: run defclass.lua failed! %s", msg ? msg : "");
    lua_settop(L, top);
    return;
  }
  initialized_ = registration_step(L, "pLuaServer init:", "reading the globals", [this](lua_State* S) {
    get_field(S, LUA_GLOBALSINDEX, "cpp_object_map", "_G");
    ref_object_map_ = luaL_ref(S, LUA_REGISTRYINDEX);
    get_field(S, LUA_GLOBALSINDEX, "class_cast", "_G");
    ref_class_cast_ = luaL_ref(S, LUA_REGISTRYINDEX);
    get_field(S, LUA_GLOBALSINDEX, "class", "_G");
    ref_class_ = luaL_ref(S, LUA_REGISTRYINDEX);
  });
}

bool pLuaServer::run_script(const char* text, const char* chunk_name, int size) {
  lua_State* L = state_;
  int top = lua_gettop(L);
  chunk_run chunk;
  chunk.text = text;
  chunk.size = size > 0 ? static_cast<size_t>(size) : 0;
  chunk.name = chunk_name;
  chunk.handler_ref = ref_run_report_;
  if (lua_cpcall(L, run_chunk, &chunk) != 0) {
    // Raised outside the chunk's own run: a finalizer that failed as the
    // load ended.
    std::string report = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "script error";
    lua_settop(L, top);
    deliver_report((report + "\n").c_str());
    return false;
  }
  lua_settop(L, top);
  if (!chunk.loaded) {
    deliver_report(chunk.load_report.c_str());
    return false;
  }
  return chunk.ran;
}

bool pLuaServer::invoke_method(pScriptable* obj, proc_info* pi, const uint64_t* args, void* result) {
  last_call_short_of_memory_ = false;
  lua_State* L = state_;
  if (!L) return true;
  int nargs = static_cast<int>(pi->args.size());
  if (!lua_checkstack(L, nargs + 20)) {
    log_message("LUA", "lua_checkstack failed!");
    return true;
  }
  // Outside a protected call only what runs no script code and allocates
  // nothing: an error raised here (by a metamethod, or by a finalizer the
  // collector runs on an allocation) would end the program.
  int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_object_map_);
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return true;
  }
  const int map = lua_gettop(L);
  // The handler beneath the call makes the report while the failing levels
  // are still on the stack, so it shows where in the callback the error
  // arose; it is delivered after the call has unwound.
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_callback_report_);
  const int handler = lua_gettop(L);
  method_call call{pi, args, result};
  auto dispatch = [&] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_method_dispatch_);
    lua_pushvalue(L, map);
    lua_pushlightuserdata(L, map_key(obj));
    lua_pushlightuserdata(L, &call);
    return lua_pcall(L, 3, 0, handler);
  };
  int status = dispatch();
  if (status == LUA_ERRMEM && !call.called) {
    // The script's memory ran out before the method ran (its arguments, a
    // large text, could not be made): one more try after a full collection,
    // since what fills it is often the garbage of earlier calls, texts the
    // script has already let go.
    lua_settop(L, handler);
    if (lua_cpcall(L, collect_garbage, nullptr) != 0) lua_settop(L, handler);
    status = dispatch();
  }
  if (status != 0) {
    // The handler's report is text; an error in the handler itself is too.
    std::string report = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : lua::make_report(L);
    lua_settop(L, top);
    deliver_report(report.c_str());
    // Set after the report, which may call into the script again.
    last_call_short_of_memory_ = status == LUA_ERRMEM && !call.called;
    return true;
  }
  lua_settop(L, top);
  return true;
}

pLuaServer::class_record* pLuaServer::find_class(const char* name) {
  if (!name) return nullptr;
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

bool pLuaServer::register_class(const char* name, const char* base) {
  lua_State* L = state_;
  class_record& rec = classes_[name];
  if (rec.table_ref != LUA_NOREF && rec.table_ref != LUA_REFNIL) {
    luaL_unref(L, LUA_REGISTRYINDEX, rec.table_ref);
  }
  rec = class_record();
  rec.name = name;
  bool has_base = base && *base && std::strcmp(base, "NULL") != 0;
  journal("class " + std::string(name) + " : " + (has_base ? base : "NULL"));
  if (has_base) rec.base = find_class(base);
  return registration_step(L, "register_class", name, [&](lua_State* S) {
    int base_index = 0;
    if (has_base) {
      push_path(S, base, false);
      if (lua_isnil(S, -1)) {
        char buf[512];
        std::snprintf(buf, sizeof(buf), "register_class [%s] baseclass [%s] not register\n", name, base);
        crash(buf);
      }
      base_index = lua_gettop(S);
    }
    lua_rawgeti(S, LUA_REGISTRYINDEX, ref_class_);
    if (has_base) lua_pushvalue(S, base_index);
    if (lua_pcall(S, has_base ? 1 : 0, 1, 0) != 0 || !lua_istable(S, -1)) {
      lua_pop(S, 1);
      push_fallback_class(S, base_index);
    }
    lua_pushboolean(S, 1);
    set_field(S, -2, "__cppclass", name);
    lua_pushstring(S, name);
    set_field(S, -2, "__name", name);
    lua_pushvalue(S, -1);
    store_path(S, name);
    rec.table_ref = luaL_ref(S, LUA_REGISTRYINDEX);
  });
}

bool pLuaServer::register_class_ctor(const char* name, creator_fn creator) {
  return registration_step(state_, "register_class_ctor", name, [&](lua_State* S) {
    push_registered_class(S, name, "register_class_ctor",
                          "register_class_ctor use class not registered", __LINE__);
    journal("ctor " + std::string(name));
    lua_pushlightuserdata(S, reinterpret_cast<void*>(creator));
    lua_pushstring(S, name);
    lua_pushcclosure(S, lua::ctor_closure, 2);
    set_field(S, -2, "ctor", name);
  });
}

bool pLuaServer::register_class_dtor(const char* name, dtor_hook_fn hook) {
  class_record* rec = find_class(name);
  if (!rec) return false;
  rec->dtor = hook;
  journal("dtor " + std::string(name));
  return true;
}

bool pLuaServer::register_class_member_property(property_info* pi) {
  return registration_step(state_, "register_class_member_property", pi->name.c_str(), [&](lua_State* S) {
    push_registered_class(S, pi->class_name.c_str(), "register_class_member_property",
                          "register_class_member_property use not registered class", __LINE__);
    journal("property " + pi->class_name + "." + pi->name + " " + type_text(pi->type) +
            (pi->scriptable ? " scriptable" : ""));
    property_bindings_.push_back(std::make_unique<property_binding>());
    property_binding* pb = property_bindings_.back().get();
    pb->pi = pi;
    lua_pushlightuserdata(S, pi);
    lua_pushlightuserdata(S, pb);
    lua_pushcclosure(S, lua::property_proxy, 2);
    set_field(S, -2, pi->name.c_str(), pi->class_name.c_str());
  });
}

namespace {

// What a member and a static function both must pass before they are bound.
std::string check_function_descriptor(pLuaServer* server, proc_info* pi, void* fn) {
  std::string msg = check_descriptor(server, pi, fn);
  if (msg.empty() && pi->result.indirection == 2 && !pi->result_scriptable) {
    msg = "return ptr pObject must be pScriptable's child class";
  }
  return msg;
}

// Keeps a new binding for the server's life. Its result flags are taken from
// the descriptor before an owned result (holds_result) marks it counted.
binding* add_binding(std::vector<std::unique_ptr<binding>>& bindings, proc_info* pi, void* fn,
                     int holds_result) {
  bindings.push_back(std::make_unique<binding>());
  binding* b = bindings.back().get();
  b->pi = pi;
  b->fn = fn;
  b->counted_result = pi->result.indirection == 2;
  b->hidden_result = pi->result.kind == ck_class && pi->result.indirection == 0;
  if (holds_result) pi->result.indirection = 2;
  return b;
}

// Stops the program when a function cannot be bound: head names the
// registration call and opens the bracket around "<class>.<name>".
[[noreturn]] void binding_crash(const char* head, const proc_info* pi, const std::string& reason) {
  crash(head + pi->class_name + "." + pi->name + "][" + reason + "]");
}

// Sets the field pi->name of the table on top of the stack to the script
// function that calls the binding b.
void set_bound_function(lua_State* L, proc_info* pi, void* fn, binding* b) {
  lua_pushlightuserdata(L, pi);
  lua_pushlightuserdata(L, fn);
  lua_pushlightuserdata(L, b);
  lua_pushcclosure(L, lua::entry_of(b), 3);
  set_field(L, -2, pi->name.c_str(), pi->class_name);
}

}  // namespace

bool pLuaServer::register_class_member_function(proc_info* pi, void* fn, int holds_result) {
  lua_State* L = state_;
  std::string msg = check_function_descriptor(this, pi, fn);
  if (!msg.empty()) binding_crash("register_class_member_function error[", pi, msg);
  binding* b = add_binding(bindings_, pi, fn, holds_result);
  return registration_step(L, "register_class_member_function", pi->name.c_str(), [&](lua_State* S) {
    push_registered_class(S, pi->class_name.c_str(), "register_class_member_function",
                          "register_class_member_function use not registered class", __LINE__);
    if (!lua::prepare_binding(b)) {
      binding_crash("register_class_member_function error[", pi, "ffi_prep_cif failed");
    }
    journal(std::string(virtuals_.count(pi) ? "virtual " : "method ") + pi->class_name + "." +
            pi->name + signature_text(pi) + (holds_result ? " owned" : ""));
    set_bound_function(S, pi, fn, b);
  });
}

bool pLuaServer::register_class_static_function(proc_info* pi, void* fn, int holds_result) {
  lua_State* L = state_;
  std::string msg = check_function_descriptor(this, pi, fn);
  if (!msg.empty()) binding_crash("register_class_static_function error [", pi, msg);
  binding* b = add_binding(bindings_, pi, fn, holds_result);
  if (!lua::prepare_binding(b)) {
    binding_crash("register_class_static_function error [", pi, "ffi_prep_cif failed");
  }
  return registration_step(L, "register_class_static_function", pi->name.c_str(), [&](lua_State* S) {
    if (pi->class_name.empty()) {
      lua_pushvalue(S, LUA_GLOBALSINDEX);
    } else {
      push_path(S, pi->class_name.c_str(), false);
      if (!lua_istable(S, -1)) {
        lua_pop(S, 1);
        register_class(pi->class_name.c_str(), "");
        push_path(S, pi->class_name.c_str(), false);
      }
    }
    journal("static " + (pi->class_name.empty() ? std::string() : pi->class_name + ".") + pi->name +
            signature_text(pi) + (holds_result ? " owned" : ""));
    set_bound_function(S, pi, fn, b);
  });
}

bool pLuaServer::register_constant(const char* name, int32_t value, const char* enum_name) {
  journal("constant " + std::string(name) + " " + std::to_string(value) +
          (enum_name ? " " + std::string(enum_name) : ""));
  return registration_step(state_, "register_constant", name, [&](lua_State* S) {
    lua_pushnumber(S, static_cast<double>(static_cast<uint32_t>(value)));
    store_path(S, name);
    if (enum_name) {
      push_path(S, enum_name, true);
      if (!lua_istable(S, -1)) {
        lua_pop(S, 1);
        lua_newtable(S);
        lua_pushvalue(S, -1);
        store_path(S, enum_name);
      }
      lua_pushstring(S, name);
      lua_rawseti(S, -2, value);
    }
  });
}

bool pLuaServer::bound_elsewhere(pScriptable* obj, const void* record) {
  lua_State* L = state_;
  if (!L || closing_) return false;
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_object_map_);
  bool other = false;
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, map_key(obj));
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);
      other = lua_type(L, -1) == LUA_TUSERDATA && lua_touserdata(L, -1) != record;
    }
  }
  lua_settop(L, top);
  return other;
}

void pLuaServer::end_cast(void* record) {
  for (auto it = casting_.begin(); it != casting_.end(); ++it) {
    if (it->record == record) {
      casting_.erase(it);
      return;
    }
  }
}

void pLuaServer::release_object(pScriptable* obj) {
  // Only an object that ends takes the record being cast with it; one the
  // collector merely unbinds (an older wrapper finalized meanwhile) lives
  // on in the new wrapper.
  if (obj->destroyed) {
    for (const cast_in_progress& c : casting_) {
      if (c.obj == obj) static_cast<object_ud*>(c.record)->addr = nullptr;
    }
  }
  void* key = obj;
  auto it = bound_.find(obj);
  if (it != bound_.end()) {
    key = it->second;
    bound_.erase(it);
  }
  auto pin = pinned_.find(key);
  if (pin != pinned_.end()) {
    if (state_) luaL_unref(state_, LUA_REGISTRYINDEX, pin->second);
    pinned_.erase(pin);
  }
  lua_State* L = state_;
  if (L && !closing_) {
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_object_map_);
    if (lua_istable(L, -1)) {
      int map = lua_gettop(L);
      lua_pushlightuserdata(L, key);
      lua_rawget(L, map);
      if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(object_ud)) {
          auto* ud = static_cast<object_ud*>(lua_touserdata(L, -1));
          if (ud->magic == kObjectMagic) ud->addr = nullptr;
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, -2, 1);
      }
      lua_pop(L, 1);
      lua_pushlightuserdata(L, key);
      lua_pushnil(L);
      lua_rawset(L, map);
    }
    lua_settop(L, top);
  }
  obj->owner = nullptr;
}

std::string pLuaServer::get_memory_info() {
  char buf[1024];
  double kb = state_ ? lua_gc(state_, LUA_GCCOUNT, 0) : 0;
  std::snprintf(buf, sizeof(buf), "Script: mem[%.1fM/%1.fM] refObj[%lu]", kb / 1024.0, 0.0,
                static_cast<unsigned long>(pinned_.size()));
  return buf;
}

std::string pLuaServer::get_call_stack() {
  std::string out = "call stack:\n";
  int i = 0;
  for (lua_State* L : states_) {
    out += "lstate:" + std::to_string(i++) + "\n";
    out += lua::level_lines(L);
  }
  return out;
}

bool pLuaServer::register_class_cast(const char* name, const char* target, cast_fn cast) {
  class_record* rec = find_class(name);
  if (!rec) return false;
  if (rec->base && rec->base->name == target) rec->base_cast = cast;
  rec->casts.push_back({target, cast});
  return true;
}

bool pLuaServer::register_class_scriptable(const char* name, scriptable_cast_fn to,
                                           from_scriptable_fn from) {
  class_record* rec = find_class(name);
  if (!rec) return false;
  rec->to_scriptable = to;
  rec->from_scriptable = from;
  return true;
}

void pLuaServer::mark_virtual(const proc_info* pi) { virtuals_.insert(pi); }

void pLuaServer::deliver_report(const char* text) {
  if (host_ && reporting_ == 0) {
    struct guard {
      int& n;
      explicit guard(int& v) : n(v) { ++n; }
      ~guard() { --n; }
    } g(reporting_);
    host_->on_error(text);
    return;
  }
  if (host_) {
    // An error raised while the host handles a report: handing it to the
    // host again would recurse without end.
    console_print("script error while reporting an error:\n%s\n", text);
    log_message("lua", "script error while reporting an error: %s", text);
    return;
  }
  console_print("unknown lua host error:\n%s\n", text);
  log_message("lua", "unknown lua host error:\n%s\n", text);
}

void pLuaServer::set_journal_slot(const char* slot) { journal_slot_ = slot ? slot : ""; }

void pLuaServer::journal(const std::string& line) {
  std::string& text = journal_[journal_slot_];
  text += line;
  text += "\n";
}

}  // namespace zelko::script

namespace zelko::script {

// Scopes and watches are opened from engine code outside any protected
// call (an event about to be handed to a listener): they make their table
// of wrappers only when the first wrapper is noted, which happens while a
// wrapper is pushed, under protection.
int pLuaServer::open_transient(const void* begin, const void* end) {
  lua_State* L = state_;
  if (!L || closing_) return 0;
  int id = next_transient_++;
  transients_.push_back(
      {static_cast<const char*>(begin), static_cast<const char*>(end), LUA_NOREF, id});
  return id;
}

void pLuaServer::close_transient(int id) {
  lua_State* L = state_;
  for (auto it = transients_.begin(); it != transients_.end(); ++it) {
    if (it->id != id) continue;
    if (L && !closing_ && it->table_ref != LUA_NOREF) {
      int top = lua_gettop(L);
      lua_rawgeti(L, LUA_REGISTRYINDEX, it->table_ref);
      int n = static_cast<int>(lua_objlen(L, -1));
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        auto* ud = static_cast<object_ud*>(lua_touserdata(L, -1));
        if (ud && ud->magic == kObjectMagic) ud->addr = nullptr;
        lua_pop(L, 1);
      }
      lua_settop(L, top);
      luaL_unref(L, LUA_REGISTRYINDEX, it->table_ref);
    }
    transients_.erase(it);
    return;
  }
}

namespace {

// A new table for the wrappers of a scope or watch, as a registry reference.
// Making it may run the collector and with it script finalizers, which may
// open, close or end scopes and watches.
int new_wrapper_table(lua_State* L, bool weak_keys) {
  lua_newtable(L);
  if (weak_keys) {
    // A wrapper the script dropped may go.
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

void pLuaServer::note_transient(lua_State* L, void* addr) {
  const char* a = static_cast<const char*>(addr);
  // The watch or scope is found again after its table is made: the
  // finalizers that making it may run can change both lists.
  auto watch_of = [&]() -> watched* {
    auto it = watched_.upper_bound(a);
    if (it == watched_.begin() || a >= (--it)->second.end) return nullptr;
    return &it->second;
  };
  watched* w = watched_.empty() ? nullptr : watch_of();
  if (w && w->table_ref == LUA_NOREF) {
    const int ref = new_wrapper_table(L, true);
    w = watch_of();
    if (w && w->table_ref == LUA_NOREF) {
      w->table_ref = ref;
    } else {
      luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
  }
  if (w) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, w->table_ref);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  if (transients_.empty()) return;
  auto holds = [a](const transient& t) { return a >= t.begin && a < t.end; };
  // First every scope over the address gets its table, then the wrapper goes
  // into each; only the first step allocates.
  for (;;) {
    auto it = std::find_if(transients_.begin(), transients_.end(),
                           [&](const transient& t) { return holds(t) && t.table_ref == LUA_NOREF; });
    if (it == transients_.end()) break;
    const int id = it->id;
    const int ref = new_wrapper_table(L, false);
    it = std::find_if(transients_.begin(), transients_.end(), [id](const transient& t) { return t.id == id; });
    if (it != transients_.end() && it->table_ref == LUA_NOREF) {
      it->table_ref = ref;
    } else {
      luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
  }
  for (const transient& t : transients_) {
    if (!holds(t)) continue;
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.table_ref);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
  }
}

void pLuaServer::watch_object(const void* begin, const void* end) {
  lua_State* L = state_;
  if (!L || closing_) return;
  const char* b = static_cast<const char*>(begin);
  const char* e = static_cast<const char*>(end);
  // Bytes watched before belong to an object that is gone: end those watches.
  auto it = watched_.lower_bound(b);
  if (it != watched_.begin() && std::prev(it)->second.end > b) --it;
  while (it != watched_.end() && it->first < e) {
    const char* key = it->first;
    ++it;
    unwatch_object(key);
  }
  watched_[b] = {e, LUA_NOREF};
}

void pLuaServer::unwatch_object(const void* begin) {
  auto it = watched_.find(static_cast<const char*>(begin));
  if (it == watched_.end()) return;
  lua_State* L = state_;
  if (L && !closing_ && it->second.table_ref != LUA_NOREF) {
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second.table_ref);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      lua_pop(L, 1);
      auto* ud = static_cast<object_ud*>(lua_touserdata(L, -1));
      if (ud && lua_objlen(L, -1) == sizeof(object_ud) && ud->magic == kObjectMagic) {
        ud->addr = nullptr;
      }
    }
    lua_settop(L, top);
    luaL_unref(L, LUA_REGISTRYINDEX, it->second.table_ref);
  }
  watched_.erase(it);
}

void pLuaServer::anchor_text(lua_State* L, void* member) {
  if (ref_texts_ == LUA_NOREF) {
    lua_newtable(L);
    ref_texts_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_texts_);
  lua_pushlightuserdata(L, member);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

transient_scope::transient_scope(const void* begin, size_t size) : id_(0) {
  if (pLuaServer* s = get_lua_server()) id_ = s->open_transient(begin, static_cast<const char*>(begin) + size);
}

transient_scope::~transient_scope() {
  if (id_ == 0) return;
  if (pLuaServer* s = get_lua_server()) s->close_transient(id_);
}

void watch_object(const void* begin, size_t size) {
  if (pLuaServer* s = get_lua_server()) s->watch_object(begin, static_cast<const char*>(begin) + size);
}

void unwatch_object(const void* begin) {
  if (pLuaServer* s = get_lua_server()) s->unwatch_object(begin);
}

}  // namespace zelko::script
