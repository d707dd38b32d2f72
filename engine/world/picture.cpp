#include "world/picture.h"

#include <algorithm>

#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "world/object.h"
#include "world/quad_mesh.h"
#include "world/render_debug.h"
#include "world/world.h"

namespace zelko::world {

namespace {

struct picture_params {
  uint32_t time_pass = hash_string("timePass");
  uint32_t sampler1 = hash_string("sampler1");
};

const picture_params& params() {
  static const picture_params p;
  return p;
}

// One axis of the nine-slice: up to three segments, in position order, each
// a position span (fractions of the rectangle) and a texture span.
struct axis_segments {
  int count = 1;
  float pos[3][2] = {{0, 1}};
  float tex[3][2] = {};
};

// d: the border in design units (already no more than half the rectangle);
// size: the rectangle's size on the axis; t0, t: the texture span's start
// and size; frame: the frame's size in texels. Texture spans run on from
// the frame's own origin one after the other, so a part of the texture shows
// without seams; the border in texels is at most half the frame, so the
// middle never turns negative. reversed takes the texture from the far end
// (the u axis of a frame stored turned).
axis_segments make_axis(bool split, float d, float size, float t0, float t, float frame,
                        bool reversed) {
  axis_segments a;
  if (!split) {
    a.tex[0][0] = t0;
    a.tex[0][1] = t0 + t;
    return a;
  }
  a.count = 3;
  const float p = size > 0 ? d / size : 0;
  a.pos[0][0] = 0, a.pos[0][1] = p;
  a.pos[1][0] = p, a.pos[1][1] = 1 - p;
  a.pos[2][0] = 1 - p, a.pos[2][1] = 1;
  const float border = frame > 0 ? std::min(d, frame / 2) / frame : 0;
  const float edge = t * border;
  const float cuts[4] = {t0, t0 + edge, t0 + t - edge, t0 + t};
  for (int i = 0; i < 3; ++i) {
    int s = reversed ? 2 - i : i;
    a.tex[i][0] = cuts[s];
    a.tex[i][1] = cuts[s + 1];
  }
  return a;
}

}  // namespace

pPicture::pPicture() {
  if (pWorld* w = engine_context().world()) attachCache(&w->pictureCache());
}

pPicture::~pPicture() = default;

bool pPicture::draw(pRenderQueue* queue, void* param) {
  return draw(queue, static_cast<pObject*>(param));
}

void pPicture::unload() { releaseMesh(); }

void pPicture::releaseMesh() {
  mesh_ = nullptr;
  mesh_quads_ = 0;
  setCacheSize(0);
}

void pPicture::setTexturePath(const char* name) {
  texture_ = nullptr;
  frame_ = nullptr;
  texture_path_ = name ? name : "";
  if (!name) return;
  if (pPtr<pSubTexture> sub = pTexturePackMgr::instance()->getSubTexture(name)) {
    frame_ = sub;
  } else {
    texture_ = pTexture::loadTexture(name);
    if (!texture_) log_message("picture", "can't load texture: %s\n", name);
  }
  flags_ |= geometry_changed;
}

const char* pPicture::getTexturePath() {
  if (texture_) return texture_->getName();
  if (frame_) return texture_path_.c_str();
  return nullptr;
}

void pPicture::setAlphaTexturePath(const char* name) {
  alpha_texture_ = name ? pTexture::loadTexture(name) : nullptr;
}

void pPicture::lockTexture() {
  if (texture_) texture_->setLock(true);
}

void pPicture::setHSVAdd(float h, float s, float v) {
  auto byte = [](float x) { return static_cast<uint32_t>(static_cast<int64_t>(x * 100 + 100) & 0xFF); };
  hsv_add = byte(h) | byte(s) << 8 | byte(v) << 16;
}

void pPicture::setHSVMutiply(float h, float s, float v) {
  auto byte = [](float x) { return static_cast<uint32_t>(static_cast<int64_t>(x * 255) & 0xFF); };
  hsv_multiply = byte(h) | byte(s) << 8 | byte(v) << 16 | 0xFFu << 24;
}

void pPicture::setSplit(uint8_t bit, bool on) {
  if (static_cast<bool>(flags_ & bit) == on) return;
  flags_ = static_cast<uint8_t>(on ? flags_ | bit : flags_ & ~bit);
  releaseMesh();
  flags_ |= geometry_changed;
}

void pPicture::setSplitSize(float size) {
  if (size == split_size_) return;
  split_size_ = size;
  flags_ |= geometry_changed;
}

void pPicture::setAlpha(unsigned int alpha) { color = (color & 0x00FFFFFFu) | (alpha & 0xFFu) << 24; }

void pPicture::setPosition(float x, float y) {
  rect_.x = x;
  rect_.y = y;
}

void pPicture::setSize(float w, float h) {
  if (w != rect_.w || h != rect_.h) flags_ |= geometry_changed;
  rect_.w = w;
  rect_.h = h;
}

void pPicture::setTextureRect(const pRect& r) {
  if (r.isEmpty()) releaseMesh();
  bool same = r.x == texture_rect_.x && r.y == texture_rect_.y && r.w == texture_rect_.w &&
              r.h == texture_rect_.h;
  if (!same) flags_ |= geometry_changed;
  texture_rect_ = r;
}

bool pPicture::buildMesh(float a, float b) {
  const bool sx = flags_ & split_x, sy = flags_ & split_y;
  if (a == 0 || b == 0 || texture_rect_.isEmpty() ||
      (!sx && !sy && !frame_ && texture_rect_.x == 0 && texture_rect_.y == 0 &&
       texture_rect_.w == 1 && texture_rect_.h == 1)) {
    releaseMesh();
    return false;
  }
  pRect tr = texture_rect_;
  float fw = a, fh = b;
  const bool rotated = frame_ && frame_->rotated;
  if (frame_) {
    const pRect& f = frame_->frame;
    tr = rotated ? pRect(f.x / a, f.y / b, f.h / a, f.w / b) : pRect(f.x / a, f.y / b, f.w / a, f.h / b);
    fw = f.w;
    fh = f.h;
  }
  const int columns = sx ? 3 : 1, rows = sy ? 3 : 1;
  const auto n = static_cast<uint32_t>(columns * rows);
  if (mesh_ && mesh_quads_ != n) releaseMesh();
  if (!mesh_) {
    mesh_ = make_quad_mesh(engine_context().renderServer(), n, "picture");
    if (!mesh_) return false;
    mesh_quads_ = n;
    setCacheSize(static_cast<int32_t>(mesh_->byte_size()));
    flags_ |= geometry_changed;
  }
  if (!(flags_ & geometry_changed) && !mesh_->is_content_lost()) return true;

  float d = split_size_;
  if (sx && 2 * d > rect_.w) d = rect_.w / 2;
  if (sy && 2 * d > rect_.h) d = rect_.h / 2;
  axis_segments xs, ys;
  if (!rotated) {
    xs = make_axis(sx, d, rect_.w, tr.x, tr.w, fw, false);
    ys = make_axis(sy, d, rect_.h, tr.y, tr.h, fh, false);
  } else {
    // x runs along the atlas's v axis, y along its u axis backwards.
    xs = make_axis(sx, d, rect_.w, tr.y, tr.h, fw, false);
    ys = make_axis(sy, d, rect_.h, tr.x, tr.w, fh, true);
  }
  if (!write_quad_indices(mesh_.get(), n)) return false;
  quad_vertex* v = lock_quad_vertices(mesh_.get());
  if (!v) return false;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      const float x0 = xs.pos[c][0], x1 = xs.pos[c][1];
      const float y0 = ys.pos[r][0], y1 = ys.pos[r][1];
      quad_vertex* q = v + 4 * (c * rows + r);
      if (!rotated) {
        const float u0 = xs.tex[c][0], u1 = xs.tex[c][1], v0 = ys.tex[r][0], v1 = ys.tex[r][1];
        q[0] = {x0, y0, 0, 0xFFFFFFFF, u0, v0};
        q[1] = {x1, y0, 0, 0xFFFFFFFF, u1, v0};
        q[2] = {x0, y1, 0, 0xFFFFFFFF, u0, v1};
        q[3] = {x1, y1, 0, 0xFFFFFFFF, u1, v1};
      } else {
        const float v0 = xs.tex[c][0], v1 = xs.tex[c][1], u0 = ys.tex[r][0], u1 = ys.tex[r][1];
        q[0] = {x0, y0, 0, 0xFFFFFFFF, u1, v0};
        q[1] = {x1, y0, 0, 0xFFFFFFFF, u1, v1};
        q[2] = {x0, y1, 0, 0xFFFFFFFF, u0, v0};
        q[3] = {x1, y1, 0, 0xFFFFFFFF, u0, v1};
      }
    }
  }
  mesh_->unlock_vertex(0);
  flags_ &= static_cast<uint8_t>(~geometry_changed);
  return true;
}

bool pPicture::draw(pRenderQueue* queue, pObject* owner) {
  if (!queue || !owner || rect_.isEmpty() || color == 0) return true;
  debug::count_picture();

  // A handler or cache trim during the draw must not pull these away.
  pPtr<pTexture> image = frame_ ? frame_->texture : texture_;
  render::pRenderTexture* texture = nullptr;
  float a = 0, b = 0;
  if (image) {
    if (!image->isLoaded()) {
      image->reload();
      return true;
    }
    int w = 0, h = 0;
    image->getFrameRect(0, &w, &h, nullptr, nullptr, true);
    a = static_cast<float>(w);
    b = static_cast<float>(h);
    image->getFrameTexture(0, &texture);
    if (a != image_w_ || b != image_h_) {
      image_w_ = a;
      image_h_ = b;
      flags_ |= geometry_changed;
    }
  }
  pPtr<pTexture> alpha = alpha_texture_;
  render::pRenderTexture* alpha_texture = nullptr;
  if (alpha) {
    if (!alpha->isLoaded()) {
      alpha->reload();
      return true;
    }
    alpha->getFrameTexture(0, &alpha_texture);
  }

  const bool meshed = buildMesh(a, b);
  // A geometry whose vertices could not be written is not drawn this time.
  if (mesh_ && !meshed) return true;
  touch();

  const picture_params& n = params();
  const hsv_tint tint = hsv_tint_of(owner);
  render::pRenderEffect* effect = nullptr;
  if (render::pRenderEffect* own = owner->renderEffect()) {
    effect = own;
    if (render::render_target* target = queue->currentTarget()) target->use_effect(effect);
    // Frames since the effect was set, in the counter's own unsigned
    // arithmetic: the start is kept as a signed copy of the counter, which
    // turns negative once the counter passes 2^31, and the counter wraps.
    const uint32_t frames =
        engine_context().currentFrame() - static_cast<uint32_t>(owner->effectStartFrame());
    const float since = static_cast<float>(frames);
    const float time[4] = {since * 0.033f * 1000, 0, 0, 0};
    effect->setParam(n.time_pass, time, 16);
  } else if (alpha || alpha_render_) {
    render::pRenderTexture* second = alpha ? alpha_texture : alpha_render_.get();
    if (!second) return true;
    effect = queue->effect(pRenderQueue::alphatex_effect);
    render::render_target* target = queue->currentTarget();
    if (effect && target) target->use_effect(effect);
    if (effect) effect->setParam(n.sampler1, second, 0);
  }
  // Otherwise the queue picks the effect: the standard one, the clip one
  // inside a clip, the hsv one for a tint; a plain quad may be merged with
  // its neighbours.

  pMatrix m = matrix_multiply(rect_matrix(rect_.x, rect_.y, rect_.w, rect_.h), owner->worldMatrix());
  m = matrix_multiply(m, queue->getProjection());
  queue->drawMesh(m, mesh_.get(), texture, color, effect, tint.mul, tint.add);
  return true;
}

}  // namespace zelko::world
