// The script host interface and the host that serves it.
//
// One script server per process (the Lua server); the application creates it
// by name, keeps it for the whole run and calls it on the main thread only.
// The server reaches its host (the application, or zelko-lua) for script
// bytes and for error reports.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ref.h"

namespace zelko {
class pBuffer;
}

namespace zelko::script {

class pScriptable;
struct proc_info;
struct property_info;

// Makes a new object of a script-constructible class (count 0).
using creator_fn = pScriptable* (*)();
// Runs a class's destructor in place, without freeing the memory.
using dtor_hook_fn = void (*)(void* obj);
// Converts an object address of one class to the address of a base class.
using cast_fn = void* (*)(void* obj);
// Converts an object address of a class to its pScriptable part (null for
// classes outside the counted family).
using scriptable_cast_fn = pScriptable* (*)(void* obj);
// The reverse: a pScriptable part back to the address of its class.
using from_scriptable_fn = void* (*)(pScriptable* obj);

// The host the server serves. The application implements it as its second
// base; zelko-lua and the tests have their own.
class script_handler {
 public:
  virtual ~script_handler() = default;
  // One error report: the message, a newline, then one line per stack level.
  virtual void on_error(const char* report) = 0;
  // The bytes of a script by name ("import.lua", "xv/start.lua"); empty when
  // it cannot be opened. The buffer's getData()/size() are read at once.
  virtual pPtr<pBuffer> open_script(const char* name) = 0;
};

class pScriptServer {
 public:
  virtual ~pScriptServer() = default;

  virtual void init(script_handler* host) = 0;
  // Loads and runs a chunk (source or bytecode); false on a load or run error,
  // which has been reported to the host.
  virtual bool run_script(const char* text, const char* chunk_name, int size) = 0;
  // The server side of pScriptable::invoke_script: args holds one 8-byte slot
  // per descriptor argument. Always true.
  virtual bool invoke_method(pScriptable* obj, proc_info* pi, const uint64_t* args,
                             void* result) = 0;
  // Whether the last invoke_method stopped before the script method ran
  // because the script's memory ran out while its arguments were made (a
  // large text): the script saw nothing of that call, and a caller that must
  // be answered can call again with smaller arguments. Main thread only.
  bool lastCallShortOfMemory() const { return last_call_short_of_memory_; }
  virtual bool register_class(const char* name, const char* base) = 0;
  virtual bool register_class_ctor(const char* name, creator_fn creator) = 0;
  virtual bool register_class_dtor(const char* name, dtor_hook_fn hook) = 0;
  virtual bool register_class_member_property(property_info* pi) = 0;
  // fn is the address of the binding's C-ABI thunk (registrar.h makes them).
  virtual bool register_class_member_function(proc_info* pi, void* fn, int holds_result) = 0;
  virtual bool register_class_static_function(proc_info* pi, void* fn, int holds_result) = 0;
  virtual bool register_constant(const char* name, int32_t value, const char* enum_name) = 0;
  // Detaches the script wrapper of obj: removes it from the object map,
  // clears the wrapper's engine pointer and sets obj->owner to null.
  virtual void release_object(pScriptable* obj) = 0;
  virtual std::string get_memory_info() = 0;
  virtual std::string get_call_stack() = 0;

  // Extensions used by the typed registrar (after the operations above):
  // how an object of class `name` converts to `target` (its script base or
  // an engine base that parameters name), and to its pScriptable part.
  virtual bool register_class_cast(const char* name, const char* target, cast_fn cast) = 0;
  virtual bool register_class_scriptable(const char* name, scriptable_cast_fn to,
                                         from_scriptable_fn from) = 0;
  // Marks a member function descriptor as bound to a virtual operation (the
  // published API listing shows it).
  virtual void mark_virtual(const proc_info* pi) = 0;

 protected:
  bool last_call_short_of_memory_ = false;
};

// "lua" gives a new Lua server; any other name null.
pScriptServer* create_script_server(const char* name);

// An object returned as an abstract engine type that has no script class of
// its own (a handler returned as its base) reaches the script under the
// registered class of its dynamic type. The resolver gives that class's
// name and the object's address as that class (null name: push nil).
using dynamic_class_fn = void* (*)(void* addr, const char** class_name);
void set_dynamic_class(const char* abstract_name, dynamic_class_fn resolve);
dynamic_class_fn dynamic_class(const char* abstract_name);

}  // namespace zelko::script
