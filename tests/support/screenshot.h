// Screenshots the zelko program wrote, read back for pixel tests: decoded
// through the engine's own PNG codec, read at points, cut to a region and
// compared with a checked-in expected image of that region.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/codec/image_data.h"
#include "support/png_writer.h"

namespace zelko::test {

// A decoded image, RGBA bytes with the top row first.
struct screenshot {
  render::image_data data;

  bool ok() const { return data.data && data.format == render::pf_rgba8; }
  int width() const { return static_cast<int>(data.width); }
  int height() const { return static_cast<int>(data.height); }
  // 0xRRGGBB at (x, y), top-left origin.
  uint32_t rgb(int x, int y) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data->getData()) +
                       static_cast<size_t>(y) * data.pitch + static_cast<size_t>(x) * 4;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
};

// An empty record (ok() false) when the bytes are not a PNG.
inline screenshot decode_screenshot(const std::string& png) {
  render::freeimage_codec::registerCodecs();
  screenshot s;
  if (render::codec* c = render::codec::find("png"))
    s.data = c->decode(png.data(), static_cast<int>(png.size()), false);
  render::freeimage_codec::unregisterCodecs();
  return s;
}

// The largest difference of one channel between two 0xRRGGBB colours.
inline int channel_distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int s = 0; s < 24; s += 8) {
    int d = std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
    if (d > most) most = d;
  }
  return most;
}

// How many pixels of the box [x0, x1) x [y0, y1) pass test (given 0xRRGGBB).
template <class F>
int count_pixels(const screenshot& s, int x0, int y0, int x1, int y1, F test) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += test(s.rgb(x, y)) ? 1 : 0;
  return n;
}

// A colour expected at a point, and what the point shows.
struct colour_point {
  int x, y;
  uint32_t rgb;
  const char* what;
};

// Each point's colour within tolerance on every channel.
inline void expect_points(const screenshot& s, const std::vector<colour_point>& points, int tolerance) {
  for (const colour_point& p : points)
    EXPECT_LE(channel_distance(s.rgb(p.x, p.y), p.rgb), tolerance)
        << p.what << " at " << p.x << "," << p.y << ": " << std::hex << s.rgb(p.x, p.y) << " want " << p.rgb;
}

// The region [x, x + w) x [y, y + h) of s as an RGB PNG.
inline std::string region_png(const screenshot& s, int x, int y, int w, int h) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(w) * h * 3);
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      uint32_t c = s.rgb(i, j);
      rgb.push_back(static_cast<uint8_t>(c >> 16));
      rgb.push_back(static_cast<uint8_t>(c >> 8));
      rgb.push_back(static_cast<uint8_t>(c));
    }
  return write_png(rgb, w, h, 3);
}

struct expected_match {
  std::string error;    // empty when the expected image was read
  int differing = 0;    // pixels with a channel off by more than the tolerance
  int largest = 0;      // the largest channel difference seen
  int first_x = -1, first_y = -1;  // the first differing pixel, row by row
};

// Compares the region [x, x + w) x [y, y + h) of shot with the expected
// image at path (the same size). With ZELKO_UPDATE_EXPECTED set in the
// environment the region is first written there, which is how an expected
// image is made again after a deliberate change of the drawing.
inline expected_match match_expected(const screenshot& shot, int x, int y, int w, int h,
                                     const std::string& path, int tolerance) {
  expected_match m;
  if (std::getenv("ZELKO_UPDATE_EXPECTED")) {
    std::ofstream(path, std::ios::binary) << region_png(shot, x, y, w, h);
  }
  std::ifstream f(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << f.rdbuf();
  screenshot want = decode_screenshot(bytes.str());
  if (!want.ok()) {
    m.error = "no expected image at " + path + " (make it with ZELKO_UPDATE_EXPECTED=1)";
    return m;
  }
  if (want.width() != w || want.height() != h) {
    m.error = "the expected image " + path + " is " + std::to_string(want.width()) + "x" +
              std::to_string(want.height()) + ", not " + std::to_string(w) + "x" + std::to_string(h);
    return m;
  }
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int d = channel_distance(shot.rgb(x + i, y + j), want.rgb(i, j));
      if (d > m.largest) m.largest = d;
      if (d <= tolerance) continue;
      if (m.differing++ == 0) m.first_x = x + i, m.first_y = y + j;
    }
  return m;
}

}  // namespace zelko::test
