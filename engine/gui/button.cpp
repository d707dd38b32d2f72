#include "gui/button.h"

#include <vector>

#include "foundation/engine_context.h"
#include "gui/gui_hooks.h"
#include "world/world.h"

namespace zelko::gui {

namespace {

// A new event of type et_other with node as target, through the world's
// event entry; nothing without a world.
void send(world::pObject* node, uint32_t code) {
  world::pWorld* w = engine_context().world();
  if (!w) return;
  world::pEvent e;
  e.type = world::et_other;
  e.code = code;
  e.target = node;
  w->onEvent(&e);
}

}  // namespace

pButton::pButton() : pressed_(new world::pPicture()), disabled_(new world::pPicture()) { getPictureControl(); }

bool pButton::passClickGuard(world::pEvent* event) const {
  // Frames are the unsigned frame counter kept as int32: the difference is
  // taken in the counter's arithmetic, so it stays the number of frames in
  // between when the counter passes 2^31 (where the int32 copies turn
  // negative and a signed difference overflows) or wraps.
  const int32_t since =
      static_cast<int32_t>(static_cast<uint32_t>(event->frame) - static_cast<uint32_t>(last_click_frame));
  return !(event->code == world::ec_mouse_click && last_click_frame != 0 && since < 6);
}

void pButton::handleEvent(world::pEvent* event) {
  pPtr<pButton> keep(this);
  if (event->code == world::ec_mouse_click) {
    if (!passClickGuard(event)) return;
    last_click_frame = event->frame;
  }
  if (event->target == this && event->code == world::ec_mouse_left_up && sound_on_ && sound_.size() > 4) {
    play_sound(sound_.c_str());
  }
  pWindow::handleEvent(event);
}

world::pPicture* pButton::facePicture() {
  switch (visualState()) {
    case 3: return disabled_->getTexturePath() ? disabled_.get() : picture_.get();
    case 2: return pressed_->getTexturePath() ? pressed_.get() : picture_.get();
    default: return picture_.get();
  }
}

void pButton::submitRenderItem(world::pRenderContext* rc) {
  getPictureControl();
  queuePicture(facePicture(), rc);
}

pCheckButton::pCheckButton() : checked_picture_(new world::pPicture()) {}

world::pPicture* pCheckButton::facePicture() {
  getPictureControl();
  if (visualState() == 2) return pressed_.get();
  return checked_ ? checked_picture_.get() : picture_.get();
}

void pCheckButton::handleEvent(world::pEvent* event) {
  // A listener may drop the last reference to this button.
  pPtr<pCheckButton> keep(this);
  if (!passClickGuard(event)) return;
  if (event->target == this && event->code == world::ec_mouse_click) {
    if (!checked_) {
      checked_ = true;
      notify();
    } else if (group_ == 0) {
      checked_ = false;
      notify();
    }
  }
  pButton::handleEvent(event);
}

void pCheckButton::setGroup(unsigned int group) {
  pPtr<pCheckButton> keep(this);
  group_ = static_cast<int32_t>(group);
  notify();
}

void pCheckButton::setCheck(bool checked, bool notify_now) {
  pPtr<pCheckButton> keep(this);
  checked_ = checked;
  if (notify_now) notify();
}

void pCheckButton::notify() {
  send(this, world::ec_select_change);
  if (group_ == 0 || !checked_) return;
  send(this, world::ec_checked);
  auto* parent = dynamic_cast<pWindow*>(getParent());
  if (!parent) return;
  // Listeners may change the tree: walk a counted copy of the siblings.
  std::vector<pPtr<world::pObject>> siblings(parent->children().begin(), parent->children().end());
  for (auto& node : siblings) {
    auto* other = dynamic_cast<pCheckButton*>(node.get());
    if (!other || other == this || other->group_ != group_) continue;
    other->checked_ = false;
    send(other, world::ec_select_change);
  }
}

}  // namespace zelko::gui
