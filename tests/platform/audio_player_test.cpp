#include "platform/audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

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

TEST(null_audio_player, never_plays) {
  auto p = null_audio_player();
  p->play();
  EXPECT_FALSE(p->is_playing());
  EXPECT_EQ(p->current_time(), 0);
}
