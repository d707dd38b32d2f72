// The engine's armature: owns the display container (a plain scene node the
// slots attach their nodes to) and measures the armature's shown slots.
//
// Ownership: holds one reference to the container; the owner deletes the
// armature (through release() when it may be inside the armature's own
// advance). Threads: main thread.
#pragma once

#include <vector>

#include "armature/armature.h"
#include "foundation/ref.h"
#include "world/object.h"

namespace zelko::armature {

class pSlot;

// The display container the factory makes: a plain scene node that can take
// many of its children off at once. A node's removal searches and shifts
// the child list, so taking every display off one by one (the z-order pass,
// disposal) would cost the square of the display count.
class pArmatureContainer : public world::pObject {
 public:
  // Each node in turn leaves its parent exactly as setParent(nullptr) makes
  // it (deferred release, stamps), at constant cost for children of this
  // container. A node listed twice leaves once and is stamped again.
  void detachInOrder(const std::vector<world::pObject*>& nodes);
};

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
  // As the armature's, with the displays taken off the container at once.
  void updateSlotsZOrder() override;

  virtual world::pObject* getDisplayNode() const { return static_cast<world::pObject*>(display); }
  virtual pSlot* getEngineSlot(const std::string& slotName) const;

 private:
  // The container when it is the factory's kind and every slot an engine
  // slot (whose displays are its nodes); else null.
  pArmatureContainer* engineContainer() const;
};

}  // namespace zelko::armature
