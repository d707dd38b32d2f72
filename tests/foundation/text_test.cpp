/*
 * Tests pString's shared storage, formatting and assignment, split's field rules, and the code
 * page converters with the wide_text and utf8_text helpers. The converters follow a
 * measure-then-fill pattern: a null destination returns the needed count, and a second call writes
 * it. Counts differ by direction: converting to wide units includes the terminator, converting to
 * bytes leaves it out.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace zelko {
namespace {

// A default string has a null c_str() but a non-null "" from str(), and all defaults point at one
// shared store.
TEST(PStringTest, DefaultIsTheSharedEmptyText) {
  pString a, b;
  EXPECT_EQ(a.c_str(), nullptr);
  ASSERT_NE(a.str(), nullptr);
  EXPECT_STREQ(a.str(), "");
  EXPECT_EQ(a.length(), 0);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(a == "");
  EXPECT_TRUE(a != "x");
  EXPECT_EQ(a.store(), b.store());
}

TEST(PStringTest, FormattingConstructorAndFormat) {
  pString s("%d-%s", 7, "x");
  EXPECT_STREQ(s.c_str(), "7-x");
  EXPECT_EQ(s.length(), 3);
  // Width 5 counts the point, so the one-decimal "2.2" gets two leading zeros.
  s.format("%05.1f|%s", 2.25, "long text");
  EXPECT_STREQ(s.c_str(), "002.2|long text");
  // An invalid conversion for the current locale is an encoding error.
  const wchar_t bad[] = {0xD800, 0};
  s.format("%ls", bad);
  EXPECT_TRUE(s.empty());
  // A failed format drops the string back to the shared default store rather than keeping
  // "002.2|long text".
  EXPECT_EQ(s.store(), pString().store());
}

TEST(PStringTest, CopiesShareAndAssignGivesANewStore) {
  pString a("%s", "old");
  // Copies share a store until assign, which gives b its own and leaves a's text alone.
  pString b = a;
  EXPECT_EQ(a.store(), b.store());
  b.assign("abc");
  EXPECT_STREQ(a.c_str(), "old");
  EXPECT_STREQ(b.c_str(), "abc");
  const pString::data* before = b.store();
  // Detected by pointer equality, so the store is kept.
  b.assign(b.c_str());  // the same pointer changes nothing
  EXPECT_EQ(b.store(), before);
  b.assign(b.c_str() + 1);  // a pointer into the own store is copied first
  EXPECT_STREQ(b.c_str(), "bc");
}

TEST(PStringTest, AssignNullAndEmpty) {
  pString s("%s", "x");
  s.assign(nullptr);
  // Unlike a default string, whose str() is "", a string assigned null has a null str() too, yet
  // still compares equal to "".
  EXPECT_EQ(s.str(), nullptr);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s == "");
  EXPECT_EQ(s.length(), 0);

  pString e;
  const pString::data* shared = e.store();
  e.assign(nullptr);  // c_str() is already null: nothing happens
  EXPECT_EQ(e.store(), shared);

  pString f("%s", "y");
  // An assigned "" gets a store of its own, distinct from the shared default one.
  f.assign("");
  ASSERT_NE(f.str(), nullptr);
  EXPECT_STREQ(f.str(), "");
  EXPECT_NE(f.store(), shared);
  EXPECT_TRUE(f.empty());
}

TEST(PStringTest, ConcatenationAndComparison) {
  pString e;
  EXPECT_STREQ((e + "abc").c_str(), "abc");
  pString ab("%s", "ab");
  EXPECT_STREQ((ab + "").c_str(), "ab");
  pString c = ab;
  // c started by sharing ab's store, so appending must copy first; ab stays "ab".
  c += "cd";
  EXPECT_STREQ(c.c_str(), "abcd");
  EXPECT_STREQ(ab.c_str(), "ab");
  EXPECT_TRUE(c == "abcd");
  EXPECT_FALSE(c == "abc");
  EXPECT_FALSE(c == "");
  pString unset("%s", "z");
  unset.assign(nullptr);
  unset += "q";
  EXPECT_STREQ(unset.c_str(), "q");
}

// A middle empty field and a leading separator each yield an empty field, a single trailing
// separator yields none, "" gives no fields and ";" gives one empty field.
TEST(SplitTest, Table) {
  struct row {
    const char* text;
    const char* seps;
    std::vector<std::string> want;
  };
  const row rows[] = {
      {"a;;b", ";", {"a", "", "b"}},
      {"a;b;", ";", {"a", "b"}},
      {"", ";", {}},
      {";a", ";", {"", "a"}},
      {"a::b::c", "::", {"a", "b", "c"}},
      {"a:", "::", {"a"}},
      {"a::", "::", {"a"}},
      {"ui:icons/a.png", ":", {"ui", "icons/a.png"}},
      {"1.2.3", ".", {"1", "2", "3"}},
      {"no-separator", ",", {"no-separator"}},
      {";", ";", {""}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(split(r.text, r.seps), r.want) << "text [" << r.text << "] seps [" << r.seps << "]";
  }
}

// Measures first (the count includes the terminator, so "" gives 1), fills, then drops the
// terminator with resize.
std::u16string wide(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, utf8, -1, nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, utf8, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The byte count excludes the terminator, so the string is sized exactly and needs no resize.
std::string narrow(int cp, const std::u16string& w) {
  int n = WideCharToMultiByte(cp, w.c_str(), -1, nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, w.c_str(), -1, out.data(), n);
  return out;
}

TEST(CodePageTest, MeasuresWithoutDestination) {
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"abc", -1, nullptr, 0), 3);
  // Even with an explicit length the wide count adds a terminator: 2 bytes give 3 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abcdef", 2, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"abcdef", 4, nullptr, 0), 2);  // bytes, not units
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "", -1, nullptr, 0), 1);
}

TEST(CodePageTest, KnownConversions) {
  // 中 is D6 D0 in GBK, U+4E2D, E4 B8 AD in UTF-8.
  struct row {
    std::string gbk, utf8;
    std::u16string units;
  };
  const row rows[] = {
      {"abc", "abc", u"abc"},
      {"\xD6\xD0", "\xE4\xB8\xAD", u"\u4E2D"},
      {"\xD6\xD0\xCE\xC4x", "\xE4\xB8\xAD\xE6\x96\x87x", u"\u4E2D\u6587x"},
  };
  for (const auto& r : rows) {
    char16_t buf[16] = {};
    // Each row goes GBK to wide, UTF-8 to wide, and wide back to both; n - 1 drops the terminator.
    int n = MultiByteToWideChar(CP_GBK, r.gbk.c_str(), -1, buf, 16);
    EXPECT_EQ(n, static_cast<int>(r.units.size()) + 1) << r.utf8;
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n - 1)), r.units) << r.utf8;
    EXPECT_EQ(wide(r.utf8.c_str()), r.units) << r.utf8;
    EXPECT_EQ(narrow(CP_UTF8, r.units), r.utf8);
    EXPECT_EQ(narrow(CP_GBK, r.units), r.gbk);
  }
}

TEST(CodePageTest, SmallDestinationGetsACutCopyAndFullCount) {
  char16_t units[3] = {u'#', u'#', u'#'};
  // Only two units are written and none past the capacity, yet the return is the full need: four
  // letters plus terminator, 5.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "abcd", -1, units, 2), 5);
  EXPECT_EQ(units[0], u'a');
  EXPECT_EQ(units[1], u'b');
  EXPECT_EQ(units[2], u'#');
  char bytes[4] = {'#', '#', '#', '#'};
  // The 3-byte sequence is cut after two bytes, and the full byte count 3 is still returned.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"\u4E2D", -1, bytes, 2), 3);
  EXPECT_EQ(std::string(bytes, 4), std::string("\xE4\xB8##"));
}

TEST(CodePageTest, UnknownCodePageWritesNothing) {
  char16_t units[2] = {u'#', u'#'};
  char bytes[2] = {'#', '#'};
  // A code page number the converters don't know returns -1 before touching either destination.
  EXPECT_EQ(MultiByteToWideChar(1252, "ab", -1, units, 2), -1);
  EXPECT_EQ(WideCharToMultiByte(1252, u"ab", -1, bytes, 2), -1);
  EXPECT_EQ(units[0], u'#');
  EXPECT_EQ(bytes[0], '#');
}

TEST(CodePageTest, BadInputIsReplacedAndLogged) {
  test::log_capture log;
  struct row {
    int cp;
    const char* in;
    std::u16string want;
  };
  const row rows[] = {
      {CP_UTF8, "a\xFF" "b", u"a\uFFFDb"},            // invalid byte
      {CP_UTF8, "a\xE4\xB8", u"a\uFFFD"},             // cut sequence at the end
      {CP_UTF8, "a\xF0\x9F\x98\x80z", u"a\uFFFDz"},   // U+1F600 lies outside UCS-2
      {CP_GBK, "a\x81\x20z", u"a\uFFFD z"},           // a lead byte with a bad trail
  };
  for (const auto& r : rows) {
    char16_t buf[16] = {};
    int n = MultiByteToWideChar(r.cp, r.in, -1, buf, 16);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n - 1)), r.want) << r.in;
  }
  // One logged message under "text" per bad row, checked before the narrowing calls below.
  EXPECT_EQ(log.messages("text").size(), 4u);

  // A lone surrogate unit and a character GBK lacks become "?".
  EXPECT_EQ(narrow(CP_UTF8, u"a\xD83D" "b"), "a?b");
  // A character GBK has still converts to its two bytes, unlike the Thai one below.
  EXPECT_EQ(narrow(CP_GBK, u"x\u00E9"), std::string("x\xA8\xA6"));
  EXPECT_EQ(narrow(CP_GBK, u"x\u0E01"), "x?");  // Thai is not in GBK
  // An odd byte count leaves half a unit: replaced, nothing read past it.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, u"ab", 3, nullptr, 0), 2);
}

TEST(CodePageTest, WideAndUtf8TextFromGbk) {
  wide_text w("\xD6\xD0" "a");
  ASSERT_NE(w.units, nullptr);
  // wide_text's count includes the terminator (two units plus one), while utf8_text's length below
  // counts bytes only (three plus one).
  EXPECT_EQ(w.count, 3);
  EXPECT_EQ(std::u16string(w.units), u"\u4E2Da");
  utf8_text u("\xD6\xD0" "a");
  ASSERT_NE(u.bytes, nullptr);
  EXPECT_EQ(u.length, 4);
  EXPECT_STREQ(u.bytes, "\xE4\xB8\xAD" "a");

  EXPECT_EQ(wide_text(nullptr).units, nullptr);
  EXPECT_EQ(utf8_text(nullptr).bytes, nullptr);
  // An empty input also yields null bytes and zero length, not an empty buffer.
  EXPECT_EQ(utf8_text("").bytes, nullptr);
  EXPECT_EQ(utf8_text("").length, 0);
  ASSERT_NE(font_song.bytes, nullptr);
  EXPECT_STREQ(font_song.bytes, "song");
}

}  // namespace
}  // namespace zelko
