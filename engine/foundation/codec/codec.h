// Image codecs: turn encoded bytes into image records and back.
//
// Codecs sit in one process-wide registry keyed by their lower-case file
// extension; a codec can also be chosen by sniffing the bytes. The registering
// code owns the codec objects (the registry keeps plain pointers).
//
// Threads: the registry is filled during the application's init, before the
// loader starts, and only read afterwards; a lock keeps it consistent anyway.
// decode, identify and encode may run on any thread (loader workers decode
// frame packs and images).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/buffer.h"
#include "foundation/codec/image_data.h"

namespace zelko::render {

class codec {
 public:
  explicit codec(std::string name) : name(std::move(name)) {}
  codec(const codec&) = delete;
  codec& operator=(const codec&) = delete;
  virtual ~codec() = default;

  // Encodes the image; null when this codec cannot write it or encoding failed.
  virtual pPtr<pBuffer> encode(const image_data& image);
  // Decodes size bytes at data; an empty record when they do not decode.
  // to4444 asks a 32-bit decoder for RGBA4444 pixels instead of RGBA8.
  virtual image_data decode(const void* data, int size, bool to4444) = 0;
  // The lower-case format name the bytes look like, or "".
  virtual std::string identify(const void* data, int size) = 0;
  // The width and height the bytes declare, read from their header without
  // decoding any pixel; false when this codec cannot tell them beforehand.
  virtual bool declaredSize(const void* data, int size, uint64_t* width, uint64_t* height);

  // Registers c under its name, replacing an entry of the same name.
  static void registerCodec(codec* c);
  // Removes c's entry when it still points at c.
  static void removeCodec(codec* c);
  // The codec registered under name (compared lower-cased), or null.
  static codec* find(const char* name);
  // Asks every registered codec, in name order, what the bytes look like; the
  // first answer names the codec (itself, or the one registered under the
  // answer). Null when no codec recognises them.
  static codec* findByContent(const void* data, int size);

  const std::string name;  // the registered extension
};

// The most pixels (width x height) an image or frame may declare: the largest
// texture the renderer takes is 8192 x 8192. Decoders refuse larger images
// from their header, before any pixel memory is allocated.
constexpr uint64_t max_image_pixels = uint64_t{8192} * 8192;

// The registry key of a codec name or file extension: its ASCII lower case
// ("" for null).
std::string codecKey(const char* name);

// RGBA8 pixels (width x height x 4 bytes, top row first) decoded from DXT1
// blocks (format 6) or DXT5 blocks (any other format). blocks must hold
// imageByteSize(width, height, 1, format) bytes. Null for a size of 0 or less.
pPtr<pBuffer> decompressDXT(int format, const void* blocks, int width, int height);

}  // namespace zelko::render
