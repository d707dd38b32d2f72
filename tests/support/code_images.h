// Barcode and QR-code pictures made by code, for the scanner's tests.
#pragma once

#include <qrencode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/camera.h"

namespace zelko::test {

// A white grey image.
inline platform::grey_image blank_image(int width, int height) {
  platform::grey_image g;
  g.width = width;
  g.height = height;
  g.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
  return g;
}

// Draws a QR code of text with its top-left corner at (x, y), scale pixels
// a module, with a four-module quiet zone around it.
inline void draw_qr(platform::grey_image* g, const std::string& text, int x, int y, int scale) {
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  if (!code) return;
  for (int my = 0; my < code->width; ++my) {
    for (int mx = 0; mx < code->width; ++mx) {
      if (!(code->data[my * code->width + mx] & 1)) continue;
      for (int py = 0; py < scale; ++py) {
        for (int px = 0; px < scale; ++px) {
          int gx = x + (mx + 4) * scale + px, gy = y + (my + 4) * scale + py;
          if (gx < g->width && gy < g->height) g->pixels[static_cast<size_t>(gy) * g->width + gx] = 0;
        }
      }
    }
  }
  QRcode_free(code);
}

// Modules (1 = bar) of an EAN-13 code of 13 digits.
inline std::string ean13_modules(const std::string& digits) {
  static const char* L[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
  static const char* G[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                            "0111001", "0000101", "0010001", "0001001", "0010111"};
  static const char* R[] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                            "1001110", "1010000", "1000100", "1001000", "1110100"};
  static const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLG", "LGLGLG", "LGLGGL", "LGGLGL"};
  std::string m = "101";
  const char* p = parity[digits[0] - '0'];
  for (int i = 1; i <= 6; ++i) m += (p[i - 1] == 'L' ? L : G)[digits[i] - '0'];
  m += "01010";
  for (int i = 7; i <= 12; ++i) m += R[digits[i] - '0'];
  m += "101";
  return m;
}

// An EAN-13 picture: 3 pixels a module, quiet zones of 12 modules.
inline platform::grey_image ean13_image(const std::string& digits) {
  std::string m = ean13_modules(digits);
  const int scale = 3, quiet = 12, height = 120;
  platform::grey_image g = blank_image((static_cast<int>(m.size()) + 2 * quiet) * scale, height);
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] != '1') continue;
    for (int y = 10; y < height - 10; ++y) {
      for (int px = 0; px < scale; ++px) {
        g.pixels[static_cast<size_t>(y) * g.width + (quiet + static_cast<int>(i)) * scale + px] = 0;
      }
    }
  }
  return g;
}

}  // namespace zelko::test

#include "support/png_writer.h"

namespace zelko::test {

// The grey image as PNG bytes (RGB), written independently of FreeImage.
inline std::string grey_png(const platform::grey_image& g) {
  std::vector<uint8_t> rgb;
  rgb.reserve(g.pixels.size() * 3);
  for (uint8_t v : g.pixels) rgb.insert(rgb.end(), {v, v, v});
  return write_png(rgb, g.width, g.height, 3);
}

}  // namespace zelko::test
