// Audio output: a player of one whole sound file held in memory (WAV, OGG,
// MP3, ... whatever the mixer decodes), and the audio device it plays on.
//
// Backends: SDL2_mixer on the system's audio driver; headless (or when no
// device opens) SDL's "dummy" driver, which consumes audio in real time so
// sounds end as they would on a device; a null player when neither opens.
// The device is opened on first use. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zelko::platform {

class audio_player {
 public:
  virtual ~audio_player() = default;
  // Starts from the beginning (a playing sound restarts).
  virtual void play() = 0;
  virtual void stop() = 0;
  // 0.0 to 1.0.
  virtual void set_volume(float volume) = 0;
  // -1 repeats until stopped, 0 plays once; takes effect at the next play.
  virtual void set_loops(int loops) = 0;
  virtual bool is_playing() const = 0;
  // Playing position, seconds.
  virtual double current_time() const = 0;
};

// Chooses the driver before the device opens: headless asks for the dummy
// driver; otherwise the system's, falling back to the dummy one.
void audio_set_headless(bool headless);

// Opens the device when not open yet; false when no driver opened (players
// are then silent null players).
bool audio_open();
// Closes the device; players made before must be gone.
void audio_close();
// Name of the driver in use ("dummy", "pulseaudio", ..., "none").
const char* audio_driver();

// A player decoding the bytes; null when the bytes are not a sound the mixer
// decodes, or their header holds fields the mixer's readers cannot take
// safely (audio_headers.h: no channels, a rate past its resampler, a chunk
// past the end of the file...), or would decode to more than
// max_decoded_sound_bytes in the device's format, or are read only by a
// decoder that cannot tell their length before decoding them (in these
// three cases *refusal, when given, says why). The bytes are copied
// (decoded) at creation, so the caller may drop them afterwards.
std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size,
                                                      std::string* refusal = nullptr);

// The most one sound may take once decoded: 256 MiB, about 25 minutes of
// 44.1 kHz 16-bit stereo. A few kilobytes at a sample rate of 1 Hz would
// otherwise resample to gigabytes.
constexpr double max_decoded_sound_bytes = 256.0 * 1024 * 1024;

// A player that plays nothing and never reports playing.
std::unique_ptr<audio_player> null_audio_player();

}  // namespace zelko::platform
