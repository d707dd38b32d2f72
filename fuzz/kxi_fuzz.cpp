// Frame packs and single images from outside bytes: load never reads or
// writes outside the buffer or the frames it hands on, also when a subclass
// unpacks into its own row pitch as the texture class does; hit tests stay
// inside the mask. Only the engine's own DDS codec is registered, so that
// encoded frames reach our reader rather than a third-party decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/codec/ddscodec.h"
#include "foundation/image_file.h"
#include "foundation/log.h"

namespace {

// Unpacks every frame twice: in its own layout and into rows of a wider pitch.
class pitched_file : public zelko::pImageFile {
 public:
  void addFrame(int index, uint32_t length, frame_data_unpaker* unpacker) override {
    pImageFile::addFrame(index, length, unpacker);
    if (frames.back().size() < unpacker->bytes()) std::abort();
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
    if (pitch * rows > (1u << 20)) return;  // keeps each run fast
    std::vector<uint8_t> out(pitch * rows);
    unpacker->unpack(out.data(), static_cast<uint32_t>(pitch));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // refusals are expected
  zelko::render::dds_codec::registerCodec();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  zelko::pPtr<zelko::pBuffer> buffer(new zelko::pBuffer(data, static_cast<int32_t>(size)));
  pitched_file f;
  if (!f.load(buffer)) return 0;
  if (f.rects.size() != f.frame_count || f.frames.size() != f.frame_count) std::abort();
  for (int y = -2; y < 40; y += 3)
    for (int x = -2; x < 40; x += 3)
      for (int frame = 0; frame < 3; ++frame) f.hitTest(x - f.keyx, y - f.keyy, frame, 1);
  return 0;
}
