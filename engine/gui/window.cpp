/*
 * pWindow derives a visual state from pointer events and its enabled flag, and makes its picture
 * and text controls on first use. A pBatchWindow acting as root collects the visible batch members
 * of its subtree in drawing order. It keeps one quad mesh large enough for them and has each
 * member write its quad, cut from the pack's frame. Members whose parent is also a batch member
 * return from draw without drawing. pCircleRectWindow swaps the screen test for a circle test when
 * the node is rotated.
 */
#include "gui/window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/engine_context.h"
#include "gui/quad_mesh.h"
#include "world/render_queue.h"
#include "world/world.h"

namespace zelko::gui {

// ---- pWindow ------------------------------------------------------------------

pWindow::pWindow() = default;
pWindow::~pWindow() = default;

void pWindow::enable(bool on) {
  // The 0xB0 mask keeps the kept, over and pressed bits, clears enabled and the visual bits, then
  // sets enabled as asked.
  state_ = static_cast<uint8_t>((state_ & 0xB0) | (on ? ws_enabled : 0));
  // Disabling sets visual 3 at once. Enabling leaves visual 0 until the next event recomputes it.
  if (!on) state_ |= 3;
}

void pWindow::handleEvent(world::pEvent* event) {
  if (event->target == this) {
    switch (event->code) {
      case world::ec_mouse_in: state_ |= ws_over; break;
      case world::ec_mouse_out: state_ &= static_cast<uint8_t>(~(ws_over | ws_pressed)); break;
      case world::ec_mouse_left_down: state_ |= ws_pressed; break;
      case world::ec_mouse_left_up: state_ &= static_cast<uint8_t>(~ws_pressed); break;
      default: break;
    }
  }
  // The state is recomputed for every event, including events aimed at other nodes. Disabled gives
  // 3, then pressed 2, then over 1, else 0; for example, pressed and over together give 2.
  uint8_t visual = !(state_ & ws_enabled) ? 3 : (state_ & ws_pressed) ? 2 : (state_ & ws_over) ? 1 : 0;
  state_ = static_cast<uint8_t>((state_ & ~ws_visual) | visual);
  world::pObject::handleEvent(event);
}

void pWindow::clearChild() {
  world::pObject::clearChild();
  // The text control is a child, so the base has already removed it. Dropping the pointer makes
  // the next getTextControl create a fresh one.
  text_ = nullptr;
}

world::pText* pWindow::getTextControl() {
  if (!text_) {
    text_ = new world::pText();
    text_->setParent(this);
  }
  return text_.get();
}

world::pPicture* pWindow::getPictureControl() {
  // The picture control gets no parent; submitRenderItem queues it directly.
  if (!picture_) picture_ = new world::pPicture();
  return picture_.get();
}

const char* pWindow::getText() {
  const char* t = text_ ? text_->getText() : nullptr;
  // Returns an empty string both when there is no control and when the control has null text.
  return t ? t : "";
}

void pWindow::setAlphaWindow(pWindow* other) {
  if (!other) return;
  pPtr<render::pRenderTexture> mask = other->getMaskTexture();
  // A window without a mask leaves this window's picture unchanged.
  if (mask) getPictureControl()->setAlphaRenderTexture(mask);
}

void pWindow::queuePicture(world::pPicture* picture, world::pRenderContext* rc, uint32_t argb) {
  picture->setSize(getWidth(), getHeight());
  picture->setColor(argb);
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + getRenderLayer()), picture,
                 static_cast<world::pObject*>(this));
}

void pWindow::submitRenderItem(world::pRenderContext* rc) {
  // Colour 0 skips drawing, and so never makes the picture control.
  if (color == 0) return;
  queuePicture(getPictureControl(), rc);
}

// ---- pBatchWindow ---------------------------------------------------------------

namespace {

// pBatchWindow overrides isAlwaysDraw to true, and the casts to pBatchWindow below rely on this
// test.
bool is_member(world::pObject* node) { return node->isAlwaysDraw(); }

void transform(const pMatrix& m, float x, float y, float* ox, float* oy) {
  const float v[4] = {x, y, 0, 1};
  float o[4];
  matrix_transform_fast(m.m, v, o);
  *ox = o[0];
  *oy = o[1];
}

}  // namespace

void pBatchWindow::setImage(const char* name) {
  std::string n = name ? name : "";
  // An unchanged name keeps the cached frame. A new name drops it, so writeQuad looks it up again.
  if (n == image_) return;
  image_ = n;
  frame_ = nullptr;
}

void pBatchWindow::setRootNode(const char* image) {
  if (!image) {
    pack_ = nullptr;
    root_ = false;
    return;
  }
  // root_ is set even when getPack returns null; draw then prints that the pack is missing.
  pack_ = world::pTexturePackMgr::instance()->getPack(image);
  root_ = true;
}

void pBatchWindow::collectMembers(std::vector<pBatchWindow*>* out) { collect(out); }

void pBatchWindow::collect(std::vector<pBatchWindow*>* out) {
  // A hidden node contributes neither itself nor any of its children.
  if (!isShow()) return;
  bool children = flags_ & world::of_child_show;
  bool mirrored = flags_ & world::of_mirrored;
  // The first range holds children with z above 0, or with z not above 0 when the node is
  // mirrored. These are collected before the node itself.
  auto first_range = [mirrored](world::pObject* c) {
    float z = c->getZ(false);
    return mirrored ? !(z > 0) : z > 0;
  };
  size_t i = 0;
  if (children) {
    for (; i < children_.size(); ++i) {
      world::pObject* c = children_[i].get();
      if (!first_range(c)) break;
      if (is_member(c)) static_cast<pBatchWindow*>(c)->collect(out);
    }
  }
  // The node adds itself between the two ranges only when it is self-shown and on screen. Its
  // children are collected either way.
  if ((flags_ & world::of_self_show) && isInScreen()) out->push_back(this);
  if (children) {
    for (; i < children_.size(); ++i) {
      world::pObject* c = children_[i].get();
      if (!is_member(c)) continue;
      // A member found back in the first range ends the walk over the second range.
      if (first_range(c)) return;
      static_cast<pBatchWindow*>(c)->collect(out);
    }
  }
}

bool pBatchWindow::writeQuad(world::pTexturePack* pack, float W, float H, void* vertex) {
  // The frame is looked up lazily and cached. On a miss, the image falls back to the pack's
  // default frame, and a found fallback also sets sample offset 0.25 and vertex offset 0.0005.
  if (!frame_) {
    frame_ = pack->getSubTexture(image_.c_str());
    if (!frame_) {
      image_ = "ui:default.png";
      frame_ = pack->getSubTexture(image_.c_str());
      if (frame_) {
        sample_offset_ = 0.25f;
        vertex_offset_ = 0.0005f;
      }
    }
    if (!frame_) return false;
  }
  const pRect& f = frame_->frame;
  float s = sample_offset_;
  // Example: a frame at x 64, w 32 in a 256-wide texture with s 0 gives u 0.25 and du 0.125. A
  // nonzero s insets each side by s texels.
  float u = (f.x + s) / W, v = (f.y + s) / H;
  float du, dv;
  // For a rotated frame, the frame's height gives the horizontal extent and its width the vertical
  // one.
  if (frame_->rotated) {
    du = (f.h - 2 * s) / W;
    dv = (f.w - 2 * s) / H;
  } else {
    du = (f.w - 2 * s) / W;
    dv = (f.h - 2 * s) / H;
  }
  // e stretches the far corners by vertex_offset_ of the size; 0.0005 on a 200-wide window adds
  // 0.1.
  float e = 1 + vertex_offset_;
  float w = getWidth(), h = getHeight();
  const float corners[4][2] = {{0, 0}, {e, 0}, {0, e}, {e, e}};
  float uv[4][2];
  if (frame_->rotated) {
    // Rotated: the window's top-left corner takes the region's top-right texture corner, turning
    // the image a quarter.
    const float r[4][2] = {{u + du, v}, {u + du, v + dv}, {u, v}, {u, v + dv}};
    std::memcpy(uv, r, sizeof uv);
  } else {
    const float r[4][2] = {{u, v}, {u + du, v}, {u, v + dv}, {u + du, v + dv}};
    std::memcpy(uv, r, sizeof uv);
  }
  auto* q = static_cast<quad_vertex*>(vertex);
  for (int i = 0; i < 4; ++i) {
    float x, y;
    // Corners pass through the node's world matrix, so vertices are written in world space and
    // drawn with the projection alone.
    transform(worldMatrix(), corners[i][0] * w, corners[i][1] * h, &x, &y);
    q[i] = {x, y, 0, color, uv[i][0], uv[i][1]};
  }
  return true;
}

bool pBatchWindow::draw(world::pRenderQueue* queue, void*) {
  // Cleared first, so every early return leaves the quad count at zero.
  last_quads_ = 0;
  if (!isShow()) return true;
  // A member under another member is drawn through its root's collect, not here.
  if (parent_ && is_member(parent_)) return true;  // the batch root draws it
  if (!pack_) {
    std::printf("pBatchWindow root: can't find texture pack\n");
    return true;
  }
  world::pTexture* image = pack_->getTexture();
  if (!image) {
    std::printf("pBatchWindow root: can't find texture\n");
    return true;
  }
  if (!image->isLoaded()) {
    // An unloaded texture is reloaded, and this frame draws nothing.
    image->reload();
    return true;
  }
  pPtr<render::pRenderTexture> tex = image->getRenderTexture(0);
  if (!tex) return true;
  std::vector<pBatchWindow*> members;
  collect(&members);
  int n = static_cast<int>(members.size());
  // Members past k_max_quads are dropped, since 16-bit indices cannot address more.
  if (n > k_max_quads) n = k_max_quads;
  // Nothing to draw: no mesh of no quads.
  if (n == 0) return true;
  // An existing mesh with room is reused. Lost content only needs the indices rewritten for its
  // full capacity, and a failed rewrite drops the mesh.
  if (mesh_ && static_cast<int>(mesh_->vertex_count()) >= 4 * n) {
    if (mesh_->is_content_lost() && !write_quad_indices(mesh_.get(), static_cast<int>(mesh_->vertex_count() / 4))) {
      mesh_ = nullptr;
      return true;
    }
  } else {
    // A new mesh holds exactly n quads; it is replaced on a later frame only when more members are
    // collected.
    mesh_ = make_quad_mesh(n);
    if (!mesh_) return true;
    if (!write_quad_indices(mesh_.get(), n)) {
      mesh_ = nullptr;
      return true;
    }
  }
  int W = 0, H = 0, fx = 0, fy = 0;
  image->getFrameRect(0, &W, &H, &fx, &fy, false);
  if (W <= 0 || H <= 0) return true;
  auto* v = static_cast<quad_vertex*>(mesh_->lock_vertex());
  if (!v) return true;
  // Zeroing makes quads that receive no write all-zero, so they draw with no area.
  std::memset(v, 0, sizeof(quad_vertex) * mesh_->vertex_count());
  int quads = 0;
  for (int i = 0; i < n; ++i) {
    if (members[static_cast<size_t>(i)]->writeQuad(pack_.get(), static_cast<float>(W), static_cast<float>(H),
                                                    v + 4 * quads)) {
      ++quads;
    }
  }
  mesh_->unlock_vertex(0);
  last_quads_ = quads;
  // Only the projection is passed, since the vertices are already in world space.
  queue->drawMesh(queue->getProjection(), mesh_.get(), tex.get(), 0xFFFFFFFF, nullptr, hsv_mul_, hsv_add_);
  return true;
}

// ---- pCircleRectWindow ------------------------------------------------------------

bool pCircleRectWindow::isInScreen() {
  // An unrotated window uses the base screen test.
  if (!(flags_ & world::of_rotated)) return world::pObject::isInScreen();
  float x0, y0, x1, y1;
  transform(worldMatrix(), 0, 0, &x0, &y0);
  transform(worldMatrix(), getWidth(), getHeight(), &x1, &y1);
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // The radius is half the width, so the window is tested as a circle of its width's diameter.
  float r = getWidth() / 2;
  float R = world::pWorld::getWorldRadius();
  world::pWorld* w = engine_context().world();
  // Without a world, a 1024 x 768 screen is assumed.
  float sw = w ? w->getScreenWidth() : 1024, sh = w ? w->getScreenHeight() : 768;
  float dx = cx - sw / 2, dy = cy - sh / 2;
  // Example: r 50, R 600 and a centre 300 from the screen's centre give 650 squared = 422500,
  // which is at least 90000, so the window counts as on screen.
  return (r + R) * (r + R) >= dx * dx + dy * dy;
}

}  // namespace zelko::gui
