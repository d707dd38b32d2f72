// The binding runtime inside the Lua server: conversion of values in both
// directions, script wrappers of engine objects, bound calls through libffi,
// data-member access, constructor closures and the collector hook.
// Main thread only; every function here works on the current server's state.
#pragma once

#include <ffi.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/scripting/lua/lua_server.h"
#include "foundation/scripting/proc_info.h"

extern "C" {
#include <lua.h>
}

namespace zelko::script {

// What element 1 of a wrapper holds. Only userdata of exactly this size and
// with this magic are taken for engine objects.
struct object_ud {
  void* addr;                         // the object, as a pointer to its class
  pLuaServer::class_record* cls;      // the class it was pushed as
  uint64_t magic;
};
constexpr uint64_t kObjectMagic = 0x7a656c6b6f6f626aull;

struct binding;
using run_fn = int (*)(lua_State* L, binding* b);

// One bound function: its descriptor, thunk and prepared call interface.
// Made at registration and never freed, like descriptors.
struct binding {
  binding() = default;
  binding(const binding&) = delete;
  binding& operator=(const binding&) = delete;
  ~binding();  // gives its direct entry back

  proc_info* pi = nullptr;
  void* fn = nullptr;
  bool counted_result = false;  // the thunk returns a pointer holding one count
  bool hidden_result = false;   // std::string result constructed into caller storage
  ffi_cif cif;
  ffi_type* types[22];
  pLuaServer::class_record* self_cls = nullptr;  // resolved on first use
  pLuaServer::class_record* arg_cls[20] = {};
  // Per object slot, the last derived class seen whose objects need no
  // conversion to the parameter's class (the short path's second compare).
  pLuaServer::class_record* self_derived = nullptr;
  pLuaServer::class_record* arg_derived[20] = {};
  pLuaServer::class_record* result_cls = nullptr;
  bool result_is_object = false;  // a class result other than the text classes
  // Settled once by prepare_binding from the descriptor, so a call does not
  // decide them again: how each argument converts, whether any argument is
  // an out-parameter.
  uint8_t arg_op[20] = {};
  uint8_t nargs = 0;
  uint8_t arg_base = 0;   // libffi slot of the first argument
  uint8_t result_op = 0;  // how the result converts
  bool is_member = false;
  bool direct = false;    // arguments all plain numbers or uncounted objects, no hidden result
  bool has_out = false;
  bool has_data_count = false;  // untyped data followed by its byte count
  int16_t entry = -1;           // its direct script function (entry_of), -1: none
  run_fn run = nullptr;         // how a call runs, chosen by prepare_binding
};

struct property_binding {
  property_info* pi = nullptr;
  pLuaServer::class_record* self_cls = nullptr;
  pLuaServer::class_record* member_cls = nullptr;
};

namespace lua {

// Makes the binding's call interface; false when libffi refuses it.
bool prepare_binding(binding* b);

// The script function of a prepared binding: a direct entry of its own when
// one is free, else cfunction_proxy (which reads the binding from upvalue 3).
lua_CFunction entry_of(binding* b);
int cfunction_proxy(lua_State* L);
int property_proxy(lua_State* L);
int ctor_closure(lua_State* L);
int gc_hook(lua_State* L);

// Pushes one object (nil for null) as its wrapper; record: keep one wrapper
// per object in the object map. Unregistered classes stop the program.
void push_object(lua_State* L, void* addr, const ctype_info& t, int record);
// The same with the class record when already known (null: found by name).
void push_object_of(lua_State* L, void* addr, const ctype_info& t, int record,
                    pLuaServer::class_record* cls);
// Pushes one engine value found at addr.
void cpp2lua(void* addr, lua_State* L, const ctype_info& t, int record);
// Converts one script value into the 8-byte slot for a callback result;
// false (message in err) when it does not convert.
bool lua2cpp_value(void* slot, lua_State* L, int idx, const ctype_info& t, const char* fname,
                   std::string* err);

// The error report text of the value on top of the stack and the active
// levels. Levels running one of the C functions hidden are left out: the
// engine's own calls beneath a chunk or callback are no levels of the
// script's.
std::string make_report(lua_State* L, std::initializer_list<lua_CFunction> hidden = {});
// The level lines of the state's stack, numbered from 0, without hidden's.
std::string level_lines(lua_State* L, std::initializer_list<lua_CFunction> hidden = {});

// Current depth of bound calls (for tests).
int call_depth();

}  // namespace lua

int luaopen_pb(lua_State* L);

}  // namespace zelko::script
