// The Lua server: the one script server (LuaJIT, interpreter only).
//
// Constructed by create_script_server("lua"); the constructor becomes the
// process-wide current server (get_lua_server), through which the binding
// runtime reaches it. Main thread only. Destroying a server closes its state;
// objects it still held are detached first (owner cleared).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/scripting/script_server.h"

struct lua_State;

namespace zelko::script {

struct binding;
struct property_binding;

class pLuaServer : public pScriptServer {
 public:
  // One registered class. Records are never erased, so pointers to them stay
  // valid; registering a name again resets its record in place.
  struct class_record {
    int table_ref = -2;  // registry reference of the class table (LUA_NOREF)
    dtor_hook_fn dtor = nullptr;
    // Not in the script's view: how to convert and check objects.
    std::string name;
    class_record* base = nullptr;  // the script base
    cast_fn base_cast = nullptr;   // to the script base (null: same address)
    scriptable_cast_fn to_scriptable = nullptr;
    from_scriptable_fn from_scriptable = nullptr;
    struct cast {
      std::string target;
      cast_fn fn;
    };
    std::vector<cast> casts;  // to engine bases that parameters may name
  };

  pLuaServer();
  ~pLuaServer() override;
  pLuaServer(const pLuaServer&) = delete;
  pLuaServer& operator=(const pLuaServer&) = delete;

  void init(script_handler* host) override;
  bool run_script(const char* text, const char* chunk_name, int size) override;
  bool invoke_method(pScriptable* obj, proc_info* pi, const uint64_t* args,
                     void* result) override;
  bool register_class(const char* name, const char* base) override;
  bool register_class_ctor(const char* name, creator_fn creator) override;
  bool register_class_dtor(const char* name, dtor_hook_fn hook) override;
  bool register_class_member_property(property_info* pi) override;
  bool register_class_member_function(proc_info* pi, void* fn, int holds_result) override;
  bool register_class_static_function(proc_info* pi, void* fn, int holds_result) override;
  bool register_constant(const char* name, int32_t value, const char* enum_name) override;
  void release_object(pScriptable* obj) override;
  std::string get_memory_info() override;
  std::string get_call_stack() override;
  bool register_class_cast(const char* name, const char* target, cast_fn cast) override;
  bool register_class_scriptable(const char* name, scriptable_cast_fn to,
                                 from_scriptable_fn from) override;
  void mark_virtual(const proc_info* pi) override;

  lua_State* state() const { return state_; }
  script_handler* host() const { return host_; }
  bool initialized() const { return initialized_; }

  class_record* find_class(const char* name);
  int object_map_ref() const { return ref_object_map_; }
  int class_cast_ref() const { return ref_class_cast_; }

  // Records that the server set obj->owner; key is the object-map address.
  void note_bound(pScriptable* obj, void* key) { bound_[obj] = key; }
  // Whether the object map holds a wrapper of obj whose record is another
  // than the userdata record (one made after record's wrapper went).
  bool bound_elsewhere(pScriptable* obj, const void* record);
  // A wrapper's record (of obj) while the game's class_cast runs on the
  // wrapper, which does not hold the record yet: when obj is destroyed
  // meanwhile, release_object clears the record's address.
  void begin_cast(pScriptable* obj, void* record) { casting_.push_back({obj, record}); }
  void end_cast(void* record);

  // Hands a finished error report to the host (or to standard output and
  // the log when there is none). A report raised while another is being
  // delivered (an error inside the host's on_error path) is not handed to
  // the host again.
  void deliver_report(const char* text);

  // Short-lived records (transient.h): opens a scope over [begin, end) and
  // returns its id; closing it empties the wrappers pushed inside it.
  int open_transient(const void* begin, const void* end);
  void close_transient(int id);
  // Remembers the wrapper userdata on top of L's stack when addr lies in
  // an open transient scope or a watched object. L is the thread that
  // pushed it: a coroutine has a stack of its own.
  void note_transient(lua_State* L, void* addr);
  // Long-lived objects (transient.h): wrappers pushed for an address in
  // [begin, end) are kept in a weak table until unwatch_object empties them.
  void watch_object(const void* begin, const void* end);
  void unwatch_object(const void* begin);
  // Keeps a text written into a const char* data member alive for as long
  // as the member holds it (the string on top of L's stack).
  void anchor_text(lua_State* L, void* member);

  // The published API as text, one line per registration, grouped by the
  // registration slot that made it (see registration.h).
  void set_journal_slot(const char* slot);
  const std::map<std::string, std::string>& journal() const { return journal_; }

 private:
  void journal(const std::string& line);
  // The address under which the object map holds obj's wrapper.
  void* map_key(pScriptable* obj) const {
    auto it = bound_.find(obj);
    return it != bound_.end() ? it->second : static_cast<void*>(obj);
  }

  script_handler* host_ = nullptr;
  bool initialized_ = false;
  lua_State* state_ = nullptr;
  std::map<std::string, class_record> classes_;
  std::map<void*, int> pinned_;
  int ref_object_map_ = -2;
  int ref_class_cast_ = -2;
  int ref_class_ = -2;
  // The C functions invoke_method and run_script push, kept made.
  int ref_callback_report_ = -2;
  int ref_run_report_ = -2;
  int ref_method_dispatch_ = -2;
  std::list<lua_State*> states_;

  std::unordered_map<pScriptable*, void*> bound_;
  struct cast_in_progress {
    pScriptable* obj;
    void* record;  // object_ud
  };
  std::vector<cast_in_progress> casting_;
  std::vector<std::unique_ptr<binding>> bindings_;
  std::vector<std::unique_ptr<property_binding>> property_bindings_;
  std::set<const proc_info*> virtuals_;
  bool closing_ = false;
  struct transient {
    const char* begin;
    const char* end;
    int table_ref;
    int id;
  };
  std::vector<transient> transients_;
  int next_transient_ = 1;
  struct watched {
    const char* end;
    int table_ref;
  };
  std::map<const char*, watched> watched_;  // by first byte
  int ref_texts_ = -2;
  int reporting_ = 0;
  std::string journal_slot_;
  std::map<std::string, std::string> journal_;
};

// The current server (the most recently constructed one); null before.
pLuaServer* get_lua_server();

}  // namespace zelko::script
