// Character actions: small script-visible objects that drive one character
// for a while. A script makes an action, calls its setup and hands it to the
// character with doAction; the character steps it once per update until it
// reports it has finished, then stops it ("onStop"). Scripts may subclass
// each action to receive "onStop" (and "onFinish" for the animation action).
//
// Ownership: counted. Actions hold counted references to the characters and
// nodes they move, so a character the script dropped stays valid while an
// action still drives it.
// Threads: main thread only. Units: map pixels; speeds in pixels per second
// at 30 steps a second (one step moves speed / 30 pixels).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/map/map_path.h"

namespace zelko::world {

class pCharBase;
class pObject;
class pScene;

class pAction : public script::pScriptable {
 public:
  virtual void start() {}
  virtual void onStop() {}
  virtual void step() {}
  virtual bool isFinished() { return finished; }

  bool finished = false;

 protected:
  // Runs the script's "onStop" (skipped when the script class has none).
  void scriptStop(const char* class_name);
};

// Runs to a point, or into line with a destination node.
class pRunAction : public pAction {
 public:
  void start() override;
  void step() override;
  void onStop() override;

  pPtr<pCharBase> character;
  pPtr<pObject> dest_node;
  int32_t dest_x = 0, dest_y = 0;
  float speed = 0;
  float distance = 0;  // line-up distance to a destination node

 protected:
  // The point run towards: the node's local position, else the destination.
  void target(float* x, float* y);
};

class pMoveAction : public pRunAction {
 public:
  void start() override;
  void setup(pCharBase* character, int x, int y, float speed, const char* animation);
  void set_distance(float d) { distance = d; }
  void set_dest_object(pObject* node);

  std::string animation = "run";
  pPtr<map_path> path;
};

// Plays an animation a number of times (negative: endlessly).
class pNormalAction : public pAction {
 public:
  bool setup(pCharBase* character, const char* animation, int repeat, bool hold);
  void start() override;
  void step() override;
  void onStop() override;
  virtual void onFinish();

  int32_t repeat = -1;
  std::string animation;
  pPtr<pCharBase> character;
  bool hold = false;
  int32_t holding = -1;
};

// Walks an A* path found on the scene.
class pAstarRunAction : public pAction {
 public:
  bool setup(pCharBase* character, pScene* scene, int x, int y, float speed, const char* animation,
             int radius);
  void start() override;
  void step() override;
  void onStop() override;

  pPtr<pCharBase> character;
  float speed = 0;
  pPtr<map_path> path;
  int32_t segment = 0;
  int32_t segment_steps = 0;
  int32_t steps_taken = 0;
  float step_x = 0, step_y = 0;
  float cur_x = 0, cur_y = 0;
  std::string animation;
  float end_x = 0, end_y = 0;
  int32_t radius = 0;

 private:
  void setupSegment(int index);
};

// Follows another character at a distance; never finishes by itself.
class pFollowAction : public pAction {
 public:
  void setup(pCharBase* character, pCharBase* target);
  void set_distance(float d) { distance = d; }
  void start() override;
  void step() override;
  void onStop() override;

  pPtr<pCharBase> character;
  pPtr<pCharBase> target;
  float distance = 100.0f;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pAction, void)
ZELKO_SCRIPT_CLASS(zelko::world::pNormalAction, zelko::world::pAction)
ZELKO_SCRIPT_CLASS(zelko::world::pMoveAction, zelko::world::pAction)
ZELKO_SCRIPT_CLASS(zelko::world::pAstarRunAction, zelko::world::pAction)
ZELKO_SCRIPT_CLASS(zelko::world::pFollowAction, zelko::world::pAction)
