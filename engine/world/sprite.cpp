#include "world/sprite.h"

#include <cstdio>

#include "foundation/io/fpath.h"
#include "foundation/scripting/builders.h"
#include "world/quad_mesh.h"
#include "world/render_debug.h"

namespace zelko::world {

namespace {

// Drops depth from a drawing matrix: the queue draws in layer and queue
// order, and a node as far up as the cursor's z (2147483647) would land
// beyond the projection's depth range and never show.
void flatten_depth(pMatrix& m) {
  m.m[2] = m.m[6] = m.m[10] = m.m[14] = 0;
}

}  // namespace

pSprite::pSprite() { flags_ &= ~of_event; }

pSprite::~pSprite() = default;

void pSprite::callScript(const char* name) {
  // One descriptor per callback name, built on first use.
  static script::proc_info* on_load =
      script::detail::t_proc_info_impl("pSprite", "onLoad", static_cast<void (*)()>(nullptr));
  static script::proc_info* on_stop =
      script::detail::t_proc_info_impl("pSprite", "onStop", static_cast<void (*)()>(nullptr));
  // The handler may take the sprite out of the tree or drop the last other
  // reference to it: keep it until the call is over.
  pPtr<pSprite> keep(this);
  invoke_script(name[2] == 'L' ? on_load : on_stop, nullptr);
}

float pSprite::getWidth() {
  if (!pack_ || pack_->frame_count == 0 || pack_->rects.empty()) return 0;
  return static_cast<float>(pack_->rects[0].w);
}

float pSprite::getHeight() {
  if (!pack_ || pack_->frame_count == 0 || pack_->rects.empty()) return 0;
  return static_cast<float>(pack_->rects[0].h);
}

unsigned int pSprite::getFrameCount() { return pack_ ? pack_->frame_count : 0; }

bool pSprite::setTexture(const char* name, int) {
  if (!name) {
    pack_ = nullptr;
    load_pending_ = false;
    paused_ = true;
    return false;
  }
  pack_ = pTexture::loadTexture(name);
  load_pending_ = true;
  paused_ = false;
  speed_ = 0;
  return true;
}

const char* pSprite::getTexturePath() { return pack_ ? pack_->getName() : nullptr; }

void pSprite::play(int loops, bool remove_when_done) {
  frame_ = 0;
  loops_ = loops;
  remove_when_done_ = remove_when_done;
  paused_ = false;
}

bool pSprite::onUpdate(float) {
  if (!pack_ || paused_ || !pack_->isLoaded()) return false;
  if (speed_ == 0) speed_ = static_cast<int32_t>(pack_->speed);
  // Counters step as unsigned, as they are compared: a frame set to the
  // largest int (or a huge speed's tick count) wraps instead of overflowing.
  ticks_ = static_cast<int32_t>(static_cast<uint32_t>(ticks_) + 1);
  if (static_cast<uint32_t>(ticks_) < static_cast<uint32_t>(speed_)) return false;
  ticks_ = 0;
  frame_ = static_cast<int32_t>(static_cast<uint32_t>(frame_) + 1);
  if (static_cast<uint32_t>(frame_) < pack_->frame_count) return false;
  // 0 or fewer loops left plays endlessly: such a count is left as it is,
  // so the most negative one never steps below its range.
  if (loops_ <= 0 || --loops_ != 0) {
    frame_ = 0;
    return false;
  }
  // Stopped before the handler runs, so a handler that plays again is not
  // paused behind its back; the removal asked for stands.
  const bool remove = remove_when_done_;
  if (!remove) paused_ = true;
  callScript("onStop");
  return remove;
}

void pSprite::submitRenderItem(pRenderContext* rc) {
  if (!parent_ || !pack_) return;
  debug::count_sprite();
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + getRenderLayer()), this, rc);
}

bool pSprite::prepareFrame(int* w, int* h, int* ox, int* oy, render::pRenderTexture** texture) {
  pTexture* pack = pack_.get();
  if (!pack) return false;
  if (!pack->isLoaded()) {
    pack->reload();
    load_pending_ = true;
    return false;
  }
  if (load_pending_) {
    // The load handler may drop the pack: a count keeps it while it runs.
    pPtr<pTexture> held(pack);
    load_pending_ = false;
    callScript("onLoad");
    // The handler may have changed the pack: draw it next time.
    if (pack_ != held || !held->isLoaded()) return false;
  }
  const uint32_t count = pack->frame_count;
  if (count == 0) return false;
  const int index = static_cast<uint32_t>(frame_) < count ? frame_ : static_cast<int>(count - 1);
  int x = 0, y = 0;
  pack->getFrameRect(index, w, h, &x, &y, true);
  *ox = static_cast<int>(static_cast<float>(x) + res_kx_);
  *oy = static_cast<int>(static_cast<float>(y) + res_ky_);
  *texture = nullptr;
  pack->getFrameTexture(index, texture);
  return *texture != nullptr;
}

bool pSprite::draw(pRenderQueue* queue, void*) { return drawFrame(queue, getColor(), nullptr); }

bool pSprite::drawAt(pRenderQueue* queue, uint32_t argb, const pMatrix& matrix) {
  if (!pack_) return true;
  return drawFrame(queue, argb, &matrix);
}

bool pSprite::drawFrame(pRenderQueue* queue, uint32_t argb, const pMatrix* outer) {
  int w = 0, h = 0, ox = 0, oy = 0;
  render::pRenderTexture* texture = nullptr;
  // A script runs from here only through the load handler (prepareFrame):
  // only then may it drop the last count on this sprite, so only then is
  // one taken for the draw.
  pPtr<pSprite> keep;
  if (load_pending_ || !pack_ || !pack_->isLoaded()) keep = this;
  if (!prepareFrame(&w, &h, &ox, &oy, &texture)) return true;
  pMatrix m = rect_matrix(static_cast<float>(-ox), static_cast<float>(-oy), static_cast<float>(w),
                          static_cast<float>(h));
  if (!outer) {
    if (mirrored_) {
      m.m[0] = -m.m[0];
      m.m[12] = -m.m[12];
    }
    m = matrix_multiply(matrix_multiply(m, world_), queue->getProjection());
  } else {
    pMatrix scale;
    scale.m[0] = sx_;
    scale.m[5] = sy_;
    m = matrix_multiply(matrix_multiply(m, scale), *outer);
  }
  flatten_depth(m);
  const hsv_tint tint = hsv_tint_of(this);
  queue->drawMesh(m, nullptr, texture, argb, nullptr, tint.mul, tint.add);
  return true;
}

bool pSprite::containsPoint(float lx, float ly) {
  if (!pack_ || !pack_->isLoaded()) return false;
  return pack_->hitTest(static_cast<int>(lx + res_kx_), static_cast<int>(ly + res_ky_), frame_, 1);
}

// ---- cursor -------------------------------------------------------------------

pCursor::pCursor() {
  setZ(2147483647);
  flags_ &= ~of_event;
}

void pCursor::set_mode(pCursorMode m) {
  mode = m;
  char name[64];
  std::snprintf(name, sizeof name, "ui:cursor/%04d.kxi", static_cast<int>(m));
  setTexture(io::fpath(name).full());
  play(-1, false);
}

}  // namespace zelko::world
