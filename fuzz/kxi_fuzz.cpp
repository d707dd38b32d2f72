// Frame packs and single images from outside bytes: read and load never
// read or write outside the buffer or the frames they hand on, also when a
// read frame is unpacked into a row pitch of its own as the texture class
// does; hit tests stay inside the mask. Only the engine's own DDS codec is registered, so that
// encoded frames reach our reader rather than a third-party decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/codec/ddscodec.h"
#include "foundation/image_file.h"
#include "foundation/log.h"

namespace {

// Unpacks every frame read into rows of a wider pitch than its own.
void unpack_pitched(const zelko::pImageFile::contents& read) {
  for (const zelko::pImageFile::frame_source& frame : read.frames) {
    zelko::pImageFile::frame_data_unpaker* unpacker = frame.pixels.get();
    uint64_t stride, rows;
    if (auto* raw = dynamic_cast<zelko::raw_unpaker*>(unpacker)) {
      stride = raw->image.pitch ? raw->image.pitch : 4;
      rows = raw->image.height;
    } else {
      auto* snappy = static_cast<zelko::snappy_unpaker*>(unpacker);
      stride = snappy->stride;
      rows = snappy->rows;
    }
    const uint64_t pitch = stride + 8;
    if (pitch * rows > (1u << 20)) continue;  // keeps each run fast
    std::vector<uint8_t> out(pitch * rows);
    unpacker->unpack(out.data(), static_cast<uint32_t>(pitch));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // refusals are expected
  zelko::render::dds_codec::registerCodec();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  zelko::pPtr<zelko::pBuffer> buffer(new zelko::pBuffer(data, static_cast<int32_t>(size)));
  unpack_pitched(zelko::pImageFile::read(buffer));
  zelko::pImageFile f;
  if (!f.load(buffer)) return 0;
  if (f.rects.size() != f.frame_count || f.frames.size() != f.frame_count) std::abort();
  for (int y = -2; y < 40; y += 3)
    for (int x = -2; x < 40; x += 3)
      for (int frame = 0; frame < 3; ++frame) f.hitTest(x - f.keyx, y - f.keyy, frame, 1);
  return 0;
}
