#include "armature/engine_armature.h"

#include <algorithm>

#include "armature/armature_slot.h"
#include "foundation/log.h"

namespace zelko::armature {

pArmature::pArmature(dragonBones::ArmatureData* data, dragonBones::Animation* anim,
                     dragonBones::IEventDispatcher* dispatcher, world::pObject* container)
    : dragonBones::Armature(data, anim, dispatcher, container) {
  if (container) container->add_ref();
}

pArmature::~pArmature() {
  log_message("armature", "destroy armature %s", name.c_str());
  lockDispose = false;
  pArmature::dispose();
}

dragonBones::Rectangle pArmature::getBoundingBox() {
  bool any = false;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (dragonBones::Slot* slot : slotList) {
    if (!slot->getVisible() || !slot->isShowDisplay) continue;
    dragonBones::Rectangle box = slot->getBoundingBox();
    if (!any) {
      min_x = box.x;
      min_y = box.y;
      max_x = box.x + box.width;
      max_y = box.y + box.height;
      any = true;
    } else {
      min_x = std::min(min_x, box.x);
      min_y = std::min(min_y, box.y);
      max_x = std::max(max_x, box.x + box.width);
      max_y = std::max(max_y, box.y + box.height);
    }
  }
  if (!any) return {};
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

void pArmature::dispose() {
  if (lockDispose) {
    // Inside the armature's own advance: the advance disposes at its end.
    delayDispose = true;
    return;
  }
  auto* container = static_cast<world::pObject*>(display);
  dragonBones::Armature::dispose();
  if (container) {
    container->setParent(nullptr);
    container->release_ref();
  }
  display = nullptr;
}

pSlot* pArmature::getEngineSlot(const std::string& slotName) const {
  return dynamic_cast<pSlot*>(getSlot(slotName));
}

}  // namespace zelko::armature
