/*
 * Translates each queued SDL event into zero or more input records, keeping a process-wide table
 * that maps SDL's device-and-finger pairs to small ids. poll_sdl_events drives the translation,
 * finger_down and finger_known read and update the table, and reset_sdl_fingers empties it. The
 * ids stay right only while every finger down and up passes through poll_sdl_events in order.
 */
#include "platform/sdl/sdl_events.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace zelko::platform {

namespace {

// SDL's fingers (any 64-bit id per touch device) and the small ids the
// records carry: the lowest free id from 1 while a finger is down.
struct finger_id {
  SDL_TouchID device;
  SDL_FingerID finger;
  int id;
};
// An entry stays until its finger lifts, and no two entries share an id.
std::vector<finger_id> g_fingers;

// A repeated down for a pair already held returns its existing id; otherwise the lowest id not in
// use is taken, e.g. with ids 1 and 3 held the new finger gets 2.
int finger_down(SDL_TouchID device, SDL_FingerID finger) {
  for (const finger_id& f : g_fingers) {
    if (f.device == device && f.finger == finger) return f.id;
  }
  int id = 1;
  while (std::any_of(g_fingers.begin(), g_fingers.end(), [&](const finger_id& f) { return f.id == id; })) ++id;
  g_fingers.push_back({device, finger, id});
  return id;
}

// 0 when the finger is not down.
int finger_known(SDL_TouchID device, SDL_FingerID finger, bool lift) {
  // With lift set the entry is erased, freeing its id for the next finger down; returning straight
  // after the erase leaves the invalidated iterator unused.
  for (auto it = g_fingers.begin(); it != g_fingers.end(); ++it) {
    if (it->device != device || it->finger != finger) continue;
    int id = it->id;
    if (lift) g_fingers.erase(it);
    return id;
  }
  return 0;
}

input_event touch(touch_phase phase, int id, float x, float y) {
  input_event e;
  e.kind = input_kind::touch;
  e.phase = phase;
  e.id = id;
  e.x = x;
  e.y = y;
  return e;
}

input_event simple(input_kind kind) {
  input_event e;
  e.kind = kind;
  return e;
}

}  // namespace

void poll_sdl_events(std::vector<input_event>& out) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        out.push_back(simple(input_kind::quit));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // Only the left button counts, and clicks SDL synthesises from touches are skipped because
        // the finger events already report them.
        if (ev.button.button == SDL_BUTTON_LEFT && ev.button.which != SDL_TOUCH_MOUSEID) {
          out.push_back(touch(ev.type == SDL_MOUSEBUTTONDOWN ? touch_phase::down : touch_phase::up, 0,
                              static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)));
        }
        break;
      case SDL_MOUSEMOTION:
        // Motion counts only while the left button is held, so the mouse gives moves at id 0 only
        // between its down and up.
        if ((ev.motion.state & SDL_BUTTON_LMASK) && ev.motion.which != SDL_TOUCH_MOUSEID) {
          out.push_back(touch(touch_phase::move, 0, static_cast<float>(ev.motion.x),
                              static_cast<float>(ev.motion.y)));
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Touches SDL makes up from the mouse are already the mouse's.
        if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
        int id = ev.type == SDL_FINGERDOWN
                     ? finger_down(ev.tfinger.touchId, ev.tfinger.fingerId)
                     : finger_known(ev.tfinger.touchId, ev.tfinger.fingerId, ev.type == SDL_FINGERUP);
        // A motion or lift of a finger never seen going down yields no record.
        if (id == 0) break;
        // Finger positions are 0..1 of the window; scale to window points.
        int w = 0, h = 0;
        // If the window is gone, w and h stay 0 and the touch lands at 0,0.
        if (SDL_Window* win = SDL_GetWindowFromID(ev.tfinger.windowID)) SDL_GetWindowSize(win, &w, &h);
        touch_phase phase = ev.type == SDL_FINGERDOWN   ? touch_phase::down
                            : ev.type == SDL_FINGERUP ? touch_phase::up
                                                      : touch_phase::move;
        // For example x 0.25 in an 800-point-wide window gives 200.
        out.push_back(touch(phase, id, ev.tfinger.x * static_cast<float>(w), ev.tfinger.y * static_cast<float>(h)));
        break;
      }
      case SDL_TEXTINPUT: {
        input_event e = simple(input_kind::text);
        // Copies SDL's UTF-8 text buffer into the record.
        e.text = ev.text.text;
        out.push_back(e);
        break;
      }
      case SDL_KEYDOWN:
        // Only backspace, return and keypad enter become key records; both enter keys map to
        // edit_key::enter and every other key is ignored.
        if (ev.key.keysym.sym == SDLK_BACKSPACE || ev.key.keysym.sym == SDLK_RETURN ||
            ev.key.keysym.sym == SDLK_KP_ENTER) {
          input_event e = simple(input_kind::key);
          e.key = ev.key.keysym.sym == SDLK_BACKSPACE ? edit_key::backspace : edit_key::enter;
          out.push_back(e);
        }
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) out.push_back(simple(input_kind::background));
        if (ev.window.event == SDL_WINDOWEVENT_RESTORED) out.push_back(simple(input_kind::foreground));
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) out.push_back(simple(input_kind::quit));
        break;
      case SDL_APP_DIDENTERBACKGROUND:
        out.push_back(simple(input_kind::background));
        break;
      case SDL_APP_WILLENTERFOREGROUND:
        out.push_back(simple(input_kind::foreground));
        break;
      case SDL_APP_LOWMEMORY:
        out.push_back(simple(input_kind::memory_low));
        break;
      default:
        break;
    }
  }
}

void wait_sdl_events(int timeout_ms) { SDL_WaitEventTimeout(nullptr, timeout_ms); }

void set_sdl_text_input(bool on) {
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void reset_sdl_fingers() { g_fingers.clear(); }

}  // namespace zelko::platform
