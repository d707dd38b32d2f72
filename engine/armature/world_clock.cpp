/*
 * Steps each listed animatable by one shared step, max(passed, 0) times timeScale, which is also
 * added to time. remove only nulls an entry and sets dirty, so removing an entry mid-step shifts
 * no index the loop walks; the holes are compacted after the loop. The list owns nothing, and
 * dispose and clear just empty it.
 */
#include "armature/world_clock.h"

#include <algorithm>

namespace dragonBones {

WorldClock WorldClock::clock;

WorldClock::~WorldClock() { dispose(); }

void WorldClock::advanceTime(float passedTime) {
  if (!isPlaying) return;
  // Example: passed 0.5 at timeScale 2 gives dt 1; passed -0.5 gives 0.
  float dt = std::max(passedTime, 0.0f) * timeScale;
  time += dt;
  if (animatableList.empty()) return;
  // By index: an entry may add or remove entries while it advances.
  for (size_t i = 0; i < animatableList.size(); ++i) {
    if (animatableList[i]) animatableList[i]->advanceTime(dt);
  }
  if (dirty) {
    animatableList.erase(std::remove(animatableList.begin(), animatableList.end(), nullptr), animatableList.end());
    dirty = false;
  }
}

void WorldClock::dispose() { animatableList.clear(); }

bool WorldClock::contains(const IAnimatable* animatable) const {
  return animatable && std::find(animatableList.begin(), animatableList.end(), animatable) != animatableList.end();
}

void WorldClock::add(IAnimatable* animatable) {
  if (animatable && !contains(animatable)) animatableList.push_back(animatable);
}

void WorldClock::remove(IAnimatable* animatable) {
  if (!animatable) return;
  auto it = std::find(animatableList.begin(), animatableList.end(), animatable);
  if (it == animatableList.end()) return;
  *it = nullptr;
  dirty = true;
}

void WorldClock::clear() { animatableList.clear(); }

}  // namespace dragonBones
