/*
 * Implements map character actions: running to a point or node, playing a named animation, walking
 * a path found by the scene, and following another character. start begins an action, and each
 * step call advances it until it sets finished. Stop and finish call script methods through
 * descriptors cached per class and method name. Positions are read in the node's own coordinates,
 * through getX and getY with false.
 */
#include "world/map/action.h"

#include <climits>
#include <cmath>
#include <map>

#include "foundation/scripting/builders.h"
#include "world/map/char_base.h"
#include "world/map/scene.h"

namespace zelko::world {

namespace {

// One "onStop"/"onFinish" descriptor per class and method, built once.
script::proc_info* callback_info(const char* class_name, const char* method) {
  // Keyed as class and method, e.g. "pNormalAction.onFinish", so each pair builds its descriptor
  // once.
  static auto* infos = new std::map<std::string, script::proc_info*>();
  std::string key = std::string(class_name) + "." + method;
  auto it = infos->find(key);
  if (it != infos->end()) return it->second;
  script::proc_info* pi =
      script::detail::t_proc_info_impl(class_name, method, static_cast<void (*)()>(nullptr));
  (*infos)[key] = pi;
  return pi;
}

float local_x(pObject* node) { return node->getX(false); }
float local_y(pObject* node) { return node->getY(false); }

}  // namespace

void pAction::scriptStop(const char* class_name) {
  pPtr<pAction> keep(this);
  invoke_script(callback_info(class_name, "onStop"), nullptr);
}

// ---- run and move actions ---------------------------------------------------

void pRunAction::target(float* x, float* y) {
  // A destination node takes precedence over the fixed point and is re-read on every call, so a
  // moving node is tracked.
  if (dest_node) {
    *x = local_x(dest_node.get());
    *y = local_y(dest_node.get());
  } else {
    *x = static_cast<float>(dest_x);
    *y = static_cast<float>(dest_y);
  }
}

void pRunAction::start() {
  if (!character) return;
  float tx, ty;
  target(&tx, &ty);
  character->adjustDir(tx, ty);
  character->playRun();
}

void pRunAction::step() {
  if (!character) {
    finished = true;
    return;
  }
  float tx, ty;
  target(&tx, &ty);
  character->adjustDir(tx, ty);
  float cx = local_x(character.get()), cy = local_y(character.get());
  float dx = cx - tx, dy = cy - ty;
  float d = std::sqrt(dx * dx + dy * dy);
  // Near a destination node the character lines up with it vertically when |dx/dy| is at most 1.2
  // (or dy is 0); otherwise it stops. dx 6 and dy 10 give 0.6, so it heads to the node's y at its
  // own x.
  if (dest_node && d < distance) {
    if (dy == 0 || std::fabs(dx / dy) <= 1.2f) {
      tx = cx;
      ty = local_y(dest_node.get());
    } else {
      finished = true;
      return;
    }
  }
  // The action ends when moveStep reports false.
  if (!character->moveStep(speed, tx, ty)) finished = true;
}

void pRunAction::onStop() {
  if (character) {
    float tx, ty;
    target(&tx, &ty);
    character->adjustDir(tx, ty);
  }
  scriptStop("pMoveAction");
}

void pMoveAction::start() {
  if (!character) return;
  character->playAnimation(animation.c_str(), -1);
  character->adjustDir(static_cast<float>(dest_x), static_cast<float>(dest_y));
}

void pMoveAction::setup(pCharBase* c, int x, int y, float s, const char* name) {
  animation = name ? name : "";
  pPtr<map_path> p(new map_path());
  // The path starts at the character's position truncated to whole units.
  if (c) p->add(static_cast<float>(static_cast<int>(local_x(c))), static_cast<float>(static_cast<int>(local_y(c))));
  p->add(static_cast<float>(x), static_cast<float>(y));
  path = p;
  character = c;
  // Clears any earlier destination node, so target uses the fixed point.
  dest_node = nullptr;
  dest_x = x;
  dest_y = y;
  speed = s;
  finished = false;
  distance = 0;
  if (c) c->adjustDir(static_cast<float>(x), static_cast<float>(y));
}

void pMoveAction::set_dest_object(pObject* node) { dest_node = node; }

// ---- animation action -------------------------------------------------------

bool pNormalAction::setup(pCharBase* c, const char* name, int count, bool h) {
  character = c;
  animation = name ? name : "";
  repeat = count;
  hold = h;
  finished = false;
  if (c) c->playAnimation(animation.c_str(), repeat);
  return true;
}

void pNormalAction::start() {
  // Handed over again after it finished (a replayed attack), it plays
  // again: still marked finished, the character would let go of it at its
  // next update.
  finished = false;
  if (character) character->playAnimation(animation.c_str(), repeat);
}

void pNormalAction::step() {
  if (!character) {
    finished = true;
    return;
  }
  if (holding >= 0) character->setFrameIndex(-1);
  int count = character->getFrameCount();
  // The animation has ended when the frame count is negative or the index has reached a positive
  // count; a count of 0 never ends it.
  bool ended = count < 0 || (count > 0 && count <= character->getFrameIndex());
  bool complete = false;
  // repeat counts the plays. With 2, the first end leaves 1 and the second completes; 0 completes
  // at the first end; a negative value never completes.
  if (repeat >= 1) {
    if (ended && --repeat == 0) complete = true;
  } else if (repeat == 0) {
    complete = ended;
  }
  if (!complete) return;
  // A holding action sets the frame index to -1 and stays unfinished, so onFinish is not called.
  if (hold) {
    character->setFrameIndex(-1);
    holding = 1;
  } else {
    finished = true;
    onFinish();
  }
}

void pNormalAction::onStop() { scriptStop("pNormalAction"); }

void pNormalAction::onFinish() {
  pPtr<pAction> keep(this);
  invoke_script(callback_info("pNormalAction", "onFinish"), nullptr);
}

// ---- path action ------------------------------------------------------------

bool pAstarRunAction::setup(pCharBase* c, pScene* scene, int x, int y, float s, const char* name,
                            int r) {
  // Fails without a character, a scene or a ready map; the path runs from the character's
  // truncated position.
  if (!c || !scene || !scene->isMapReady()) return false;
  path = scene->findPath(static_cast<int>(local_x(c)), static_cast<int>(local_y(c)), x, y);
  character = c;
  speed = s;
  segment = 0;
  animation = name ? name : "";
  end_x = static_cast<float>(x);
  end_y = static_cast<float>(y);
  finished = false;
  radius = r;
  // A path of fewer than two points has no segment to walk and counts as failure.
  return path && path->size() >= 2;
}

void pAstarRunAction::setupSegment(int i) {
  if (!path || path->size() < 2 || i + 1 >= path->size() || !character) {
    finished = true;
    return;
  }
  const pPoint& a = path->points[static_cast<size_t>(i)];
  const pPoint& b = path->points[static_cast<size_t>(i) + 1];
  float dx = b.x - a.x, dy = b.y - a.y;
  character->setDirVector(dx, dy);
  float length = std::sqrt(dx * dx + dy * dy);
  // Speed 60 gives 2 units per step; a 10-unit segment then takes 5 steps, each moving dx / 5 and
  // dy / 5.
  float per_step = speed / 30.0f;
  steps_taken = 0;
  cur_x = a.x;
  cur_y = a.y;
  if (!(per_step > 0)) {
    // Speed 0 never advances along the segment (and never divides by 0).
    segment_steps = INT32_MAX;
    step_x = step_y = 0;
  } else if (!(length > 0)) {
    // A segment of no length is walked at once.
    segment_steps = 0;
    step_x = step_y = 0;
  } else {
    double steps = length / per_step;
    // Clamped so a very long segment or a tiny speed can't overflow the step count.
    segment_steps = steps >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(steps);
    step_x = dx * per_step / length;
    step_y = dy * per_step / length;
  }
}

void pAstarRunAction::start() {
  if (character) character->playAnimation(animation.c_str(), -1);
  finished = false;
  segment = 0;
  setupSegment(0);
}

void pAstarRunAction::step() {
  if (finished) return;
  if (!character || !path || segment + 1 >= path->size()) {
    finished = true;
    return;
  }
  cur_x += step_x;
  cur_y += step_y;
  // Ends as soon as the walker is inside radius of the end point, before moving there; a radius of
  // 0 never ends early.
  float ex = cur_x - end_x, ey = cur_y - end_y;
  // The radius comes from a script: squared in 64 bits, any int is a radius.
  if (ex * ex + ey * ey < static_cast<float>(static_cast<int64_t>(radius) * radius)) {
    finished = true;
    return;
  }
  character->setPosition(cur_x, cur_y);
  ++steps_taken;
  if (steps_taken < segment_steps) return;
  // After the counted steps the character is put on the segment's end point, covering the fraction
  // the truncated count left.
  const pPoint& b = path->points[static_cast<size_t>(segment) + 1];
  character->setPosition(b.x, b.y);
  ++segment;
  if (segment + 1 < path->size()) {
    setupSegment(segment);
  } else {
    finished = true;
  }
}

void pAstarRunAction::onStop() { scriptStop("pAstarRunAction"); }

// ---- follow action ----------------------------------------------------------

void pFollowAction::setup(pCharBase* c, pCharBase* t) {
  character = c;
  target = t;
}

void pFollowAction::start() {
  if (!character || !target) {
    finished = true;
    return;
  }
  character->playRun();
  // The point to follow is asked of the target with the action's distance, both here and on every
  // step.
  pPoint p = target->getFollowPoint(distance);
  character->adjustDir(p.x, p.y);
}

void pFollowAction::step() {
  if (!character || !target) {
    finished = true;
    return;
  }
  pPoint p = target->getFollowPoint(distance);
  character->adjustDir(p.x, p.y);
  pPoint n = character->stepTowards(character->getRunSpeed(), p.x, p.y);
  // On reaching the follow point the character stands without moving. The action keeps running,
  // and ends only when a character is gone.
  if (n.x == p.x && n.y == p.y) {
    character->playStand();
    return;
  }
  character->playRun();
  character->setPosition(n.x, n.y);
}

void pFollowAction::onStop() {
  if (character && target) character->adjustDir(local_x(target.get()), local_y(target.get()));
  scriptStop("pFollowAction");
}

}  // namespace zelko::world
