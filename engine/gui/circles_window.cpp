/*
 * Two windows that paint into a CPU pixel buffer, upload it to a render texture of the same size
 * and draw it over the window. pCirclesWnd keeps circles by id, and saveChange paints their new
 * pixels only into pixels still fully zero, so the first circle to reach a pixel keeps it.
 * pScratchWnd covers the window in opaque grey and lowers alpha under a round brush along mouse
 * strokes, counting pixels cleared to zero. A scratch applies only after a draw since the last
 * one.
 */
#include "gui/circles_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "gui/gui_hooks.h"
#include "gui/quad_mesh.h"
#include "world/render_queue.h"

namespace zelko::gui {

namespace {

// Each side of a surface must be 1 to this many pixels.
constexpr int k_max_side = 4096;

// A float truncated to int, limited to +-2^30 first (a huge or odd value
// must not overflow the conversion).
int trunc_int(float v) {
  // NaN fails v == v and gives 0, as clamp would not sort it.
  if (!(v == v)) return 0;
  float c = std::clamp(v, -1073741824.0f, 1073741824.0f);
  return static_cast<int>(c);
}

// Pixels and a render texture of w x h RGBA8 from the engine's render
// server; false without one.
bool make_surface(int w, int h, pPtr<render::pTextureData>* pixels, pPtr<render::pRenderTexture>* texture) {
  render::pRenderServer* server = engine_context().renderServer();
  if (!server) return false;
  *pixels = server->new_texture_data(w, h, 2);
  *texture = server->new_texture(w, h, 2);
  return *pixels && *texture;
}

// The window's texture over its size (truncated), shifted by its key point.
void draw_surface(world::pObject* node, world::pRenderQueue* queue, render::pRenderTexture* texture,
                  const float* hsv_mul, const float* hsv_add) {
  // Example: a 100.7 x 50.2 window with key point (10.5, 0) draws a 100 x 50 quad moved 10 left.
  pMatrix m = scale_matrix(static_cast<float>(trunc_int(node->getWidth())),
                           static_cast<float>(trunc_int(node->getHeight())));
  m = matrix_multiply(m, translation_matrix(static_cast<float>(-trunc_int(node->getKX())),
                                            static_cast<float>(-trunc_int(node->getKY())), 0));
  m = matrix_multiply(m, node->worldMatrix());
  m = matrix_multiply(m, queue->getProjection());
  queue->drawMesh(m, nullptr, texture, node->getColor(), nullptr, hsv_mul, hsv_add);
}

}  // namespace

// ---- pCirclesWnd ------------------------------------------------------------------

void pCirclesWnd::setColor(unsigned int argb) {
  // paint_ holds red, green, blue, alpha in that order, taken from the 0xAARRGGBB argument;
  // paintColor rebuilds the same value.
  paint_[0] = static_cast<uint8_t>(argb >> 16);
  paint_[1] = static_cast<uint8_t>(argb >> 8);
  paint_[2] = static_cast<uint8_t>(argb);
  paint_[3] = static_cast<uint8_t>(argb >> 24);
  std::printf("setColor: %u %u %u %u\n", paint_[3], paint_[0], paint_[1], paint_[2]);
}

uint32_t pCirclesWnd::paintColor() const {
  return static_cast<uint32_t>(paint_[3]) << 24 | static_cast<uint32_t>(paint_[0]) << 16 |
         static_cast<uint32_t>(paint_[1]) << 8 | paint_[2];
}

void pCirclesWnd::initialize(float width, float height) {
  // Checked truncated: 0.9 gives 0 and is refused, 4096.5 gives 4096 and passes.
  int w = trunc_int(width), h = trunc_int(height);
  if (w < 1 || h < 1 || w > k_max_side || h > k_max_side) {
    log_message("gui", "[pCirclesWnd::initialize] %g x %g refused: each side must be 1 to %d",
                static_cast<double>(width), static_cast<double>(height), k_max_side);
    return;
  }
  // The window keeps the unrounded size; the surface gets the truncated one.
  setSize(width, height);
  if (!make_surface(w, h, &pixels_, &texture_)) {
    pixels_ = nullptr;
    texture_ = nullptr;
  }
  // Circles added before this stay unpainted until a later change marks the window dirty.
  dirty_ = false;
}

int pCirclesWnd::addCircle(float x, float y, float radius) {
  // Ids start at 1 and are never reused.
  int id = ++last_id_;
  circles_[id] = circle{x, y, radius, radius};
  dirty_ = true;
  return id;
}

bool pCirclesWnd::changeCircle(int id, float radius) {
  auto it = circles_.find(id);
  if (it == circles_.end()) return false;
  it->second.previous = it->second.radius;
  it->second.radius = radius;
  dirty_ = true;
  return true;
}

void pCirclesWnd::saveChange() {
  if (!dirty_) {
    std::printf("no dirty\n");
    return;
  }
  // Before initialize there is nothing to paint into.
  if (!pixels_ || !texture_) return;
  render::lock_record rec;
  // A failed lock keeps dirty_ set, so the next saveChange tries again.
  if (!pixels_->lock(&rec)) return;
  // The buffer's own size bounds the painting, whatever the node's size now.
  int W = static_cast<int>(pixels_->width()), H = static_cast<int>(pixels_->height());
  auto* bits = static_cast<uint8_t*>(rec.bits);
  bool changed = false;
  for (auto& [id, c] : circles_) {
    int cx = trunc_int(c.x), cy = trunc_int(c.y), r = trunc_int(c.radius);
    if (r < 0) r = 0;
    // The square inside the circle painted before is skipped; a circle not
    // painted yet is filled whole.
    // A radius that grew past what an int holds (or is no number) gives
    // a square limited like every other value, and the square's edges are
    // taken in 64 bits, as its centre plus half its side may pass an int.
    int64_t h = c.painted ? trunc_int(std::floor(c.previous / 1.414f)) : 0;
    // Example: painted at radius 10, h = floor(10 / 1.414) = 7, so columns and rows from cx-7 to
    // cx+6 and cy-7 to cy+6 are skipped, a square inside the old circle.
    if (h < 0) h = 0;
    const int64_t left = int64_t{cx} - h, right = int64_t{cx} + h, top = int64_t{cy} - h, bottom = int64_t{cy} + h;
    // Clamped to the buffer; right and bottom bounds are exclusive.
    int64_t c0 = std::max<int64_t>(int64_t{cx} - r, 0), c1 = std::min<int64_t>(int64_t{cx} + r, W);
    int64_t w0 = std::max<int64_t>(int64_t{cy} - r, 0), w1 = std::min<int64_t>(int64_t{cy} + r, H);
    for (int64_t row = w0; row < w1; ++row) {
      for (int64_t col = c0; col < c1; ++col) {
        if (col >= left && col < right && row >= top && row < bottom) continue;
        int64_t dx = col - cx, dy = row - cy;
        // Pixels at exactly distance r are painted.
        if (dx * dx + dy * dy > int64_t{r} * r) continue;
        uint8_t* p = bits + row * rec.pitch + col * 4;
        // A pixel already holding any value is left as it is.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) std::memcpy(p, paint_, 4);
        changed = true;
      }
    }
    c.painted = true;
  }
  pixels_->unlock();
  // Uploads only when some circle reached at least one pixel of the buffer.
  if (changed) texture_->update(pixels_.get(), nullptr, 0, 0);
  dirty_ = false;
}

bool pCirclesWnd::draw(world::pRenderQueue* queue, void*) {
  // Nothing painted into, nothing drawn.
  if (!texture_) return true;
  draw_surface(this, queue, texture_.get(), hsv_mul_, hsv_add_);
  return true;
}

// ---- pScratchWnd ------------------------------------------------------------------

bool pScratchWnd::initScratch(int radius) {
  // A radius of 0 makes every stamp return at once.
  radius_ = radius < 0 ? 0 : radius;
  int W = trunc_int(getWidth()), H = trunc_int(getHeight());
  if (W < 1 || H < 1 || W > k_max_side || H > k_max_side) {
    log_message("gui", "[pScratchWnd::initScratch] a window of %d x %d cannot be covered: each side must be 1 to %d",
                W, H, k_max_side);
    return false;
  }
  if (!make_surface(W, H, &pixels_, &texture_)) {
    pixels_ = nullptr;
    texture_ = nullptr;
    return false;
  }
  render::lock_record rec;
  if (!pixels_->lock(&rec)) return false;
  drawn_ = false;
  last_x_ = last_y_ = 0;
  covered_ = total_ = 0;
  auto* bits = static_cast<uint8_t*>(rec.bits);
  for (int row = 0; row < H; ++row) {
    for (int col = 0; col < W; ++col) {
      uint8_t* p = bits + row * rec.pitch + col * 4;
      p[0] = p[1] = p[2] = 74;
      p[3] = 255;
      // covered_ and total_ both end at W * H.
      ++covered_;
      ++total_;
    }
  }
  pixels_->unlock();
  texture_->update(pixels_.get(), nullptr, 0, 0);
  return true;
}

float pScratchWnd::getScratchPercent() {
  // The fraction of pixels whose alpha is not yet zero: 1.0 right after initScratch, 0 before any
  // cover.
  if (total_ <= 0) return 0;
  return static_cast<float>(covered_) / static_cast<float>(total_);
}

void pScratchWnd::stamp(uint8_t* bits, int pitch, int W, int H, int cx, int cy, bool* changed) {
  int r = radius_;
  if (r <= 0) return;
  // Alpha grows with distance: with r 10, step is 25, so a pixel 5 away gets 125, below 136 and so
  // 0, and one 8 away keeps 200; a radius over 255 gives step 0 and clears the whole disc.
  int step = 255 / r;
  int64_t c0 = std::max<int64_t>(int64_t{cx} - r, 0), c1 = std::min<int64_t>(int64_t{cx} + r, W);
  int64_t w0 = std::max<int64_t>(int64_t{cy} - r, 0), w1 = std::min<int64_t>(int64_t{cy} + r, H);
  for (int64_t row = w0; row < w1; ++row) {
    for (int64_t col = c0; col < c1; ++col) {
      double dx = static_cast<double>(col - cx), dy = static_cast<double>(row - cy);
      double d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      int a = static_cast<int>(d * step);
      if (a < 136) a = 0;
      uint8_t* p = bits + row * pitch + col * 4;
      // Alpha only drops, so each pixel reaches zero and leaves covered_ once.
      if (p[3] > a) {
        p[3] = static_cast<uint8_t>(a);
        if (a == 0) --covered_;
        *changed = true;
      }
    }
  }
}

void pScratchWnd::scratch(float ax, float ay, bool end) {
  // draw sets drawn_ and each scratch clears it, so further moves before the next frame are
  // dropped.
  if (!pixels_ || !drawn_) return;
  sound_player* player = get_sound_player();
  if (!sound_) {
    sound_ = play_sound("sound:scratch.mp3");
  } else if (player && !player->isPlaying(sound_.get())) {
    player->replay(sound_.get());
  }
  float x = ax, y = ay;
  worldToLocal(x, y);
  int px = trunc_int(x), py = trunc_int(y);
  // A last point of (0, 0) means none: the stroke starts here and only this point is stamped.
  if (last_x_ == 0 && last_y_ == 0) {
    last_x_ = x;
    last_y_ = y;
  }
  render::lock_record rec;
  if (!pixels_->lock(&rec)) return;
  int W = static_cast<int>(pixels_->width()), H = static_cast<int>(pixels_->height());
  auto* bits = static_cast<uint8_t*>(rec.bits);
  bool changed = false;
  stamp(bits, rec.pitch, W, H, px, py, &changed);
  // Stamps between the last point and this one; a brush below 3 pixels
  // still steps one pixel at a time. A stroke takes at most as many stamps
  // as the window's edges are long, so a far jump ends.
  int step = std::max(radius_ / 3, 1);
  int lx = trunc_int(last_x_), ly = trunc_int(last_y_);
  // Example: a 100 x 50 window allows 304 stamps per call.
  const int64_t max_stamps = 2 * (int64_t{W} + H) + 4;
  int64_t stamps = 0;
  if (lx != px) {
    double slope = static_cast<double>(py - ly) / static_cast<double>(px - lx);
    int dir = lx > px ? -1 : 1;
    for (int64_t sx = int64_t{lx} + dir * step; (dir < 0 ? sx > px : sx < px) && stamps < max_stamps;
         sx += dir * step, ++stamps) {
      double sy = ly + (static_cast<double>(sx) - lx) * slope;
      // Stamps wholly outside the buffer are skipped but still counted.
      if (sx < -radius_ || sx > W + radius_) continue;
      stamp(bits, rec.pitch, W, H, static_cast<int>(sx), trunc_int(static_cast<float>(sy)), &changed);
    }
  } else {
    int dir = ly > py ? -1 : 1;
    for (int64_t sy = int64_t{ly} + dir * step; (dir < 0 ? sy > py : sy < py) && stamps < max_stamps;
         sy += dir * step, ++stamps) {
      if (sy < -radius_ || sy > H + radius_) continue;
      stamp(bits, rec.pitch, W, H, px, static_cast<int>(sy), &changed);
    }
  }
  pixels_->unlock();
  if (changed) texture_->update(pixels_.get(), nullptr, 0, 0);
  drawn_ = false;
  // A click ends the stroke after stamping, so the next move starts fresh.
  if (end) {
    last_x_ = last_y_ = 0;
  } else {
    last_x_ = static_cast<float>(px);
    last_y_ = static_cast<float>(py);
  }
}

void pScratchWnd::handleEvent(world::pEvent* event) {
  pPtr<pScratchWnd> keep(this);
  if (event->target == this) {
    if (event->code == world::ec_mouse_click) scratch(event->ax, event->ay, true);
    if (event->code == world::ec_mouse_move) scratch(event->ax, event->ay, false);
  }
  pWindow::handleEvent(event);
}

bool pScratchWnd::draw(world::pRenderQueue* queue, void*) {
  if (!texture_) return true;
  draw_surface(this, queue, texture_.get(), hsv_mul_, hsv_add_);
  // Lets the next scratch apply.
  drawn_ = true;
  return true;
}

}  // namespace zelko::gui
