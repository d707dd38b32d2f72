/*
 * Tests the log line formatter with a fixed time, and the path from log_message to a captured
 * sink. Lines take the form tag|HH:MM:SS|message, with no line end added and long content cut to
 * fit the buffer.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"

namespace zelko {
namespace {

// Formats one line with the time fixed at 09:05:07, returning a marker when log_format_line
// reports failure.
std::string format(const char* tag, const char* fmt, ...) {
  std::tm t{};
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  char buf[log_line_size];
  va_list args;
  va_start(args, fmt);
  bool ok = log_format_line(buf, tag, t, fmt, args);
  va_end(args);
  return ok ? std::string(buf) : std::string("<encoding error>");
}

TEST(LogTest, LineFormat) {
  EXPECT_EQ(format("io", "x"), "io|09:05:07|x");
  const char* empty = "";
  EXPECT_EQ(format("io", empty), "io|09:05:07|");
  EXPECT_EQ(format("io", "%d-%s", 42, "a"), "io|09:05:07|42-a");
  // The logger adds no line end of its own.
  EXPECT_EQ(format("io", "localdir.open:%s\n", "p"), "io|09:05:07|localdir.open:p\n");
}

TEST(LogTest, LongMessageIsCutAtTheBuffer) {
  std::string msg(20000, 'm');
  std::string line = format("io", "%s", msg.c_str());
  // The cut leaves 10239 characters, with the tag and time still first.
  EXPECT_EQ(line.size(), 10239u);
  EXPECT_EQ(line.substr(0, 12), "io|09:05:07|");
}

TEST(LogTest, HugeTagFillsTheLine) {
  std::string tag(12000, 't');
  std::string line = format(tag.c_str(), "x");
  // A tag longer than the buffer leaves no room for the time or the message.
  EXPECT_EQ(line, tag.substr(0, 10239));
}

TEST(LogTest, MessagesReachTheSinkWithTagAndTime) {
  test::log_capture log;
  log_message("ASYN", "task %d", 3);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Positions 5 to 12 hold the real time as HH:MM:SS, so only the separators at 7, 10 and 13 are
  // checked.
  EXPECT_EQ(lines[0].substr(0, 5), "ASYN|");
  EXPECT_EQ(lines[0][7], ':');
  EXPECT_EQ(lines[0][10], ':');
  EXPECT_EQ(lines[0][13], '|');
  EXPECT_EQ(lines[0].substr(14), "task 3");
  EXPECT_EQ(log.messages("ASYN"), std::vector<std::string>{"task 3"});
}

}  // namespace
}  // namespace zelko
