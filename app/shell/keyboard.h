// The keyboard behind the main window's text input: what the device's
// hidden text view and system keyboard do, on this platform.
//
// The engine shows the keyboard with a password flag and a starting text
// (an edit field's content) and hides it again. While it is shown, typed
// text is appended, backspace removes the last character (one code point)
// and enter adds a newline; after every change the whole text goes to the
// main window as one record (et_keyboard, ec_text_input 135, data = the
// UTF-8 text without the input method's U+2006 markers). Input while the
// keyboard is hidden is ignored.
//
// Showing and hiding are noticed on a later turn of the main loop, as a
// device's keyboard notifications are, and only when the keyboard's state
// changed: "shown" stores the keyboard size in the main window and focuses
// the world's focus node again (code 105, so an edit field can keep itself
// above the keyboard); "hidden" sends the record et_keyboard,
// ec_keyboard_will_be_hidden (136). A notice overtaken by a later change
// is dropped.
//
// The text of a password field is never logged.
// Main thread only. Sizes in screen points.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/input_event.h"

namespace zelko::shell {

class keyboard_model {
 public:
  keyboard_model();
  ~keyboard_model();

  // The keyboard on: its text becomes content (null: empty).
  void show(bool password, const char* content);
  // The keyboard off: its text is emptied.
  void hide();
  // A text or key input; other kinds are not the keyboard's.
  void input(const platform::input_event& ev);

  bool shown() const { return shown_; }
  bool password() const { return password_; }
  // The text as typed (input-method markers included).
  const std::string& text() const { return text_; }

  // The on-screen keyboard's size in points and the screen's pixels per
  // point (a desktop has no on-screen keyboard: 0 x 0).
  void setKeyboardSize(float width, float height) { kb_w_ = width, kb_h_ = height; }
  void setScreenScale(float scale) { screen_scale_ = scale > 0 ? scale : 1; }
  // Called at once with each change of state (the window system's text
  // input is switched on and off with it).
  void setVisibilityListener(std::function<void(bool shown)> fn) { visibility_ = std::move(fn); }

 private:
  // Sends the whole text to the main window.
  void sendText();
  void notice(bool shown);

  bool shown_ = false;
  bool password_ = false;
  std::string text_;
  unsigned generation_ = 0;
  float kb_w_ = 0, kb_h_ = 0;
  float screen_scale_ = 1;
  std::function<void(bool)> visibility_;
  // Notices waiting on the main loop hold it weakly: a model gone by then
  // is noticed by nobody.
  std::shared_ptr<keyboard_model*> self_;
};

// Removes every U+2006 (the marker an input method puts between the
// syllables of its pending text).
std::string strip_input_markers(std::string text);
// Removes the last code point of UTF-8 text (nothing when empty).
void erase_last_code_point(std::string& text);

}  // namespace zelko::shell
