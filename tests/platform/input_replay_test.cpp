/*
 * Tests the replay reader that turns lines of "refresh kind fields" into input events and hands
 * them out by refresh number through take(). Cases cover every event kind with comments and blank
 * lines, an error naming the first bad line with no events kept, and reading from a file.
 */
#include "platform/input_replay.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using zelko::platform::edit_key;
using zelko::platform::input_kind;
using zelko::platform::input_replay;
using zelko::platform::touch_phase;

TEST(input_replay, parses_every_event_kind_in_refresh_order) {
  input_replay r;
  // Fourteen lines give twelve events: the comment line and the blank line add none, a trailing "#
  // ..." and a CRLF ending are accepted, and the text event at refresh 3 comes after refresh 7 in
  // the input.
  ASSERT_TRUE(r.parse(
      "# a replay\n"
      "\n"
      "5 touch down 0 100.5 200\n"
      "5 touch down 1 10 20   # second finger\n"
      "6 touch move 0 110 210\n"
      "7 touch up 0 110 210\n"
      "7 touch cancel 1 10 20\n"
      "3 text hello # world\r\n"
      "8 key backspace\n"
      "8 key enter\n"
      "9 background\n"
      "10 foreground\n"
      "11 memory_low\n"
      "12 quit\n"))
      << r.error();
  EXPECT_EQ(r.size(), 12u);
  // take(2) is empty because the earliest event is at refresh 3, even though that line came later
  // in the input.
  EXPECT_TRUE(r.take(2).empty());
  auto at3 = r.take(3);
  ASSERT_EQ(at3.size(), 1u);
  EXPECT_EQ(at3[0].kind, input_kind::text);
  EXPECT_EQ(at3[0].text, "hello # world");  // text keeps everything after "text "
  EXPECT_TRUE(r.take(4).empty());
  auto at5 = r.take(5);
  ASSERT_EQ(at5.size(), 2u);
  EXPECT_EQ(at5[0].phase, touch_phase::down);
  EXPECT_EQ(at5[0].id, 0);
  EXPECT_FLOAT_EQ(at5[0].x, 100.5f);
  EXPECT_FLOAT_EQ(at5[0].y, 200.0f);
  EXPECT_EQ(at5[1].id, 1);
  // take(6) holds only the move, since the two touches at refresh 5 were already taken.
  EXPECT_EQ(r.take(6)[0].phase, touch_phase::move);
  auto at7 = r.take(7);
  ASSERT_EQ(at7.size(), 2u);
  EXPECT_EQ(at7[0].phase, touch_phase::up);
  EXPECT_EQ(at7[1].phase, touch_phase::cancel);
  auto at8 = r.take(8);
  ASSERT_EQ(at8.size(), 2u);
  EXPECT_EQ(at8[0].key, edit_key::backspace);
  EXPECT_EQ(at8[1].key, edit_key::enter);
  // Refreshes skipped by the caller still deliver their events, late.
  auto late = r.take(12);
  // take(12) after take(8) returns the events of refreshes 9 to 12 in refresh order and leaves the
  // reader empty.
  ASSERT_EQ(late.size(), 4u);
  EXPECT_EQ(late[0].kind, input_kind::background);
  EXPECT_EQ(late[1].kind, input_kind::foreground);
  EXPECT_EQ(late[2].kind, input_kind::memory_low);
  EXPECT_EQ(late[3].kind, input_kind::quit);
  EXPECT_TRUE(r.empty());
}

TEST(input_replay, reports_the_first_bad_line_and_keeps_nothing) {
  struct bad_case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x touch down 0 1 2", "line 1: bad refresh number 'x'"},
      {"-1 quit", "line 1: bad refresh number '-1'"},
      {"0 quit\n1 touch press 0 1 2", "line 2: bad touch phase 'press' (down, move, up or cancel)"},
      {"1 touch down a 1 2", "line 1: bad touch id 'a'"},
      {"1 touch down 0 1", "line 1: bad touch position '1 '"},
      {"1 touch down 0 1 nan", "line 1: bad touch position '1 nan'"},
      {"1 key escape", "line 1: bad key 'escape' (backspace or enter)"},
      {"1 text", "line 1: empty text"},
      {"1 jump", "line 1: unknown event 'jump'"},
      {"1 quit now", "line 1: unexpected 'now'"},
      {"99999999999999999999 quit", "line 1: bad refresh number '99999999999999999999'"},
  };
  // Each case gets a fresh reader, so size() of 0 shows that a failed parse keeps none of its
  // lines, as in the case whose good first line is followed by a bad touch phase.
  for (const auto& c : cases) {
    input_replay r;
    EXPECT_FALSE(r.parse(c.text)) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
    EXPECT_EQ(r.size(), 0u);
  }
}

TEST(input_replay, loads_a_file_and_reports_a_missing_one) {
  zelko::test::temp_dir dir;
  dir.write("in.txt", "0 quit\n");
  input_replay r;
  ASSERT_TRUE(r.load(dir.file("in.txt")));
  EXPECT_EQ(r.size(), 1u);
  // A missing file makes load() fail with "cannot read" and the path it was given.
  EXPECT_FALSE(r.load(dir.file("missing.txt")));
  EXPECT_EQ(r.error(), "cannot read " + dir.file("missing.txt"));
}
