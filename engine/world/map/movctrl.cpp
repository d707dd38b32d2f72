#include "world/map/movctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "foundation/math.h"
#include "world/map/cell_grid.h"
#include "world/map/char_base.h"
#include "world/map/scene.h"

namespace zelko::world {

namespace {

constexpr int CW = occupancy_cell_width;
constexpr int CH = occupancy_cell_height;

int32_t g_serial = 0;

pPoint position_of(pObject* node) { return {node->getX(false), node->getY(false)}; }

bool same(pPoint a, pPoint b) { return a.x == b.x && a.y == b.y; }

// Saturating: an attack scope or a point far beyond any map gives the
// column or row at the end of int's range, never an out-of-range conversion.
int floor_div(float v, int d) { return saturate<int>(std::floor(v / static_cast<float>(d))); }
int ceil_div(float v, int d) { return saturate<int>(std::ceil(v / static_cast<float>(d))); }
// (int)(v) / d, truncating like the columns on the right of a point.
int trunc_div(float v, int d) { return saturate<int>(v) / d; }

// Moves column c towards dc until |c - dc| x 40 <= reach: the first such
// column from c, found at once rather than a column at a time, since a
// point far beyond the map may be two billion columns from c.
int pull_towards(int c, int dc, float reach) {
  auto too_far = [reach](int64_t k) { return static_cast<float>(k * CW) > reach; };
  const int64_t k = std::abs(int64_t{c} - dc);
  if (k == 0 || !too_far(k)) return c;
  int64_t keep = 0;
  if (reach >= 0) {
    const double q = std::floor(static_cast<double>(reach) / CW);
    keep = q >= static_cast<double>(k) ? k : static_cast<int64_t>(q);
    while (keep > 0 && too_far(keep)) --keep;
    while (keep + 1 < k && !too_far(keep + 1)) ++keep;
  }
  return static_cast<int>(c < dc ? int64_t{dc} - keep : int64_t{dc} + keep);
}

// The near, far, inner near and inner far columns of destination x dx with
// range a and reach, seen from a character in column pc (destination column dc).
void side_columns(float dx, int a, float reach, int pc, int dc, int* near, int* far, int* inner_near,
                  int* inner_far) {
  if (pc > dc) {
    *near = trunc_div(dx + reach, CW);
    *far = ceil_div(dx - reach, CW);
    *inner_near = trunc_div(dx + static_cast<float>(a), CW);
    *inner_far = ceil_div(dx - static_cast<float>(a), CW);
  } else {
    *near = ceil_div(dx - reach, CW);
    *far = trunc_div(dx + reach, CW);
    *inner_near = ceil_div(dx - static_cast<float>(a), CW);
    *inner_far = trunc_div(dx + static_cast<float>(a), CW);
  }
  *near = pull_towards(*near, dc, reach);
  *far = pull_towards(*far, dc, reach);
}

int row_tolerance(int range) { return range > 299 ? 3 : range > 149 ? 2 : 1; }

bool between(int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Columns from `from` towards dc, stopping before `stop` (and never past dc),
// of those the grid has (0 .. columns - 1): no cell outside the grid is ever
// usable, and a large attack scope puts `from` millions of columns away
// from the map, every one of them scanned in vain at each re-plan.
std::vector<int> columns_towards(int from, int stop, int dc, int columns) {
  std::vector<int> out;
  const int dir = from < dc ? 1 : -1;
  int64_t c = from;
  // The walk starts at the grid's edge, unless it ends (at stop or at dc)
  // before reaching it.
  const int64_t edge = dir > 0 ? 0 : int64_t{columns} - 1;
  if (dir > 0 ? c < edge : c > edge) {
    auto skipped = [&](int64_t v) { return dir > 0 ? v >= c && v < edge : v <= c && v > edge; };
    if (skipped(stop) || skipped(dc)) return out;
    c = edge;
  }
  for (; c != stop && c >= 0 && c < columns; c += dir) {
    out.push_back(static_cast<int>(c));
    if (c == dc) break;
  }
  return out;
}

}  // namespace

// ---- occupancy grid -----------------------------------------------------------

cellmgr::cellmgr(pScene* scene) : scene_(scene) {
  // A map's grid file makes the scene at most max_grid_side path cells of
  // 16 pixels a side; a larger (or not finite) size was set by a script, and
  // an occupancy grid for it would take gigabytes for one call. The grid
  // covers what a map can cover; points beyond it count as occupied.
  constexpr float largest = static_cast<float>(max_grid_side * 16);
  const float sw = scene->getWidth(), sh = scene->getHeight();
  if (!(sw <= largest) || !(sh <= largest)) {
    log_message("[scene load]", "occupancy grid of a %gx%g scene limited to %gx%g pixels, the largest map",
                static_cast<double>(sw), static_cast<double>(sh), static_cast<double>(largest),
                static_cast<double>(largest));
  }
  auto side = [largest](float v) { return v > 0 ? static_cast<int>(std::min(v, largest)) : 0; };
  int w = side(sw), h = side(sh);
  columns_ = (w + CW - 1) / CW;
  rows_ = (h + CH - 1) / CH;
  // One record for every column and row, so that every index the grid
  // hands out has a record.
  cells_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
  for (size_t i = 0; i < cells_.size(); ++i) cells_[i].index = static_cast<int32_t>(i);
}

int cellmgr::indexOfCell(int column, int row) const {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return -1;
  return column + row * columns_;
}

int cellmgr::indexOf(float x, float y) const {
  int c, r;
  cellOf(x, y, &c, &r);
  return indexOfCell(c, r);
}

void cellmgr::cellOf(float x, float y, int* column, int* row) {
  *column = floor_div(x, CW);
  *row = floor_div(y, CH);
}

pPoint cellmgr::centreOf(int index) const {
  if (columns_ <= 0 || index < 0) return {-1, -1};
  return {static_cast<float>((index % columns_) * CW + CW / 2),
          static_cast<float>((index / columns_) * CH + CH / 2)};
}

pPoint cellmgr::centreOfPoint(float x, float y) {
  return {static_cast<float>(floor_div(x, CW) * CW + CW / 2),
          static_cast<float>(floor_div(y, CH) * CH + CH / 2)};
}

int cellmgr::getCounter(int index) { return inside(index) ? cells_[static_cast<size_t>(index)].counter : 1000000; }

bool cellmgr::isMapBlocked(int index) {
  if (!inside(index)) return true;
  pPoint c = centreOf(index);
  return scene_->isBlock(static_cast<int>(c.x) / 16, static_cast<int>(c.y) / 16);
}

bool cellmgr::isTaken(int index) {
  if (!inside(index) || cells_[static_cast<size_t>(index)].counter > 0) return true;
  return isMapBlocked(index);
}

void cellmgr::addHolder(int index) {
  if (inside(index)) ++cells_[static_cast<size_t>(index)].counter;
}

void cellmgr::removeHolder(int index) {
  if (inside(index) && cells_[static_cast<size_t>(index)].counter > 0) --cells_[static_cast<size_t>(index)].counter;
}

int cellmgr::getOwner(int index) {
  if (!inside(index)) return 0;
  cell& c = cells_[static_cast<size_t>(index)];
  if (c.owner != 0 && !scene_->getPlayer(static_cast<unsigned int>(c.owner))) c.owner = 0;
  return c.owner;
}

void cellmgr::setOwner(int index, int id) {
  if (inside(index)) cells_[static_cast<size_t>(index)].owner = id;
}

// ---- controller ----------------------------------------------------------------

movctrl::movctrl(pScene* scene) : scene_(scene), cells_(scene) {}
movctrl::~movctrl() = default;

void movctrl::registerAction(pCharBase* character, pRunActionBase* action) {
  if (!character || !action || character->getID() == 0) return;
  actions_[action->serial] = action;
}

void movctrl::unregisterAction(pRunActionBase* action) {
  if (action) actions_.erase(action->serial);
}

void movctrl::unregisterCharacter(pCharBase* character) {
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (it->second->character.get() == character) {
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
}

bool movctrl::isRegistered(const pRunActionBase* action) const {
  auto it = actions_.find(action->serial);
  return it != actions_.end() && it->second.get() == action;
}

void movctrl::update(float) {
  // Actions may unregister themselves or others while they run: walk a
  // counted snapshot and skip the ones that left.
  std::vector<pPtr<pRunActionBase>> running;
  running.reserve(actions_.size());
  for (auto& [serial, action] : actions_) running.push_back(action);
  for (auto& a : running) {
    if (!isRegistered(a.get())) continue;
    if (a->isFinished()) {
      actions_.erase(a->serial);
      continue;
    }
    if (a->skip_once) {
      a->skip_once = false;
      continue;
    }
    a->moved = false;
    a->advance();
    a->applyStep();
    a->check(false);
  }
}

// ---- run action base ------------------------------------------------------------

pRunActionBase::pRunActionBase() : serial(g_serial++) {}

void pRunActionBase::setup(pCharBase* c) {
  character = c;
  if (!c) return;
  c->setReadyFight(false);
  pPoint p = position_of(c);
  last_x = p.x;
  last_y = p.y;
}

cellmgr* pRunActionBase::cells() {
  movctrl* m = controller();
  return m ? m->getCellMgr() : nullptr;
}

movctrl* pRunActionBase::controller() {
  pScene* scene = character ? character->getScene() : nullptr;
  return scene ? scene->getMovCtrl() : nullptr;
}

void pRunActionBase::setWaypoint(pPoint p) {
  way_x = p.x;
  way_y = p.y;
  no_waypoint = false;
}

void pRunActionBase::advance() {
  if (finished) return;
  if (no_waypoint || !character) {
    finished = true;
    return;
  }
  pPoint n = character->stepTowards(character->getRunSpeed(), way_x, way_y);
  next_x = n.x;
  next_y = n.y;
}

bool pRunActionBase::check(bool) { return true; }

void pRunActionBase::applyStep() {
  if (finished) return;
  cellmgr* cm = cells();
  if (!character || !character->getScene() || !cm) {
    finished = true;
    return;
  }
  cell_index = cm->indexOf(last_x, last_y);
  if (last_x != 0 && last_y != 0) {
    character->last_x = last_x;
    character->last_y = last_y;
  }
  character->setPosition(next_x, next_y);
  moved = true;
  if (!no_waypoint) {
    float wx = way_x - last_x, wy = way_y - last_y;
    float sx = next_x - last_x, sy = next_y - last_y;
    if (wx * wx + wy * wy <= sx * sx + sy * sy) {
      ++way_index;
      if (path && way_index < path->size()) {
        const pPoint& p = path->points[static_cast<size_t>(way_index)];
        way_x = p.x;
        way_y = p.y;
      } else {
        no_waypoint = true;
      }
    }
  }
  last_x = next_x;
  last_y = next_y;
}

void pRunActionBase::moveToCell(int column, int row) {
  if (column < 0 || row < 0 || !character) return;
  // 64-bit: a column past the grid's right side (an attack scope wider
  // than the map) still has its centre.
  pPoint centre{static_cast<float>(int64_t{column} * CW + CW / 2), static_cast<float>(int64_t{row} * CH + CH / 2)};
  pPtr<pPath> p(new pPath());
  p->add(centre.x, centre.y);
  path = p;
  way_index = 0;
  setWaypoint(centre);
  cellmgr* cm = cells();
  if (!cm) return;
  cm->removeHolder(character->occupancy_cell);
  cm->setOwner(character->occupancy_cell, 0);
  int index = cm->indexOfCell(column, row);
  cm->addHolder(index);
  cm->setOwner(index, static_cast<int>(character->getID()));
  character->occupancy_cell = index;
}

bool pRunActionBase::canStandAt(pCharBase* c, int index) {
  cellmgr* cm = cells();
  if (!cm || !c) return false;
  if (c->getGeneralFlag()) {
    int owner = cm->getOwner(index);
    if (owner != 0 && static_cast<unsigned int>(owner) != c->getID()) {
      pCharBase* other = c->getScene() ? c->getScene()->getPlayer(static_cast<unsigned int>(owner)) : nullptr;
      if (other && !other->getGeneralFlag()) {
        other->setReadyFight(false);
        cm->removeHolder(index);
        cm->setOwner(index, 0);
        // The evicted character no longer holds the cell.
        if (other->occupancy_cell == index) other->occupancy_cell = -1;
      }
    }
  }
  if (index == c->occupancy_cell) return cm->getCounter(index) < 2;
  return cm->getCounter(index) == 0;
}

bool pRunActionBase::replan(int) {
  if (finished) return false;
  if (!character || !cells()) {
    finished = true;
    return false;
  }
  return searchCell();
}

bool pRunActionBase::searchCell() {
  cellmgr* cm = cells();
  pPoint d = getDestination();
  int a = getRange();
  float reach = static_cast<float>(a) + character->getAttScope();
  pPoint p = position_of(character.get());
  int dc, dr, pc, pr;
  cellmgr::cellOf(d.x, d.y, &dc, &dr);
  cellmgr::cellOf(p.x, p.y, &pc, &pr);
  int near, far, inner_near, inner_far;
  side_columns(d.x, a, reach, pc, dc, &near, &far, &inner_near, &inner_far);
  int t = row_tolerance(a);

  // Rows and spreads in 64 bits: a destination far beyond the map has its
  // cell at the end of int's range.
  const int64_t spread = std::abs(int64_t{pc} - dc);
  if (pc != dc && between(pc, dc, near) && int64_t{dr} - t - spread < pr && pr < int64_t{dr} + t + spread &&
      canStandAt(character.get(), cm->indexOf(p.x, p.y))) {
    finished = true;
    character->setReadyFight(true);
    return false;
  }

  auto usable = [&](int c, int r, bool upward) {
    int index = cm->indexOfCell(c, r);
    if (c == pc && r == pr && cm->getCounter(index) < (upward ? 1 : 2)) return true;
    if (r >= 0 && c >= 0 && !cm->isTaken(index)) return true;
    return !cm->isMapBlocked(index) && canStandAt(character.get(), index);
  };
  // The row scan of one column; -1 when no row serves.
  auto scan = [&](int c, int64_t lo64, int64_t hi64) {
    // A band wholly below the grid scans no row, whether lo stops at the
    // row count or not.
    const int lo = static_cast<int>(std::clamp<int64_t>(lo64, 0, cm->rows()));
    const int hi = static_cast<int>(std::min<int64_t>(hi64, cm->rows()));
    int start = std::clamp(dr, lo, std::max(lo, hi));
    int up = start, down = start;
    while (down < hi || up > lo) {
      if (up > lo) {
        if (usable(c, up, true)) return up;
        --up;
      }
      if (down < hi) {
        if (usable(c, down, false)) return down;
        ++down;
      }
    }
    return -1;
  };
  auto band = [&](int c, int widen, int64_t* lo, int64_t* hi) {
    const int64_t s = std::abs(int64_t{c} - dc);
    *lo = int64_t{dr} - t - s - widen;
    *hi = int64_t{dr} + t + s + widen;
  };

  int found_c = -1, found_r = -1;
  auto try_column = [&](int c, int widen_from) {
    int64_t lo, hi;
    band(widen_from < 0 ? c : widen_from, widen_from < 0 ? 0 : 1, &lo, &hi);
    int r = scan(c, lo, hi);
    if (r < 0) return false;
    found_c = c;
    found_r = r;
    return true;
  };

  bool found = false;
  for (int c : columns_towards(near, inner_near, dc, cm->columns())) {
    if ((found = try_column(c, -1))) break;
  }
  if (!found && character->getBackAttackFlag()) {
    for (int c : columns_towards(far, inner_far, dc, cm->columns())) {
      if ((found = try_column(c, -1))) break;
    }
  }
  if (!found) {
    int away = near > dc ? 1 : near < dc ? -1 : (pc >= dc ? 1 : -1);
    for (int64_t c = int64_t{near} + away; c >= 0 && c < cm->columns(); c += away) {
      if ((found = try_column(static_cast<int>(c), near))) break;
    }
  }
  if (!found) {
    finished = true;
    no_waypoint = true;
    return false;
  }
  pPoint centre{static_cast<float>(found_c * CW + CW / 2), static_cast<float>(found_r * CH + CH / 2)};
  if (same(centre, p)) {
    finished = true;
    no_waypoint = true;
    return false;
  }
  moveToCell(found_c, found_r);
  return true;
}

void pRunActionBase::onStop() {
  pPtr<pAction> keep(this);
  scriptStop(stop_class_);
  if (!character || !character->getScene()) return;
  movctrl* m = controller();
  if (!m) {
    log_message("[pRunActionBase]", "can't find movctrl to unregister\n");
    return;
  }
  m->unregisterAction(this);
  cellmgr* cm = m->getCellMgr();
  cm->removeHolder(character->occupancy_cell);
  cm->setOwner(character->occupancy_cell, 0);
  pPoint p = position_of(character.get());
  int index = cm->indexOf(p.x, p.y);
  cm->addHolder(index);
  cm->setOwner(index, static_cast<int>(character->getID()));
  character->occupancy_cell = index;
}

// ---- point action -----------------------------------------------------------------

void pRunPointAction::start() {
  if (!character) {
    finished = true;
    return;
  }
  character->adjustDir(dest_x, dest_y);
  if (movctrl* m = controller()) m->registerAction(character.get(), this);
  check(true);
  if (replan(0)) character->playRun();
}

bool pRunPointAction::check(bool) {
  // Reaching the destination finishes the action; so does running out of
  // waypoints (advance), which this check must not undo, or the action
  // would stay registered with its character standing still forever.
  finished = finished || (next_x == dest_x && next_y == dest_y);
  return finished;
}

bool pRunPointAction::isInRange() {
  return character && std::fabs(dest_x - character->getX(false)) <= 10;
}

// ---- area actions -----------------------------------------------------------------

void pRunAreaAction::setDestObj(pCharBase* t, unsigned int n) {
  target = t;
  number = n;
}

pPoint pRunAreaAction::getDestination() {
  return target ? position_of(target.get()) : pPoint{0, 0};
}

int pRunAreaAction::getRange() { return target ? target->getRadius() : 0; }

bool pRunAreaAction::isInRange() {
  return character && target && character->isInAttackScope(target.get());
}

void pRunAreaAction::start() {
  if (!character || !target) return;
  pPoint t = position_of(target.get());
  character->adjustDir(t.x, t.y);
  if (movctrl* m = controller()) m->registerAction(character.get(), this);
  check(true);
  if (replan(0)) character->playRun();
}

void pRunAreaAction::advance() {
  if (target) {
    pPoint t = position_of(target.get());
    if (target_last_x != 0 && target_last_y != 0) {
      float dx = t.x - target_last_x, dy = t.y - target_last_y;
      if (dx * dx + dy * dy > 900) {
        replan(0);
        target_last_x = t.x;
        target_last_y = t.y;
      }
    } else {
      target_last_x = t.x;
      target_last_y = t.y;
    }
  }
  pRunActionBase::advance();
}

bool pRunAreaAction::check(bool force) {
  cellmgr* cm = cells();
  if (!character || !target || !cm) {
    finished = true;
    if (character) character->setReadyFight(false);
    return finished;
  }
  if (!isInRange()) {
    character->setReadyFight(false);
    out_of_range = true;
    return finished;
  }
  pPoint p = position_of(character.get());
  int c = cm->indexOf(p.x, p.y);
  pPoint z = cm->centreOf(c);
  bool at_waypoint = p.x == way_x && p.y == way_y;
  int pc = floor_div(p.x, CW), pr = floor_div(p.y, CH);
  auto not_yet = [&] {
    finished = false;
    character->setReadyFight(false);
  };
  auto arrived = [&] {
    finished = true;
    character->setReadyFight(true);
  };
  if (!force && c == character->occupancy_cell) {
    if (!canStandAt(character.get(), c)) {
      replan(1);
      not_yet();
    } else if (at_waypoint) {
      arrived();
    } else {
      not_yet();
      setWaypoint(z);
    }
  } else if (!force) {
    if (!cm->isTaken(c)) {
      if (at_waypoint) {
        arrived();
      } else {
        not_yet();
        if (mayRelocate(z)) {
          setWaypoint(z);
          moveToCell(pc, pr);
        }
      }
    } else {
      not_yet();
    }
  } else {
    if (!canStandAt(character.get(), c)) {
      not_yet();
    } else if (at_waypoint) {
      arrived();
      moveToCell(pc, pr);
    } else {
      not_yet();
      setWaypoint(z);
      if (c != character->occupancy_cell) moveToCell(pc, pr);
    }
  }
  return finished;
}

bool pRunAreaAction::replan(int mode) {
  if (finished) return false;
  if (character && target) {
    auto* other = dynamic_cast<pRunAreaAction*>(target->getAction());
    if (other && other->target.get() == character.get() && cells()) {
      // Two characters heading for each other: this one takes the spot at
      // attack distance on its own side of the target, in the target's row.
      pPoint t = position_of(target.get());
      float distance = character->getAttScope() + static_cast<float>(target->getRadius());
      int column = character->getX(false) > t.x ? floor_div(t.x + distance, CW) : ceil_div(t.x - distance, CW);
      moveToCell(column, floor_div(t.y, CH));
      return true;
    }
  }
  return pRunActionBase::replan(mode);
}

bool pRunAreaFreeAction::mayRelocate(pPoint z) {
  pPoint d = getDestination();
  float dx = z.x - d.x, dy = z.y - d.y;
  int limit = saturate<int>(character->getAttScope() + static_cast<float>(getRange()));
  return std::sqrt(dx * dx + dy * dy) <= static_cast<float>(limit);
}

bool pRunAreaFreeAction::replan(int) {
  if (finished) return false;
  cellmgr* cm = cells();
  if (!character || !cm) {
    finished = true;
    if (character) character->setReadyFight(false);
    return false;
  }
  pPoint d = getDestination();
  int a = getRange();
  float reach = static_cast<float>(a) + character->getAttScope();
  pPoint p = position_of(character.get());
  if (canStandAt(character.get(), cm->indexOf(p.x, p.y)) && character->isPlacedFor(d.x, d.y, static_cast<float>(a))) {
    finished = true;
    character->setReadyFight(true);
    return false;
  }
  int dc, dr, pc, pr;
  cellmgr::cellOf(d.x, d.y, &dc, &dr);
  cellmgr::cellOf(p.x, p.y, &pc, &pr);
  int near, far, inner_near, inner_far;
  side_columns(d.x, a, reach, pc, dc, &near, &far, &inner_near, &inner_far);
  int limit = saturate<int>(static_cast<float>(a) + character->getAttScope());

  auto scan = [&](int c) {
    int lo = std::max(std::min(pr, dr), 0);
    int hi = std::min(std::max(pr, dr), cm->rows());
    int start = std::clamp(pr, lo, std::max(lo, hi));
    auto ok = [&](int r) {
      if (c < 0 || r < 0) return false;
      float cx = static_cast<float>(c * CW + CW / 2) - d.x, cy = static_cast<float>(r * CH + CH / 2) - d.y;
      return std::sqrt(cx * cx + cy * cy) <= static_cast<float>(limit) && !cm->isTaken(cm->indexOfCell(c, r));
    };
    if (ok(start)) return start;
    for (int k = 1;; ++k) {
      bool low = start - k >= lo, high = start + k <= hi;
      if (!low && !high) return -1;
      if (low && ok(start - k)) return start - k;
      if (high && ok(start + k)) return start + k;
    }
  };
  std::vector<int> candidates = columns_towards(near, inner_near, dc, cm->columns());
  std::vector<int> far_side = columns_towards(far, inner_far, dc, cm->columns());
  candidates.insert(candidates.end(), far_side.begin(), far_side.end());
  for (int c : candidates) {
    int r = scan(c);
    if (r < 0) continue;
    pPoint centre{static_cast<float>(c * CW + CW / 2), static_cast<float>(r * CH + CH / 2)};
    if (same(centre, p)) {
      finished = true;
      no_waypoint = true;
      return false;
    }
    moveToCell(c, r);
    return true;
  }
  finished = true;
  no_waypoint = true;
  return false;
}

// ---- attack band ---------------------------------------------------------------------

bool isInAttackBand(pPoint p, pPoint t, float d, int target_radius) {
  int pc = floor_div(p.x, CW), pr = floor_div(p.y, CH);
  int tc = floor_div(t.x, CW), tr = floor_div(t.y, CH);
  int near = pc > tc ? trunc_div(t.x + d, CW) : ceil_div(t.x - d, CW);
  near = pull_towards(near, tc, d);
  int tol = row_tolerance(target_radius);
  const int64_t s = std::abs(int64_t{pc} - tc);
  return pc != tc && between(pc, tc, near) && int64_t{tr} - tol - s < pr && pr < int64_t{tr} + tol + s;
}

}  // namespace zelko::world
