/*
 * Drives the frame-sprite characters. Each play call builds a pack path from the resource id,
 * animation and direction and hands it to the body sprite, and for characters with the general
 * flag to the weapon sprite too. Turning maps a vector to a direction index, mirrors the sprites
 * for indices above 4 and replays the current animation in the new direction. The time scale sets
 * the sprites' frame speed through frameSpeed, and the attack and follow tests use the node's
 * local coordinates.
 */
#include "world/map/character.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/math.h"

namespace zelko::world {

namespace {

constexpr float pi_f = 3.14159265358979f;
constexpr float half_root2 = 0.70710677f;

// Whether a could pass as the sector [lo, hi) of eighths of pi.
bool in_sector(float a, int lo, int hi) {
  return a >= static_cast<float>(lo) * pi_f / 8 && a < static_cast<float>(hi) * pi_f / 8;
}

}  // namespace

// ---- pCharacter ------------------------------------------------------------------

pCharacter::pCharacter() {
  direction_ = 4;
  frame_sprite_ = new pSprite();
  addChild(frame_sprite_.get());
  weapon_ = new pSprite();
  frame_sprite_->addChild(weapon_.get());
  default_animation_ = "stand";
}

unsigned int pCharacter::frameSpeed() const {
  // A tiny time scale asks for more refreshes a frame than an int holds:
  // the slowest speed there is.
  return static_cast<unsigned int>(saturate<int>(2 * (1 / time_scale_)));
}

void pCharacter::bodyFile(char* out, size_t size, const char* name) const {
  // Example: resource 12, "walk" and direction 6 give "character:0012/walk.2.kxi", since pack
  // index 6 & 3 is 2.
  std::snprintf(out, size, "character:%04d/%s.%d.kxi", resid_, name, packIndex(direction_));
}

bool pCharacter::startPlay(const char* name, int* count, bool force, char* path, size_t size) {
  if (!name || !*name) return false;
  if (*count == 0) *count = -1;
  // A count of 0 has already become -1, so a repeated endless request for the animation already
  // looping endlessly is skipped unless forced.
  if (*count == -1 && play_count_ == -1 && animation_ == name && !force) return false;
  animation_ = name;
  play_count_ = *count;
  if (!frame_sprite_) return false;
  bodyFile(path, size, name);
  return true;
}

void pCharacter::play(const char* name, int count, bool force) {
  char path[256];
  if (startPlay(name, &count, force, path, sizeof(path))) {
    frame_sprite_->setTexture(path);
    frame_sprite_->play(count, false);
    if (general_) {
      // Both packs are locked once their textures are set.
      if (pTexture* pack = frame_sprite_->pack()) pack->setLock(true);
      std::snprintf(path, sizeof(path), "weapon:%04d/%s.%d.kxi", weapon_id_, name, packIndex(direction_));
      weapon_->setTexture(path);
      weapon_->play(count, false);
      if (pTexture* pack = weapon_->pack()) pack->setLock(true);
    }
    frame_sprite_->setSpeed(frameSpeed());
    if (general_) weapon_->setSpeed(frameSpeed());
    can_hit_ = true;
  }
}

void pCharacter::setResid(int id, bool) {
  // Other packs: the loop starts again on them even when it already runs.
  const bool new_look = id != resid_ || id != weapon_id_;
  resid_ = id;
  weapon_id_ = id;
  play(default_animation_.c_str(), -1, new_look);
}

void pCharacter::setDirIndex(unsigned int dir) {
  // Indices 8 and up, a missing body sprite, or the current direction change nothing; otherwise 5
  // to 7 are drawn mirrored.
  if (dir >= 8 || !frame_sprite_ || static_cast<int32_t>(dir) == direction_) return;
  direction_ = static_cast<int32_t>(dir);
  frame_sprite_->setMirror(dir > 4);
  weapon_->setMirror(dir > 4);
  // The replay is forced so the pack for the new direction loads even though the loop is already
  // running.
  if (!animation_.empty()) play(animation_.c_str(), play_count_, true);
}

void pCharacter::setDirVector(float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  float a = atanEx(dx, dy);
  unsigned int d;
  if (!general_) {
    // Without the general flag only the four odd indices are used, one per quarter turn of a. With
    // it, eight sectors a quarter of pi wide are centred on multiples of pi/4, and any a below
    // pi/8 or from 15 pi/8 up gives 2.
    d = a < pi_f / 2 ? 3 : a < pi_f ? 7 : a < 3 * pi_f / 2 ? 5 : 1;
  } else if (in_sector(a, 1, 3)) {
    d = 3;
  } else if (in_sector(a, 3, 5)) {
    d = 4;
  } else if (in_sector(a, 5, 7)) {
    d = 7;
  } else if (in_sector(a, 7, 9)) {
    d = 6;
  } else if (in_sector(a, 9, 11)) {
    d = 5;
  } else if (in_sector(a, 11, 13)) {
    d = 0;
  } else if (in_sector(a, 13, 15)) {
    d = 1;
  } else {
    d = 2;
  }
  setDirIndex(d);
}

void pCharacter::adjustDir(float x, float y) {
  float dx = x - getX(false), dy = y - getY(false);
  // A purely vertical offset skips the angle: dy > 0 gives 4, dy < 0 gives 0, and the same point
  // leaves the direction as it is.
  if (dx != 0) {
    setDirVector(dx, dy);
  } else if (dy > 0) {
    setDirIndex(4);
  } else if (dy < 0) {
    setDirIndex(0);
  }
}

void pCharacter::setTimeScale(float scale) {
  // The negated test also rejects NaN, so the division in frameSpeed never sees zero or less.
  if (!(scale > 0)) return;
  time_scale_ = scale;
  if (frame_sprite_) frame_sprite_->setSpeed(frameSpeed());
}

void pCharacter::setWeapon(int id) {
  if (!general_) return;
  weapon_id_ = id;
  char path[256];
  std::snprintf(path, sizeof(path), "weapon:%04d/%s.%d.kxi", id, animation_.c_str(), packIndex(direction_));
  weapon_->setTexture(path);
  weapon_->play(-1, false);
  if (frame_sprite_) frame_sprite_->setSpeed(frameSpeed());
  weapon_->setSpeed(frameSpeed());
}

void pCharacter::showSelf(bool on) {
  if (frame_sprite_) frame_sprite_->show(on);
  if (shadow_) shadow_->show(on);
  pObject::showSelf(on);
}

void pCharacter::setAlpha(unsigned int alpha) {
  if (frame_sprite_) frame_sprite_->setAlpha(alpha);
  weapon_->setAlpha(alpha);
  // The shadow is never more opaque than 160. The alpha's low byte replaces the colour's top byte,
  // so alpha 0x80 turns 0xFFFFFFFF into 0x80FFFFFF.
  if (shadow_) shadow_->setAlpha(std::min(alpha, 160u));
  color = (color & 0x00FFFFFF) | ((alpha & 0xFF) << 24);
}

int pCharacter::getFrameCount() {
  return frame_sprite_ ? static_cast<int>(frame_sprite_->getFrameCount()) : 0;
}

void pCharacter::setFrame(unsigned int frame) {
  if (frame_sprite_) frame_sprite_->setFrame(frame);
}

bool pCharacter::isInAttackScope(pCharBase* target) {
  if (!scene_ || !target) return false;
  return isPlacedFor(target->getX(false), target->getY(false), static_cast<float>(target->getRadius()));
}

bool pCharacter::isPlacedFor(float x, float y, float r) {
  if (!scene_) return false;
  float dx = x - getX(false), dy = y - getY(false);
  // Example: a target of radius 20 against an attack scope of 30 is in reach up to 50 pixels
  // between centres.
  return std::sqrt(dx * dx + dy * dy) <= r + att_scope_;
}

pPoint pCharacter::getFollowPoint(float d) {
  // h is d times half the square root of two, so the diagonal cases also land d pixels away.
  float x = getX(false), y = getY(false), h = half_root2 * d;
  switch (direction_) {
    case 0: return {x, y + d};
    case 1: return {x - h, y + h};
    case 2: return {x - d, y};
    case 3: return {x - h, y - h};
    case 4: return {x, y - d};
    case 5: return {x + h, y + h};
    case 6: return {x + d, y};
    case 7: return {x + h, y - h};
    default: return {x, y};
  }
}

// ---- pCharacter4 -----------------------------------------------------------------

pCharacter4::pCharacter4() { default_animation_ = "walk"; }

void pCharacter4::play(const char* name, int count, bool force) {
  char path[256];
  if (startPlay(name, &count, force, path, sizeof(path))) {
    // Unlike pCharacter::play, nothing goes to a weapon sprite and no pack is locked; each started
    // path is printed.
    console_print("[pCharacter4::play] %s\n", path);
    frame_sprite_->setTexture(path);
    frame_sprite_->play(count, false);
    frame_sprite_->setSpeed(frameSpeed());
    can_hit_ = true;
  }
}

void pCharacter4::setAlpha(unsigned int alpha) {
  if (frame_sprite_) frame_sprite_->setAlpha(alpha);
  pObject::setAlpha(alpha);
}

}  // namespace zelko::world
