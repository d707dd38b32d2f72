#include "world/map/armature_char.h"

#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "foundation/log.h"
#include "world/render_debug.h"
#include "world/map/action.h"
#include "world/map/movctrl.h"
#include "world/map/scene.h"

namespace zelko::world {

namespace {

bool g_clock_running = true;
constexpr float pi_f = 3.14159265358979f;

}  // namespace

pArmatureChar::pArmatureChar() {
  setSize(1, 1);
  createShadow();
}

pArmatureChar::~pArmatureChar() = default;

void pArmatureChar::adjustDir(float x, float y) { setDirVector(x - getX(false), y - getY(false)); }

bool pArmatureChar::moveStep(float speed, float x, float y) {
  pPoint n = stepTowards(speed, x, y);
  setPosition(n.x, n.y);
  return n.x != x || n.y != y;
}

void pArmatureChar::setDirVector(float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  float a = atanEx(dx, dy);
  setDirIndex(a <= pi_f / 2 || a > 3 * pi_f / 2 ? 1u : 0u);
}

pPoint pArmatureChar::stepTowards(float speed, float x, float y) {
  float px = getX(false), py = getY(false);
  float step = speed / 30.0f;
  float dx = x - px, dy = y - py;
  float d = fast_sqrt(dx * dx + dy * dy);
  // Also a zero (or negative, or not-a-number) distance or speed lands here
  // or stays put, never at NaN.
  if (!(d > step)) return {x, y};
  if (!(step > 0)) return {px, py};
  return {px + dx * step / d, py + dy * step / d};
}

void pArmatureChar::leaveScene(pScene* scene) {
  pPtr<pArmatureChar> keep(this);
  // The controller lets go of this character's run actions first, so none
  // keeps walking a character that has left.
  movctrl* m = scene ? scene->getMovCtrl() : nullptr;
  if (m) m->unregisterCharacter(this);
  scene_ = nullptr;
  setID(0);
  if (m) {
    m->getCellMgr()->removeHolder(occupancy_cell);
    m->getCellMgr()->setOwner(occupancy_cell, 0);
  }
  occupancy_cell = -1;
  pPtr<pAction> old = action_;
  action_ = nullptr;
  if (old) old->onStop();
}

void pArmatureChar::doAction(pAction* action) {
  pPtr<pArmatureChar> keep(this);
  pPtr<pAction> old = action_;
  action_ = action;
  if (action) action->start();
  if (old && old != action) old->onStop();
}

bool pArmatureChar::isInAttackScope(pCharBase* target) {
  if (!scene_ || !target || !scene_->getMovCtrl()) return false;
  int r = target->getRadius();
  return isInAttackBand({getX(false), getY(false)}, {target->getX(false), target->getY(false)},
                        static_cast<float>(r) + att_scope_, r);
}

bool pArmatureChar::draw(pRenderQueue* queue, void*) {
  // A frame sprite that is a child draws with the tree.
  if (!frame_sprite_ || frame_sprite_->getParent() == this) return true;
  pMatrix m = matrix_multiply(worldMatrix(), queue->getProjection());
  if (reflect_) {
    pMatrix r;
    r.m[5] = -0.3f;
    uint32_t faint = (color & 0x00FFFFFF) | ((color >> 24 & 0x4C) << 24);
    frame_sprite_->drawAt(queue, faint, matrix_multiply(r, m));
  }
  frame_sprite_->drawAt(queue, color, m);
  return true;
}

bool pArmatureChar::onUpdate(float dt) {
  pPtr<pArmatureChar> keep(this);
  if (pPtr<pAction> a = action_) {
    if (!a->isFinished()) {
      a->step();
    } else {
      play(default_animation_.c_str(), -1, false);
      // Dropped before onStop runs, so that an action the script starts
      // from its "onStop" stays current.
      action_ = nullptr;
      a->onStop();
    }
  }
  if (frame_sprite_ && frame_sprite_->getParent() != this) frame_sprite_->update(dt * 1.2f);
  return false;
}

void pArmatureChar::play(const char* name, int count, bool) {
  if (!name || !*name) return;
  if (count == 0) count = -1;
  if (count == -1 && play_count_ == -1 && animation_ == name) return;
  animation_ = name;
  play_count_ = count;
  if (frame_sprite_) {
    char path[256];
    std::snprintf(path, sizeof(path), "armature:%05d/%s.kxi", resid_, name);
    frame_sprite_->setTexture(path);
    frame_sprite_->play(count, false);
    can_hit_ = true;
  }
}

void pArmatureChar::pause() {
  paused_ = true;
  if (frame_sprite_) frame_sprite_->pause(true);
}

void pArmatureChar::resume() {
  paused_ = false;
  if (frame_sprite_) frame_sprite_->pause(false);
}
bool pArmatureChar::isPlaying() { return false; }

void pArmatureChar::setDirIndex(unsigned int dir) {
  direction_ = static_cast<int32_t>(dir);
  if (frame_sprite_) {
    float sx = std::fabs(frame_sprite_->getSX(false));
    frame_sprite_->setScale(dir != 0 ? sx : -sx, frame_sprite_->getSY(false));
  }
}

void pArmatureChar::setResid(int id, bool flag) {
  resid_ = id;
  if (id >= 30001 && id <= 39999) {
    if (flag) ++resid_;
    frame_sprite_ = new pSprite();
  } else {
    if (frame_sprite_ && frame_sprite_->getParent() == this) delChild(frame_sprite_.get());
    frame_sprite_ = nullptr;
    char name[16];
    std::snprintf(name, sizeof(name), "%05d", id);
    load(name, flag);
  }
  play(default_animation_.c_str(), -1, false);
}

bool pArmatureChar::load(const char* name, bool) {
  if (name && skeleton_name_ == name) return true;
  skeleton_name_ = name ? name : "";
  log_message("armature", "load character %s failed", skeleton_name_.c_str());
  return false;
}

void pArmatureChar::onArmatureEvent(const char*, void*) {}

void pArmatureChar::setTexture(const char* name) { atlas_name_ = name ? name : ""; }

void pArmatureChar::createShadow() {
  shadow_ = new pSprite();
  shadow_->setTexture("armature:shadow.kxi");
  addChild(shadow_.get());
  shadow_->setZ(1);
  shadow_->setScale(1.0f, 0.7f);
  shadow_->setAlpha(160);
}

void pArmatureChar::setFrameIndex(int index) {
  if (!frame_sprite_) return;
  if (index < 0) index += getFrameCount();
  frame_sprite_->setFrame(static_cast<unsigned int>(index < 0 ? 0 : index));
}

int pArmatureChar::getFrameCount() {
  return frame_sprite_ ? static_cast<int>(frame_sprite_->getFrameCount()) : 0;
}

int pArmatureChar::getFrameIndex() {
  return frame_sprite_ ? static_cast<int>(frame_sprite_->getCurrentFrame()) : 0;
}

bool pArmatureChar::isCovered(float x, float y) {
  return bounds_.x <= x && x <= bounds_.x + bounds_.w && bounds_.y <= y && y <= bounds_.y + bounds_.h;
}

void pArmatureChar::selfAdvanceTime(float) {}

void pArmatureChar::setName(const char* name) { name_text_ = name ? name : ""; }
void pArmatureChar::setNameColor(unsigned int argb) { name_color_ = argb; }
void pArmatureChar::setNameSize(int size) { name_size_ = size; }

const char* pArmatureChar::getAnimationNames() {
  static std::string names;
  names.clear();
  return names.c_str();
}

void pArmatureChar::resumeAll() { g_clock_running = true; }
void pArmatureChar::pauseAll() { g_clock_running = false; }
bool pArmatureChar::clockRunning() { return g_clock_running; }

}  // namespace zelko::world

namespace {
// The debug overlay counts live characters under this class's name.
const bool g_counted = [] {
  zelko::debug::setCharacterTypeName(typeid(zelko::world::pArmatureChar).name());
  return true;
}();
}  // namespace
