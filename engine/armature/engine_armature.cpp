/*
 * Connects the generic armature to engine scene nodes. pArmature holds a reference to its
 * container node, disposes now or defers while inside its own advance, measures its shown slots
 * and reorders their displays. When the container is a pArmatureContainer and every slot is a
 * pSlot, disposal and the z-order pass take all display nodes off in one detachInOrder call
 * instead of one search per node.
 */
#include "armature/engine_armature.h"

#include <algorithm>

#include "armature/armature_slot.h"
#include "armature/name_table.h"
#include "foundation/log.h"

namespace zelko::armature {

// Example: children A, B, C, D with nodes B, D leave kept as A, C. B then leaves a list holding
// only B, D leaves a list holding only D, and the list ends as A, C.
void pArmatureContainer::detachInOrder(const std::vector<world::pObject*>& nodes) {
  dragonBones::pointer_set leaving;
  leaving.reserve(nodes.size());
  for (world::pObject* node : nodes) {
    if (node && node->getParent() == this) leaving.insert(node);
  }
  // The children that stay keep their order; the list holds only the node
  // that leaves while it leaves, so the removal finds it first and shifts
  // nothing.
  std::vector<pPtr<world::pObject>> all;
  all.swap(children_);
  std::vector<pPtr<world::pObject>> kept;
  // leaving holds only distinct children, and min keeps the subtraction from going below zero.
  kept.reserve(all.size() - std::min(all.size(), leaving.size()));
  for (pPtr<world::pObject>& child : all) {
    if (!leaving.contains(child.get())) kept.push_back(std::move(child));
  }
  // Erasing from leaving lets a node listed twice stand alone in the list only once; every node
  // still gets setParent(nullptr).
  for (world::pObject* node : nodes) {
    if (!node) continue;
    if (leaving.erase(node)) {
      children_.clear();
      children_.emplace_back(node);
    }
    node->setParent(nullptr);
  }
  children_ = std::move(kept);
}

pArmature::pArmature(dragonBones::ArmatureData* data, dragonBones::Animation* anim,
                     dragonBones::IEventDispatcher* dispatcher, world::pObject* container)
    : dragonBones::Armature(data, anim, dispatcher, container) {
  // Balanced by release_ref in dispose.
  if (container) container->add_ref();
}

pArmature::~pArmature() {
  log_message("armature", "destroy armature %s", name.c_str());
  // Clearing the lock makes dispose run now instead of being deferred.
  lockDispose = false;
  pArmature::dispose();
}

dragonBones::Rectangle pArmature::getBoundingBox() {
  bool any = false;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  for (dragonBones::Slot* slot : slotList) {
    if (!slot->getVisible() || !slot->isShowDisplay) continue;
    dragonBones::Rectangle box = slot->getBoundingBox();
    // The first box seeds the bounds. Boxes (0, 0, 10, 10) and (5, -5, 10, 10) give min (0, -5),
    // max (15, 10), so the result is (0, -5, 15, 15).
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
  // The batched detach runs only while animation is set and the container and slots are of the
  // engine kinds.
  if (pArmatureContainer* own = animation ? engineContainer() : nullptr) {
    // The image nodes leave the container as each slot's disposal would
    // take them off, all at once.
    std::vector<world::pObject*> nodes;
    for (dragonBones::Slot* slot : slotList) {
      for (const dragonBones::Slot::DisplayEntry& entry : slot->getDisplayList()) {
        // Entries without a display object, or whose second value is 1, are left out.
        if (entry.first && entry.second != 1) nodes.push_back(static_cast<world::pObject*>(entry.first));
      }
    }
    own->detachInOrder(nodes);
  }
  dragonBones::Armature::dispose();
  // The container, read before the base disposal, is unparented and its reference released only
  // after the slots are gone.
  if (container) {
    container->setParent(nullptr);
    container->release_ref();
  }
  display = nullptr;
}

pArmatureContainer* pArmature::engineContainer() const {
  auto* container = dynamic_cast<pArmatureContainer*>(static_cast<world::pObject*>(display));
  if (!container) return nullptr;
  for (dragonBones::Slot* slot : slotList) {
    if (!dynamic_cast<pSlot*>(slot)) return nullptr;  // a slot of another kind detaches itself
  }
  return container;
}

void pArmature::updateSlotsZOrder() {
  pArmatureContainer* container = engineContainer();
  if (!container) {
    dragonBones::Armature::updateSlotsZOrder();
    return;
  }
  // After sorting, the shown nodes leave together and attach again in sorted order, giving the
  // same result as each slot's detach and attach.
  sortSlotsByZOrder();
  std::vector<world::pObject*> shown;
  for (dragonBones::Slot* slot : slotList) {
    if (slot->isShowDisplay) shown.push_back(static_cast<pSlot*>(slot)->node.get());
  }
  // What each slot's detachDisplay does, for all of them at once.
  container->detachInOrder(shown);
  for (dragonBones::Slot* slot : slotList) {
    if (slot->isShowDisplay) slot->attachDisplay(display, -1);
  }
  slotsZOrderChanged = false;
}

pSlot* pArmature::getEngineSlot(const std::string& slotName) const {
  return dynamic_cast<pSlot*>(getSlot(slotName));
}

}  // namespace zelko::armature
