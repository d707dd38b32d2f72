/*
 * Fills the sine and cosine tables and the matrix routine pointers once, then offers pure helpers
 * built on them. matrix_multiply_full falls back to the loop routine when math_init has not run,
 * and the clock reads an optional atomic hook before the wall time.
 */
#include "foundation/math.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace zelko {

float sin_table[sincos_table_size];
float cos_table[sincos_table_size];

void (*matrix_multiply_routine)(const float*, const float*, float*) = nullptr;
void (*matrix_transform_routine)(const float*, const float*, float*) = nullptr;

bool math_init(void*) {
  for (int i = 0; i < sincos_table_size; ++i) {
    // Entry i is the angle i/500 rad: the last, 3141/500 = 6.282, stops just short of a full turn.
    float a = static_cast<float>(static_cast<double>(i) / 500.0);
    sin_table[i] = std::sin(a);
    cos_table[i] = std::cos(a);
  }
  matrix_multiply_routine = &matrix_multiply_fast;
  matrix_transform_routine = &matrix_transform_fast;
  return true;
}

void matrix_multiply_fast(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      out[i + 4 * c] = a[i] * b[4 * c] + a[i + 4] * b[1 + 4 * c] + a[i + 8] * b[2 + 4 * c] +
                       a[i + 12] * b[3 + 4 * c];
    }
  }
}

void matrix_transform_fast(const float* m, const float* v, float* out) {
  for (int i = 0; i < 4; ++i) {
    out[i] = m[i] * v[0] + m[i + 4] * v[1] + m[i + 8] * v[2] + m[i + 12] * v[3];
  }
}

pMatrix detail::matrix_multiply_full(const pMatrix& a, const pMatrix& b) {
  pMatrix r;
  r.general = a.general || b.general;
  auto mul = matrix_multiply_routine ? matrix_multiply_routine : &matrix_multiply_fast;
  // The operands go in swapped, so the routine's a*b is b*a, the transform that applies a first.
  mul(b.m, a.m, r.m);
  return r;
}

pMatrix matrix_inverse(const pMatrix& m) {
  pMatrix r;
  const float* s = m.m;
  float* d = r.m;
  if (m.general) {
    // These are the cofactors of elements 0, 1 and 2 of the upper 3x3: they give its determinant
    // and, scaled by 1/det, elements 0, 4 and 8 of the inverse.
    float c0 = s[5] * s[10] - s[6] * s[9];
    float c1 = s[6] * s[8] - s[4] * s[10];
    float c2 = s[4] * s[9] - s[5] * s[8];
    float det = s[0] * c0 + s[1] * c1 + s[2] * c2;
    float inv = 1.0f / det;
    d[0] = c0 * inv;
    d[1] = (s[2] * s[9] - s[1] * s[10]) * inv;
    d[2] = (s[1] * s[6] - s[2] * s[5]) * inv;
    d[4] = c1 * inv;
    d[5] = (s[0] * s[10] - s[2] * s[8]) * inv;
    d[6] = (s[2] * s[4] - s[0] * s[6]) * inv;
    d[8] = c2 * inv;
    d[9] = (s[1] * s[8] - s[0] * s[9]) * inv;
    d[10] = (s[0] * s[5] - s[1] * s[4]) * inv;
    for (int i = 0; i < 3; ++i) {
      // The inverse's translation is minus the inverted 3x3 applied to the old translation.
      d[12 + i] = -(d[i] * s[12] + d[i + 4] * s[13] + d[i + 8] * s[14]);
    }
    d[3] = d[7] = d[11] = 0;
    d[15] = 1;
  } else {
    // Only elements 0, 5, 10 and 12 to 14 are read; a zero scale gives infinities.
    std::memset(d, 0, sizeof(r.m));
    d[0] = 1 / s[0];
    d[5] = 1 / s[5];
    d[10] = 1 / s[10];
    d[12] = -(s[12] / s[0]);
    d[13] = -(s[13] / s[5]);
    d[14] = -(s[14] / s[10]);
    d[15] = 1;
  }
  r.general = m.general;
  return r;
}

void sincos_lookup(float x, float* sine, float* cosine) {
  // A NaN or infinite x keeps index 0: sine 0, cosine 1.
  int index = 0;
  if (std::isfinite(x)) {
    // One table period is 6.284 rad, a little more than a turn; beyond it the
    // drift would grow with every period, so whole turns come off first.
    constexpr float period = sincos_table_size / 500.0f;
    if (std::fabs(x) >= period) x = static_cast<float>(std::fmod(static_cast<double>(x), 2 * M_PI));
    // This truncates toward zero, then wraps negatives: x = -1 gives k = -500, index 2642, the
    // entry for 5.284 rad, about -1 + 2*pi.
    int k = static_cast<int>(x * 500.0f);
    index = k % sincos_table_size;
    if (index < 0) index += sincos_table_size;
  }
  if (sine) *sine = sin_table[index];
  if (cosine) *cosine = cos_table[index];
}

float fast_sqrt(float x) {
  int32_t xi;
  std::memcpy(&xi, &x, 4);
  int32_t yi = 0x5f3759df - (xi >> 1);
  float y;
  std::memcpy(&y, &yi, 4);
  // Two Newton steps refine y toward 1/sqrt(x).
  y = y * (3.0f - x * y * y) * 0.5f;
  y = y * (3.0f - x * y * y) * 0.5f;
  float r = y;

  uint32_t ri;
  std::memcpy(&ri, &r, 4);
  uint32_t e = ri & 0x7f800000u;
  // s moves r's exponent to that of 1.0, so m is its mantissa in [1, 2); adding s to z later
  // scales the estimate of 1/m back into one of 1/r, which two Newton steps then refine.
  uint32_t s = 0x3f800000u - e;
  uint32_t mi = ri + s;
  float m;
  std::memcpy(&m, &mi, 4);
  float z = m * -0.47058824f + 1.4117647f;
  uint32_t zi;
  std::memcpy(&zi, &z, 4);
  zi += s;
  std::memcpy(&z, &zi, 4);
  z = z * (2.0f - r * z);
  z = z * (2.0f - r * z);
  return z;
}

namespace {

int64_t wall_tick() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tick_of(tv.tv_sec, tv.tv_usec);
}

std::atomic<tick_source> current_source{nullptr};

}  // namespace

int64_t get_current_tick() {
  tick_source source = current_source.load(std::memory_order_acquire);
  return source ? source() : wall_tick();
}

void set_tick_source(tick_source source) { current_source.store(source, std::memory_order_release); }

void sleep_ms(int32_t ms) {
  if (ms <= 0) return;
  int64_t us = static_cast<int64_t>(ms) * 1000;
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  // nanosleep writes the time left into ts, so after a signal the loop sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace zelko

float atanEx(float x, float y) {
  // With both coordinates near zero, the vector counts as pointing straight down: atanEx(0, 0) is
  // 4.712389.
  if (std::fabs(static_cast<double>(x)) < 1e-6) return y > 0 ? 1.5707963f : 4.712389f;
  if (std::fabs(static_cast<double>(y)) < 1e-6) return x > 0 ? 0.0f : 3.1415926f;
  float a = std::atan(std::fabs(y / x));
  if (x > 0 && y > 0) return a;
  if (x < 0 && y > 0) return 3.1415926f - a;
  if (x < 0 && y < 0) return a + 3.1415926f;
  return 6.283185f - a;
}
