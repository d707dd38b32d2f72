// Buttons: a window with a picture for each visual state, a click sound and
// a guard against repeated clicks; the check button adds a checked state,
// a checked picture and groups in which checking one button unchecks its
// siblings. Check buttons report changes as events through the world's
// event entry, so listeners on the button or its ancestors receive them.
//
// Ownership: counted nodes holding their pictures counted. A button keeps
// itself alive while it handles an event, so a listener may drop the last
// reference to it.
// Threads: main thread only. Units: frames for the click guard.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "gui/window.h"

namespace zelko::gui {

class pButton : public pWindow {
 public:
  pButton();

  const char* className() override { return "pButton"; }
  // Drops a click 5 frames or fewer after the last one; plays the click
  // sound on a release over the button.
  void handleEvent(world::pEvent* event) override;
  // The picture of the visual state, whatever the colour.
  void submitRenderItem(world::pRenderContext* rc) override;

  void setClickDownImage(const char* path) { pressed_->setTexturePath(path); }
  const char* getClickDownImage() { return pressed_->getTexturePath(); }
  world::pPicture* getClickDownPictureControl() { return pressed_.get(); }
  void setDisableImage(const char* path) { disabled_->setTexturePath(path); }
  const char* getDisableImage() { return disabled_->getTexturePath(); }
  world::pPicture* getDisablePictureControl() { return disabled_.get(); }
  void enableSound(bool on) { sound_on_ = on; }
  void setSound(const char* name) { sound_ = name ? name : ""; }
  const char* getSound() { return sound_.c_str(); }

  fcounter_of<pButton> button_counter;

 protected:
  // The picture the face shows in the current state.
  virtual world::pPicture* facePicture();
  // Step 1 of the click guard: false when the event is to be dropped.
  bool passClickGuard(world::pEvent* event) const;

  pPtr<world::pPicture> pressed_;
  pPtr<world::pPicture> disabled_;
  std::string sound_ = "sound:ui/button.mp3";
  bool sound_on_ = true;
};

class pCheckButton : public pButton {
 public:
  pCheckButton();

  const char* className() override { return "pCheckButton"; }
  void handleEvent(world::pEvent* event) override;

  // Stores the group, then notifies with the current checked flag.
  void setGroup(unsigned int group);
  int getGroup() { return group_; }
  // Notifies only when notify is true.
  void setCheck(bool checked, bool notify);
  bool isChecked() { return checked_; }
  void setCheckedImage(const char* path) { checked_picture_->setTexturePath(path); }
  const char* getCheckedImage() { return checked_picture_->getTexturePath(); }
  world::pPicture* getCheckedPictureControl() { return checked_picture_.get(); }

  fcounter_of<pCheckButton> check_counter;

 protected:
  world::pPicture* facePicture() override;

 private:
  void notify();

  int32_t group_ = 0;
  bool checked_ = false;
  pPtr<world::pPicture> checked_picture_;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pButton, zelko::gui::pWindow)
ZELKO_SCRIPT_CLASS(zelko::gui::pCheckButton, zelko::gui::pButton)
