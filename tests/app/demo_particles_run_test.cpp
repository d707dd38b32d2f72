// The demo's particle effects on screen: zelko runs the built demo bundle
// headless for two seconds of logic steps and its screenshot shows the
// orange fountain and the blue ring where the demo puts them.
//
// The checks count pixels over whole columns and over regions centred on
// the screen's middle row, so they hold whichever way up the screenshot's
// rows are stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/codec/image_data.h"
#include "support/app_bundle.h"
#include "support/temp_dir.h"

namespace {

using zelko::test::binary_dir;

struct image {
  int width = 0, height = 0;
  std::string rgba;  // rows of width * 4 bytes
  const uint8_t* at(int x, int y) const {
    return reinterpret_cast<const uint8_t*>(rgba.data()) + (static_cast<size_t>(y) * width + x) * 4;
  }
};

image decode_png(const std::string& png) {
  image out;
  zelko::render::freeimage_codec::registerCodecs();
  if (zelko::render::codec* c = zelko::render::codec::find("png")) {
    zelko::render::image_data img = c->decode(png.data(), static_cast<int>(png.size()), false);
    if (img.data) {
      out.width = static_cast<int>(img.width);
      out.height = static_cast<int>(img.height);
      for (int y = 0; y < out.height; ++y) {
        out.rgba.append(static_cast<const char*>(img.data->getData()) + static_cast<size_t>(y) * img.pitch,
                        static_cast<size_t>(out.width) * 4);
      }
    }
  }
  zelko::render::freeimage_codec::unregisterCodecs();
  return out;
}

// Pixels in columns x0..x1 and rows y0..y1 (inclusive) that pass test.
template <class F>
int count(const image& img, int x0, int x1, int y0, int y1, F test) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += test(img.at(x, y)) ? 1 : 0;
  }
  return n;
}

TEST(demo_particles, the_fountain_and_the_ring_are_drawn_where_the_demo_puts_them) {
  zelko::test::temp_dir d;
  const std::string shot = d.file("shot.png");
  const std::string cmd = binary_dir() + "/programs/zelko --headless --fast --frames 120 --bundle " + binary_dir() +
                          "/demo/bundle --documents " + d.file("docs") + " --screenshot " + shot + " >" +
                          d.file("out.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << zelko::test::test_bundle::read(d.file("out.txt"));
  const std::string log = zelko::test::test_bundle::read(d.file("out.txt"));
  EXPECT_NE(log.find("demo: particles ready"), std::string::npos) << log;
  EXPECT_NE(log.find("upload texture particle:spark.png success"), std::string::npos) << log;

  image img = decode_png(zelko::test::test_bundle::read(shot));
  ASSERT_EQ(img.width, 1334);
  ASSERT_EQ(img.height, 750);
  // The screen is 1334x750 for the design 1366x768: 0.9765625 pixels a unit.
  auto orange = [](const uint8_t* p) { return p[0] > 60 && p[0] > p[1] && p[1] >= p[2]; };
  auto blue = [](const uint8_t* p) { return p[2] > 60 && p[2] > p[0]; };
  auto lit = [](const uint8_t* p) { return p[0] + p[1] + p[2] > 30; };
  // The fountain (design x 1060, sparks rising about 100 units): orange
  // columns around screen x 1035, and no blue there.
  EXPECT_GT(count(img, 960, 1110, 0, 749, orange), 800);
  EXPECT_EQ(count(img, 960, 1110, 0, 749, blue), 0);
  // The ring (design 1240, 384, radius 70 +- 4, particles 20 units wide)
  // round screen (1211, 375): blue on its band, nothing in its middle.
  EXPECT_GT(count(img, 1211 - 90, 1211 + 90, 375 - 90, 374 + 90, blue), 600);
  EXPECT_EQ(count(img, 1211 - 30, 1211 + 30, 375 - 30, 374 + 30, lit), 0);
}

}  // namespace
