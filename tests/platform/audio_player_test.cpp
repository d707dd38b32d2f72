#include "platform/audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "support/wav.h"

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

// A mono 16-bit 44.1 kHz FLAC stream of `frames` frames of 65,535 samples
// of one value each (13 bytes a frame), whose stream information announces
// `total` samples (0: unknown).
std::string flat_flac(uint32_t frames, uint64_t total) {
  auto crc8 = [](const std::string& d) {
    uint8_t c = 0;
    for (unsigned char b : d) {
      c ^= b;
      for (int i = 0; i < 8; ++i) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return static_cast<char>(c);
  };
  auto crc16 = [](const std::string& d) {
    uint16_t c = 0;
    for (unsigned char b : d) {
      c ^= static_cast<uint16_t>(b << 8);
      for (int i = 0; i < 8; ++i) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
    }
    return c;
  };
  auto be = [](uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  // Stream information: block sizes, frame sizes unknown, then rate (20
  // bits), channels - 1 (3), bits - 1 (5) and the total (36), then no MD5.
  std::string file = std::string("fLaC\x80\x00\x00\x22", 8) + be(65535, 2) + be(65535, 2) + be(0, 6) +
                     be(uint64_t{44100} << 44 | uint64_t{15} << 36 | total, 8) + std::string(16, '\0');
  for (uint32_t n = 0; n < frames; ++n) {
    // Fixed block size given in 16 bits after the frame number (UTF-8),
    // rate from the stream information, mono, 16 bits.
    std::string frame("\xFF\xF8\x70\x08", 4);
    if (n < 0x80) {
      frame += static_cast<char>(n);
    } else if (n < 0x800) {
      frame += static_cast<char>(0xC0 | n >> 6);
      frame += static_cast<char>(0x80 | (n & 0x3F));
    } else {
      frame += static_cast<char>(0xE0 | n >> 12);
      frame += static_cast<char>(0x80 | (n >> 6 & 0x3F));
      frame += static_cast<char>(0x80 | (n & 0x3F));
    }
    frame += be(65534, 2);
    frame += crc8(frame);
    frame += std::string("\x00\x03\xE8", 3);  // a constant subframe of 1000
    frame += be(crc16(frame), 2);
    file += frame;
  }
  return file;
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
      {"2,000 flat FLAC frames, total unknown", flat_flac(2000, 0), false},
      {"2,000 flat FLAC frames, one announced", flat_flac(2000, 65535), false},
      {"10 flat FLAC frames, all announced (2.5 MiB)", flat_flac(10, 655350), true},
      {"10 flat FLAC frames, total unknown", flat_flac(10, 0), true},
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

TEST(null_audio_player, never_plays) {
  auto p = null_audio_player();
  p->play();
  EXPECT_FALSE(p->is_playing());
  EXPECT_EQ(p->current_time(), 0);
}

