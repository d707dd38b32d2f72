// Method-descriptor builders, creators and destructor hooks.
//
// t_proc_info_impl(class_name, name, fn) builds a new proc_info from the
// function's type alone (the address is not stored); descriptors are never
// freed. Hooks keep theirs in a function-local static named pi:
//
//   void s_timer::on_tick() {
//     static script::proc_info* pi =
//         script::detail::t_proc_info_impl("s_timer", "on_tick", &s_timer::on_tick);
//     invoke_script(pi, nullptr);
//   }
#pragma once

#include <new>
#include <type_traits>

#include "foundation/scripting/proc_info.h"

namespace zelko::script::detail {

template <class F>
struct fn_traits;

template <class R, class... A>
struct fn_traits<R (*)(A...)> {
  using result = R;
  using cls = void;
  static constexpr bool is_member = false;
  using args = std::tuple<A...>;
};
template <class R, class... A>
struct fn_traits<R (*)(A...) noexcept> : fn_traits<R (*)(A...)> {};

#define ZELKO_FN_TRAITS_MEMBER_(QUAL)                 \
  template <class R, class C, class... A>             \
  struct fn_traits<R (C::*)(A...) QUAL> {             \
    using result = R;                                 \
    using cls = C;                                    \
    static constexpr bool is_member = true;           \
    using args = std::tuple<A...>;                    \
  };
ZELKO_FN_TRAITS_MEMBER_()
ZELKO_FN_TRAITS_MEMBER_(const)
ZELKO_FN_TRAITS_MEMBER_(noexcept)
ZELKO_FN_TRAITS_MEMBER_(const noexcept)
#undef ZELKO_FN_TRAITS_MEMBER_

template <class Tuple>
struct tuple_types;
template <class... A>
struct tuple_types<std::tuple<A...>> {
  static std::vector<ctype_info> get() { return typelist_info<A...>::types(); }
};

// Builds the descriptor of fn (member or static form) under class_name/name.
template <class F>
proc_info* t_proc_info_impl(const char* class_name, const char* name, F) {
  using T = fn_traits<F>;
  auto* pi = new proc_info();
  pi->class_name = class_name;
  pi->name = name;
  pi->result = ctype_name<typename T::result>::info();
  pi->result_scriptable =
      result_is_scriptable<typename T::result>() && pi->result.indirection != 0;
  std::vector<ctype_info> args = tuple_types<typename T::args>::get();
  pi->args = args;
  pi->is_member = T::is_member;
  pi->args_slot_size = 0;
  for (const ctype_info& a : pi->args) pi->args_slot_size += static_cast<int16_t>(a.slot_size);
  return pi;
}

// Creator of a script-constructible class: a new T with count 0. Classes that
// the engine allocates with malloc give themselves class-level operator
// new/delete over malloc/free (throwing std::bad_alloc), so creation and
// destroy() pair up.
template <class T>
pScriptable* t_scriptable_creator_impl() {
  return new T();
}

// Destructor hook: runs T's destructor in place.
template <class T>
void t_scriptable_dtor_impl(void* obj) {
  static_cast<T*>(obj)->~T();
}

}  // namespace zelko::script::detail
