#include "platform/sdl/sdl_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace zelko::platform;

namespace {

void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

SDL_Event mouse_button(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event ev{};
  ev.type = type;
  ev.button.button = button;
  ev.button.x = x;
  ev.button.y = y;
  return ev;
}

}  // namespace

TEST(sdl_events, become_the_same_records_as_a_replay) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  std::vector<input_event> drained;
  poll_sdl_events(drained);  // start empty

  push(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.state = SDL_BUTTON_LMASK;
  motion.motion.x = 15;
  motion.motion.y = 25;
  push(motion);
  motion.motion.state = 0;  // hovering without a button is no touch
  push(motion);
  push(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 15, 25));
  push(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1));  // ignored
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "é");
  push(text);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_BACKSPACE;
  push(key);
  key.key.keysym.sym = SDLK_a;  // letters arrive as text, not keys
  push(key);
  SDL_Event window{};
  window.type = SDL_WINDOWEVENT;
  window.window.event = SDL_WINDOWEVENT_MINIMIZED;
  push(window);
  window.window.event = SDL_WINDOWEVENT_RESTORED;
  push(window);
  SDL_Event low{};
  low.type = SDL_APP_LOWMEMORY;
  push(low);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);

  std::vector<input_event> got;
  poll_sdl_events(got);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0].kind, input_kind::touch);
  EXPECT_EQ(got[0].phase, touch_phase::down);
  EXPECT_EQ(got[0].id, 0);
  EXPECT_FLOAT_EQ(got[0].x, 10);
  EXPECT_FLOAT_EQ(got[0].y, 20);
  EXPECT_EQ(got[1].phase, touch_phase::move);
  EXPECT_FLOAT_EQ(got[1].x, 15);
  EXPECT_EQ(got[2].phase, touch_phase::up);
  EXPECT_EQ(got[3].kind, input_kind::text);
  EXPECT_EQ(got[3].text, "é");
  EXPECT_EQ(got[4].kind, input_kind::key);
  EXPECT_EQ(got[4].key, edit_key::backspace);
  EXPECT_EQ(got[5].kind, input_kind::background);
  EXPECT_EQ(got[6].kind, input_kind::foreground);
  EXPECT_EQ(got[7].kind, input_kind::memory_low);
  EXPECT_EQ(got[8].kind, input_kind::quit);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
