// The character interface: what the map scene, the actions, the movement
// controller and the camera ask of a character. Every character is a scene
// node; pArmatureChar implements all of these and the frame-sprite
// characters override some.
//
// Ownership: counted like every node; the scene holds its players, and the
// actions, the controller and the camera hold counted references too.
// Threads: main thread only. Units: map pixels (the scene's local space);
// speeds in pixels per second, one logic step moving speed / 30 pixels;
// directions 0 (left) and 1 (right) for armature characters, 0-7 for
// frame-sprite characters.
#pragma once

#include <cstdint>

#include "foundation/math.h"
#include "world/object.h"

namespace zelko::world {

class pAction;
class pScene;
class pArmatureEvent;

class pCharBase : public pObject {
 public:
  virtual float getRunSpeed() = 0;
  virtual float getAttSpeed() = 0;
  virtual float getAttScope() = 0;
  virtual int getRadius() = 0;
  virtual float getMoveAngle() = 0;
  virtual void adjustDir(float x, float y) = 0;
  // One step towards (x, y); true while the point is not yet reached.
  virtual bool moveStep(float speed, float x, float y) = 0;
  virtual void playAnimation(const char* name, int count) = 0;
  virtual void setDirVector(float dx, float dy) = 0;
  virtual unsigned int getDirIndex() = 0;
  virtual void playRun() = 0;
  virtual void playStand() = 0;
  virtual void enterScene(pScene* scene) = 0;
  virtual void leaveScene(pScene* scene) = 0;
  virtual void setFrameIndex(int index) = 0;
  virtual int getFrameCount() = 0;
  virtual int getFrameIndex() = 0;
  virtual unsigned int getID() = 0;
  virtual void doAction(pAction* action) = 0;
  virtual pAction* getAction() = 0;
  virtual pPoint stepTowards(float speed, float x, float y) = 0;
  virtual pScene* getScene() = 0;
  virtual void setReadyFight(bool on) = 0;
  virtual bool isInAttackScope(pCharBase* target) = 0;
  virtual bool isPlacedFor(float x, float y, float r) = 0;
  virtual bool getGeneralFlag() = 0;
  virtual bool getBackAttackFlag() = 0;
  virtual pPoint getFollowPoint(float distance) = 0;
  virtual void onArmatureEvent(const char* type, void* event) = 0;
  virtual bool load(const char* name, bool use_texture2) = 0;
  virtual void play(const char* name, int count, bool force) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool isPlaying() = 0;
  virtual void setTimeScale(float scale) = 0;
  virtual void setID(unsigned int id) = 0;
  virtual void setDirIndex(unsigned int dir) = 0;
  virtual void setResid(int id, bool flag) = 0;
  virtual int getResid() = 0;
  virtual void setTexture(const char* name) = 0;
  virtual void createShadow() = 0;
  virtual void setGeneralFlag(bool on) = 0;
  virtual void setRunSpeed(float speed) = 0;
  virtual void setAttSpeed(float speed) = 0;
  virtual void setAttScope(float scope) = 0;
  virtual void setRadius(int radius) = 0;
  virtual bool canHit() = 0;
  virtual const char* getAnimation() = 0;

  // The cell this character holds in the movement controller's occupancy
  // grid (-1: none), and its position before the controller's last step.
  int32_t occupancy_cell = -1;
  float last_x = -1, last_y = -1;
  // Set when a run action brought the character into position.
  bool ready_fight = false;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pCharBase, zelko::world::pObject)
