/*
 * Runs an armature's per-frame advance and keeps its bones, slots, name indexes and per-clip
 * timeline bones in step. advanceTime advances the animation, updates bones and slots walking each
 * list from its end, advances shown child armatures by the scaled time, then dispatches the events
 * queued during the step. lockDispose and advanceDepth_ hold back any dispose or delete a listener
 * asks for until the outermost advance ends. addObject and removeObject update boneList, slotList
 * and members_ together, and either enter the new object in a valid name index or mark the index
 * invalid and drop the cached timeline bones, so the next lookup rebuilds them.
 */
#include "armature/armature.h"

#include <algorithm>

#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/skeleton_data.h"

namespace dragonBones {

Armature::Armature(ArmatureData* data, Animation* anim, IEventDispatcher* dispatcher, void* container)
    : armatureData(data), animation(anim), eventDispatcher(dispatcher), display(container) {
  // Gives the animation its way back to this armature.
  if (animation) animation->armature = this;
}

Armature::~Armature() {
  // Deleting inside the armature's own advance is refused by release(); a
  // plain delete here must not be deferred.
  lockDispose = false;
  // lockDispose is cleared first so that dispose does not return early. A second dispose finds
  // animation null and returns, so deleting an already disposed armature frees nothing twice.
  Armature::dispose();
}

void Armature::release() {
  // Inside an advance, both flags are set. delayDispose stops the remaining events from being
  // dispatched, and the outermost advance then deletes the armature.
  if (lockDispose) {
    delayDispose = true;
    delayDelete_ = true;
    return;
  }
  delete this;
}

EventData* Armature::queueEvent(int32_t type) {
  if (!eventDispatcher || !eventDispatcher->hasEvent(type)) return nullptr;
  // Each borrowed event goes back to its pool in advanceTime after dispatch, or in dispose if the
  // armature is disposed first.
  EventData* event = EventData::borrowObject(type);
  event->armature = this;
  eventList.push_back(event);
  return event;
}

void Armature::advanceTime(float passedTime) {
  if (!animation) return;
  ++advanceDepth_;
  // The depth is counted before the lock is taken, so a nested advance leaves the lock for the
  // outer one to clear.
  lockDispose = true;
  animation->advanceTime(passedTime);
  const bool fading = animation->isFading;
  for (size_t i = boneList.size(); i-- > 0;) boneList[i]->update(fading);
  // Child armatures get time scaled by this animation's rate. For example, 0.016 s at a time scale
  // of 2 gives them 0.032 s.
  const float childTime = passedTime * animation->getTimeScale();
  for (size_t i = slotList.size(); i-- > 0;) {
    Slot* slot = slotList[i];
    slot->update();
    if (slot->isShowDisplay && slot->getChildArmature()) slot->getChildArmature()->advanceTime(childTime);
  }
  if (slotsZOrderChanged) updateSlotsZOrder();

  // A listener may queue more events, ask for dispose or release the
  // armature: walk a taken list and stop dispatching once it goes.
  std::vector<EventData*> events;
  // The list is swapped out, so events queued by listeners land in a fresh eventList and wait for
  // the next advance.
  events.swap(eventList);
  for (EventData* event : events) {
    // Once a listener asks for dispose or release, the later events are not dispatched, but each
    // one is still returned to its pool.
    if (!delayDispose && eventDispatcher) eventDispatcher->dispatchEvent(event);
    EventData::returnObject(event);
  }
  // An advance that a listener started inside this one leaves the lock to
  // the outer advance, which is still walking this armature.
  if (--advanceDepth_ > 0) return;
  lockDispose = false;
  // Deletion wins over a pending dispose, because the destructor disposes anyway.
  if (delayDelete_) {
    delete this;
    return;
  }
  if (delayDispose) dispose();
}

void Armature::dispose() {
  // The flag is set before the lock check, so a call made during an advance is remembered and
  // carried out when that advance ends.
  delayDispose = true;
  if (lockDispose || !animation) return;
  animation->dispose();
  delete animation;
  animation = nullptr;
  // Take the lists first: disposing a slot may release child armatures.
  std::vector<Bone*> bones;
  bones.swap(boneList);
  std::vector<Slot*> slots;
  slots.swap(slotList);
  for (Bone* bone : bones) {
    bone->dispose();
    delete bone;
  }
  for (Slot* slot : slots) {
    slot->dispose();
    delete slot;
  }
  // The membership set, indexes and cached timeline bones would otherwise refer to the deleted
  // objects.
  members_.clear();
  timelineBones_.clear();
  boneIndex_ = {};
  slotIndex_ = {};
  for (EventData* event : eventList) EventData::returnObject(event);
  eventList.clear();
  if (eventDispatcher) {
    eventDispatcher->clear();
    delete eventDispatcher;
    eventDispatcher = nullptr;
  }
  display = nullptr;
  userData = nullptr;
}

template <class T>
T* Armature::lookup(name_index& index, const std::vector<T*>& list, const std::string& name) {
  const uint32_t found = lookupIndex(index, list, name);
  return found == name_table::npos ? nullptr : list[found];
}

template <class T>
uint32_t Armature::lookupIndex(name_index& index, const std::vector<T*>& list, const std::string& name) {
  // An empty name never matches, not even an object whose name is empty.
  if (name.empty()) return name_table::npos;
  auto name_of = [&list](uint32_t i) -> std::string_view { return list[i]->name; };
  // At most two passes are made: one rebuild when the index reports a stale entry, then whatever
  // the rebuilt index gives.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!index.valid) {
      index.first.reset(list.size());
      // try_emplace keeps the first object of each name, which matches what a walk of the list
      // would find.
      for (size_t i = 0; i < list.size(); ++i) index.first.try_emplace(list[i]->name, static_cast<uint32_t>(i), name_of);
      index.valid = true;
    }
    bool stale = false;
    const uint32_t found = index.first.find(name, name_of, &stale);
    // An object renamed after it joined: look again from the list.
    if (stale && attempt == 0) {
      index.valid = false;
      continue;
    }
    return found;
  }
  return name_table::npos;
}

Bone* Armature::getBone(const std::string& boneName) const { return lookup(boneIndex_, boneList, boneName); }

const std::vector<Bone*>& Armature::timelineBones(const AnimationData* clip) {
  static const std::vector<Bone*> none;
  if (!clip) return none;
  auto [it, added] = timelineBones_.try_emplace(clip);
  std::vector<Bone*>& bones = it->second;
  // The cache is reused only if it covers every timeline of the clip. For example, 10 cached bones
  // against a clip that now has 12 timelines causes a rebuild.
  if (!added && bones.size() == clip->timelineList.size()) return bones;
  bones.clear();
  bones.reserve(clip->timelineList.size());
  // Timelines of one name find one bone: only the first of them is kept.
  // Marked by the bone's place in the list (a few kilobytes that stay in
  // the cache, where a set of pointers missed it on every timeline).
  std::vector<bool> taken(boneList.size());
  for (const TransformTimeline* timeline : clip->timelineList) {
    const uint32_t found = lookupIndex(boneIndex_, boneList, timeline->name);
    Bone* bone = nullptr;
    // A later timeline naming an already taken bone gets null, so no bone is driven twice by one
    // clip.
    if (found != name_table::npos && !taken[found]) {
      taken[found] = true;
      bone = boneList[found];
    }
    bones.push_back(bone);
  }
  return bones;
}

void Armature::prepareAnimations() {
  if (!animation) return;
  size_t most = 0;
  for (const AnimationData* clip : animation->getAnimationDataList()) {
    if (!clip) continue;
    // Timelines of bones the armature lacks take no state.
    const std::vector<Bone*>& bones = timelineBones(clip);
    // Only timelines with a bone count. Clips matching 30 and 50 bones reserve 100 states.
    most = std::max(most, static_cast<size_t>(std::count_if(bones.begin(), bones.end(), [](Bone* b) { return b; })));
  }
  TimelineState::reservePool(2 * most);
}

Bone* Armature::getBoneByDisplay(const void* value) const {
  Slot* slot = getSlotByDisplay(value);
  return slot ? slot->parent : nullptr;
}

void Armature::addBone(Bone* bone) {
  if (!bone) return;
  // A bone that has a parent leaves it before it joins this armature.
  if (bone->parent) bone->parent->removeChild(bone);
  bone->setArmature(this);
}

void Armature::addBone(Bone* bone, const std::string& parentName) {
  if (!bone) return;
  // If no bone has parentName, the bone is left unattached.
  if (Bone* parent = getBone(parentName)) parent->addChild(bone);
}

void Armature::removeBone(Bone* bone) {
  // Bones of another armature are ignored.
  if (!bone || bone->armature != this) return;
  if (bone->parent) {
    bone->parent->removeChild(bone);
  } else {
    bone->setArmature(nullptr);
  }
}

Bone* Armature::removeBoneByName(const std::string& boneName) {
  Bone* bone = getBone(boneName);
  if (bone) removeBone(bone);
  return bone;
}

Slot* Armature::getSlot(const std::string& slotName) const { return lookup(slotIndex_, slotList, slotName); }

Slot* Armature::getSlotByDisplay(const void* value) const {
  if (!value) return nullptr;
  for (Slot* slot : slotList) {
    if (slot->display == value) return slot;
  }
  return nullptr;
}

void Armature::addSlot(Slot* slot, const std::string& boneName) {
  if (!slot) return;
  if (Bone* bone = getBone(boneName)) bone->addChild(slot);
}

void Armature::removeSlot(Slot* slot) {
  if (!slot || slot->armature != this) return;
  if (slot->parent) {
    slot->parent->removeChild(slot);
  } else {
    slot->setArmature(nullptr);
  }
}

Slot* Armature::removeSlotByName(const std::string& slotName) {
  Slot* slot = getSlot(slotName);
  if (slot) removeSlot(slot);
  return slot;
}

void Armature::replaceSlot(const std::string& boneName, const std::string& oldSlotName, Slot* newSlot) {
  Bone* bone = getBone(boneName);
  if (!bone || !newSlot) return;
  for (Slot* slot : bone->slots) {
    if (slot->name == oldSlotName) {
      // The replacement takes over the old slot's z orders. If no slot of that name exists, it
      // still joins under that name with its own z orders.
      newSlot->originZOrder = slot->originZOrder;
      newSlot->tweenZOrder = slot->tweenZOrder;
      newSlot->offsetZOrder = slot->offsetZOrder;
      removeSlot(slot);
      break;
    }
  }
  newSlot->name = oldSlotName;
  bone->addChild(newSlot);
}

void Armature::sortSlotsByZOrder() {
  std::stable_sort(slotList.begin(), slotList.end(),
                   [](const Slot* a, const Slot* b) { return a->getZOrder() < b->getZOrder(); });
  // Sorting moves slots to new positions, so the stored positions no longer hold.
  slotIndex_.valid = false;
}

void Armature::updateSlotsZOrder() {
  sortSlotsByZOrder();
  for (Slot* slot : slotList) {
    // Every shown display is detached before any is reattached, so reattaching in list order
    // rebuilds the stacking from the lowest z up.
    if (slot->isShowDisplay) slot->detachDisplay();
  }
  for (Slot* slot : slotList) {
    if (slot->isShowDisplay) slot->attachDisplay(display, -1);
  }
  slotsZOrderChanged = false;
}

void Armature::invalidUpdate() {
  for (Bone* bone : boneList) bone->invalidUpdate();
}

void Armature::invalidUpdate(const std::string& boneName) {
  if (Bone* bone = getBone(boneName)) bone->invalidUpdate();
}

// An object appended to a list comes after every other of its name, so an
// index that is valid stays valid once the object is entered where its name
// is new.
void Armature::listed(Bone* bone) {
  // An invalid index is rebuilt in full on the next lookup, so there is nothing to enter.
  if (!boneIndex_.valid) return;
  boneIndex_.first.try_emplace(bone->name, static_cast<uint32_t>(boneList.size() - 1),
                               [this](uint32_t i) -> std::string_view { return boneList[i]->name; });
}

void Armature::listed(Slot* slot) {
  if (!slotIndex_.valid) return;
  slotIndex_.first.try_emplace(slot->name, static_cast<uint32_t>(slotList.size() - 1),
                               [this](uint32_t i) -> std::string_view { return slotList[i]->name; });
}

void Armature::addObject(Object* object) {
  if (auto* bone = dynamic_cast<Bone*>(object)) {
    // An object that is already a member is ignored, so adding it twice lists it once.
    if (!members_.insert(bone)) return;
    boneList.push_back(bone);
    listed(bone);
    // A new bone may match timelines that had no bone before.
    timelineBones_.clear();
    if (deferBoneSort_) return;
    sortBones();
    if (animation) animation->updateAnimationStates();
  } else if (auto* slot = dynamic_cast<Slot*>(object)) {
    if (!members_.insert(slot)) return;
    slotList.push_back(slot);
    listed(slot);
    // Only a child armature present when the slot is added is noted here. Later ones need
    // noteChildArmature.
    if (slot->getChildArmature()) childArmatures_ = true;
  }
}

void Armature::removeObject(Object* object) {
  if (auto* bone = dynamic_cast<Bone*>(object)) {
    if (!members_.erase(bone)) return;
    // members_ has just confirmed the bone is listed, so find cannot return end.
    boneList.erase(std::find(boneList.begin(), boneList.end(), bone));
    // Erasing shifts every later position, so the index is dropped rather than patched.
    boneIndex_.valid = false;
    timelineBones_.clear();
    if (animation) animation->updateAnimationStates();
  } else if (auto* slot = dynamic_cast<Slot*>(object)) {
    if (!members_.erase(slot)) return;
    slotList.erase(std::find(slotList.begin(), slotList.end(), slot));
    slotIndex_.valid = false;
  }
}

void Armature::deferBoneSort(bool on) {
  if (deferBoneSort_ == on) return;
  deferBoneSort_ = on;
  // Turning deferral on does nothing more. Turning it off does the sort and state rebuild that the
  // deferred adds skipped.
  if (on) return;
  sortBones();
  if (animation) animation->updateAnimationStates();
}

void Armature::reserveObjects(size_t bones, size_t slots) {
  members_.reserve(boneList.size() + slotList.size() + bones + slots);
  boneList.reserve(boneList.size() + bones);
  slotList.reserve(slotList.size() + slots);
}

void Armature::sortBones() {
  // Depths from the parents' depths (parents are bones of this list or
  // outside it, counted by walking): linear however deep the chains.
  // Depth by bone address (as a key of the flat table).
  key_table depths;
  depths.reserve(boneList.size());
  std::vector<const Bone*> walk;
  auto key = [](const Bone* bone) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(bone)); };
  // Walks up the parents until it reaches a bone of known depth or passes a root, then numbers the
  // walked bones from the top down. For a chain A, then B, then C with none known: A gets 1, B
  // gets 2, C gets 3. A later child of B stops at B and gets 3. Each bone is walked once.
  auto depth_of = [&](const Bone* bone) {
    int depth = 0;
    for (const Bone* b = bone; b; b = b->parent) {
      const uint32_t known = depths.find(key(b));
      if (known != key_table::npos) {
        depth = static_cast<int>(known);
        break;
      }
      walk.push_back(b);
    }
    for (; !walk.empty(); walk.pop_back()) depths[key(walk.back())] = static_cast<uint32_t>(++depth);
    return static_cast<int>(depths.find(key(bone)));
  };
  std::vector<std::pair<int, Bone*>> sorted;
  sorted.reserve(boneList.size());
  for (Bone* bone : boneList) sorted.emplace_back(depth_of(bone), bone);
  // Sorting by descending depth puts the deepest bones first, and bones of equal depth keep their
  // relative order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::pair<int, Bone*>& a, const std::pair<int, Bone*>& b) { return a.first > b.first; });
  for (size_t i = 0; i < sorted.size(); ++i) boneList[i] = sorted[i].second;
  // Positions changed, so both the name index and the per-clip bone lists must be worked out
  // again.
  boneIndex_.valid = false;
  timelineBones_.clear();
}

void Armature::onFrameReached(Frame* frame, AnimationState* animationState) {
  if (!frame->event.empty()) {
    // The event is filled only if the dispatcher wants this type, since queueEvent gives null
    // otherwise.
    if (EventData* event = queueEvent(EventData::ANIMATION_FRAME_EVENT)) {
      event->animationState = animationState;
      event->name = frame->event;
      event->frame = frame;
    }
  }
  // A frame action starts an animation only when the reaching state has display control.
  if (!frame->action.empty() && animationState->displayControl && animation) {
    animation->gotoAndPlay(frame->action, -1, 0, "", 3, true, true, -1, -1);
  }
}

}  // namespace dragonBones
