#include "world/world.h"

#include <cmath>
#include <cstdio>

#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "world/net/psocket.h"
#include "world/render_debug.h"
#include "world/text.h"

namespace zelko::world {

namespace {

pPtr<pWorld>& global_world() {
  static auto* w = new pPtr<pWorld>();
  return *w;
}
int32_t g_ticks = 0;
float g_radius = 0;
float g_radius_w = 0, g_radius_h = 0;

}  // namespace

// ---- pUIRoot ----------------------------------------------------------------

float pUIRoot::getWidth() {
  pWorld* w = engine_context().world();
  return w ? w->getScreenWidth() : 1024.0f;
}

float pUIRoot::getHeight() {
  pWorld* w = engine_context().world();
  return w ? w->getScreenHeight() : 768.0f;
}

void pUIRoot::render(pRenderContext* rc) {
  if (!(flags_ & of_child_show)) return;
  // By index, with only the child being rendered held: a copy of every
  // handle cost a block and two reference counts per child each frame. A
  // child that leaves during its render stays alive until it returns.
  for (size_t i = 0; i < children_.size(); ++i) {
    pPtr<pObject> child = children_[i];
    child->render(rc);
  }
}

// ---- pWorld -----------------------------------------------------------------

pWorld::pWorld() {
  // The base first: a world that replaces another keeps the base the first
  // one made instead of freeing it and making a new one.
  zelko::socket::init_event_base();
  // A world that replaces another is the context's before the other goes.
  engine_context().setWorld(this);
  global_world() = this;
  pPtr<pObject> root(new pObject());
  root->showSelf(false);
  root_ = root;

  if (const scene_root_maker* maker = sceneRootMaker()) {
    scene_ = maker->make();
    scene_root_ = maker->as_node(scene_);
  } else {
    scene_root_ = new pObject();
  }
  scene_root_->setParent(root_.get());
  scene_root_->setRenderLayer(-1);

  ui_root_ = new pUIRoot();
  ui_root_->showSelf(false);
  ui_root_->setZ(-10000);
  ui_root_->setParent(root_.get());

  texture_cache_.setBudget(0x1E00000);
  picture_cache_.setBudget(0x100000);
  text_cache_.setBudget(102400);
  engine_context().setTextureCache(&texture_cache_);

  game_socket_ = new zelko::socket();

  debug::createOverlay(this);
}

pWorld::~pWorld() {
  if (engine_context().world() == this) engine_context().setWorld(nullptr);
  // Only the world's own reference goes here: a socket still open keeps
  // the base until it is released itself.
  zelko::socket::free_event_base();
  debug::destroyOverlay(this);
  game_socket_ = nullptr;
  if (engine_context().textureCache() == &texture_cache_) engine_context().setTextureCache(nullptr);
  scene_ = nullptr;
  scene_root_ = nullptr;
  ui_root_ = nullptr;
  cursor = nullptr;
}

void pWorld::pauseScene(bool on) {
  const scene_root_maker* maker = sceneRootMaker();
  if (scene_ && maker && maker->set_pause) maker->set_pause(scene_, on);
}

namespace {
scene_root_maker& maker_slot() {
  static scene_root_maker maker;
  return maker;
}
}  // namespace

void setSceneRootMaker(const scene_root_maker& maker) { maker_slot() = maker; }

const scene_root_maker* sceneRootMaker() { return maker_slot().make ? &maker_slot() : nullptr; }

pWorld* pWorld::instance() { return engine_context().world(); }

void pWorld::destroyInstance() {
  engine_context().setWorld(nullptr);
  global_world() = nullptr;
  g_radius = 0;
}

float pWorld::getWorldRadius() {
  pWorld* w = engine_context().world();
  float W = w ? w->getScreenWidth() : 1024.0f, H = w ? w->getScreenHeight() : 768.0f;
  // The radius follows the screen: a new window size computes it again.
  if (g_radius == 0 || W != g_radius_w || H != g_radius_h) {
    g_radius_w = W;
    g_radius_h = H;
    g_radius = std::sqrt(W * W / 4 + H * H / 4);
    console_print("[world] w=%f, h=%f, r=%f\n", W, H, g_radius);
  }
  return g_radius;
}

void pWorld::refreshAllText() {
  // A script that asks for every text again from inside the re-translation
  // of one would start a walk per text at each level: the walk in progress
  // reaches every text already, so the nested request is dropped.
  if (refreshing_) {
    log_message("world", "refreshAllText: already refreshing, the nested call is ignored");
    return;
  }
  refreshing_ = true;
  struct walk_end {
    bool& refreshing;
    ~walk_end() { refreshing = false; }
  } walk_end{refreshing_};
  std::vector<pPtr<pText>> texts;
  for (pCacheItem* item = text_cache_.head(); item; item = item->older()) {
    if (auto* text = dynamic_cast<pText*>(item)) texts.emplace_back(text);
  }
  for (auto& text : texts) {
    // A text that left the list meanwhile (the script cleared the cache or
    // the text went) is not asked.
    if (text->getCache() == &text_cache_ && text->ref_count() > 1) text->refresh();
  }
}

int32_t pWorld::tickCount() { return g_ticks; }
void pWorld::resetTickCount(int32_t count) { g_ticks = count; }

void pWorld::tick(render::render_target* target, float dt) {
  pPtr<pWorld> keep(this);
  // Stepped as unsigned: the top of the int32 range wraps instead of
  // overflowing.
  g_ticks = static_cast<int32_t>(static_cast<uint32_t>(g_ticks) + 1u);
  zelko::socket::poll_events();
  pContext::frame(target, dt);
  if (g_ticks % 30 == 0) {
    texture_cache_.trim();
    picture_cache_.trim();
    text_cache_.trim();
    debug::refreshOverlay();
  }
}

}  // namespace zelko::world
