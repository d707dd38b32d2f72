/*
 * Tests the math helpers: the sine and cosine tables, their lookup, fast_sqrt, atanEx, and 4x4
 * column-major matrices with translation in elements 12 to 14. Rectangles and the tick clock are
 * covered too. The fixture calls math_init once for the suite, since the tables and the chosen
 * matrix routines are set there. Matrix tests compare matrix_multiply with the full product from
 * matrix_multiply_fast, and check the general flag that marks matrices with terms beyond scale and
 * translation.
 */
#include "foundation/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/time.h>

#include <algorithm>

namespace zelko {
namespace {

class MathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { math_init(); }
};

TEST_F(MathTest, TablesHoldSineAndCosineOfIOver500) {
  // Entry i holds the float sine and cosine of i/500, compared exactly.
  for (int i : {0, 1, 500, 1571, 3141}) {
    float a = static_cast<float>(i / 500.0);
    EXPECT_EQ(sin_table[i], std::sin(a)) << i;
    EXPECT_EQ(cos_table[i], std::cos(a)) << i;
  }
  EXPECT_EQ(matrix_multiply_routine, &matrix_multiply_fast);
  EXPECT_EQ(matrix_transform_routine, &matrix_transform_fast);
}

TEST_F(MathTest, SincosLookupIndexTable) {
  struct row {
    float x;
    int index;
  };
  // The rows fit an index of x times 500, truncated toward zero and wrapped modulo 3142: -0.002
  // gives -1 and so 3141, -6.2 gives -3100 and so 42, and 6.2841 gives 3142 and so 0.
  const row rows[] = {{1.0f, 500},      {-0.001f, 0},    {-0.002f, 3141}, {6.2839f, 3141},
                      {6.2841f, 0},     {0.0f, 0},       {3.0f, 1500},    {-6.2f, 3142 - 3100},
                      {-6.2839f, 1}};
  for (const auto& r : rows) {
    float s = -2, c = -2;
    sincos_lookup(r.x, &s, &c);
    EXPECT_EQ(s, sin_table[r.index]) << r.x;
    EXPECT_EQ(c, cos_table[r.index]) << r.x;
  }
}

TEST_F(MathTest, SincosLookupStaysAccurateForLargeAngles) {
  // 3142/500 is 6.284 rather than 2π, so wrapping the index alone would drift far beyond 0.003 at
  // these angles; the bound holds the lookup close to the true values here.
  for (double x : {100.0, -100.0, 1000.5, 12345.678, -98765.4321, 1.0e6}) {
    float s, c;
    sincos_lookup(static_cast<float>(x), &s, &c);
    double xf = static_cast<float>(x);
    EXPECT_NEAR(s, std::sin(xf), 0.003) << x;
    EXPECT_NEAR(c, std::cos(xf), 0.003) << x;
  }
  float s = -2, c = -2;
  // NaN and infinity both give entry 0.
  sincos_lookup(NAN, &s, &c);
  EXPECT_EQ(s, sin_table[0]);
  sincos_lookup(INFINITY, &s, &c);
  EXPECT_EQ(c, cos_table[0]);
}

TEST_F(MathTest, FastSqrt) {
  // An approximation: sqrt(4) comes out near 1.9999846, and the ratio to std::sqrt stays within
  // 2e-5 from 0.01 to 1e10.
  EXPECT_NEAR(fast_sqrt(4.0f), 1.9999846f, 2e-7f);
  for (float x : {0.01f, 1.0f, 2.0f, 10.0f, 12345.0f, 1e10f}) {
    EXPECT_NEAR(fast_sqrt(x) / std::sqrt(x), 1.0f, 2e-5f) << x;
  }
  // Zero gives a tiny positive value rather than 0.
  float z = fast_sqrt(0.0f);
  EXPECT_GT(z, 0.0f);
  EXPECT_LT(z, 1e-18f);
}

TEST_F(MathTest, AtanExTable) {
  const float pi = 3.14159265f;
  struct row {
    float x, y, want, tol;
  };
  // Results lie in [0, 2π): the lower half-plane maps to π through 2π, and both (0,-1) and (0,0)
  // give 3π/2.
  const row rows[] = {
      {1, 1, pi / 4, 1e-6f},          {-1, 1, 3 * pi / 4, 1e-6f}, {-1, -1, 5 * pi / 4, 1e-6f},
      {1, -1, 7 * pi / 4, 1e-6f},     {1, 0, 0, 0},               {-1, 0, 3.1415926f, 0},
      {0, -1, 4.712389f, 0},          {0, 0, 4.712389f, 0},       {0, 5e-7f, 1.5707963f, 0},
      {0, 1, 1.5707963f, 0},          {2, 1e-7f, 0, 0},
  };
  for (const auto& r : rows) {
    EXPECT_NEAR(atanEx(r.x, r.y), r.want, r.tol) << r.x << "," << r.y;
  }
}

pMatrix translation(float x, float y, float z) {
  pMatrix m;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

pMatrix scale(float x, float y, float z) {
  pMatrix m;
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

// Transforms the point (x, y, z) with w set to 1, so the translation applies.
void apply(const pMatrix& m, float x, float y, float z, float out[4]) {
  float v[4] = {x, y, z, 1};
  matrix_transform_fast(m.m, v, out);
}

TEST_F(MathTest, MultiplyAppliesTheFirstArgumentFirst) {
  float o[4];
  // matrix_multiply(a, b) applies a first: translating the origin to (1,0,0) and then scaling by 2
  // gives 2, while scaling first and then translating gives 1.
  pMatrix ts = matrix_multiply(translation(1, 0, 0), scale(2, 2, 2));
  apply(ts, 0, 0, 0, o);
  EXPECT_FLOAT_EQ(o[0], 2);
  EXPECT_FLOAT_EQ(o[1], 0);
  pMatrix st = matrix_multiply(scale(2, 2, 2), translation(1, 0, 0));
  apply(st, 0, 0, 0, o);
  EXPECT_FLOAT_EQ(o[0], 1);
  EXPECT_FALSE(st.general);
  pMatrix rot;
  rot.m[0] = 0, rot.m[1] = 1, rot.m[4] = -1, rot.m[5] = 0;
  rot.general = true;
  // A product is general when either factor is.
  EXPECT_TRUE(matrix_multiply(st, rot).general);
  EXPECT_TRUE(matrix_multiply(rot, st).general);
}

// The product of two scale-and-translation transforms (the common 2D case)
// skips the terms that multiply by zero; every element must still be the
// one the full 4x4 product gives, to the bit, so nothing drawn moves. A
// turned matrix takes the full product.
TEST_F(MathTest, ScaleAndTranslationProductsEqualTheFullProduct) {
  auto st = [](float sx, float sy, float sz, float tx, float ty, float tz) {
    pMatrix m;
    m.m[0] = sx, m.m[5] = sy, m.m[10] = sz, m.m[12] = tx, m.m[13] = ty, m.m[14] = tz;
    return m;
  };
  const pMatrix cases[] = {
      st(32, 32, 1, -16.3f, 7.7f, 0),
      st(1, 1, 1, 517.123f, 301.987f, 3),
      st(-1, 1, 1, 0.1f, 0.2f, 0),
      st(2.0f / 1023.0f, -2.0f / 768.0f, 1e-8f, -1, 1, 0),
      st(0.333f, 3.7f, 1, 1e6f, -1e-6f, -2147483648.0f),
      st(0, 0, 1, 0, 0, 0),
  };
  for (const pMatrix& a : cases) {
    for (const pMatrix& b : cases) {
      float full[16];
      // The full product is b times a, since a acts first on column vectors.
      matrix_multiply_fast(b.m, a.m, full);
      const pMatrix r = matrix_multiply(a, b);
      for (int i = 0; i < 16; ++i) {
        // +0 and -0 are the same place.
        EXPECT_TRUE(r.m[i] == full[i] && !std::isnan(r.m[i])) << i << ": " << r.m[i] << " vs " << full[i];
        if (full[i] != 0) {
          EXPECT_EQ(std::signbit(r.m[i]), std::signbit(full[i])) << i;
        }
      }
    }
  }
  pMatrix turned = st(2, 3, 1, 5, 6, 0);
  // m[1] and m[4] add a turn to an otherwise scale-and-translation matrix.
  turned.m[1] = 0.5f;
  turned.m[4] = -0.5f;
  const pMatrix b = st(1.5f, 2.5f, 1, 7, 8, 9);
  float full[16];
  matrix_multiply_fast(b.m, turned.m, full);
  const pMatrix r = matrix_multiply(turned, b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.m[i], full[i]) << i;
}

TEST_F(MathTest, InverseOfScaleAndTranslation) {
  pMatrix m = scale(2, 2, 1);
  m.m[12] = 4;
  m.m[13] = 6;
  // Scale 2 then translation (4,6) inverts to scale 0.5 and translation -(4,6)/2 = (-2,-3), and
  // the result stays non-general.
  pMatrix r = matrix_inverse(m);
  const float want[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, -2, -3, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.m[i], want[i]) << i;
  EXPECT_FALSE(r.general);
}

TEST_F(MathTest, InverseOfAGeneralTransformUndoesIt) {
  // Rotation by 30 degrees about z, a skew, scale and translation.
  const float c = std::cos(0.5236f), s = std::sin(0.5236f);
  pMatrix m;
  const float e[16] = {2 * c, 2 * s, 0, 0, -3 * s + 0.5f, 3 * c, 0.25f, 0, 0.1f, 0, 1.5f, 0,
                       7, -4, 2, 1};
  std::copy(e, e + 16, m.m);
  m.general = true;
  pMatrix r = matrix_inverse(m);
  EXPECT_TRUE(r.general);
  // The inverse keeps the affine bottom row 0, 0, 0, 1.
  EXPECT_EQ(r.m[3], 0);
  EXPECT_EQ(r.m[7], 0);
  EXPECT_EQ(r.m[11], 0);
  EXPECT_EQ(r.m[15], 1);
  pMatrix id = matrix_multiply(m, r);
  // Diagonal elements are those with i % 5 == 0, that is 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
  float out[4];
  apply(r, 7, -4, 2, out);  // the image of the origin goes back to it
  EXPECT_NEAR(out[0], 0, 1e-5f);
  EXPECT_NEAR(out[1], 0, 1e-5f);
  EXPECT_NEAR(out[2], 0, 1e-5f);
}

TEST_F(MathTest, MultiplyFastTransformsFourPointsAtOnce) {
  pMatrix t = matrix_multiply(scale(2, 3, 1), translation(1, 1, 0));
  const float points[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
  float out[16];
  // points holds four column vectors, so one product transforms all four; the last, (1,1,0),
  // scales to (2,3) and moves to (3,4).
  matrix_multiply_fast(t.m, points, out);
  for (int p = 0; p < 4; ++p) {
    float one[4];
    matrix_transform_fast(t.m, points + 4 * p, one);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[4 * p + i], one[i]);
  }
  EXPECT_FLOAT_EQ(out[12], 3);
  EXPECT_FLOAT_EQ(out[13], 4);
}

TEST(RectTest, EmptyRectanglesAreEqual) {
  EXPECT_TRUE(pRect().isEmpty());
  // These two differ in every field yet compare equal, as both count as empty.
  EXPECT_EQ(pRect(1, 2, 0, 5), pRect(9, 9, 3, -1));
  EXPECT_NE(pRect(0, 0, 0, 0), pRect(0, 0, 1, 1));
  EXPECT_EQ(pRect(1, 2, 3, 4), pRect(pRect(1, 2, 3, 4)));
  EXPECT_NE(pRect(1, 2, 3, 4), pRect(1, 2, 3, 5));
}

// Time that fake_clock reports once installed with set_tick_source.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

TEST(ClockTest, TicksAreTenthsOfMilliseconds) {
  // A tick is 100 microseconds: seconds times 10000 plus microseconds divided by 100, truncated,
  // so (1, 500000) gives 15000 and 99 microseconds give 0.
  EXPECT_EQ(tick_of(1, 500000), 15000);
  EXPECT_EQ(tick_of(0, 99), 0);
  EXPECT_EQ(tick_of(1700000000, 123456), 17000000001234);
  fake_now = 42;
  set_tick_source(&fake_clock);
  EXPECT_EQ(get_current_tick(), 42);
  fake_now = 15000;
  EXPECT_EQ(get_current_tick(), 15000);
  // A null source restores the real clock, checked against gettimeofday to within 10000 ticks, one
  // second.
  set_tick_source(nullptr);
  timeval tv;
  gettimeofday(&tv, nullptr);
  int64_t wall = tick_of(tv.tv_sec, tv.tv_usec);
  EXPECT_NEAR(static_cast<double>(get_current_tick()), static_cast<double>(wall), 10000.0);
}

TEST(ClockTest, SleepWaitsAtLeastTheTime) {
  int64_t before = get_current_tick();
  sleep_ms(5);
  // 5 ms is 50 ticks; zero and negative durations must simply return.
  EXPECT_GE(get_current_tick() - before, 50);
  sleep_ms(0);
  sleep_ms(-3);
}

}  // namespace
}  // namespace zelko
