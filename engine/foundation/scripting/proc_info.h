// Binding descriptors: what the script host knows of every bound function,
// script method and data member, and the per-class script type declaration.
//
// Descriptors are built once (at registration, or on a hook's first call) and
// never freed; every constructed proc_info / property_info is entered into a
// process-wide set. Built on the main thread; the per-type statics are
// thread-safe function-local statics.
//
// Declaring a class for scripts (next to the class, at global namespace, the
// class written fully qualified; a forward declaration is enough):
//
//   namespace zelko::world { class pObject; class pText; }
//   ZELKO_SCRIPT_CLASS(zelko::world::pObject, void)                 // derives from pScriptable
//   ZELKO_SCRIPT_CLASS(zelko::world::pText, zelko::world::pObject)  // script base pObject
//   ZELKO_SCRIPT_VALUE(zelko::pPoint, void)                         // value record / outside class
//
// The second argument is the class's script base (void for none, registered
// as "NULL"); it must be declared the same way before. The typed registrar
// (registrar.h) registers the class under that base and converts addresses
// along it. A binding that uses a class nobody declared fails to compile
// (script_type<T> is undefined). Declare each class once, in its own header.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/ref.h"

namespace zelko::script {

class pScriptable;

// Type codes of ctype_info::kind.
enum ctype_kind : int32_t {
  ck_void = 0,
  ck_bool = 1,
  ck_char = 2,
  ck_uchar = 3,
  ck_short = 4,
  ck_ushort = 5,
  ck_int = 6,
  ck_uint = 7,
  ck_int64 = 8,
  ck_uint64 = 9,
  ck_float = 10,
  ck_double = 11,
  ck_class = 12,
};

// Descriptor of one type.
struct ctype_info {
  int32_t kind = 0;
  int32_t indirection = 0;  // 0 value, 1 pointer or reference, 2 counted handle pPtr<T>
  uint8_t is_const = 0;
  uint16_t size = 0;
  uint16_t slot_size = 0;
  const char* class_name = nullptr;  // kind 12 only; static storage
  // Untyped pointers (void*, const void*) only: set where the engine keeps
  // the value and hands it back without reading or writing memory through
  // it, so a script may give any number. Everywhere else the engine uses it
  // as an address, and a script gives a string (its bytes) or nil. Set at
  // registration (registrar.h: keeps_values), never by the type.
  uint8_t kept_value = 0;
  // Texts (const char*) only: set where the next parameter is the number of
  // bytes the engine reads from the text, so a script's string shorter than
  // that count is refused before the call. Set at registration (registrar.h:
  // counted_text), never by the type.
  uint8_t counted_text = 0;
};

// Whether t is an untyped pointer (void* or const void*).
constexpr bool is_untyped_pointer(const ctype_info& t) {
  return t.kind == ck_void && t.indirection == 1;
}

// Whether t can be the byte count after data: an int or unsigned value.
constexpr bool is_byte_count(const ctype_info& t) {
  return t.indirection == 0 && (t.kind == ck_int || t.kind == ck_uint);
}

// Whether args[i] is data the engine reads args[i + 1] bytes from: an
// untyped pointer, or a text marked counted_text, followed by a byte count.
inline bool is_data_with_count(const std::vector<ctype_info>& args, size_t i) {
  if (i + 1 >= args.size()) return false;
  const ctype_info& data = args[i];
  const bool data_ok = is_untyped_pointer(data) ||
                       (data.counted_text && data.kind == ck_char && data.indirection == 1);
  return data_ok && is_byte_count(args[i + 1]);
}

// Descriptor of one bound function or one script method called by the engine.
struct proc_info {
  proc_info();
  proc_info(const proc_info&) = delete;
  proc_info& operator=(const proc_info&) = delete;

  std::string class_name;
  std::string name;
  ctype_info result;
  uint8_t result_scriptable = 0;
  std::vector<ctype_info> args;
  uint8_t is_member = 0;
  int32_t args_slot_size = 0;
};

// Descriptor of one bound data member.
struct property_info {
  property_info();
  property_info(const property_info&) = delete;
  property_info& operator=(const property_info&) = delete;

  std::string class_name;
  std::string name;
  int32_t offset = 0;  // bytes from the object's address
  ctype_info type;
  uint8_t scriptable = 0;
  // Called with the object's address after a script wrote the member, for
  // owners that must know where the member points now (null: nothing).
  void (*after_write)(void* self) = nullptr;
};

// Number of descriptors built so far (the process-wide sets).
size_t proc_info_count();
size_t property_info_count();

// Script declaration of a class; specialised by ZELKO_SCRIPT_CLASS/VALUE.
template <class T>
struct script_type;

template <>
struct script_type<std::string> {
  static constexpr const char* name = "std::string";
  using base_type = void;
  static constexpr bool scriptable = false;
};

namespace detail {

template <class T>
struct is_pptr : std::false_type {};
template <class T>
struct is_pptr<pPtr<T>> : std::true_type {
  using element = T;
};

template <class T>
constexpr ctype_info builtin_info() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_void_v<U>) {
    return {ck_void, 0, 0, 0, 0, nullptr};
  } else if constexpr (std::is_same_v<U, bool>) {
    return {ck_bool, 0, 0, 1, 4, nullptr};
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>) {
    return {ck_char, 0, 0, 1, 4, nullptr};
  } else if constexpr (std::is_same_v<U, unsigned char>) {
    return {ck_uchar, 0, 0, 1, 4, nullptr};
  } else if constexpr (std::is_same_v<U, short>) {
    return {ck_short, 0, 0, 2, 4, nullptr};
  } else if constexpr (std::is_same_v<U, unsigned short>) {
    return {ck_ushort, 0, 0, 2, 4, nullptr};
  } else if constexpr (std::is_integral_v<U> && sizeof(U) == 4) {
    return {std::is_signed_v<U> ? ck_int : ck_uint, 0, 0, 4, 4, nullptr};
  } else if constexpr (std::is_integral_v<U> && sizeof(U) == 8) {
    return {std::is_signed_v<U> ? ck_int64 : ck_uint64, 0, 0, 8, 8, nullptr};
  } else if constexpr (std::is_same_v<U, float>) {
    return {ck_float, 0, 0, 4, 4, nullptr};
  } else if constexpr (std::is_same_v<U, double>) {
    return {ck_double, 0, 0, 8, 8, nullptr};
  } else if constexpr (std::is_enum_v<U>) {
    return builtin_info<std::underlying_type_t<U>>();
  } else {
    static_assert(sizeof(U) == 0, "type has no script descriptor");
  }
}

template <class T>
constexpr bool is_builtin_v = std::is_arithmetic_v<std::remove_cv_t<T>> ||
                              std::is_enum_v<std::remove_cv_t<T>> ||
                              std::is_void_v<std::remove_cv_t<T>>;

// A pointer to U or a reference to U: both pass an address.
template <class U>
constexpr ctype_info indirect_ctype() {
  if constexpr (is_builtin_v<U>) {
    ctype_info c = builtin_info<U>();
    c.indirection = 1;
    c.is_const = std::is_const_v<U>;
    c.size = 8;
    c.slot_size = 8;
    return c;
  } else {
    return {ck_class, 1, std::is_const_v<U>, 8, 8, script_type<std::remove_cv_t<U>>::name};
  }
}

template <class T>
constexpr ctype_info make_ctype() {
  if constexpr (std::is_reference_v<T>) {
    return indirect_ctype<std::remove_reference_t<T>>();
  } else if constexpr (std::is_pointer_v<T>) {
    return indirect_ctype<std::remove_pointer_t<T>>();
  } else if constexpr (is_pptr<std::remove_cv_t<T>>::value) {
    using U = typename is_pptr<std::remove_cv_t<T>>::element;
    return {ck_class, 2, 1, 8, 8, script_type<U>::name};
  } else if constexpr (is_builtin_v<T>) {
    return builtin_info<T>();
  } else {
    return {ck_class, 0, 0, 8, 8, script_type<std::remove_cv_t<T>>::name};
  }
}

// Whether T names a pScriptable-derived class through a pointer, reference
// or counted handle (the result_scriptable rule).
template <class T>
constexpr bool result_is_scriptable() {
  using N = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (is_pptr<N>::value) {
    return script_type<typename is_pptr<N>::element>::scriptable;
  } else if constexpr (std::is_pointer_v<N>) {
    using U = std::remove_cv_t<std::remove_pointer_t<N>>;
    if constexpr (is_builtin_v<U>) {
      return false;
    } else {
      return script_type<U>::scriptable;
    }
  } else if constexpr (std::is_reference_v<T> && !is_builtin_v<N>) {
    return script_type<N>::scriptable;
  } else {
    return false;
  }
}

}  // namespace detail

// Per-type descriptor: built once, returned by copy.
template <class T>
struct ctype_name {
  static ctype_info info() {
    static const ctype_info info = detail::make_ctype<T>();
    return info;
  }
};

}  // namespace zelko::script

namespace zelko {

struct nulltype {};

// Argument-list descriptors; typelist_info<A...>::types() in declaration order.
template <class... T>
struct typelist_info;

template <>
struct typelist_info<> {
  static std::vector<script::ctype_info> types() {
    static const std::vector<script::ctype_info> tarray;
    return tarray;
  }
};

template <class H, class... T>
struct typelist_info<H, T...> {
  static std::vector<script::ctype_info> types() {
    std::vector<script::ctype_info> v = typelist_info<T...>::types();
    v.insert(v.begin(), script::ctype_name<H>::info());
    return v;
  }
};

}  // namespace zelko

#define ZELKO_SCRIPT_DECLARE_(Class, Base, Scriptable)     \
  template <>                                              \
  struct zelko::script::script_type<Class> {               \
    static constexpr const char* name = #Class;            \
    using base_type = Base;                                \
    static constexpr bool scriptable = Scriptable;         \
  };

// A class derived from zelko::script::pScriptable.
#define ZELKO_SCRIPT_CLASS(Class, Base) ZELKO_SCRIPT_DECLARE_(Class, Base, true)
// A value record or outside class (not counted).
#define ZELKO_SCRIPT_VALUE(Class, Base) ZELKO_SCRIPT_DECLARE_(Class, Base, false)
