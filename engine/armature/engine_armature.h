// The engine's armature: owns the display container (a plain scene node the
// slots attach their nodes to) and measures the armature's shown slots.
//
// Ownership: holds one reference to the container; the owner deletes the
// armature (through release() when it may be inside the armature's own
// advance). Threads: main thread.
#pragma once

#include "armature/armature.h"
#include "foundation/ref.h"
#include "world/object.h"

namespace zelko::armature {

class pSlot;

class pArmature : public dragonBones::Armature {
 public:
  // Takes a reference to container.
  pArmature(dragonBones::ArmatureData* armatureData, dragonBones::Animation* animation,
            dragonBones::IEventDispatcher* eventDispatcher, world::pObject* container);
  ~pArmature() override;

  // The union of the boxes of the visible slots that show their display;
  // (0, 0, 0, 0) when none does.
  dragonBones::Rectangle getBoundingBox() override;
  void dispose() override;

  virtual world::pObject* getDisplayNode() const { return static_cast<world::pObject*>(display); }
  virtual pSlot* getEngineSlot(const std::string& slotName) const;
};

}  // namespace zelko::armature
