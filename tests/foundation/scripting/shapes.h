// Test-only bound classes covering every binding shape: by-value std::string
// and pPtr<T> results, owned and not-owned pointer results, const T& value
// records, data members (a scriptable pointer member and a counted one),
// a destructor hook, malloc allocation, multiple inheritance, a virtual
// member overridden in a derived class, int* out-parameters, enums with
// reverse tables, 64-bit and unsigned values, a throwing member and
// engine-to-script hooks.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::test {

struct pRecord {
  float x = 0;
  float y = 0;
};

enum class shape_kind : uint32_t { round = 0, square = 1, other = 7 };

class pShape : public script::pScriptable {
 public:
  pShape() = default;
  ~pShape() override;

  float add(float a, float b) { return a + b; }
  std::string name() const { return name_; }
  void setName(const char* n) { name_ = n ? n : "(nil)"; }
  pShape* self() { return this; }
  pShape* makeChild();                  // registered with the script holding the result
  pPtr<pShape> makeHandle();            // counted handle result
  pRecord& record() { return record_; }  // value record by reference
  void setRecord(const pRecord& r) { record_ = r; }
  void divmod(int a, int b, int* q, unsigned int* r);
  unsigned int echoU32(unsigned int v) { return v; }
  int echoI32(int v) { return v; }
  int64_t echoI64(int64_t v) { return v; }
  uint64_t echoU64(uint64_t v) { return v; }
  unsigned short echoU16(unsigned short v) { return v; }
  bool echoBool(bool v) { return v; }
  void* echoPtr(void* p) { return p; }    // registered as keeping its value
  void* echoAddr(void* p) { return p; }   // registered as an address the engine uses
  const char* echoText(const char* t) { return t; }
  shape_kind kind() const { return kind_; }
  void setKind(shape_kind k) { kind_ = k; }
  void fail(const char* why);
  // Asks for more than there is: 0 a failed allocation, 1 a vector longer
  // than any can be.
  void exhaust(int kind);
  virtual const char* speak() { return "shape"; }
  bool take(pShape* other);             // class argument
  void keep(pPtr<pShape> other) { kept_ = other; }
  pShape* kept() { return kept_.get(); }
  int sum3(int a, pShape* other, int b);  // a class argument between numbers
  void keep2(pPtr<pShape> a, pPtr<pShape> b) { kept_ = a; kept2_ = b; }
  // Engine-to-script hook: calls the script method "on_fire".
  void fire(int n, pShape* arg);
  bool fireText(const char* text);
  void fireHandle(pPtr<pShape> h);
  // Hands a record that lives only during the call to "on_record".
  void fireRecord(float x);
  // A hook with a result: the script method "on_ask" answers a number
  // (fallback when no script answers).
  int ask(int fallback);
  void fireRecordHook(pRecord* r) { (void)r; }  // the hook's signature

  static int alive();
  static pShape* shared();  // a process-wide object the engine keeps

  float x = 0;
  int count = 0;
  pShape* peer = nullptr;  // scriptable pointer member
  pPtr<pShape> held;       // counted member
  const char* label = nullptr;  // text member

 private:
  fcounter_of<pShape> counter_;
  std::string name_ = "shape";
  pRecord record_;
  shape_kind kind_ = shape_kind::round;
  pPtr<pShape> kept_;
  pPtr<pShape> kept2_;
};

// Derived class, allocated with malloc, overriding speak.
class pShapeKid : public pShape {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* p);
  const char* speak() override { return "kid"; }
  int age = 3;
};

// Multiple inheritance: the pScriptable part does not start the object.
struct mixin {
  virtual ~mixin() = default;
  virtual int tag() { return tag_; }
  int tag_ = 7;
};
class pMulti : public mixin, public pShape {
 public:
  int tag() override { return 70; }
};

// An unrelated class, to check class arguments.
class pOther : public script::pScriptable {
 public:
  int v = 5;
};

}  // namespace zelko::test

ZELKO_SCRIPT_VALUE(zelko::test::pRecord, void)
ZELKO_SCRIPT_CLASS(zelko::test::pShape, void)
ZELKO_SCRIPT_CLASS(zelko::test::pShapeKid, zelko::test::pShape)
ZELKO_SCRIPT_VALUE(zelko::test::mixin, void)
ZELKO_SCRIPT_CLASS(zelko::test::pMulti, zelko::test::pShape)
ZELKO_SCRIPT_CLASS(zelko::test::pOther, void)

namespace zelko::script {
class registrar;
}

namespace zelko::test {
// Publishes the classes above (tables zelko.test.*), the global shape_sum,
// the enum constants zelko::test::shape_round... with reverse table
// zelko::test::shape_kind.
void register_shapes(script::registrar& r);
}  // namespace zelko::test
