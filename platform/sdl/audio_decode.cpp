#include "platform/sdl/audio_decode.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio_player.h"

namespace zelko::platform {

namespace {

// Samples of any format, channel count and rate in; the device's format out,
// gathered into one buffer of at most max_bytes. The buffer starts at the
// length reckoned before decoding (expected_bytes, when known), so it
// is not doubled past the sound on the way.
class pcm_sink {
 public:
  pcm_sink(const device_format& out, double max_bytes, double expected_bytes)
      : out_(out), max_bytes_(max_bytes), expected_(std::ceil(std::min(expected_bytes, max_bytes))) {}
  ~pcm_sink() {
    if (stream_) SDL_FreeAudioStream(stream_);
    SDL_free(buf_);
  }
  pcm_sink(const pcm_sink&) = delete;
  pcm_sink& operator=(const pcm_sink&) = delete;

  // False when the sound has passed max_bytes, memory ran out, the format
  // is none SDL converts or the run ends (audio_decodes_abandoned: every
  // decoder's loop comes here between one piece of sound and the next); the
  // decode then stops.
  bool put(SDL_AudioFormat format, int channels, int rate, const void* data, int bytes) {
    if (audio_decodes_abandoned()) {
      abandoned_ = true;
      return false;
    }
    if (channels < 1 || channels > 8 || rate < 1) return false;
    if (!stream_ || format != in_format_ || channels != in_channels_ || rate != in_rate_) {
      // A chained stream may change its format: what came before is
      // converted out first.
      if (stream_ && !finish()) return false;
      stream_ = SDL_NewAudioStream(format, static_cast<Uint8>(channels), rate, out_.format,
                                   static_cast<Uint8>(out_.channels), out_.frequency);
      if (!stream_) return false;
      in_format_ = format, in_channels_ = channels, in_rate_ = rate;
    }
    if (bytes <= 0) return true;
    // What the piece becomes in the device's format, counted before the
    // converter makes it: a piece at a tiny rate (a frame may give its own)
    // would be converted whole, to gigabytes, before the limit could stop it.
    const double in_frames = static_cast<double>(bytes) / (SDL_AUDIO_BITSIZE(format) / 8 * channels);
    const double out_bytes =
        in_frames * out_.frequency / rate * (SDL_AUDIO_BITSIZE(out_.format) / 8) * out_.channels;
    if (static_cast<double>(len_) + out_bytes > max_bytes_) {
      too_long_ = true;
      return false;
    }
    return SDL_AudioStreamPut(stream_, data, bytes) == 0 && drain();
  }

  // Converts out what the converter still holds.
  bool finish() {
    if (!stream_) return true;
    const bool ok = SDL_AudioStreamFlush(stream_) == 0 && drain();
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    return ok;
  }

  bool too_long() const { return too_long_; }
  bool abandoned() const { return abandoned_; }

  // The gathered sound as a chunk that owns it; null when there is none.
  Mix_Chunk* take() {
    if (len_ == 0) return nullptr;
    auto* chunk = static_cast<Mix_Chunk*>(SDL_malloc(sizeof(Mix_Chunk)));
    if (!chunk) return nullptr;
    // The chunk is kept while the sound may play again (the sound cache
    // holds it), so the buffer gives back what the sound does not fill: the
    // reckoning may have been long, or the buffer doubled past it. Should
    // the smaller block not be had, the larger one still holds the sound.
    if (cap_ > len_) {
      if (auto* fitted = static_cast<Uint8*>(SDL_realloc(buf_, len_))) buf_ = fitted;
    }
    chunk->allocated = 1;
    chunk->abuf = buf_;
    chunk->alen = static_cast<Uint32>(len_);
    chunk->volume = MIX_MAX_VOLUME;
    buf_ = nullptr;
    len_ = cap_ = 0;
    return chunk;
  }

 private:
  bool drain() {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) return available == 0;
    if (static_cast<double>(len_) + available > max_bytes_) {
      too_long_ = true;
      return false;
    }
    if (len_ + static_cast<size_t>(available) > cap_) {
      // The reckoned length first; should the sound run past it, the
      // buffer doubles from there.
      size_t cap = cap_ == 0 && expected_ > 0 ? static_cast<size_t>(expected_)
                                              : std::max<size_t>(cap_ * 2, 1 << 16);
      cap = std::max(cap, len_ + static_cast<size_t>(available));
      cap = std::min(cap, static_cast<size_t>(max_bytes_));
      auto* grown = static_cast<Uint8*>(SDL_realloc(buf_, cap));
      if (!grown) return false;
      buf_ = grown;
      cap_ = cap;
    }
    const int got = SDL_AudioStreamGet(stream_, buf_ + len_, available);
    if (got < 0) return false;
    len_ += static_cast<size_t>(got);
    return true;
  }

  device_format out_;
  double max_bytes_;
  double expected_;  // 0 or less when unknown
  SDL_AudioStream* stream_ = nullptr;
  SDL_AudioFormat in_format_ = 0;
  int in_channels_ = 0, in_rate_ = 0;
  Uint8* buf_ = nullptr;
  size_t len_ = 0, cap_ = 0;
  bool too_long_ = false;
  bool abandoned_ = false;
};

// The file's bytes read in place, as the codec libraries ask for them.
struct memory_source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  size_t read(void* to, size_t n) {
    n = std::min(n, size - at);
    std::memcpy(to, data + at, n);
    at += n;
    return n;
  }
  // -1 for a place outside the bytes.
  int64_t seek(int64_t offset, int whence) {
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(at) : whence == SEEK_END ? static_cast<int64_t>(size) : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(size)) return -1;
    at = static_cast<size_t>(to);
    return to;
  }
};

bool decode_vorbis(memory_source& src, pcm_sink& sink) {
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* to, size_t size, size_t count, void* s) -> size_t {
    if (size == 0) return 0;
    return static_cast<memory_source*>(s)->read(to, size * count) / size;
  };
  callbacks.seek_func = [](void* s, ogg_int64_t offset, int whence) -> int {
    return static_cast<memory_source*>(s)->seek(offset, whence) < 0 ? -1 : 0;
  };
  callbacks.tell_func = [](void* s) -> long { return static_cast<long>(static_cast<memory_source*>(s)->at); };
  OggVorbis_File vf;
  if (ov_open_callbacks(&src, &vf, nullptr, 0, callbacks) < 0) return false;
  bool any = false;
  char buf[16384];
  for (;;) {
    int section = 0;
    const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (got == OV_HOLE) continue;  // a gap in the stream: the sound goes on after it
    if (got <= 0) break;
    const vorbis_info* info = ov_info(&vf, section);
    if (!info || !sink.put(AUDIO_S16LSB, info->channels, static_cast<int>(info->rate), buf, static_cast<int>(got))) break;
    any = true;
  }
  ov_clear(&vf);
  return any;
}

bool decode_opus(const memory_source& src, pcm_sink& sink) {
  int error = 0;
  OggOpusFile* of = op_open_memory(src.data, src.size, &error);
  if (!of) return false;
  bool any = false;
  std::vector<opus_int16> pcm(120 * 48 * 8);  // the longest packet, 8 channels
  for (;;) {
    int link = 0;
    const int got = op_read(of, pcm.data(), static_cast<int>(pcm.size()), &link);
    if (got == OP_HOLE) continue;
    if (got <= 0) break;
    const int channels = op_channel_count(of, link);
    if (!sink.put(AUDIO_S16SYS, channels, 48000, pcm.data(), got * channels * 2)) break;
    any = true;
  }
  op_free(of);
  return any;
}

bool decode_mp3(memory_source& src, pcm_sink& sink) {
  int error = 0;
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> h(mpg123_new(nullptr, &error), mpg123_delete);
  if (!h) return false;
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // 16-bit samples at whatever rate and channels the stream has.
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_replace_reader_handle(
          h.get(),
          [](void* s, void* to, size_t n) -> ssize_t { return static_cast<ssize_t>(static_cast<memory_source*>(s)->read(to, n)); },
          [](void* s, off_t offset, int whence) -> off_t {
            return static_cast<off_t>(static_cast<memory_source*>(s)->seek(offset, whence));
          },
          nullptr) != MPG123_OK ||
      mpg123_open_handle(h.get(), &src) != MPG123_OK) {
    return false;
  }
  bool any = false;
  long rate = 0;
  int channels = 0, encoding = 0;
  unsigned char buf[16384];
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(h.get(), buf, sizeof buf, &done);
    if (r == MPG123_NEW_FORMAT) mpg123_getformat(h.get(), &rate, &channels, &encoding);
    if (done > 0) {
      if (!sink.put(AUDIO_S16SYS, channels, static_cast<int>(rate), buf, static_cast<int>(done))) break;
      any = true;
    }
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_close(h.get());
  return any;
}

struct flac_state {
  memory_source* src;
  pcm_sink* sink;
  std::vector<int32_t> frames;
  bool any = false;
};

bool decode_flac(memory_source& src, pcm_sink& sink) {
  std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(FLAC__stream_decoder_new(),
                                                                                FLAC__stream_decoder_delete);
  if (!decoder) return false;
  flac_state state{&src, &sink, {}};
  auto read = [](const FLAC__StreamDecoder*, FLAC__byte to[], size_t* bytes, void* s) {
    auto* st = static_cast<flac_state*>(s);
    *bytes = st->src->read(to, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  };
  // Each frame as it comes, by its own channels, rate and sample size.
  auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const channel[],
                  void* s) {
    auto* st = static_cast<flac_state*>(s);
    const unsigned channels = frame->header.channels, bits = frame->header.bits_per_sample;
    const unsigned samples = frame->header.blocksize;
    if (bits == 0 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    st->frames.resize(static_cast<size_t>(samples) * channels);
    for (unsigned i = 0; i < samples; ++i) {
      for (unsigned c = 0; c < channels; ++c) {
        st->frames[static_cast<size_t>(i) * channels + c] =
            static_cast<int32_t>(static_cast<uint32_t>(channel[c][i]) << (32 - bits));
      }
    }
    if (!st->sink->put(AUDIO_S32SYS, static_cast<int>(channels), static_cast<int>(frame->header.sample_rate),
                       st->frames.data(), static_cast<int>(st->frames.size() * sizeof(int32_t)))) {
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    st->any = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  // Damaged frames are passed over.
  auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
  if (FLAC__stream_decoder_init_stream(decoder.get(), read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                       &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return false;
  }
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  return state.any;
}

enum class kind { other, vorbis, opus, flac, mp3 };

// As the mixer tells its kinds apart, by the first bytes.
kind kind_of(const uint8_t* d, size_t n) {
  if (n < 12) return kind::other;
  if (std::memcmp(d, "OggS", 4) == 0) return n >= 36 && std::memcmp(d + 28, "OpusHead", 8) == 0 ? kind::opus : kind::vorbis;
  if (std::memcmp(d, "fLaC", 4) == 0) return kind::flac;
  if (std::memcmp(d, "ID3", 3) == 0 || (d[0] == 0xFF && (d[1] & 0xE6) == 0xE2)) return kind::mp3;
  return kind::other;
}

}  // namespace

decode_result decode_compressed(const uint8_t* data, size_t size, const device_format& out, double max_bytes,
                                double expected_bytes, Mix_Chunk** chunk) {
  *chunk = nullptr;
  const kind k = kind_of(data, size);
  if (k == kind::other) return decode_result::not_mine;
  pcm_sink sink(out, max_bytes, expected_bytes);
  memory_source src{data, size};
  bool any = false;
  switch (k) {
    case kind::vorbis: any = decode_vorbis(src, sink); break;
    case kind::opus: any = decode_opus(src, sink); break;
    case kind::flac: any = decode_flac(src, sink); break;
    case kind::mp3: any = decode_mp3(src, sink); break;
    case kind::other: break;
  }
  // Given up part way: no sound, and no refusal either.
  if (sink.abandoned()) return decode_result::failed;
  if (sink.too_long()) return decode_result::too_long;
  if (!any || !sink.finish()) return sink.too_long() ? decode_result::too_long : decode_result::failed;
  *chunk = sink.take();
  return *chunk ? decode_result::decoded : decode_result::failed;
}

}  // namespace zelko::platform
