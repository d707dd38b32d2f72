/*
 * Implements the map scene declared in scene.h. Loading comes back to taskReady twice. On the
 * grid's return, applyGridFile fills cells_, a blocked byte per cell and the scene size, the
 * movement controller is rebuilt and the mask task is queued. The mask's return only notifies the
 * script. While a grid task is pending isMapReady is false, which gates events, drawing, camera
 * following and block prefetch. setPosition recomputes the view origin and prefetches one ring of
 * blocks on the side the view moved. render queues the visible blocks two layers below the scene,
 * then draws the children in the order sortChildren leaves them.
 */
#include "world/map/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "world/map/camera.h"
#include "world/map/char_base.h"
#include "world/map/map_block.h"
#include "world/map/movctrl.h"
#include "world/world.h"

namespace zelko::world {

namespace {

// Shared by every scene: onUpdate counts its calls across all of them.
uint32_t g_update_counter = 0;

// Floors first, so negatives round down: −0.0625 gives −1 where a plain cast would give 0.
int floor_int(float v) { return static_cast<int>(std::floor(v)); }

}  // namespace

// ---- tasks -------------------------------------------------------------------

pScene::mask_load_task::mask_load_task(pScene* scene, const std::string& file)
    : pTask(scene, 102), path(file) {
  try_limit = 3;
  depends.emplace_back(path.c_str());
}

// ---- scene -------------------------------------------------------------------

pScene::pScene() {
  // A zero size keeps isMapReady false until a grid is applied.
  setSize(0, 0);
  camera_ = new pCamera();
  camera_->setScene(this);
}

pScene::~pScene() {
  // Both tasks are detached, as loadCfg does with a replaced one, so a later hand-back does not
  // reach this scene.
  if (grid_task_) grid_task_->employer = nullptr;
  if (mask_task_) mask_task_->employer = nullptr;
  clear_players();
  camera_ = nullptr;
  movctrl_.reset();
}

void pScene::screenSize(float* width, float* height) {
  pWorld* w = engine_context().world();
  *width = w ? w->getScreenWidth() : 1024.0f;
  *height = w ? w->getScreenHeight() : 768.0f;
}

// Rounds up to whole cells: width 100 gives 115 × 0.0625 = 7.1875, so 7 cells; width 96 gives 6.
unsigned int pScene::get_grid_width() { return static_cast<unsigned int>((getWidth() + 15) * 0.0625f); }
unsigned int pScene::get_grid_height() { return static_cast<unsigned int>((getHeight() + 15) * 0.0625f); }

float pScene::getVisibleWidth() {
  float W, H;
  screenSize(&W, &H);
  // The screen size over the scene's x scale: 1024 at scale 2 shows 512 map pixels.
  return W / sx_;
}

float pScene::getVisibleHeight() {
  float W, H;
  screenSize(&W, &H);
  return H / sy_;
}

const pPoint& pScene::get_grid_pos(int x, int y) {
  static pPoint p;
  // Pixel 31 is cell 1 and pixel −1 is cell −1.
  p = {static_cast<float>(floor_int(static_cast<float>(x) * 0.0625f)),
       static_cast<float>(floor_int(static_cast<float>(y) * 0.0625f))};
  return p;
}

// The cell's centre: column 2 gives pixel 40.
const pPoint& pScene::get_pixel_pos(int column, int row) {
  static pPoint p;
  // 64-bit: a script may pass any int.
  p = {static_cast<float>(int64_t{column} * 16 + 8), static_cast<float>(int64_t{row} * 16 + 8)};
  return p;
}

pPoint& pScene::get_viewport_size() {
  static pPoint p;
  p = {getVisibleWidth(), getVisibleHeight()};
  return p;
}

const pPoint& pScene::getViewCenter() {
  static pPoint p;
  float W, H;
  screenSize(&W, &H);
  // Half the visible area minus the scene offset, both divided by the scale: W 1024, scale 2 and x
  // −200 give 256 + 100 = 356.
  p = {(W / sx_) * 0.5f - getX(false) / sx_, (H / sy_) * 0.5f - getY(false) / sy_};
  return p;
}

// ---- players -------------------------------------------------------------------

pCharBase* pScene::getPlayer(unsigned int id) {
  // Ids are keyed as int32, the same cast addPlayer and delPlayer use, so large ids find their own
  // entry.
  auto it = players_.find(static_cast<int32_t>(id));
  return it == players_.end() ? nullptr : it->second.get();
}

void pScene::addPlayer(pCharBase* character, bool) {
  if (!character) return;
  // Counted holds keep the character and the scene alive for the whole call, including the script
  // code that delPlayer runs.
  pPtr<pCharBase> keep(character);
  pPtr<pScene> self(this);
  unsigned int id = character->getID();
  // Any character already under this id, this one included, leaves the scene first.
  if (getPlayer(id)) {
    delPlayer(id);
    // The same character given again keeps its id.
    character->setID(id);
  }
  addChild(character);
  players_[static_cast<int32_t>(id)] = character;
  // enterScene runs once the character is a child and registered under its id.
  character->enterScene(this);
}

void pScene::delPlayer(unsigned int id) {
  auto it = players_.find(static_cast<int32_t>(id));
  // Missing or null entries are ignored.
  if (it == players_.end() || !it->second) return;
  // A counted copy keeps the character while it leaves, even after its entry and its parent link
  // let go of it.
  pPtr<pCharBase> character = it->second;
  character->leaveScene(this);
  character->setParent(nullptr);
  // leaveScene runs script code that may have changed the players.
  it = players_.find(static_cast<int32_t>(id));
  // Only the entry that still holds this character is erased; one re-added under the id in the
  // meantime stays.
  if (it != players_.end() && it->second == character) players_.erase(it);
}

void pScene::clear_players() {
  // Works on a copy of the live characters, because leaveScene may change players_ while they are
  // walked.
  std::vector<pPtr<pCharBase>> all;
  all.reserve(players_.size());
  for (auto& [id, c] : players_) {
    if (c) all.push_back(c);
  }
  // Each character leaves properly: its action stops, its cell is freed.
  for (auto& c : all) {
    c->leaveScene(this);
    c->setParent(nullptr);
  }
  // Emptied once, after every character has left.
  players_.clear();
}

void pScene::clear() {
  // Players leave properly before the remaining children are dropped.
  clear_players();
  clearChild();
}

void pScene::setupCamera(pCharBase* character) {
  camera_->setScene(this);
  camera_->setTarget(character);
}

void pScene::moveToPlayer(pObject* node) {
  if (node) moveToPosition(node->getX(false), node->getY(false));
}

void pScene::moveToPosition(float x, float y) {
  // A NaN coordinate is treated as 0.
  if (std::isnan(x)) x = 0;
  if (std::isnan(y)) y = 0;
  float W, H;
  screenSize(&W, &H);
  float vw = W / sx_, vh = H / sy_;
  float tx = x - vw * 0.5f, ty = y - vh * 0.5f;
  // The view's top-left is clamped to the map, with the upper bound applied last. On a map
  // narrower than the view, tx therefore ends at width − view width, below zero. Example: x 1000,
  // view 512 and width 2000 give tx 744.
  if (tx < 0) tx = 0;
  if (ty < 0) ty = 0;
  if (tx > width_ - vw) tx = width_ - vw;
  if (ty > height_ - vh) ty = height_ - vh;
  float ax = tx, ay = ty, ox = 0, oy = 0;
  localToWorld(ax, ay);
  localToWorld(ox, oy);
  // The scene moves by the difference between the converted origin and the converted target.
  setPosition(ox - ax, oy - ay);
}

// ---- cells ---------------------------------------------------------------------

bool pScene::isMapReady() { return width_ != 0 && height_ != 0 && !grid_task_; }

bool pScene::isBlock(int column, int row) {
  // 64-bit, so a large row times the width cannot overflow; column −1 on row 2 reads the last cell
  // of row 1.
  int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(row) * get_grid_width();
  if (index < 0 || static_cast<uint64_t>(index) >= blocked_cells_.size()) return true;
  return blocked_cells_[static_cast<size_t>(index)] != 0;
}

bool pScene::cellBlocked(int column, int row) {
  // The negative tests come first, so the unsigned casts only see nonnegative values and the index
  // stays within its row.
  if (column < 0 || row < 0 || static_cast<unsigned>(column) >= get_grid_width() ||
      static_cast<unsigned>(row) >= get_grid_height()) {
    return true;
  }
  return isBlock(column, row);
}

int pScene::cellRegion(int column, int row) {
  if (column < 0 || row < 0 || static_cast<unsigned>(column) >= get_grid_width() ||
      static_cast<unsigned>(row) >= get_grid_height()) {
    return 1;
  }
  size_t index = static_cast<size_t>(column) + static_cast<size_t>(row) * get_grid_width();
  // A cell table shorter than width × height reads as region 1 past its end.
  return index < cells_.size() ? cells_[index].region : 1;
}

// ---- loading -------------------------------------------------------------------

bool pScene::loadCfg(unsigned int id) {
  // Another map is refused while a grid is pending; the same id restarts its load.
  if (grid_task_ && grid_task_id_ != id) {
    log_message("MAP", "pScene.load %d failed : last loading unfinish", static_cast<int>(id));
    return false;
  }
  clear();
  resid_ = id;
  char path[64];
  // %04u pads to four digits: map 7 gives map:0007/mask.
  std::snprintf(path, sizeof(path), "map:%04u/mask", id);
  mask_path_ = path;
  std::snprintf(path, sizeof(path), "map:%04u/block", id);
  // A second call for the same map replaces the pending task; the earlier
  // one's hand-back is then ignored.
  if (grid_task_) grid_task_->employer = nullptr;
  grid_task_ = new pIOTask(this, 0, path);
  grid_task_id_ = id;
  al_push(grid_task_);
  // The camera loses its target until one is set again.
  setupCamera(nullptr);
  return true;
}

bool pScene::applyGridFile(const uint8_t* data, size_t size) {
  uint32_t columns = 0, rows = 0;
  std::vector<uint8_t> bytes;
  // A failed read leaves the cells, the blocked bytes and the size as they were.
  if (read_cell_grid(data, size, &columns, &rows, &bytes) != grid_status::ok) return false;
  apply_cell_grid(cells_, bytes);
  blocked_cells_.resize(cells_.size());
  // A cell is blocked when any of the low four flag bits is set: flags 0x12 are blocked, 0x30 are
  // open.
  for (size_t i = 0; i < cells_.size(); ++i) blocked_cells_[i] = (cells_[i].flags & 0x0F) != 0;
  // The pixel size comes from the cells, so get_grid_width returns the file's columns: 40 columns
  // are 640 pixels, and (640 + 15) × 0.0625 truncates to 40.
  setSize(static_cast<float>(columns * 16), static_cast<float>(rows * 16));
  return true;
}

void pScene::rebuildController() {
  if (movctrl_) {
    // The old controller is destroyed before the new one is built.
    movctrl_.reset();
    log_message("[scene load]",
                "============******************** delete movctrl *******************============\n");
  }
  // A fresh occupancy grid: nobody holds a cell in it yet.
  for (auto& [id, c] : players_) {
    if (c) c->occupancy_cell = -1;
  }
  movctrl_ = std::make_unique<movctrl>(this);
  log_message("[scene load]",
              "============******************** new movctrl *******************============\n");
}

void pScene::taskReady(pTask* task) {
  // Looked up once, on the first hand-back.
  static script::proc_info* on_load =
      script::detail::t_proc_info_impl("pScene", "onLoad", static_cast<void (*)(const char*)>(nullptr));
  // Keeps the scene alive through the script calls below.
  pPtr<pScene> self(this);
  if (task && task == grid_task_) {
    log_message("[scene load]", "%d block task ready\n", static_cast<int>(resid_));
    auto* io = static_cast<pIOTask*>(task);
    // Cleared first: from here on, isMapReady depends only on the scene's size.
    grid_task_ = nullptr;
    if (io->data && io->data->size() > 0 &&
        applyGridFile(reinterpret_cast<const uint8_t*>(io->data->getData()),
                      static_cast<size_t>(io->data->size()))) {
      log_message("[scene load]", "grids init done\n");
    }
    // Rebuilt even when the file was empty or rejected, so the controller matches whatever cells
    // are current.
    rebuildController();
    // A mask task that is still pending is detached and replaced.
    if (mask_task_) mask_task_->employer = nullptr;
    mask_task_ = new mask_load_task(this, mask_path_);
    al_push(mask_task_);
    invoke_script(on_load, nullptr, static_cast<const char*>("block"));
  } else if (task && task == mask_task_) {
    log_message("[scene load]", "%d mask task ready\n", static_cast<int>(resid_));
    mask_task_ = nullptr;
    invoke_script(on_load, nullptr, static_cast<const char*>("mask"));
  }
}

// ---- blocks ------------------------------------------------------------------------

pMapBlock* pScene::getBlock(unsigned int map_id, int column, int row) {
  // Block counts round up: width 600 gives 855 / 256, so 3 columns.
  int columns = static_cast<int>((width_ + 255) * (1.0f / 256));
  int rows = static_cast<int>((height_ + 255) * (1.0f / 256));
  if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
  uint32_t key;
  if (!map_block_key(map_id, column, row, &key)) return nullptr;
  pMapBlock* block = pMapBlock::find(key);
  // Blocks live in a table shared by key; a missing one is created, entered and given the texture
  // cache when there is one.
  if (!block) {
    block = new pMapBlock(map_id, column, row);
    pMapBlock::enter(block);
    if (pCache* cache = engine_context().textureCache()) block->attachCache(cache);
  }
  // Loading starts on the first request, and every request touches the block.
  if (!block->isLoaded()) block->load();
  block->touch();
  return block;
}

void pScene::getVisibleBlockRange(int* c0, int* c1, int* r0, int* r1) {
  float W, H;
  screenSize(&W, &H);
  // The visible rectangle in map pixels, from the scene offset and scale.
  int left = static_cast<int>(-cx_), top = static_cast<int>(-cy_);
  int right = static_cast<int>(W / sx_ - cx_), bottom = static_cast<int>(H / sy_ - cy_);
  int max_x = static_cast<int>(width_ - 1), max_y = static_cast<int>(height_ - 1);
  auto limit = [](int v, int hi) {
    v = std::min(v, hi);
    // Clamped to the last pixel, and anything below 1 becomes 0. Example: offset −300, screen 1024
    // and scale 1 give pixels 300 to 1324, which are blocks 1 to 5.
    return v < 1 ? 0 : v;
  };
  *c0 = limit(left, max_x) >> 8;
  *c1 = limit(right, max_x) >> 8;
  *r0 = limit(top, max_y) >> 8;
  *r1 = limit(bottom, max_y) >> 8;
}

std::vector<pMapBlock*> pScene::getVisibleBlocks() {
  std::vector<pMapBlock*> out;
  int c0, c1, r0, r1;
  getVisibleBlockRange(&c0, &c1, &r0, &r1);
  // Row by row; blocks that getBlock refuses are left out.
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      if (pMapBlock* b = getBlock(resid_, c, r)) out.push_back(b);
    }
  }
  return out;
}

void pScene::prefetchBlocks(float x, float y, float vx0, float vy0) {
  // How far the view origin moved since the previous position; a move of 256 pixels or more on
  // either axis counts as a jump and prefetches nothing.
  int dx = static_cast<int>(-x - vx0), dy = static_cast<int>(-y - vy0);
  if (!isMapReady() || std::abs(dx) >= 256 || std::abs(dy) >= 256) return;
  float W, H;
  screenSize(&W, &H);
  int c0 = static_cast<int>(view_x_ * (1.0f / 256)), r0 = static_cast<int>(view_y_ * (1.0f / 256));
  int c1 = c0 + static_cast<int>((W / sx_ + 255) * (1.0f / 256));
  int r1 = r0 + static_cast<int>((H / sy_ + 255) * (1.0f / 256));
  // Prefetches one column past the visible range on the side of motion (the left side when not
  // moving right), reaching one row beyond each end; the row works the same way. getBlock's range
  // test drops blocks outside the map.
  int column = dx <= 0 ? c0 - 1 : c1 + 1;
  for (int r = r0 - 1; r <= r1 + 1; ++r) getBlock(resid_, column, r);
  int row = dy <= 0 ? r0 - 1 : r1 + 1;
  for (int c = c0 - 1; c <= c1 + 1; ++c) getBlock(resid_, c, row);
}

// ---- node operations -----------------------------------------------------------------

void pScene::handleEvent(pEvent* event) {
  if (!isMapReady()) return;
  pObject::handleEvent(event);
}

void pScene::worldToLocal(float& x, float& y) {
  x -= cx_;
  y -= cy_;
}

void pScene::setPosition(float x, float y) {
  // The previous view origin, kept for prefetchBlocks' motion test.
  float vx0 = view_x_, vy0 = view_y_;
  pObject::setPosition(x, y);
  view_x_ = 0;
  view_y_ = 0;
  // The view origin is where map point (0, 0) falls in the scene's own coordinates, that is, minus
  // the cached offset.
  worldToLocal(view_x_, view_y_);
  prefetchBlocks(x, y, vx0, vy0);
}

void pScene::render(pRenderContext* rc) {
  if (!isShow() || !isMapReady()) return;
  pPtr<pScene> self(this);
  if (flags_ & of_self_show) {
    // Blocks go two layers below the scene's effective layer, under the children.
    uint32_t layer = static_cast<uint32_t>(rc->base_layer + effective_layer_ - 2);
    for (pMapBlock* b : getVisibleBlocks()) rc->queue->add(layer, b, static_cast<pObject*>(this));
  }
  if (flags_ & of_child_show) {
    // Iterates a copy, so a child render that adds or removes children does not disturb the loop.
    std::vector<pPtr<pObject>> copy = children_;
    for (auto& c : copy) c->render(rc);
  }
}

bool pScene::update(float dt) {
  // While paused, neither the nodes nor the controller advance.
  if (paused_) return false;
  pPtr<pScene> self(this);
  bool r = pObject::update(dt);
  // The controller steps after the nodes.
  if (movctrl_) movctrl_->update(dt);
  return r;
}

bool pScene::onUpdate(float) {
  if (!isMapReady()) return false;
  camera_->follow();
  // Every tenth call, counted across all scenes, the children are marked for resorting.
  if (++g_update_counter % 10 == 0) markSort();
  return false;
}

void pScene::updateTransform(bool recursive) {
  if (parent_) {
    if (recursive) parent_->updateTransform(true);
    // A newer parent stamp makes this node recompute.
    if (parent_->modificationStamp() > stamp_) stamp_ = parent_->modificationStamp();
  }
  if (computed_stamp_ >= stamp_) return;
  if (std::isnan(x_)) x_ = 0;
  if (std::isnan(y_)) y_ = 0;
  computed_stamp_ = stamp_;
  ++recompute_count_;
  // The cached offset that worldToLocal and the visible-block range read.
  cx_ = x_;
  cy_ = y_;
  pMatrix local;
  // Scale on the diagonal, translation in m[12] to m[14].
  local.m[0] = sx_;
  local.m[5] = sy_;
  local.m[12] = x_;
  local.m[13] = y_;
  local.m[14] = z_;
  // The local matrix times the parent's world matrix.
  world_ = parent_ ? matrix_multiply(local, parent_->worldMatrix()) : local;
  effective_layer_ = static_cast<int16_t>(layer_ + (parent_ ? parent_->getRenderLayer() : 0));
}

void pScene::sortChildren() {
  if (!(flags_ & of_need_sort)) return;
  // The key sorts descending and z outweighs y: higher z comes first, and within one z the smaller
  // screen row comes first. Example: (z 1, y 100) → 65436, (0, 50) → −50, (0, 200) → −200, in that
  // order.
  auto key = [](const pPtr<pObject>& n) { return n->getZ(false) * 65536.0f - n->computedY(); };
  // Stable, so children with equal keys keep their order.
  std::stable_sort(children_.begin(), children_.end(),
                   [&](const pPtr<pObject>& a, const pPtr<pObject>& b) { return key(a) > key(b); });
  flags_ &= ~of_need_sort;
}

}  // namespace zelko::world
