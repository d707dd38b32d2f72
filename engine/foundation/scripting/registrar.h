// The typed registrar: publishes classes, functions, data members and
// constants through the script server's registration operations, with one
// C-ABI thunk per binding (what the binding runtime calls through libffi).
//
//   void bind_pText(zelko::script::registrar& r) {
//     r.cls<zelko::world::pText>()
//         .creator()
//         .member<&pText::setText>("setText")
//         .virtual_member<&pText::setAlpha>("setAlpha")
//         .member<&pObject::firstChild>("firstChild", true)   // script holds result
//         .property<&pText::x>("x");
//   }
//
// A thunk is `R thunk(Cls* self, A... args)`: it calls the engine function
// (virtual dispatch and this-adjustment happen here, in C++), turns
// references into pointers, adopts counted-handle arguments (the binding
// runtime raised the count), detaches counted-handle results (the caller
// releases them) and constructs std::string results into caller storage
// passed as a hidden first argument. A C++ exception never leaves a thunk: it
// becomes the calling script's error. Main thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "foundation/scripting/builders.h"
#include "foundation/scripting/script_server.h"
#include "foundation/scriptable.h"

namespace zelko::script {

namespace detail {

// Records the message of an exception caught in a thunk; the bound call
// raises it as a script error once the thunk has returned. An allocation
// failure's own text names nothing, so its script error starts with the
// script name of the call that asked for too much.
void set_pending_error(const char* what, bool allocation = false) noexcept;

template <class T>
struct abi_arg {
  static_assert(!std::is_class_v<T>, "class parameters are passed by pointer or reference");
  using type = T;
  static T from(type v) { return v; }
};
template <class T>
  requires std::is_enum_v<T>
struct abi_arg<T> {
  using type = std::conditional_t<
      sizeof(T) == 8,
      std::conditional_t<std::is_signed_v<std::underlying_type_t<T>>, int64_t, uint64_t>,
      std::conditional_t<std::is_signed_v<std::underlying_type_t<T>>, int32_t, uint32_t>>;
  static T from(type v) { return static_cast<T>(v); }
};
template <class T>
struct abi_arg<T*> {
  using type = T*;
  static T* from(type v) { return v; }
};
template <class T>
struct abi_arg<T&> {
  using type = T*;
  static T& from(type v) {
    if (!v) throw std::invalid_argument("null object for a reference parameter");
    return *v;
  }
};
template <class T>
struct abi_arg<pPtr<T>> {
  using type = T*;
  static pPtr<T> from(type v) { return pPtr<T>::adopt(v); }
};
template <class T>
struct abi_arg<const pPtr<T>&> {
  using type = T*;
  static pPtr<T> from(type v) { return pPtr<T>::adopt(v); }
};

template <class R>
struct abi_ret {
  using type = R;
  static type to(R v) { return v; }
};
template <class R>
  requires std::is_enum_v<R>
struct abi_ret<R> {
  using type = typename abi_arg<R>::type;
  static type to(R v) { return static_cast<type>(v); }
};
template <class T>
struct abi_ret<T&> {
  using type = T*;
  static type to(T& v) { return &v; }
};
template <class T>
struct abi_ret<pPtr<T>> {
  using type = T*;
  static type to(pPtr<T> v) { return v.detach(); }
};

template <class R>
constexpr bool hidden_result_v = std::is_same_v<std::remove_cv_t<R>, std::string>;

// Runs the work of a thunk. A C++ exception stops here and becomes the
// pending script error; the thunk then answers Ret's zero value.
template <class Ret, class Work>
inline Ret guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    set_pending_error("out of memory (std::bad_alloc)", true);
  } catch (const std::length_error& e) {
    char text[256];
    std::snprintf(text, sizeof text, "too large: %s", e.what());
    set_pending_error(text, true);
  } catch (const std::exception& e) {
    set_pending_error(e.what());
  } catch (...) {
    set_pending_error("unknown C++ exception");
  }
  if constexpr (!std::is_void_v<Ret>) return Ret{};
}

// The entry libffi calls for a thunk: call, or call_hidden when the result
// is built in place through a hidden pointer.
template <class Thunk, class R>
void* thunk_address() {
  if constexpr (hidden_result_v<R>) {
    return reinterpret_cast<void*>(&Thunk::call_hidden);
  } else {
    return reinterpret_cast<void*>(&Thunk::call);
  }
}

template <class Cls, auto Fn, class R, class Args>
struct member_thunk;

template <class Cls, auto Fn, class R, class... A>
struct member_thunk<Cls, Fn, R, std::tuple<A...>> {
  static auto call(Cls* self, typename abi_arg<A>::type... a) noexcept {
    if constexpr (std::is_void_v<R>) {
      guarded<void>([&] { (self->*Fn)(abi_arg<A>::from(a)...); });
    } else {
      return guarded<typename abi_ret<R>::type>(
          [&] { return abi_ret<R>::to((self->*Fn)(abi_arg<A>::from(a)...)); });
    }
  }
  static void call_hidden(std::string* out, Cls* self, typename abi_arg<A>::type... a) noexcept {
    guarded<void>([&] { new (out) std::string((self->*Fn)(abi_arg<A>::from(a)...)); });
  }
  static void* address() { return thunk_address<member_thunk, R>(); }
};

template <auto Fn, class R, class Args>
struct static_thunk;

template <auto Fn, class R, class... A>
struct static_thunk<Fn, R, std::tuple<A...>> {
  static auto call(typename abi_arg<A>::type... a) noexcept {
    if constexpr (std::is_void_v<R>) {
      guarded<void>([&] { Fn(abi_arg<A>::from(a)...); });
    } else {
      return guarded<typename abi_ret<R>::type>(
          [&] { return abi_ret<R>::to(Fn(abi_arg<A>::from(a)...)); });
    }
  }
  static void call_hidden(std::string* out, typename abi_arg<A>::type... a) noexcept {
    guarded<void>([&] { new (out) std::string(Fn(abi_arg<A>::from(a)...)); });
  }
  static void* address() { return thunk_address<static_thunk, R>(); }
};

template <class C>
constexpr const char* script_base_name() {
  using B = typename script_type<C>::base_type;
  if constexpr (std::is_void_v<B>) {
    return "NULL";
  } else {
    return script_type<B>::name;
  }
}

// Byte offset of a data member (Itanium ABI: a data member pointer holds it).
template <class C, class T>
int32_t member_offset(T C::*m) {
  static_assert(sizeof(m) == sizeof(std::ptrdiff_t));
  return static_cast<int32_t>(std::bit_cast<std::ptrdiff_t>(m));
}

template <class M>
struct member_ptr_traits;
template <class C, class T>
struct member_ptr_traits<T C::*> {
  using cls = C;
  using type = T;
};

// Whether a parameter list holds an untyped pointer.
template <class Tuple>
struct has_untyped_pointer;
template <class... A>
struct has_untyped_pointer<std::tuple<A...>>
    : std::bool_constant<((std::is_pointer_v<A> &&
                           std::is_void_v<std::remove_cv_t<std::remove_pointer_t<A>>>) ||
                          ...)> {};

// Marks every untyped pointer among a descriptor's arguments as kept.
inline void mark_kept_values(proc_info* pi) {
  for (ctype_info& a : pi->args) {
    if (is_untyped_pointer(a)) a.kept_value = 1;
  }
}

}  // namespace detail

// Given to a registration whose untyped pointers (void*) the engine only
// keeps and hands back, never reading or writing memory through them: the
// script may give any number there. Without it an untyped pointer is an
// address the engine uses, and a number or boolean is a script error.
struct keeps_values_t {};
inline constexpr keeps_values_t keeps_values{};

// Given to a registration whose text (const char*) parameter is followed by
// the number of bytes the engine reads from it: a script's string shorter
// than that count is refused before the call instead of read past its end.
struct counted_text_t {};
inline constexpr counted_text_t counted_text{};

namespace detail {

// Marks every text followed by a byte count as counted.
inline void mark_counted_texts(proc_info* pi) {
  for (size_t i = 0; i + 1 < pi->args.size(); ++i) {
    ctype_info& text = pi->args[i];
    if (text.kind == ck_char && text.indirection == 1 && text.is_const && is_byte_count(pi->args[i + 1]))
      text.counted_text = 1;
  }
}

}  // namespace detail

template <class C>
class class_registrar;

class registrar {
 public:
  explicit registrar(pScriptServer* server) : server_(server) {}

  pScriptServer* server() const { return server_; }

  // Registers C under its declared script name and base.
  template <class C>
  class_registrar<C> cls();

  // A static function into a table (the empty name: a global). The table is
  // created as a base-less class table when missing.
  template <auto Fn>
  registrar& static_fn(const char* table, const char* name, bool holds_result = false) {
    using T = detail::fn_traits<decltype(Fn)>;
    static_assert(!T::is_member);
    proc_info* pi = detail::t_proc_info_impl(table, name, Fn);
    server_->register_class_static_function(
        pi, detail::static_thunk<Fn, typename T::result, typename T::args>::address(),
        holds_result ? 1 : 0);
    return *this;
  }
  template <auto Fn>
  registrar& global(const char* name, bool holds_result = false) {
    return static_fn<Fn>("", name, holds_result);
  }

  registrar& constant(const char* name, int32_t value, const char* enum_name = nullptr) {
    server_->register_constant(name, value, enum_name);
    return *this;
  }

 private:
  pScriptServer* server_;
};

template <class C>
class class_registrar {
 public:
  using info = script_type<C>;

  explicit class_registrar(pScriptServer* server) : server_(server) {}

  // Scripts may construct C (class.ctor).
  class_registrar& creator() {
    static_assert(info::scriptable, "only pScriptable classes have creators");
    server_->register_class_ctor(info::name, &detail::t_scriptable_creator_impl<C>);
    return *this;
  }
  // Results of C by value are destroyed with this hook after conversion.
  class_registrar& dtor() {
    server_->register_class_dtor(info::name, &detail::t_scriptable_dtor_impl<C>);
    return *this;
  }
  // A member function run as given (a virtual one still dispatches).
  template <auto Fn>
  class_registrar& member(const char* name, bool holds_result = false) {
    add_member<Fn, false>(name, holds_result, false);
    return *this;
  }
  template <auto Fn>
  class_registrar& member(const char* name, keeps_values_t) {
    add_member<Fn, true>(name, false, false);
    return *this;
  }
  // A member bound to a virtual operation: the object's own override runs.
  template <auto Fn>
  class_registrar& virtual_member(const char* name, bool holds_result = false) {
    add_member<Fn, false>(name, holds_result, true);
    return *this;
  }
  template <auto Fn>
  class_registrar& virtual_member(const char* name, keeps_values_t) {
    add_member<Fn, true>(name, false, true);
    return *this;
  }
  template <auto Fn>
  class_registrar& virtual_member(const char* name, counted_text_t) {
    add_member<Fn, false>(name, false, true, true);
    return *this;
  }
  template <auto Fn>
  class_registrar& static_fn(const char* name, bool holds_result = false) {
    registrar(server_).static_fn<Fn>(info::name, name, holds_result);
    return *this;
  }
  // A data member (of C or of an engine base of C); scriptable: reading it
  // returns the object's existing script wrapper.
  template <auto M>
  class_registrar& property(const char* name, bool scriptable = false) {
    add_property<M, false>(name, scriptable);
    return *this;
  }
  // An untyped-pointer member that the engine only keeps (keeps_values).
  template <auto M>
  class_registrar& property(const char* name, keeps_values_t) {
    add_property<M, true>(name, false);
    return *this;
  }
  // Objects of C are also accepted where parameters name B (an engine base
  // of C that has no script class of its own, or any other base).
  template <class B>
  class_registrar& casts_to() {
    static_assert(std::is_base_of_v<B, C>);
    server_->register_class_cast(info::name, script_type<B>::name, [](void* p) -> void* {
      return static_cast<B*>(static_cast<C*>(p));
    });
    return *this;
  }

 private:
  template <auto M, bool Kept>
  void add_property(const char* name, bool scriptable) {
    using MT = detail::member_ptr_traits<decltype(M)>;
    typename MT::type C::*m = M;
    auto* pi = new property_info();
    pi->class_name = info::name;
    pi->name = name;
    pi->offset = detail::member_offset(m);
    pi->type = ctype_name<typename MT::type>::info();
    pi->scriptable = scriptable ? 1 : 0;
    if constexpr (Kept) {
      static_assert(std::is_pointer_v<typename MT::type> &&
                        std::is_void_v<std::remove_cv_t<std::remove_pointer_t<typename MT::type>>>,
                    "keeps_values is for untyped-pointer members");
      pi->type.kept_value = 1;
    }
    server_->register_class_member_property(pi);
  }

  template <auto Fn, bool Kept>
  void add_member(const char* name, bool holds_result, bool is_virtual, bool counted = false) {
    using T = detail::fn_traits<decltype(Fn)>;
    static_assert(T::is_member, "member() takes a member function");
    static_assert(std::is_base_of_v<typename T::cls, C>, "the function is not C's");
    proc_info* pi = detail::t_proc_info_impl(info::name, name, Fn);
    if constexpr (Kept) {
      static_assert(detail::has_untyped_pointer<typename T::args>::value,
                    "keeps_values is for functions with an untyped-pointer parameter");
      detail::mark_kept_values(pi);
    }
    if (counted) detail::mark_counted_texts(pi);
    if (is_virtual) server_->mark_virtual(pi);
    server_->register_class_member_function(
        pi, detail::member_thunk<C, Fn, typename T::result, typename T::args>::address(),
        holds_result ? 1 : 0);
  }

  pScriptServer* server_;
};

template <class C>
class_registrar<C> registrar::cls() {
  using info = script_type<C>;
  using B = typename info::base_type;
  static_assert(std::is_class_v<C>);
  server_->register_class(info::name, detail::script_base_name<C>());
  if constexpr (info::scriptable) {
    static_assert(std::is_base_of_v<pScriptable, C>, "declared scriptable but not a pScriptable");
    server_->register_class_scriptable(
        info::name,
        [](void* p) -> pScriptable* { return static_cast<pScriptable*>(static_cast<C*>(p)); },
        [](pScriptable* p) -> void* { return static_cast<C*>(p); });
  } else {
    static_assert(!std::is_base_of_v<pScriptable, C>, "a pScriptable declared as a value class");
  }
  if constexpr (!std::is_void_v<B>) {
    static_assert(std::is_base_of_v<B, C>, "the script base is not an engine base");
    server_->register_class_cast(info::name, script_type<B>::name, [](void* p) -> void* {
      return static_cast<B*>(static_cast<C*>(p));
    });
  }
  return class_registrar<C>(server_);
}

}  // namespace zelko::script
