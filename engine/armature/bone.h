// The live skeleton's tree objects: the base of bones and slots, and the
// bone, which carries child bones and slots and blends the transforms of the
// timeline states that drive it.
//
// Ownership: the armature owns its bones and slots (it disposes and deletes
// them); parent, armature and timeline-state links are plain pointers.
// Threads: main thread, during the owner's update. Units: design units,
// radians.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armature/geometry.h"

namespace dragonBones {

class Armature;
class Bone;
class Slot;
class Frame;
class TransformFrame;
class TimelineState;
class AnimationState;

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  virtual bool getVisible() { return visible; }
  virtual void setVisible(bool value) { visible = value; }
  virtual Armature* getArmature() { return armature; }
  virtual Bone* getParent() { return parent; }
  virtual const char* kindName() const { return "object"; }
  // Leaves the old armature's lists and joins the new one's.
  virtual void setArmature(Armature* value);
  virtual void setParent(Bone* value) { parent = value; }
  virtual ~Object() = default;
  virtual void dispose();

  bool inheritRotation = false;
  bool inheritScale = false;
  std::string name;
  Transform global;
  Transform origin;
  Transform offset;
  Matrix globalTransformMatrix;
  void* userData = nullptr;  // never set by the engine
  bool visible = true;
  Armature* armature = nullptr;
  Bone* parent = nullptr;
};

class Bone : public Object {
 public:
  Bone();
  ~Bone() override;

  void setVisible(bool value) override;
  const char* kindName() const override { return "bone"; }
  void setArmature(Armature* value) override;
  void dispose() override;

  virtual Slot* firstSlot() { return slots.empty() ? nullptr : slots.front(); }
  virtual const std::vector<Slot*>& getSlots() const { return slots; }
  virtual const std::vector<Bone*>& getBones() const { return children; }
  virtual void invalidUpdate() { needUpdate = 2; }
  // Whether object is a strict descendant of this bone.
  virtual bool contains(const Object* object) const;
  // Throws std::invalid_argument when the child would close a cycle.
  virtual void addChild(Object* object);
  virtual void removeChild(Object* object);
  virtual void update(bool isFading);
  virtual void updateColor(int32_t aOffset, int32_t rOffset, int32_t gOffset, int32_t bOffset, bool colorChanged,
                           float aMultiplier, float rMultiplier, float gMultiplier, float bMultiplier);
  virtual void hideSlots();
  virtual void onFrameReached(TransformFrame* frame, TimelineState* timelineState, AnimationState* animationState,
                              bool crossed);
  // Joins the states list, kept ascending by the states' layers.
  virtual void addTimelineState(TimelineState* state);
  virtual void removeTimelineState(TimelineState* state);
  virtual void blendTimelineStates();

  std::string displayController;
  bool isColorChanged = false;
  int32_t needUpdate = 2;
  Point tweenPivot;
  Transform tween;
  std::vector<Bone*> children;
  std::vector<Slot*> slots;
  std::vector<TimelineState*> timelineStates;
};

// a, b, c, d of m from scales and skews (the engine's fast sine table).
void setSkewMatrix(Matrix& m, float scaleX, float scaleY, float skewX, float skewY);

}  // namespace dragonBones
