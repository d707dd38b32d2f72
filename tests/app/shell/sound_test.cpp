// The sound manager on the real loader and I/O server, playing through the
// SDL dummy audio driver.
#include "app/shell/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <SDL_mixer.h>
#include <gmock/gmock.h>
#include <pthread.h>

#include <fstream>

#include "foundation/io/io_server.h"
#include "platform/audio_player.h"
#include "support/hand_back.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wav.h"
#include "tone_encoder.h"

namespace zelko {
namespace {

using test::hand_back_until;

class sound_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::audio_set_headless(true); }
  static void TearDownTestSuite() { platform::audio_close(); }

  void SetUp() override {
    dir_.write("click.wav", test::make_wav(0.3));
    dir_.write("short.wav", test::make_wav(0.02));
    dir_.write("junk.wav", "not a sound");
    for (int i = 0; i < 22; ++i) dir_.write("n" + std::to_string(i) + ".wav", test::make_wav(0.01));
    io_.mount("sound", dir_.path().c_str());
    al_init(2);
    soundFlag = musicFlag = true;
    musicVolume = 1.0f;
  }
  void TearDown() override {
    releaseSounds();
    al_exit();
    soundFlag = musicFlag = true;
  }

  test::temp_dir dir_;
  io::pIOServer io_;
};

pSoundImp* imp(pSound* s) { return static_cast<pSoundImp*>(s); }

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string this_thread_name() {
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST_F(sound_test, switches_and_empty_names_load_nothing) {
  EXPECT_EQ(playSound("", false), nullptr);
  EXPECT_EQ(playSound(nullptr, false), nullptr);
  EXPECT_EQ(playMusic("", false), nullptr);
  toggleSound(false);
  EXPECT_FALSE(getSoundFlag());
  EXPECT_EQ(playSound("sound:click.wav", false), nullptr);
  EXPECT_TRUE(soundList.empty());
  // Effects off leaves the music alone.
  ASSERT_NE(playMusic("sound:click.wav", true), nullptr);
  EXPECT_TRUE(musicSound->isPlaying());
  toggleSound(true);
  toggleMusic(false);
  EXPECT_FALSE(getMusicFlag());
  EXPECT_FALSE(musicSound);  // switched off drops the music
  toggleMusic(true);
  EXPECT_FALSE(musicSound);  // and switching on starts nothing
}

TEST_F(sound_test, a_play_asked_before_the_bytes_arrive_starts_on_hand_back) {
  test::log_capture log;
  pSound* s = playSound("sound:click.wav", false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(log.contains("create new sound, loop:0"));
  EXPECT_TRUE(imp(s)->isLoading());
  EXPECT_TRUE(s->isPlaying());  // loading counts as playing
  ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  EXPECT_TRUE(imp(s)->hasPlayer());
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(soundDataCache.count("sound:click.wav"), 1u);

  // A stop before the bytes arrive cancels the play.
  pSound* quiet = playSound("sound:short.wav", false);
  quiet->stop();
  ASSERT_TRUE(hand_back_until([&] { return !imp(quiet)->isLoading(); }));
  EXPECT_TRUE(imp(quiet)->hasPlayer());
  EXPECT_FALSE(quiet->isPlaying());

  // A cached name makes its player at once, inside the call: the file is
  // neither read again (it is gone) nor decoded again.
  std::filesystem::remove(dir_.path() + "/click.wav");
  pSound* again = playSound("sound:click.wav", true);
  EXPECT_FALSE(imp(again)->isLoading());
  EXPECT_TRUE(imp(again)->hasPlayer());
  EXPECT_TRUE(again->isPlaying());
  EXPECT_TRUE(again->loop);
}

TEST_F(sound_test, music_that_ends_restarts_every_thirty_steps_while_music_is_on) {
  pSound* m = playMusic("sound:short.wav", false);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  ASSERT_TRUE(hand_back_until([&] { return !m->isPlaying(); }));  // 20 ms of sound
  tickSounds(31);
  EXPECT_FALSE(m->isPlaying());
  tickSounds(60);
  EXPECT_TRUE(m->isPlaying());
  ASSERT_TRUE(hand_back_until([&] { return !m->isPlaying(); }));
  musicFlag = false;  // as toggleMusic would, without dropping the object
  tickSounds(90);
  EXPECT_FALSE(m->isPlaying());
}

TEST_F(sound_test, music_switched_off_stays_off_after_the_foreground) {
  pSound* m = playMusic("sound:click.wav", true);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  EXPECT_TRUE(m->isPlaying());
  setMusicPaused(true);
  EXPECT_FALSE(m->isPlaying());
  musicFlag = false;
  setMusicPaused(false);
  EXPECT_FALSE(m->isPlaying());
  musicFlag = true;
  setMusicPaused(false);
  EXPECT_TRUE(m->isPlaying());
}

TEST_F(sound_test, music_made_while_off_is_kept_and_stays_silent) {
  musicFlag = false;
  pSound* m = playMusic("sound:click.wav", true);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  EXPECT_FALSE(m->isPlaying());
  tickSounds(30);
  EXPECT_FALSE(m->isPlaying());
}

TEST_F(sound_test, the_cache_empties_when_a_22nd_file_arrives) {
  for (int i = 0; i < 21; ++i) {
    pSound* s = playSound(("sound:n" + std::to_string(i) + ".wav").c_str(), false);
    ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  }
  EXPECT_EQ(soundDataCache.size(), 21u);
  pSound* s = playSound("sound:n21.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  EXPECT_EQ(soundDataCache.size(), 1u);
  EXPECT_EQ(soundDataCache.count("sound:n21.wav"), 1u);
  clearSoundData();
  EXPECT_TRUE(soundDataCache.empty());
}

TEST_F(sound_test, unreadable_and_undecodable_files_are_silent_and_dropped) {
  pSound* missing = playSound("sound:missing.wav", false);
  pSound* junk = playSound("sound:junk.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(missing)->isLoading() && !imp(junk)->isLoading(); }));
  EXPECT_FALSE(imp(missing)->hasPlayer());
  EXPECT_FALSE(imp(junk)->hasPlayer());
  EXPECT_FALSE(missing->isPlaying());
  EXPECT_EQ(soundDataCache.count("sound:missing.wav"), 0u);
  EXPECT_EQ(soundDataCache.count("sound:junk.wav"), 1u);  // bytes are cached all the same
  tickSounds(0);
  EXPECT_TRUE(soundList.empty());
}

// 20 KB of samples at 1 Hz would resample to 3.4 GiB in the device's
// format: the effect is refused with one line naming the file, and the
// tick drops it. As music the stream reader would convert each piece it
// reads into gigabytes: refused too, for its rate, with a line of its own.
TEST_F(sound_test, a_sound_that_would_decode_past_the_limit_is_refused_with_its_name) {
  dir_.write("bomb.wav", test::make_wav8(1, 20000));
  const std::string refused =
      "error: sound:bomb.wav: it would decode to 3365 MiB, more than the 256 MiB a sound may take; not played";
  test::log_capture log;
  pSound* s = playSound("sound:bomb.wav", true);
  ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  EXPECT_FALSE(imp(s)->hasPlayer());
  EXPECT_FALSE(s->isPlaying());
  std::vector<std::string> lines = log.messages("sound");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 1);
  EXPECT_FALSE(log.contains("no sound the mixer decodes"));
  tickSounds(0);
  EXPECT_TRUE(soundList.empty());

  pSound* m = playMusic("sound:bomb.wav", true);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  EXPECT_FALSE(imp(m)->hasPlayer());
  EXPECT_FALSE(m->isPlaying());
  lines = log.messages("sound");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "error: sound:bomb.wav: its WAV format chunk gives a sample rate of 1 Hz (music streams 1000 "
                       "to 384000 Hz); not played"),
            1);
}

// Music at a rate no sound has (a sample a second), in each kind whose
// stream the reader would convert piece by piece into gigabytes while the
// game waits: refused with one line naming the file, no player made, and
// the tick does not try it again.
TEST_F(sound_test, music_at_a_rate_no_sound_has_is_refused_with_one_line) {
  std::string error;
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } files[] = {
      {"slow.wav", test::make_wav8(1, 2000), "its WAV format chunk"},
      {"slow.flac", tools::encode_tone("flac", 20000, 1, 0.0, &error, 1), "its FLAC stream information"},
      {"slow.aiff", tools::encode_tone("aiff", 20000, 1, 0.0, &error, 1), "its AIFF COMM chunk"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.bytes.empty()) << error;
    dir_.write(f.name, f.bytes);
    const std::string path = std::string("sound:") + f.name;
    test::log_capture log;
    pSound* m = playMusic(path.c_str(), true);
    ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
    EXPECT_FALSE(imp(m)->hasPlayer());
    tickSounds(30);
    EXPECT_FALSE(m->isPlaying());
    EXPECT_EQ(log.messages("sound"),
              std::vector<std::string>{"error: " + path + ": " + f.why +
                                       " gives a sample rate of 1 Hz (music streams 1000 to 384000 Hz); not played"});
  }
}

// A header the mixer's reader would divide by zero on (0 channels) is
// refused with one line naming the file; the process goes on, the effect is
// silent and dropped, and the next sound plays.
TEST_F(sound_test, a_hostile_header_is_refused_with_one_line_naming_the_file) {
  dir_.write("zero.wav", test::zero_channel_wav());
  test::log_capture log;
  pSound* s = playSound("sound:zero.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  EXPECT_FALSE(imp(s)->hasPlayer());
  EXPECT_FALSE(s->isPlaying());
  const std::vector<std::string> lines = log.messages("sound");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "error: sound:zero.wav: its WAV format chunk gives 0 channels (a sound has 1 to 8); not played"),
            1);
  EXPECT_FALSE(log.contains("no sound the mixer decodes"));
  tickSounds(0);
  EXPECT_TRUE(soundList.empty());
  pSound* next = playSound("sound:click.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(next)->isLoading(); }));
  EXPECT_TRUE(next->isPlaying());
}

TEST_F(sound_test, a_sound_dropped_while_loading_gets_no_hand_back) {
  playMusic("sound:click.wav", false);
  playMusic("sound:short.wav", false);  // the first is dropped while loading
  playSound("sound:n1.wav", false);
  resetSounds();  // drops the effect while loading too
  ASSERT_TRUE(hand_back_until([] { return al_pending_count() + al_heap_count() + al_finished_count() == 0; }));
  ASSERT_TRUE(hand_back_until([] { return !static_cast<pSoundImp*>(musicSound.get())->isLoading(); }));
  EXPECT_TRUE(soundList.empty());
}

// The run ends (the players stop, the device closes) while a sound loads:
// its hand-back keeps the bytes and opens no device again.
TEST_F(sound_test, bytes_handed_back_while_the_run_ends_open_no_device) {
  platform::audio_close();
  pSound* s = playSound("sound:click.wav", false);
  stopSoundPlayers();
  platform::audio_close();  // waits for a decode running on the worker
  ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
  EXPECT_FALSE(imp(s)->hasPlayer());
  EXPECT_STREQ(platform::audio_driver(), "none");
  EXPECT_EQ(soundDataCache.count("sound:click.wav"), 1u);  // kept all the same
  resetSounds();  // the next run plays again
  pSound* again = playSound("sound:click.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(again)->isLoading(); }));
  EXPECT_TRUE(imp(again)->hasPlayer());
  EXPECT_TRUE(again->isPlaying());
}

// Each kind, written by its own encoder, is decoded on a loader worker and
// comes back as a player that plays; the next play of the name plays at
// once what the worker decoded.
TEST_F(sound_test, an_effect_is_decoded_on_a_loader_worker_and_comes_back_playing) {
  const std::string main_thread = this_thread_name();
  for (const char* kind : {"ogg", "mp3", "flac", "opus", "wav"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("sound:tone.") + kind;
    std::string error;
    const std::string bytes = tools::encode_tone(kind, 1.0, 2, 0.4, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    dir_.write(std::string("tone.") + kind, bytes);
    pSound* s = playSound(name.c_str(), false);
    EXPECT_TRUE(imp(s)->isLoading());
    EXPECT_TRUE(s->isPlaying());
    ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
    EXPECT_TRUE(imp(s)->hasPlayer());
    EXPECT_FALSE(imp(s)->streams());
    EXPECT_TRUE(s->isPlaying());
    EXPECT_THAT(imp(s)->madeOn(), ::testing::StartsWith("al-worker-"));
    EXPECT_NE(imp(s)->madeOn(), main_thread);
    s->stop();
    // The next play shares what the worker decoded.
    pSound* cached = playSound(name.c_str(), false);
    EXPECT_FALSE(imp(cached)->isLoading());
    EXPECT_TRUE(cached->isPlaying());
    EXPECT_THAT(imp(cached)->madeOn(), ::testing::StartsWith("al-worker-"));
    cached->stop();
  }
}

// A cached effect starts inside the call and costs the loader nothing: it
// plays while the loader is stopped, every player of the name shares the
// one decode, and each stops on its own.
TEST_F(sound_test, a_cached_effect_starts_inside_the_call_and_shares_one_decode) {
  pSound* first = playSound("sound:click.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(first)->isLoading(); }));
  first->stop();
  al_exit();  // no worker is there to decode anything
  const int before = Mix_Playing(-1);
  std::vector<pSound*> plays;
  for (int i = 0; i < 100; ++i) {
    plays.push_back(playSound("sound:click.wav", false));
    ASSERT_FALSE(imp(plays.back())->isLoading());
    EXPECT_TRUE(plays.back()->isPlaying());
  }
  EXPECT_EQ(Mix_Playing(-1), before + 100);
  EXPECT_EQ(al_pending_count() + al_heap_count(), 0u);
  // The cache, the first player and the hundred hold the one clip.
  EXPECT_EQ(soundDataCache.at("sound:click.wav").clip.use_count(), 102);
  plays[0]->stop();
  EXPECT_FALSE(plays[0]->isPlaying());
  EXPECT_TRUE(plays[1]->isPlaying());
  // A refused effect is refused again at once, with its one line.
  dir_.write("zero.wav", test::zero_channel_wav());
  al_init(2);
  pSound* refused = playSound("sound:zero.wav", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(refused)->isLoading(); }));
  test::log_capture log;
  pSound* again = playSound("sound:zero.wav", false);
  EXPECT_FALSE(imp(again)->isLoading());
  EXPECT_FALSE(imp(again)->hasPlayer());
  EXPECT_TRUE(log.contains("error: sound:zero.wav: its WAV format chunk gives 0 channels (a sound has 1 to 8); not played"));
}

// Music of a cached name opens its stream over the cached bytes at once,
// also while music is off (then it does not play, and says so).
TEST_F(sound_test, music_of_a_cached_name_gets_its_player_at_once) {
  pSound* m = playMusic("sound:click.wav", true);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  ASSERT_TRUE(imp(m)->streams());
  toggleMusic(false);
  pSound* off = playMusic("sound:click.wav", true);
  EXPECT_FALSE(imp(off)->isLoading());
  EXPECT_TRUE(imp(off)->streams());
  EXPECT_FALSE(off->isPlaying());
  musicFlag = true;
  pSound* on = playMusic("sound:click.wav", true);
  EXPECT_FALSE(imp(on)->isLoading());
  EXPECT_TRUE(on->isPlaying());
  EXPECT_TRUE(Mix_PlayingMusic());
}

// An empty file is said to be empty, once a play, not to be missing.
TEST_F(sound_test, an_empty_file_says_it_is_empty_once_a_play) {
  dir_.write("empty.wav", "");
  test::log_capture log;
  for (int i = 0; i < 2; ++i) {
    pSound* s = playSound("sound:empty.wav", false);
    ASSERT_TRUE(hand_back_until([&] { return !imp(s)->isLoading(); }));
    EXPECT_FALSE(imp(s)->hasPlayer());
  }
  const std::vector<std::string> lines = log.messages("sound");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "error: sound:empty.wav: the file is empty; not played"), 2);
  EXPECT_FALSE(log.contains("no such file"));
}

// A track of any length streams: 26 KB of FLAC frames that play for 50
// minutes (500 MiB once decoded, which an effect may not take) and two
// minutes of Vorbis play as music while the process's memory grows by
// about the file and a few buffers, not by the decoded sound.
TEST_F(sound_test, music_streams_a_long_track_in_about_its_files_memory) {
  std::string error;
  const struct {
    const char* name;
    std::string bytes;
    long decoded_kb;
  } tracks[] = {
      {"long.flac", test::flat_flac(2000, 0), 2000L * 65535 * 4 / 1024},
      {"two_minutes.ogg", tools::encode_tone("ogg", 120, 2, 0.4, &error), 120L * 44100 * 4 / 1024},
  };
  for (const auto& t : tracks) {
    SCOPED_TRACE(t.name);
    ASSERT_FALSE(t.bytes.empty()) << error;
    dir_.write(t.name, t.bytes);
    const std::string path = std::string("sound:") + t.name;
    const long before = resident_kb();
    pSound* m = playMusic(path.c_str(), false);
    ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
    EXPECT_TRUE(imp(m)->streams());
    EXPECT_TRUE(m->isPlaying());
    // Decoded as it plays: the position moves on.
    ASSERT_TRUE(hand_back_until([&] { return m->currentTime() > 0; }));
    const long grown = resident_kb() - before;
    EXPECT_LT(grown, static_cast<long>(t.bytes.size() / 1024) + 8 * 1024) << "decoded: " << t.decoded_kb << " KB";
    EXPECT_LT(grown, t.decoded_kb / 2);
    stopMusic();
  }
  // As an effect the long one would be held decoded: refused.
  pSound* e = playSound("sound:long.flac", false);
  ASSERT_TRUE(hand_back_until([&] { return !imp(e)->isLoading(); }));
  EXPECT_FALSE(imp(e)->hasPlayer());
}

// The music controls on a stream: the volume set while it loads, the
// background and back, the restart of a track that ended, a new music in
// place of the one playing, and music switched off.
TEST_F(sound_test, music_controls_drive_the_stream) {
  std::string error;
  const std::string theme = tools::encode_tone("ogg", 0.3, 2, 0.4, &error);
  ASSERT_FALSE(theme.empty()) << error;
  dir_.write("theme.ogg", theme);
  pSound* m = playMusic("sound:theme.ogg", false);
  setMusicVolume(0.25f);  // still loading: applies when it has loaded
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  ASSERT_TRUE(imp(m)->streams());
  EXPECT_TRUE(m->isPlaying());
  EXPECT_EQ(Mix_VolumeMusic(-1), 32);
  setMusicVolume(0.5f);
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);

  setMusicPaused(true);
  EXPECT_FALSE(m->isPlaying());
  EXPECT_FALSE(Mix_PlayingMusic());
  setMusicPaused(false);
  EXPECT_TRUE(m->isPlaying());

  // 0.3 s, once: it ends, and the next tick at a multiple of 30 frames
  // starts it again from the beginning.
  ASSERT_TRUE(hand_back_until([&] { return !m->isPlaying(); }));
  tickSounds(31);
  EXPECT_FALSE(m->isPlaying());
  tickSounds(60);
  EXPECT_TRUE(m->isPlaying());

  // The same name again: the playing one stops, a new one streams the
  // cached bytes.
  pSound* next = playMusic("sound:theme.ogg", true);
  EXPECT_NE(next, m);
  ASSERT_TRUE(hand_back_until([&] { return !imp(next)->isLoading(); }));
  EXPECT_TRUE(imp(next)->streams());
  EXPECT_TRUE(next->isPlaying());
  EXPECT_TRUE(next->loop);

  toggleMusic(false);
  EXPECT_FALSE(musicSound);
  EXPECT_FALSE(Mix_PlayingMusic());
}

// A hostile header played as music is refused with one line too.
TEST_F(sound_test, a_hostile_header_played_as_music_is_refused_with_one_line) {
  dir_.write("zero.wav", test::zero_channel_wav());
  test::log_capture log;
  pSound* m = playMusic("sound:zero.wav", true);
  ASSERT_TRUE(hand_back_until([&] { return !imp(m)->isLoading(); }));
  EXPECT_FALSE(imp(m)->hasPlayer());
  EXPECT_FALSE(m->isPlaying());
  tickSounds(30);  // a silent music is not tried again
  const std::vector<std::string> lines = log.messages("sound");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "error: sound:zero.wav: its WAV format chunk gives 0 channels (a sound has 1 to 8); not played"});
}

}  // namespace
}  // namespace zelko
