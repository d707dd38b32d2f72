// Patterns that ask the platform's regcomp and regexec for unbounded work:
// nested counted repetitions that regcomp copies out (seconds and gigabytes),
// and groups nested deep enough to overflow its recursive parser. Each is
// refused at once with a line that says why; the patterns a game writes,
// up to the limits, still compile and match.
#include <gtest/gtest.h>

#include <string>

#include "foundation/regex.h"

namespace zelko::regex {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

std::string nested(int depth, const std::string& inner, const std::string& after) {
  std::string p;
  for (int i = 0; i < depth; ++i) p += "(";
  p += inner;
  for (int i = 0; i < depth; ++i) p += ")" + after;
  return p;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RegexLimitsTest, PatternsWithoutBoundAreRefused) {
  struct row {
    std::string pattern;
    const char* why;
  };
  const row rows[] = {
      {"((a{1,1000}){1,1000}){1,1000}", "counted repetitions expand too far"},
      {"(a{1,100}){1,100}", "counted repetitions expand too far"},
      {"a{1,32767}", "counted repetitions expand too far"},
      {"[a-z]{5000}", "counted repetitions expand too far"},
      {"x{3000,}", "counted repetitions expand too far"},
      {"a{1,255}{1,255}{1,255}", "counted repetitions expand too far"},
      {nested(15, "a", "+"), "counted repetitions expand too far"},  // each + copies once
      {"(ab|cd){100}(ef){2000}", "counted repetitions expand too far"},
      {nested(100000, "a", ""), "groups nested too deep"},
      {nested(257, "a", ""), "groups nested too deep"},
  };
  for (const auto& r : rows) {
    pPtr<pRegex> re(new pRegex);
    CaptureStdout();
    bool compiled = re->setPattern(r.pattern.c_str());
    bool matched = re->match(std::string(300, 'a').c_str());
    EXPECT_FALSE(compiled) << r.pattern.substr(0, 40);
    EXPECT_FALSE(matched) << r.pattern.substr(0, 40);
    EXPECT_EQ(GetCapturedStdout(), std::string("[regex] pattern refused: ") + r.why +
                                       "\nregex error: pattern refused: " + r.why + "\n")
        << r.pattern.substr(0, 40);
    // The object is as usable as after any failed pattern.
    CaptureStdout();
    compiled = re->setPattern("b+");
    matched = re->match("abbc");
    GetCapturedStdout();
    EXPECT_TRUE(compiled && matched);
  }
}

TEST(RegexLimitsTest, PatternsUpToTheLimitsStillWork) {
  struct row {
    std::string pattern;
    std::string text;
    bool want;
  };
  const row rows[] = {
      {"^a{1,2000}$", std::string(2000, 'a'), true},
      {"^(ab){600}$", repeat("ab", 600), true},
      {"^[0-9]{3,16}$", "0123456789", true},
      {"^[a-zA-Z0-9_]{6,20}$", "player_one", true},
      {"^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+(\\.[a-zA-Z0-9-]+){1,10}$", "a.b@mail.example.com", true},
      {nested(8, "a", "+"), "aaa", true},
      {nested(256, "a", ""), "a", true},
      {"((a*)*)*b", std::string(10000, 'a'), false},
      {"[\\1]x", "1x", true},           // a backslash and a digit inside brackets are members
      {"a\\{2\\}", "a{2}", true},       // escaped braces are characters
      {"[]{]{2}", "{]", true},          // a brace inside brackets counts nothing
      {"(cat|dog)s?", "hotdogs", true},
      {"^(a+)-\\1$", "aa-aa", true},  // back-references keep working
      {"(.)\\1", "abc", false},
  };
  for (const auto& r : rows) {
    pPtr<pRegex> re(new pRegex);
    CaptureStdout();
    bool compiled = re->setPattern(r.pattern.c_str());
    bool matched = re->match(r.text.c_str());
    EXPECT_EQ(GetCapturedStdout(), "[regex] regcomp return 0\n") << r.pattern.substr(0, 40);
    EXPECT_TRUE(compiled) << r.pattern.substr(0, 40);
    EXPECT_EQ(matched, r.want) << r.pattern.substr(0, 40);
  }
}

}  // namespace
}  // namespace zelko::regex
