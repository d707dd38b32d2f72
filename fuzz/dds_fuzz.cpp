// DDS files from outside bytes: decode never reads outside the data, its
// record always holds exactly the mip chain its header fields describe, and
// a decoded surface decompresses and re-encodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/codec/codec.h"
#include "foundation/codec/ddscodec.h"
#include "foundation/log.h"

using namespace zelko::render;

// Runs once before any input and silences the log, since most inputs are refused.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // refusals are expected
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 16 MiB are skipped before decoding, which bounds the time and memory of each run.
  if (size > (16u << 20)) return 0;
  dds_codec dds;
  // identify is asked before decode, so any file that decode accepts must also have been named
  // "dds".
  const bool named = dds.identify(data, static_cast<int>(size)) == "dds";
  const image_data img = dds.decode(data, static_cast<int>(size), false);
  if (img.width == 0) return 0;
  if (!named || !img.data || (img.format != pf_dxt1 && img.format != pf_dxt5)) std::abort();
  // A cube map holds six faces, so its chain is six times one face's chain; any other kind holds
  // one.
  const uint32_t faces = img.kind == ik_cube ? 6 : 1;
  const uint64_t chain =
      mipChainByteSize(img.mip_levels, faces, img.width, img.height, img.depth, img.format);
  // The chain size must equal the decoded bytes, and the chain plus the 128-byte magic and header
  // must fit in the input, so nothing past the file was taken.
  if (chain != static_cast<uint64_t>(img.data->size()) || chain + 128 > size) std::abort();

  const uint64_t level0 = imageByteSize(img.width, img.height, 1, img.format);
  // Only images of at most 2^20 pixels are decompressed and re-encoded: 1024x1024 passes,
  // 1025x1024 does not.
  if (uint64_t{img.width} * img.height <= (1u << 20)) {
    zelko::pPtr<zelko::pBuffer> rgba = decompressDXT(
        img.format, img.data->getData(), static_cast<int>(img.width), static_cast<int>(img.height));
    if (!rgba || static_cast<uint64_t>(rgba->size()) != uint64_t{img.width} * img.height * 4)
      std::abort();

    // The round trip uses only the top level: a copy of the image whose data is cut to level0
    // bytes.
    image_data one = img;
    one.data = zelko::pPtr<zelko::pBuffer>(
        new zelko::pBuffer(img.data->getData(), static_cast<int32_t>(level0)));
    zelko::pPtr<zelko::pBuffer> file = dds.encode(one);
    if (!file) std::abort();
    const image_data back = dds.decode(file->getData(), file->size(), false);
    // Decoding the encoded file must give back the same size and format and the same top-level
    // bytes.
    if (back.width != img.width || back.height != img.height || back.format != img.format ||
        !back.data->equals(one.data.get()))
      std::abort();
  }
  return 0;
}
