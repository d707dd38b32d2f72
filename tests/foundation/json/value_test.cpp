/*
 * Tests the pValue tree on its own: which kind each constructor gives, the as* conversions and the
 * exact std::runtime_error message each throws, sparse arrays keyed by index, and objects kept in
 * key byte order. Other tests cover the rules for copying, assigning and comments. The later tests
 * drive the script-facing calls (newArray, geti, seti, getk, setk, memberName, fromStr) through
 * pPtr handles. They check that stored values are copies and that reference counts stay with the
 * object rather than its content.
 */
#include "foundation/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace zelko {
namespace {

// Runs f and returns the message of a std::runtime_error it throws, or an empty string when it
// returns normally; other exception types are not caught here.
std::string thrown_by(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ValueTest, ConstructorsGiveKindAndContent) {
  EXPECT_EQ(pValue().type(), nullValue);
  EXPECT_EQ(pValue(-7).asInt(), -7);
  EXPECT_EQ(pValue(7u).type(), uintValue);
  EXPECT_EQ(pValue(2.5f).asFloat(), 2.5f);
  EXPECT_TRUE(pValue(true).asBool());
  EXPECT_STREQ(pValue("abc").asCString(), "abc");
  EXPECT_STREQ(pValue(static_cast<const char*>(nullptr)).asCString(), "");
  // Every kind, built empty, has size 0 and reads as false.
  const ValueType kinds[] = {nullValue,   intValue,     uintValue,  realValue,
                             stringValue, booleanValue, arrayValue, objectValue};
  for (ValueType t : kinds) {
    pValue v(t);
    EXPECT_EQ(v.type(), t);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_FALSE(v.asBool()) << int(t);
  }
  EXPECT_STREQ(pValue(stringValue).asCString(), "");
  // A std::string keeps its bytes; reads stop at the first NUL.
  pValue embedded(std::string("ab\0cd", 5));
  EXPECT_EQ(embedded.asString(), "ab");
}

// Each row: a value, then the expected asInt / asUInt / asFloat / asBool /
// asString, an empty expectation meaning "succeeds", otherwise the message.
struct conversion_row {
  const char* name;
  pValue value;
  std::string as_int, as_uint, as_float, as_string;
};

TEST(ValueTest, ConversionErrorsByKind) {
  const std::string not_int = "Type is not convertible to int";
  const std::string not_uint = "Type is not convertible to uint";
  const std::string not_float = "Type is not convertible to float";
  const std::string not_string = "Type is not convertible to string";
  // Negative or out-of-range values fail rather than wrap: -0.5 cannot become a uint even though
  // truncation would give 0, and NaN fits neither integer range. Text such as "0" is never parsed
  // as a number, while null and booleans convert to every type.
  conversion_row rows[] = {
      {"null", pValue(), "", "", "", ""},
      {"int -1", pValue(-1), "", "Negative integer can not be converted to unsigned integer", "",
       not_string},
      {"uint 3e9", pValue(3000000000u), "integer out of signed integer range", "", "", not_string},
      {"real 3e9", pValue(3e9f), "Real out of signed integer range", "", "", not_string},
      {"real -0.5", pValue(-0.5f), "", "Real out of unsigned integer range", "", not_string},
      {"real 2^32", pValue(4294967296.0f), "Real out of signed integer range",
       "Real out of unsigned integer range", "", not_string},
      {"real nan", pValue(std::numeric_limits<float>::quiet_NaN()),
       "Real out of signed integer range", "Real out of unsigned integer range", "", not_string},
      {"text", pValue("0"), not_int, not_uint, not_float, ""},
      {"bool", pValue(true), "", "", "", ""},
      {"array", pValue(arrayValue), not_int, not_uint, not_float, not_string},
      {"object", pValue(objectValue), not_int, not_uint, not_float, not_string},
  };
  for (auto& r : rows) {
    pValue before(r.value);
    EXPECT_EQ(thrown_by([&] { r.value.asInt(); }), r.as_int) << r.name;
    EXPECT_EQ(thrown_by([&] { r.value.asUInt(); }), r.as_uint) << r.name;
    EXPECT_EQ(thrown_by([&] { r.value.asFloat(); }), r.as_float) << r.name;
    EXPECT_EQ(thrown_by([&] { r.value.asString(); }), r.as_string) << r.name;
    // A failed conversion must leave the value's kind as it was.
    EXPECT_EQ(r.value.type(), before.type()) << r.name;
  }
}

// Reals truncate toward zero, so 2.9 gives 2 and -2.9 gives -2. -2^31 is the lowest int and
// converts exactly, while 2^31 is out of range, and 4294967040, the largest float below 2^32, is
// still a valid uint. A string is true whenever it is non-empty, even "0". 16777217 needs 25 bits,
// so as a float it rounds to 16777216.
TEST(ValueTest, ConversionResultsAtTheEdges) {
  EXPECT_EQ(pValue(2147483647u).asInt(), 2147483647);
  EXPECT_EQ(pValue(3000000000u).asUInt(), 3000000000u);
  EXPECT_EQ(pValue(2.9f).asInt(), 2);
  EXPECT_EQ(pValue(-2.9f).asInt(), -2);
  EXPECT_EQ(pValue(-2147483648.0f).asInt(), -2147483647 - 1);
  EXPECT_THROW(pValue(2147483648.0f).asInt(), std::runtime_error);
  EXPECT_EQ(pValue(4294967040.0f).asUInt(), 4294967040u);
  EXPECT_FALSE(pValue("").asBool());
  EXPECT_TRUE(pValue("0").asBool());
  EXPECT_FALSE(pValue(0.0f).asBool());
  EXPECT_EQ(pValue(true).asString(), "true");
  EXPECT_EQ(pValue(false).asFloat(), 0.0f);
  EXPECT_EQ(pValue().asString(), "");
  EXPECT_EQ(pValue(16777217).asFloat(), 16777216.0f);
  EXPECT_THROW(pValue(5).asCString(), std::runtime_error);
}

TEST(ValueTest, KindTests) {
  // A null value counts as both array and object, which is what lets indexing turn it into either.
  EXPECT_FALSE(pValue(3000000000u).isInt());
  EXPECT_TRUE(pValue(-3).isInt());
  EXPECT_TRUE(pValue().isArray());
  EXPECT_TRUE(pValue().isObject());
  EXPECT_FALSE(pValue(arrayValue).isObject());
  EXPECT_TRUE(pValue(1.0f).isFloat());
  EXPECT_TRUE(pValue("x").isString());
  EXPECT_TRUE(pValue(false).isBool());
}

// size is one past the highest index, but only positions written through the non-const operator[]
// are stored; a const read returns the shared pValue::null without inserting.
TEST(ValueTest, SparseArrays) {
  pValue a(arrayValue);
  a[2] = pValue(7);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(&static_cast<const pValue&>(a)[0], &pValue::null);
  EXPECT_TRUE(static_cast<const pValue&>(a)[1].isNull());
  EXPECT_EQ(a.members()->size(), 1u);  // reading inserted nothing

  pValue n;
  // Indexing a null value makes it an array whose size is the index plus one.
  n[3];
  EXPECT_EQ(n.type(), arrayValue);
  EXPECT_EQ(n.size(), 4u);

  pValue neg(arrayValue);
  // A negative index is stored but does not raise size, and members() sorts it before index 0.
  neg[-4] = pValue(1);
  EXPECT_EQ(neg.size(), 0u);
  neg[0] = pValue(2);
  EXPECT_EQ(neg.members()->begin()->first.index(), -4);  // sorts first
}

// getElement returns the fallback only when the position has no stored entry; b[1] stores a null,
// so that null comes back instead of the fallback.
TEST(ValueTest, GetElementFallsBackOnlyForUnstoredPositions) {
  pValue a(arrayValue);
  a[0] = pValue(1);
  a[1] = pValue(2);
  EXPECT_EQ(a.getElement(5, pValue("fb")).asString(), "fb");
  pValue b(arrayValue);
  b[0] = pValue(1);
  b[1];
  EXPECT_TRUE(b.getElement(1, pValue("fb")).isNull());
}

// Names compare as unsigned bytes, so "B" sorts before "a".
TEST(ValueTest, ObjectMembersInByteOrder) {
  pValue o;
  o["b"] = pValue(1);
  o["a"] = pValue(2);
  o["B"] = pValue(3);
  o["\xc3\xa9"] = pValue(4);  // bytes above 127 sort after ASCII
  EXPECT_EQ(o.getMemberNames(), (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(o.size(), 4u);
  o["n"];
  EXPECT_TRUE(o.isMember("n"));
  const pValue& c = o;
  // A const lookup of a missing name returns pValue::null and inserts nothing, so size counts the
  // four set members plus "n".
  EXPECT_EQ(&c["missing"], &pValue::null);
  EXPECT_FALSE(o.isMember("missing"));
  EXPECT_EQ(o.size(), 5u);
}

// Name access on an array, index access on a string, and member names of a non-object all throw.
TEST(ValueTest, WrongContainerAccessThrows) {
  pValue a(arrayValue);
  EXPECT_THROW(a["k"], std::runtime_error);
  pValue s("x");
  EXPECT_THROW(s[0], std::runtime_error);
  EXPECT_THROW(s.getMemberNames(), std::runtime_error);
  EXPECT_THROW(a.memberName(0), std::runtime_error);
}

// Inserting 1000 further members must not move the member that first refers to.
TEST(ValueTest, StoredReferencesSurviveInsertions) {
  pValue o;
  pValue& first = o["m"];
  first = pValue(1);
  for (int i = 0; i < 1000; ++i) o[std::to_string(i)] = pValue(i);
  EXPECT_EQ(&first, &o["m"]);
  EXPECT_EQ(first.asInt(), 1);
}

// Assignment replaces only the content: the target keeps the count its pPtr holds and its own
// comments, and none of the source's comments are taken.
TEST(ValueTest, AssignmentKeepsCountOwnerAndComments) {
  pPtr<pValue> target(new pValue(5));
  target->setComment("// mine", commentBefore);
  pValue source(objectValue);
  source["k"] = pValue("v");
  source.setComment("// theirs", commentAfter);
  *target = source;
  EXPECT_EQ(target->ref_count(), 1);
  EXPECT_EQ(target->getComment(commentBefore), "// mine");
  EXPECT_FALSE(target->hasComment(commentAfter));
  EXPECT_EQ((*target)["k"].asString(), "v");
  // Deep copy: changing the source does not reach the target.
  source["k"] = pValue(1);
  EXPECT_EQ((*target)["k"].asString(), "v");
}

// Each source lives inside the value it is assigned to, and the result must still hold the
// source's content once the old members are gone.
TEST(ValueTest, AssigningAContainerItsOwnMember) {
  pValue o;
  o["inner"]["x"] = pValue(1);
  o = o["inner"];
  EXPECT_EQ(o.getMemberNames(), std::vector<std::string>{"x"});
  pValue a;
  a[0][0] = pValue(2);
  a = std::move(a[0]);
  EXPECT_EQ(a[0].asInt(), 2);
  pValue self(arrayValue);
  self[0] = pValue(1);
  self = self;
  EXPECT_EQ(self.size(), 1u);
}

// Unlike assignment, the copy constructor takes the comments, and the new value starts with a
// count of 0 since no pPtr holds it.
TEST(ValueTest, CopyIsDeepAndCopiesComments) {
  pValue o;
  o["a"][1] = pValue("t");
  o.setComment("/* c */", commentAfterOnSameLine);
  pValue copy(o);
  o["a"][1] = pValue(0);
  EXPECT_EQ(copy["a"][1].asString(), "t");
  EXPECT_EQ(copy.getComment(commentAfterOnSameLine), "/* c */");
  EXPECT_EQ(copy.ref_count(), 0);
}

// A comment not starting with '/' is rejected and the old one kept; an empty comment removes it.
TEST(ValueTest, CommentsMustStartWithSlash) {
  pValue v;
  v.setComment("// one", commentBefore);
  EXPECT_EQ(thrown_by([&] { v.setComment("nope", commentBefore); }), "Comments must start with /");
  EXPECT_EQ(v.getComment(commentBefore), "// one");
  v.setComment("", commentBefore);
  EXPECT_EQ(v.getComment(commentBefore), "");
}

TEST(ValueTest, ScriptAccessorsCopyAndInsert) {
  // geti past the end inserts nulls up to the index, so size grows to 4.
  pPtr<pValue> arr(pValue::newArray());
  pPtr<pValue> third(arr->geti(3));
  EXPECT_TRUE(third->isNull());
  EXPECT_EQ(arr->size(), 4u);

  pPtr<pValue> n(pValue::newNull());
  // getk on a null value turns it into an object and adds the member.
  pPtr<pValue> a(n->getk("a"));
  EXPECT_EQ(n->type(), objectValue);
  EXPECT_EQ(n->memberSize(), 1u);
  EXPECT_TRUE(n->isMember("a"));

  pPtr<pValue> e(pValue::newArray());
  pPtr<pValue> seven(pValue::newInt(7));
  e->seti(2, seven.get());
  EXPECT_EQ(e->size(), 3u);
  EXPECT_TRUE((*e)[0].isNull());
  // Changing the argument afterwards must not reach the array, because seti stored a copy.
  seven->fromStr("8");
  EXPECT_EQ((*e)[2].asInt(), 7);  // a copy was stored

  pPtr<pValue> o(pValue::newObject());
  o->setk("z", pPtr<pValue>(pValue::newString("last")).get());
  o->setk("a", pPtr<pValue>(pValue::newBool(true)).get());
  // In the expected text the copy stored under "self" already holds a null "self" member, so the
  // slot exists before o is copied into it.
  o->setk("self", o.get());
  EXPECT_STREQ(o->toStr(), "{\"a\":true,\"self\":{\"a\":true,\"self\":null,\"z\":\"last\"},\"z\":\"last\"}\n");
  EXPECT_STREQ(pPtr<pValue>(pValue::newString(nullptr))->asCString(), "");
  EXPECT_EQ(pPtr<pValue>(pValue::newFloat(0.5f))->asFloat(), 0.5f);
}

TEST(ValueTest, MemberNameSharesOneText) {
  pValue o;
  o["b"];
  o["a"];
  // memberName counts names in sorted order and returns a text shared across calls, so the second
  // call overwrites what first points at. Any index outside 0 to count minus one throws.
  const char* first = o.memberName(0);
  EXPECT_STREQ(first, "a");
  const char* second = o.memberName(1);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "b");
  EXPECT_THROW(o.memberName(2), std::runtime_error);
  EXPECT_THROW(o.memberName(-1), std::runtime_error);
}

TEST(ValueTest, FromStrKeepsTheScriptObject) {
  pPtr<pValue> v(pValue::newInt(1));
  pValue* same = v.get();
  // fromStr replaces the content in place, so the handle keeps the same object and its count.
  v->fromStr("{\"k\":[1,2]}");
  EXPECT_EQ(v.get(), same);
  EXPECT_EQ(v->ref_count(), 1);
  EXPECT_EQ((*v)["k"].size(), 2u);
  v->fromStr(nullptr);  // null text: nothing read, nothing changed
  EXPECT_EQ((*v)["k"].size(), 2u);
}

}  // namespace
}  // namespace zelko
