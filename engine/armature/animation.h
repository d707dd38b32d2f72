// Plays an armature's animation data: each gotoAndPlay starts an animation
// state; several states may run and cross-fade; advanceTime steps them and
// removes those that finished fading out.
//
// Ownership: owned by its armature; states come from and go back to the
// process-wide pool; the animation data belongs to the parsed data.
// Threads: main thread. Units: seconds.
#pragma once

#include <string>
#include <vector>

namespace dragonBones {

class Armature;
class AnimationData;
class AnimationState;

class Animation {
 public:
  Animation() = default;
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  virtual bool isPlaying() const;
  virtual bool isComplete() const;
  virtual const std::vector<std::string>& getAnimationList() const { return animationList; }
  virtual AnimationState* getLastAnimationState() const { return lastAnimationState; }
  virtual float getTimeScale() const { return timeScale; }
  // A negative scale becomes 1.
  virtual void setTimeScale(float value);
  virtual const std::vector<AnimationData*>& getAnimationDataList() const { return animationDataList; }
  virtual void setAnimationDataList(const std::vector<AnimationData*>& list);
  virtual ~Animation();
  virtual void dispose();
  // The new state, or null (and a printed line) for an unknown name.
  virtual AnimationState* gotoAndPlay(const std::string& animationName, int playTimes = -1, int layer = 0,
                                      const std::string& group = "", int fadeOutMode = 3, bool pauseFadeOut = true,
                                      bool pauseFadeIn = true, float fadeInTime = -1, float duration = -1);
  virtual AnimationState* gotoAndStop(const std::string& animationName, int layer = 0, const std::string& group = "",
                                      int fadeOutMode = 3, float time = 0, float normalizedTime = -1,
                                      float fadeInTime = 0, float duration = -1);
  virtual void play();
  virtual void stop() { isPlaying_ = false; }
  virtual bool getIsPlayingFlag() const { return isPlaying_; }
  virtual void advanceTime(float passedTime);
  virtual bool hasAnimation(const std::string& animationName) const;
  virtual AnimationState* getState(const std::string& stateName, int layer = 0) const;
  virtual void addState(AnimationState* state);
  virtual void removeState(AnimationState* state);
  virtual void updateAnimationStates();

  bool tweenEnabled = true;
  bool isFading = false;
  float timeScale = 1;
  std::vector<std::string> animationList;
  std::vector<AnimationData*> animationDataList;
  std::vector<AnimationState*> animationStateList;
  Armature* armature = nullptr;
  AnimationState* lastAnimationState = nullptr;

 private:
  bool isPlaying_ = false;
  // How many advances of this animation are running (a frame action may
  // start an animation inside one).
  int advancing_ = 0;
};

}  // namespace dragonBones
