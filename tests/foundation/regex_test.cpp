/*
 * Tests pRegex. setPattern compiles with regcomp and prints its return code. match says whether
 * any part of the text matches and prints only on error paths. The table shows ^ and $ anchoring
 * at each line, while a period or a negated bracket never matches a newline. A failed or missing
 * compile makes match return false with a message, and a later good pattern works again.
 */
#include "foundation/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::regex {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(RegexTest, SetPatternReportsTheCompileCode) {
  pPtr<pRegex> r(new pRegex);
  CaptureStdout();
  EXPECT_TRUE(r->setPattern("b+"));
  EXPECT_EQ(GetCapturedStdout(), "[regex] regcomp return 0\n");
  // The pattern need not cover the whole text: "b+" finds "bbb" inside "abbbc".
  EXPECT_TRUE(r->match("abbbc"));
  CaptureStdout();
  EXPECT_TRUE(r->setPattern("^x$"));  // replaces the first pattern
  EXPECT_FALSE(r->match("abbbc"));
  EXPECT_TRUE(r->match("x"));
  EXPECT_EQ(GetCapturedStdout(), "[regex] regcomp return 0\n");
}

TEST(RegexTest, MatchTable) {
  struct row {
    const char* pattern;
    const char* text;
    bool want;
  };
  const row rows[] = {
      {"b+", "abbbc", true},
      {"b+", "ac", false},
      {"^b$", "a\nb", true},   // each line on its own
      {"a.b", "a\nb", false},  // a period never matches a newline
      {"a[^x]b", "a\nb", false},
      {"^[0-9]{3}-[a-z]+$", "123-abc", true},
      {"^[0-9]{3}-[a-z]+$", "12-abc", false},
      {"(cat|dog)s?", "hotdogs", true},
  };
  for (const auto& r : rows) {
    pPtr<pRegex> re(new pRegex);
    CaptureStdout();
    ASSERT_TRUE(re->setPattern(r.pattern)) << r.pattern;
    EXPECT_EQ(re->match(r.text), r.want) << r.pattern << " on " << r.text;
    // Only the compile line is expected, so a successful or failed match prints nothing.
    EXPECT_EQ(GetCapturedStdout(), "[regex] regcomp return 0\n") << "no-match prints nothing";
  }
}

TEST(RegexTest, MatchWithoutPattern) {
  pPtr<pRegex> r(new pRegex);
  CaptureStdout();
  EXPECT_FALSE(r->match("anything"));
  EXPECT_EQ(GetCapturedStdout(), "regex not inited!!\n");
}

TEST(RegexTest, FailedCompileAnswersFalseWithItsReason) {
  pPtr<pRegex> r(new pRegex);
  CaptureStdout();
  EXPECT_FALSE(r->setPattern("a(b"));
  std::string compile = GetCapturedStdout();
  // rfind(prefix, 0) == 0 is a starts-with test; beyond the prefix, only the fact that the code is
  // not 0 is checked.
  EXPECT_EQ(compile.rfind("[regex] regcomp return ", 0), 0u);
  EXPECT_NE(compile, "[regex] regcomp return 0\n");
  CaptureStdout();
  EXPECT_FALSE(r->match("ab"));
  // After a failed compile, every match prints "regex error: " and returns false, even on text
  // that holds the pattern literally.
  EXPECT_FALSE(r->match("a(b"));
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out.rfind("regex error: ", 0), 0u) << out;
  // A good pattern afterwards works again.
  CaptureStdout();
  EXPECT_TRUE(r->setPattern("ab"));
  EXPECT_TRUE(r->match("xaby"));
  GetCapturedStdout();
}

TEST(RegexTest, NullPatternAndText) {
  pPtr<pRegex> r(new pRegex);
  CaptureStdout();
  // A null pattern is refused, which leaves no compiled pattern for the match that follows.
  EXPECT_FALSE(r->setPattern(nullptr));
  EXPECT_FALSE(r->match("x"));
  EXPECT_TRUE(r->setPattern("x"));
  // With a good pattern compiled, null text still gives false.
  EXPECT_FALSE(r->match(nullptr));
  GetCapturedStdout();
  // Covers destroying an object that never compiled a pattern.
  pPtr<pRegex> never(new pRegex);  // destroyed without a pattern
}

}  // namespace
}  // namespace zelko::regex
