/*
 * Implements the character node: stepping towards points, picking a facing, running the current
 * action, and showing either a frame-pack sprite or a skeleton armature. A script hands an action
 * to doAction; onUpdate then steps it each update, and once it reports finished, restores the
 * default animation and stops it. Armature events come in through onArmatureEvent, which turns
 * them into character events and marks the action finished when an animation completes. The shared
 * state is action_, animation_ with play_count_, and can_hit_. Which look is live depends on
 * frame_sprite_ and armature_, and setResid and load switch between them.
 */
#include "world/map/armature_char.h"

#include <cmath>
#include <cstdio>

#include "armature/animation.h"
#include "armature/armature_factory.h"
#include "armature/armature_mesh.h"
#include "armature/armature_node.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "world/quad_mesh.h"
#include "world/render_queue.h"
#include "world/map/action.h"
#include "world/map/movctrl.h"
#include "world/map/scene.h"

namespace zelko::world {

namespace {

constexpr float pi_f = 3.14159265358979f;

}  // namespace

pArmatureChar::pArmatureChar() {
  setSize(1, 1);
  createShadow();
}

pArmatureChar::~pArmatureChar() { dropArmature(); }

// The member is cleared before release, so a second call finds null and returns at once.
void pArmatureChar::dropArmature() {
  armature::pArmature* a = armature_;
  armature_ = nullptr;
  if (!a) return;
  // Events still queued in a running advance no longer reach this character.
  static_cast<armature::pEventDispatcher*>(a->getEventDispatcher())->setListener(nullptr);
  a->release();
}

void pArmatureChar::adjustDir(float x, float y) { setDirVector(x - getX(false), y - getY(false)); }

// Returns true while the target is not yet reached. For example, moving from (0,0) to (10,0) at
// speed 150 lands on (5,0) and returns true, then lands on (10,0) and returns false.
bool pArmatureChar::moveStep(float speed, float x, float y) {
  pPoint n = stepTowards(speed, x, y);
  setPosition(n.x, n.y);
  return n.x != x || n.y != y;
}

void pArmatureChar::setDirVector(float dx, float dy) {
  // A zero vector keeps the current facing.
  if (dx == 0 && dy == 0) return;
  float a = atanEx(dx, dy);
  // Index 1 when the angle is at most pi/2 or above 3pi/2, otherwise 0.
  setDirIndex(a <= pi_f / 2 || a > 3 * pi_f / 2 ? 1u : 0u);
}

// One step is speed/30 pixels along the straight line. For example, from (0,0) towards (30,40) at
// speed 300 the step is 10 and d is 50, giving (6,8).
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
  // Holds the character so it survives the onStop callback at the end, even if the script drops it
  // there.
  pPtr<pArmatureChar> keep(this);
  // The controller lets go of this character's run actions first, so none
  // keeps walking a character that has left.
  movctrl* m = scene ? scene->getMovCtrl() : nullptr;
  if (m) m->unregisterCharacter(this);
  scene_ = nullptr;
  setID(0);
  if (m) {
    // Frees the held cell, and -1 then marks that no cell is held.
    m->getCellMgr()->removeHolder(occupancy_cell);
    m->getCellMgr()->setOwner(occupancy_cell, 0);
  }
  occupancy_cell = -1;
  pPtr<pAction> old = action_;
  // Cleared before onStop, so an action started from the script's onStop stays current.
  action_ = nullptr;
  if (old) old->onStop();
}

void pArmatureChar::doAction(pAction* action) {
  pPtr<pArmatureChar> keep(this);
  pPtr<pAction> old = action_;
  // The new action starts before the old one stops. Passing the current action again restarts it
  // without stopping it, and null just stops the current one.
  action_ = action;
  if (action) action->start();
  if (old && old != action) old->onStop();
}

bool pArmatureChar::isInAttackScope(pCharBase* target) {
  if (!scene_ || !target || !scene_->getMovCtrl()) return false;
  int r = target->getRadius();
  // The reach is the target's radius plus the attack scope; a radius of 50 with scope 50 gives
  // 100.
  return isInAttackBand({getX(false), getY(false)}, {target->getX(false), target->getY(false)},
                        static_cast<float>(r) + att_scope_, r);
}

bool pArmatureChar::draw(pRenderQueue* queue, void*) {
  if (!frame_sprite_) return drawArmature(queue);
  // A frame sprite that is a child draws with the tree.
  if (frame_sprite_->getParent() == this) return true;
  pMatrix m = matrix_multiply(worldMatrix(), queue->getProjection());
  // The reflection is drawn first, so the character draws over it. Its alpha keeps only the bits
  // of 0x4C, so 0xFF becomes 0x4C.
  if (reflect_) {
    pMatrix r;
    r.m[5] = -0.3f;
    uint32_t faint = (color & 0x00FFFFFF) | ((color >> 24 & 0x4C) << 24);
    frame_sprite_->drawAt(queue, faint, matrix_multiply(r, m));
  }
  frame_sprite_->drawAt(queue, color, m);
  return true;
}

bool pArmatureChar::drawArmature(pRenderQueue* queue) {
  // Every path returns true, so a missing or still-loading resource just skips this frame's
  // drawing.
  if (!armature_ || !atlas_) return true;
  pPtr<pArmatureChar> keep(this);
  if (!atlas_->isLoaded()) {
    // An atlas that is not loaded is reloaded, and drawing resumes on a later frame.
    atlas_->reload();
    return true;
  }
  pPtr<render::pRenderTexture> texture = atlas_->getRenderTexture(0);
  if (!texture) return true;
  int tw = 0, th = 0, fx = 0, fy = 0;
  atlas_->getFrameRect(0, &tw, &th, &fx, &fy, false);
  pObject* container = armature_->getDisplayNode();
  if (!container || tw <= 0 || th <= 0) return true;
  // Transforms are refreshed before the mesh is filled, so the mesh follows the current pose.
  container->updateTransform(true);
  // A non-positive result means no mesh to draw.
  if (armature::fillArmatureMesh(container, engine_context().renderServer(), mesh_, static_cast<float>(tw),
                                 static_cast<float>(th)) <= 0)
    return true;
  pMatrix m = matrix_multiply(worldMatrix(), queue->getProjection());
  const hsv_tint tint = hsv_tint_of(this);
  if (reflect_) {
    pMatrix r;
    r.m[5] = -0.3f;
    uint32_t faint = (color & 0x00FFFFFF) | ((color >> 24 & 0x4C) << 24);
    queue->drawMesh(matrix_multiply(r, m), mesh_.get(), texture.get(), faint, nullptr, tint.mul, tint.add);
  }
  queue->drawMesh(m, mesh_.get(), texture.get(), color, nullptr, tint.mul, tint.add);
  return true;
}

bool pArmatureChar::onUpdate(float dt) {
  pPtr<pArmatureChar> keep(this);
  if (pPtr<pAction> a = action_) {
    // A finished action is stopped on the update after it finished, not in the call that marked
    // it.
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
  // A frame sprite that is not a child is stepped here. Both looks run at 1.2 times dt.
  if (frame_sprite_ && frame_sprite_->getParent() != this) frame_sprite_->update(dt * 1.2f);
  if (armature_) armature_->advanceTime(dt * 1.2f);
  return false;
}

void pArmatureChar::play(const char* name, int count, bool) {
  if (!name || !*name) return;
  // A count of 0 is treated as endless.
  if (count == 0) count = -1;
  // Asking again for the endless animation that is already looping does nothing, so it does not
  // restart.
  if (count == -1 && play_count_ == -1 && animation_ == name) return;
  startAnimation(name, count);
}

void pArmatureChar::startAnimation(const std::string& name, int count) {
  animation_ = name;
  play_count_ = count;
  if (frame_sprite_) {
    char path[256];
    // For example, resid 30001 with "run" gives "armature:30001/run.kxi".
    std::snprintf(path, sizeof(path), "armature:%05d/%s.kxi", resid_, animation_.c_str());
    frame_sprite_->setTexture(path);
    frame_sprite_->play(count, false);
    can_hit_ = true;
  } else if (armature_) {
    pPtr<pArmatureChar> keep(this);
    dragonBones::Animation* anim = armature_->getAnimation();
    std::string n = animation_;
    anim->gotoAndPlay(n, count, 0, "", 3, true, true, 0.1f, -1);
    // Attack, magic and die start unable to hit; frame events or completion set can_hit_ again
    // later.
    can_hit_ = !(n == "attack1" || n == "attack2" || n == "magic1" || n == "magic2" || n == "die");
    // Playback speed follows the stats. For example, a run speed of 300 on foot gives 300/150 =
    // 2.0.
    float scale = 1.0f;
    if (n == "hit") {
      scale = 2.0f;
    } else if (n == "attack1" || n == "attack2") {
      scale = att_speed_ * 2.0f;
    } else if (n == "run") {
      scale = run_speed_ / (rider_ ? 200.0f : 150.0f);
    }
    setTimeScale(scale);
  }
}

void pArmatureChar::setTimeScale(float scale) {
  time_scale_ = scale;
  if (armature_) armature_->getAnimation()->setTimeScale(scale);
}

void pArmatureChar::pause() {
  paused_ = true;
  if (armature_) armature_->getAnimation()->stop();
  if (frame_sprite_) frame_sprite_->pause(true);
}

void pArmatureChar::resume() {
  paused_ = false;
  if (armature_) armature_->getAnimation()->play();
  if (frame_sprite_) frame_sprite_->pause(false);
}
bool pArmatureChar::isPlaying() { return armature_ && armature_->getAnimation()->getIsPlayingFlag(); }

void pArmatureChar::setDirIndex(unsigned int dir) {
  direction_ = static_cast<int32_t>(dir);
  if (pObject* display = armature_ ? armature_->getDisplayNode() : nullptr) {
    // Only the sign of the x scale changes: direction 0 mirrors the sprite, any other direction
    // keeps it unmirrored.
    float sx = std::fabs(display->getSX(false));
    display->setScale(dir != 0 ? sx : -sx, display->getSY(false));
  }
  if (frame_sprite_) {
    float sx = std::fabs(frame_sprite_->getSX(false));
    frame_sprite_->setScale(dir != 0 ? sx : -sx, frame_sprite_->getSY(false));
  }
}

void pArmatureChar::setResid(int id, bool flag) {
  const int32_t old_resid = resid_;
  resid_ = id;
  // Ids in this range use frame packs. The flag moves to the next id, so 30010 becomes 30011.
  if (id >= 30001 && id <= 39999) {
    if (flag) ++resid_;
    // If the frame sprite is already showing this id and no armature is loaded, it is kept and the
    // code falls through to play.
    const bool same_look = frame_sprite_ && !armature_ && resid_ == old_resid;
    if (!same_look) {
      frame_sprite_ = new pSprite();
      dropArmature();
      // The skeleton is gone: a later skeleton look loads it again.
      skeleton_name_.clear();
      load_ok_ = false;
      // A new look plays the current loop from its start; "already playing"
      // would leave the new sprite without a pack.
      startAnimation(default_animation_, -1);
      return;
    }
  } else {
    if (frame_sprite_ && frame_sprite_->getParent() == this) delChild(frame_sprite_.get());
    frame_sprite_ = nullptr;
    char name[16];
    // Other ids name a skeleton by five digits, so 42 becomes "00042". Here the flag chooses the
    // second texture.
    std::snprintf(name, sizeof(name), "%05d", id);
    load(name, flag);
  }
  play(default_animation_.c_str(), -1, false);
}

bool pArmatureChar::load(const char* name, bool use_texture2) {
  if (!name) return false;
  // A name that failed keeps failing without another read.
  if (skeleton_name_ == name) return load_ok_;
  pPtr<pArmatureChar> keep(this);
  skeleton_name_ = name;
  load_ok_ = false;
  char skeleton[512], image[512], image2[512], atlas[512];
  std::snprintf(skeleton, sizeof(skeleton), "armature:%s/skeleton.xml", name);
  std::snprintf(image, sizeof(image), "armature:%s/texture.png", name);
  std::snprintf(image2, sizeof(image2), "armature:%s/texture2.png", name);
  std::snprintf(atlas, sizeof(atlas), "armature:%s/texture.xml", name);
  armature::pArmatureFactory& factory = armature::pArmatureFactory::instance();
  if (!factory.loadSkeleton(skeleton, name)) {
    log_message("armature", "load character %s failed", name);
    return false;
  }
  io::pIOServer* io = engine_context().ioServer();
  // The second texture is used only when it was asked for and exists.
  const char* picked = use_texture2 && io && io->exist(image2, 0, false) ? image2 : image;
  factory.loadTextureAtlas(atlas, picked, name);
  atlas_ = pTexture::loadTexture(picked);
  // The old armature is dropped only after the new skeleton and atlas load. If the build then
  // fails, no armature is left and load_ok_ stays false.
  dropArmature();
  armature::pArmature* built = factory.build(name);
  if (!built) {
    log_message("armature", "load character %s failed: no armature %s", name, name);
    return false;
  }
  armature_ = built;
  static_cast<armature::pEventDispatcher*>(armature_->getEventDispatcher())->setListener(this);
  // Zeroed bounds make isCovered measure the new armature again.
  bounds_ = pRect();
  setDirIndex(static_cast<unsigned int>(direction_));
  load_ok_ = true;
  // A new armature starts still: it plays the current animation from its
  // start, since play would take that animation as already running.
  if (!animation_.empty() && !frame_sprite_) startAnimation(std::string(animation_), play_count_);
  return true;
}

void pArmatureChar::onArmatureEvent(const char* type, void* event) {
  onArmatureEvent(type, static_cast<dragonBones::EventData*>(event));
}

void pArmatureChar::onArmatureEvent(const char* type, dragonBones::EventData* data) {

  if (!type) return;
  pPtr<pArmatureChar> keep(this);
  bool hit = can_hit_;
  pArmatureEvent event;
  event.type = et_other;
  event.code = ec_armature;
  event.type_text = type;
  std::string t = type;
  if (t == "boneFrameEvent" && data) {
    const std::string& raw = data->name;
    size_t b = raw.find_first_not_of(' ');
    size_t e = raw.find_last_not_of(' ');
    // Surrounding spaces are trimmed, so " on_hit " becomes "on_hit". A name that is all spaces
    // becomes empty.
    event.name_text = b == std::string::npos ? "" : raw.substr(b, e - b + 1);
    if (event.name_text == "on_hit") {
      event.code = ec_armature_attack;
      hit = true;
    } else if (event.name_text == "on_magic") {
      event.code = ec_armature_magic;
      hit = true;
    } else if (event.name_text == "on_prepare") {
      event.code = ec_armature_prepare;
    }
  }
  event.eventName = event.name_text.c_str();
  event.eventType = event.type_text.c_str();
  event.target = this;
  event.x = event.y = 0;
  if (data && data->bone) {
    dragonBones::Slot* slot = data->bone->firstSlot();
    if (auto* node = slot ? static_cast<pObject*>(slot->getDisplay()) : nullptr) {
      float x = std::fabs(node->getX(true));
      // The display's offset is mirrored to match the facing.
      event.x = direction_ == 1 ? x : -x;
      event.y = node->getY(true);
    }
  }
  // Only frame events and completions reach the character's listeners.
  if (t == "boneFrameEvent" || t == "complete") handleEvent(&event);
  if (t == "complete" && animation_ != "die") {
    play(default_animation_.c_str(), -1, false);
    hit = true;
    // Marking the action finished makes the next onUpdate stop it.
    if (action_) action_->finished = true;
  }
  // Written last, so it overrides whatever the play call above set through startAnimation.
  can_hit_ = hit;
}

void pArmatureChar::setTexture(const char* name) {
  atlas_name_ = name ? name : "";
  // A null name clears both the name and the atlas.
  atlas_ = name ? pTexture::loadTexture(name) : nullptr;
}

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
  // Negative indexes count from the end: -1 of 10 frames is 9. Anything still negative clamps to
  // 0.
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
  // Measured once: later poses do not move the hit area.
  if ((bounds_.w == 0 || bounds_.h == 0) && armature_) {
    dragonBones::Rectangle r = armature_->getBoundingBox();
    bounds_ = pRect(r.x, r.y, r.width, r.height);
  }
  // Edges count as inside: bounds (0,0,10,20) cover the point (10,20).
  return bounds_.x <= x && x <= bounds_.x + bounds_.w && bounds_.y <= y && y <= bounds_.y + bounds_.h;
}

void pArmatureChar::selfAdvanceTime(float dt) {
  pPtr<pArmatureChar> keep(this);
  // Advances by dt as given, without onUpdate's 1.2 factor.
  if (armature_) armature_->advanceTime(dt);
}

pObject* pArmatureChar::getArmatureDisplay() {
  // Null while the frame-sprite look is in use.
  return armature_ && !frame_sprite_ ? armature_->getDisplayNode() : nullptr;
}

// The top of the armature's bounding box, or 0 without an armature.
float pArmatureChar::getHeadPoint() { return armature_ ? armature_->getBoundingBox().y : 0.0f; }

// The label is made on first use: a child text above the feet, in the
// "Heiti" face (or "Droid" when that font is missing), with a black shadow
// and no line breaks.
static pText* name_label(pPtr<pText>& label, pObject* owner) {
  if (!label) {
    label = new pText();
    label->setPosition(0, 12);
    label->setFont("Heiti", 24, 0);
    if (!label->font()) label->setFont("Droid", 24, 0);
    label->setShadowColor(0xFF000000);
    label->setAutoBreakLine(false);
    owner->addChild(label.get());
  }
  return label.get();
}

void pArmatureChar::setName(const char* name) {
  name_text_ = name ? name : "";
  name_label(label_, this)->setText(name_text_.c_str());
}
void pArmatureChar::setNameColor(unsigned int argb) { name_label(label_, this)->setColor(argb); }
void pArmatureChar::setNameSize(int size) { name_label(label_, this)->setFontSize(size); }

const char* pArmatureChar::getAnimationNames() {
  static std::string names;
  // The buffer is static, so the returned text changes on the next call. Names end with commas, as
  // in "run,stand,".
  names.clear();
  if (armature_) {
    for (const std::string& n : armature_->getAnimation()->getAnimationList()) names += n + ",";
  }
  return names.c_str();
}

// These act on the skeleton runtime's one world clock, so they pause or resume every armature at
// once.
void pArmatureChar::resumeAll() { dragonBones::WorldClock::clock.play(); }
void pArmatureChar::pauseAll() { dragonBones::WorldClock::clock.stop(); }
bool pArmatureChar::clockRunning() { return dragonBones::WorldClock::clock.isPlaying; }

}  // namespace zelko::world
