/*
 * Encodes the text with libqrencode and paints it into an 8-bit grey-palette bitmap by mapping
 * each pixel back to its module. The bitmap is saved as PNG into a FreeImage memory stream, and
 * those bytes go to replace_file. Each failure frees what was already made and sets *error.
 */
#include "platform/qr_image.h"

#include <FreeImage.h>
#include <qrencode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/file_replace.h"

namespace zelko::platform {

bool write_qr_png(const std::string& path, const std::string& text, int width, int height,
                  std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "no image size";
    return false;
  }
  // The length is passed explicitly, so text holding NUL bytes still encodes; version 0 lets the
  // library pick the smallest fitting size.
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_H);
  if (!code) {
    *error = std::string("cannot encode the text: ") + std::strerror(errno);
    return false;
  }
  const int margin = 1;
  // A 21-module code gives 23 modules across, counting the quiet zone.
  const int modules = code->width + 2 * margin;
  FIBITMAP* image = FreeImage_Allocate(width, height, 8);
  if (!image) {
    QRcode_free(code);
    *error = "out of memory";
    return false;
  }
  RGBQUAD* palette = FreeImage_GetPalette(image);
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  }
  for (int y = 0; y < height; ++y) {
    // FreeImage stores scanlines bottom-up.
    BYTE* row = FreeImage_GetScanLine(image, height - 1 - y);  // bottom row first
    // With 64-bit products, height 230 and 23 modules: y 0 to 9 give -1 (quiet zone) and y 10
    // gives module 0.
    int my = static_cast<int>(static_cast<long long>(y) * modules / height) - margin;
    for (int x = 0; x < width; ++x) {
      int mx = static_cast<int>(static_cast<long long>(x) * modules / width) - margin;
      bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                  (code->data[my * code->width + mx] & 1);
      row[x] = dark ? 0 : 255;
    }
  }
  QRcode_free(code);
  // Encoded in memory, then the file is replaced whole.
  FIMEMORY* memory = FreeImage_OpenMemory();
  bool ok = memory && FreeImage_SaveToMemory(FIF_PNG, image, memory, PNG_DEFAULT) != 0;
  FreeImage_Unload(image);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  // The acquired bytes live in the memory stream, so it is closed only after replace_file.
  if (ok) ok = FreeImage_AcquireMemory(memory, &bytes, &size) != 0;
  if (!ok) {
    if (memory) FreeImage_CloseMemory(memory);
    *error = "cannot encode the image as PNG";
    return false;
  }
  replace_result written = replace_file(path, bytes, size);
  // errno is saved before closing the stream can change it.
  int why = errno;
  FreeImage_CloseMemory(memory);
  if (written != replace_result::done) {
    *error = "cannot write " + path + ": " + std::strerror(why);
    return false;
  }
  return true;
}

}  // namespace zelko::platform
