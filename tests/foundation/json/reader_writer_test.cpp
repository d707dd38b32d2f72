/*
 * Checks the JSON reader and the compact writer against exact expected text. Reader tests run
 * input through Reader::parse or pValue::fromStr and pValue::parse, then write the resulting tree
 * back with FastWriter or toStr. This lets both the accepted shape and the partial tree left after
 * an error be compared as strings, alongside error messages, error counts and line and column
 * positions. Writer tests pin the real-number format against printf's "%#.16g", as well as string
 * escaping and non-finite values. They also check round trips, where reading and rewriting a
 * document must reproduce it byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"

namespace zelko {
namespace {

// Outcome of one parse as plain values; error holds only the first message, and error_count lets a
// test check that parsing stopped after it.
struct parsed {
  bool ok;
  std::string text;  // the root written back, without the final line feed
  std::string error;
  size_t error_count;
};

// Parses with comment collection on, then writes the root back even on failure so the partial tree
// left by error recovery can be compared; pop_back drops the line feed FastWriter ends its text
// with.
parsed parse(const std::string& input) {
  pValue root;
  Reader reader;
  bool ok = reader.parse(input, root, true);
  std::string text = FastWriter().write(root);
  text.pop_back();
  return {ok, text, reader.errors().empty() ? "" : reader.errors().front().message_,
          reader.errors().size()};
}

// written is the compact text of the tree after parsing, error the first message or empty when the
// row must parse.
struct reader_row {
  const char* input;
  bool ok;
  const char* written;
  const char* error;
};

TEST(ReaderTest, LeniencyAndRecoveryTable) {
  const std::string syntax = "Syntax error: value, object or array expected.";
  // Rows pin leniency as well as recovery: missing commas inside arrays, content after the root
  // and duplicate keys (the last one wins) are accepted. An element or member that fails to read
  // leaves null in its place, so "[1, 2" yields [1,2,null].
  const reader_row rows[] = {
      {"[1 2 3]", true, "[1,2,3]", ""},
      {"[1,]", false, "[1,null]", syntax.c_str()},
      {"[1, 2", false, "[1,2,null]", syntax.c_str()},
      {"[]", true, "[]", ""},
      {"{}", true, "{}", ""},
      {"[ /* c */ ]", false, "[null]", syntax.c_str()},
      {"[1 /* c */ , 2 // d\n ]", true, "[1,2]", ""},
      {"{\"a\":1,}", false, "{\"a\":1}", "Missing '}' or object member name"},
      {"{\"\":1,}", true, "{\"\":1}", ""},
      {"{\"a\":1 \"b\":2}", false, "{\"a\":1}", "Missing ',' or '}' in object declaration"},
      {"{\"a\":1,\"a\":2}", true, "{\"a\":2}", ""},
      {"{\"a\" 1}", false, "{}", "Missing ':' after object member name"},
      {"{\"a\": tru", false, "{\"a\":null}", syntax.c_str()},
      {"{\"a\": [1, {\"b\": ]}, \"c\": 3}", false, "{\"a\":[1,{\"b\":null}]}", syntax.c_str()},
      {"{\"a\": 1 /* same */, /* x */ \"b\" : 2 }", true, "{\"a\":1,\"b\":2}", ""},
      {"true", true, "true", ""},
      {"5", true, "5", ""},
      {"\"x\"", true, "\"x\"", ""},
      {"[1] x", true, "[1]", ""},
      {"truex", true, "true", ""},
      {"", false, "null", syntax.c_str()},
      {"   // only a comment\n", false, "null", syntax.c_str()},
      {"[\"unterminated", false, "[null]", syntax.c_str()},
      {"[1, /* unterminated", false, "[1,null]", syntax.c_str()},
      {"@", false, "null", syntax.c_str()},
      {"[\"a\\qb\"]", false, "[null]", "Bad escape sequence in string"},
      {"{\"k\\q\":1}", false, "{}", "Bad escape sequence in string"},
      {"[-]", true, "[0]", ""},
      {"[1.2.3, 1-2]", true, "[1.200000047683716,1.0]", ""},
      {"[-e5]", false, "[null]", "'-e5' is not a number."},
  };
  for (const auto& r : rows) {
    parsed p = parse(r.input);
    EXPECT_EQ(p.ok, r.ok) << r.input;
    EXPECT_EQ(p.text, r.written) << r.input;
    EXPECT_EQ(p.error, r.error) << r.input;
    // Recovery stops at the first error, so no input may report more than one.
    EXPECT_LE(p.error_count, 1u) << r.input;
  }
}

TEST(ReaderTest, EmbeddedNulEndsTheDocument) {
  // Built piecewise because a string literal would end at the NUL; the reader stops at that byte,
  // leaving "[1," unfinished, so its second element reads as null.
  std::string text("[1,", 3);
  text += '\0';
  text += "2]";
  parsed p = parse(text);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.text, "[1,null]");
}

struct number_row {
  const char* input;
  ValueType kind;
  const char* written;
};

// Integers up to 2147483647 stay int, and larger ones up to 4294967289 become uint. Past that the
// value becomes a real held with float precision, which is why 4294967295 prints as 4294967296.0;
// on the negative side -2147483640 is already real. Reals print in the trimmed "%#.16g" form, so
// 0.1 shows its float error, and 1e39, past the float range, becomes an infinity written as
// 1e+9999.
TEST(ReaderTest, NumbersAtTheIntegerThresholds) {
  const number_row rows[] = {
      {"2147483647", intValue, "2147483647"},
      {"2147483648", uintValue, "2147483648"},
      {"4294967289", uintValue, "4294967289"},
      {"4294967290", realValue, "4294967296.0"},
      {"4294967295", realValue, "4294967296.0"},
      {"99999999999", realValue, "99999997952.0"},
      {"-2147483639", intValue, "-2147483639"},
      {"-2147483640", realValue, "-2147483648.0"},
      {"-2147483648", realValue, "-2147483648.0"},
      {"0012", intValue, "12"},
      {"-", intValue, "0"},
      {"-0", intValue, "0"},
      {"3", intValue, "3"},
      {"0.1", realValue, "0.1000000014901161"},
      {"2.5", realValue, "2.50"},
      {"1e20", realValue, "1.000000020040877e+20"},
      {"1E+2", realValue, "100.0"},
      {"-0.25", realValue, "-0.250"},
      {"1e-7", realValue, "1.000000011686097e-07"},
      {"1e39", realValue, "1e+9999"},
  };
  for (const auto& r : rows) {
    pValue v;
    v.fromStr(r.input);
    EXPECT_EQ(v.type(), r.kind) << r.input;
    std::string text = v.toStr();
    EXPECT_EQ(text, std::string(r.written) + "\n") << r.input;
  }
  // 3000000000 lies in the uint range, so it is read exactly rather than rounded to a float.
  pValue big;
  big.fromStr("3000000000");
  EXPECT_FALSE(big.isInt());
  EXPECT_EQ(big.asUInt(), 3000000000u);
}

struct string_row {
  const char* input;  // inside the quotes
  const char* decoded;
  const char* error;
};

TEST(ReaderTest, StringEscapes) {
  const string_row rows[] = {
      {"\\u00e9", "\xc3\xa9", ""},
      {"\\u00E9x", "\xc3\xa9x", ""},
      {"\\u0041\\u07FF\\uFFFF", "A\xdf\xbf\xef\xbf\xbf", ""},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80", ""},
      {"\\udc00", "\xed\xb0\x80", ""},
      {"\\\"\\/\\\\\\b\\f\\n\\r\\t", "\"/\\\b\f\n\r\t", ""},
      {"raw\x01\x7f\xff", "raw\x01\x7f\xff", ""},
      {"\\ud83dabc", "", "additional six characters expected to parse unicode surrogate pair."},
      {"\\ud83dabcdefg", "",
       "expecting another \\u token to begin the second half of a unicode surrogate pair"},
      {"\\ud83d\\uzzzz", "", "Bad unicode escape sequence in string: hexadecimal digit expected."},
      {"\\u12", "", "Bad unicode escape sequence in string: four digits expected."},
      {"\\u12g4", "", "Bad unicode escape sequence in string: hexadecimal digit expected."},
      {"\\x", "", "Bad escape sequence in string"},
  };
  for (const auto& r : rows) {
    pValue root;
    Reader reader;
    // Each string is wrapped in an array so a failed string leaves a null element to check.
    bool ok = reader.parse(std::string("[\"") + r.input + "\"]", root, true);
    EXPECT_EQ(ok, r.error[0] == 0) << r.input;
    if (ok) {
      EXPECT_EQ(root[0].asString(), r.decoded) << r.input;
    } else {
      ASSERT_EQ(reader.errors().size(), 1u) << r.input;
      EXPECT_EQ(reader.errors().front().message_, r.error) << r.input;
      EXPECT_TRUE(root[0].isNull()) << r.input;
    }
  }
  pValue nul;
  nul.fromStr("\"ab\\u0000cd\"");
  EXPECT_EQ(nul.asString(), "ab");
  EXPECT_STREQ(nul.toStr(), "\"ab\"\n");
}

// Input that holds no value (empty, blank, only a comment, or a stray token) must leave the
// previous content as it was, while a readable value replaces it whole, kind included.
TEST(ReaderTest, FromStrLeavesContentWhenNoValueIsRead) {
  const char* keep[] = {"", "  \n", "/* c */", "]", ","};
  for (const char* text : keep) {
    pValue o;
    o["k"] = pValue(1);
    o.fromStr(text);
    EXPECT_STREQ(o.toStr(), "{\"k\":1}\n") << text;
  }
  pValue o;
  o["k"] = pValue(1);
  o.fromStr("[2]");
  EXPECT_STREQ(o.toStr(), "[2]\n");
}

TEST(ReaderTest, ParseReadsAsFromStrAndSaysWhereItStopped) {
  struct row {
    const char* text;
    bool whole;
    const char* value;  // what the value holds afterwards, as compact text
    int line, column;
    const char* message;
  };
  const row rows[] = {
      {"{\"a\": [1, 2]}", true, "{\"a\":[1,2]}", 0, 0, ""},
      {"[1] x", true, "[1]", 0, 0, ""},
      {"{\"a\": 1,\n \"b\": {\"w\": 2", false, "{\"a\":1,\"b\":{\"w\":2}}", 2, 14,
       "Missing ',' or '}' in object declaration"},
      {"{\"a\": tru", false, "{\"a\":null}", 1, 7, "Syntax error: value, object or array expected."},
      {"", false, "null", 1, 1, "Syntax error: value, object or array expected."},
      {"[1,\n\n  ]", false, "[1,null]", 3, 3, "Syntax error: value, object or array expected."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    pValue parsed;
    pValue::parse_error error;
    EXPECT_EQ(parsed.parse(r.text, &error), r.whole);
    const std::string text = parsed.toStr();
    EXPECT_EQ(text, std::string(r.value) + "\n");
    pValue read;
    read.fromStr(r.text);
    EXPECT_EQ(read.toStr(), text);
    EXPECT_EQ(error.line, r.line);
    EXPECT_EQ(error.column, r.column);
    EXPECT_EQ(error.message, r.message);
  }
  pValue v;
  EXPECT_FALSE(v.parse("{", nullptr));  // no place asked for
  EXPECT_FALSE(v.parse(nullptr, nullptr));  // no text: nothing read
}

// With collection on, a comment before the root becomes its commentBefore, and a // comment after
// a member on the same line becomes that member's commentAfterOnSameLine, keeping its line feed. A
// block comment keeps no line feed, and a comment after the root becomes the root's commentAfter.
TEST(ReaderTest, CommentsAttachToValues) {
  pValue root;
  Reader reader;
  ASSERT_TRUE(reader.parse("// head\n{\n \"a\": 1, // same line\n /* before b */\n \"b\": 2\n}\n// tail",
                           root, true));
  EXPECT_EQ(root.getComment(commentBefore), "// head\n");
  EXPECT_EQ(root["a"].getComment(commentAfterOnSameLine), "// same line\n");
  EXPECT_EQ(root["b"].getComment(commentBefore), "/* before b */");
  EXPECT_EQ(root.getComment(commentAfter), "// tail");

  pValue quiet;
  Reader plain;
  // With the third argument false, comments are skipped rather than stored.
  ASSERT_TRUE(plain.parse("// x\n1", quiet, false));
  EXPECT_FALSE(quiet.hasComment(commentBefore));
}

TEST(ReaderTest, NestingDepthIsBounded) {
  // Exactly max_depth nested arrays are still accepted, so the limit is inclusive.
  std::string ok(Reader::max_depth, '[');
  ok += std::string(Reader::max_depth, ']');
  EXPECT_TRUE(parse(ok).ok);

  // Far deeper than any real document: refused without exhausting the stack.
  const size_t deep = 200000;
  std::string text(deep, '[');
  text += std::string(deep, ']');
  parsed p = parse(text);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error_count, 1u);
  // Only one error is reported: the reader gives up at the limit instead of recovering at every
  // deeper level.
  EXPECT_NE(p.error.find("Nesting deeper than"), std::string::npos);

  std::string objects;
  // Nesting through unclosed object members must hit the same bound.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse(objects).ok);
}

TEST(ReaderTest, InPlaceParseStaysInsideItsRange) {
  // Each prefix of a document, parsed in place from an exact-size heap copy,
  // so reading one byte past the range is caught by the address sanitizer.
  const std::string doc =
      "{\"a\":[1,2.5e3,\"x\\u00e9\\ud83d\\ude00\"],/* c */\"b\":{\"c\":true,\"d\":null},// e\n\"f\":-12}";
  for (size_t n = 0; n <= doc.size(); ++n) {
    // A zero-length prefix still gets a one-byte block so the pointer is valid, while the end
    // pointer equals the start and nothing may be read.
    std::unique_ptr<char[]> copy(new char[n ? n : 1]);
    std::memcpy(copy.get(), doc.data(), n);
    pValue root;
    Reader reader;
    bool ok = reader.parse(copy.get(), copy.get() + n, root, true);
    // Only the full document is complete; every shorter prefix must fail.
    EXPECT_EQ(ok, n == doc.size()) << n;
  }
}

// Members are written in key byte order, a member created by o["a"] alone writes as null, and the
// float 2.5 writes as 2.50.
TEST(WriterTest, ExactCompactText) {
  pValue o;
  o["b"][0] = pValue(1);
  o["b"][1] = pValue(2.5f);
  o["b"][2] = pValue("x\ty");
  o["a"];
  EXPECT_EQ(FastWriter().write(o), "{\"a\":null,\"b\":[1,2.50,\"x\\ty\"]}\n");

  pValue sparse(arrayValue);
  sparse[2] = pValue("v");
  // Unset positions below the highest index are written as null.
  EXPECT_STREQ(sparse.toStr(), "[null,null,\"v\"]\n");

  EXPECT_EQ(quoteString("a\x1b/\x7f\xc3\xa9\"\\\b\f\n\r"),
            "\"a\\u001B/\x7f\xc3\xa9\\\"\\\\\\b\\f\\n\\r\"");
  EXPECT_EQ(quoteString("plain"), "\"plain\"");
  EXPECT_EQ(valueToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(valueToString(4294967295u), "4294967295");
  EXPECT_STREQ(pValue(false).toStr(), "false\n");
  EXPECT_STREQ(pValue(-5).toStr(), "-5\n");
}

TEST(WriterTest, RealForm) {
  // Each text is "%#.16g" with trailing zeros cut to one after the last nonzero fraction digit:
  // 0.0001 prints as 0.0001000000000000000 and becomes 0.00010. Texts such as 1e15's, which ends
  // in a point, and exponent forms, which end in an exponent digit, stay as printed.
  const std::pair<double, const char*> rows[] = {
      {2.0, "2.0"},
      {1.5, "1.50"},
      {0.5, "0.50"},
      {100.0, "100.0"},
      {-0.25, "-0.250"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {static_cast<double>(0.1f), "0.1000000014901161"},
      {static_cast<double>(1e20f), "1.000000020040877e+20"},
      {1e15, "1000000000000000."},
      {1e16, "1.000000000000000e+16"},
      {0.0001, "0.00010"},
      {0.00001, "1.000000000000000e-05"},
      {static_cast<double>(5.9604644775390625e-08f), "5.960464477539062e-08"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(valueToString(value), text) << value;
}

TEST(WriterTest, RealFormMatchesPrintf) {
  // The fast conversion must agree with "%#.16g" digit for digit, ties to
  // even included (every power of two, then random floats of all sizes).
  auto reference = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#.16g", v);
    return std::string(buf);
  };
  // For "1.500000000000000", last stops at the 5; the backward scan then meets the point and keeps
  // one character past the 5, giving "1.50". If a non-digit such as the '+' of an exponent comes
  // first, the text is returned unchanged.
  auto trimmed = [&](double v) {
    // Same cut as the writer, applied to printf's text.
    std::string s = reference(v);
    if (s.back() != '0') return s;
    size_t last = s.size() - 1;
    while (last > 0 && s[last] == '0') --last;
    for (size_t i = last + 1; i-- > 0;) {
      if (s[i] >= '0' && s[i] <= '9') continue;
      if (s[i] == '.') return s.substr(0, last + 2);
      break;
    }
    return s;
  };
  // Exponents -149 to 127 cover every power of two a float can hold, from the smallest subnormal
  // up, each tried with both signs.
  for (int e = -149; e <= 127; ++e) {
    double v = std::ldexp(1.0, e);
    ASSERT_EQ(valueToString(v), trimmed(v)) << e;
    ASSERT_EQ(valueToString(-v), trimmed(-v)) << e;
  }
  // A fixed seed gives the same inputs on every run; NaN and infinite bit patterns are skipped
  // because the writer does not print them as printf does.
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    ASSERT_EQ(valueToString(static_cast<double>(f)), trimmed(f)) << bits;
  }
}

TEST(WriterTest, NonFiniteRealsStayReadableJson) {
  // A real too large for a float reads as an infinity; what the writer makes
  // of it must read back to the same value, and NaN (which scripts can set)
  // must not leave a word that no reader accepts.
  pValue v;
  v.fromStr("[1e40,-1e39,2.50]");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(std::isinf(v[0].asFloat()));
  EXPECT_STREQ(v.toStr(), "[1e+9999,-1e+9999,2.50]\n");
  pValue again;
  Reader reader;
  ASSERT_TRUE(reader.parse(std::string(v.toStr()), again, false));
  EXPECT_STREQ(again.toStr(), "[1e+9999,-1e+9999,2.50]\n");
  // NaN writes as null, so the output stays valid JSON, though it reads back as null rather than
  // NaN.
  EXPECT_EQ(valueToString(std::nan("")), "null");
  EXPECT_EQ(valueToString(-INFINITY), "-1e+9999");
}

TEST(WriterTest, LongTextsWithEscapesEverywhere) {
  // Texts longer than any internal block, escaped bytes at every offset.
  std::mt19937 rng(7);
  // sizeof minus one leaves out the array's terminating NUL, so it is never drawn.
  const char alphabet[] = "ab\"\\\n\t\x1b/\xc3\xa9 ";
  for (int round = 0; round < 50; ++round) {
    std::string text;
    size_t length = 1 + rng() % 2000;
    for (size_t i = 0; i < length; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
    // Built independently of the writer: only quote, backslash, line feed, tab and ESC are
    // escaped, and '/', the space and UTF-8 bytes stay as they are.
    std::string expected = "\"";
    for (unsigned char c : text) {
      switch (c) {
        case '"': expected += "\\\""; break;
        case '\\': expected += "\\\\"; break;
        case '\n': expected += "\\n"; break;
        case '\t': expected += "\\t"; break;
        case 27: expected += "\\u001B"; break;
        default: expected += static_cast<char>(c);
      }
    }
    expected += '"';
    ASSERT_EQ(quoteString(text.c_str()), expected);
    ASSERT_EQ(FastWriter().write(pValue(text)), expected + "\n");
    pValue back;
    // Reading the quoted text back must restore the original bytes.
    back.fromStr(expected.c_str());
    ASSERT_EQ(back.asString(), text);
  }
}

TEST(WriterTest, EachDocumentIsWrittenWhole) {
  // A large document, then small ones on the same thread, then a large one
  // on another thread: no text of one document shows in the next.
  pValue big(arrayValue);
  for (int i = 0; i < 20000; ++i) big[i] = pValue("element text " + std::to_string(i));
  std::string big_text = FastWriter().write(big);
  // The only line feed is the final one, so no text follows the document.
  EXPECT_EQ(big_text.size(), big_text.find('\n') + 1);
  EXPECT_EQ(big_text.substr(0, 18), "[\"element text 0\",");
  EXPECT_EQ(FastWriter().write(pValue(7)), "7\n");
  EXPECT_EQ(FastWriter().write(pValue(arrayValue)), "[]\n");
  std::string other;
  // A second thread must produce the same text, and this thread's writer must still give it
  // afterwards.
  std::thread([&] { other = FastWriter().write(big); }).join();
  EXPECT_EQ(other, big_text);
  EXPECT_EQ(FastWriter().write(big), big_text);
}

TEST(WriterTest, RoundTrips) {
  // Each document is already in the writer's own form, so reading and rewriting it must give the
  // same text, and doing that again on the output must too.
  const char* docs[] = {
      "{\"a\":[1,-2,3000000000,0.50,\"t\\u001B\\\"\\\\\",true,false,null],\"b\":{},\"c\":[]}\n",
      "[[[]],{\"\":{\"x\":[null]}}]\n",
      "\"\xe4\xb8\xad\xe6\x96\x87\"\n",
  };
  for (const char* doc : docs) {
    pValue v;
    v.fromStr(doc);
    EXPECT_STREQ(v.toStr(), doc);
    pValue again;
    again.fromStr(v.toStr());
    EXPECT_STREQ(again.toStr(), doc);
  }
}

}  // namespace
}  // namespace zelko
