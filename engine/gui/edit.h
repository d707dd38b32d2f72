// An edit field: a window that takes text from the keyboard. Focus shows
// the keyboard through the world's window; typed characters, backspace and
// the keyboard's whole text come back as keyboard events, which become the
// text of the field's text control. While focused it draws a focus picture
// and a caret that blinks every 15 frames after the text.
//
// Texts of any length are taken whole, a backspace removes a whole UTF-8
// character, and nothing here logs the text (a password field's text must
// never reach a log).
// Ownership: counted node holding its pictures and text control counted.
// Threads: main thread only. Units: design units; frames for the caret.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "gui/window.h"

namespace zelko::gui {

class pEdit : public pWindow {
 public:
  pEdit();
  // A field that goes away while it has the world's focus hides the
  // keyboard: nothing is left to unfocus it.
  ~pEdit() override;

  const char* className() override { return "pEdit"; }
  bool acceptFocus() override { return true; }
  void handleEvent(world::pEvent* event) override;
  void submitRenderItem(world::pRenderContext* rc) override;

  void setFocus(bool on);
  world::pPicture* getFocusPicture() { return focus_picture_.get(); }
  // Stored only: the text is not limited by it.
  void setMaxTxtLen(int length) { max_length_ = length; }

  bool isFocused() const { return focused_; }
  int maxTextLength() const { return max_length_; }
  world::pPicture* caretPicture() const { return caret_.get(); }
  // Whether the caret shows in frame (15 frames shown, 15 hidden).
  static bool caretShown(uint32_t frame) { return (frame / 15) % 2 == 0; }
  // text without its last UTF-8 character ("" stays "").
  static std::string withoutLastCharacter(const std::string& text);

  fcounter_of<pEdit> edit_counter;

 private:
  void typeCharacter(world::pEvent* event);
  void backspace();
  void takeText(const char* text);

  bool focused_ = false;
  pPtr<world::pPicture> focus_picture_;
  pPtr<world::pPicture> caret_;
  int32_t max_length_ = 30;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pEdit, zelko::gui::pWindow)
