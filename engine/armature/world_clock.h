// An animatable thing (advanced by a time step) and the world clock, a list
// of animatables advanced together with one time scale and a pause switch.
//
// Ownership: the clock does not own its entries. Threads: main thread.
// Units: seconds.
#pragma once

#include <vector>

namespace dragonBones {

class IAnimatable {
 public:
  virtual ~IAnimatable() = default;
  virtual void advanceTime(float passedTime) = 0;
};

class WorldClock : public IAnimatable {
 public:
  WorldClock() = default;
  WorldClock(const WorldClock&) = delete;
  WorldClock& operator=(const WorldClock&) = delete;
  ~WorldClock() override;

  // Advances every entry by max(seconds, 0) * timeScale while playing.
  // An entry removed during the advance is skipped from then on.
  void advanceTime(float passedTime) override;
  virtual void dispose();
  virtual bool contains(const IAnimatable* animatable) const;
  virtual void add(IAnimatable* animatable);
  virtual void remove(IAnimatable* animatable);
  virtual void clear();
  virtual void play() { isPlaying = true; }
  virtual void stop() { isPlaying = false; }

  // The process-wide clock.
  static WorldClock clock;

  bool dirty = false;
  bool isPlaying = true;
  float time = 0;
  float timeScale = 1;
  std::vector<IAnimatable*> animatableList;
};

}  // namespace dragonBones
