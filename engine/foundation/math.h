// Small numeric helpers: the 4x4 transform, the sine/cosine table, a fast
// square root, the full-circle angle, the point and rectangle values, and the
// engine clock.
//
// math_init() fills the tables once at start-up, before any scene exists;
// afterwards everything here is read-only or pure and usable from any thread.
// Angles are radians; the clock counts 0.1 ms units.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/scripting/proc_info.h"

namespace zelko {

// d truncated toward zero into I's range: NaN gives 0, a value beyond the
// range (an infinity too) the nearest end of it. Converting such a value
// straight to I is undefined, and scripts hand the engine any number.
template <class I>
I saturate(double d) {
  if (d != d) return 0;
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}

// Column-major 4x4 transform: out[i] = m[i]*v0 + m[i+4]*v1 + m[i+8]*v2 +
// m[i+12]*v3, so elements 12..14 hold the translation. general is false when
// only scale (0, 5, 10) and translation are set.
struct pMatrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool general = false;
};

// Fills the sine/cosine tables and the routine pointers. The argument (the
// script server) is not read. Returns true.
bool math_init(void* script_server = nullptr);

// out = a*b (column-major): out[i + 4c] = sum_k a[i + 4k] * b[k + 4c].
// out must not alias a or b.
void matrix_multiply_fast(const float* a, const float* b, float* out);
// out = m applied to the 4-vector v. out must not alias v.
void matrix_transform_fast(const float* m, const float* v, float* out);

// The routines the scene code calls through; set by math_init.
extern void (*matrix_multiply_routine)(const float* a, const float* b, float* out);
extern void (*matrix_transform_routine)(const float* m, const float* v, float* out);

namespace detail {

// Only scale (0, 5, 10) and translation (12, 13, 14) set, whatever the
// general flag says: what an unturned, unskewed 2D node, its drawing
// rectangle and the design projection are.
inline bool scale_translate_only(const float* m) {
  return m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 &&
         m[9] == 0 && m[11] == 0 && m[15] == 1;
}

// The full product b*a through matrix_multiply_routine.
pMatrix matrix_multiply_full(const pMatrix& a, const pMatrix& b);

}  // namespace detail

// The transform applying a first and b second (the product b*a); general
// when either is. Inline, so that a caller whose operand is built in place
// (a drawing rectangle) has its zero tests settled by the compiler.
[[gnu::always_inline]] inline pMatrix matrix_multiply(const pMatrix& a, const pMatrix& b) {
  if (!detail::scale_translate_only(a.m) || !detail::scale_translate_only(b.m))
    return detail::matrix_multiply_full(a, b);
  // The full product's terms less those that multiply by a zero element:
  // adding such a zero leaves a finite sum as it was, so each element is
  // the one the full product gives, rounded the same.
  pMatrix r;
  r.general = a.general || b.general;
  const float* x = b.m;
  const float* y = a.m;
  r.m[0] = x[0] * y[0];
  r.m[5] = x[5] * y[5];
  r.m[10] = x[10] * y[10];
  r.m[12] = x[0] * y[12] + x[12];
  r.m[13] = x[5] * y[13] + x[13];
  r.m[14] = x[10] * y[14] + x[14];
  return r;
}
// Inverse of an affine transform; a singular one gives infinite or undefined
// elements.
pMatrix matrix_inverse(const pMatrix& m);

// Table entries per array: element i holds sin and cos of i/500 rad.
constexpr int sincos_table_size = 3142;
extern float sin_table[sincos_table_size];
extern float cos_table[sincos_table_size];

// Sine and cosine of x from the tables (0.002 rad steps, truncated). Angles
// within one table period of zero (|x| < 6.284) index the table directly;
// larger ones are first reduced by whole turns so they stay accurate.
void sincos_lookup(float x, float* sine, float* cosine);

// Approximate square root through a bit-level inverse square root and its
// reciprocal: within about 1e-5 relative; fast_sqrt(0) is tiny, not 0.
float fast_sqrt(float x);

// The engine clock: seconds * 10000 + microseconds / 100 since 1970.
int64_t get_current_tick();
// The tick of a wall-clock time.
constexpr int64_t tick_of(int64_t seconds, int64_t microseconds) {
  return seconds * 10000 + microseconds / 100;
}
// Test hook: replaces the clock's source; null restores the wall clock.
using tick_source = int64_t (*)();
void set_tick_source(tick_source source);

// Suspends the calling thread for ms milliseconds (nothing for ms <= 0).
void sleep_ms(int32_t ms);

// A point (or a width and height) in design units: a plain record, not
// counted. Engine functions hand scripts a reference to a record they own;
// the script reads and writes x and y in place, and the wrapper is valid only
// as long as that owner keeps the record.
struct pPoint {
  float x = 0;
  float y = 0;
};

static_assert(sizeof(pPoint) == 2 * sizeof(float));

struct pRect {
  float x = 0, y = 0, w = 0, h = 0;

  pRect() = default;
  pRect(float x_, float y_, float w_, float h_) : x(x_), y(y_), w(w_), h(h_) {}
  pRect(const pRect&) = default;
  pRect& operator=(const pRect&) = default;

  bool isEmpty() const { return w <= 0 || h <= 0; }
  // Two empty rectangles are equal wherever they are.
  bool operator==(const pRect& o) const {
    if (isEmpty() && o.isEmpty()) return true;
    return x == o.x && y == o.y && w == o.w && h == o.h;
  }
  bool operator!=(const pRect& o) const { return !(*this == o); }
};

}  // namespace zelko

ZELKO_SCRIPT_VALUE(zelko::pPoint, void)

// Angle of the vector (x, y) in [0, 2*pi).
float atanEx(float x, float y);
