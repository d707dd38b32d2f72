// Frame packs (".kxi"): the frames of one animation or one still image with a
// key point, an animation speed, a scale and an optional run-length mask for
// pixel-exact hit tests. load() also takes bytes that are one ordinary image
// (PNG, JPEG, DDS ...) and reads them as a pack of one frame.
//
// Ownership: read() hands back what it read as a value (header, frame table,
// mask and one pixel source per frame) that keeps the source bytes alive
// while its frames may still be unpacked. The object keeps the header values,
// the frame rectangles, the mask and, after load(), a copy of every frame's
// pixels. The world's texture class derives from it for the header and makes
// its own textures from read()'s frames.
//
// Threads: read and load run on a loader worker (or the main thread for
// downloads); one object or read value is used by one thread at a time.
// hitTest and the patchers run on the main thread. The image codecs must be
// registered before read or load is called.
//
// Units: key point, sizes and rectangles in pixels; speed as stored by the
// pack's author; pitches and lengths in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/codec/image_data.h"
#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

// What a pack's header, frame table and mask say (a single image reads as a
// pack of one frame).
struct frame_pack_header {
  struct frame_rect {
    int16_t x = 0, y = 0;
    int32_t w = 0, h = 0;  // rounded up to multiples of 4 for packs
  };

  uint8_t version = 0;     // 17 or 18 from a pack, 17 for a single image
  int32_t format = 0;      // 7 for snappy DXT5 frames, else the decoded pixel format
  uint32_t speed = 0;
  uint16_t keyx = 0, keyy = 0;
  uint16_t width = 0, height = 0;
  float scale = 1.0f;
  uint32_t mask_step = 0, mask_width = 0, mask_height = 0;
  std::vector<uint8_t> mask;  // empty when the pack has none
  uint32_t frame_count = 0;
  std::vector<frame_rect> rects;
};

class pImageFile : public frame_pack_header {
 public:
  // One frame's pixels, unpacked on demand.
  class frame_data_unpaker {
   public:
    virtual ~frame_data_unpaker() = default;
    // Writes the frame into destination. pitch is the destination's bytes per
    // row (per row of 4x4 blocks for DXT data); 0 means the data's own
    // contiguous layout, which needs bytes() bytes. False when the data
    // cannot be unpacked (the destination may then be partly written).
    virtual bool unpack(void* destination, uint32_t pitch) = 0;
    // Bytes that unpack(destination, 0) writes.
    virtual uint64_t bytes() const = 0;
  };

  // One frame as read. length is the byte count the reader hands on (the
  // snappy frame's uncompressed length, an encoded frame's stored size, a
  // single image's first level); format is the pixel format the frame
  // unpacks to.
  struct frame_source {
    uint32_t length = 0;
    int32_t format = 0;
    std::unique_ptr<frame_data_unpaker> pixels;
  };

  // What read() found: the header and frame table as far as they were read,
  // and the frames read before the first fault (all of them when ok). The
  // frames of a pack unpack from source, which the value keeps alive.
  struct contents {
    bool ok = false;
    frame_pack_header header;
    std::vector<frame_source> frames;
    pPtr<pBuffer> source;
  };

  pImageFile() = default;
  pImageFile(const pImageFile&) = delete;
  pImageFile& operator=(const pImageFile&) = delete;
  virtual ~pImageFile() = default;

  virtual const char* getClassName() const { return "pImageFile"; }

  // Reads a pack, or one ordinary image, from buffer.
  static contents read(const pPtr<pBuffer>& buffer);

  // Reads buffer as read() does, takes over its header and copies every
  // frame's pixels, in their own layout, into frames. Build a fresh object
  // for each load; a failed load keeps the frames read before the failure.
  bool load(const pPtr<pBuffer>& buffer);

  // Whether the point (x, y), relative to the key point, hits the frame;
  // flags bit 0 asks for the mask test as well.
  bool hitTest(int x, int y, int frame, int flags) const;

  // Patch a pack file in place (a host path, not a virtual path): add dx and
  // dy to the key point, or store a new speed. 0 on success, -1 when the file
  // cannot be read or is not a frame pack, -2 when it cannot be written.
  static int editKeyPoint(const char* path, int dx, int dy);
  static int editSpeed(const char* path, int speed);

  fcounter_of<pImageFile> counter;
  std::vector<std::vector<uint8_t>> frames;  // filled by load

 private:
  bool maskCompressGet(uint32_t row, uint32_t dx) const;
};

// Frames of a version 17/18 pack: DXT5 blocks compressed with snappy.
class snappy_unpaker : public pImageFile::frame_data_unpaker {
 public:
  snappy_unpaker(const uint8_t* source, uint32_t length, uint32_t stride, uint32_t rows)
      : source(source), source_length(length), stride(stride), rows(rows) {}
  bool unpack(void* destination, uint32_t pitch) override;
  uint64_t bytes() const override;

  const uint8_t* source;
  uint32_t source_length;
  uint32_t stride;  // 4 x the frame's width: one row of 4x4 DXT5 blocks
  uint32_t rows;    // the frame's height in pixels
};

// A decoded image: a single image, or one encoded frame of a version 18 pack.
// Only the first level of the first face is handed on.
class raw_unpaker : public pImageFile::frame_data_unpaker {
 public:
  explicit raw_unpaker(render::image_data image) : image(std::move(image)) {}
  bool unpack(void* destination, uint32_t pitch) override;
  uint64_t bytes() const override;

  render::image_data image;

 private:
  // Bytes between rows of the source (rows of 4x4 blocks for DXT data) and
  // the number of such rows in the first level.
  uint64_t row_bytes() const;
  uint64_t row_count() const;
};

}  // namespace zelko

// Scripts reach only the two patchers, as statics of this class.
ZELKO_SCRIPT_VALUE(zelko::pImageFile, void)
