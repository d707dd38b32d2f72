/*
 * Plays armature clips through pooled animation states and timeline states. An AnimationState owns
 * its fade weight and playhead, walks the clip's main timeline for frame callbacks, and drives one
 * TimelineState per bone timeline; each timeline state computes its bone's transform and color
 * between two keyframes. Both kinds come from process-wide free lists that are never freed, and a
 * pooled_ flag marks membership so a return costs constant time. The order is fadeIn, which sets
 * timing and builds timeline states through updateTimelineStates, then advanceTime, which steps
 * the fade first and the timelines only while the fade weight is nonzero, queuing events on the
 * armature. Time is kept in whole milliseconds and mapped into a play by computePlayPosition.
 */
#include "armature/animation_state.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "armature/animation.h"
#include "armature/armature.h"
#include "armature/event_data.h"
#include "armature/skeleton_data.h"

namespace dragonBones {

namespace {
// Never freed: states may still be returned during static destruction.
std::vector<AnimationState*>& state_pool() {
  static auto* list = new std::vector<AnimationState*>();
  return *list;
}
std::vector<TimelineState*>& timeline_pool() {
  // Same leaked-list pattern as the animation state pool; reservePool fills this list from large
  // blocks.
  static auto* list = new std::vector<TimelineState*>();
  return *list;
}
// The blocks the pool made its states in, kept so that they stay reachable.
std::vector<void*>& timeline_blocks() {
  static auto* list = new std::vector<void*>();
  return *list;
}
// Memory for a block of bytes that is never freed. A large block (the states
// of a large armature: 12 MB for 40,000 bones) is fresh memory, and touched
// page by page it cost a quarter of a second on a virtual machine; in huge
// pages it comes in a few faults.
void* block_memory(size_t bytes) {
  // 2 MiB, the huge page size assumed here; anything smaller goes through operator new.
  constexpr size_t huge = size_t{2} << 20;
  if (bytes < huge) return ::operator new(bytes);
  // Rounds up to a whole number of 2 MiB units, which aligned_alloc needs as the size is a
  // multiple of the alignment: 3 MiB plus one byte becomes 4 MiB.
  const size_t rounded = (bytes + huge - 1) & ~(huge - 1);
  void* memory = std::aligned_alloc(huge, rounded);
  // Turned into the same failure operator new reports, so callers handle one kind.
  if (!memory) throw std::bad_alloc();
  // Only advice: without huge pages the block is ordinary memory.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}
// One step of a playhead's walk over n frames from the frame at index
// (position and duration taken from it): true when the walk enters the frame
// now at index, false when it stops there.
bool nextFrame(int32_t& index, int32_t time, int32_t position, int32_t duration, int32_t n, bool complete) {
  // A negative index means no frame has been entered yet, so the first step enters frame 0
  // whatever the time.
  if (index < 0) {
    index = 0;
    return true;
  }
  // The time still falls in the current frame: for a frame at 100 lasting 50, a time of 120 stays
  // and 150 moves on.
  if (time >= position && time < position + duration) return false;
  // Past the last frame a completed play stays on the last frame; otherwise the walk wraps to
  // frame 0. Callers bound the walk to n steps, so wrapping cannot spin.
  if (++index >= n) {
    if (complete) {
      index = n - 1;
      return false;
    }
    index = 0;
  }
  return true;
}

}  // namespace

int32_t secondsToMilliseconds(float seconds) {
  const float ms = seconds * 1000.0f;
  // Catches NaN (which fails every comparison) and values below the int range; NaN maps to 0, too
  // small saturates at INT_MIN.
  if (!(ms > static_cast<float>(INT_MIN))) return std::isnan(ms) ? 0 : INT_MIN;
  // The float of INT_MAX is 2^31, so anything at or above it saturates instead of overflowing the
  // cast; the cast below truncates toward zero.
  if (!(ms < static_cast<float>(INT_MAX))) return INT_MAX;
  return static_cast<int32_t>(ms);
}

// The time within the play and which play it is. A total time of 0 (an
// animation without length) is at its start, in its first play, and complete
// unless it loops forever.
PlayPosition computePlayPosition(int64_t t, int32_t playTimes, int32_t totalTime) {
  PlayPosition out;
  if (totalTime <= 0) {
    // A play count of 0 loops forever and so is never complete.
    out.complete = playTimes != 0;
    out.playTimes = 1;
    out.time = 0;
    return out;
  }
  const int64_t total = totalTime;
  int64_t play = 0, time = 0;
  if (playTimes != 0) {
    // In 64 bits so the product cannot overflow: 3 plays of 1000 ms give a limit of 3000, and a
    // time past either end of the range clamps to it.
    const int64_t limit = static_cast<int64_t>(playTimes) * total;
    if (t >= limit) {
      out.complete = true;
      t = limit;
    } else if (t <= -limit) {
      out.complete = true;
      t = -limit;
    }
    // Reverse time is moved into the same forward range: with limit 3000, a time of -500 becomes
    // 2500.
    if (t < 0) t += limit;
    const double q = static_cast<double>(t) / static_cast<double>(total);
    // With 1000 ms plays, t = 2500 gives play 3 at time 500; t = 2000 gives play 2 at time 0; a
    // complete t = 3000 gives play 3 at time 1000, the end of the play.
    play = static_cast<int64_t>(std::ceil(q));
    time = out.complete ? total : t - static_cast<int64_t>(std::floor(q)) * total;
  } else {
    // Looping forever: the play is the ceiling of |t| over the total and the time is t modulo the
    // total made nonnegative, so t = -300 of 1000 gives play 1 at time 700.
    play = (std::llabs(t) + total - 1) / total;
    time = t % total;
    if (time < 0) time += total;
  }
  // Time 0 counts as the first play, not play 0.
  if (play == 0) play = 1;
  // Clamped before narrowing so a huge time cannot wrap to a negative play count.
  out.playTimes = static_cast<int32_t>(std::clamp<int64_t>(play, INT_MIN, INT_MAX));
  out.time = static_cast<int32_t>(time);
  return out;
}

// ---- timeline state --------------------------------------------------------------------

TimelineState* TimelineState::borrowObject() {
  // Last returned goes out first; an empty pool makes a lone heap state, which joins the pool when
  // returned and never leaves it.
  auto& pool = timeline_pool();
  if (pool.empty()) return new TimelineState();
  TimelineState* state = pool.back();
  pool.pop_back();
  state->pooled_ = false;
  return state;
}

size_t TimelineState::poolSize() { return timeline_pool().size(); }

// A state starting on a large armature takes tens of thousands of states at
// once; made one allocation each, they were most of what a play() cost when
// the pool was short (in a heap that loading a skeleton had left in many
// pieces, each allocation took microseconds).
void TimelineState::reservePool(size_t count) {
  auto& pool = timeline_pool();
  if (pool.size() >= count) return;
  // At least 16 at a time so that small shortfalls do not each cost a block: a pool of 10 asked
  // for 12 gets 16 more, not 2.
  const size_t lack = std::max<size_t>(count - pool.size(), 16);
  void* memory = block_memory(lack * sizeof(TimelineState));
  timeline_blocks().push_back(memory);
  auto* block = static_cast<TimelineState*>(memory);
  // Constructed in place in raw memory; these objects are never destroyed and their block stays
  // listed in timeline_blocks.
  for (size_t i = 0; i < lack; ++i) new (&block[i]) TimelineState();
  // One reservation so the pushes below never reallocate the list.
  pool.reserve(pool.size() + lack);
  // Taken from the back: the first of the block goes first, so that a
  // state's timeline states lie in the order they are walked.
  for (size_t i = lack; i-- > 0;) {
    block[i].pooled_ = true;
    pool.push_back(&block[i]);
  }
}

// The flag stands for a search of the free list, which would make returning
// the states of a large armature quadratic.
void TimelineState::returnObject(TimelineState* state) {
  if (!state) return;
  // A state returned twice is listed only once; clear still runs each time.
  if (!state->pooled_) {
    timeline_pool().push_back(state);
    state->pooled_ = true;
  }
  state->clear();
}

void TimelineState::clear() {
  // Detaching first leaves the bone no pointer to a state that is back in the pool.
  if (bone) bone->removeTimelineState(this);
  bone = nullptr;
  animationState = nullptr;
  timeline = nullptr;
}

// Binds the state to a bone, its animation state and a timeline, and resets every play field;
// index and time of -1 make the first update enter frame 0.
void TimelineState::fadeIn(Bone* b, AnimationState* state, TransformTimeline* line) {
  bone = b;
  animationState = state;
  timeline = line;
  blendEnabled = false;
  isComplete = false;
  tweenTransform = false;
  tweenScale = false;
  tweenColor = false;
  currentTime = -1;
  currentFrameIndex = -1;
  currentFramePosition = 0;
  currentFrameDuration = 0;
  weight = 1;
  tweenEasing = 30;
  totalTime = timeline->duration;
  Transform zero;
  // Zero scales give the neutral offset transform, as in the additive branch of updateSingleFrame,
  // rather than a scale of 1.
  zero.scaleX = 0;
  zero.scaleY = 0;
  transform = zero;
  durationTransform = zero;
  pivot = Point();
  durationPivot = Point();
  originTransform = timeline->originTransform;
  originPivot = timeline->originPivot;
  durationColor = ColorTransform();
  // Mode 0 tweens across frames on every update, mode 1 applies the single frame once and then
  // becomes 2, and mode 2 does nothing.
  switch (timeline->frameList.size()) {
    case 0: updateMode = 2; break;
    case 1: updateMode = 1; break;
    default: updateMode = 0; break;
  }
  // Registered with the bone so the bone can blend it; clear removes it again.
  bone->addTimelineState(this);
}

void TimelineState::update(float progress) {
  if (updateMode == 1) {
    updateMode = 2;
    updateSingleFrame();
  } else if (updateMode == 0) {
    updateMultipleFrame(progress);
  }
}

void TimelineState::applyStaticColor() {
  if (!animationState->displayControl) return;
  // Before any frame has been entered the index is -1, read here as frame 0.
  auto* frame = static_cast<TransformFrame*>(timeline->frameList[currentFrameIndex < 0 ? 0 : currentFrameIndex]);
  if (const ColorTransform* c = frame->color) {
    bone->updateColor(c->alphaOffset, c->redOffset, c->greenOffset, c->blueOffset, true, c->alphaMultiplier,
                      c->redMultiplier, c->greenMultiplier, c->blueMultiplier);
  } else if (bone->isColorChanged) {
    bone->updateColor(0, 0, 0, 0, false, 1, 1, 1, 1);
  }
}

void TimelineState::updateSingleFrame() {
  auto* frame = static_cast<TransformFrame*>(timeline->frameList.front());
  bone->onFrameReached(frame, this, animationState, false);
  if (!bone) return;  // the bone went away with the armature's bone list
  isComplete = true;
  tweenTransform = false;
  tweenScale = false;
  tweenColor = false;
  tweenEasing = 20;
  // A frame with a negative display index leaves the bone's transform as it is.
  blendEnabled = frame->displayIndex >= 0;
  if (!blendEnabled) return;
  // Additive blending keeps a zero offset; otherwise the bone takes its origin pose.
  if (animationState->additiveBlending) {
    transform = Transform();
    transform.scaleX = 0;
    transform.scaleY = 0;
    pivot = Point();
  } else {
    transform = originTransform;
    pivot = originPivot;
  }
  bone->invalidUpdate();
  currentFrameIndex = 0;
  applyStaticColor();
}

void TimelineState::updateMultipleFrame(float progress) {
  const auto& frames = timeline->frameList;
  // Progress counts plays of the clip; scale and offset shift it for this timeline. Progress 1.25
  // over 800 ms at scale 1 and offset 0 gives 1000 ms, which for endless looping is time 200 of
  // play 2.
  const int64_t t = secondsToMilliseconds((progress / timeline->scale + timeline->offset) *
                                          static_cast<float>(totalTime) * 0.001f);
  const PlayPosition pos = computePlayPosition(t, animationState->playTimes, totalTime);
  isComplete = pos.complete;
  // An unchanged time would only repeat the same frame callbacks and the same pose.
  if (pos.time == currentTime) return;
  currentTime = pos.time;

  const int32_t n = static_cast<int32_t>(frames.size());
  TransformFrame* prev = nullptr;
  TransformFrame* entered = nullptr;
  // At most n steps; every frame passed over in one update is reported as passed (true) when the
  // next is entered, and only the last entered is reported as reached (false).
  for (int32_t i = 0; i < n; ++i) {
    if (!nextFrame(currentFrameIndex, currentTime, currentFramePosition, currentFrameDuration, n, isComplete)) break;
    entered = static_cast<TransformFrame*>(frames[currentFrameIndex]);
    if (prev) bone->onFrameReached(prev, this, animationState, true);
    if (!bone) return;
    currentFrameDuration = entered->duration;
    currentFramePosition = entered->position;
    prev = entered;
  }
  if (entered) {
    bone->onFrameReached(entered, this, animationState, false);
    if (!bone) return;
    blendEnabled = entered->displayIndex >= 0;
    if (!blendEnabled) {
      tweenEasing = 20;
      tweenTransform = false;
      tweenScale = false;
      tweenColor = false;
    } else {
      updateToNextFrame(pos.playTimes);
    }
  }
  // With no frame entered this update, blendEnabled keeps its earlier value and the tween carries
  // on within the current frame.
  if (blendEnabled) updateTween();
}

void TimelineState::updateToNextFrame(int32_t newPlayTimes) {
  const auto& frames = timeline->frameList;
  auto* current = static_cast<TransformFrame*>(frames[currentFrameIndex]);
  // The frame after the last is the first, which marks a wrap.
  size_t nextIndex = static_cast<size_t>(currentFrameIndex) + 1;
  bool wrap = false;
  if (nextIndex >= frames.size()) {
    nextIndex = 0;
    wrap = true;
  }
  auto* next = static_cast<TransformFrame*>(frames[nextIndex]);
  const AnimationState* state = animationState;
  bool tween = true;
  // Across the wrap there is no tween when the state forbids it, or when a finite play count is
  // already used up and the current frame's end, counted in plays with the offset removed and
  // scaled, comes past 0.999999.
  if (wrap) {
    if (!state->lastFrameAutoTween) {
      tween = false;
    } else if (state->playTimes != 0) {
      const int32_t played = std::max(state->currentPlayTimes, 0);
      if (played >= state->playTimes) {
        if (totalTime <= 0) {
          tween = false;
        } else {
          const float end = static_cast<float>((current->position + current->duration) / totalTime + newPlayTimes) -
                            timeline->offset;
          if (end * timeline->scale > 0.999999f) tween = false;
        }
      }
    }
  }
  // A hidden frame on either side never tweens.
  if (current->displayIndex < 0 || next->displayIndex < 0) tween = false;
  if (tween) {
    float e;
    // With autoTween the clip's easing wins unless it is 30, in which case the frame's own is
    // used, where 20 means no tween and 10 means easing 0; without it, a frame easing of 20 or 10
    // means no tween.
    if (state->autoTween) {
      e = state->clip->tweenEasing;
      if (e == 30) {
        e = current->tweenEasing;
        if (e == 20) {
          tween = false;
        } else if (e == 10) {
          e = 0;
        }
      }
    } else {
      e = current->tweenEasing;
      if (e == 20 || e == 10) tween = false;
    }
    tweenEasing = e;
  }

  bool fixed = true;  // static values (no transform tween)
  if (!tween) {
    tweenEasing = 20;
    tweenTransform = false;
    tweenScale = false;
    tweenColor = false;
  } else {
    const Transform& f = current->transform;
    const Transform& nt = next->transform;
    durationTransform.x = nt.x - f.x;
    durationTransform.y = nt.y - f.y;
    durationTransform.skewX = nt.skewX - f.skewX;
    durationTransform.skewY = nt.skewY - f.skewY;
    // The next frame's scale offset is part of the scale change.
    durationTransform.scaleX = nt.scaleX - f.scaleX + next->scaleOffset.x;
    durationTransform.scaleY = nt.scaleY - f.scaleY + next->scaleOffset.y;
    // On a wrap the skew changes go through normalizeRotation.
    if (wrap) {
      durationTransform.skewX = normalizeRotation(durationTransform.skewX);
      durationTransform.skewY = normalizeRotation(durationTransform.skewY);
    }
    durationPivot.x = next->pivot.x - current->pivot.x;
    durationPivot.y = next->pivot.y - current->pivot.y;
    // The transform tweens only when some part of it or the pivot changes between the two frames.
    tweenTransform = durationTransform.x != 0 || durationTransform.y != 0 || durationTransform.skewX != 0 ||
                     durationTransform.skewY != 0 || durationTransform.scaleX != 0 ||
                     durationTransform.scaleY != 0 || durationPivot.x != 0 || durationPivot.y != 0;
    tweenScale = tweenTransform ? current->tweenScale : false;

    const ColorTransform* fc = current->color;
    const ColorTransform* nc = next->color;
    ColorTransform& d = durationColor;
    // A missing color counts as offsets 0 and multipliers 1, so the change is measured against
    // that.
    if (!fc && nc) {
      d.alphaOffset = nc->alphaOffset;
      d.redOffset = nc->redOffset;
      d.greenOffset = nc->greenOffset;
      d.blueOffset = nc->blueOffset;
      d.alphaMultiplier = nc->alphaMultiplier - 1;
      d.redMultiplier = nc->redMultiplier - 1;
      d.greenMultiplier = nc->greenMultiplier - 1;
      d.blueMultiplier = nc->blueMultiplier - 1;
      tweenColor = true;
    } else if (fc && !nc) {
      d.alphaOffset = -fc->alphaOffset;
      d.redOffset = -fc->redOffset;
      d.greenOffset = -fc->greenOffset;
      d.blueOffset = -fc->blueOffset;
      d.alphaMultiplier = 1 - fc->alphaMultiplier;
      d.redMultiplier = 1 - fc->redMultiplier;
      d.greenMultiplier = 1 - fc->greenMultiplier;
      d.blueMultiplier = 1 - fc->blueMultiplier;
      tweenColor = true;
    } else if (fc && nc) {
      d.alphaOffset = nc->alphaOffset - fc->alphaOffset;
      d.redOffset = nc->redOffset - fc->redOffset;
      d.greenOffset = nc->greenOffset - fc->greenOffset;
      d.blueOffset = nc->blueOffset - fc->blueOffset;
      d.alphaMultiplier = nc->alphaMultiplier - fc->alphaMultiplier;
      d.redMultiplier = nc->redMultiplier - fc->redMultiplier;
      d.greenMultiplier = nc->greenMultiplier - fc->greenMultiplier;
      d.blueMultiplier = nc->blueMultiplier - fc->blueMultiplier;
      tweenColor = d.alphaOffset != 0 || d.redOffset != 0 || d.greenOffset != 0 || d.blueOffset != 0 ||
                   d.alphaMultiplier != 0 || d.redMultiplier != 0 || d.greenMultiplier != 0 ||
                   d.blueMultiplier != 0;
    } else {
      tweenColor = false;
    }
    if (tweenTransform) {
      fixed = false;
      // Transform tweening without scale: the scale is set once here, from the frame (plus origin
      // unless additive), and updateTween leaves it.
      if (!tweenScale) {
        transform.scaleX = f.scaleX + (state->additiveBlending ? 0 : originTransform.scaleX);
        transform.scaleY = f.scaleY + (state->additiveBlending ? 0 : originTransform.scaleY);
      }
    }
  }
  // No transform tween: the whole pose comes from the current frame now, since updateTween will
  // not touch it.
  if (fixed) {
    const Transform& f = current->transform;
    if (!state->additiveBlending) {
      transform.x = originTransform.x + f.x;
      transform.y = originTransform.y + f.y;
      transform.skewX = originTransform.skewX + f.skewX;
      transform.skewY = originTransform.skewY + f.skewY;
      transform.scaleX = originTransform.scaleX + f.scaleX;
      transform.scaleY = originTransform.scaleY + f.scaleY;
      pivot.x = originPivot.x + current->pivot.x;
      pivot.y = originPivot.y + current->pivot.y;
    } else {
      transform = f;
      pivot = current->pivot;
    }
    bone->invalidUpdate();
  }
  // Without a color tween the frame's color is applied once as it stands.
  if (!tweenColor) applyStaticColor();
}

void TimelineState::updateTween() {
  auto* current = static_cast<TransformFrame*>(timeline->frameList[currentFrameIndex]);
  float r = 0;
  // Fraction through the current frame; a frame at 200 lasting 100 at time 250 gives 0.5, and a
  // zero-length frame gives 0.
  if (currentFrameDuration > 0) {
    r = static_cast<float>(currentTime - currentFramePosition) / static_cast<float>(currentFrameDuration);
  }
  // Easing 0 stays linear and 20 is left unchanged; other values go through getEaseValue.
  if (tweenEasing != 0 && tweenEasing != 20) r = getEaseValue(r, tweenEasing);
  const bool additive = animationState->additiveBlending;
  if (tweenTransform) {
    const Transform& f = current->transform;
    const float ox = additive ? 0 : originTransform.x, oy = additive ? 0 : originTransform.y;
    const float osx = additive ? 0 : originTransform.skewX, osy = additive ? 0 : originTransform.skewY;
    transform.x = ox + f.x + durationTransform.x * r;
    transform.y = oy + f.y + durationTransform.y * r;
    transform.skewX = osx + f.skewX + durationTransform.skewX * r;
    transform.skewY = osy + f.skewY + durationTransform.skewY * r;
    if (tweenScale) {
      transform.scaleX = (additive ? 0 : originTransform.scaleX) + f.scaleX + durationTransform.scaleX * r;
      transform.scaleY = (additive ? 0 : originTransform.scaleY) + f.scaleY + durationTransform.scaleY * r;
    }
    pivot.x = (additive ? 0 : originPivot.x) + current->pivot.x + durationPivot.x * r;
    pivot.y = (additive ? 0 : originPivot.y) + current->pivot.y + durationPivot.y * r;
    bone->invalidUpdate();
  }
  if (tweenColor && animationState->displayControl) {
    const ColorTransform* c = current->color;
    const ColorTransform& d = durationColor;
    auto offset = [r](int32_t from, int32_t delta) {
      // Color offsets are integers, truncated after interpolation.
      return static_cast<int32_t>(static_cast<float>(from) + static_cast<float>(delta) * r);
    };
    bone->updateColor(offset(c ? c->alphaOffset : 0, d.alphaOffset), offset(c ? c->redOffset : 0, d.redOffset),
                      offset(c ? c->greenOffset : 0, d.greenOffset), offset(c ? c->blueOffset : 0, d.blueOffset),
                      true, (c ? c->alphaMultiplier : 1) + d.alphaMultiplier * r,
                      (c ? c->redMultiplier : 1) + d.redMultiplier * r,
                      (c ? c->greenMultiplier : 1) + d.greenMultiplier * r,
                      (c ? c->blueMultiplier : 1) + d.blueMultiplier * r);
  }
}

// ---- animation state ---------------------------------------------------------------------

AnimationState* AnimationState::borrowObject() {
  // Same last-in, first-out pool scheme as the timeline states.
  auto& pool = state_pool();
  if (pool.empty()) return new AnimationState();
  AnimationState* state = pool.back();
  pool.pop_back();
  state->pooled_ = false;
  return state;
}

void AnimationState::returnObject(AnimationState* state) {
  if (!state) return;
  // A second return does not list the state twice; clear still runs.
  if (!state->pooled_) {
    state_pool().push_back(state);
    state->pooled_ = true;
  }
  state->clear();
}

size_t AnimationState::poolSize() { return state_pool().size(); }

void AnimationState::clear() {
  std::vector<TimelineState*> states;
  states.swap(timelineStateList);
  // Returned last first, the reverse of how updateTimelineStates filled the list.
  for (size_t i = states.size(); i-- > 0;) TimelineState::returnObject(states[i]);
  // The list keeps its room for the state's next use.
  states.clear();
  // The emptied vector, with its capacity, goes back unless a return refilled the list.
  if (timelineStateList.empty()) timelineStateList.swap(states);
  mixingTransforms.clear();
  clip = nullptr;
  armature = nullptr;
}

void AnimationState::setPlayTimes(int32_t value) {
  // The clip's length in frames, rounded half away from zero: 1000 ms at 24 fps is 24.
  const float frames_f = static_cast<float>(totalTime) * 0.001f * static_cast<float>(clip->frameRate);
  const float frames = frames_f > 0 ? std::floor(frames_f + 0.5f) : std::ceil(frames_f - 0.5f);
  // Fewer than 2 frames play once, or -1 when a negative count was asked for.
  if (frames < 2) {
    playTimes = value < 0 ? -1 : 1;
  } else {
    // The absolute value of INT_MIN overflows, so it maps to INT_MAX; 0 stays 0, endless looping.
    playTimes = value == INT_MIN ? INT_MAX : std::abs(value);
  }
  // A negative count makes the state fade out on its own once it completes, in
  // advanceTimelinesTime.
  autoFadeOut = value < 0;
}

void AnimationState::setCurrentTime(float seconds) {
  // Negative or NaN seconds start the playhead at 0.
  if (!(seconds >= 0)) seconds = 0;
  time = seconds;
  currentTime = secondsToMilliseconds(seconds);
}

void AnimationState::fadeIn(Armature* owner, AnimationData* data, int32_t times, bool pausePlayhead,
                            float fadeInTime, float scale) {
  armature = owner;
  clip = data;
  pausePlayheadInFade = pausePlayhead;
  totalTime = clip->duration;
  autoTween = clip->autoTween;
  name = clip->name;
  // A NaN scale becomes 1.
  timeScale = std::isnan(scale) ? 1 : scale;
  setPlayTimes(times);
  const float frames_f = static_cast<float>(totalTime) * 0.001f * static_cast<float>(clip->frameRate);
  const float frames = frames_f > 0 ? std::floor(frames_f + 0.5f) : std::ceil(frames_f - 0.5f);
  isComplete = false;
  currentFrameIndex = -1;
  currentPlayTimes = -1;
  // -1 marks a playhead not started, so the first timeline advance sends START; a clip under 2
  // frames starts at its end.
  currentTime = frames < 2 ? totalTime : -1;
  time = 0;
  isFadeOut = false;
  fadeWeight = 0;
  fadeTotalWeight = 1;
  fadeCurrentTime = 0;
  fadeBeginTime = 0;
  // The fade length is kept in scaled time, matching the scaled dt that advanceFadeTime adds.
  fadeTotalTime = timeScale * fadeInTime;
  fadeState = 0;
  isPlaying = true;
  displayControl = true;
  lastFrameAutoTween = true;
  additiveBlending = false;
  weight = 1;
  autoFadeOutTime = fadeInTime;
  updateTimelineStates();
}

void AnimationState::updateTimelineStates() {
  // A cleared state has neither, and builds nothing.
  if (!armature || !clip) return;
  // States whose bone left go back to the pool, last first; the others keep
  // their order.
  size_t kept = timelineStateList.size();
  for (size_t i = timelineStateList.size(); i-- > 0;) {
    TimelineState* state = timelineStateList[i];
    // Dropped when the bone went away or the armature's bone of that name is now a different one.
    if (!state->bone || armature->getBone(state->timeline->name) != state->bone) {
      TimelineState::returnObject(state);
      timelineStateList[i] = nullptr;
      --kept;
    }
  }
  // The list is compacted only when something was dropped.
  if (kept != timelineStateList.size()) {
    timelineStateList.erase(std::remove(timelineStateList.begin(), timelineStateList.end(), nullptr),
                            timelineStateList.end());
  }
  // A timeline whose name already has a state (its own or one of an earlier
  // timeline of that name) gets none. Such a state is on the bone of that
  // name: the walk above dropped every state whose bone lost the name, and
  // a bone's state list holds a few states (one per running state at most).
  // The armature resolves the clip's bones once (an earlier timeline of the
  // same name already comes as null), so a state that starts without
  // timeline states need not look at the bones' lists.
  const bool fresh = timelineStateList.empty();
  const std::vector<Bone*>& bones = armature->timelineBones(clip);
  const std::vector<TransformTimeline*>& timelines = clip->timelineList;
  if (fresh) {
    timelineStateList.reserve(timelines.size());
    // Reserving up front lets every borrow below come from the pool instead of an allocation each.
    TimelineState::reservePool(timelines.size());
  }
  for (size_t i = 0; i < timelines.size(); ++i) {
    TransformTimeline* timeline = timelines[i];
    Bone* bone = bones[i];
    // A null entry has no bone of that name or repeats an earlier timeline's name.
    if (!bone) continue;
    bool check = !fresh;
    if (bone->name != timeline->name) {
      // Renamed since it joined: ask the armature as before.
      bone = armature->getBone(timeline->name);
      if (!bone) continue;
      check = true;
    }
    if (check) {
      const auto& onBone = bone->timelineStates;
      auto ours = [this](const TimelineState* s) { return s->animationState == this; };
      // The bone already holds a state of this animation state, so this timeline gets no second
      // one.
      if (std::any_of(onBone.begin(), onBone.end(), ours)) continue;
    }
    TimelineState* state = TimelineState::borrowObject();
    state->fadeIn(bone, this, timeline);
    timelineStateList.push_back(state);
  }
}

void AnimationState::fadeOut(bool pausePlayhead, float fadeOutTime) {
  pausePlayheadInFade = pausePlayhead;
  // A negative fade time fades out at once.
  const float t = fadeOutTime > 0 ? fadeOutTime : 0;
  if (isFadeOut) {
    // A fade-out already running restarts only when the new one ends no later: with 0.5 s at scale
    // 1 and 0.2 s gone, 0.1 s restarts it and 0.4 s is ignored.
    if (t > fadeTotalTime / timeScale - (fadeCurrentTime - fadeBeginTime)) return;
  } else {
    // On the first fade-out every skew is normalized before the weight starts to fall.
    for (TimelineState* state : timelineStateList) {
      state->transform.skewX = normalizeRotation(state->transform.skewX);
      state->transform.skewY = normalizeRotation(state->transform.skewY);
    }
  }
  isFadeOut = true;
  // The fade-out starts from the weight the fade-in had reached, so an unfinished fade-in does not
  // jump.
  fadeTotalWeight = fadeWeight;
  fadeState = 0;
  fadeBeginTime = fadeCurrentTime;
  fadeTotalTime = fadeTotalWeight >= 0 ? t * timeScale : 0;
  // Without display control the timelines stop applying color, in applyStaticColor and
  // updateTween.
  displayControl = false;
}

void AnimationState::queueEvent(int32_t type) {
  if (!armature) return;
  // Tagged with this state when the armature hands back an event.
  if (EventData* event = armature->queueEvent(type)) event->animationState = this;
}

bool AnimationState::advanceTime(float passedTime) {
  const float dt = passedTime * timeScale;
  advanceFadeTime(dt);
  if (fadeWeight != 0) advanceTimelinesTime(dt);
  // True only once a fade-out has finished, which tells the animation to remove the state.
  return isFadeOut && fadeState == 2;
}

void AnimationState::advanceFadeTime(float dt) {
  // A negative begin time turns fading off altogether.
  if (fadeBeginTime < 0) return;
  int32_t state = fadeState;
  // Absolute value, so reverse play fades as well.
  fadeCurrentTime += std::fabs(dt);
  if (fadeCurrentTime >= fadeBeginTime + fadeTotalTime) {
    // The end is reported only once the weight sits at 0 or 1; a weight still in between is set to
    // its final value now and the end comes with the next advance.
    if (fadeWeight == 1 || fadeWeight == 0) {
      state = 2;
      // A playhead paused for the fade resumes, and -1 makes the next timeline advance send START.
      if (pausePlayheadInFade) {
        pausePlayheadInFade = false;
        currentTime = -1;
      }
    }
    fadeWeight = isFadeOut ? 0 : 1;
  } else if (fadeCurrentTime >= fadeBeginTime) {
    // Linear: with a 0.3 s fade, 0.15 s gone and a total weight of 1, the weight is 0.5, rising
    // when fading in and falling when fading out.
    const float w = (fadeCurrentTime - fadeBeginTime) / fadeTotalTime * fadeTotalWeight;
    fadeWeight = isFadeOut ? fadeTotalWeight - w : w;
    state = 1;
  } else {
    fadeWeight = isFadeOut ? 1 : 0;
    state = 0;
  }
  // Events go out only when the fade state changes.
  if (state == fadeState) return;
  // Leaving state 0 sends FADE_OUT or FADE_IN; a fade-in first hides the slots of the bones the
  // clip names to hide.
  if (fadeState == 0) {
    if (isFadeOut) {
      queueEvent(EventData::FADE_OUT);
    } else {
      if (armature && clip) {
        for (const std::string& boneName : clip->hideTimelineNameMap) {
          if (Bone* bone = armature->getBone(boneName)) bone->hideSlots();
        }
      }
      queueEvent(EventData::FADE_IN);
    }
  }
  if (state == 2) queueEvent(isFadeOut ? EventData::FADE_OUT_COMPLETE : EventData::FADE_IN_COMPLETE);
  fadeState = state;
}

void AnimationState::advanceTimelinesTime(float dt) {
  // Time moves only while playing and not paused by a fade.
  if (isPlaying && !pausePlayheadInFade) time += dt;
  const PlayPosition pos = computePlayPosition(secondsToMilliseconds(time), playTimes, totalTime);
  // Progress in plays, the unit TimelineState::update expects; a clip without length stays at 0.
  const float progress = totalTime > 0 ? time * 1000.0f / static_cast<float>(totalTime) : 0.0f;
  bool complete = pos.complete;
  // Walked from a copy: a frame callback can change the state list.
  for (TimelineState* state : std::vector<TimelineState*>(timelineStateList)) {
    state->update(progress);
    // The state is complete only when its playhead and every timeline are.
    complete = complete && state->isComplete;
  }
  isComplete = complete;
  if (pos.time == currentTime) return;
  // A loop ends when the play number changes after at least one play and the new play is past the
  // first.
  const bool loopEnded = pos.playTimes != currentPlayTimes && currentPlayTimes > 0 && pos.playTimes > 1;
  currentPlayTimes = pos.playTimes;
  if (currentTime < 0) {
    currentTime = pos.time;
    updateMainTimeline(pos.complete);
    // The first move of the playhead sends START, unless a fade has it paused.
    if (!pausePlayheadInFade) queueEvent(EventData::START);
  } else {
    currentTime = pos.time;
    updateMainTimeline(pos.complete);
  }
  if (pos.complete) {
    queueEvent(EventData::COMPLETE);
    // A state asked for a negative play count fades out by itself here.
    if (autoFadeOut) fadeOut(true, autoFadeOutTime);
  } else if (loopEnded) {
    queueEvent(EventData::LOOP_COMPLETE);
  }
}

void AnimationState::updateMainTimeline(bool complete) {
  if (!clip || !armature) return;
  const auto& frames = clip->frameList;
  const int32_t n = static_cast<int32_t>(frames.size());
  Frame* prev = nullptr;
  // Same bounded walk as the timeline states, but every frame entered is reported once, in order,
  // the last one after the loop.
  for (int32_t i = 0; i < n; ++i) {
    if (!nextFrame(currentFrameIndex, currentTime, currentFramePosition, currentFrameDuration, n, complete)) break;
    Frame* frame = frames[currentFrameIndex];
    if (prev) armature->onFrameReached(prev, this);
    currentFrameDuration = frame->duration;
    currentFramePosition = frame->position;
    prev = frame;
  }
  if (prev) armature->onFrameReached(prev, this);
}

}  // namespace dragonBones
