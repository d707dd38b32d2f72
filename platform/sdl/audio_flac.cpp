#include "platform/sdl/audio_flac.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/audio_player.h"

namespace zelko::platform {

namespace {

struct flac_source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  unsigned channels = 0;  // from the stream information; 0 before it
};

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                         void* client) {
  auto* s = static_cast<flac_source*>(client);
  if (s->at >= s->size) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  *bytes = std::min(*bytes, s->size - s->at);
  std::memcpy(buffer, s->data + s->at, *bytes);
  s->at += *bytes;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_nothing(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                             const FLAC__int32* const[], void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void take_stream_info(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) static_cast<flac_source*>(client)->channels = m->data.stream_info.channels;
}

// Damaged frames are passed over, as the mixer's reader passes over them.
void ignore_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct decoder_deleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

std::string flac_frames_fault(const void* data, size_t size) {
  if (size < 4 || std::memcmp(data, "fLaC", 4) != 0) return "";
  std::unique_ptr<FLAC__StreamDecoder, decoder_deleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) return "the FLAC library could not make a decoder to check its frames";
  flac_source source{static_cast<const uint8_t*>(data), size};
  if (FLAC__stream_decoder_init_stream(decoder.get(), read_bytes, nullptr, nullptr, nullptr, nullptr, write_nothing,
                                       take_stream_info, ignore_error,
                                       &source) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return "the FLAC library could not start a decoder to check its frames";
  }
  // A stream the library cannot read up to its frames is one the mixer
  // cannot open either.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || source.channels == 0) return "";
  // Skipping a frame checks it whole (header, subframes, checksum) without
  // making its samples; the header of each is what the mixer is handed.
  while (FLAC__stream_decoder_skip_single_frame(decoder.get())) {
    if (FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
    // An hour of frames takes a second or two to walk: the end of the run
    // does not wait for it (the caller makes no player then).
    if (audio_decodes_abandoned()) return "";
    const unsigned channels = FLAC__stream_decoder_get_channels(decoder.get());
    if (channels != 0 && channels < source.channels) {
      char text[160];
      std::snprintf(text, sizeof text, "its FLAC stream announces %u channels but holds a frame of %u", source.channels,
                    channels);
      return text;
    }
  }
  return "";
}

}  // namespace zelko::platform
