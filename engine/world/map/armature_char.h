// The game's character node. This unit holds what every character shares:
// the player id and the scene hooks, the speeds, radius and flags the run
// actions read, the current action, the movement operations, direction,
// animation name and count, the default animation and the frame-pack path
// for resource ids 30001-39999. The frame-sprite characters derive from it.
//
// The skeleton-animated look (loading a skeleton and its atlas, the
// armature's animation, its display container, its frame events and its
// batched drawing) belongs to the skeleton runtime, which fills the marked
// operations below (load, the armature branch of play, pause/resume/
// isPlaying/setTimeScale for an armature, onArmatureEvent, the armature
// draw, isCovered's bounds, selfAdvanceTime, getArmatureDisplay,
// getHeadPoint, getAnimationNames, resumeAll/pauseAll).
//
// Ownership: counted node. The current action is counted.
// Threads: main thread only. Units: map pixels; speeds in pixels per second.
#pragma once

#include <cstdint>
#include <string>

#include "armature/engine_armature.h"
#include "armature/event_dispatcher.h"
#include "foundation/fcounter.h"
#include "foundation/math.h"
#include "render/render_server.h"
#include "world/event.h"
#include "world/map/char_base.h"
#include "world/sprite.h"
#include "world/text.h"
#include "world/texture.h"

namespace zelko::world {

class pAction;

// Codes of the events a character raises from its armature's events.
enum : uint32_t {
  ec_armature = 138,
  ec_armature_attack = 139,
  ec_armature_magic = 140,
  ec_armature_prepare = 141,
};

// An armature event as the character's listeners receive it.
class pArmatureEvent : public pEvent {
 public:
  const char* className() { return "pArmatureEvent"; }
  bool isBoneFrameEvent() const { return eventType && std::string(eventType) == "boneFrameEvent"; }

  // Both point into the texts below, which live as long as the event.
  const char* eventName = "";
  const char* eventType = "";
  std::string name_text;
  std::string type_text;
};

class pArmatureChar : public pCharBase, public armature::pEventListener {
 public:
  pArmatureChar();
  ~pArmatureChar() override;

  // Character operations.
  float getRunSpeed() override { return run_speed_; }
  float getAttSpeed() override { return att_speed_; }
  float getAttScope() override { return att_scope_; }
  int getRadius() override { return radius_; }
  float getMoveAngle() override { return 0.0f; }
  void adjustDir(float x, float y) override;
  bool moveStep(float speed, float x, float y) override;
  void playAnimation(const char* name, int count) override { play(name, count, false); }
  void setDirVector(float dx, float dy) override;
  unsigned int getDirIndex() override { return static_cast<unsigned int>(direction_); }
  void playRun() override { playAnimation("run", -1); }
  void playStand() override { playAnimation("stand", -1); }
  void enterScene(pScene* scene) override { scene_ = scene; }
  void leaveScene(pScene* scene) override;
  void setFrameIndex(int index) override;
  int getFrameCount() override;
  int getFrameIndex() override;
  unsigned int getID() override { return id_; }
  void doAction(pAction* action) override;
  pAction* getAction() override { return action_.get(); }
  pPoint stepTowards(float speed, float x, float y) override;
  pScene* getScene() override { return scene_; }
  void setReadyFight(bool on) override { ready_fight = on; }
  bool isInAttackScope(pCharBase* target) override;
  bool isPlacedFor(float, float, float) override { return false; }
  bool getGeneralFlag() override { return general_; }
  bool getBackAttackFlag() override { return back_attack_; }
  pPoint getFollowPoint(float) override { return {getX(false), getY(false)}; }
  void onArmatureEvent(const char* type, void* event) override;
  void onArmatureEvent(const char* type, dragonBones::EventData* event) override;
  bool load(const char* name, bool use_texture2) override;
  void play(const char* name, int count, bool force) override;
  void pause() override;
  void resume() override;
  bool isPlaying() override;
  void setTimeScale(float scale) override;
  void setID(unsigned int id) override { id_ = id; }
  void setDirIndex(unsigned int dir) override;
  void setResid(int id, bool flag) override;
  int getResid() override { return resid_; }
  void setTexture(const char* name) override;
  void createShadow() override;
  void setGeneralFlag(bool on) override { general_ = on; }
  void setRunSpeed(float speed) override { run_speed_ = speed; }
  void setAttSpeed(float speed) override { att_speed_ = speed; }
  void setAttScope(float scope) override { att_scope_ = scope; }
  void setRadius(int radius) override { radius_ = radius; }
  bool canHit() override { return can_hit_; }
  const char* getAnimation() override { return animation_.empty() ? nullptr : animation_.c_str(); }

  // Node operations.
  const char* className() override { return "pArmatureChar"; }
  bool onUpdate(float dt) override;
  bool containsPoint(float x, float y) override { return isCovered(x, y); }
  bool draw(pRenderQueue* queue, void* param) override;

  // Script operations of their own.
  virtual bool isCovered(float x, float y);
  void selfAdvanceTime(float dt);
  void setName(const char* name);
  void setNameColor(unsigned int argb);
  void setNameSize(int size);
  void setTitleColor(unsigned int) {}
  bool isReadyFight() { return ready_fight; }
  pObject* getArmatureDisplay();
  float getHeadPoint();
  const char* getAnimationNames();
  void setIsRider(bool on) { rider_ = on; }
  void setBackAttackFlag(bool on) { back_attack_ = on; }
  void setReflect(bool on) { reflect_ = on; }
  float getLastX() { return last_x; }
  float getLastY() { return last_y; }
  static void resumeAll();
  static void pauseAll();

  // Engine operations.
  const std::string& defaultAnimation() const { return default_animation_; }
  void setDefaultAnimationName(const char* name) { default_animation_ = name ? name : ""; }
  int playCount() const { return play_count_; }
  bool isRider() const { return rider_; }
  bool isReflect() const { return reflect_; }
  const std::string& nameText() const { return name_text_; }
  // The name label, null until setName, setNameColor or setNameSize.
  pText* nameLabel() const { return label_.get(); }
  float timeScale() const { return time_scale_; }
  pSprite* frameSprite() const { return frame_sprite_.get(); }
  pSprite* shadowSprite() const { return shadow_.get(); }
  armature::pArmature* getArmature() const { return armature_; }
  pTexture* atlasImage() const { return atlas_.get(); }

  fcounter_of<pArmatureChar> char_counter;

 protected:
  // Whether the skeleton runtime's world clock runs (resumeAll / pauseAll).
  static bool clockRunning();
  // Lets go of the armature: deleted now, or when its running advance ends.
  void dropArmature();
  // Stores the animation and count and starts it on the current look (frame
  // sprite or armature) from its first frame, whatever ran before.
  void startAnimation(const std::string& name, int count);
  bool drawArmature(pRenderQueue* queue);

  unsigned int id_ = 0;
  pScene* scene_ = nullptr;
  int32_t resid_ = 0;
  float run_speed_ = 0, att_speed_ = 0, att_scope_ = 50;
  int32_t direction_ = 1;
  pPtr<pAction> action_;
  int32_t radius_ = 50;
  pRect bounds_;
  std::string skeleton_name_;
  std::string animation_;
  int32_t play_count_ = 0;
  bool reflect_ = false;
  bool can_hit_ = true;
  bool rider_ = false;
  bool general_ = false;
  bool back_attack_ = false;
  bool paused_ = false;
  float time_scale_ = 1.0f;
  std::string default_animation_ = "guard";
  std::string name_text_;
  pPtr<pText> label_;
  std::string atlas_name_;
  bool load_ok_ = false;
  armature::pArmature* armature_ = nullptr;
  pPtr<pTexture> atlas_;
  pPtr<render::pRenderMesh> mesh_;
  pPtr<pSprite> shadow_;
  // The frame pack shown instead of an armature. For resource ids
  // 30001-39999 it is not a child: the character steps and draws it.
  pPtr<pSprite> frame_sprite_;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pArmatureChar, zelko::world::pObject)
ZELKO_SCRIPT_VALUE(zelko::world::pArmatureEvent, zelko::world::pEvent)
