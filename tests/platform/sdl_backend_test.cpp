// The SDL backend module as the engine loads it: found beside libzelko, the
// same module (and table) this program links, and the audio calls reach it.
#include <gtest/gtest.h>

#include "platform/audio_player.h"
#include "platform/sdl/sdl_backend.h"

namespace zelko::platform {
namespace {

TEST(SdlBackend, loading_gives_the_module_this_program_links) {
  const sdl_backend* loaded = load_sdl_backend();
  ASSERT_NE(loaded, nullptr);
  // The program links the module too: the engine's load found that same one.
  EXPECT_EQ(loaded, zelko_sdl_backend());
  EXPECT_EQ(load_sdl_backend(), loaded);
  for (auto entry : {reinterpret_cast<void*>(loaded->create_host), reinterpret_cast<void*>(loaded->create_context),
                     reinterpret_cast<void*>(loaded->create_window), reinterpret_cast<void*>(loaded->audio_open),
                     reinterpret_cast<void*>(loaded->audio_player_from_bytes)}) {
    EXPECT_NE(entry, nullptr);
  }
}

TEST(SdlBackend, audio_through_the_module_opens_the_dummy_driver_when_headless) {
  audio_set_headless(true);
  ASSERT_TRUE(audio_open());
  EXPECT_STREQ(audio_driver(), "dummy");
  audio_close();
  EXPECT_STREQ(audio_driver(), "none");
}

}  // namespace
}  // namespace zelko::platform
