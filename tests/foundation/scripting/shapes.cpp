/*
 * Implements the out-of-line members of the test classes bound to the scripting engine, and
 * register_shapes, which publishes them through a registrar. Most members only compute, throw or
 * allocate, so scripts can check each binding shape. The fire, fireText, fireHandle, fireRecord
 * and ask hooks go the other way: each builds its proc_info once in a function-local static and
 * passes its arguments to invoke_script.
 */
#include "shapes.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/scripting/builders.h"
#include "foundation/scripting/registrar.h"
#include "foundation/scripting/transient.h"

namespace zelko::test {

pShape::~pShape() = default;

// Returns a fresh object as a raw pointer; register_shapes passes true with this member, unlike
// makeHandle, which hands back a counted pPtr.
pShape* pShape::makeChild() {
  auto* s = new pShape();
  s->setName("child");
  return s;
}

pPtr<pShape> pShape::makeHandle() {
  pPtr<pShape> h(new pShape());
  h->setName("handle");
  return h;
}

// Throws before dividing, so neither out-parameter is written. Division truncates toward zero: -7
// and 2 give q = -3 and a remainder of -1, which *r holds as 4294967295 for a 32-bit unsigned.
void pShape::divmod(int a, int b, int* q, unsigned int* r) {
  if (b == 0) throw std::domain_error("division by zero");
  *q = a / b;
  *r = static_cast<unsigned int>(a % b);
}

void pShape::fail(const char* why) { throw std::runtime_error(why ? why : "(null)"); }

void pShape::exhaust(int kind) {
  if (kind == 0) throw std::bad_alloc();
  std::vector<char> v;
  v.resize(v.max_size() + 1);  // throws std::length_error
}

bool pShape::take(pShape* other) { return other != nullptr && other->x == x; }

// A null other adds 0: sum3(1, nullptr, 2) returns 3.
int pShape::sum3(int a, pShape* other, int b) { return a + b + (other ? other->count : 0); }

void pShape::fire(int n, pShape* arg) {
  // Built on the first call only; the null result slot means nothing is read back.
  static script::proc_info* pi = script::detail::t_proc_info_impl("pShape", "on_fire", &pShape::fire);
  invoke_script(pi, nullptr, n, arg);
}

bool pShape::fireText(const char* text) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pShape", "on_text", &pShape::fireText);
  return invoke_script(pi, nullptr, text);
}

void pShape::fireHandle(pPtr<pShape> h) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pShape", "on_handle", &pShape::fireHandle);
  invoke_script(pi, nullptr, h);
}

void pShape::fireRecord(float x) {
  // Built from fireRecordHook's pRecord* signature rather than this method's float, because the
  // script is handed a pointer to the local record.
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pShape", "on_record", &pShape::fireRecordHook);
  pRecord local;
  local.x = x;
  // Declared after local, so it is destroyed first and the scope ends while the record's bytes
  // still exist.
  script::transient_scope scope(&local, sizeof(local));
  pRecord* p = &local;
  invoke_script(pi, nullptr, p);
}

int pShape::ask(int fallback) {
  static script::proc_info* pi = script::detail::t_proc_info_impl("pShape", "on_ask", &pShape::ask);
  // Preset to fallback, so when no script writes through &answer the caller gets fallback back.
  int answer = fallback;
  invoke_script(pi, &answer, fallback);
  return answer;
}

int pShape::alive() {
  // Reads the live-instance count that pShape's fcounter_of member keeps, found by type name and
  // size.
  fcounter::stat* s = fcounter::lookup(typeid(pShape).name(), sizeof(pShape));
  return static_cast<int>(s->cur.load());
}

pShape* pShape::shared() {
  // The lambda runs once, so every call returns the same object; the extra reference is never
  // dropped here.
  static pShape* s = [] {
    auto* p = new pShape();
    p->add_ref();  // the engine keeps it for the whole run
    p->setName("shared");
    return p;
  }();
  return s;
}

// operator new may not return null, so a failed malloc becomes bad_alloc; operator delete below
// frees with the matching call.
void* pShapeKid::operator new(size_t size) {
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void pShapeKid::operator delete(void* p) { std::free(p); }

namespace {
int shape_sum(int a, int b) { return a + b; }
}  // namespace

void register_shapes(script::registrar& r) {
  using script::registrar;
  r.cls<pRecord>().property<&pRecord::x>("x").property<&pRecord::y>("y");
  r.cls<pShape>()
      .creator()
      .dtor()
      .member<&pShape::add>("add")
      .member<&pShape::name>("name")
      .member<&pShape::setName>("setName")
      .member<&pShape::self>("self")
      .member<&pShape::makeChild>("makeChild", true)
      .member<&pShape::makeHandle>("makeHandle")
      .member<&pShape::record>("record")
      .member<&pShape::setRecord>("setRecord")
      .member<&pShape::divmod>("divmod")
      .member<&pShape::echoU32>("echoU32")
      .member<&pShape::echoI32>("echoI32")
      .member<&pShape::echoI64>("echoI64")
      .member<&pShape::echoU64>("echoU64")
      .member<&pShape::echoU16>("echoU16")
      .member<&pShape::echoBool>("echoBool")
      .member<&pShape::echoPtr>("echoPtr", script::keeps_values)
      .member<&pShape::echoAddr>("echoAddr")
      .member<&pShape::echoText>("echoText")
      .member<&pShape::kind>("kind")
      .member<&pShape::setKind>("setKind")
      .member<&pShape::fail>("fail")
      .member<&pShape::exhaust>("exhaust")
      .virtual_member<&pShape::speak>("speak")
      .member<&pShape::take>("take")
      .member<&pShape::keep>("keep")
      .member<&pShape::kept>("kept")
      .member<&pShape::sum3>("sum3")
      .member<&pShape::keep2>("keep2")
      .member<&pShape::fire>("fire")
      .member<&pShape::fireText>("fireText")
      .member<&pShape::fireHandle>("fireHandle")
      .static_fn<&pShape::alive>("alive")
      .static_fn<&pShape::shared>("shared")
      .property<&pShape::x>("x")
      .property<&pShape::count>("count")
      .property<&pShape::peer>("peer", true)
      .property<&pShape::held>("held")
      .property<&pShape::label>("label")
      .member<&pShape::fireRecord>("fireRecord")
      .member<&pShape::ask>("ask");
  r.cls<pShapeKid>().creator().property<&pShapeKid::age>("age");
  r.cls<mixin>().member<&mixin::tag>("tag");
  // mixin is pMulti's first base, hence casts_to<mixin>; tag dispatches virtually, so scripts get
  // the override's 70, not mixin's 7.
  r.cls<pMulti>().creator().casts_to<mixin>().virtual_member<&mixin::tag>("tag");
  r.cls<pOther>().creator().property<&pOther::v>("v");
  r.global<&shape_sum>("shape_sum");
  // The three shape_kind values share one reverse table name and match its enumerators; minus_one
  // goes into a table of its own.
  r.constant("zelko::test::shape_round", 0, "zelko::test::shape_kind")
      .constant("zelko::test::shape_square", 1, "zelko::test::shape_kind")
      .constant("zelko::test::shape_other", 7, "zelko::test::shape_kind")
      .constant("zelko::test::minus_one", -1, "zelko::test::signs");
}

}  // namespace zelko::test
