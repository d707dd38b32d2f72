// The map scene: the node that shows one map. It draws the map's 256 x 256
// blocks under everything else, keeps its children (characters, effects,
// labels) in painter's order by z and screen row, holds the map's grid of
// 16 x 16-pixel cells, the players by id, a camera that follows one
// character and the movement controller that runs the run actions.
//
// A map opens with loadCfg: the cell grid "map:%04d/block" is read by a
// loader task and parsed on the main thread when it comes back; then the
// mask "map:%04d/mask" is looked up; the script hears "onLoad" with "block"
// and then "mask". Until the grid is handled the scene is not map-ready: it
// draws nothing, ignores events and does not move its camera.
//
// Ownership: counted node. Players, camera target, actions and controller
// entries are counted; the camera and the controller are the scene's own.
// The points get_grid_pos, get_pixel_pos, getViewCenter and
// get_viewport_size return are process-wide records (one per operation,
// overwritten by its next call) that live as long as the process, so a
// script may keep them.
// Threads: main thread only. Units: map pixels; cells of 16 pixels; blocks
// of 256 pixels; speeds per 30 logic steps a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/io/loader.h"
#include "foundation/math.h"
#include "world/map/cell_grid.h"
#include "world/map/map_path.h"
#include "world/object.h"
#include "world/scene_root.h"

namespace zelko::world {

class pCharBase;
class pCamera;
class pMapBlock;
class movctrl;

class pScene : public pObject, public pTaskEmployer {
 public:
  // Looks the mask file up through the loader (it never reads it).
  class mask_load_task : public pTask {
   public:
    mask_load_task(pScene* scene, const std::string& path);
    const char* getClassName() override { return "mask_load_task"; }
    void run() override {}
    bool isDone() override { return done; }
    const char* getName() override { return path.c_str(); }
    bool done = false;
    std::string path;
  };

  pScene();
  ~pScene() override;

  // Script operations.
  unsigned int get_grid_width();
  unsigned int get_grid_height();
  unsigned int getResid() { return resid_; }
  void setResid(unsigned int id) { resid_ = id; }
  float getVisibleWidth();
  float getVisibleHeight();
  const pPoint& get_grid_pos(int x, int y);
  const pPoint& get_pixel_pos(int column, int row);
  void addPlayer(pCharBase* character, bool unused);
  void delPlayer(unsigned int id);
  void clear_players();
  void setupCamera(pCharBase* character);
  void moveToPlayer(pObject* node);
  void moveToPosition(float x, float y);
  const pPoint& getViewCenter();
  void set_viewport_size(unsigned int, unsigned int) {}
  pPoint& get_viewport_size();
  float get_viewport_scale() { return viewport_scale_; }
  void clear();
  pPtr<map_path> findPath(int sx, int sy, int ex, int ey);
  bool loadCfg(unsigned int id);
  bool isLoading() { return grid_task_ != nullptr; }
  bool isPause() { return paused_; }
  // column + row x grid width, linear: a column past the edge reads the
  // neighbouring row's cell; outside the cells is blocked.
  bool isBlock(int column, int row);
  void setPause(bool on) { paused_ = on; }

  // Node operations.
  void handleEvent(pEvent* event) override;
  void worldToLocal(float& x, float& y) override;
  const char* className() override { return "pScene"; }
  void setPosition(float x, float y) override;
  void render(pRenderContext* rc) override;
  bool update(float dt) override;
  bool onUpdate(float dt) override;
  void updateTransform(bool recursive) override;
  bool containsPoint(float, float) override { return true; }
  void sortChildren() override;
  void taskReady(pTask* task) override;

  // Engine operations.
  bool isMapReady();
  // Reads a cell-grid file's bytes into the cells, width and height; false
  // (nothing changed) for a short, wrong or oversized file.
  bool applyGridFile(const uint8_t* data, size_t size);
  // A new movement controller with a fresh occupancy grid for the current
  // cells (the old one and its running actions are dropped).
  void rebuildController();
  // The block of (map id, column, row), created and its load started when
  // needed; null outside the map or when its key would alias.
  pMapBlock* getBlock(unsigned int map_id, int column, int row);
  // First and last visible block column and row (inclusive).
  void getVisibleBlockRange(int* c0, int* c1, int* r0, int* r1);
  // The blocks the current view queues (created when missing).
  std::vector<pMapBlock*> getVisibleBlocks();
  // Whether cell (column, row) is blocked, every cell outside the grid
  // included (the path search's bounded test).
  bool cellBlocked(int column, int row);
  // The region value of a cell (1 outside the grid).
  int cellRegion(int column, int row);
  pCharBase* getPlayer(unsigned int id);
  size_t playerCount() const { return players_.size(); }
  movctrl* getMovCtrl() { return movctrl_.get(); }
  pCamera* getCamera() { return camera_.get(); }
  const std::vector<map_cell>& cells() const { return cells_; }
  // One byte per cell, nonzero where the cell is blocked (flag bits 0-3):
  // what isBlock and the path search read. A cell is ten bytes, and a search
  // reads hundreds of cells scattered over the grid.
  const std::vector<uint8_t>& blockedCells() const { return blocked_cells_; }
  pPoint viewOrigin() const { return {view_x_, view_y_}; }
  // Screen size in design units (the world's; 1024 x 768 without one).
  static void screenSize(float* width, float* height);

  fcounter_of<pScene> scene_counter;

 private:
  void prefetchBlocks(float x, float y, float vx0, float vy0);

  mask_load_task* mask_task_ = nullptr;
  pIOTask* grid_task_ = nullptr;
  std::unordered_map<int32_t, pPtr<pCharBase>> players_;
  float view_x_ = 0, view_y_ = 0;
  float viewport_scale_ = 1.0f;
  std::vector<map_cell> cells_;
  std::vector<uint8_t> blocked_cells_;  // follows cells_ (applyGridFile)
  uint32_t resid_ = 0;
  uint32_t grid_task_id_ = 0;
  std::string mask_path_;
  pPtr<pCamera> camera_;
  bool paused_ = false;
  std::unique_ptr<movctrl> movctrl_;
};

}  // namespace zelko::world

