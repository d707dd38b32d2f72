// Type and function descriptors and their builders.
#include <gtest/gtest.h>

#include "foundation/scripting/builders.h"
#include "shapes.h"

namespace zelko::test {

// Only declared at this point, so the macros below must accept a class they see as incomplete.
class pDescHolder;
struct not_scriptable {};

}  // namespace zelko::test

// Declared with only a forward declaration in sight.
ZELKO_SCRIPT_CLASS(zelko::test::pDescHolder, void)
ZELKO_SCRIPT_VALUE(zelko::test::not_scriptable, void)

namespace zelko::test {

// The members exist only for their signatures, which the builders below turn into descriptors.
class pDescHolder : public script::pScriptable {
 public:
  bool connect(const char*, unsigned short) { return true; }
  pPtr<pShape> packet() { return {}; }
  not_scriptable* server() { return nullptr; }
  pRecord& point() { return rec_; }
  void load(int, pShape*) {}
  static void none() {}
  static pShape* make() { return nullptr; }

 private:
  pRecord rec_;
};

namespace {

using script::ctype_info;
using script::ctype_name;
using script::detail::t_proc_info_impl;

// class_name is checked as a string when expected and as null otherwise.
void expect_type(const ctype_info& t, int kind, int ind, int is_const, int size, int slot,
                 const char* cls) {
  EXPECT_EQ(t.kind, kind);
  EXPECT_EQ(t.indirection, ind);
  EXPECT_EQ(t.is_const, is_const);
  EXPECT_EQ(t.size, size);
  EXPECT_EQ(t.slot_size, slot);
  if (cls) {
    ASSERT_NE(t.class_name, nullptr);
    EXPECT_STREQ(t.class_name, cls);
  } else {
    EXPECT_EQ(t.class_name, nullptr);
  }
}

// As the table shows, types below 4 bytes still take a 4-byte slot: bool is size 1 with slot 4,
// unsigned short size 2 with slot 4. The enum shape_kind is described as unsigned int (kind 7).
// const char* is its own kind 2, and void pointers are kind 0 with indirection 1. A reference
// counts as one indirection, pPtr as two and as const. std::string and class types are kind 12 and
// carry their full class name.
TEST(CtypeTest, TheTypeTable) {
  expect_type(ctype_name<void>::info(), 0, 0, 0, 0, 0, nullptr);
  expect_type(ctype_name<bool>::info(), 1, 0, 0, 1, 4, nullptr);
  expect_type(ctype_name<unsigned char>::info(), 3, 0, 0, 1, 4, nullptr);
  expect_type(ctype_name<unsigned short>::info(), 5, 0, 0, 2, 4, nullptr);
  expect_type(ctype_name<int>::info(), 6, 0, 0, 4, 4, nullptr);
  expect_type(ctype_name<unsigned int>::info(), 7, 0, 0, 4, 4, nullptr);
  expect_type(ctype_name<shape_kind>::info(), 7, 0, 0, 4, 4, nullptr);
  expect_type(ctype_name<int64_t>::info(), 8, 0, 0, 8, 8, nullptr);
  expect_type(ctype_name<uint64_t>::info(), 9, 0, 0, 8, 8, nullptr);
  expect_type(ctype_name<float>::info(), 10, 0, 0, 4, 4, nullptr);
  expect_type(ctype_name<double>::info(), 11, 0, 0, 8, 8, nullptr);
  expect_type(ctype_name<void*>::info(), 0, 1, 0, 8, 8, nullptr);
  expect_type(ctype_name<const void*>::info(), 0, 1, 1, 8, 8, nullptr);
  // An untyped pointer is an address the engine uses unless its registration
  // says the engine only keeps it: the type alone never says so.
  EXPECT_EQ(ctype_name<void*>::info().kept_value, 0);
  EXPECT_EQ(ctype_name<const void*>::info().kept_value, 0);
  expect_type(ctype_name<const char*>::info(), 2, 1, 1, 8, 8, nullptr);
  expect_type(ctype_name<int*>::info(), 6, 1, 0, 8, 8, nullptr);
  expect_type(ctype_name<std::string>::info(), 12, 0, 0, 8, 8, "std::string");
  expect_type(ctype_name<pShape*>::info(), 12, 1, 0, 8, 8, "zelko::test::pShape");
  expect_type(ctype_name<pRecord&>::info(), 12, 1, 0, 8, 8, "zelko::test::pRecord");
  expect_type(ctype_name<const pRecord&>::info(), 12, 1, 1, 8, 8, "zelko::test::pRecord");
  expect_type(ctype_name<pPtr<pShape>>::info(), 12, 2, 1, 8, 8, "zelko::test::pShape");
  expect_type(ctype_name<pDescHolder*>::info(), 12, 1, 0, 8, 8, "zelko::test::pDescHolder");
}

// info() hands out a copy: changing one leaves later calls unchanged.
TEST(CtypeTest, CopiesAreIndependent) {
  ctype_info a = ctype_name<const char*>::info();
  ctype_info b = ctype_name<const char*>::info();
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.indirection, b.indirection);
  a.kind = 99;
  EXPECT_EQ(ctype_name<const char*>::info().kind, 2);
}

// Argument descriptors come in parameter order, and an empty list gives an empty vector.
TEST(CtypeTest, ArgumentListsInDeclarationOrder) {
  auto v = typelist_info<const char*, unsigned int, unsigned int>::types();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].kind, 2);
  EXPECT_EQ(v[1].kind, 7);
  EXPECT_EQ(v[2].kind, 7);
  EXPECT_TRUE(typelist_info<>::types().empty());
}

// args_slot_size adds the slot sizes: connect(const char*, unsigned short) is 8 + 4 = 12,
// load(int, pShape*) is 4 + 8 = 12, and none is 0. Each builder call adds one to proc_info_count.
TEST(BuilderTest, MemberAndStaticForms) {
  size_t before = script::proc_info_count();
  auto* connect = t_proc_info_impl("zelko::socket", "connect", &pDescHolder::connect);
  EXPECT_EQ(connect->class_name, "zelko::socket");
  EXPECT_EQ(connect->name, "connect");
  EXPECT_TRUE(connect->is_member);
  EXPECT_EQ(connect->result.kind, 1);
  ASSERT_EQ(connect->args.size(), 2u);
  EXPECT_EQ(connect->args[0].kind, 2);
  EXPECT_EQ(connect->args[1].kind, 5);
  EXPECT_EQ(connect->args_slot_size, 12);

  auto* none = t_proc_info_impl("", "none", &pDescHolder::none);
  EXPECT_FALSE(none->is_member);
  EXPECT_TRUE(none->args.empty());
  EXPECT_EQ(none->args_slot_size, 0);
  EXPECT_EQ(none->result.kind, 0);
  EXPECT_FALSE(none->result_scriptable);

  auto* load = t_proc_info_impl("x", "load", &pDescHolder::load);
  EXPECT_EQ(load->args_slot_size, 12);

  EXPECT_EQ(script::proc_info_count(), before + 3);
}

// result_scriptable is set for results of pShape, whether by pPtr or raw pointer, and for both
// member and static functions. It is clear for not_scriptable*, declared as a value, and for a
// pRecord& reference.
TEST(BuilderTest, ResultScriptableFlag) {
  auto* packet = t_proc_info_impl("c", "packet", &pDescHolder::packet);
  EXPECT_EQ(packet->result.indirection, 2);
  EXPECT_EQ(packet->result.is_const, 1);
  EXPECT_TRUE(packet->result_scriptable);
  auto* server = t_proc_info_impl("c", "server", &pDescHolder::server);
  EXPECT_EQ(server->result.indirection, 1);
  EXPECT_FALSE(server->result_scriptable);
  auto* point = t_proc_info_impl("c", "point", &pDescHolder::point);
  EXPECT_FALSE(point->result_scriptable);
  auto* make = t_proc_info_impl("c", "make", &pDescHolder::make);
  EXPECT_FALSE(make->is_member);
  EXPECT_TRUE(make->result_scriptable);
}

TEST(BuilderTest, EachCallMakesItsOwnDescriptor) {
  // pShape::add registered under another class gets a new descriptor on each call, named with the
  // caller's class.
  auto* a = t_proc_info_impl("zelko::world::pSprite", "setKeyPoint", &pShape::add);
  auto* b = t_proc_info_impl("zelko::world::pSprite", "setKeyPoint", &pShape::add);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->class_name, "zelko::world::pSprite") << "the caller's class, not the declaring one";
  EXPECT_EQ(a->args.size(), b->args.size());
  EXPECT_EQ(a->args_slot_size, b->args_slot_size);
}

TEST(BuilderTest, AHookBuildsItsDescriptorOnce) {
  size_t before = script::proc_info_count();
  pShape a, b;
  a.fire(1, nullptr);  // no owner: nothing runs
  size_t after_first = script::proc_info_count();
  b.fire(2, nullptr);
  a.fire(3, nullptr);
  // At most one descriptor is built, and it may be none when an earlier test already built it;
  // later fires on any instance add nothing.
  EXPECT_LE(after_first, before + 1);
  EXPECT_EQ(script::proc_info_count(), after_first);
  EXPECT_FALSE(a.fireText("x")) << "no script holds the object";
}

}  // namespace
}  // namespace zelko::test
