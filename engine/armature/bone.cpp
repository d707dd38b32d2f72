/*
 * Implements the live skeleton tree. An Object moves between armatures' object lists. A Bone keeps
 * its child bones and slots, refuses links that would form a cycle, and carries its armature down
 * to every descendant. On each update a bone blends its timeline states into tween, combines
 * origin, offset and tween, and places the result in its parent's global matrix, so a parent must
 * update before its children within a frame. Frame callbacks switch the slots' displays, z order
 * and visibility, queue bone events and start animations on child armatures.
 */
#include "armature/bone.h"

#include <algorithm>
#include <stdexcept>

#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/armature.h"
#include "armature/skeleton_data.h"
#include "armature/slot.h"
#include "foundation/math.h"

namespace dragonBones {

// Column (a, b) is the x axis turned by skewY and scaled by scaleX, and column (c, d) is the y
// axis turned by skewX and scaled by scaleY; with both skews at 0 this gives a = scaleX, d =
// scaleY and b = c = 0.
void setSkewMatrix(Matrix& m, float scaleX, float scaleY, float skewX, float skewY) {
  float sin_x, cos_x, sin_y, cos_y;
  zelko::sincos_lookup(skewX, &sin_x, &cos_x);
  zelko::sincos_lookup(skewY, &sin_y, &cos_y);
  m.a = scaleX * cos_y;
  m.b = scaleX * sin_y;
  m.c = -scaleY * sin_x;
  m.d = scaleY * cos_x;
}

// Leaves the old armature's object list before joining the new one, so setting the same armature
// again removes the object and adds it back.
void Object::setArmature(Armature* value) {
  if (armature) armature->removeObject(this);
  armature = value;
  if (armature) armature->addObject(this);
}

void Object::dispose() {
  armature = nullptr;
  parent = nullptr;
  userData = nullptr;
}

// Tween scales start at 0 because update adds them to the origin scales, so a bone that no
// timeline has touched keeps its origin scale.
Bone::Bone() {
  inheritRotation = true;
  inheritScale = false;
  tween.scaleX = 0;
  tween.scaleY = 0;
}

Bone::~Bone() { Bone::dispose(); }

// Only this bone's own links are dropped: its children and slots leave the lists here but are not
// disposed or unparented.
void Bone::dispose() {
  Object::dispose();
  children.clear();
  slots.clear();
  // The states belong to their animation state; they only forget this bone.
  for (TimelineState* state : timelineStates) state->bone = nullptr;
  timelineStates.clear();
}

// An unchanged value returns early, so the slots are told only of a real change.
void Bone::setVisible(bool value) {
  if (visible == value) return;
  visible = value;
  for (Slot* slot : slots) slot->applyVisible(value);
}

// Carries the armature through the whole subtree, because each child bone repeats this for its own
// children and slots.
void Bone::setArmature(Armature* value) {
  Object::setArmature(value);
  for (Bone* child : children) child->setArmature(value);
  for (Slot* slot : slots) slot->setArmature(value);
}

bool Bone::contains(const Object* object) const {
  if (!object || object == this) return false;
  // A bone without children contains nothing (the common case of a new
  // bone, which spares a walk to the root).
  if (children.empty() && slots.empty()) return false;
  // Walks up from object's parent to the root; meeting this bone on the way means object lies
  // beneath it.
  for (const Bone* p = object->parent; p; p = p->parent) {
    if (p == this) return true;
  }
  return false;
}

void Bone::addChild(Object* object) {
  if (!object) return;
  auto* bone = dynamic_cast<Bone*>(object);
  // Adding a bone that already holds this one as a descendant would close a loop, and the parent
  // walk in contains would then never end.
  if (object == this || (bone && bone->contains(this))) {
    throw std::invalid_argument(
        "An Bone cannot be added as a child to itself or one of its children (or children's children, etc.)");
  }
  // Leaving the old parent first keeps an object in only one bone's list; an Object that is
  // neither a bone nor a slot joins no list but still takes this parent and armature.
  if (object->parent) object->parent->removeChild(object);
  if (bone) {
    children.push_back(bone);
  } else if (auto* slot = dynamic_cast<Slot*>(object)) {
    slots.push_back(slot);
  }
  object->setParent(this);
  object->setArmature(armature);
}

void Bone::removeChild(Object* object) {
  if (!object) return;
  if (auto* bone = dynamic_cast<Bone*>(object)) {
    auto it = std::find(children.begin(), children.end(), bone);
    // An object not listed here returns untouched and keeps whatever parent and armature it has.
    if (it == children.end()) return;
    children.erase(it);
  } else if (auto* slot = dynamic_cast<Slot*>(object)) {
    auto it = std::find(slots.begin(), slots.end(), slot);
    if (it == slots.end()) return;
    slots.erase(it);
  } else {
    return;
  }
  object->setParent(nullptr);
  object->setArmature(nullptr);
}

// The counter drops on each call. The bone recomputes when the counter was 2 or more
// (invalidUpdate), while fading, or when its parent recomputed this frame, which leaves the
// parent's counter at 1. Otherwise the counter ends at 0 or below and last frame's global values
// stay. Example: after invalidUpdate under a settled parent, the bone recomputes once and the next
// call leaves its counter at 0.
void Bone::update(bool isFading) {
  const int32_t old = needUpdate--;
  if (old <= 1 && !isFading) {
    if (!parent || parent->needUpdate <= 0) return;
  }
  needUpdate = 1;
  blendTimelineStates();

  // Local values come from origin plus the tween just blended, multiplied by offset for scale and
  // adding offset elsewhere.
  global.scaleX = (origin.scaleX + tween.scaleX) * offset.scaleX;
  global.scaleY = (origin.scaleY + tween.scaleY) * offset.scaleY;
  const float x = origin.x + offset.x + tween.x;
  const float y = origin.y + offset.y + tween.y;
  global.skewX = origin.skewX + offset.skewX + tween.skewX;
  global.skewY = origin.skewY + offset.skewY + tween.skewY;
  // The local position goes through the parent's matrix, so the parent must already have updated
  // this frame; a parent at tx = 10 with an identity a to d turns x = 5 into global.x = 15.
  if (parent) {
    const Matrix& p = parent->globalTransformMatrix;
    global.x = p.tx + x * p.a + y * p.c;
    global.y = p.ty + y * p.d + x * p.b;
    if (inheritRotation) {
      global.skewX += parent->global.skewX;
      global.skewY += parent->global.skewY;
    }
    if (inheritScale) {
      global.scaleX *= parent->global.scaleX;
      global.scaleY *= parent->global.scaleY;
    }
  } else {
    global.x = x;
    global.y = y;
  }
  // The matrix takes its scales from offset alone, while global keeps the combined scales for
  // children that inherit them.
  setSkewMatrix(globalTransformMatrix, offset.scaleX, offset.scaleY, global.skewX, global.skewY);
  globalTransformMatrix.tx = global.x;
  globalTransformMatrix.ty = global.y;
}

void Bone::updateColor(int32_t aOffset, int32_t rOffset, int32_t gOffset, int32_t bOffset, bool colorChanged,
                       float aMultiplier, float rMultiplier, float gMultiplier, float bMultiplier) {
  for (Slot* slot : slots) {
    slot->applyDisplayColor(aOffset, rOffset, gOffset, bOffset, aMultiplier, rMultiplier, gMultiplier, bMultiplier);
  }
  isColorChanged = colorChanged;
}

// Iterating over a copy keeps the loop valid even if selectDisplay changes this bone's slot list.
void Bone::hideSlots() {
  for (Slot* slot : std::vector<Slot*>(slots)) slot->selectDisplay(-1);
}

void Bone::onFrameReached(TransformFrame* frame, TimelineState* timelineState, AnimationState* animationState,
                          bool /*crossed*/) {
  // Frames drive the slots only when the state has display control, displayController is empty or
  // names this animation, and the timeline still has weight after blending.
  if (!animationState->displayControl) return;
  if (!displayController.empty() && animationState->name != displayController) return;
  if (timelineState->weight <= 0) return;
  for (Slot* slot : std::vector<Slot*>(slots)) {
    slot->selectDisplay(frame->displayIndex);
    slot->applyVisible(frame->visible);
    // Z order follows the frame only when the frame shows a display, and any change marks the
    // armature for re-sorting.
    if (frame->displayIndex >= 0 && frame->zOrder != slot->tweenZOrder) {
      slot->tweenZOrder = frame->zOrder;
      if (armature) armature->slotsZOrderChanged = true;
    }
  }
  if (!frame->event.empty() && armature) {
    // When queueEvent returns null, no record is filled.
    if (EventData* event = armature->queueEvent(EventData::BONE_FRAME_EVENT)) {
      event->bone = this;
      event->animationState = animationState;
      event->name = frame->event;
      event->frame = frame;
    }
  }
  // A frame action restarts that animation on every child armature held by this bone's slots.
  if (!frame->action.empty()) {
    for (Slot* slot : std::vector<Slot*>(slots)) {
      if (Armature* child = slot->getChildArmature()) {
        child->getAnimation()->gotoAndPlay(frame->action, -1, 0, "", 3, true, true, -1, -1);
      }
    }
  }
}

void Bone::addTimelineState(TimelineState* state) {
  // A state that is already listed is ignored, so it is never blended twice.
  if (std::find(timelineStates.begin(), timelineStates.end(), state) != timelineStates.end()) return;
  // Room for the states of a switch between animations (the one fading
  // out, the one fading in and one asked for meanwhile) from the start, in
  // the smallest block the heap hands out: otherwise the first play of a
  // large armature grows the list of every bone, one allocation each.
  if (timelineStates.capacity() == 0) timelineStates.reserve(3);
  // After every state of a lower or the same layer: most often the end.
  if (timelineStates.empty() || timelineStates.back()->animationState->layer <= state->animationState->layer) {
    timelineStates.push_back(state);
    return;
  }
  // upper_bound places the new state after every state of the same layer: layers 0, 0, 2 with a
  // new layer 1 give 0, 0, 1, 2.
  auto it = std::upper_bound(timelineStates.begin(), timelineStates.end(), state,
                             [](const TimelineState* a, const TimelineState* b) {
                               return a->animationState->layer < b->animationState->layer;
                             });
  timelineStates.insert(it, state);
}

void Bone::removeTimelineState(TimelineState* state) {
  auto it = std::find(timelineStates.begin(), timelineStates.end(), state);
  if (it != timelineStates.end()) timelineStates.erase(it);
}

// Replaces tween with a weighted sum of the states; with no states, the previous tween stays as it
// was.
void Bone::blendTimelineStates() {
  const size_t count = timelineStates.size();
  if (count == 0) return;
  // A single state takes the product of its fade and animation weights directly, without the
  // blendEnabled check.
  if (count == 1) {
    TimelineState* state = timelineStates[0];
    const float weight = state->animationState->fadeWeight * state->animationState->weight;
    state->weight = weight;
    tween.x = state->transform.x * weight;
    tween.y = state->transform.y * weight;
    tween.skewX = state->transform.skewX * weight;
    tween.skewY = state->transform.skewY * weight;
    tween.scaleX = state->transform.scaleX * weight;
    tween.scaleY = state->transform.scaleY * weight;
    tweenPivot.x = state->pivot.x * weight;
    tweenPivot.y = state->pivot.y * weight;
    return;
  }
  float x = 0, y = 0, skew_x = 0, skew_y = 0, scale_x = 0, scale_y = 0, pivot_x = 0, pivot_y = 0;
  float remaining = 1, used = 0;
  int32_t layer = timelineStates.back()->animationState->layer;
  // Walks from the highest layer down. On each layer change the weight used so far comes off the
  // remaining share, or the walk stops once used reaches it. Example: layers 2, 1, 0 with weights
  // 0.7, 1, 1 give 0.7, then 0.3 (remaining 1 - 0.7), then 0 at layer 0, since used 1.0 is at
  // least 0.3.
  for (size_t i = count; i-- > 0;) {
    TimelineState* state = timelineStates[i];
    AnimationState* animation = state->animationState;
    if (animation->layer != layer) {
      if (used >= remaining) {
        state->weight = 0;
        break;
      }
      remaining -= used;
      layer = animation->layer;
    }
    const float weight = remaining * animation->fadeWeight * animation->weight;
    state->weight = weight;
    // A state with zero weight or blending off keeps its computed weight but adds nothing and uses
    // none of the share.
    if (weight != 0 && state->blendEnabled) {
      x += state->transform.x * weight;
      y += state->transform.y * weight;
      skew_x += state->transform.skewX * weight;
      skew_y += state->transform.skewY * weight;
      scale_x += state->transform.scaleX * weight;
      scale_y += state->transform.scaleY * weight;
      pivot_x += state->pivot.x * weight;
      pivot_y += state->pivot.y * weight;
      used += weight;
    }
  }
  tween.x = x;
  tween.y = y;
  tween.skewX = skew_x;
  tween.skewY = skew_y;
  tween.scaleX = scale_x;
  tween.scaleY = scale_y;
  tweenPivot.x = pivot_x;
  tweenPivot.y = pivot_y;
}

}  // namespace dragonBones
