#include "foundation/scripting/lua/binding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "foundation/log.h"
#include "foundation/scriptable.h"

extern "C" {
#include <lauxlib.h>
}

namespace zelko::script {

namespace detail {

namespace {
bool g_pending = false;
char g_pending_text[512];
}  // namespace

void set_pending_error(const char* what) noexcept {
  g_pending = true;
  std::snprintf(g_pending_text, sizeof(g_pending_text), "%s", what ? what : "");
}

}  // namespace detail

namespace lua {

namespace {

constexpr int kMaxDepth = 120;
constexpr int kMaxOut = 120;
constexpr int kMaxSlots = 20;

struct out_entry {
  int32_t kind;
  int32_t value;
  int table_index;  // stack index of the script table
};
struct out_frame {
  int count;
  out_entry entries[kMaxOut];
};

int g_depth = 0;
out_frame g_frames[kMaxDepth + 1];

[[noreturn]] void crash(const char* text) {
  log_message("CRASH", "%s", text);
  console_print("%s\n", text);
  std::abort();
}

pScriptable* scriptable_of(pLuaServer::class_record* cls, void* addr) {
  if (cls && cls->to_scriptable) return cls->to_scriptable(addr);
  return static_cast<pScriptable*>(addr);
}

// Saturating conversions of script numbers.
template <class I>
I clamp_number(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}

bool names_text_class(const char* name) {
  return name && (std::strcmp(name, "std::string") == 0 || std::strcmp(name, "zelko::pBufferString") == 0);
}

pLuaServer::class_record* resolve(pLuaServer::class_record** cache, const char* name) {
  if (!*cache && name) *cache = get_lua_server()->find_class(name);
  return *cache;
}

// Converts addr of class `from` to the class named `want`: along the script
// base chain and the casts each class declared. False when unrelated.
bool upcast(pLuaServer::class_record* from, const char* want, void** addr) {
  void* a = *addr;
  for (pLuaServer::class_record* r = from; r; r = r->base) {
    if (r->name == want) {
      *addr = a;
      return true;
    }
    for (const auto& c : r->casts) {
      if (c.target == want) {
        *addr = a ? c.fn(a) : nullptr;
        return true;
      }
    }
    if (r->base_cast && a) a = r->base_cast(a);
  }
  return false;
}

struct call_error {
  char text[640];
  void set(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
  }
};

// Reads element 1 of the wrapper table at idx: the object record, or null
// when it is none of ours.
inline object_ud* record_at(lua_State* L, int idx) {
  lua_rawgeti(L, idx, 1);
  // Only full userdata of our size: lua_objlen is 0 for light userdata, and
  // lua_touserdata is null for strings of that length.
  object_ud* ud = nullptr;
  if (lua_objlen(L, -1) == sizeof(object_ud)) {
    ud = static_cast<object_ud*>(lua_touserdata(L, -1));
    if (ud && (ud->magic != kObjectMagic || !ud->addr)) ud = nullptr;
  }
  lua_pop(L, 1);
  return ud;
}

// The class-argument rule: nil gives null; a table whose element 1 is one of
// our object userdata gives its object converted to the wanted class. The
// exact class is one pointer compare; only other classes walk the tree.
inline __attribute__((always_inline)) bool get_object_ptr(lua_State* L, int idx, const char* want,
                                                      pLuaServer::class_record** cache,
                    bool add_count, void** out, pScriptable** counted, call_error* err,
                    const char* fname, int argno) {
  *out = nullptr;
  if (counted) *counted = nullptr;
  int t = lua_type(L, idx);
  if (t == LUA_TNIL) return true;
  if (t != LUA_TTABLE) {
    err->set("get pObject ptr error:argument not a table!");
    return false;
  }
  object_ud* ud = record_at(L, idx);
  if (!ud) {
    err->set("get pObject ptr error: luaobj[1] not a userdata!");
    return false;
  }
  void* addr = ud->addr;
  pLuaServer::class_record* wanted = resolve(cache, want);
  if (ud->cls != wanted && !upcast(ud->cls, want, &addr)) {
    err->set("lua2cpp get object prarmeter [%d] error in %s! [%s] is not [%s]", argno, fname,
             ud->cls ? ud->cls->name.c_str() : "?", want ? want : "?");
    return false;
  }
  if (add_count) {
    pScriptable* s = scriptable_of(ud->cls, ud->addr);
    s->add_ref();
    if (counted) *counted = s;
  }
  *out = addr;
  return true;
}

// Stores a script number into slot as one of the plain number kinds.
inline void store_number(void* slot, int32_t kind, double d) {
  switch (kind) {
    case ck_char:
    case ck_uchar:
      *static_cast<uint8_t*>(slot) = static_cast<uint8_t>(clamp_number<int64_t>(d));
      break;
    case ck_short:
    case ck_ushort:
      *static_cast<uint16_t*>(slot) = static_cast<uint16_t>(clamp_number<int64_t>(d));
      break;
    case ck_int:
      *static_cast<int32_t*>(slot) = clamp_number<int32_t>(d);
      break;
    case ck_uint:
      *static_cast<uint32_t*>(slot) = clamp_number<uint32_t>(d);
      break;
    case ck_int64:
      *static_cast<int64_t*>(slot) = clamp_number<int64_t>(d);
      break;
    case ck_uint64:
      *static_cast<uint64_t*>(slot) = clamp_number<uint64_t>(d);
      break;
    case ck_float:
      *static_cast<float*>(slot) = static_cast<float>(d);
      break;
    case ck_double:
      *static_cast<double*>(slot) = d;
      break;
  }
}

// Converts script argument idx into slot by t. raised collects objects whose
// count was raised (released again when a later argument fails).
bool lua2cpp(void* slot, lua_State* L, int idx, const ctype_info& t, const char* fname,
             pLuaServer::class_record** cache, call_error* err, pScriptable** raised) {
  int type = lua_type(L, idx);
  if (t.kind == ck_class) {
    return get_object_ptr(L, idx, t.class_name, cache, t.indirection == 2,
                          static_cast<void**>(slot), raised, err, fname, idx);
  }
  if (t.kind > ck_class || t.kind < 0) {
    char text[512];
    std::snprintf(text, sizeof(text), "luascript::lua2cpp error!paramter not support:%s,const=%d,pointer=%d",
                  t.class_name ? t.class_name : "(null)", t.is_const, t.indirection ? 1 : 0);
    crash(text);
  }
  if (t.indirection == 0) {
    switch (t.kind) {
      case ck_bool:
        *static_cast<uint8_t*>(slot) = lua_toboolean(L, idx) ? 1 : 0;
        return true;
      case ck_void:
        return true;
      default:
        break;
    }
    if (type != LUA_TNUMBER && !lua_isnumber(L, idx)) {
      err->set("lua2cpp get number prarmeter [%d] error in %s!", idx, fname);
      return false;
    }
    store_number(slot, t.kind, lua_tonumber(L, idx));
    return true;
  }
  // Built-in pointers.
  if (t.kind == ck_char && t.is_const) {
    if (type == LUA_TNIL) {
      *static_cast<const char**>(slot) = nullptr;
      return true;
    }
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      *static_cast<const char**>(slot) = lua_tolstring(L, idx, nullptr);
      return true;
    }
    err->set("lua2cpp get string prarmeter [%d] error in %s!", idx, fname);
    return false;
  }
  if (t.kind == ck_void) {
    void* p = nullptr;
    if (type == LUA_TNUMBER) {
      p = reinterpret_cast<void*>(static_cast<uintptr_t>(clamp_number<uint64_t>(lua_tonumber(L, idx))));
    } else if (type == LUA_TBOOLEAN) {
      p = reinterpret_cast<void*>(static_cast<uintptr_t>(lua_toboolean(L, idx) ? 1 : 0));
    } else if (type == LUA_TSTRING) {
      p = const_cast<char*>(lua_tostring(L, idx));
    }
    *static_cast<void**>(slot) = p;
    return true;
  }
  if (t.kind == ck_int || t.kind == ck_uint) {
    if (type != LUA_TTABLE) {
      err->set("lua2cpp get table prarmeter [%d] error in %s!", idx, fname);
      return false;
    }
    out_frame& f = g_frames[g_depth];
    if (f.count >= kMaxOut) {
      err->set("%d%d%d", g_depth, f.count, kMaxOut);
      return false;
    }
    out_entry& e = f.entries[f.count++];
    e.kind = t.kind;
    e.table_index = idx;
    lua_rawgeti(L, idx, 1);
    e.value = 0;
    if (lua_type(L, -1) == LUA_TNUMBER) {
      double d = lua_tonumber(L, -1);
      e.value = t.kind == ck_int ? clamp_number<int32_t>(d)
                                 : static_cast<int32_t>(clamp_number<uint32_t>(d));
    }
    lua_pop(L, 1);
    *static_cast<int32_t**>(slot) = &e.value;
    return true;
  }
  char text[512];
  std::snprintf(text, sizeof(text), "luascript::lua2cpp error!paramter not support:%s,const=%d,pointer=%d",
                t.class_name ? t.class_name : "(null)", t.is_const, 1);
  crash(text);
}

ffi_type* ffi_type_of(const ctype_info& t) {
  if (t.kind == ck_class || t.indirection != 0) return &ffi_type_pointer;
  switch (t.kind) {
    case ck_void: return &ffi_type_void;
    case ck_bool: return &ffi_type_uint8;
    case ck_char: return &ffi_type_sint8;
    case ck_uchar: return &ffi_type_uint8;
    case ck_short: return &ffi_type_sint16;
    case ck_ushort: return &ffi_type_uint16;
    case ck_int: return &ffi_type_sint32;
    case ck_uint: return &ffi_type_uint32;
    case ck_int64: return &ffi_type_sint64;
    case ck_uint64: return &ffi_type_uint64;
    case ck_float: return &ffi_type_float;
    case ck_double: return &ffi_type_double;
    default: return nullptr;
  }
}

void destroy_hidden(pLuaServer::class_record* cls, void* storage) {
  if (cls && cls->dtor) {
    cls->dtor(storage);
  } else {
    static_cast<std::string*>(storage)->~basic_string();
  }
}

// How one argument converts (binding::arg_op), settled at registration.
enum arg_op : uint8_t {
  op_general = 0,  // lua2cpp: booleans, pointers, out-parameters, counted handles
  op_number,       // a plain number of an integer kind
  op_float,        // a plain float
  op_double,       // a plain double
  op_object,       // an engine object passed by pointer or reference (no count)
};

// The bound call; returns the number of results, or -1 with err set.
int call_binding(lua_State* L, binding* b, call_error* err) {
  proc_info* pi = b->pi;
  void* slots[kMaxSlots + 1];
  void* values[kMaxSlots + 2];
  pScriptable* raised[kMaxSlots];
  int nraised = 0;
  int n = 0;
  alignas(std::string) unsigned char hidden[sizeof(std::string)];
  void* hidden_ptr = hidden;
  if (b->hidden_result) values[n++] = &hidden_ptr;
  int first = 1;
  int slot = 0;
  if (pi->is_member) {
    void* self = nullptr;
    if (!get_object_ptr(L, 1, pi->class_name.c_str(), &b->self_cls, false, &self, nullptr, err,
                        pi->name.c_str(), 1)) {
      return -1;
    }
    if (!self) {
      err->set("cfunction_proxy this object is null");
      return -1;
    }
    slots[slot] = self;
    values[n++] = &slots[slot++];
    first = 2;
  }
  const int nargs = b->nargs;
  const ctype_info* args = pi->args.data();
  for (int i = 0; i < nargs; ++i) {
    const ctype_info& t = args[i];
    const int idx = i + first;
    void* to = &slots[slot];
    slots[slot] = nullptr;
    bool ok = true;
    const uint8_t op = b->arg_op[i];
    switch (op) {
      case op_float:
      case op_double:
      case op_number: {
        // One call both tests and converts (strings that read as numbers
        // convert, as in the general rule).
        int isnum = 0;
        const double d = lua_tonumberx(L, idx, &isnum);
        if (!isnum) {
          err->set("lua2cpp get number prarmeter [%d] error in %s!", idx, pi->name.c_str());
          ok = false;
        } else if (op == op_float) {
          *static_cast<float*>(to) = static_cast<float>(d);
        } else if (op == op_double) {
          *static_cast<double*>(to) = d;
        } else {
          store_number(to, t.kind, d);
        }
        break;
      }
      case op_object:
        ok = get_object_ptr(L, idx, t.class_name, &b->arg_cls[i], false, static_cast<void**>(to),
                            nullptr, err, pi->name.c_str(), idx);
        break;
      default: {
        pScriptable* counted = nullptr;
        ok = lua2cpp(to, L, idx, t, pi->name.c_str(), &b->arg_cls[i], err, &counted);
        if (ok && counted) raised[nraised++] = counted;
        break;
      }
    }
    if (!ok) {
      // Give back the counts taken for handles converted before this one.
      for (int k = 0; k < nraised; ++k) raised[k]->release_ref();
      return -1;
    }
    values[n++] = &slots[slot++];
  }
  union {
    ffi_arg a;
    ffi_sarg s;
    float f;
    double d;
    void* p;
    uint64_t u64;
  } rv;
  rv.u64 = 0;
  detail::g_pending = false;
  ffi_call(&b->cif, FFI_FN(b->fn), &rv, values);
  if (detail::g_pending) {
    detail::g_pending = false;
    err->set("%s", detail::g_pending_text);
    return -1;
  }
  if (b->has_out) {
    // Write back the integer out-parameters.
    out_frame& f = g_frames[g_depth];
    for (int k = 0; k < f.count; ++k) {
      const out_entry& e = f.entries[k];
      lua_pushnumber(L, e.kind == ck_int ? static_cast<double>(e.value)
                                         : static_cast<double>(static_cast<uint32_t>(e.value)));
      lua_rawseti(L, e.table_index, 1);
    }
  }
  const ctype_info& r = pi->result;
  if (r.kind == ck_void && r.indirection == 0) return 0;
  if (b->hidden_result) {
    pLuaServer::class_record* cls = resolve(&b->result_cls, r.class_name);
    cpp2lua(hidden, L, r, pi->result_scriptable);
    destroy_hidden(cls, hidden);
    return 1;
  }
  // Narrow integer results come back widened into ffi_arg.
  union {
    uint64_t u64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    float f;
    double d;
    void* p;
  } val;
  val.u64 = 0;
  if (r.kind == ck_class || r.indirection != 0) {
    val.p = rv.p;
  } else {
    switch (r.kind) {
      case ck_bool:
      case ck_char:
      case ck_uchar: val.u8 = static_cast<uint8_t>(rv.a); break;
      case ck_short:
      case ck_ushort: val.u16 = static_cast<uint16_t>(rv.a); break;
      case ck_int:
      case ck_uint: val.u32 = static_cast<uint32_t>(rv.a); break;
      case ck_float: val.f = rv.f; break;
      case ck_double: val.d = rv.d; break;
      default: val.u64 = rv.u64; break;
    }
  }
  if (r.kind == ck_class && r.indirection != 0 && b->result_is_object) {
    // The result's class record is resolved once per binding, not by name
    // on every call.
    pLuaServer::class_record* cls = resolve(&b->result_cls, r.class_name);
    push_object_of(L, val.p, r, pi->result_scriptable, cls);
  } else {
    cpp2lua(&val, L, r, pi->result_scriptable);
  }
  if (b->counted_result && val.p) {
    // The handle the function returned gives up its count.
    scriptable_of(resolve(&b->result_cls, r.class_name), val.p)->release_ref();
  }
  return 1;
}

}  // namespace

int call_depth() { return g_depth; }

bool prepare_binding(binding* b) {
  proc_info* pi = b->pi;
  if (pi->args.size() > kMaxSlots) return false;
  unsigned n = 0;
  if (b->hidden_result) b->types[n++] = &ffi_type_pointer;
  if (pi->is_member) b->types[n++] = &ffi_type_pointer;
  b->nargs = static_cast<uint8_t>(pi->args.size());
  b->has_out = false;
  for (size_t i = 0; i < pi->args.size(); ++i) {
    const ctype_info& a = pi->args[i];
    ffi_type* t = ffi_type_of(a);
    if (!t || t == &ffi_type_void) return false;
    b->types[n++] = t;
    uint8_t op = op_general;
    if (a.indirection == 0 && a.kind == ck_float) {
      op = op_float;
    } else if (a.indirection == 0 && a.kind == ck_double) {
      op = op_double;
    } else if (a.indirection == 0 && a.kind >= ck_char && a.kind <= ck_uint64) {
      op = op_number;
    } else if (a.kind == ck_class && a.indirection != 2) {
      op = op_object;
    } else if ((a.kind == ck_int || a.kind == ck_uint) && a.indirection == 1) {
      b->has_out = true;
    }
    b->arg_op[i] = op;
  }
  b->result_is_object = pi->result.kind == ck_class && !names_text_class(pi->result.class_name);
  ffi_type* rt = b->hidden_result ? &ffi_type_void : ffi_type_of(pi->result);
  if (!rt) return false;
  return ffi_prep_cif(&b->cif, FFI_DEFAULT_ABI, n, rt, b->types) == FFI_OK;
}

int cfunction_proxy(lua_State* L) {
  if (g_depth >= kMaxDepth) return luaL_error(L, "%d%d", g_depth, kMaxDepth);
  auto* b = static_cast<binding*>(lua_touserdata(L, lua_upvalueindex(3)));
  ++g_depth;
  // Only a call with out-parameters files entries in its depth's frame.
  if (b->has_out) g_frames[g_depth].count = 0;
  call_error err;
  int n = call_binding(L, b, &err);
  --g_depth;
  if (n < 0) return luaL_error(L, "%s", err.text);
  return n;
}

namespace {

int property_access(lua_State* L, call_error* err) {
  auto* pb = static_cast<property_binding*>(lua_touserdata(L, lua_upvalueindex(2)));
  property_info* pi = pb->pi;
  void* self = nullptr;
  if (!get_object_ptr(L, 1, pi->class_name.c_str(), &pb->self_cls, false, &self, nullptr, err,
                      pi->name.c_str(), 1)) {
    return -1;
  }
  if (!self) {
    err->set("property_proxy this object is null: %s.%s", pi->class_name.c_str(), pi->name.c_str());
    return -1;
  }
  char* member = static_cast<char*>(self) + pi->offset;
  const ctype_info& t = pi->type;
  if (lua_gettop(L) >= 2) {
    if ((t.kind == ck_int || t.kind == ck_uint) && t.indirection == 1) {
      err->set("lua2cpp get number prarmeter [2] error in %s!", pi->name.c_str());
      return -1;
    }
    uint64_t slot = 0;
    pScriptable* counted = nullptr;
    if (!lua2cpp(&slot, L, 2, t, pi->name.c_str(), &pb->member_cls, err, &counted)) return -1;
    if (t.kind == ck_class && t.indirection == 2) {
      // The member's old object loses the member's reference.
      void* old = *reinterpret_cast<void**>(member);
      std::memcpy(member, &slot, sizeof(void*));
      if (old) {
        pLuaServer::class_record* cls = resolve(&pb->member_cls, t.class_name);
        scriptable_of(cls, old)->release_ref();
      }
    } else {
      size_t size = (t.kind == ck_class || t.indirection) ? sizeof(void*) : t.size;
      std::memcpy(member, &slot, size);
      if (t.kind == ck_char && t.indirection == 1) {
        // The member now points into a script string: keep it alive.
        lua_pushvalue(L, 2);
        get_lua_server()->anchor_text(member);
        lua_pop(L, 1);
      }
    }
    return 0;
  }
  cpp2lua(member, L, t, pi->scriptable);
  return 1;
}

}  // namespace

int property_proxy(lua_State* L) {
  call_error err;
  int n = property_access(L, &err);
  if (n < 0) return luaL_error(L, "%s", err.text);
  return n;
}

namespace {

// Pushes the metatable of counted object records, {__gc = gc_hook}: made
// once per state and kept in its registry, not built again for every object.
void push_gc_metatable(lua_State* L) {
  static const char key = 0;
  lua_pushlightuserdata(L, const_cast<char*>(&key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, gc_hook);
  lua_setfield(L, -2, "__gc");
  lua_pushlightuserdata(L, const_cast<char*>(&key));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void push_object(lua_State* L, void* addr, const ctype_info& t, int record) {
  push_object_of(L, addr, t, record, nullptr);
}

void push_object_of(lua_State* L, void* addr, const ctype_info& t, int record,
                    pLuaServer::class_record* cls) {
  if (!addr) {
    lua_pushnil(L);
    return;
  }
  pLuaServer* server = get_lua_server();
  if (record) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, server->object_map_ref());
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, addr);
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
      }
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlightuserdata(L, addr);
      lua_pushvalue(L, -2);
      lua_settable(L, -4);
      lua_remove(L, -2);
    } else {
      lua_pop(L, 1);
      lua_newtable(L);
    }
  } else {
    lua_newtable(L);
  }
  if (!cls) cls = server->find_class(t.class_name ? t.class_name : "");
  if (!cls) {
    char text[512];
    std::snprintf(text, sizeof(text), "push_object class %s not registered",
                  t.class_name ? t.class_name : "(null)");
    crash(text);
  }
  int wrapper = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, server->class_cast_ref());
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->table_ref);
  lua_pushvalue(L, wrapper);
  if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
  auto* ud = static_cast<object_ud*>(lua_newuserdata(L, sizeof(object_ud)));
  ud->addr = addr;
  ud->cls = cls;
  ud->magic = kObjectMagic;
  if (t.indirection == 2) {
    pScriptable* s = scriptable_of(cls, addr);
    s->add_ref();
    s->owner = server;
    server->note_bound(s, addr);
    push_gc_metatable(L);
    lua_setmetatable(L, -2);
  } else if (record) {
    pScriptable* s = scriptable_of(cls, addr);
    s->owner = server;
    server->note_bound(s, addr);
  } else {
    server->note_transient(addr);
  }
  lua_rawseti(L, wrapper, 1);
}

void cpp2lua(void* addr, lua_State* L, const ctype_info& t, int record) {
  if (t.kind == ck_class) {
    const char* name = t.class_name ? t.class_name : "";
    void* obj = t.indirection == 0 ? addr : *static_cast<void**>(addr);
    if (std::strcmp(name, "std::string") == 0) {
      if (!obj) {
        lua_pushnil(L);
      } else {
        lua_pushstring(L, static_cast<std::string*>(obj)->c_str());
      }
      return;
    }
    if (std::strcmp(name, "zelko::pBufferString") == 0) {
      // {const char* data; int32 length}
      if (!obj) {
        lua_pushnil(L);
        return;
      }
      struct buffer_string {
        const char* data;
        int32_t length;
      };
      auto* bs = static_cast<buffer_string*>(obj);
      lua_pushlstring(L, bs->data ? bs->data : "", bs->data && bs->length > 0 ? bs->length : 0);
      return;
    }
    push_object(L, obj, t, record);
    return;
  }
  if (t.kind > ck_class || t.kind < 0) {
    char text[512];
    std::snprintf(text, sizeof(text), "luascript::cpp2lua error!paramter not support:%s,const=%d,pointer=%d",
                  t.class_name ? t.class_name : "(null)", t.is_const, t.indirection ? 1 : 0);
    crash(text);
  }
  if (t.indirection != 0) {
    void* p = *static_cast<void**>(addr);
    if (t.kind == ck_char) {
      if (p) {
        lua_pushstring(L, static_cast<const char*>(p));
      } else {
        lua_pushnil(L);
      }
      return;
    }
    // Untyped (and other built-in) pointers keep all their bits.
    lua_pushnumber(L, static_cast<double>(reinterpret_cast<uintptr_t>(p)));
    return;
  }
  switch (t.kind) {
    case ck_void: lua_pushnil(L); break;
    case ck_bool: lua_pushboolean(L, *static_cast<uint8_t*>(addr) != 0); break;
    case ck_char: lua_pushnumber(L, *static_cast<int8_t*>(addr)); break;
    case ck_uchar: lua_pushnumber(L, *static_cast<uint8_t*>(addr)); break;
    case ck_short: lua_pushnumber(L, *static_cast<int16_t*>(addr)); break;
    case ck_ushort: lua_pushnumber(L, *static_cast<uint16_t*>(addr)); break;
    case ck_int: lua_pushnumber(L, *static_cast<int32_t*>(addr)); break;
    case ck_uint: lua_pushnumber(L, *static_cast<uint32_t*>(addr)); break;
    case ck_int64: lua_pushnumber(L, static_cast<double>(*static_cast<int64_t*>(addr))); break;
    case ck_uint64: lua_pushnumber(L, static_cast<double>(*static_cast<uint64_t*>(addr))); break;
    case ck_float: lua_pushnumber(L, *static_cast<float*>(addr)); break;
    case ck_double: lua_pushnumber(L, *static_cast<double*>(addr)); break;
  }
}

bool lua2cpp_value(void* slot, lua_State* L, int idx, const ctype_info& t, const char* fname,
                   std::string* err) {
  call_error e;
  pLuaServer::class_record* cache = nullptr;
  pScriptable* counted = nullptr;
  if (t.indirection == 1 && (t.kind == ck_int || t.kind == ck_uint)) {
    *err = "out-parameters are not results";
    return false;
  }
  if (!lua2cpp(slot, L, idx, t, fname, &cache, &e, &counted)) {
    *err = e.text;
    return false;
  }
  return true;
}

int ctor_closure(lua_State* L) {
  auto creator = reinterpret_cast<creator_fn>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!creator) return luaL_error(L, "");
  luaL_checktype(L, 1, LUA_TTABLE);
  pLuaServer* server = get_lua_server();
  pLuaServer::class_record* cls = server->find_class(lua_tostring(L, lua_upvalueindex(2)));
  pScriptable* obj = nullptr;
  call_error err;
  err.text[0] = 0;
  try {
    obj = creator();
  } catch (const std::exception& e) {
    err.set("%s", e.what());
  } catch (...) {
    err.set("unknown C++ exception");
  }
  if (!obj) return luaL_error(L, "%s", err.text);
  obj->add_ref();
  obj->owner = server;
  void* addr = (cls && cls->from_scriptable) ? cls->from_scriptable(obj) : static_cast<void*>(obj);
  server->note_bound(obj, addr);
  auto* ud = static_cast<object_ud*>(lua_newuserdata(L, sizeof(object_ud)));
  ud->addr = addr;
  ud->cls = cls;
  ud->magic = kObjectMagic;
  push_gc_metatable(L);
  lua_setmetatable(L, -2);
  lua_rawseti(L, 1, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, server->object_map_ref());
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, addr);
    lua_pushvalue(L, 1);
    lua_settable(L, -3);
  }
  return 1;
}

int gc_hook(lua_State* L) {
  auto* ud = static_cast<object_ud*>(lua_touserdata(L, 1));
  if (!ud || ud->magic != kObjectMagic || !ud->addr) return 0;
  pScriptable* s = scriptable_of(ud->cls, ud->addr);
  ud->addr = nullptr;
  pLuaServer* server = get_lua_server();
  if (server && s->owner == server) server->release_object(s);
  s->release_ref();
  return 0;
}

std::string level_lines(lua_State* L) {
  std::string out;
  lua_Debug ar;
  char line[256];
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "nSl", &ar);
    std::string source = ar.source ? ar.source : "";
    if (source.size() > 60) source.resize(60);
    std::snprintf(line, sizeof(line), "%d.%s.%s:%d\n", level, ar.name ? ar.name : "(trunk)",
                  source.c_str(), ar.currentline);
    out += line;
  }
  return out;
}

std::string make_report(lua_State* L) {
  std::string text;
  int t = lua_type(L, -1);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t len = 0;
    lua_pushvalue(L, -1);
    const char* s = lua_tolstring(L, -1, &len);
    text.assign(s, len);
    lua_pop(L, 1);
    text += "\n";
  }
  text += level_lines(L);
  return text;
}

int report_function(lua_State* L) {
  std::string text = make_report(L);
  if (pLuaServer* s = get_lua_server()) {
    s->deliver_report(text.c_str());
  } else {
    console_print("unknown lua host error:\n%s\n", text.c_str());
    log_message("lua", "unknown lua host error:\n%s\n", text.c_str());
  }
  return 0;
}

}  // namespace lua
}  // namespace zelko::script
