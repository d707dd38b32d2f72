/*
 * Tests the per-type instance counter. A struct that holds an fcounter_of<T> member adds to one
 * shared stat record per type on construction and takes from it on destruction. fcounter::lookup
 * finds that record by the typeid name, and fcounter::report prints one line per record. The
 * records are global and outlive each test, so every test counts its own struct type and never
 * shares one with another test.
 */
#include "foundation/fcounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zelko {
namespace {

// With the 56-byte pad the report below expects 64 bytes per instance. Two live instances give 128
// bytes, and 128 / 1024 = 0.125, which prints as 0.12kb.
struct counted_a {
  fcounter_of<counted_a> counter;
  char pad[56];
};
// Four live instances of this 256-byte type make exactly 1024 bytes, which is the 1.00kb the
// report test looks for.
struct counted_b {
  fcounter_of<counted_b> counter;
  char pad[248];
};
// No test builds this type before its record is looked up, so the record exists before any
// instance does.
struct counted_c {
  fcounter_of<counted_c> counter;
};

// Returns the report line that ends in ", <type_name>", from the start of that line up to the end
// of the name and without the newline, or "" if no such line exists. For example, with end at the
// comma, the length is end + 2 + strlen(name) - start.
std::string line_of(const std::string& report, const char* type_name) {
  size_t end = report.find(std::string(", ") + type_name + "\n");
  if (end == std::string::npos) return "";
  size_t start = report.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return report.substr(start, end + 2 + std::strlen(type_name) - start);
}

TEST(FcounterTest, CountsLiveTotalAndPeak) {
  auto a1 = std::make_unique<counted_a>();
  auto a2 = std::make_unique<counted_a>();
  auto a3 = std::make_unique<counted_a>();
  // Resetting a2 leaves two live instances, while the total of three and the peak of three are
  // kept.
  a2.reset();
  // The constructors made this record already, so looking it up with size 0 returns that record
  // and its stored size.
  fcounter::stat* s = fcounter::lookup(typeid(counted_a).name(), 0);
  EXPECT_EQ(s->cur, 2);
  EXPECT_EQ(s->inc, 3);
  EXPECT_EQ(s->max, 3);
  EXPECT_EQ(s->size, static_cast<int>(sizeof(counted_a)));
  // Each count is right-aligned in 7 columns. The t: field comes from cur times size, not from
  // max: 2 * 64 = 128 bytes, where 3 * 64 would print 0.19kb.
  std::string expected = "[max=      3][cur=      2][inc=      3] [s:    64b, t:  0.12kb], " +
                         std::string(typeid(counted_a).name());
  EXPECT_EQ(line_of(fcounter::report(), typeid(counted_a).name()), expected);
}

TEST(FcounterTest, KilobytesOfLiveInstances) {
  std::vector<counted_b> four(4);
  EXPECT_NE(line_of(fcounter::report(), typeid(counted_b).name()).find("t:  1.00kb"),
            std::string::npos);
}

TEST(FcounterTest, ReportIsInByteOrderOfNames) {
  // Any text works as a name. These three never belong to a built type; they only create records.
  fcounter::lookup("N5zelko5timerE", 0);
  fcounter::lookup("N5zelko5world7pObjectE", 0);
  // The report sorts names by bytes, so a name comes before every longer name it is a prefix of.
  fcounter::lookup("N5zelko5timer", 0);  // a prefix sorts first
  std::string r = fcounter::report();
  EXPECT_LT(r.find(", N5zelko5timer\n"), r.find(", N5zelko5timerE\n"));
  EXPECT_LT(r.find(", N5zelko5timerE\n"), r.find(", N5zelko5world7pObjectE\n"));
}

TEST(FcounterTest, ReaderCreatedRecordKeepsSizeZero) {
  // This record is made by the reader with size 0, and a later instance does not overwrite that
  // size; it only counts.
  fcounter::stat* s = fcounter::lookup(typeid(counted_c).name(), 0);
  EXPECT_EQ(s->size, 0);
  counted_c c;
  EXPECT_EQ(s->size, 0);
  EXPECT_EQ(s->cur, 1);
}

// All eight threads run the same lambda, so local_counted is one type and all of them share its
// record: 8 * 2000 = 16000 constructions, and each one is destroyed again.
TEST(FcounterTest, ManyThreadsCountExactly) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        struct local_counted {
          fcounter_of<local_counted> c;
        };
        local_counted x;
      }
    });
  for (auto& t : threads) t.join();
  std::string r = fcounter::report();
  // The test matches only the counts, because the typeid name of a local struct depends on the
  // compiler.
  EXPECT_NE(r.find("[cur=      0][inc=  16000]"), std::string::npos);
}

// The counter is built directly under a plain name and size 4. Two explicit dec calls take off
// more than was added, and the process must die with a message that contains "counter error".
TEST(FcounterDeathTest, MoreDestroyedThanBuiltIsFatal) {
  EXPECT_DEATH(
      {
        fcounter c("never_built_type", 4);
        c.dec();
        c.dec();
      },
      "counter error");
}

}  // namespace
}  // namespace zelko
