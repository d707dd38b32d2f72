// A running instance of one animation (its time, play count, layer, group
// and fade), and the per-bone timeline states it drives. Both are recycled
// through process-wide pools that are never freed before exit.
//
// Threads: main thread. Units: seconds in the interfaces, whole
// milliseconds inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armature/geometry.h"

namespace dragonBones {

class Armature;
class AnimationData;
class Bone;
class TransformTimeline;
class AnimationState;

class TimelineState {
 public:
  TimelineState() = default;
  TimelineState(const TimelineState&) = delete;
  TimelineState& operator=(const TimelineState&) = delete;
  virtual ~TimelineState() = default;

  static TimelineState* borrowObject();
  static void returnObject(TimelineState* state);
  static size_t poolSize();
  // Makes sure the pool holds at least count states: what it lacks is made
  // at once, in one block (never freed, like every pooled state).
  static void reservePool(size_t count);

  void fadeIn(Bone* bone, AnimationState* animationState, TransformTimeline* timeline);
  // progress: the animation state's time over its total time.
  void update(float progress);
  // Forgets bone, state and timeline (and leaves the bone's list).
  void clear();

  // The bone's name is the timeline's (read from it: a copy in every state
  // was a string per bone of each animation started, an allocation each
  // for a long name).
  bool blendEnabled = false;
  bool isComplete = false;
  bool tweenTransform = false;
  bool tweenScale = false;
  bool tweenColor = false;
  int32_t currentTime = -1;
  int32_t currentFrameIndex = -1;
  int32_t currentFramePosition = 0;
  int32_t currentFrameDuration = 0;
  int32_t totalTime = 0;
  float weight = 1;
  float tweenEasing = 30;
  int32_t updateMode = 2;
  Transform transform;
  Transform durationTransform;
  Transform originTransform;
  Point pivot;
  Point durationPivot;
  Point originPivot;
  ColorTransform durationColor;
  Bone* bone = nullptr;
  AnimationState* animationState = nullptr;
  TransformTimeline* timeline = nullptr;

 private:
  void updateSingleFrame();
  void updateMultipleFrame(float progress);
  void updateToNextFrame(int32_t currentPlayTimes);
  void updateTween();
  void applyStaticColor();

  bool pooled_ = false;  // in the free list
};

class AnimationState {
 public:
  AnimationState() = default;
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;
  virtual ~AnimationState() = default;

  static AnimationState* borrowObject();
  static void returnObject(AnimationState* state);
  static size_t poolSize();

  void fadeIn(Armature* armature, AnimationData* clip, int32_t playTimes, bool pausePlayhead, float fadeInTime,
              float timeScale);
  void fadeOut(bool pausePlayhead, float fadeOutTime);
  // Advances by dt seconds (times this state's time scale); true when the
  // state has finished fading out and should be removed.
  bool advanceTime(float passedTime);
  void play() { isPlaying = true; }
  void stop() { isPlaying = false; }
  void setCurrentTime(float seconds);
  void setPlayTimes(int32_t value);
  // Drops timeline states of missing bones, adds states for new ones.
  void updateTimelineStates();
  void clear();
  // Queues an event of type on the armature (when its dispatcher wants it).
  void queueEvent(int32_t type);

  bool additiveBlending = false;
  bool autoTween = true;
  bool autoFadeOut = false;
  bool displayControl = true;
  bool lastFrameAutoTween = true;
  float autoFadeOutTime = 0;
  float weight = 1;
  std::string name;
  bool isPlaying = false;
  bool isComplete = false;
  bool isFadeOut = false;
  bool pausePlayheadInFade = false;
  int32_t currentPlayTimes = 0;
  int32_t layer = 0;
  int32_t playTimes = 0;
  int32_t currentTime = -1;
  int32_t currentFrameIndex = -1;
  int32_t currentFramePosition = 0;
  int32_t currentFrameDuration = 0;
  int32_t totalTime = 0;
  float time = 0;
  float timeScale = 1;
  float fadeWeight = 0;
  float fadeTotalWeight = 1;
  float fadeCurrentTime = 0;
  float fadeTotalTime = 0;
  float fadeBeginTime = 0;
  std::string group;
  int32_t fadeState = 0;
  std::vector<TimelineState*> timelineStateList;
  std::vector<std::string> mixingTransforms;
  AnimationData* clip = nullptr;
  Armature* armature = nullptr;

 private:
  void advanceFadeTime(float passedTime);
  void advanceTimelinesTime(float passedTime);
  void updateMainTimeline(bool complete);

  bool pooled_ = false;  // in the free list
};

// The play-count arithmetic shared by animation and timeline states: from a
// time t (ms), the play count and the total time (ms), whether the play is
// complete, which play it is in (at least 1) and the time within it.
struct PlayPosition {
  bool complete = false;
  int32_t playTimes = 1;
  int32_t time = 0;
};
PlayPosition computePlayPosition(int64_t t, int32_t playTimes, int32_t totalTime);
// A float time in seconds as whole milliseconds, saturated to 32 bits.
int32_t secondsToMilliseconds(float seconds);

}  // namespace dragonBones
