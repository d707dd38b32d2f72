// The engine's slot: moves, shows, orders and releases the scene nodes of
// its displays under the armature's display container.
//
// Ownership: node is a counted handle to the current display node. Each
// image node in the display list carries one reference for the list,
// dropped (once per distinct node) when the list is released; child
// armatures in the list belong to the slot and are deleted with the list.
// Threads: main thread.
#pragma once

#include "armature/slot.h"
#include "foundation/ref.h"
#include "world/object.h"

namespace zelko::armature {

class pSlot : public dragonBones::Slot {
 public:
  pSlot() = default;
  ~pSlot() override;

  void dispose() override;
  dragonBones::Rectangle getBoundingBox() override;

  int32_t displayZIndex() override;
  void attachDisplay(void* container, int32_t zIndex) override;
  void detachDisplay() override;
  void releaseCurrentDisplay() override;
  void releaseDisplayList() override;
  void setDisplayNode(void* value) override;
  void applyDisplayColor(int32_t, int32_t, int32_t, int32_t, float, float, float, float) override {}
  void applyBlendMode(int32_t mode) override;
  void applyVisible(bool value) override;
  void applyDisplayTransform() override;

  world::pObject* getNode() const { return node.get(); }

  pPtr<world::pObject> node;
};

}  // namespace zelko::armature
