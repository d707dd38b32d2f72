// A sound an update delivered (into tmp:) whose header the mixer's reader
// would divide by zero on, played by a game's script in the zelko program:
// the run goes on to its end with status 0, the file is refused with one
// line naming it, and a good sound played next from the same folder plays.
#include <gtest/gtest.h>

#include <string>

#include "support/app_bundle.h"
#include "support/wav.h"

namespace {

using zelko::test::test_bundle;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(sound_header_run, a_hostile_sound_header_from_an_update_is_refused_and_the_run_goes_on) {
  test_bundle b(
      "local Z = zelko\n"
      "Z.playSound('tmp:hidden/zero.wav', false)\n"
      "local Tick = class(Z.s_timer)\n"
      "local ticks = 0\n"
      "function Tick:on_tick()\n"
      "  ticks = ticks + 1\n"
      "  if ticks == 60 then\n"
      "    good = Z.playSound('tmp:hidden/tone.wav', true)\n"
      "  elseif ticks == 80 then\n"
      "    kxlog('test: still running, the good sound playing: ' .. tostring(good:isPlaying()))\n"
      "  end\n"
      "  self:activate(1)\n"
      "end\n"
      "ticker = Tick.new()\n"
      "ticker:activate(1)\n");
  b.write_document("tmp/hidden/zero.wav", zelko::test::zero_channel_wav());
  b.write_document("tmp/hidden/tone.wav", zelko::test::make_wav(0.2));
  const auto r = b.run("", "SDL_AUDIODRIVER=dummy", "--fast --frames 400");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output,
                  "error: tmp:hidden/zero.wav: its WAV format chunk gives 0 channels (a sound has 1 to 8); not played"),
            1u)
      << r.output;
  EXPECT_NE(r.output.find("test: still running, the good sound playing: true"), std::string::npos) << r.output;
}

}  // namespace
