/*
 * Checks pRandom against std::mt19937 with the same seed. A fresh generator starts with the same
 * first value as seed 5489, and reseeding restarts the sequence. random(min, max) maps one raw
 * word into the range by a modulo in unsigned 32-bit arithmetic. Each live instance is counted
 * under its type name.
 */
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace zelko {
namespace {

TEST(RandomTest, ReferenceSequenceForSeed5489) {
  pPtr<pRandom> r(new pRandom);
  r->initialize(5489);
  const uint32_t want[] = {3499211612u, 581869302u, 3890346734u,
                           3586334585u, 545404204u, 4161255391u};
  // With min 0 and max -1, the span 0xFFFFFFFF - 0 + 1 wraps to 0, so the raw word comes back
  // unchanged, as in the formula of RangeTable.
  for (uint32_t w : want) EXPECT_EQ(r->random(0, -1), w);
  // The rest, through several regenerations, follows the standard generator;
  // its 10000th value is 4123659995.
  r->initialize(5489);
  std::mt19937 reference(5489u);
  for (int i = 1; i <= 10000; ++i) {
    uint32_t got = r->random(0, -1);
    // ASSERT stops at the first mismatch, and the streamed index tells which draw it was.
    ASSERT_EQ(got, reference()) << "draw " << i;
    if (i == 10000) {
      EXPECT_EQ(got, 4123659995u);
    }
  }
}

TEST(RandomTest, NewGeneratorIsDefinedAndReseedRestarts) {
  pPtr<pRandom> a(new pRandom), b(new pRandom);
  EXPECT_EQ(a->random(0, -1), 3499211612u);  // the default seed
  EXPECT_EQ(b->random(0, -1), 3499211612u);
  a->initialize(42);
  b->initialize(42);
  // 700 draws is more than the 624 words of mt19937 state, so the two generators must also agree
  // after a refill.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(a->random(0, -1), b->random(0, -1));
  a->initialize(42);
  std::mt19937 reference(42u);
  EXPECT_EQ(a->random(0, -1), reference());
  EXPECT_STREQ(a->className(), "pRandom");
}

TEST(RandomTest, RangeTable) {
  std::mt19937 reference(7u);
  pPtr<pRandom> r(new pRandom);
  r->initialize(7);
  struct row {
    int32_t min, max;
  };
  const row rows[] = {{1, 6}, {-10, -1}, {5, 5}, {5, 3}, {0, -1}, {-2147483647 - 1, 2147483647}};
  std::set<uint32_t> dice;
  for (int round = 0; round < 200; ++round) {
    for (const auto& c : rows) {
      uint32_t raw = reference();
      uint32_t got = r->random(c.min, c.max);
      // Worked spans: {1,6} gives 6, so 1 + raw % 6. {-10,-1} starts at 4294967286 with span 10.
      // {5,3} wraps to 4294967295. {INT_MIN, INT_MAX} wraps to 0, so the raw word plus 2147483648
      // mod 2^32.
      uint32_t span = static_cast<uint32_t>(c.max) - static_cast<uint32_t>(c.min) + 1u;
      uint32_t want = static_cast<uint32_t>(c.min) + (span ? raw % span : raw);
      ASSERT_EQ(got, want) << c.min << ".." << c.max;
      if (c.min == 1) {
        EXPECT_GE(got, 1u);
        EXPECT_LE(got, 6u);
        dice.insert(got);
      }
      if (c.min == -10) {
        EXPECT_GE(got, 4294967286u);
        EXPECT_LE(got, 4294967295u);
      }
      if (c.min == 5 && c.max == 5) {
        EXPECT_EQ(got, 5u);
      }
      if (c.min == 5 && c.max == 3) {
        EXPECT_EQ(got, 5u + raw % 4294967295u);
      }
    }
  }
  // Over 200 rounds of a six-sided range, every face is expected to show up at least once.
  EXPECT_EQ(dice.size(), 6u);
}

TEST(RandomTest, InstancesAreCounted) {
  fcounter::stat* s = fcounter::lookup(typeid(pRandom).name(), 0);
  // cur is the live count: it goes up by one on construction and back down when the last handle
  // drops the object.
  int64_t before = s->cur;
  {
    pPtr<pRandom> r(new pRandom);
    EXPECT_EQ(s->cur, before + 1);
  }
  EXPECT_EQ(s->cur, before);
}

}  // namespace
}  // namespace zelko
