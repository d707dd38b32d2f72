// The general image codec over the FreeImage library: one instance per file
// extension that FreeImage lists. Decodes to RGBA8 (or RGBA4444) rows, top row
// first, in R, G, B, A byte order whatever order FreeImage keeps in memory;
// encodes RGB, RGBA8 and RGB565 records.
//
// Decoding reads PNG, JPEG, BMP, TGA, GIF, TIFF, WebP, ICO, PNM and DDS
// files; the other formats FreeImage lists are written but not read (their
// readers are unsafe on malformed files). It reads the image's size from its
// header first and refuses images over max_image_pixels before FreeImage
// allocates the bitmap.
//
// Threads: decode, identify and encode may run on any thread; FreeImage's
// message handler is set once by registerCodecs and routes each message by
// what the calling thread is doing (loading, saving, or a quiet retry).
// registerCodecs/unregisterCodecs run on the main thread at init and shutdown.
#pragma once

#include "foundation/codec/codec.h"

namespace zelko::render {

class freeimage_codec : public codec {
 public:
  freeimage_codec(std::string extension, int32_t format_index)
      : codec(std::move(extension)), fif(format_index) {}

  pPtr<pBuffer> encode(const image_data& image) override;
  image_data decode(const void* data, int size, bool to4444) override;
  std::string identify(const void* data, int size) override;
  bool declaredSize(const void* data, int size, uint64_t* width, uint64_t* height) override;

  // Starts FreeImage and registers one codec for every extension it lists
  // that has no codec yet (FreeImage's DDS reader goes in as "dds-c").
  static void registerCodecs();
  // Stops FreeImage and removes and deletes every codec registerCodecs made.
  static void unregisterCodecs();

  const int32_t fif;  // FreeImage's format index

 private:
  // Writes the image through a bitmap of bits (32 or 24) per pixel; null when
  // FreeImage refuses. last: log the refusal.
  pPtr<pBuffer> save(const image_data& image, uint64_t src_row, int bits, bool last);
};

}  // namespace zelko::render
