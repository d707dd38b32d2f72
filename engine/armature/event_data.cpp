#include "armature/event_data.h"

#include <cmath>
#include <vector>

namespace dragonBones {

namespace {
// Never freed: records may still be returned during static destruction.
std::vector<EventData*>& pool() {
  static auto* list = new std::vector<EventData*>();
  return *list;
}
}  // namespace

const char* EventData::typeName(int32_t type) {
  static const char* const names[] = {"zorderUpdate", "animationFrameEvent", "boneFrameEvent", "sound",
                                      "fadeIn",       "fadeOut",             "start",          "complete",
                                      "loopComplete", "fadeInComplete",      "fadeOutComplete"};
  if (static_cast<uint32_t>(type) > 10u) return "error";
  return names[type];
}

const char* EventData::typeName(const EventData* event) { return event ? typeName(event->type) : "error"; }

EventData* EventData::borrowObject(int32_t type) {
  EventData* event;
  if (pool().empty()) {
    event = new EventData();
  } else {
    event = pool().back();
    pool().pop_back();
    event->pooled_ = false;
  }
  event->type = type;
  return event;
}

void EventData::returnObject(EventData* event) {
  if (!event) return;
  // The flag stands for a search of the free list (quadratic when a frame
  // queues many events).
  if (!event->pooled_) {
    pool().push_back(event);
    event->pooled_ = true;
  }
  event->armature = nullptr;
  event->bone = nullptr;
  event->animationState = nullptr;
  event->frame = nullptr;
}

size_t EventData::poolSize() { return pool().size(); }

// e > 1: a half cosine (ease in and out) by e - 1; 0 < e <= 1: ease out by e;
// e < 0: ease in by -e; e = 0: linear.
float getEaseValue(float p, float e) {
  if (e == 0) return p;
  float v, w;
  if (e > 1) {
    v = 0.5f * (1.0f - std::cos(p * 3.1415927f));
    w = e - 1;
  } else if (e > 0) {
    v = 1.0f - (1.0f - p) * (1.0f - p);
    w = e;
  } else {
    v = p * p;
    w = -e;
  }
  return p + w * (v - p);
}

}  // namespace dragonBones
