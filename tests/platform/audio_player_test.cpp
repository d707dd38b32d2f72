#include "platform/audio_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <SDL_mixer.h>
#include <malloc.h>

#include "support/wav.h"
#include "tone_encoder.h"

using namespace zelko::platform;

namespace {

class audio_player_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    audio_set_headless(true);
    ASSERT_TRUE(audio_open());
  }
  static void TearDownTestSuite() { audio_close(); }
};

// Polls cond until it holds or two seconds pass.
template <class F>
bool eventually(F cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::yield();
  }
  return cond();
}

// An Ogg Opus stream (mono) of `pages` audio pages, each of 255 packets of
// two bytes that stand for 120 ms each (six CELT frames left empty, which
// the decoder conceals): 30.6 s a page. The last page's granule position
// is honest, or set back to one page's worth (the stream then announces
// 30.6 s in all).
std::string ogg_opus(int pages, bool set_back) {
  auto le = [](uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  uint32_t sequence = 0;
  auto page = [&](const std::string& packets, size_t count, uint64_t granule, char flags) {
    std::string lacing(count, static_cast<char>(packets.size() / count));
    std::string p = "OggS" + std::string(1, '\0') + std::string(1, flags) + le(granule, 8) + le(1234, 4) +
                    le(sequence++, 4) + le(0, 4) + std::string(1, static_cast<char>(count)) + lacing + packets;
    uint32_t crc = 0;
    for (unsigned char b : p) {
      crc ^= static_cast<uint32_t>(b) << 24;
      for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return p.replace(22, 4, le(crc, 4));
  };
  std::string out = page(std::string("OpusHead\x01\x01\x00\x00", 12) + le(48000, 4) + std::string(3, '\0'), 1, 0, 2);
  out += page(std::string("OpusTags", 8) + le(0, 4) + le(0, 4), 1, 0, 0);
  std::string packets;
  for (int i = 0; i < 255; ++i) packets += std::string("\xFB\x06", 2);
  const uint64_t per_page = 255 * 5760;
  for (int i = 1; i <= pages; ++i) {
    const bool last = i == pages;
    out += page(packets, 255, last && set_back ? per_page : per_page * i, last ? 4 : 0);
  }
  return out;
}

}  // namespace

TEST_F(audio_player_test, headless_plays_on_the_dummy_driver_until_the_sound_ends) {
  EXPECT_STREQ(audio_driver(), "dummy");
  std::string wav = zelko::test::make_wav(0.05);
  auto p = audio_player_from_bytes(wav.data(), wav.size());
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->is_playing());
  p->set_volume(0.5f);
  p->play();
  EXPECT_TRUE(p->is_playing());
  EXPECT_TRUE(eventually([&] { return !p->is_playing(); }));
  EXPECT_EQ(p->current_time(), 0);
}

// Volumes from a script can be anything a float holds: out of range they
// are limited to silent and full, and one that is no number leaves the
// sound as it was; the sound plays on either way.
TEST_F(audio_player_test, volumes_out_of_range_or_no_number_keep_the_sound_playing) {
  std::string wav = zelko::test::make_wav(0.02);
  auto p = audio_player_from_bytes(wav.data(), wav.size());
  ASSERT_TRUE(p);
  p->set_loops(-1);
  p->play();
  for (float v : {0.25f, -1.0f, 7.0f, std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 1e30f, 0.0f}) {
    p->set_volume(v);
    EXPECT_TRUE(p->is_playing()) << v;
  }
  p->stop();
}

TEST_F(audio_player_test, looping_plays_until_stopped_and_play_restarts) {
  std::string wav = zelko::test::make_wav(0.02);
  auto p = audio_player_from_bytes(wav.data(), wav.size());
  ASSERT_TRUE(p);
  p->set_loops(-1);
  p->play();
  EXPECT_TRUE(p->is_playing());
  p->play();  // restart keeps one channel
  EXPECT_TRUE(p->is_playing());
  p->stop();
  EXPECT_FALSE(p->is_playing());
  p->stop();  // a second stop is harmless
  EXPECT_FALSE(p->is_playing());
}

// Every player plays on its own, however many play at once: a game that
// keeps more looping sounds going than the mixer had channels when the
// device opened still hears (and sees playing) the last one it started.
TEST_F(audio_player_test, more_players_at_once_than_the_mixer_first_had_channels_all_play) {
  std::string wav = zelko::test::make_wav(0.02);
  std::vector<std::unique_ptr<audio_player>> players;
  for (int i = 0; i < 200; ++i) {
    players.push_back(audio_player_from_bytes(wav.data(), wav.size()));
    ASSERT_TRUE(players.back());
    players.back()->set_loops(-1);
    players.back()->play();
  }
  int playing = 0;
  for (auto& p : players) playing += p->is_playing() ? 1 : 0;
  EXPECT_EQ(playing, 200);
  // Restarting and stopping them keeps each on its own channel.
  for (auto& p : players) p->play();
  playing = 0;
  for (auto& p : players) playing += p->is_playing() ? 1 : 0;
  EXPECT_EQ(playing, 200);
  for (auto& p : players) p->stop();
  for (auto& p : players) EXPECT_FALSE(p->is_playing());
}

TEST_F(audio_player_test, refuses_bytes_that_are_no_sound) {
  std::string junk = "this is not a sound file at all, just text";
  EXPECT_FALSE(audio_player_from_bytes(junk.data(), junk.size()));
  EXPECT_FALSE(audio_player_from_bytes(nullptr, 0));
  std::string wav = zelko::test::make_wav(0.05);
  EXPECT_FALSE(audio_player_from_bytes(wav.data(), 20));  // cut inside the header
}

// A few kilobytes at a tiny sample rate resample to gigabytes in the
// device's format: such a sound is refused from its header, before anything
// is decoded, and the caller is told why. Sounds within the limit decode as
// before, a cut-short one included.
TEST_F(audio_player_test, a_sound_that_would_decode_past_the_limit_is_refused_before_decoding) {
  struct {
    const char* what;
    std::string bytes;
    bool plays;
  } cases[] = {
      {"20,000 samples at 1 Hz (3.4 GiB at 44.1 kHz stereo)", zelko::test::make_wav8(1, 20000), false},
      {"20,000 samples at 8 Hz (420 MiB)", zelko::test::make_wav8(8, 20000), false},
      {"20,000 samples at 200 Hz (17 MiB)", zelko::test::make_wav8(200, 20000), true},
      {"a second at 8 kHz", zelko::test::make_wav8(8000, 8000), true},
      {"1,000 of 2^31 - 1 announced samples at 22,050 Hz", zelko::test::make_wav8(22050, 1000, 0x7FFFFFFF), true},
      // 26 KB of FLAC frames decode to 500 MiB whatever the stream announces.
      {"2,000 flat FLAC frames, total unknown", zelko::test::flat_flac(2000, 0), false},
      {"2,000 flat FLAC frames, one announced", zelko::test::flat_flac(2000, 65535), false},
      {"10 flat FLAC frames, all announced (2.5 MiB)", zelko::test::flat_flac(10, 655350), true},
      {"10 flat FLAC frames, total unknown", zelko::test::flat_flac(10, 0), true},
      // 48 KB of Opus packets hold half an hour whatever the granule
      // positions announce.
      {"60 pages of Opus packets (323 MiB)", ogg_opus(60, false), false},
      {"60 pages of Opus packets, the last granule set back", ogg_opus(60, true), false},
      {"5 pages of Opus packets, the last granule set back (26 MiB)", ogg_opus(5, true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string refusal;
    auto p = audio_player_from_bytes(c.bytes.data(), c.bytes.size(), &refusal);
    EXPECT_EQ(static_cast<bool>(p), c.plays);
    if (c.plays) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find("MiB, more than the 256 MiB a sound may take"), std::string::npos) << refusal;
    }
  }
}

namespace {

// A MIDI sequence of a few dozen bytes: one note held for `ticks` ticks at
// the slowest tempo (about 16.8 s a quarter note, 96 ticks a quarter).
std::string held_note_midi(uint32_t ticks) {
  std::string delta;
  for (uint32_t v = ticks;; v >>= 7) {
    delta.insert(delta.begin(), static_cast<char>((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
    if (v < 0x80) break;
  }
  const std::string track = std::string("\x00\xFF\x51\x03\xFF\xFF\xFF\x00\x90\x3C\x40", 11) + delta +
                            std::string("\x80\x3C\x40\x00\xFF\x2F\x00", 7);
  const auto n = static_cast<uint32_t>(track.size());
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk", 18);
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(n >> shift);
  return file + track;
}

// A Creative Voice file of one 8-bit mono block of `samples` bytes at `rate` Hz.
std::string voice_file(uint32_t rate, uint32_t samples) {
  std::string file("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26);
  const uint32_t length = 12 + samples;
  file += std::string("\x09", 1);
  for (int shift = 0; shift < 24; shift += 8) file += static_cast<char>(length >> shift);
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>(rate >> shift);
  file += std::string("\x08\x01\x00\x00\x00\x00\x00\x00", 8);  // 8 bits, mono, unsigned PCM
  file += std::string(samples, '\x80');
  return file + std::string("\x00", 1);
}

}  // namespace

// Sounds whose length no decoder tells before decoding them are refused
// before anything is decoded, short ones too, since their length is not
// known: the chunk load ran a MIDI sequence to its end (43 bytes held a note
// for an hour and a half: 1.2 GiB in the device's format and 20 seconds of
// decoding), and resampled a Creative Voice file from its own rate (2 KB at
// 1 Hz: 336 MiB).
TEST_F(audio_player_test, a_sound_whose_length_no_decoder_tells_is_refused_before_decoding) {
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"MIDI, a quarter note", held_note_midi(96)},
      {"MIDI, 20,000 ticks", held_note_midi(20000)},
      {"MIDI, 2^28 - 1 ticks", held_note_midi(0x0FFFFFFF)},
      {"voice, 2,000 samples at 1 Hz", voice_file(1, 2000)},
      {"voice, a quarter second at 8 kHz", voice_file(8000, 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.bytes.size(), 2100u);
    std::string refusal;
    EXPECT_FALSE(audio_player_from_bytes(c.bytes.data(), c.bytes.size(), &refusal));
    EXPECT_EQ(refusal, "its decoder cannot tell how long it plays before decoding all of it");
  }
  // Sounds with a known length still play.
  std::string wav = zelko::test::make_wav(0.05);
  std::string refusal;
  EXPECT_TRUE(audio_player_from_bytes(wav.data(), wav.size(), &refusal));
  EXPECT_EQ(refusal, "");
}

namespace {

using zelko::test::riff_chunk;
using zelko::test::riff_wave;
using zelko::test::wav_format;

std::string be32(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
  return s;
}

std::string be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }

// An AIFF chunk: type, then the length (the body's own unless given).
std::string aiff_chunk(const std::string& type, const std::string& body, int64_t declared = -1) {
  return type + be32(declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared)) + body;
}

// The COMM body: channels, frames, bits, then the rate as an 80-bit float
// (exponent and the top bytes of the mantissa; 22,050 Hz by default).
std::string aiff_comm(uint16_t channels, uint32_t frames, uint16_t bits, std::string rate = std::string("\x40\x0D\xAC\x44", 4)) {
  return be16(channels) + be32(frames) + be16(bits) + rate + std::string(10 - rate.size(), '\0');
}

std::string aiff(const std::string& chunks) { return "FORM" + be32(static_cast<uint32_t>(4 + chunks.size())) + "AIFF" + chunks; }

// A 16-bit mono AIFF of `frames` silent frames at 22,050 Hz.
std::string good_aiff(uint32_t frames) {
  return aiff(aiff_chunk("COMM", aiff_comm(1, frames, 16)) +
              aiff_chunk("SSND", std::string(8, '\0') + std::string(frames * 2, '\0')));
}

// An ID3v2.3 tag holding one frame, its length as given.
std::string id3_tag(const std::string& key, uint32_t declared, const std::string& text) {
  const std::string body = key + be32(declared) + std::string(2, '\0') + text;
  const auto n = static_cast<uint32_t>(body.size());
  return std::string("ID3\x03\x00\x00", 6) +
         std::string{static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F),
                     static_cast<char>(n >> 7 & 0x7F), static_cast<char>(n & 0x7F)} +
         body;
}

// Forty MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz): a second.
std::string silent_mp3() {
  std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  std::string out;
  for (int i = 0; i < 40; ++i) out += frame;
  return out;
}

// An 8SVX sound (8-bit mono, read by the chunk loader only) of `bytes`
// silent samples at `rate` Hz, its body announcing `declared` bytes.
std::string svx(uint16_t rate, uint32_t bytes, int64_t declared = -1) {
  const std::string vhdr = be32(bytes) + be32(0) + be32(0) + be16(rate) + std::string(6, '\0');
  std::string chunks = aiff_chunk("VHDR", vhdr) + aiff_chunk("BODY", std::string(bytes, '\0'), declared);
  return "FORM" + be32(static_cast<uint32_t>(4 + chunks.size())) + "8SVX" + chunks;
}

// A mono IMA ADPCM WAV (which only the chunk loader decodes) of `blocks`
// blocks of 256 bytes, 505 samples each, at `rate` Hz.
std::string ima_adpcm_wav(uint32_t rate, int blocks) {
  std::string fmt = wav_format(0x11, 1, rate, 256, 4) + std::string("\x02\x00\xF9\x01", 4);  // 505 a block
  std::string data;
  for (int i = 0; i < blocks; ++i) data += std::string(256, '\0');
  std::string fact("\0\0\0\0", 4);
  const uint32_t samples = 505u * static_cast<uint32_t>(blocks);
  for (int i = 0; i < 4; ++i) fact[i] = static_cast<char>(samples >> (8 * i));
  return riff_wave(riff_chunk("fmt ", fmt) + riff_chunk("fact", fact) + riff_chunk("data", data));
}

const std::string mono16 = riff_chunk("fmt ", wav_format(1, 1, 22050, 2, 16));
const std::string some_sound = riff_chunk("data", std::string(2000, '\0'));

// The body of a sampler chunk announcing `loops` loops, holding `held`.
std::string sampler(uint32_t loops, uint32_t held) {
  std::string s(28, '\0');
  for (int shift = 0; shift < 32; shift += 8) s += static_cast<char>(loops >> shift);
  s += std::string(4, '\0') + std::string(24 * held, '\0');
  return s;
}

// A WAV read one way by the mixer's stream reader (which measures a sound
// and counts no pad bytes) and another by its sample loader (which decodes
// it and counts them): 3 bytes of junk, then a format chunk at 1 Hz and 4 KB
// of sound for the loader (4,103 s: 690 MiB once decoded), where the reader
// sees a chunk that runs over both to a format at 22,050 Hz and 100 bytes.
std::string two_faced_wav() {
  std::string out = riff_chunk("junk", "abc") + std::string(1, '\0');  // at 12; the pad byte at 23
  out += riff_chunk("fmt ", wav_format(1, 1, 1, 1, 8));                 // at 24: the reader's chunk at 23 runs 4,128
  out += riff_chunk("data", std::string(4103, '\x80'));                 // at 48, to 4,159
  out += riff_chunk("fmt ", wav_format(1, 1, 22050, 1, 8)) + riff_chunk("data", std::string(100, '\x80'));
  return riff_wave(out);
}

}  // namespace

// The mixer's readers trust the header fields they divide by and size
// buffers from: a WAV giving 0 channels ended the process with a division
// by zero while the mixer merely opened it, an AIFF name chunk announcing
// 4 GiB made the reader write past a buffer, a sampler chunk announcing more
// loops than it holds and an MP3 title tag longer than the reader's buffer
// made it read far past its copy, and a FLAC stream whose frames hold fewer
// channels than it announces made the decoder read buffers that are not
// there. Each is refused from its header, with why, and the process goes
// on; well-formed files of each kind still decode.
TEST_F(audio_player_test, hostile_headers_are_refused_before_the_mixer_reads_them) {
  struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // a part of the reason; nullptr: the file plays
  } cases[] = {
      {"WAV, 0 channels (44 bytes)", zelko::test::zero_channel_wav(), "its WAV format chunk gives 0 channels (a sound has 1 to 8)"},
      {"WAV, 256 channels", riff_wave(riff_chunk("fmt ", wav_format(1, 256, 22050, 2, 8)) + some_sound), "gives 256 channels"},
      {"WAV, 9 channels", riff_wave(riff_chunk("fmt ", wav_format(1, 9, 22050, 9, 8)) + some_sound), "gives 9 channels"},
      {"WAV, block align 0", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 22050, 0, 16)) + some_sound), "block align of 0"},
      {"WAV, 0 Hz", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 0, 2, 16)) + some_sound), "a sample rate of 0 Hz"},
      {"WAV, 200 MHz", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 200000000, 2, 16)) + some_sound), "a sample rate of 200000000 Hz"},
      {"WAV, 2^32 - 1 Hz", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 0xFFFFFFFF, 2, 16)) + some_sound), "4294967295 Hz"},
      {"WAV, 0 bits", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 22050, 2, 0)) + some_sound), "gives 0 bits a sample"},
      {"WAV, 65,535 bits", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 22050, 2, 65535)) + some_sound), "65535 bits"},
      {"WAV, format chunk cut short", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 22050, 2, 16).substr(0, 10)) + some_sound), "format chunk is cut short"},
      {"WAV, format chunk past the end", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 22050, 2, 16), 0x7FFFFFF0)), "'fmt ' chunk announces 2147483632 bytes, past the end"},
      {"WAV, two format chunks", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 1, 1, 8)) + mono16 + some_sound), "two 'fmt ' chunks"},
      {"WAV, two data chunks", riff_wave(mono16 + some_sound + some_sound), "two 'data' chunks"},
      {"WAV, sampler chunk announcing a million loops", riff_wave(mono16 + riff_chunk("smpl", sampler(1000000, 1)) + some_sound), "sampler chunk announces 1000000 loops but holds 1"},
      {"WAV, sampler chunk cut short", riff_wave(mono16 + riff_chunk("smpl", std::string(20, '\0')) + some_sound), "sampler chunk is cut short"},
      {"WAV, sampler chunk past the end", riff_wave(mono16 + some_sound + riff_chunk("smpl", sampler(1, 1), 0x10000000)), "'smpl' chunk announces"},
      {"WAV, LIST chunk of 2 bytes", riff_wave(mono16 + riff_chunk("LIST", "IN") + some_sound), "too short for its list type"},
      {"WAV, LIST title without its zero byte", riff_wave(mono16 + some_sound + riff_chunk("LIST", std::string("INFOINAM\x05\x00\x00\x00title", 17))), "LIST entry INAM has no ending zero byte"},
      {"WAV, LIST chunk past the end", riff_wave(mono16 + some_sound + riff_chunk("LIST", "INFO", 0xFFFFFFF0)), "'LIST' chunk announces"},
      {"WAV, ID3 title of 2 GiB", riff_wave(mono16 + riff_chunk("id3 ", id3_tag("TIT2", 0x7FFFFF00, "\x01\xFF\xFE" "a")) + some_sound), "frame TIT2 is 2147483392 bytes long"},
      {"WAV, a format and data seen with pad bytes, others without", two_faced_wav(), "read differently with and without pad bytes"},
      {"AIFF, 0 channels", aiff(aiff_chunk("COMM", aiff_comm(0, 4, 16)) + aiff_chunk("SSND", std::string(16, '\0'))), "its AIFF COMM chunk gives 0 channels"},
      {"AIFF, 256 channels", aiff(aiff_chunk("COMM", aiff_comm(256, 4, 8)) + aiff_chunk("SSND", std::string(8 + 1024, '\0'))), "gives 256 channels"},
      {"AIFF, rate of 2^26 Hz", aiff(aiff_chunk("COMM", aiff_comm(1, 4, 16, "\x41\x00")) + aiff_chunk("SSND", std::string(16, '\0'))), "a sample rate of 67108864 Hz"},
      {"AIFF, name chunk of 4 GiB", aiff(aiff_chunk("NAME", "a tune", 0xFFFFFFFF)), "'NAME' chunk announces 4294967295 bytes, past the end"},
      {"AIFF, COMM chunk cut short", aiff(aiff_chunk("COMM", aiff_comm(1, 4, 16).substr(0, 8)) + aiff_chunk("SSND", std::string(16, '\0'))), "COMM chunk is cut short"},
      {"AIFF, more sound announced than held", aiff(aiff_chunk("COMM", aiff_comm(2, 50000000, 16)) + aiff_chunk("SSND", std::string(16, '\0'))), "announces 200000000 bytes of sound"},
      {"AIFF, two COMM chunks", aiff(aiff_chunk("COMM", aiff_comm(1, 4, 16, "\x3F\xFF")) + aiff_chunk("COMM", aiff_comm(1, 4, 16)) + aiff_chunk("SSND", std::string(16, '\0'))), "two 'COMM' chunks"},
      {"8SVX, body chunk of 4 GiB", svx(100, 16, 0xFFFFFFF0), "'BODY' chunk announces 4294967280 bytes, past the end"},
      {"8SVX, 0 Hz", svx(0, 16), "its 8SVX VHDR chunk gives a sample rate of 0 Hz"},
      {"8SVX, 3 KB at 1 Hz (516 MiB once decoded)", svx(1, 3072), "more than the 256 MiB a sound may take"},
      {"IMA ADPCM WAV, 2.5 KB at 1 Hz (850 MiB once decoded)", ima_adpcm_wav(1, 10), "more than the 256 MiB a sound may take"},
      {"WAV in GSM 6.10 (0 bits a sample, as the encoding has no sample size)",
       riff_wave(riff_chunk("fmt ", wav_format(0x31, 1, 8000, 65, 0) + std::string("\x02\x00\x40\x01", 4)) + some_sound),
       "its WAV format chunk gives encoding 0x0031 (GSM 6.10), which the mixer does not play"},
      {"WAV in MPEG layer III", riff_wave(riff_chunk("fmt ", wav_format(0x55, 2, 44100, 1, 0)) + some_sound),
       "gives encoding 0x0055 (MPEG layer III), which the mixer does not play"},
      {"WAV in an encoding without a name here", riff_wave(riff_chunk("fmt ", wav_format(0x1234, 1, 22050, 2, 16)) + some_sound),
       "gives encoding 0x1234, which the mixer does not play"},
      {"FLAC, 2 channels announced, frames of 1", zelko::test::flat_flac(4, 0, 2), "its FLAC stream announces 2 channels but holds a frame of 1"},
      {"FLAC, 8 channels announced, frames of 1", zelko::test::flat_flac(4, 0, 8), "announces 8 channels"},
      // Well-formed files of each kind still decode.
      {"WAV, mono 16-bit", zelko::test::make_wav(0.05), nullptr},
      {"WAV, stereo with a sampler loop, a title and an odd chunk after the sound",
       riff_wave(riff_chunk("fmt ", wav_format(1, 2, 44100, 4, 16)) + riff_chunk("smpl", sampler(1, 1)) +
                 riff_chunk("data", std::string(4000, '\0')) +
                 riff_chunk("LIST", std::string("INFOINAM\x06\x00\x00\x00title\0", 18)) + riff_chunk("note", "odd")),
       nullptr},
      {"WAV, 8-bit at 8 kHz", zelko::test::make_wav8(8000, 800), nullptr},
      {"WAV, an odd chunk and its pad byte before the format",
       riff_wave(riff_chunk("junk", "abc") + std::string(1, '\0') + mono16 + some_sound), nullptr},
      {"WAV, 96 kHz float", riff_wave(riff_chunk("fmt ", wav_format(3, 1, 96000, 4, 32)) + some_sound), nullptr},
      {"AIFF, mono 16-bit", good_aiff(2205), nullptr},
      {"MP3, silence", silent_mp3(), nullptr},
      {"MP3, silence with a title", id3_tag("TIT2", 6, "\x03title") + silent_mp3(), nullptr},
      // The tag reader copies a title of 1,024 bytes or more out of a buffer of
      // that size: the sound after such a tag plays without it.
      {"MP3, a 900-character title in UTF-16 (a frame of 1,803 bytes)",
       id3_tag("TIT2", 1803, "\x01\xFF\xFE" + std::string(1800, 'a')) + silent_mp3(), nullptr},
      {"MP3, a title frame announcing 2 GiB", id3_tag("TIT2", 0x7FFFFF00, "\x01\xFF\xFE" "a") + silent_mp3(), nullptr},
      {"MP3, two such tags", id3_tag("TALB", 5000, "\x00" + std::string(4999, 'b')) +
                                 id3_tag("TIT2", 1803, "\x01\xFF\xFE" + std::string(1800, 'a')) + silent_mp3(),
       nullptr},
      {"FLAC, mono", zelko::test::flat_flac(10, 0), nullptr},
      {"8SVX, 8 kHz", svx(8000, 4000), nullptr},
      {"IMA ADPCM WAV, 22,050 Hz", ima_adpcm_wav(22050, 10), nullptr},
  };
  for (const auto& c : cases) {
    // Decoded as an effect, and streamed as music (the bytes outlive the
    // stream): the same checks stand in front of both.
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? " (streamed)" : " (decoded)"));
      std::string refusal;
      auto p = stream ? audio_prepare_stream(c.bytes.data(), c.bytes.size(), &refusal)
                      : audio_player_from_bytes(c.bytes.data(), c.bytes.size(), &refusal);
      if (c.refusal) {
        EXPECT_FALSE(p);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
      } else {
        ASSERT_TRUE(p) << refusal;
        EXPECT_EQ(refusal, "");
        p->play();
        EXPECT_TRUE(p->is_playing());
        p->stop();
      }
    }
  }
}

// The stream reader converts each piece it reads to the device's rate as
// the music plays: at 1 Hz a piece of 4,096 frames became 180 million, and
// a megabyte of such a WAV, FLAC or AIFF held the audio callback (and the
// main thread's mixer calls with it) for seconds and took gigabytes. Music
// is refused from its header outside 1,000 to 384,000 Hz, for every kind
// the reader converts (a Vorbis stream's every link); rates inside play.
TEST_F(audio_player_test, music_at_a_rate_the_stream_reader_cannot_convert_is_refused_before_it_opens) {
  std::string error;
  auto tone = [&](const char* kind, double seconds, int rate) {
    return zelko::tools::encode_tone(kind, seconds, 1, 0.0, &error, rate);
  };
  const std::string vorbis_44k = tone("ogg", 1, 0);
  struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // a part of the reason; nullptr: it streams and plays
  } cases[] = {
      {"WAV, 2 KB at 1 Hz", zelko::test::make_wav8(1, 2000), "its WAV format chunk gives a sample rate of 1 Hz (music streams 1000 to 384000 Hz)"},
      {"WAV at 999 Hz", zelko::test::make_wav8(999, 2000), "a sample rate of 999 Hz"},
      {"WAV at 1,000 Hz", zelko::test::make_wav8(1000, 2000), nullptr},
      {"WAV, float at 384 kHz", riff_wave(riff_chunk("fmt ", wav_format(3, 1, 384000, 4, 32)) + some_sound), nullptr},
      {"WAV at 384,001 Hz", riff_wave(riff_chunk("fmt ", wav_format(1, 1, 384001, 2, 16)) + some_sound), "a sample rate of 384001 Hz"},
      {"AIFF at 1 Hz", tone("aiff", 2000, 1), "its AIFF COMM chunk gives a sample rate of 1 Hz"},
      {"AIFF at 8 kHz", tone("aiff", 0.5, 8000), nullptr},
      {"FLAC at 1 Hz", tone("flac", 2000, 1), "its FLAC stream information gives a sample rate of 1 Hz"},
      {"FLAC at 8 kHz", tone("flac", 0.5, 8000), nullptr},
      {"Ogg Vorbis at 1 Hz", tone("ogg", 2000, 1), "its Ogg Vorbis identification header gives a sample rate of 1 Hz"},
      {"Ogg Vorbis, a link at 44.1 kHz, then one at 1 Hz", vorbis_44k + tone("ogg", 2000, 1), "a sample rate of 1 Hz"},
      {"Ogg Vorbis at 8 kHz", tone("ogg", 0.5, 8000), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty()) << error;
    std::string refusal;
    auto p = audio_prepare_stream(c.bytes.data(), c.bytes.size(), &refusal);
    if (c.refusal) {
      EXPECT_FALSE(p);
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    } else {
      ASSERT_TRUE(p) << refusal;
      EXPECT_TRUE(p->streams());
      p->play();
      EXPECT_TRUE(p->is_playing());
      p->stop();
    }
  }
}

// Once the run ends, a preparation started or still running gives up at
// once: a 250 MiB decode (2.4 KB of FLAC at 8 kHz, seconds of resampling)
// and a stream come back without a player and without a refusal, since
// the sound is not at fault. Cleared, the same bytes play again.
TEST_F(audio_player_test, preparations_give_up_without_a_refusal_once_decodes_are_abandoned) {
  const std::string slow = zelko::test::flat_flac(181, 0, 1, 8000);
  const std::string wav = zelko::test::make_wav(0.05);
  audio_abandon_decodes(true);
  std::string refusal;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(audio_prepare_effect(slow.data(), slow.size(), &refusal));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_FALSE(audio_prepare_stream(wav.data(), wav.size(), &refusal));
  EXPECT_EQ(refusal, "");
  // Given up while it runs: from another thread, part way through.
  audio_abandon_decodes(false);
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audio_abandon_decodes(true);
  });
  EXPECT_FALSE(audio_prepare_effect(slow.data(), slow.size(), &refusal));
  stop.join();
  EXPECT_EQ(refusal, "");
  audio_abandon_decodes(false);
  auto p = audio_prepare_effect(wav.data(), wav.size(), &refusal);
  ASSERT_TRUE(p) << refusal;
  p->play();
  EXPECT_TRUE(p->is_playing());
}

// The mixer has one music: a stream started stops the one playing, keeps
// its own volume (set on the music while it plays, kept for its next play
// otherwise) and its loops, and reads the caller's bytes as it plays.
TEST_F(audio_player_test, streams_play_one_at_a_time_each_with_its_volume_and_loops) {
  const std::string a_bytes = zelko::tools::encode_tone("ogg", 0.1), b_bytes = zelko::test::make_wav(0.05, 880);
  ASSERT_FALSE(a_bytes.empty());
  auto a = audio_prepare_stream(a_bytes.data(), a_bytes.size());
  auto b = audio_prepare_stream(b_bytes.data(), b_bytes.size());
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->streams());
  a->set_volume(0.5f);
  a->set_loops(-1);
  a->play();
  EXPECT_TRUE(a->is_playing());
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);
  // Looping: its position (100 ms of Vorbis) comes back to the start, and
  // it plays on.
  double furthest = 0;
  EXPECT_TRUE(eventually([&] {
    const double at = a->current_time();
    furthest = std::max(furthest, at);
    return at < furthest - 0.01;
  }));
  EXPECT_TRUE(a->is_playing());
  b->set_volume(0.25f);
  b->play();
  EXPECT_FALSE(a->is_playing());
  EXPECT_TRUE(b->is_playing());
  EXPECT_EQ(Mix_VolumeMusic(-1), 32);
  a->set_volume(1.0f);  // not playing: the music's volume stays b's
  EXPECT_EQ(Mix_VolumeMusic(-1), 32);
  a->stop();  // not playing: b plays on
  EXPECT_TRUE(b->is_playing());
  // Once: it ends by itself.
  EXPECT_TRUE(eventually([&] { return !b->is_playing(); }));
  a->play();
  EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
  a.reset();  // freeing the playing music stops it
  EXPECT_FALSE(Mix_PlayingMusic());
}

TEST(null_audio_player, never_plays) {
  auto p = null_audio_player();
  p->play();
  EXPECT_FALSE(p->is_playing());
  EXPECT_EQ(p->current_time(), 0);
}


// One decode serves every player of a sound: each plays it on a channel of
// its own, at its own volume, and stops only itself.
TEST_F(audio_player_test, players_of_one_clip_play_stop_and_set_their_volume_on_their_own) {
  std::string wav = zelko::test::make_wav(0.05);
  decoded_effect effect = audio_decode_effect(wav.data(), wav.size());
  ASSERT_TRUE(effect.clip);
  EXPECT_TRUE(effect.refusal.empty());
  auto quiet = audio_clip_player(effect.clip);
  auto loud = audio_clip_player(effect.clip);
  ASSERT_TRUE(quiet && loud);
  EXPECT_EQ(effect.clip.use_count(), 3);
  quiet->set_loops(-1);
  loud->set_loops(-1);
  quiet->set_volume(0.25f);
  quiet->play();
  loud->play();
  loud->set_volume(1.0f);
  std::vector<int> volumes;
  for (int i = 0; i < Mix_AllocateChannels(-1); ++i) {
    if (Mix_Playing(i)) volumes.push_back(Mix_Volume(i, -1));
  }
  std::sort(volumes.begin(), volumes.end());
  EXPECT_EQ(volumes, (std::vector<int>{32, MIX_MAX_VOLUME}));
  quiet->stop();
  EXPECT_FALSE(quiet->is_playing());
  EXPECT_TRUE(loud->is_playing());
  // A restart takes a free channel again, not the other player's.
  quiet->play();
  loud->play();
  EXPECT_TRUE(quiet->is_playing());
  EXPECT_TRUE(loud->is_playing());
  EXPECT_EQ(Mix_Playing(-1), 2);
  loud.reset();  // the clip stays for the other
  EXPECT_TRUE(quiet->is_playing());
  quiet.reset();
  EXPECT_EQ(Mix_Playing(-1), 0);
  EXPECT_EQ(effect.clip.use_count(), 1);

  EXPECT_FALSE(audio_clip_player(nullptr));
  const std::string junk = "not a sound at all";
  EXPECT_FALSE(audio_decode_effect(junk.data(), junk.size()).clip);
}

// A decoded effect is kept for as long as the game may play it again (the
// sound cache holds it), so its buffer holds the sound and little more,
// whatever it grew to while the decoder filled it. 3.2 s is just past a
// power of two of bytes at the device's rate: a buffer grown by doubling
// would be nearly twice the sound. The flat FLAC's frames give half the
// rate its stream announces, so its length reckoned from the header is
// half the sound: the buffer grows past it and the whole sound is there.
TEST_F(audio_player_test, a_decoded_effect_holds_about_its_own_size) {
  std::string error;
  struct {
    const char* what;
    std::string bytes;
    double seconds;
  } cases[] = {
      {"Ogg Vorbis", zelko::tools::encode_tone("ogg", 3.2, 2, 0.4, &error), 3.2},
      {"Ogg Opus", zelko::tools::encode_tone("opus", 3.2, 2, 0.4, &error), 3.2},
      {"FLAC", zelko::tools::encode_tone("flac", 3.2, 2, 0.4, &error), 3.2},
      {"MP3", zelko::tools::encode_tone("mp3", 3.2, 2, 0.4, &error), 3.2},
      {"FLAC whose frames play at half the announced rate", zelko::test::flat_flac(10, 0, 1, 44100, 22050),
       10 * 65535 / 22050.0},
  };
  int rate = 0, channels = 0;
  Uint16 format = 0;
  ASSERT_TRUE(Mix_QuerySpec(&rate, &format, &channels));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty()) << error;
    decoded_effect effect = audio_decode_effect(c.bytes.data(), c.bytes.size());
    auto player = audio_clip_player(effect.clip);
    ASSERT_TRUE(player) << effect.refusal;
    // The clip's chunk, as the mixer plays it.
    player->play();
    ASSERT_EQ(Mix_Playing(-1), 1);
    Mix_Chunk* chunk = nullptr;
    for (int i = 0; i < Mix_AllocateChannels(-1) && !chunk; ++i) {
      if (Mix_Playing(i)) chunk = Mix_GetChunk(i);
    }
    ASSERT_TRUE(chunk);
    const double sound = c.seconds * rate * channels * (SDL_AUDIO_BITSIZE(format) / 8);
    EXPECT_NEAR(chunk->alen, sound, sound * 0.03);
    EXPECT_LE(malloc_usable_size(chunk->abuf), chunk->alen + 64 * 1024) << chunk->alen << " bytes of sound";
    player->stop();
  }
}

// A player may outlive the device (the mixer frees its channels when it
// closes): it then plays nothing, reports nothing playing and ends safely;
// the clip decoded for the closed device makes no player, and the device
// opened again plays what is decoded for it.
TEST_F(audio_player_test, players_that_outlive_the_device_do_nothing_and_end_safely) {
  std::string wav = zelko::test::make_wav(0.5);
  std::string error;
  const std::string ogg = zelko::tools::encode_tone("ogg", 2.0, 2, 0.4, &error);
  ASSERT_FALSE(ogg.empty()) << error;
  decoded_effect effect = audio_decode_effect(wav.data(), wav.size());
  auto player = audio_clip_player(effect.clip);
  auto music = audio_prepare_stream(ogg.data(), ogg.size());
  ASSERT_TRUE(player && music && music->streams());
  player->set_loops(-1);
  player->play();
  music->play();
  ASSERT_TRUE(player->is_playing() && music->is_playing());

  audio_close();
  EXPECT_FALSE(player->is_playing());
  EXPECT_FALSE(music->is_playing());
  EXPECT_EQ(player->current_time(), 0);
  player->set_volume(0.5f);
  player->play();
  player->stop();
  music->set_volume(0.5f);
  music->play();
  EXPECT_FALSE(music->is_playing());
  EXPECT_FALSE(audio_clip_player(effect.clip));
  player.reset();
  music.reset();

  ASSERT_TRUE(audio_open());
  EXPECT_FALSE(audio_clip_player(effect.clip));  // decoded for the closed device
  effect.clip.reset();
  auto again = audio_prepare_effect(wav.data(), wav.size());
  ASSERT_TRUE(again);
  again->play();
  EXPECT_TRUE(again->is_playing());
}

namespace {

// The process's peak resident memory since the last reset_peak_memory, KiB.
long peak_memory_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long resident_memory_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

}  // namespace

// An effect whose stream announces an ordinary rate but whose frames give
// their own rate of 1 Hz (4,096 samples a frame: 1.5 s as the stream counts
// them) is refused by its decoded size before a frame at that rate is
// converted: one frame would convert to 690 MiB at once. A frame at the
// stream's own rate still plays.
TEST_F(audio_player_test, an_effect_whose_frames_drop_to_a_tiny_rate_is_refused_before_converting_them) {
  const std::string tiny = zelko::test::flat_flac(1, 4096, 1, 44100, 1, 4096);
  ASSERT_TRUE(reset_peak_memory());
  const long before = resident_memory_kb();
  std::string refusal;
  EXPECT_FALSE(audio_prepare_effect(tiny.data(), tiny.size(), &refusal));
  EXPECT_NE(refusal.find("more than the 256 MiB a sound may take"), std::string::npos) << refusal;
  EXPECT_LT(peak_memory_kb() - before, 64 * 1024);
  const std::string ordinary = zelko::test::flat_flac(1, 4096, 1, 44100, 44100, 4096);
  EXPECT_TRUE(audio_prepare_effect(ordinary.data(), ordinary.size(), &refusal)) << refusal;
}
