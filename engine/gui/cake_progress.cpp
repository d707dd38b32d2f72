/*
 * Draws a pie progress as a fan mesh that is rebuilt only when needed. setAngle and setStartAngle
 * store finite angles and mark the mesh dirty. writeMesh creates the seven-vertex, five-triangle
 * mesh on first use and rewrites it when dirty or when its contents were lost. draw waits for the
 * texture to load before queuing the mesh.
 */
#include "gui/cake_progress.h"

#include <cmath>

#include "foundation/log.h"
#include "gui/quad_mesh.h"
#include "world/render_queue.h"

namespace zelko::gui {

float pCakeProgress::wrapAngle(float a) {
  if (!std::isfinite(a)) return k_low;
  if (a >= k_low && a <= k_high) return a;
  // One remainder instead of a loop of whole turns: a huge angle returns
  // at once.
  double r = std::fmod(static_cast<double>(a) - k_low, static_cast<double>(k_turn));
  // Negative remainders are lifted by one turn: -1.0 gives -2.57075 + 6.283 = 3.71225, so 5.283;
  // 8.0 gives 0.14625, so 1.717.
  if (r < 0) r += k_turn;
  return static_cast<float>(k_low + r);
}

void pCakeProgress::setAngle(float angle) {
  if (!std::isfinite(angle)) {
    log_message("gui", "[pCakeProgress::setAngle] %f refused: the angle must be finite", static_cast<double>(angle));
    return;
  }
  // Compared raw; the angle is wrapped only when the fan is built.
  if (angle == angle_) return;
  angle_ = angle;
  dirty_ = true;
}

void pCakeProgress::setStartAngle(float angle) {
  if (!std::isfinite(angle)) {
    log_message("gui", "[pCakeProgress::setStartAngle] %f refused: the angle must be finite",
                static_cast<double>(angle));
    return;
  }
  // Wrapped before comparing, so values a whole turn apart count as equal.
  float a = wrapAngle(angle);
  if (a == start_angle_) return;
  start_angle_ = a;
  dirty_ = true;
}

void pCakeProgress::setImage(const char* path) { texture_ = world::pTexture::loadTexture(path); }

void pCakeProgress::fanVertices(float angle, float out[7][2]) {
  float a = wrapAngle(angle);
  out[0][0] = 0.5f, out[0][1] = 0.5f;
  out[1][0] = 0.5f, out[1][1] = 0.0f;
  static const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  static const float thresholds[4] = {2.3561249f, 3.926875f, 5.497625f, 7.068375f};
  // Vertex 0 is the centre and vertex 1 the top middle; each threshold the angle reaches adds the
  // next corner: top-left, bottom-left, bottom-right, top-right.
  int next = 2;
  for (int i = 0; i < 4 && a >= thresholds[i]; ++i, ++next) {
    out[next][0] = corners[i][0];
    out[next][1] = corners[i][1];
  }
  double t = static_cast<double>(std::tan(a));
  float ex, ey;
  if (a < thresholds[0] || a >= thresholds[3]) {
    ex = static_cast<float>(0.5 / t + 0.5), ey = 0;
  } else if (a < thresholds[1]) {
    ex = 0, ey = static_cast<float>(0.5 * t + 0.5);
  } else if (a < thresholds[2]) {
    ex = static_cast<float>(0.5 - 0.5 / t), ey = 1;
  } else {
    ex = 1, ey = static_cast<float>(0.5 - 0.5 * t);
  }
  // The remaining vertices all sit on the edge point, so the later triangles are degenerate; at
  // k_low no corner is added and the huge tan puts every vertex from 1 on near the top middle, an
  // empty pie.
  for (; next < 7; ++next) {
    out[next][0] = ex;
    out[next][1] = ey;
  }
}

bool pCakeProgress::writeMesh() {
  bool fresh = false;
  if (!mesh_) {
    mesh_ = make_mesh(7, 15, 5);
    if (!mesh_) return false;
    fresh = true;
  }
  // A fresh mesh is always written, whatever dirty_ says.
  if (!fresh && !dirty_ && !mesh_->is_content_lost()) return true;
  auto* idx = static_cast<uint16_t*>(mesh_->lock_indice());
  if (!idx) return false;
  for (uint16_t i = 0; i < 5; ++i) {
    idx[3 * i] = 0;
    idx[3 * i + 1] = static_cast<uint16_t>(i + 1);
    idx[3 * i + 2] = static_cast<uint16_t>(i + 2);
  }
  mesh_->unlock_indice();
  auto* v = static_cast<quad_vertex*>(mesh_->lock_vertex());
  if (!v) return false;
  float fan[7][2];
  fanVertices(angle_, fan);
  // White vertex colour; texture coordinates equal the position, so the image spans the node's
  // unit square.
  for (int i = 0; i < 7; ++i) v[i] = {fan[i][0], fan[i][1], 0, 0xFFFFFFFFu, fan[i][0], fan[i][1]};
  mesh_->unlock_vertex(0);
  dirty_ = false;
  return true;
}

bool pCakeProgress::draw(world::pRenderQueue* queue, void*) {
  pPtr<render::pRenderTexture> tex;
  if (texture_) {
    if (!texture_->isLoaded()) {
      texture_->reload();
      // Returns without drawing while the texture loads, so the pie is missing for those frames.
      return true;
    }
    tex = texture_->getRenderTexture(0);
    if (!tex) return true;
  }
  if (!writeMesh()) return true;
  updateTransform(true);
  queue->drawMesh(node_matrix(this, queue, getWidth(), getHeight(), 0), mesh_.get(), tex.get(), color, nullptr,
                  hsv_mul_, hsv_add_);
  return true;
}

}  // namespace zelko::gui
