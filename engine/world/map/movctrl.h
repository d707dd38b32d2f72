// Movement control for characters that fight in groups: the occupancy grid
// of 40 x 50-pixel cells (cellmgr), in which every character reserves one
// cell, and the run actions (pRunActionBase and its subclasses) that the
// scene's controller (movctrl) steps every update. A run action walks its
// character to a point or into attack range of another character, picking a
// free cell near the goal; the reservation moves when it plans and when it
// stops.
//
// Ownership: the scene owns its controller, the controller its grid; the
// controller holds counted references to its running actions, and the
// actions counted references to their characters and targets.
// Threads: main thread only. Units: map pixels; occupancy cells of 40 x 50.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/math.h"
#include "foundation/scripting/proc_info.h"
#include "world/map/action.h"
#include "world/map/map_path.h"

namespace zelko::world {

class pCharBase;
class pScene;
class pRunActionBase;

constexpr int occupancy_cell_width = 40;
constexpr int occupancy_cell_height = 50;

class cellmgr {
 public:
  struct cell {
    int32_t counter = 0;
    int32_t index = 0;
    int32_t owner = 0;
  };

  explicit cellmgr(pScene* scene);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  size_t recordCount() const { return cells_.size(); }

  // 1,000,000 outside the grid.
  int getCounter(int index);
  // The scene's cell under the centre of the occupancy cell (outside: true).
  bool isMapBlocked(int index);
  // Outside, held, or blocked on the map.
  bool isTaken(int index);
  void addHolder(int index);
  void removeHolder(int index);
  // The owner id; an owner the scene no longer has is reset to 0.
  int getOwner(int index);
  void setOwner(int index, int id);

  // The index of cell (column, row), or -1 outside the grid.
  int indexOfCell(int column, int row) const;
  // The index of the cell under a point, or -1 outside the grid.
  int indexOf(float x, float y) const;
  static void cellOf(float x, float y, int* column, int* row);
  pPoint centreOf(int index) const;
  static pPoint centreOfPoint(float x, float y);
  bool inside(int index) const { return index >= 0 && static_cast<size_t>(index) < cells_.size(); }

 private:
  std::vector<cell> cells_;
  pScene* scene_;
  int columns_ = 0, rows_ = 0;
};

class movctrl {
 public:
  explicit movctrl(pScene* scene);
  ~movctrl();
  movctrl(const movctrl&) = delete;
  movctrl& operator=(const movctrl&) = delete;

  // Enters the action under its serial number (characters with id 0 are
  // not controlled).
  void registerAction(pCharBase* character, pRunActionBase* action);
  void unregisterAction(pRunActionBase* action);
  // Drops every action that moves character.
  void unregisterCharacter(pCharBase* character);
  // One step of every running action, in serial order.
  void update(float dt);

  cellmgr* getCellMgr() { return &cells_; }
  size_t actionCount() const { return actions_.size(); }
  bool isRegistered(const pRunActionBase* action) const;

 private:
  pScene* scene_;
  cellmgr cells_;
  std::map<int32_t, pPtr<pRunActionBase>> actions_;
};

class pRunActionBase : public pAction {
 public:
  pRunActionBase();

  // The character to move; its ready-fight flag is cleared and the last
  // position becomes its position.
  void setup(pCharBase* character);

  virtual void advance();
  virtual void idle() {}
  virtual bool check(bool force);
  virtual pPoint getDestination() = 0;
  virtual bool replan(int mode);
  virtual int getRange() = 0;
  virtual bool isInRange() = 0;
  virtual pCharBase* getTarget() { return nullptr; }

  // Moves the character to the next position and follows the waypoints.
  void applyStep();
  // Plans a walk to the centre of occupancy cell (column, row) and moves the
  // reservation there.
  void moveToCell(int column, int row);
  // Whether character may stand in cell index (a character with the general
  // flag evicts one without it).
  bool canStandAt(pCharBase* character, int index);
  void onStop() override;

  pPtr<pCharBase> character;
  float next_x = 0, next_y = 0;
  float last_x = 0, last_y = 0;
  float way_x = 0, way_y = 0;
  int32_t way_index = 0;
  bool skip_once = false;
  bool no_waypoint = true;
  bool moved = false;
  pPtr<pPath> path;
  int32_t cell_index = -1;
  int32_t serial;

 protected:
  cellmgr* cells();
  movctrl* controller();
  void setWaypoint(pPoint p);
  // The base search for a cell to stand in (see replan).
  bool searchCell();
  const char* stop_class_ = "pRunPointAction";
};

class pRunPointAction : public pRunActionBase {
 public:
  pRunPointAction() { stop_class_ = "pRunPointAction"; }
  void setDestPoint(float x, float y) {
    dest_x = x;
    dest_y = y;
  }
  void start() override;
  bool check(bool force) override;
  pPoint getDestination() override { return {dest_x, dest_y}; }
  int getRange() override { return 10; }
  bool isInRange() override;

  float dest_x = 0, dest_y = 0;
};

class pRunAreaAction : public pRunActionBase {
 public:
  pRunAreaAction() { stop_class_ = "pRunAreaAction"; }
  void setDestObj(pCharBase* target, unsigned int number);
  bool isOutOfRange() { return out_of_range; }
  void start() override;
  void advance() override;
  bool check(bool force) override;
  bool replan(int mode) override;
  pPoint getDestination() override;
  int getRange() override;
  bool isInRange() override;
  pCharBase* getTarget() override { return target.get(); }

  pPtr<pCharBase> target;
  uint32_t number = 0;
  float target_last_x = 0, target_last_y = 0;
  bool out_of_range = false;

 protected:
  // Whether the free action may move to the cell centre z (the area action
  // always may).
  virtual bool mayRelocate(pPoint) { return true; }
};

class pRunAreaFreeAction : public pRunAreaAction {
 public:
  pRunAreaFreeAction() { stop_class_ = "pRunAreaFreeAction"; }
  bool replan(int mode) override;

 protected:
  bool mayRelocate(pPoint z) override;
};

// The attack band: whether an attacker at p stands beside a target at t
// with reach d (target radius + attack scope) and the given target radius.
bool isInAttackBand(pPoint p, pPoint t, float d, int target_radius);

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pRunActionBase, zelko::world::pAction)
ZELKO_SCRIPT_CLASS(zelko::world::pRunPointAction, zelko::world::pRunActionBase)
ZELKO_SCRIPT_CLASS(zelko::world::pRunAreaAction, zelko::world::pRunActionBase)
ZELKO_SCRIPT_CLASS(zelko::world::pRunAreaFreeAction, zelko::world::pRunAreaAction)
