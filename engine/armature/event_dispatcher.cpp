/*
 * Forwards each event with its type name, when both listener and event exist.
 */
#include "armature/event_dispatcher.h"

namespace zelko::armature {

void pEventDispatcher::dispatchEvent(dragonBones::EventData* event) {
  if (listener_ && event) listener_->onArmatureEvent(dragonBones::EventData::typeName(event), event);
}

}  // namespace zelko::armature
