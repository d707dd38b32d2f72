// The world: the one global context of the game. Scripts build it once; it
// makes the node tree every screen lives in (a root with the scene root and
// the interface root under it), holds the network's event base, the three
// resource caches and the debug overlay. Its tick, run by the main window
// every logic step, polls the network, runs the frame and every 30 ticks
// trims the caches and refreshes the overlay.
//
// Ownership: counted; the global handle (instance) and the main window hold
// it. The event base is shared and counted: a second world neither makes
// nor frees another one.
// Threads: main thread only. Units: design units; dt in seconds; cache
// budgets in bytes.
#pragma once

#include <cstdint>

#include "foundation/scripting/proc_info.h"
#include "world/cache.h"
#include "world/context.h"
#include "world/net/psocket.h"
#include "world/scene_root.h"
#include "world/sprite.h"

namespace zelko::world {

// The interface root: as large as the window, never hit itself, and it
// renders its children in list order from a copy of the list.
class pUIRoot : public pObject {
 public:
  const char* className() override { return "pUIRoot"; }
  float getWidth() override;
  float getHeight() override;
  void render(pRenderContext* rc) override;
  bool containsPoint(float, float) override { return false; }
};

class pWorld : public pContext {
 public:
  pWorld();
  ~pWorld() override;

  // The global world (null while none exists).
  static pWorld* instance();
  // Drops the global reference and forgets the cached radius.
  static void destroyInstance();
  // Half the screen's diagonal, computed on first use after the size is
  // known and again whenever the screen size changes.
  static float getWorldRadius();

  // Tick in the place of the context's frame.
  void frame(render::render_target* target, float dt) override { tick(target, dt); }
  void tick(render::render_target* target, float dt);

  void setID(unsigned int id) { id_ = static_cast<int32_t>(id); }
  unsigned int getID() { return static_cast<unsigned int>(id_); }
  pObject* getUIRoot() { return ui_root_.get(); }
  // The map scene's place in the tree (layer -1) as a node.
  pObject* getSceneNode() { return scene_root_.get(); }
  // The same node as the map scene it is (null without a scene maker).
  pScene* getSceneRoot() { return scene_; }
  // Stops or resumes the scene root's update and movement control.
  void pauseScene(bool on);
  // The default game connection, made with the world.
  zelko::socket* getGameSocket() { return game_socket_.get(); }
  void clearTextureCache() { texture_cache_.clear(); }
  void clearTextCache() { text_cache_.clear(); }
  void unloadAllTexture() { texture_cache_.unloadAll(); }
  // refresh on every text of the text cache, most recent first. The texts
  // are held while the scripts re-translate them, so a script that releases
  // or replaces texts from its callback leaves the walk valid. A call made
  // while a walk runs (from a script's "refreshLocalizedText") does nothing.
  void refreshAllText();

  pCache& textureCache() { return texture_cache_; }
  pCache& pictureCache() { return picture_cache_; }
  pCache& textCache() { return text_cache_; }

  // Ticks since the process started (process-wide). After 2^31 ticks (over
  // two years at 30 a second) the count wraps to the smallest int32.
  static int32_t tickCount();
  // Sets the count (0 unless a test starts it elsewhere).
  static void resetTickCount(int32_t count = 0);

  // The cursor node the scripts keep with the world (the world only holds
  // it).
  pPtr<pCursor> cursor;

 private:
  pPtr<pUIRoot> ui_root_;
  pPtr<pObject> scene_root_;
  pScene* scene_ = nullptr;  // scene_root_ as a scene
  int32_t id_ = 0;
  pCache texture_cache_;
  pCache picture_cache_;
  pCache text_cache_;
  pPtr<zelko::socket> game_socket_;
  bool refreshing_ = false;  // refreshAllText is walking text_cache_
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pWorld, zelko::world::pContext)
