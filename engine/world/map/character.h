// Frame-sprite characters: one pre-rendered frame pack per animation and
// direction. pCharacter has a body sprite with a weapon sprite over it and
// eight directions (5, 6 and 7 drawn as mirror images of 1, 2 and 3);
// pCharacter4 is the lighter variant without weapon and without automatic
// turning. Files: "character:%04d/%s.%d.kxi" (resource id, animation, pack
// index) and "weapon:%04d/%s.%d.kxi" (weapon id, animation, pack index).
//
// Ownership: counted nodes; the body sprite is the character's child and the
// weapon sprite the body's. Threads: main thread only. Units: map pixels;
// sprite speeds in logic steps per frame.
#pragma once

#include <cstdint>

#include "world/map/armature_char.h"

namespace zelko::world {

class pCharacter : public pArmatureChar {
 public:
  pCharacter();

  // The pack index of direction d: d below 5, else d & 3.
  static int packIndex(int direction) { return direction < 5 ? direction : direction & 3; }

  const char* className() override { return "pCharacter"; }
  void setAlpha(unsigned int alpha) override;
  void showSelf(bool on) override;
  void adjustDir(float x, float y) override;
  void setDirVector(float dx, float dy) override;
  void playRun() override { playAnimation("walk", -1); }
  void playStand() override { playAnimation("stand", -1); }
  int getFrameCount() override;
  bool isInAttackScope(pCharBase* target) override;
  bool isPlacedFor(float x, float y, float r) override;
  pPoint getFollowPoint(float distance) override;
  bool load(const char*, bool) override { return false; }
  void play(const char* name, int count, bool force) override;
  void setTimeScale(float scale) override;
  void setDirIndex(unsigned int dir) override;
  void setResid(int id, bool flag) override;
  void setTexture(const char*) override {}
  virtual void setWeapon(int id);

  void setFrame(unsigned int frame);

  pSprite* bodySprite() const { return frame_sprite_.get(); }
  pSprite* weaponSprite() const { return weapon_.get(); }
  int weaponId() const { return weapon_id_; }

  fcounter_of<pCharacter> character_counter;

 protected:
  // Ticks per frame for the current time scale.
  unsigned int frameSpeed() const;
  void bodyFile(char* out, size_t size, const char* name) const;
  // The common start of play: nothing without a name, 0 plays endlessly, a
  // loop already running is left alone unless forced; stores the name and
  // count and gives the body file. False when the body has nothing to load.
  bool startPlay(const char* name, int* count, bool force, char* path, size_t size);

  pPtr<pSprite> weapon_;
  int32_t weapon_id_ = 0;
};

class pCharacter4 : public pCharacter {
 public:
  pCharacter4();

  const char* className() override { return "pCharacter4"; }
  void setAlpha(unsigned int alpha) override;
  void showSelf(bool on) override { pObject::showSelf(on); }
  void setDirVector(float, float) override {}
  void play(const char* name, int count, bool force) override;
  void setWeapon(int) override {}
  void setDefaultAnimation(const char* name) { setDefaultAnimationName(name); }
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pCharacter, zelko::world::pArmatureChar)
ZELKO_SCRIPT_CLASS(zelko::world::pCharacter4, zelko::world::pCharacter)
