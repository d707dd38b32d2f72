// The event record that animations and bones queue on their armature and
// the armature hands to its event dispatcher, its process-wide pool, and the
// dispatcher interface.
//
// Ownership: records live in the pool or in one armature's queue; the pool
// is never freed before exit. The pointers in a record are not owned.
// Threads: main thread.
#pragma once

#include <cstdint>
#include <string>

namespace dragonBones {

class Armature;
class Bone;
class AnimationState;
class Frame;

class EventData {
 public:
  enum EventType : int32_t {
    Z_ORDER_UPDATED = 0,
    ANIMATION_FRAME_EVENT = 1,
    BONE_FRAME_EVENT = 2,
    SOUND = 3,
    FADE_IN = 4,
    FADE_OUT = 5,
    START = 6,
    COMPLETE = 7,
    LOOP_COMPLETE = 8,
    FADE_IN_COMPLETE = 9,
    FADE_OUT_COMPLETE = 10,
  };

  EventData() = default;
  EventData(const EventData&) = delete;
  EventData& operator=(const EventData&) = delete;
  virtual ~EventData() = default;

  // The name of the event's type ("error" outside 0..10).
  static const char* typeName(const EventData* event);
  static const char* typeName(int32_t type);

  // A record from the pool (or a new one) with the given type.
  static EventData* borrowObject(int32_t type);
  // Puts a record back (once) and clears its pointers; the texts stay.
  static void returnObject(EventData* event);
  // Records waiting in the pool (tests).
  static size_t poolSize();

  std::string name;
  std::string sound;
  Armature* armature = nullptr;
  Bone* bone = nullptr;
  AnimationState* animationState = nullptr;
  Frame* frame = nullptr;
  int32_t type = 0;

 private:
  bool pooled_ = false;  // in the free list
};

class IEventDispatcher {
 public:
  virtual ~IEventDispatcher() = default;
  // Forgets the receiver.
  virtual void clear() = 0;
  virtual void dispatchEvent(EventData* event) = 0;
  // Whether events of the type are wanted (only those are queued).
  virtual bool hasEvent(int32_t type) const = 0;
};

// Shapes a progress p in [0, 1] by an easing code (see the .cpp).
float getEaseValue(float p, float easing);

}  // namespace dragonBones
