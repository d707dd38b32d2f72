// Audio output: a player of one sound file held in memory (WAV, OGG, MP3,
// ... whatever the mixer decodes), and the audio device it plays on. An
// effect is decoded whole when it is made; music streams: it is decoded as
// it plays, from the file's bytes, one music at a time.
//
// Backends: SDL2_mixer on the system's audio driver; headless (or when no
// device opens) SDL's "dummy" driver, which consumes audio in real time so
// sounds end as they would on a device; a null player when neither opens.
//
// Threads: the device (audio_open, audio_close ...) and every player's
// operations are the main thread's. audio_decode_effect,
// audio_prepare_effect and audio_prepare_stream run on any thread (a loader
// worker, so that no sound is decoded on the main thread) once the main
// thread has opened the device; what they make is handed to the main thread
// and used there. audio_close waits for the preparations running on other
// threads. A player may outlive the device: once it has closed, the player
// plays nothing and touches no mixer channel.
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
  // Whether it plays as a stream (the mixer's music) rather than decoded.
  virtual bool streams() const { return false; }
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

// A sound decoded whole in the device's format. It is decoded once (on any
// thread, once the device is open) and played by any number of players at
// once, each on a channel of its own; its samples are freed when the last
// player and holder let go of it.
class audio_clip;

// What decoding an effect gave.
struct decoded_effect {
  std::shared_ptr<audio_clip> clip;  // null when there is nothing to play
  std::string refusal;               // why the bytes were refused, when they were
  // No device was open to decode for: nothing was decoded and nothing is
  // said of the bytes (a player of them is a silent null player).
  bool no_device = false;
};

// An effect decoded whole, for any thread once the device is open. No clip
// when the bytes are not a sound the mixer decodes, or their header holds
// fields the mixer's readers cannot take safely (audio_headers.h: no
// channels, a rate past its resampler, a chunk past the end of the file, a
// WAV encoding it does not decode...), or they decode to more than
// max_decoded_sound_bytes in the device's format, or are read only by a
// decoder that cannot tell their length before decoding them (in these
// cases refusal says why). A leading MP3 tag the mixer's tag reader
// mishandles is left out. The clip holds its own samples: the bytes may be
// dropped afterwards.
decoded_effect audio_decode_effect(const void* data, size_t size);

// A player of a decoded clip, made at once and decoding nothing. Null when
// the clip was decoded for a device that has closed since (decode the bytes
// again) or is null.
std::unique_ptr<audio_player> audio_clip_player(std::shared_ptr<audio_clip> clip);

// audio_decode_effect and a player of its clip: a null player while the
// device is closed, null when there is no clip (*refusal, when given, says
// why when the bytes were refused).
std::unique_ptr<audio_player> audio_prepare_effect(const void* data, size_t size, std::string* refusal = nullptr);

// Music: a player that streams the bytes as it plays, for any thread once
// the device is open (a null player while it is not). The bytes are read in
// place and must outlive the player; its memory is theirs and a buffer or
// two, however long the sound plays, so no length limit applies. Refused as
// an effect is for a hostile header; what the stream reader does not read
// (ADPCM WAV, 8SVX) is decoded whole instead, with an effect's limits.
std::unique_ptr<audio_player> audio_prepare_stream(const void* data, size_t size, std::string* refusal = nullptr);

// Music from bytes that audio_prepare_stream took as a stream before (a
// player whose streams() was true): their checks are not made again, only
// the stream reader opens them, at once, on the main thread. Null when the
// device is not open or the stream reader does not take them.
std::unique_ptr<audio_player> audio_reopen_stream(const void* data, size_t size);

// audio_prepare_effect on the main thread, opening the device first.
std::unique_ptr<audio_player> audio_player_from_bytes(const void* data, size_t size,
                                                      std::string* refusal = nullptr);

// For the fuzz target: what playing the bytes as music to their end runs,
// done at once (the stream reader opens them and, within what a sound may
// take decoded, reads them through). False when the stream path does not
// take them. Needs the device open.
bool audio_stream_play_through(const void* data, size_t size);

// The most one sound may take once decoded: 256 MiB, about 25 minutes of
// 44.1 kHz 16-bit stereo. A few kilobytes at a sample rate of 1 Hz would
// otherwise resample to gigabytes.
constexpr double max_decoded_sound_bytes = 256.0 * 1024 * 1024;

// A player that plays nothing and never reports playing.
std::unique_ptr<audio_player> null_audio_player();

// The end of a run does not wait for a decode: once the run ends (before the
// loader stops), every decode and header walk still running on a worker
// gives up within a few milliseconds, and a preparation started meanwhile
// does none. A preparation given up makes no player and says no refusal
// (the sound is not bad, merely no longer wanted), so its result must not be
// cached or reported. Cleared when sounds are reset for the next run or the
// device opens. Any thread may ask.
void audio_abandon_decodes(bool abandon);
bool audio_decodes_abandoned();

}  // namespace zelko::platform
