/*
 * Engine slot that places its current display node under the armature's container, applies the
 * bone's global transform and visibility to it, and releases its display list. Image entries hold
 * one counted reference each, and child-armature entries are released as armatures.
 */
#include "armature/armature_slot.h"

#include <algorithm>
#include <vector>

#include "armature/armature.h"
#include "armature/armature_node.h"

namespace zelko::armature {

pSlot::~pSlot() { pSlot::dispose(); }

// The list is released before the base dispose, and the node handle is cleared last, after
// anything the base may still reach through it.
void pSlot::dispose() {
  releaseDisplayList();
  dragonBones::Slot::dispose();
  node = nullptr;
}

dragonBones::Rectangle pSlot::getBoundingBox() {
  if (childArmature) return childArmature->getBoundingBox();
  if (auto* armature_node = dynamic_cast<pArmatureNode*>(node.get())) return armature_node->getBoundingBox();
  return {};
}

// -1 means there is no display node; z is truncated to an integer.
int32_t pSlot::displayZIndex() { return node ? static_cast<int32_t>(node->getZ(false)) : -1; }

void pSlot::attachDisplay(void* container, int32_t zIndex) {
  if (!container || !node) return;
  node->setParent(nullptr);
  node->setParent(static_cast<world::pObject*>(container));
  // z is set after re-parenting, and collectDrawList splits the container's sorted children at z
  // 0.
  node->setZ(zIndex);
}

void pSlot::detachDisplay() {
  if (node) node->setParent(nullptr);
}

// Only the slot's own handle goes: the node stays in the display list (and
// keeps the list's reference), so that showing it again finds it alive.
void pSlot::releaseCurrentDisplay() {
  if (node) node->setParent(nullptr);
  node = nullptr;
}

void pSlot::releaseDisplayList() {
  std::vector<world::pObject*> released;
  std::vector<DisplayEntry> list;
  // Swapping first leaves displayList empty throughout the loop, so anything reached through
  // release sees no entries.
  list.swap(displayList);
  for (DisplayEntry& entry : list) {
    if (!entry.first) continue;
    // Tag 1 marks a child armature and tag 0 an image, matching the pairs buildSlots creates.
    if (entry.second == 1) {
      auto* child = static_cast<dragonBones::Armature*>(entry.first);
      if (child == childArmature) {
        childArmature = nullptr;
        display = nullptr;
        node = nullptr;
      }
      child->release();
    } else {
      auto* object = static_cast<world::pObject*>(entry.first);
      // A node listed twice is released once, so [A, A, B] drops one reference from A and one from
      // B.
      if (std::find(released.begin(), released.end(), object) != released.end()) continue;
      released.push_back(object);
      if (object == display) display = nullptr;
      object->setParent(nullptr);
      object->release_ref();
    }
    entry.first = nullptr;
  }
}

void pSlot::setDisplayNode(void* value) { node = static_cast<world::pObject*>(value); }

void pSlot::applyBlendMode(int32_t mode) {
  if (!childArmature) return;
  for (dragonBones::Slot* slot : childArmature->getSlots()) {
    slot->blendMode = mode;
    slot->applyBlendMode(mode);
  }
}

void pSlot::applyVisible(bool value) {
  if (node) node->showSelf(value);
}

// Child-armature containers get scale and position only; skew applies just to armature nodes.
void pSlot::applyDisplayTransform() {
  if (!node) return;
  node->setScale(global.scaleX, global.scaleY);
  node->setPosition(global.x, global.y);
  if (auto* armature_node = dynamic_cast<pArmatureNode*>(node.get())) {
    armature_node->skewX = global.skewX;
    armature_node->skewY = global.skewY;
  }
}

}  // namespace zelko::armature
