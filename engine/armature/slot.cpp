/*
 * Keeps a slot's displays in step with its bone and armature: displayList holds (pointer, kind)
 * entries, and displayIndex chooses one. refreshDisplay detaches the current display, releases it
 * or its child armature, then attaches the chosen one and reapplies blend mode, visibility and
 * transform. Kind 1 marks a child armature, whose animation is started when shown and stopped when
 * hidden or replaced. update composes the slot's global transform from the parent bone. Whenever a
 * display is attached without a known z index, the armature's slotsZOrderChanged flag is raised so
 * its slots are re-stacked.
 */
#include "armature/slot.h"

#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/armature.h"
#include "armature/skeleton_data.h"

namespace dragonBones {

Slot::Slot() {
  inheritRotation = true;
  inheritScale = true;
}

Slot::~Slot() { Slot::dispose(); }

void Slot::dispose() {
  Object::dispose();
  displayList.clear();
  slotData = nullptr;
  display = nullptr;
  childArmature = nullptr;
}

void Slot::setVisible(bool value) {
  if (visible == value) return;
  visible = value;
  applyVisible(value);
}

void Slot::setArmature(Armature* value) {
  Object::setArmature(value);
  if (!armature) {
    detachDisplay();
  } else {
    // Joining an armature attaches the display with no z index, so a re-stack is requested.
    armature->slotsZOrderChanged = true;
    attachDisplay(armature->display, -1);
  }
}

void Slot::setZOrder(float value) {
  if (getZOrder() == value) return;
  // Only the offset is stored. Example: value 5 with origin 2 and tween 1 stores offset 2, so
  // origin + tween + offset is 5.
  offsetZOrder = value - originZOrder - tweenZOrder;
  if (armature) armature->slotsZOrderChanged = true;
}

void Slot::setDisplay(void* value, int32_t kind, bool disposeExisting) {
  // A hidden slot (negative index) is shown again at entry 0.
  if (displayIndex < 0) {
    isShowDisplay = true;
    displayIndex = 0;
  }
  // The list grows with null entries up to the index being set.
  if (static_cast<size_t>(displayIndex) >= displayList.size()) displayList.resize(displayIndex + 1, {nullptr, 0});
  // Setting the same pointer again does nothing, not even a refresh.
  if (displayList[displayIndex].first == value) return;
  displayList[displayIndex] = {value, kind};
  refreshDisplay(disposeExisting);
}

// Kind 1 is the child-armature kind that refreshDisplay checks for.
void Slot::setChildArmature(Armature* value, bool disposeExisting) { setDisplay(value, 1, disposeExisting); }

void Slot::setDisplayList(const std::vector<DisplayEntry>& list, bool disposeExisting) {
  if (displayIndex < 0) {
    isShowDisplay = true;
    displayIndex = 0;
  }
  if (disposeExisting) {
    releaseDisplayList();
    display = nullptr;
    childArmature = nullptr;
  }
  displayList = list;
  const int32_t previous = displayIndex;
  // Resetting the index makes selectDisplay see a change and refresh even when previous is
  // unchanged. With an empty list it returns first, and the index stays -1.
  displayIndex = -1;
  selectDisplay(previous);
}

void Slot::update() {
  // Nothing is recomputed unless the parent bone has a pending update (needUpdate above zero).
  if (!parent || parent->needUpdate <= 0) return;
  const Bone* bone = parent;
  const Matrix& m = bone->globalTransformMatrix;
  const float x = origin.x + offset.x + bone->tweenPivot.x;
  const float y = origin.y + offset.y + bone->tweenPivot.y;
  // The local point is scaled by the bone's global scale, then mapped through its matrix. Example:
  // an identity matrix, bone scaleX 2, x 3 and y 0 give global.x = tx + 6.
  global.x = m.tx + x * m.a * bone->global.scaleX + y * m.c * bone->global.scaleY;
  global.y = m.ty + y * m.d * bone->global.scaleY + x * m.b * bone->global.scaleX;
  globalTransformMatrix.tx = global.x;
  globalTransformMatrix.ty = global.y;
  global.skewX = origin.skewX + offset.skewX;
  global.skewY = origin.skewY + offset.skewY;
  if (inheritRotation) {
    global.skewX += bone->global.skewX;
    global.skewY += bone->global.skewY;
  }
  global.scaleX = origin.scaleX * offset.scaleX;
  global.scaleY = origin.scaleY * offset.scaleY;
  if (inheritScale) {
    global.scaleX *= bone->global.scaleX;
    global.scaleY *= bone->global.scaleY;
  }
  setSkewMatrix(globalTransformMatrix, global.scaleX, global.scaleY, global.skewX, global.skewY);
  applyDisplayTransform();
}

void Slot::selectDisplay(int32_t index) {
  if (index < 0) {
    if (isShowDisplay) {
      isShowDisplay = false;
      detachDisplay();
      syncChildAnimation();
    }
    return;
  }
  if (displayList.empty()) return;
  // Too large an index picks the last entry: with three displays, 7 becomes 2.
  if (static_cast<size_t>(index) >= displayList.size()) index = static_cast<int32_t>(displayList.size()) - 1;
  if (index != displayIndex) {
    isShowDisplay = true;
    displayIndex = index;
    refreshDisplay(false);
    if (slotData && static_cast<size_t>(index) < slotData->displayDataList.size()) {
      // The slot's origin follows the chosen display's transform when the slot data describes that
      // display.
      origin = slotData->displayDataList[index]->transform;
    }
  } else if (!isShowDisplay) {
    isShowDisplay = true;
    if (armature) {
      armature->slotsZOrderChanged = true;
      attachDisplay(armature->display, -1);
    }
    syncChildAnimation();
  }
}

void Slot::refreshDisplay(bool disposeExisting) {
  // The old z index is read before detaching so that the new display takes the same place. It is
  // -1 when there was no display, which leads to a re-stack once the new one is attached.
  const int32_t zIndex = display ? displayZIndex() : -1;
  detachDisplay();
  // With disposeExisting only a child armature is released; otherwise the current display goes
  // through releaseCurrentDisplay.
  if (disposeExisting) {
    if (childArmature) {
      Armature* child = childArmature;
      childArmature = nullptr;
      display = nullptr;
      child->release();
    }
  } else if (display) {
    releaseCurrentDisplay();
  }
  display = nullptr;
  // childArmature still holds the old child here unless it was released above, so the old child's
  // animation is stopped before it is dropped.
  stopChildAnimation();

  childArmature = nullptr;
  if (displayIndex >= 0 && static_cast<size_t>(displayIndex) < displayList.size()) {
    const DisplayEntry& entry = displayList[displayIndex];
    if (entry.first) {
      if (entry.second == 1) {
        childArmature = static_cast<Armature*>(entry.first);
        display = childArmature->display;
        if (armature) armature->noteChildArmature();
      } else {
        display = entry.first;
      }
    }
  }
  playChildAnimation();
  setDisplayNode(display);
  if (display) {
    if (armature && isShowDisplay) {
      attachDisplay(armature->display, zIndex);
      if (zIndex < 0) armature->slotsZOrderChanged = true;
    }
    // 10 is BLEND_NORMAL: a slot blend mode other than normal wins, otherwise the slot data's mode
    // is used.
    if (blendMode != 10) {
      applyBlendMode(blendMode);
    } else if (slotData) {
      applyBlendMode(slotData->blendMode);
    }
    applyVisible(visible);
    applyDisplayTransform();
  }
}

void Slot::syncChildAnimation() {
  if (isShowDisplay) {
    playChildAnimation();
  } else {
    stopChildAnimation();
  }
}

void Slot::playChildAnimation() {
  if (!childArmature) return;
  Animation* own = armature ? armature->getAnimation() : nullptr;
  AnimationState* last = own ? own->getLastAnimationState() : nullptr;
  Animation* child = childArmature->getAnimation();
  if (!child) return;
  // The child picks up the parent armature's last animation by name when it has one; otherwise it
  // just plays.
  if (last && child->hasAnimation(last->name)) {
    child->gotoAndPlay(last->name, -1, 0, "", 3, true, true, -1, -1);
  } else {
    child->play();
  }
}

void Slot::stopChildAnimation() {
  if (!childArmature) return;
  Animation* child = childArmature->getAnimation();
  if (!child) return;
  child->stop();
  child->lastAnimationState = nullptr;
}

}  // namespace dragonBones
