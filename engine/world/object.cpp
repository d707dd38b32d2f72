#include "world/object.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "render/render_server.h"
#include "world/render_debug.h"
#include "world/world.h"

namespace zelko::world {

namespace {

int64_t g_stamp_counter = 0;

std::vector<pPtr<pObject>>& release_list() {
  static auto* list = new std::vector<pPtr<pObject>>();
  return *list;
}
bool g_flushing = false;

// Children snapshots of the update pass, one range per level of the walk,
// reused from frame to frame.
std::vector<pPtr<pObject>>& snapshot_stack() {
  static auto* stack = new std::vector<pPtr<pObject>>();
  return *stack;
}

// The work stack of the transform pass and of bringing a node's ancestors
// up to date.
std::vector<pObject*>& walk_stack() {
  static auto* stack = new std::vector<pObject*>();
  return *stack;
}

// The row-major 4x4 of a row-vector transform is the engine's matrix array.
pMatrix row_matrix(const float (&rows)[16], bool general) {
  pMatrix m;
  std::memcpy(m.m, rows, sizeof rows);
  m.general = general;
  return m;
}

void transform_point(const pMatrix& m, float x, float y, float z, float* out) {
  const float v[4] = {x, y, z, 1};
  matrix_transform_fast(m.m, v, out);
}

pValue* xy_value(const char* kx, float x, const char* ky, float y) {
  pValue* v = pValue::newObject();
  pPtr<pValue> a(pValue::newFloat(x)), b(pValue::newFloat(y));
  v->setk(kx, a.get());
  v->setk(ky, b.get());
  return v;
}

// The passes recurse once per tree level. How much stack a level takes
// depends on the build (sanitizers and optimisation change the frames), so
// instead of trusting a thread's stack to hold kMaxTreeDepth levels, a pass
// that gets within this margin of the end of its thread's stack goes on
// below on a helper thread with a fresh stack, while the calling thread
// waits. Only trees far deeper than any scene pay for it; everywhere else it
// costs one comparison per level.
constexpr size_t k_stack_margin = 512 * 1024;
constexpr size_t k_fresh_stack_size = 64 * 1024 * 1024;

// The lowest address of the calling thread's stack that a pass may reach
// before it moves on (0 when the stack's bounds cannot be read).
uintptr_t stack_floor() {
  thread_local uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || size <= k_stack_margin) return uintptr_t{0};
    return reinterpret_cast<uintptr_t>(low) + k_stack_margin;
  }();
  return floor;
}

template <class F>
struct fresh_stack_call {
  F* f;
  std::exception_ptr error;
};

template <class F>
void* run_fresh_stack_entry(void* arg) {
  auto* call = static_cast<fresh_stack_call<F>*>(arg);
  try {
    (*call->f)();
  } catch (...) {
    call->error = std::current_exception();
  }
  return nullptr;
}

// Runs f here when the stack has room left, else on a helper thread with a
// fresh stack, waiting for it: the walk stays on one thread at a time, so
// the passes' main-thread-only state is never used by two at once. An
// exception from f reaches the caller as if f had run here.
template <class F>
void with_stack_room(F&& f) {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here >= stack_floor()) {
    f();
    return;
  }
  using fn = std::remove_reference_t<F>;
  fresh_stack_call<fn> call{&f, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setstacksize(&attr, k_fresh_stack_size) == 0 &&
              pthread_create(&thread, &attr, &run_fresh_stack_entry<fn>, static_cast<void*>(&call)) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    // No thread to be had: go on here, as the pass always did.
    f();
    return;
  }
  pthread_join(thread, nullptr);
  if (call.error) std::rethrow_exception(call.error);
}

uint32_t pack_byte(float v, float mul, float add) {
  float f = v * mul + add;
  // The low byte of the value's integer part. A float of 2^64 or more (an
  // infinity too) has a low byte of 0, and converting it is undefined.
  if (!(f > 0) || f >= 18446744073709551616.0f) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(f)) & 0xFF;
}

}  // namespace

int64_t pObject::nextStamp() { return ++g_stamp_counter; }

pObject::pObject() : stamp_(nextStamp()) {}

pObject::~pObject() {
  // The children go to the deferred-release list, also while that list is
  // being flushed: the flush takes them in its next round. So releasing a
  // deep subtree never nests one destructor inside another.
  for (pPtr<pObject>& child : children_) {
    if (child->parent_ != this) continue;
    child->parent_ = nullptr;
    child->depth_ = 0;
    release_list().push_back(std::move(child));
  }
  children_.clear();
  delete clip_item_;
  clip_item_ = nullptr;
  pEventDispatcher::forgetEverywhere(this);
}

// ---- children -------------------------------------------------------------

bool pObject::isAncestorOf(const pObject* node) const {
  for (const pObject* p = node; p; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

int32_t pObject::subtreeHeight() const {
  int32_t height = 0;
  std::vector<std::pair<const pObject*, int32_t>> todo{{this, 0}};
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    height = std::max(height, level);
    for (const pPtr<pObject>& c : node->children_) todo.emplace_back(c.get(), level + 1);
  }
  return height;
}

void pObject::spreadDepth() {
  std::vector<pObject*> todo{this};
  while (!todo.empty()) {
    pObject* node = todo.back();
    todo.pop_back();
    for (const pPtr<pObject>& c : node->children_) {
      c->depth_ = node->depth_ + 1;
      if (!c->children_.empty()) todo.push_back(c.get());
    }
  }
}

bool pObject::addChild(pObject* child) {
  // A script passing nil (or a stale wrapper) gets an error, not a stopped
  // program.
  if (!child) throw std::invalid_argument("pObject::addChild child is null");
  if (child->parent_) throw std::runtime_error("pObject::addChild child is other's child");
  // A node without children can be an ancestor of nothing but itself: the
  // walk up the tree is needed only when a subtree is attached, so building
  // a chain one leaf at a time stays linear.
  if (child == this || (!child->children_.empty() && child->isAncestorOf(this))) {
    log_message("pObject", "[addChild] refused: the node %p is this node %p or one of its ancestors",
                static_cast<void*>(child), static_cast<void*>(this));
    return false;
  }
  const int32_t below = child->children_.empty() ? 0 : child->subtreeHeight();
  if (static_cast<int64_t>(depth_) + 1 + below > kMaxTreeDepth) {
    throw std::length_error("pObject::addChild: the tree would be " +
                            std::to_string(static_cast<int64_t>(depth_) + 1 + below) +
                            " levels deep; at most " + std::to_string(kMaxTreeDepth) + " are allowed");
  }
  markSort();
  child->parent_ = this;
  child->depth_ = depth_ + 1;
  if (below > 0) child->spreadDepth();
  children_.emplace_back(child);
  return true;
}

bool pObject::delChild(pObject* child) {
  if (!child || child->parent_ != this) return false;
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const pPtr<pObject>& c) { return c.get() == child; });
  if (it == children_.end()) return false;
  child->parent_ = nullptr;
  child->depth_ = 0;
  if (!g_flushing) pushRelease(child);
  children_.erase(it);
  return true;
}

void pObject::clearChild() {
  while (!children_.empty()) {
    if (!delChild(children_.front().get())) children_.erase(children_.begin());
  }
}

void pObject::setParent(pObject* parent) {
  if (parent && isAncestorOf(parent)) {
    log_message("pObject", "[setParent] refused: the new parent %p is the node %p or one of its descendants",
                static_cast<void*>(parent), static_cast<void*>(this));
    return;
  }
  // The old parent's reference goes to the deferred list, so the node
  // stays alive through the move.
  if (parent_) parent_->delChild(this);
  parent_ = nullptr;
  if (parent) parent->addChild(this);
  computed_stamp_ = 0;
  stamp();
}

void pObject::pushRelease(pObject* node) { release_list().emplace_back(node); }

void pObject::flushReleaseList() {
  g_flushing = true;
  // A released node's destructor may release more; take the list first.
  while (!release_list().empty()) {
    std::vector<pPtr<pObject>> list;
    list.swap(release_list());
    list.clear();
  }
  g_flushing = false;
}

size_t pObject::releaseListSize() { return release_list().size(); }

void pObject::sortChildren() {
  if (!(flags_ & of_need_sort)) return;
  if (flags_ & of_mirrored) {
    std::stable_sort(children_.begin(), children_.end(),
                     [](const pPtr<pObject>& a, const pPtr<pObject>& b) { return a->z_ < b->z_; });
  } else {
    std::stable_sort(children_.begin(), children_.end(),
                     [](const pPtr<pObject>& a, const pPtr<pObject>& b) { return a->z_ > b->z_; });
  }
  flags_ &= ~of_need_sort;
}

void pObject::resortChild(pObject* child) {
  sortChildren();
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const pPtr<pObject>& c) { return c.get() == child; });
  if (it == children_.end()) return;
  auto end = it + 1;
  while (end != children_.end() && (*end)->z_ == child->z_) ++end;
  std::rotate(it, it + 1, end);
}

pObject* pObject::firstChild() { return children_.empty() ? nullptr : children_.front().get(); }

pObject* pObject::nextChild(pObject* child) {
  for (size_t i = 0; i + 1 < children_.size(); ++i) {
    if (children_[i].get() == child) return children_[i + 1].get();
  }
  return nullptr;
}

void pObject::bringTop() {
  if (parent_) parent_->resortChild(this);
}

// ---- placement ------------------------------------------------------------

void pObject::setPosition(float x, float y) {
  x_ = x;
  y_ = y;
  stamp();
}

void pObject::move(float dx, float dy) {
  switch (flags_ & of_align_x) {
    case ALIGN_LEFT: x_ += dx; break;
    case ALIGN_CENTER: offset_x_ += dx; break;
    case ALIGN_RIGHT: rx_ -= dx; break;
    case ALIGN_LEFT_RIGHT: x_ += dx; rx_ -= dx; break;
    default: break;
  }
  switch ((flags_ & of_align_y) >> 4) {
    case ALIGN_TOP: y_ += dy; break;
    case ALIGN_MIDDLE: offset_y_ += dy; break;
    case ALIGN_BOTTOM: ry_ -= dy; break;
    case ALIGN_TOP_BOTTOM: y_ += dy; ry_ -= dy; break;
    default: break;
  }
  stamp();
}

void pObject::setZ(int z) {
  z_ = static_cast<float>(z);
  stamp();
  if (parent_) parent_->markSort();
}

void pObject::setRot(float a, float b, float c) {
  angle_x_ = a;
  angle_y_ = b;
  angle_z_ = c;
  stamp();
}

void pObject::setScale(float sx, float sy) {
  sx_ = sx;
  sy_ = sy;
  stamp();
}

void pObject::setSkew(float a, float b) {
  skew_x_ = a;
  skew_y_ = b;
  stamp();
}

void pObject::setKeyPoint(float kx, float ky) {
  kx_ = kx;
  ky_ = ky;
  stamp();
}

static int signed_nibble(uint32_t v) { return v & 8 ? static_cast<int>(v) - 16 : static_cast<int>(v); }

int pObject::getAlignX() { return signed_nibble(flags_ & of_align_x); }
int pObject::getAlignY() { return signed_nibble((flags_ & of_align_y) >> 4); }

void pObject::setAlignX(int mode) {
  flags_ = (flags_ & ~of_align_x) | (static_cast<uint32_t>(mode) & 0xF);
  stamp();
}

void pObject::setAlignY(int mode) {
  flags_ = (flags_ & ~of_align_y) | ((static_cast<uint32_t>(mode) & 0xF) << 4);
  stamp();
}

void pObject::setRX(float v) {
  rx_ = v;
  stamp();
}
void pObject::setRY(float v) {
  ry_ = v;
  stamp();
}
void pObject::setOffsetX(float v) {
  offset_x_ = v;
  stamp();
}
void pObject::setOffsetY(float v) {
  offset_y_ = v;
  stamp();
}

int pObject::getSelfRenderLayer() {
  stamp();
  return layer_;
}

void pObject::setRenderLayer(int layer) {
  layer_ = static_cast<int16_t>(layer);
  stamp();
}

void pObject::setSize(float w, float h) {
  width_ = w;
  height_ = h;
  pEvent ev;
  ev.type = et_logic;
  ev.code = ec_size_change;
  ev.target = this;
  ev.x = w;
  ev.y = h;
  handleEvent(&ev);
  stamp();
}

float pObject::getWidth() {
  if ((flags_ & of_align_x) == ALIGN_LEFT_RIGHT) refresh_transform();
  return width_;
}

float pObject::getHeight() {
  if (((flags_ & of_align_y) >> 4) == ALIGN_TOP_BOTTOM) refresh_transform();
  return height_;
}

// Component i of the world position of the local origin, after bringing
// the node and its ancestors up to date.
float pObject::worldOrigin(int i) {
  refresh_transform();
  float p[4];
  transform_point(world_, 0, 0, 0, p);
  return p[i];
}

float pObject::getX(bool world) { return world ? worldOrigin(0) : x_; }
float pObject::getY(bool world) { return world ? worldOrigin(1) : y_; }
float pObject::getZ(bool world) { return world ? worldOrigin(2) : z_; }

float pObject::getCX(bool world) { return getX(world) + width_ / 2; }
float pObject::getCY(bool world) { return getY(world) + height_ / 2; }

void pObject::setClipDraw(bool on) {
  if (on) {
    flags_ |= of_clip;
  } else {
    flags_ &= ~of_clip;
  }
  stamp();
}

void pObject::setCoverBox(float x, float y, float w, float h) {
  cover_x_ = x;
  cover_y_ = y;
  cover_w_ = w;
  cover_h_ = h;
}

// ---- colour ---------------------------------------------------------------

void pObject::setAlpha(unsigned int alpha) { setColor((getColor() & 0xFFFFFF) | ((alpha & 0xFF) << 24)); }

void pObject::setAlphaRecursion(unsigned int alpha) {
  setAlpha(alpha);
  std::vector<pPtr<pObject>> copy = children_;
  for (auto& c : copy) with_stack_room([&] { c->setAlphaRecursion(alpha); });
}

void pObject::pack_hsv_multiply() {
  hsv_multiply = pack_byte(hsv_mul_[0], 255, 0) | pack_byte(hsv_mul_[1], 255, 0) << 8 |
                 pack_byte(hsv_mul_[2], 255, 0) << 16 | 0xFF000000u;
}

void pObject::pack_hsv_add() {
  hsv_add = pack_byte(hsv_add_[0], 100, 100) | pack_byte(hsv_add_[1], 100, 100) << 8 |
            pack_byte(hsv_add_[2], 100, 100) << 16;
}

void pObject::setHSVMutiply(float h, float s, float v) {
  hsv_mul_[0] = h;
  hsv_mul_[1] = s;
  hsv_mul_[2] = v;
  pack_hsv_multiply();
}

void pObject::setHSVMutiplyRecursion(float h, float s, float v) {
  setHSVMutiply(h, s, v);
  std::vector<pPtr<pObject>> copy = children_;
  for (auto& c : copy) with_stack_room([&] { c->setHSVMutiplyRecursion(h, s, v); });
}

void pObject::setHSVAdd(float h, float s, float v) {
  hsv_add_[0] = h;
  hsv_add_[1] = s;
  hsv_add_[2] = v;
  pack_hsv_add();
}

void pObject::getColorMultiply(float* h, float* s, float* v) {
  *h = hsv_mul_[0];
  *s = hsv_mul_[1];
  *v = hsv_mul_[2];
}

void pObject::getColorAdd(float* h, float* s, float* v) {
  *h = hsv_add_[0];
  *s = hsv_add_[1];
  *v = hsv_add_[2];
}

pValue* pObject::getHSVMul() {
  pValue* v = pValue::newObject();
  const char* keys[3] = {"h", "s", "v"};
  for (int i = 0; i < 3; ++i) {
    pPtr<pValue> f(pValue::newFloat(hsv_mul_[i]));
    v->setk(keys[i], f.get());
  }
  return v;
}

// ---- flags ----------------------------------------------------------------

static void set_flag(uint32_t& flags, uint32_t bit, bool on) {
  if (on) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
}

void pObject::show(bool on) {
  showSelf(on);
  showChild(on);
}
void pObject::showSelf(bool on) { set_flag(flags_, of_self_show, on); }
void pObject::showChild(bool on) { set_flag(flags_, of_child_show, on); }
void pObject::enableDrag(bool on) { set_flag(flags_, of_drag, on); }
void pObject::enableEvent(bool on) { set_flag(flags_, of_event, on); }
void pObject::enableEventSelf(bool on) { set_flag(flags_, of_event_self, on); }
void pObject::setNetUpdate(bool on) { set_flag(flags_, of_net_update, on); }

// ---- world, effect --------------------------------------------------------

pWorld* pObject::getWorld() { return engine_context().world(); }

void pObject::handleKeyboard() {
  if (pWorld* w = engine_context().world()) w->setFocusNode(this);
}

void pObject::setRenderEffect(const char* vertex_file, const char* pixel_file) {
  if (!vertex_file || !pixel_file) {
    effect_ = nullptr;
    return;
  }
  io::pIOServer* io = engine_context().ioServer();
  render::pRenderServer* rs = engine_context().renderServer();
  if (!effect_) {
    if (!rs) return;
    effect_ = rs->new_effect();
  }
  pPtr<pBuffer> vs = io ? io->open(vertex_file) : pPtr<pBuffer>();
  if (!vs) {
    effect_ = nullptr;
    return;
  }
  effect_->set_vertex_source(vs->getData());
  pPtr<pBuffer> ps = io->open(pixel_file);
  if (!ps) {
    effect_ = nullptr;
    return;
  }
  effect_->set_pixel_source(ps->getData());
  effect_start_frame_ = static_cast<int32_t>(engine_context().currentFrame());
}

// ---- coordinates ----------------------------------------------------------

void pObject::worldToLocal(float& x, float& y) {
  float p[4];
  transform_point(inverse_, x, y, 0, p);
  x = p[0];
  y = p[1];
}

void pObject::localToWorld(float& x, float& y) {
  float p[4];
  transform_point(world_, x, y, 0, p);
  x = p[0];
  y = p[1];
}

pValue* pObject::getLocalCoord(float x, float y) {
  worldToLocal(x, y);
  return xy_value("x", x, "y", y);
}

pValue* pObject::getWorldCoord(float x, float y) {
  localToWorld(x, y);
  return xy_value("x", x, "y", y);
}

// ---- transform pass -------------------------------------------------------

void pObject::updateTransformTree(pObject* node, bool recursive) {
  // Depth first, children in list order, without recursion; the work
  // stack is reused from frame to frame (a nested walk works above base).
  std::vector<pObject*>& todo = walk_stack();
  const size_t base = todo.size();
  todo.push_back(node);
  while (todo.size() > base) {
    pObject* n = todo.back();
    todo.pop_back();
    n->updateTransform(recursive);
    if (!(n->flags_ & of_child_show)) continue;
    for (size_t i = n->children_.size(); i-- > 0;) todo.push_back(n->children_[i].get());
  }
}

void pObject::updateTransform(bool recursive) {
  if (parent_) {
    if (recursive) {
      // The ancestors first, from the root down, without recursion (a
      // nested use of the work stack stays above base).
      std::vector<pObject*>& chain = walk_stack();
      const size_t base = chain.size();
      for (pObject* p = parent_; p; p = p->parent_) chain.push_back(p);
      while (chain.size() > base) {
        pObject* p = chain.back();
        chain.pop_back();
        p->updateTransform(false);
      }
    }
    if (parent_->stamp_ > stamp_) stamp_ = parent_->stamp_;
  }
  if (computed_stamp_ >= stamp_) return;
  computed_stamp_ = stamp_;
  ++recompute_count_;

  static const pMatrix identity;
  const pMatrix& parent_matrix = parent_ ? parent_->world_ : identity;

  bool rotated = angle_x_ != 0 || angle_y_ != 0 || angle_z_ != 0 ||
                 (parent_ && (parent_->flags_ & of_rotated));
  set_flag(flags_, of_rotated, rotated);

  float cx = x_, cy = y_;
  if (parent_) {
    // The sizes are read only by the alignments that use them: a plain
    // left/top node (most of them) asks neither itself nor its parent.
    const int align_x = signed_nibble(flags_ & of_align_x);
    const int align_y = signed_nibble((flags_ & of_align_y) >> 4);
    const bool sizes_x = align_x == ALIGN_CENTER || align_x == ALIGN_RIGHT || align_x == ALIGN_LEFT_RIGHT;
    const bool sizes_y = align_y == ALIGN_MIDDLE || align_y == ALIGN_BOTTOM || align_y == ALIGN_TOP_BOTTOM;
    if (sizes_x || sizes_y) {
      float pw = parent_->getWidth(), ph = parent_->getHeight();
      float w = getWidth(), h = getHeight();
      switch (align_x) {
        case ALIGN_CENTER: cx = (pw - w * sx_) * 0.5f + kx_; break;
        case ALIGN_RIGHT: cx = pw - w * sx_ - rx_; break;
        case ALIGN_LEFT_RIGHT: width_ = pw - x_ - rx_; break;
        default: break;
      }
      switch (align_y) {
        case ALIGN_MIDDLE: cy = (ph - h * sy_) * 0.5f + ky_; break;
        case ALIGN_BOTTOM: cy = ph - h * sy_ - ry_; break;
        case ALIGN_TOP_BOTTOM: height_ = ph - y_ - ry_; break;
        default: break;
      }
    }
  }
  cx_ = cx + offset_x_;
  cy_ = cy + offset_y_;

  // Key point, scale, skew, rotation, translation, then the parent.
  bool general = false;
  const float ks[16] = {sx_, 0, 0, 0, 0, sy_, 0, 0, 0, 0, 1, 0, -kx_ * sx_, -ky_ * sy_, 0, 1};
  pMatrix local = row_matrix(ks, false);
  if (skew_x_ != 0 || skew_y_ != 0) {
    const float sk[16] = {std::cos(skew_y_), std::sin(skew_y_), 0, 0, -std::sin(skew_x_), std::cos(skew_x_), 0, 0,
                          0, 0, 1, 0, 0, 0, 0, 1};
    local = matrix_multiply(local, row_matrix(sk, true));
    general = true;
  }
  if (flags_ & of_rotated) {
    if (angle_x_ != 0) {
      float c = std::cos(angle_x_), s = std::sin(angle_x_);
      const float r[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
      local = matrix_multiply(local, row_matrix(r, true));
    }
    if (angle_y_ != 0) {
      float c = std::cos(angle_y_), s = std::sin(angle_y_);
      const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
      local = matrix_multiply(local, row_matrix(r, true));
    }
    if (angle_z_ != 0) {
      float c = std::cos(angle_z_), s = std::sin(angle_z_);
      const float r[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      local = matrix_multiply(local, row_matrix(r, true));
    }
    general = true;
  }
  local.m[12] += cx_;
  local.m[13] += cy_;
  local.m[14] += z_;
  local.general = general;
  world_ = parent_ ? matrix_multiply(local, parent_matrix) : local;
  inverse_ = matrix_inverse(world_);

  if (flags_ & of_rotated) {
    float a[4], b[4];
    transform_point(world_, 0, 0, 0, a);
    transform_point(world_, 0, 0, 1, b);
    bool mirrored = a[2] > b[2];
    if (mirrored != bool(flags_ & of_mirrored)) flags_ |= of_need_sort;
    set_flag(flags_, of_mirrored, mirrored);
  } else if (flags_ & of_mirrored) {
    flags_ &= ~of_mirrored;
    flags_ |= of_need_sort;
  }

  if (flags_ & of_clip) {
    if (!clip_item_) clip_item_ = new pRenderClipPush();
    // The box around the four transformed corners, so that a turned or
    // mirrored node clips to where its rectangle really is.
    const float xs[2] = {-kx_, width_ - kx_}, ys[2] = {-ky_, height_ - ky_};
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
      float p[4];
      transform_point(world_, xs[i & 1], ys[i >> 1], 0, p);
      if (i == 0 || p[0] < x0) x0 = p[0];
      if (i == 0 || p[0] > x1) x1 = p[0];
      if (i == 0 || p[1] < y0) y0 = p[1];
      if (i == 0 || p[1] > y1) y1 = p[1];
    }
    clip_item_->rect = clip_rect{1, x0, y0, x1, y1};
  }

  int layer = layer_ + (parent_ ? parent_->effective_layer_ : 0);
  effective_layer_ = static_cast<int16_t>(layer);
}

// ---- update pass ----------------------------------------------------------

bool pObject::update(float dt) {
  if (flags_ & of_net_update) return false;
  debug::count_node_update();
  bool r = (flags_ & of_self_show) ? onUpdate(dt) : false;
  if (flags_ & of_child_show) {
    sortChildren();
    // Children may be added, removed or released by what runs below: walk
    // a counted snapshot.
    auto& stack = snapshot_stack();
    size_t begin = stack.size();
    stack.insert(stack.end(), children_.begin(), children_.end());
    size_t end = stack.size();
    for (size_t i = begin; i < end; ++i) {
      pObject* child = stack[i].get();
      if (child->parent_ != this) continue;
      bool remove = false;
      with_stack_room([&] { remove = child->update(dt); });
      if (remove && child->parent_ == this) delChild(child);
    }
    stack.resize(begin);
  }
  return r;
}

bool pObject::netUpdate(float dt) {
  if (!(flags_ & of_net_update)) return false;
  flags_ &= ~of_net_update;
  bool r = update(dt);
  flags_ |= of_net_update;
  return r;
}

// ---- render pass ----------------------------------------------------------

namespace {
float g_screen_w = 1024, g_screen_h = 768;
}

void set_culling_screen(float width, float height) {
  g_screen_w = width;
  g_screen_h = height;
}

bool pObject::isInScreen() {
  if (flags_ & of_rotated) return true;
  float o[4];
  transform_point(world_, 0, 0, 0, o);
  float W = g_screen_w, H = g_screen_h;
  float right = o[0] + width_ * sx_;
  float bottom = o[1] + height_ * sy_;
  return std::fabs(W - (o[0] + right)) <= W + (right - o[0]) &&
         std::fabs(H - (o[1] + bottom)) <= H + (bottom - o[1]);
}

bool pObject::isInClip(const clip_rect& r) {
  if ((flags_ & of_rotated) || sx_ < 0 || sy_ < 0) return true;
  clip_rect box = r;
  if (box.kind == 1) {
    box.x0 = (box.x0 + 1) * g_screen_w / 2;
    box.x1 = (box.x1 + 1) * g_screen_w / 2;
    box.y0 = (box.y0 + 1) * g_screen_h / 2;
    box.y1 = (box.y1 + 1) * g_screen_h / 2;
  }
  float x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
  worldToLocal(x0, y0);
  worldToLocal(x1, y1);
  return width_ - kx_ >= x0 && x1 >= -kx_ && height_ - ky_ >= y0 && y1 >= -ky_;
}

void pObject::submitRenderItem(pRenderContext* rc) {
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + effective_layer_), this, rc);
}

void pObject::render(pRenderContext* rc) {
  if (!isShow()) return;
  debug::count_node_render();
  uint32_t layer = static_cast<uint32_t>(rc->base_layer + effective_layer_);
  bool clip = isClipDraw() && clip_item_;
  if (clip) rc->queue->add(layer, clip_item_, nullptr);
  size_t i = 0;
  bool children = flags_ & of_child_show;
  if (children) {
    bool mirrored = flags_ & of_mirrored;
    for (; i < children_.size(); ++i) {
      float z = children_[i]->getZ(false);
      if (mirrored ? z > 0 : !(z > 0)) break;
      pObject* child = children_[i].get();
      with_stack_room([&] { child->render(rc); });
    }
  }
  if ((flags_ & of_self_show) && (isInScreen() || isAlwaysDraw())) submitRenderItem(rc);
  if (children) {
    for (; i < children_.size(); ++i) {
      pObject* child = children_[i].get();
      with_stack_room([&] { child->render(rc); });
    }
  }
  if (clip) rc->queue->add(layer, &pRenderClipPop::instance, nullptr);
}

// ---- hit test -------------------------------------------------------------

bool pObject::containsPoint(float lx, float ly) {
  float right = cover_w_ != 0 ? width_ + cover_w_ : width_;
  float bottom = cover_h_ != 0 ? height_ + cover_h_ : height_;
  return lx >= cover_x_ && ly >= cover_y_ && lx <= right && ly <= bottom;
}

pObject* pObject::hitTest(float x, float y) {
  if (!(flags_ & of_event) || !isShow()) return nullptr;
  float lx = x, ly = y;
  worldToLocal(lx, ly);
  bool inside = (flags_ & of_event_self) ? containsPoint(lx, ly) : false;
  if ((flags_ & of_child_show) && (inside || !isClipDraw())) {
    if (pObject* hit = hitTestChildren(x, y)) return hit;
  }
  return inside && (flags_ & of_self_show) ? this : nullptr;
}

pObject* pObject::hitTestChildren(float x, float y) {
  for (size_t i = children_.size(); i-- > 0;) {
    pObject* child = children_[i].get();
    pObject* hit = nullptr;
    with_stack_room([&] { hit = child->hitTest(x, y); });
    if (hit) return hit;
  }
  return nullptr;
}

// ---- events ---------------------------------------------------------------

void pObject::addListener(unsigned int code, pEventListener* listener) {
  if (!listener) return;
  listeners_[static_cast<int32_t>(code)].emplace_back(listener);
}

void pObject::removeListener(unsigned int code, pEventListener* listener) {
  auto it = listeners_.find(static_cast<int32_t>(code));
  if (it == listeners_.end()) return;
  auto& list = it->second;
  auto at = std::find_if(list.begin(), list.end(),
                         [listener](const pPtr<pEventListener>& l) { return l.get() == listener; });
  if (at != list.end()) list.erase(at);
}

// The motion (dx, dy) of the event in the parent's space.
static void parent_delta(pObject* parent, float dx, float dy, float* ox, float* oy) {
  float px = parent->getX(true) + dx, py = parent->getY(true) + dy;
  parent->worldToLocal(px, py);
  *ox = px;
  *oy = py;
}

void pObject::handleEvent(pEvent* event) {
  if (!event->handled) {
    if ((flags_ & of_drag) && event->code == ec_mouse_drag && parent_) {
      float dx, dy;
      parent_delta(parent_, event->dx, event->dy, &dx, &dy);
      move(dx, dy);
      event->bubble = false;
      event->handled = true;
    }
    if (event->code == ec_mouse_in || event->code == ec_mouse_out) event->handled = true;
  }
  auto it = listeners_.find(static_cast<int32_t>(event->code));
  if (it == listeners_.end()) return;
  float saved_dx = event->dx, saved_dy = event->dy;
  if (event->code == ec_mouse_drag && parent_) {
    parent_delta(parent_, saved_dx, saved_dy, &event->dx, &event->dy);
  }
  event->bubble = false;
  // Listeners may add or remove listeners (or release this node's last
  // script reference): walk a counted copy.
  std::vector<pPtr<pEventListener>> copy = it->second;
  for (auto& l : copy) {
    if (!l->enabled) continue;
    l->onEvent(event);
    event->handled = true;
  }
  event->dx = saved_dx;
  event->dy = saved_dy;
}

}  // namespace zelko::world
