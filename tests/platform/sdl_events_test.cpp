/*
 * Checks that poll_sdl_events turns SDL events pushed onto SDL's queue into input_event records. A
 * held left mouse button becomes touch id 0. Text input and backspace become text and key records.
 * Minimise, restore, low memory and quit each become their own kind. Each test starts SDL's event
 * subsystem, polls once to drain anything left over, pushes its events, then polls once and
 * compares the records in order. The finger test calls reset_sdl_fingers before and after, so its
 * expected finger ids do not depend on earlier tests.
 */
#include "platform/sdl/sdl_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace zelko::platform;

namespace {

// A failed ASSERT here returns only from this helper, so the test goes on and fails later on the
// record count.
void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

SDL_Event mouse_button(Uint32 type, Uint8 button, int x, int y) {
  // Zero-initialised, so `which` stays 0 and is not SDL_TOUCH_MOUSEID unless a test sets it.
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
  // Twelve pushes give nine records, because the hover without a button, the right-button press
  // and the SDLK_a key produce none.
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

namespace {

// Builds a finger event with SDL's own device and finger ids, which poll_sdl_events maps to small
// touch ids.
SDL_Event finger(Uint32 type, SDL_TouchID device, SDL_FingerID id, float x, float y) {
  SDL_Event ev{};
  ev.type = type;
  ev.tfinger.touchId = device;
  ev.tfinger.fingerId = id;
  ev.tfinger.x = x;
  ev.tfinger.y = y;
  return ev;
}

}  // namespace

TEST(sdl_events, fingers_get_small_ids_and_duplicates_are_dropped) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  reset_sdl_fingers();
  std::vector<input_event> drained;
  poll_sdl_events(drained);

  // Two fingers with SDL's large ids, the first lifting and a third taking
  // its free id; a move of a finger never put down is nobody's.
  push(finger(SDL_FINGERDOWN, 5, 1234567890123LL, 0.1f, 0.2f));
  push(finger(SDL_FINGERDOWN, 5, -42, 0.3f, 0.4f));
  push(finger(SDL_FINGERMOTION, 5, -42, 0.35f, 0.4f));
  push(finger(SDL_FINGERUP, 5, 1234567890123LL, 0.1f, 0.2f));
  // This finger is on another device but has the lifted finger's id, and it gets id 1 again, the
  // id just freed.
  push(finger(SDL_FINGERDOWN, 6, 1234567890123LL, 0.5f, 0.5f));
  // A motion of a finger that was never put down produces no record.
  push(finger(SDL_FINGERMOTION, 5, 99, 0.5f, 0.5f));
  // SDL's copies: fingers made up from the mouse, the mouse made up from a
  // finger.
  push(finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0, 0.5f, 0.5f));
  // The mouse events SDL makes from a touch, marked by SDL_TOUCH_MOUSEID, are dropped along with
  // the finger SDL makes from the mouse.
  SDL_Event copy = mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 3);
  copy.button.which = SDL_TOUCH_MOUSEID;
  push(copy);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.state = SDL_BUTTON_LMASK;
  motion.motion.which = SDL_TOUCH_MOUSEID;
  push(motion);

  std::vector<input_event> got;
  poll_sdl_events(got);
  // Nine pushes give five records, because the untracked motion and the three copies are dropped.
  ASSERT_EQ(got.size(), 5u);
  struct want {
    touch_phase phase;
    int id;
  } wanted[] = {{touch_phase::down, 1}, {touch_phase::down, 2}, {touch_phase::move, 2}, {touch_phase::up, 1},
                {touch_phase::down, 1}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, input_kind::touch) << i;
    EXPECT_EQ(got[i].phase, wanted[i].phase) << i;
    EXPECT_EQ(got[i].id, wanted[i].id) << i;
  }
  reset_sdl_fingers();
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
