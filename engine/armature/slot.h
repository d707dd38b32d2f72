// A slot shows one display at a time out of its display list: an image
// display (kind 0) or a child armature (kind 1). The engine's slot (see
// engine_slot.h) implements the display hooks that move, attach and release
// the scene nodes.
//
// Ownership: the slot's display list entries belong to the engine slot's
// release rules; the slot data is the parsed data's. Threads: main thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "armature/bone.h"

namespace dragonBones {

class SlotData;

class Slot : public Object {
 public:
  // A display pointer and its kind (0 image display, 1 child armature).
  using DisplayEntry = std::pair<void*, int32_t>;

  Slot();
  ~Slot() override;

  void setVisible(bool value) override;
  const char* kindName() const override { return "slot"; }
  void setArmature(Armature* value) override;
  void dispose() override;

  virtual int32_t getDisplayIndex() const { return displayIndex; }
  virtual float getZOrder() const { return originZOrder + tweenZOrder + offsetZOrder; }
  virtual void setZOrder(float value);
  virtual void* getDisplay() const { return display; }
  virtual void setDisplay(void* value, int32_t kind, bool disposeExisting);
  virtual Armature* getChildArmature() const { return childArmature; }
  virtual void setChildArmature(Armature* value, bool disposeExisting);
  virtual const std::vector<DisplayEntry>& getDisplayList() const { return displayList; }
  virtual void setDisplayList(const std::vector<DisplayEntry>& list, bool disposeExisting);
  virtual Rectangle getBoundingBox() = 0;
  virtual void update();
  // Shows the display at index (clamped to the list), or hides for < 0.
  virtual void selectDisplay(int32_t index);
  virtual void refreshDisplay(bool disposeExisting);
  virtual void syncChildAnimation();
  virtual void playChildAnimation();
  virtual void stopChildAnimation();

  // Display hooks.
  virtual int32_t displayZIndex() = 0;
  virtual void attachDisplay(void* container, int32_t zIndex) = 0;
  virtual void detachDisplay() = 0;
  virtual void releaseCurrentDisplay() = 0;
  virtual void releaseDisplayList() = 0;
  virtual void setDisplayNode(void* value) = 0;
  virtual void applyDisplayColor(int32_t aOffset, int32_t rOffset, int32_t gOffset, int32_t bOffset,
                                 float aMultiplier, float rMultiplier, float gMultiplier, float bMultiplier) = 0;
  virtual void applyBlendMode(int32_t mode) = 0;
  virtual void applyVisible(bool value) = 0;
  virtual void applyDisplayTransform() = 0;

  bool isShowDisplay = false;
  int32_t displayIndex = -1;
  float originZOrder = 0;
  float tweenZOrder = 0;
  float offsetZOrder = 0;
  int32_t blendMode = 10;
  std::vector<DisplayEntry> displayList;
  SlotData* slotData = nullptr;
  void* display = nullptr;
  Armature* childArmature = nullptr;
};

}  // namespace dragonBones
