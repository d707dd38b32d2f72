// Writes a QR code as a PNG image: libqrencode at error-correction level H
// in 8-bit mode, one module of quiet zone, scaled nearest-neighbour to the
// given size (a size that is not square stretches the code), black on
// white. The file is written whole or not at all: a temporary file in the
// same folder, renamed over the name.
#pragma once

#include <string>

namespace zelko::platform {

// False, with the reason in *error, when the text cannot be encoded or the
// file cannot be written.
bool write_qr_png(const std::string& path, const std::string& text, int width, int height,
                  std::string* error);

}  // namespace zelko::platform
