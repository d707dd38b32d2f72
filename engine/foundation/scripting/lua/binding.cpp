#include "foundation/scripting/lua/binding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/scriptable.h"

extern "C" {
#include <lauxlib.h>
}

namespace zelko::script {

namespace detail {

namespace {
bool g_pending = false;
bool g_pending_named = false;  // the raised error starts with the call's name
char g_pending_text[512];
}  // namespace

void set_pending_error(const char* what, bool allocation) noexcept {
  g_pending = true;
  g_pending_named = allocation;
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

// One level of the call depth for as long as a bound call runs. A script
// error can also leave a call by unwinding it: an allocation while the call
// converts or pushes values may run out of memory or run a script's
// finalizer that fails. The level is given back then too.
struct depth_level {
  depth_level() { ++g_depth; }
  ~depth_level() { --g_depth; }
  depth_level(const depth_level&) = delete;
  depth_level& operator=(const depth_level&) = delete;
};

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
// base chain and the casts each class declared. False when unrelated. When
// same_address is given it tells whether the way there ran no conversion
// function (then any object of `from` is the wanted class at its own
// address).
bool upcast(pLuaServer::class_record* from, const char* want, void** addr, bool* same_address = nullptr) {
  void* a = *addr;
  bool plain = true;
  for (pLuaServer::class_record* r = from; r; r = r->base) {
    if (r->name == want) {
      *addr = a;
      if (same_address) *same_address = plain;
      return true;
    }
    for (const auto& c : r->casts) {
      if (c.target == want) {
        *addr = a ? c.fn(a) : nullptr;
        if (same_address) *same_address = false;
        return true;
      }
    }
    if (r->base_cast) {
      plain = false;
      if (a) a = r->base_cast(a);
    }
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

// Pushes element 1 of the wrapper table at idx and returns the object
// record it holds, or null when it is none of ours.
inline object_ud* push_record(lua_State* L, int idx) {
  lua_rawgeti(L, idx, 1);
  // Only full userdata of our size: lua_objlen is 0 for light userdata, and
  // lua_touserdata is null for strings of that length.
  object_ud* ud = nullptr;
  if (lua_objlen(L, -1) == sizeof(object_ud)) {
    ud = static_cast<object_ud*>(lua_touserdata(L, -1));
    if (ud && (ud->magic != kObjectMagic || !ud->addr)) ud = nullptr;
  }
  return ud;
}

// Reads element 1 of the wrapper table at idx: the object record, or null
// when it is none of ours.
inline object_ud* record_at(lua_State* L, int idx) {
  object_ud* ud = push_record(L, idx);
  lua_pop(L, 1);
  return ud;
}

[[gnu::cold, gnu::noinline]] bool not_a_table(call_error* err) {
  err->set("get pObject ptr error:argument not a table!");
  return false;
}

// What the exact-class compare did not settle: a record that is none of
// ours, the class not resolved yet, or another class (walks the tree). err
// null: only the answer is wanted. derived, when given, becomes the class of
// an object found to be the wanted class at its own address (an object of a
// class bound on its base, such as a sprite's setPosition of pObject), so
// that the next call settles it with a compare instead of the walk.
[[gnu::noinline]] bool object_of_other_class(object_ud* ud, const char* want,
                                             pLuaServer::class_record** cache, void** addr,
                                             call_error* err, const char* fname, int argno,
                                             pLuaServer::class_record** derived = nullptr) {
  if (!ud) {
    if (err) err->set("get pObject ptr error: luaobj[1] not a userdata!");
    return false;
  }
  *addr = ud->addr;
  pLuaServer::class_record* wanted = resolve(cache, want);
  if (ud->cls == wanted) return true;
  bool same_address = false;
  if (!upcast(ud->cls, want, addr, derived ? &same_address : nullptr)) {
    if (err) err->set("lua2cpp get object prarmeter [%d] error in %s! [%s] is not [%s]", argno, fname,
             ud->cls ? ud->cls->name.c_str() : "?", want ? want : "?");
    return false;
  }
  if (same_address && ud->cls) *derived = ud->cls;
  return true;
}

// The object of record ud as the class cached in *cache: the exact class is
// one pointer compare; only other classes walk the tree.
inline __attribute__((always_inline)) bool object_as(object_ud* ud, const char* want,
                                                     pLuaServer::class_record** cache, void** addr,
                                                     call_error* err, const char* fname, int argno) {
  if (ud && *cache && ud->cls == *cache) {
    *addr = ud->addr;
    return true;
  }
  return object_of_other_class(ud, want, cache, addr, err, fname, argno);
}

// The class-argument rule: nil gives null; a table whose element 1 is one of
// our object userdata gives its object converted to the wanted class.
inline __attribute__((always_inline)) bool get_object_ptr(lua_State* L, int idx, const char* want,
                                                      pLuaServer::class_record** cache,
                    bool add_count, void** out, pScriptable** counted, call_error* err,
                    const char* fname, int argno) {
  *out = nullptr;
  if (counted) *counted = nullptr;
  int t = lua_type(L, idx);
  if (t != LUA_TTABLE) return t == LUA_TNIL || not_a_table(err);
  object_ud* ud = record_at(L, idx);
  void* addr;
  if (!object_as(ud, want, cache, &addr, err, fname, argno)) return false;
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
    if ((type == LUA_TNUMBER || type == LUA_TBOOLEAN) && !t.kept_value) {
      // The engine reads or writes memory through this pointer, and no
      // number a script holds is the address of anything: only the bytes of
      // a string (or nil) are given as data.
      err->set("lua2cpp get data prarmeter [%d] error in %s! a %s is no address: give a string or nil",
               idx, fname, lua_typename(L, type));
      return false;
    }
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

// How one argument converts (binding::arg_op), settled at registration: a
// plain number by its kind (ck_char .. ck_double), an engine object passed
// by pointer or reference without a count, or the general rule.
constexpr uint8_t op_general = 0;  // lua2cpp: booleans, pointers, out-parameters, counted handles
constexpr uint8_t op_object = ck_class;
constexpr bool is_number_op(uint8_t op) { return op >= ck_char && op <= ck_double; }

// Data (untyped, or a text marked counted_text) followed by its byte count:
// the engine reads count bytes from the pointer, so null data (nil, a
// table) with a positive count, or a script string shorter than the count,
// is refused before the call.
bool data_counts_fit(lua_State* L, const proc_info* pi, void* const* arg_slots, int first,
                     call_error* err) {
  const size_t nargs = pi->args.size();
  for (size_t i = 0; i + 1 < nargs; ++i) {
    if (!is_data_with_count(pi->args, i)) continue;
    const ctype_info& count = pi->args[i + 1];
    int64_t n;
    if (count.kind == ck_int) {
      int32_t v;
      std::memcpy(&v, &arg_slots[i + 1], sizeof v);
      n = v;
    } else {
      uint32_t v;
      std::memcpy(&v, &arg_slots[i + 1], sizeof v);
      n = v;
    }
    if (n <= 0) continue;
    const int idx = static_cast<int>(i) + first;
    if (!arg_slots[i]) {
      err->set("%s: parameter [%d] is no data, but %lld bytes were asked for", pi->name.c_str(), idx,
               static_cast<long long>(n));
      return false;
    }
    if (lua_type(L, idx) == LUA_TSTRING && static_cast<int64_t>(lua_objlen(L, idx)) < n) {
      err->set("%s: parameter [%d] holds %lld bytes, but %lld were asked for", pi->name.c_str(),
               idx, static_cast<long long>(lua_objlen(L, idx)), static_cast<long long>(n));
      return false;
    }
  }
  return true;
}

// The argument block of one bound call: 8-byte slots in libffi's order
// (hidden result pointer, self, arguments) and the pointers libffi reads
// them through. One block per call depth with its pointers set once, so a
// call only fills slots.
struct call_frame {
  void* slots[kMaxSlots + 2];
  void* values[kMaxSlots + 2];
};
call_frame g_calls[kMaxDepth + 1];
const bool g_calls_ready = [] {
  for (call_frame& f : g_calls)
    for (int k = 0; k < kMaxSlots + 2; ++k) f.values[k] = &f.slots[k];
  return true;
}();

// How the result converts (binding::result_op), settled at registration: a
// plain number or boolean by its kind (pushed from the returned register),
// none, or the general rule.
constexpr uint8_t res_none = 0xfe;     // void: no result
constexpr uint8_t res_general = 0xff;  // text, pointers, objects, results built in caller storage

[[gnu::cold, gnu::noinline]] int number_error(call_error* err, int idx, const proc_info* pi) {
  err->set("lua2cpp get number prarmeter [%d] error in %s!", idx, pi->name.c_str());
  return -1;
}

// The counts taken for handle arguments: given back unless the call took
// them, also when a script error unwinds the conversion of a later argument.
struct raised_counts {
  pScriptable* items[kMaxSlots];
  int n = 0;
  raised_counts() = default;
  raised_counts(const raised_counts&) = delete;
  raised_counts& operator=(const raised_counts&) = delete;
  ~raised_counts() {
    for (int k = 0; k < n; ++k) items[k]->release_ref();
  }
};

// Runs fn when the scope ends, also when a script error unwinds it.
template <class F>
struct at_scope_end {
  F fn;
  ~at_scope_end() { fn(); }
};
template <class F>
at_scope_end(F) -> at_scope_end<F>;

union call_result {
  ffi_arg a;
  float f;
  double d;
  void* p;
  uint64_t u64;
};

// Ends what the caller holds of a call's result once it is pushed, or when
// the call raises a script error instead: a result made in caller storage is
// destroyed, a counted handle gives up its count.
void end_result(binding* b, const call_result& rv, void* hidden) {
  const ctype_info& r = b->pi->result;
  if (b->hidden_result) {
    destroy_hidden(resolve(&b->result_cls, r.class_name), hidden);
  } else if (b->counted_result && rv.p) {
    scriptable_of(resolve(&b->result_cls, r.class_name), rv.p)->release_ref();
  }
}

// Pushes a result that is not a plain number: text, pointers, objects and
// results constructed into caller storage.
[[gnu::noinline]] int push_general_result(lua_State* L, binding* b, const call_result& rv, void* hidden) {
  proc_info* pi = b->pi;
  const ctype_info& r = pi->result;
  at_scope_end end{[&] { end_result(b, rv, hidden); }};
  if (b->hidden_result) {
    cpp2lua(hidden, L, r, pi->result_scriptable);
    return 1;
  }
  void* p = rv.p;
  if (r.kind == ck_class && r.indirection != 0 && b->result_is_object) {
    // The result's class record is resolved once per binding, not by name
    // on every call.
    pLuaServer::class_record* cls = resolve(&b->result_cls, r.class_name);
    push_object_of(L, p, r, pi->result_scriptable, cls);
  } else {
    cpp2lua(&p, L, r, pi->result_scriptable);
  }
  return 1;
}

// Pushes the result of a finished call; the number of results.
inline __attribute__((always_inline)) int push_result(lua_State* L, binding* b,
                                                      const call_result& rv, void* hidden) {
  // Narrow integer results come back widened into ffi_arg.
  switch (b->result_op) {
    case res_none: return 0;
    case ck_bool: lua_pushboolean(L, static_cast<uint8_t>(rv.a) != 0); return 1;
    case ck_char: lua_pushnumber(L, static_cast<int8_t>(rv.a)); return 1;
    case ck_uchar: lua_pushnumber(L, static_cast<uint8_t>(rv.a)); return 1;
    case ck_short: lua_pushnumber(L, static_cast<int16_t>(rv.a)); return 1;
    case ck_ushort: lua_pushnumber(L, static_cast<uint16_t>(rv.a)); return 1;
    case ck_int: lua_pushnumber(L, static_cast<int32_t>(rv.a)); return 1;
    case ck_uint: lua_pushnumber(L, static_cast<uint32_t>(rv.a)); return 1;
    case ck_int64: lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(rv.u64))); return 1;
    case ck_uint64: lua_pushnumber(L, static_cast<double>(rv.u64)); return 1;
    case ck_float: lua_pushnumber(L, rv.f); return 1;
    case ck_double: lua_pushnumber(L, rv.d); return 1;
    default: return push_general_result(L, b, rv, hidden);
  }
}

// The bound call by the general rule; returns the number of results, or -1
// with err set.
int call_binding(lua_State* L, binding* b, call_error* err) {
  proc_info* pi = b->pi;
  call_frame& frame = g_calls[g_depth];
  void** slots = frame.slots;
  raised_counts raised;
  alignas(std::string) unsigned char hidden[sizeof(std::string)];
  if (b->hidden_result) slots[0] = hidden;
  int first = 1;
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
    slots[b->arg_base - 1] = self;
    first = 2;
  }
  void** arg_slots = slots + b->arg_base;
  const int nargs = b->nargs;
  for (int i = 0; i < nargs; ++i) {
    const int idx = i + first;
    void* to = &arg_slots[i];
    const uint8_t op = b->arg_op[i];
    arg_slots[i] = nullptr;
    bool ok;
    if (is_number_op(op)) {
      // One call both tests and converts (strings that read as numbers
      // convert, as in the general rule).
      int isnum = 0;
      const double d = lua_tonumberx(L, idx, &isnum);
      if (isnum) store_number(to, op, d);
      ok = isnum || number_error(err, idx, pi) == 0;
    } else if (op == op_object) {
      ok = get_object_ptr(L, idx, pi->args[i].class_name, &b->arg_cls[i], false,
                          static_cast<void**>(to), nullptr, err, pi->name.c_str(), idx);
    } else {
      pScriptable* counted = nullptr;
      ok = lua2cpp(to, L, idx, pi->args[i], pi->name.c_str(), &b->arg_cls[i], err, &counted);
      if (ok && counted) raised.items[raised.n++] = counted;
    }
    if (!ok) return -1;
  }
  if (b->has_data_count && !data_counts_fit(L, pi, arg_slots, first, err)) return -1;
  call_result rv;
  rv.u64 = 0;
  detail::g_pending = false;
  ffi_call(&b->cif, FFI_FN(b->fn), &rv, frame.values);
  raised.n = 0;  // the call took them
  if (detail::g_pending) {
    detail::g_pending = false;
    end_result(b, rv, hidden);
    if (detail::g_pending_named) {
      err->set("%s: %s", pi->name.c_str(), detail::g_pending_text);
    } else {
      err->set("%s", detail::g_pending_text);
    }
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
  return push_result(L, b, rv, hidden);
}

// The whole bound call of b by the general rule: the depth guard, the call,
// and the script error when it failed.
int run_general(lua_State* L, binding* b) {
  if (g_depth >= kMaxDepth) return luaL_error(L, "%d%d", g_depth, kMaxDepth);
  call_error err;
  int n;
  {
    depth_level level;
    // Only a call with out-parameters files entries in its depth's frame.
    if (b->has_out) g_frames[g_depth].count = 0;
    n = call_binding(L, b, &err);
  }
  if (n < 0) return luaL_error(L, "%s", err.text);
  return n;
}

[[gnu::cold, gnu::noinline]] int raise_pending(lua_State* L, const binding* b) {
  detail::g_pending = false;
  if (detail::g_pending_named) return luaL_error(L, "%s: %s", b->pi->name.c_str(), detail::g_pending_text);
  return luaL_error(L, "%s", detail::g_pending_text);
}

// The engine object of the wrapper whose record ud was read, as the class
// cached in *cache; false when neither the class compares nor the tree
// settle it (the general rule then decides, with its error).
inline __attribute__((always_inline)) bool direct_object(object_ud* ud, const char* want,
                                                         pLuaServer::class_record** cache,
                                                         pLuaServer::class_record** derived,
                                                         void** out) {
  if (ud && ud->cls && (ud->cls == *cache || ud->cls == *derived)) {
    *out = ud->addr;
    return true;
  }
  return ud && object_of_other_class(ud, want, cache, out, nullptr, nullptr, 0, derived);
}

// The bound call of a binding whose arguments are all plain numbers and
// uncounted objects, and whose result is built in no caller storage (most
// of them): no out-parameter frame, counted handles or data counts to look
// after. What it does not settle itself (a missing or wrong argument, a
// null self) goes to the general rule, which converts again and raises the
// error; taking numbers and objects changes nothing, so the second attempt
// sees the same arguments. Fixed: the number of arguments where the runner
// is made for one (the loop is then unrolled), else -1.
template <int Fixed>
int run_direct(lua_State* L, binding* b) {
  if (g_depth >= kMaxDepth) return run_general(L, b);
  call_frame& frame = g_calls[g_depth + 1];
  void** slot = frame.slots;
  int idx = 1;
  // The object records read stay pushed above the arguments: results are
  // taken from the top. Where an argument is missing a record is read in its
  // place, but no argument here takes a userdata, so that ends in the
  // general rule, which is given the stack without them.
  int pushed = 0;
  if (b->is_member) {
    if (lua_type(L, 1) != LUA_TTABLE) return run_general(L, b);
    object_ud* ud = push_record(L, 1);
    pushed = 1;
    if (!direct_object(ud, b->pi->class_name.c_str(), &b->self_cls, &b->self_derived, slot) || !*slot) {
      lua_pop(L, 1);
      return run_general(L, b);
    }
    ++slot;
    idx = 2;
  }
  const int nargs = Fixed >= 0 ? Fixed : b->nargs;
  for (int i = 0; i < nargs; ++i) {
    const uint8_t op = b->arg_op[i];
    if (op == op_object) {
      const int t = lua_type(L, idx + i);
      if (t == LUA_TNIL) {
        slot[i] = nullptr;
        continue;
      }
      if (t == LUA_TTABLE) {
        object_ud* ud = push_record(L, idx + i);
        ++pushed;
        if (direct_object(ud, b->pi->args[i].class_name, &b->arg_cls[i], &b->arg_derived[i], &slot[i])) continue;
      }
    } else {
      int isnum = 0;
      const double d = lua_tonumberx(L, idx + i, &isnum);
      if (isnum) {
        if (op == ck_float) {
          *reinterpret_cast<float*>(&slot[i]) = static_cast<float>(d);
        } else {
          store_number(&slot[i], op, d);
        }
        continue;
      }
    }
    if (pushed) lua_pop(L, pushed);
    return run_general(L, b);
  }
  call_result rv;
  rv.u64 = 0;
  detail::g_pending = false;
  {
    depth_level level;
    ffi_call(&b->cif, FFI_FN(b->fn), &rv, frame.values);
  }
  if (detail::g_pending) {
    end_result(b, rv, nullptr);
    return raise_pending(L, b);
  }
  return push_result(L, b, rv, nullptr);
}

// Direct entries: one script function per binding that knows its binding
// without reading an upvalue. A binding made when all are taken is reached
// through cfunction_proxy instead.
constexpr int kEntries = 4096;
binding* g_entry_binding[kEntries];

// The runner of a binding, settled at registration.
run_fn runner_of(const binding* b) {
  if (!b->direct) return run_general;
  switch (b->nargs) {
    case 0: return run_direct<0>;
    case 1: return run_direct<1>;
    case 2: return run_direct<2>;
    case 3: return run_direct<3>;
    default: return run_direct<-1>;
  }
}

template <int I>
int bound_entry(lua_State* L) {
  binding* b = g_entry_binding[I];
  return b->run(L, b);
}

template <int... I>
constexpr std::array<lua_CFunction, sizeof...(I)> make_entries(std::integer_sequence<int, I...>) {
  return {{&bound_entry<I>...}};
}
constexpr std::array<lua_CFunction, kEntries> kEntryFunctions =
    make_entries(std::make_integer_sequence<int, kEntries>{});

std::vector<int>& free_entries() {
  static std::vector<int> list;
  return list;
}
int g_unused_entry = 0;

}  // namespace
}  // namespace lua

binding::~binding() {
  if (entry < 0) return;
  lua::g_entry_binding[entry] = nullptr;
  lua::free_entries().push_back(entry);
}

namespace lua {

int call_depth() { return g_depth; }

bool prepare_binding(binding* b) {
  proc_info* pi = b->pi;
  if (pi->args.size() > kMaxSlots) return false;
  unsigned n = 0;
  if (b->hidden_result) b->types[n++] = &ffi_type_pointer;
  if (pi->is_member) b->types[n++] = &ffi_type_pointer;
  b->is_member = pi->is_member != 0;
  b->arg_base = static_cast<uint8_t>(n);
  b->nargs = static_cast<uint8_t>(pi->args.size());
  b->has_out = false;
  b->has_data_count = false;
  bool direct = !b->hidden_result;
  for (size_t i = 0; i < pi->args.size(); ++i) {
    const ctype_info& a = pi->args[i];
    if (is_data_with_count(pi->args, i)) b->has_data_count = true;
    ffi_type* t = ffi_type_of(a);
    if (!t || t == &ffi_type_void) return false;
    b->types[n++] = t;
    uint8_t op = op_general;
    if (a.indirection == 0 && a.kind >= ck_char && a.kind <= ck_double) {
      op = static_cast<uint8_t>(a.kind);
    } else if (a.kind == ck_class && a.indirection != 2) {
      op = op_object;
    } else if ((a.kind == ck_int || a.kind == ck_uint) && a.indirection == 1) {
      b->has_out = true;
    }
    if (op == op_general) direct = false;
    b->arg_op[i] = op;
  }
  const ctype_info& r = pi->result;
  b->result_is_object = r.kind == ck_class && !names_text_class(r.class_name);
  if (r.kind == ck_void && r.indirection == 0) {
    b->result_op = res_none;
  } else if (r.indirection == 0 && r.kind >= ck_bool && r.kind <= ck_double && !b->hidden_result) {
    b->result_op = static_cast<uint8_t>(r.kind);
  } else {
    b->result_op = res_general;
  }
  // The short path keeps the records it reads pushed: one per object
  // argument and self, with room for the result in the stack every C
  // function is given.
  int records = pi->is_member ? 1 : 0;
  for (size_t i = 0; i < pi->args.size(); ++i) records += b->arg_op[i] == op_object;
  b->direct = direct && !b->has_data_count && records + 1 <= LUA_MINSTACK;
  b->run = runner_of(b);
  ffi_type* rt = b->hidden_result ? &ffi_type_void : ffi_type_of(r);
  if (!rt) return false;
  return ffi_prep_cif(&b->cif, FFI_DEFAULT_ABI, n, rt, b->types) == FFI_OK;
}

lua_CFunction entry_of(binding* b) {
  if (b->entry < 0) {
    std::vector<int>& free = free_entries();
    if (!free.empty()) {
      b->entry = static_cast<int16_t>(free.back());
      free.pop_back();
    } else if (g_unused_entry < kEntries) {
      b->entry = static_cast<int16_t>(g_unused_entry++);
    } else {
      return cfunction_proxy;
    }
    g_entry_binding[b->entry] = b;
  }
  return kEntryFunctions[b->entry];
}

int cfunction_proxy(lua_State* L) {
  auto* b = static_cast<binding*>(lua_touserdata(L, lua_upvalueindex(3)));
  return b->run(L, b);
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
      if (t.kind == ck_char && t.indirection == 1) {
        // The member is to point into a script string: keep it alive. The
        // anchor is made first, as making it may raise a script error, and
        // the member must never point into a string nothing keeps.
        lua_pushvalue(L, 2);
        get_lua_server()->anchor_text(L, member);
        lua_pop(L, 1);
      }
      size_t size = (t.kind == ck_class || t.indirection) ? sizeof(void*) : t.size;
      std::memcpy(member, &slot, size);
    }
    if (pi->after_write) pi->after_write(self);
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

// Resolvers of set_dynamic_class, by abstract class name.
std::vector<std::pair<std::string, dynamic_class_fn>>& dynamic_classes() {
  static std::vector<std::pair<std::string, dynamic_class_fn>> list;
  return list;
}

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
  if (!cls && t.class_name && !dynamic_classes().empty() && !server->find_class(t.class_name)) {
    if (dynamic_class_fn resolve = dynamic_class(t.class_name)) {
      const char* name = nullptr;
      void* own = resolve(addr, &name);
      if (!own || !name) {
        lua_pushnil(L);
        return;
      }
      ctype_info as_own = t;
      as_own.class_name = name;
      push_object_of(L, own, as_own, record, server->find_class(name));
      return;
    }
  }
  if (record) {
    // An object in the middle of its destruction (its destructor ran a
    // script callback that asked for it, say a node's parent) must not get
    // a wrapper: the script would keep a handle to freed memory.
    // The class found here is the wrapper's below.
    auto dying = [&] {
      if (!cls) cls = server->find_class(t.class_name ? t.class_name : "");
      return cls && scriptable_of(cls, addr)->destroyed;
    };
    lua_rawgeti(L, LUA_REGISTRYINDEX, server->object_map_ref());
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, addr);
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
      }
      lua_pop(L, 1);
      if (dying()) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
      }
      lua_newtable(L);
      lua_pushlightuserdata(L, addr);
      lua_pushvalue(L, -2);
      lua_settable(L, -4);
      lua_remove(L, -2);
    } else {
      lua_pop(L, 1);
      if (dying()) {
        lua_pushnil(L);
        return;
      }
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
  // The record and the object's bookkeeping come before class_cast: the
  // game's class_cast may run engine code that ends the object (drops its
  // last handle, destroys its parent). Bound, the object then clears the
  // record's address on its way out, as does the end of a watch or scope
  // for a short-lived one, and the wrapper comes out dead instead of
  // pointing at freed memory.
  auto* ud = static_cast<object_ud*>(lua_newuserdata(L, sizeof(object_ud)));
  ud->addr = addr;
  ud->cls = cls;
  ud->magic = kObjectMagic;
  pScriptable* bound = nullptr;
  if (t.indirection == 2) {
    bound = scriptable_of(cls, addr);
    bound->add_ref();
    bound->owner = server;
    server->note_bound(bound, addr);
    push_gc_metatable(L);
    lua_setmetatable(L, -2);
  } else if (record) {
    bound = scriptable_of(cls, addr);
    bound->owner = server;
    server->note_bound(bound, addr);
  } else {
    server->note_transient(L, addr);
  }
  {
    // The wrapper gets its record only after class_cast, as ever; until
    // then release_object finds the record through this note.
    if (bound) server->begin_cast(bound, ud);
    at_scope_end done{[&] {
      if (bound) server->end_cast(ud);
    }};
    lua_rawgeti(L, LUA_REGISTRYINDEX, server->class_cast_ref());
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->table_ref);
    lua_pushvalue(L, wrapper);
    if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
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
  // Held here until its record holds it: making the record allocates, which
  // may raise a script error, and the new object must not be left behind
  // with a count nobody gives back.
  pPtr<pScriptable> hold(obj);
  auto* ud = static_cast<object_ud*>(lua_newuserdata(L, sizeof(object_ud)));
  ud->addr = nullptr;
  ud->cls = cls;
  ud->magic = kObjectMagic;
  push_gc_metatable(L);
  lua_setmetatable(L, -2);
  void* addr = (cls && cls->from_scriptable) ? cls->from_scriptable(obj) : static_cast<void*>(obj);
  obj->add_ref();
  obj->owner = server;
  server->note_bound(obj, addr);
  ud->addr = addr;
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
  // The collector finalizes a record some time after its wrapper went; the
  // object may have been handed to the script again meanwhile, under a new
  // wrapper, which stays bound.
  if (server && s->owner == server && !server->bound_elsewhere(s, ud)) server->release_object(s);
  s->release_ref();
  return 0;
}

std::string level_lines(lua_State* L, std::initializer_list<lua_CFunction> hidden) {
  std::string out;
  lua_Debug ar;
  char line[256];
  int shown = 0;
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    if (hidden.size()) {
      lua_getinfo(L, "nSlf", &ar);
      const lua_CFunction fn = lua_tocfunction(L, -1);
      lua_pop(L, 1);
      if (fn && std::find(hidden.begin(), hidden.end(), fn) != hidden.end()) continue;
    } else {
      lua_getinfo(L, "nSl", &ar);
    }
    std::string source = ar.source ? ar.source : "";
    if (source.size() > 60) source.resize(60);
    std::snprintf(line, sizeof(line), "%d.%s.%s:%d\n", shown++, ar.name ? ar.name : "(trunk)",
                  source.c_str(), ar.currentline);
    out += line;
  }
  return out;
}

std::string make_report(lua_State* L, std::initializer_list<lua_CFunction> hidden) {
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
  text += level_lines(L, hidden);
  return text;
}

}  // namespace lua
void set_dynamic_class(const char* abstract_name, dynamic_class_fn resolve) {
  for (auto& entry : lua::dynamic_classes()) {
    if (entry.first == abstract_name) {
      entry.second = resolve;
      return;
    }
  }
  lua::dynamic_classes().emplace_back(abstract_name, resolve);
}

dynamic_class_fn dynamic_class(const char* abstract_name) {
  for (auto& entry : lua::dynamic_classes())
    if (entry.first == abstract_name) return entry.second;
  return nullptr;
}

}  // namespace zelko::script
