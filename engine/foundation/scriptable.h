// Base of every engine object that scripts create, share or receive, and of
// every engine class that calls script methods.
//
// owner is the script server that holds the object's script wrapper (null
// while none does); only the script server sets and clears it. destroy()
// detaches the wrapper before deleting, so a script that still holds it gets
// a script error instead of touching freed memory.
//
// Threads: the script side of the object belongs to the main thread, where
// the script server runs. owner is set and cleared there, invoke_script is
// called there, and the last release of an object a script holds (owner not
// null) must happen there too, since destroy() detaches the wrapper. An
// object no script holds may be counted and ended on any thread, as any
// pRef may.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/ref.h"
#include "foundation/scripting/script_server.h"

namespace zelko::script {

struct proc_info;

namespace detail {

// One 8-byte argument slot of an engine-to-script call: integers and floats
// in the low bytes, pointers whole, counted handles as their object, any
// other class by address (valid during the call).
template <class T>
uint64_t to_slot(const T& v) {
  uint64_t slot = 0;
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>) {
    static_assert(sizeof(T) <= sizeof(slot));
    std::memcpy(&slot, &v, sizeof(T));
  } else if constexpr (requires { v.get(); }) {
    auto* p = v.get();
    std::memcpy(&slot, &p, sizeof(p));
  } else {
    const T* p = &v;
    std::memcpy(&slot, &p, sizeof(p));
  }
  return slot;
}

}  // namespace detail

class pScriptable : public pRef {
 public:
  pScriptable() = default;
  pScriptable(const pScriptable&) : pRef() {}
  pScriptable& operator=(const pScriptable&) { return *this; }

  void destroy() override;

  // Calls this object's script method described by pi (built once by the
  // hook, see builders.h) with the given arguments, in the script wrapper
  // the server recorded for this object. False at once when no script holds
  // the object; otherwise the owner's answer. result, when not null, receives
  // the script's first result converted by pi->result. Main thread only.
  template <class... A>
  bool invoke_script(proc_info* pi, void* result, const A&... args) {
    if (!owner) return false;
    const uint64_t slots[sizeof...(A) + 1] = {detail::to_slot(args)..., 0};
    return owner->invoke_method(this, pi, slots, result);
  }

  pScriptServer* owner = nullptr;
  bool destroyed = false;
};

}  // namespace zelko::script
