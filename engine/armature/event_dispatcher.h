// Passes an armature's events to one engine listener (the armature
// character).
//
// Ownership: the armature owns its dispatcher; the dispatcher never owns
// its listener. Threads: main thread.
#pragma once

#include "armature/event_data.h"

namespace zelko::armature {

class pEventListener {
 public:
  virtual ~pEventListener() = default;
  // typeName is the event type's name ("boneFrameEvent", "complete", ...).
  virtual void onArmatureEvent(const char* typeName, dragonBones::EventData* event) = 0;
};

class pEventDispatcher : public dragonBones::IEventDispatcher {
 public:
  void clear() override { listener_ = nullptr; }
  void dispatchEvent(dragonBones::EventData* event) override;
  // Every type is wanted.
  bool hasEvent(int32_t) const override { return true; }
  void setListener(pEventListener* listener) { listener_ = listener; }
  pEventListener* getListener() const { return listener_; }

 private:
  pEventListener* listener_ = nullptr;
};

}  // namespace zelko::armature
