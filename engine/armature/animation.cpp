#include "armature/animation.h"

#include <algorithm>
#include <cmath>

#include "armature/animation_state.h"
#include "armature/armature.h"
#include "armature/skeleton_data.h"
#include "foundation/log.h"

namespace dragonBones {

Animation::~Animation() { Animation::dispose(); }

bool Animation::isPlaying() const { return isPlaying_ && !isComplete(); }

bool Animation::isComplete() const {
  if (!lastAnimationState) return true;
  if (!lastAnimationState->isComplete) return false;
  for (const AnimationState* state : animationStateList) {
    if (!state->isComplete) return false;
  }
  return true;
}

void Animation::setTimeScale(float value) { timeScale = (value < 0 || std::isnan(value)) ? 1 : value; }

void Animation::setAnimationDataList(const std::vector<AnimationData*>& list) {
  animationDataList = list;
  animationList.clear();
  for (const AnimationData* data : animationDataList) animationList.push_back(data->name);
}

void Animation::dispose() {
  animationDataList.clear();
  std::vector<AnimationState*> states;
  states.swap(animationStateList);
  for (AnimationState* state : states) AnimationState::returnObject(state);
  armature = nullptr;
  lastAnimationState = nullptr;
}

AnimationState* Animation::gotoAndPlay(const std::string& animationName, int playTimes, int layer,
                                       const std::string& group, int fadeOutMode, bool pauseFadeOut,
                                       bool pauseFadeIn, float fadeInTime, float duration) {
  AnimationData* data = nullptr;
  for (AnimationData* d : animationDataList) {
    if (d->name == animationName) {
      data = d;
      break;
    }
  }
  if (!data) {
    zelko::log_message("armature", "no animation %s", animationName.c_str());
    return nullptr;
  }
  isFading = true;
  isPlaying_ = true;
  if (!(fadeInTime >= 0)) fadeInTime = data->fadeTime < 0 ? 0.3f : data->fadeTime;
  float ratio;
  if (duration < 0 || data->duration <= 0) {
    // An animation without length plays at its own scale whatever length
    // was asked for.
    ratio = data->scale < 0 ? 1.0f : data->scale;
  } else {
    ratio = duration * 1000.0f / static_cast<float>(data->duration);
  }
  const float stateScale = ratio == 0 ? 999.99994f : 1.0f / ratio;
  if (playTimes < 0) playTimes = data->playTimes;

  for (AnimationState* state : std::vector<AnimationState*>(animationStateList)) {
    bool fade = false;
    switch (fadeOutMode) {
      case 0: break;
      case 1: fade = state->layer == layer; break;
      case 2: fade = state->group == group; break;
      case 4: fade = true; break;
      default: fade = state->layer == layer && state->group == group; break;
    }
    if (!fade) continue;
    // A state fading in that no time has reached yet (not advanced since it
    // started, or advanced only at time scale 0) has shown nothing: it goes
    // at once instead of fading out from weight 0. An armature that is not
    // advanced (its scene paused) or frozen at time scale 0 while a game
    // keeps switching animations would otherwise keep every state it was
    // given, each with a timeline state per bone, until time moves again.
    // Inside an advance the state stays: the advance walks the states it
    // began with by position.
    if (advancing_ == 0 && state->fadeWeight == 0 && !state->isFadeOut) {
      removeState(state);
      continue;
    }
    state->fadeOut(pauseFadeOut, fadeInTime);
  }

  AnimationState* state = AnimationState::borrowObject();
  lastAnimationState = state;
  state->layer = layer;
  state->group = group;
  state->fadeIn(armature, data, playTimes, pauseFadeIn, fadeInTime, stateScale);
  addState(state);

  if (armature && armature->mayHaveChildArmatures()) {
    // The slots are walked from a copy, taken only when a child armature is
    // found: a large armature would copy its whole slot list on every play.
    const std::vector<Slot*>& slots = armature->getSlots();
    size_t first = 0;
    while (first < slots.size() && !slots[first]->getChildArmature()) ++first;
    if (first < slots.size()) {
      for (Slot* slot : std::vector<Slot*>(slots.begin() + static_cast<std::ptrdiff_t>(first), slots.end())) {
        Armature* child = slot->getChildArmature();
        if (child && child->getAnimation() && child->getAnimation()->hasAnimation(animationName)) {
          child->getAnimation()->gotoAndPlay(animationName, -1, 0, "", 3, true, true, fadeInTime, -1);
        }
      }
    }
  }
  return lastAnimationState;
}

AnimationState* Animation::gotoAndStop(const std::string& animationName, int layer, const std::string& group,
                                       int fadeOutMode, float time, float normalizedTime, float fadeInTime,
                                       float duration) {
  AnimationState* state = getState(animationName, layer);
  if (!state) state = gotoAndPlay(animationName, -1, layer, group, fadeOutMode, true, true, fadeInTime, duration);
  if (!state) return nullptr;
  if (normalizedTime >= 0) {
    state->setCurrentTime(normalizedTime * static_cast<float>(state->totalTime) * 0.001f);
  } else {
    state->setCurrentTime(time);
  }
  state->stop();
  return state;
}

void Animation::play() {
  if (animationDataList.empty()) return;
  if (!lastAnimationState) {
    gotoAndPlay(animationList.front(), -1, 0, "", 3, true, true, -1, -1);
  } else {
    isPlaying_ = true;
  }
}

void Animation::advanceTime(float passedTime) {
  if (!isPlaying_) return;
  const float dt = passedTime * timeScale;
  isFading = false;
  ++advancing_;
  // Only the states that were running when the advance began: a frame
  // action may start a state (even of the same animation, whose first frame
  // would start another), and a new state begins with the next advance.
  size_t count = animationStateList.size();
  size_t i = 0;
  while (i < count && i < animationStateList.size()) {
    AnimationState* state = animationStateList[i];
    if (state->advanceTime(dt)) {
      removeState(state);
      --count;
      continue;
    }
    if (state->fadeState != 2) isFading = true;
    ++i;
  }
  for (; i < animationStateList.size(); ++i) {
    if (animationStateList[i]->fadeState != 2) isFading = true;
  }
  --advancing_;
}

bool Animation::hasAnimation(const std::string& animationName) const {
  for (const AnimationData* data : animationDataList) {
    if (data->name == animationName) return true;
  }
  return false;
}

AnimationState* Animation::getState(const std::string& stateName, int layer) const {
  for (size_t i = animationStateList.size(); i-- > 0;) {
    AnimationState* state = animationStateList[i];
    if (state->name == stateName && state->layer == layer) return state;
  }
  return nullptr;
}

void Animation::addState(AnimationState* state) {
  if (std::find(animationStateList.begin(), animationStateList.end(), state) == animationStateList.end()) {
    animationStateList.push_back(state);
  }
}

void Animation::removeState(AnimationState* state) {
  auto it = std::find(animationStateList.begin(), animationStateList.end(), state);
  if (it == animationStateList.end()) return;
  animationStateList.erase(it);
  AnimationState::returnObject(state);
  if (state == lastAnimationState) {
    lastAnimationState = animationStateList.empty() ? nullptr : animationStateList.back();
  }
}

void Animation::updateAnimationStates() {
  for (AnimationState* state : animationStateList) state->updateTimelineStates();
}

}  // namespace dragonBones
