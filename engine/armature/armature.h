// A live armature: bones (deepest first), slots (ascending z), the queue of
// events raised during an advance, the animation that drives the bones, the
// event dispatcher that receives the events, and the display container
// (owned by the engine subclass).
//
// Bones and slots are found by name through indexes that give what a walk of
// the list gives (the first of that name in list order); an index is rebuilt
// on the next lookup after its list was re-sorted or lost a member. An
// object's name must not change while it belongs to an armature.
//
// Ownership: owns its bones, slots, animation and dispatcher; refers to its
// armature data without owning it. An armature must not be deleted while it
// advances: dispose asked for during advanceTime (from an event listener)
// waits until the advance ends, and release() does the same for deletion.
// Threads: main thread. Units: seconds.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "armature/bone.h"
#include "armature/event_data.h"
#include "armature/name_table.h"
#include "armature/slot.h"
#include "armature/world_clock.h"

namespace dragonBones {

class ArmatureData;
class AnimationData;
class Animation;

class Armature : public IAnimatable {
 public:
  // Takes ownership of animation and dispatcher; display is the engine's.
  Armature(ArmatureData* armatureData, Animation* animation, IEventDispatcher* eventDispatcher, void* display);
  Armature(const Armature&) = delete;
  Armature& operator=(const Armature&) = delete;
  ~Armature() override;

  void advanceTime(float passedTime) override;
  virtual const std::vector<Bone*>& getBones() const { return boneList; }
  virtual const std::vector<Slot*>& getSlots() const { return slotList; }
  virtual ArmatureData* getArmatureData() const { return armatureData; }
  virtual Animation* getAnimation() const { return animation; }
  virtual void* getDisplay() const { return display; }
  virtual IEventDispatcher* getEventDispatcher() const { return eventDispatcher; }
  virtual Rectangle getBoundingBox() = 0;
  virtual void dispose();
  virtual Bone* getBone(const std::string& boneName) const;
  virtual Bone* getBoneByDisplay(const void* value) const;
  virtual void addBone(Bone* bone);
  virtual void addBone(Bone* bone, const std::string& parentName);
  virtual void removeBone(Bone* bone);
  virtual Bone* removeBoneByName(const std::string& boneName);
  virtual Slot* getSlot(const std::string& slotName) const;
  virtual Slot* getSlotByDisplay(const void* value) const;
  virtual void addSlot(Slot* slot, const std::string& boneName);
  virtual void removeSlot(Slot* slot);
  virtual Slot* removeSlotByName(const std::string& slotName);
  virtual void replaceSlot(const std::string& boneName, const std::string& oldSlotName, Slot* newSlot);
  virtual void updateSlotsZOrder();
  virtual void invalidUpdate();
  virtual void invalidUpdate(const std::string& boneName);
  virtual void addObject(Object* object);
  virtual void removeObject(Object* object);
  virtual void sortBones();
  virtual void onFrameReached(Frame* frame, AnimationState* animationState);

  // While on, added bones are listed but the list is neither re-sorted nor
  // are the animation states rebuilt; switching it off does both once. The
  // factory builds its bones this way: adding n leaf bones one by one would
  // sort the list n times. Adding only leaves gives the order a sort after
  // every addition gives.
  void deferBoneSort(bool on);
  // Makes room for count bones and slots in all, so that building a large
  // armature does not regrow its lists and membership set step by step.
  void reserveObjects(size_t bones, size_t slots);

  // Deletes the armature now, or, inside its own advanceTime, when that
  // advance ends (the owner must not touch it afterwards either way).
  void release();
  bool isLocked() const { return lockDispose; }
  // Queues an event of the type when the dispatcher wants it; the caller
  // fills the record. Null when not wanted.
  EventData* queueEvent(int32_t type);
  // For each timeline of the clip, in order, the bone getBone gives for its
  // name, or null when there is none or an earlier timeline of the clip
  // names the same bone. Worked out once per clip and kept until a bone
  // joins, leaves or the bones are re-sorted, so that starting an animation
  // does not look every bone up by name again.
  const std::vector<Bone*>& timelineBones(const AnimationData* clip);
  // Readies the armature's animations for play: works out each one's
  // timeline bones, and makes sure the process holds spare timeline states
  // for two fades of the largest (a switch, and another during its fade).
  // The factory calls it once the armature is built, so that a game's
  // play() neither looks every bone up by name nor touches fresh memory:
  // on an armature of 40,000 bones those were most of what a first play
  // cost, the fresh memory alone up to ten milliseconds on a virtual
  // machine.
  void prepareAnimations();
  // Whether a slot of this armature may show a child armature: set once one
  // has shown one while in the armature, never cleared. Starting an
  // animation passes it on to the child armatures, and a large armature
  // without any need not look at every slot for them on every play.
  bool mayHaveChildArmatures() const { return childArmatures_; }
  void noteChildArmature() { childArmatures_ = true; }

  std::string name;
  void* userData = nullptr;  // never set by the engine
  bool slotsZOrderChanged = false;
  bool delayDispose = false;
  bool lockDispose = false;
  std::vector<Bone*> boneList;
  std::vector<Slot*> slotList;
  std::vector<EventData*> eventList;
  ArmatureData* armatureData = nullptr;
  Animation* animation = nullptr;
  IEventDispatcher* eventDispatcher = nullptr;
  void* display = nullptr;

 protected:
  // The slot list in ascending z order (equal z keep their order).
  void sortSlotsByZOrder();

 private:
  // Name -> position of the first object of that name in the list; valid
  // false when the list changed in a way that may move or change it.
  struct name_index {
    name_table first;
    bool valid = false;
  };
  template <class T>
  static T* lookup(name_index& index, const std::vector<T*>& list, const std::string& name);
  // The position in list of what lookup finds, name_table::npos for none.
  template <class T>
  static uint32_t lookupIndex(name_index& index, const std::vector<T*>& list, const std::string& name);
  // Enters the object just appended to its list in a valid index.
  void listed(Bone* bone);
  void listed(Slot* slot);

  bool delayDelete_ = false;
  // How many advanceTime calls of this armature are running: a listener may
  // advance it again, and only the outermost advance may clear lockDispose
  // and carry out a dispose or delete asked for meanwhile.
  int advanceDepth_ = 0;
  bool deferBoneSort_ = false;
  bool childArmatures_ = false;
  // Bones and slots of boneList and slotList, for membership tests.
  pointer_set members_;
  mutable name_index boneIndex_;
  mutable name_index slotIndex_;
  std::unordered_map<const AnimationData*, std::vector<Bone*>> timelineBones_;
};

}  // namespace dragonBones
