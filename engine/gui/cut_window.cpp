/*
 * Keeps the four corners of a quadrilateral as fractions of the node's width and height, set from
 * offsets measured inwards from the node's own corners. The four setters only store a corner and
 * set dirty_; draw builds a four-vertex mesh on first use and rewrites it when dirty_ is set or
 * the mesh lost its content. Each vertex uses the same fraction as position and texture
 * coordinate, so every corner shows the image texel under it.
 */
#include "gui/cut_window.h"

#include "gui/quad_mesh.h"
#include "world/render_queue.h"

namespace zelko::gui {

// The negated test also treats NaN as not positive. With m = 120: v = 30 gives 0.25, v = 150 gives
// 1 and v = -5 gives 0.
float pCutWnd::fraction(float v, float m) {
  if (!(m > 0)) return 0;
  float c = m < v ? m : (v <= 0 ? 0 : v);
  return c / m;
}

void pCutWnd::setImage(const char* path) { texture_ = world::pTexture::loadTexture(path); }

void pCutWnd::setTopLeftOffset(float x, float y) {
  float W = getWidth(), H = getHeight();
  tl_ = {fraction(x, W), fraction(y, H)};
  dirty_ = true;
}

void pCutWnd::setTopRightOffset(float x, float y) {
  float W = getWidth(), H = getHeight();
  // The x offset runs from the right edge: x = 30 on a width of 120 gives 1 - 0.25 = 0.75. A node
  // without width puts the corner at 0.
  tr_ = {W > 0 ? 1 - fraction(x, W) : 0, fraction(y, H)};
  dirty_ = true;
}

void pCutWnd::setBottomLeftOffset(float x, float y) {
  float W = getWidth(), H = getHeight();
  bl_ = {fraction(x, W), H > 0 ? 1 - fraction(y, H) : 0};
  dirty_ = true;
}

void pCutWnd::setBottomRightOffset(float x, float y) {
  float W = getWidth(), H = getHeight();
  br_ = {W > 0 ? 1 - fraction(x, W) : 0, H > 0 ? 1 - fraction(y, H) : 0};
  dirty_ = true;
}

bool pCutWnd::draw(world::pRenderQueue* queue, void*) {
  pPtr<render::pRenderTexture> tex;
  // Without an image the mesh is drawn with a null texture. With an image whose render texture is
  // not ready, the frame is skipped.
  if (texture_) {
    tex = texture_->getRenderTexture(0);
    if (!tex) return true;
  }
  if (!mesh_) {
    mesh_ = make_mesh(4, 6, 2);
    if (!mesh_) return true;
  }
  if (dirty_ || mesh_->is_content_lost()) {
    auto* idx = static_cast<uint16_t*>(mesh_->lock_indice());
    if (!idx) return true;
    // With vertices ordered tl, bl, br, tr, these are the triangles tl-tr-bl and bl-br-tr.
    const uint16_t order[6] = {0, 3, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i) idx[i] = order[i];
    mesh_->unlock_indice();
    auto* v = static_cast<quad_vertex*>(mesh_->lock_vertex());
    if (!v) return true;
    const corner cs[4] = {tl_, bl_, br_, tr_};
    // The white vertex colour leaves the tint to the node colour passed to drawMesh.
    for (int i = 0; i < 4; ++i) v[i] = {cs[i].x, cs[i].y, 0, 0xFFFFFFFFu, cs[i].x, cs[i].y};
    mesh_->unlock_vertex(0);
    // This is reached only after both buffers were written; an early return keeps dirty_ set, so
    // the next draw tries again.
    dirty_ = false;
  }
  pMatrix m = node_matrix(this, queue, getWidth(), getHeight(), static_cast<float>(getQueueDepth()));
  queue->drawMesh(m, mesh_.get(), tex.get(), color, nullptr, hsv_mul_, hsv_add_);
  return true;
}

}  // namespace zelko::gui
