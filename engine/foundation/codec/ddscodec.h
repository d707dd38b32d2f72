// The engine's own DDS reader and writer for DXT1 and DXT5 blocks.
//
// Threads: decode and identify touch no shared state and may run on any
// thread; registerCodec/unregisterCodec run on the main thread during the
// application's init and shutdown.
#pragma once

#include "foundation/codec/codec.h"

namespace zelko::render {

class dds_codec : public codec {
 public:
  dds_codec() : codec("dds") {}

  // "DDS " and a 124-byte header, then the image's blocks (one level).
  // Formats 6 and 7 only; null for other formats and for data whose size is
  // not the one the image's width and height call for.
  pPtr<pBuffer> encode(const image_data& image) override;
  // DXT1 or DXT5 surfaces, cube maps and volumes with their mip chains; the
  // empty record for anything else or for data shorter than its header says.
  image_data decode(const void* data, int size, bool to4444) override;
  // "dds" for bytes starting "DDS ".
  std::string identify(const void* data, int size) override;

  // Makes the single DDS codec (once) and registers it under "dds".
  static void registerCodec();
  // Removes it from the registry and deletes it.
  static void unregisterCodec();
};

}  // namespace zelko::render
