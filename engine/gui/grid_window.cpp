/*
 * Lays out a board of equal cells as quads in the node's unit square, each quad showing a whole
 * cell image. pGridCluster writes every cell into one mesh drawn with one texture.
 * pBatchGridWindow groups the cells that have an image by image name and writes one mesh per name
 * through the same writeCells. setParam and setGridTex only store state and set dirty_. draw
 * rebuilds when dirty_ is set (the cluster also when its mesh lost its content), and a failed
 * rebuild leaves dirty_ set, so the next frame tries again.
 */
#include "gui/grid_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/log.h"
#include "gui/quad_mesh.h"
#include "world/render_queue.h"

namespace zelko::gui {

// Until setParam runs, the board is the default 2 x 2 cells of 20 with this image, on a 40 x 40
// node.
pGridCluster::pGridCluster() : cell_texture_(world::pTexture::loadTexture("ui:grid/tcg_grid_dark.png")) {
  setSize(40, 40);
}

void pGridCluster::setParam(int rows, int columns, int cell_width, int cell_height) {
  // A zero or negative size would divide by zero when the cells are placed
  // in the node's unit square; a board past 16-bit indices would wrap.
  if (rows <= 0 || columns <= 0 || cell_width <= 0 || cell_height <= 0 ||
      static_cast<int64_t>(rows) * columns > k_max_quads) {
    log_message("gui", "[pGridCluster::setParam] %d x %d cells of %d x %d refused: sizes must be above 0 and the "
                "board at most %d cells", rows, columns, cell_width, cell_height, k_max_quads);
    return;
  }
  rows_ = rows;
  cols_ = columns;
  cell_w_ = cell_width;
  cell_h_ = cell_height;
  // Dropping the mesh makes prepareMesh create one sized for the new cell count.
  mesh_ = nullptr;
  dirty_ = true;
  // Cells of any accepted size: the board's sides are counted in 64 bits,
  // as a side may pass what an int holds.
  setSize(static_cast<float>(int64_t{columns} * cell_width), static_cast<float>(int64_t{rows} * cell_height));
}

void pGridCluster::setDefaultGridTex(const char* path) { cell_texture_ = world::pTexture::loadTexture(path); }

int pGridCluster::writeCells(render::pRenderMesh* mesh, const int* cells, int n, const char* index_failure,
                             const char* vertex_failure) {
  if (!write_quad_indices(mesh, n)) {
    std::printf("%s\n", index_failure);
    return 1;
  }
  auto* v = static_cast<quad_vertex*>(mesh->lock_vertex());
  if (!v) {
    std::printf("%s\n", vertex_failure);
    return 2;
  }
  // Clears the whole vertex range, 4 vertices per cell, before the quads are written.
  std::memset(v, 0, sizeof(quad_vertex) * 4 * static_cast<size_t>(n));
  float W = getWidth(), H = getHeight();
  // A node resized to nothing after setParam leaves its quads collapsed.
  float kx = W > 0 ? 1.0f / W : 0.0f, ky = H > 0 ? 1.0f / H : 0.0f;
  // The vertices take the node's colour when they are written; drawWith passes the current colour
  // again at draw time.
  uint32_t c = color;
  for (int i = 0; i < n; ++i) {
    // Splits the cell index into row and column. With 3 columns of width 20, cell 7 is row 2,
    // column 1; on a board 60 wide that gives x0 = 20/60 and x1 = 40/60.
    int r = cells[i] / cols_, col = cells[i] % cols_;
    const int64_t left = int64_t{col} * cell_w_, top = int64_t{r} * cell_h_;
    float x0 = static_cast<float>(left) * kx, x1 = static_cast<float>(left + cell_w_) * kx;
    float y0 = static_cast<float>(top) * ky, y1 = static_cast<float>(top + cell_h_) * ky;
    quad_vertex* q = v + 4 * i;
    // The texture coordinates go from 0 to 1 across each quad, so every cell shows its image
    // whole.
    q[0] = {x0, y0, 0, c, 0, 0};
    q[1] = {x0, y1, 0, c, 0, 1};
    q[2] = {x1, y0, 0, c, 1, 0};
    q[3] = {x1, y1, 0, c, 1, 1};
  }
  mesh->unlock_vertex(0);
  return 0;
}

bool pGridCluster::prepareMesh() {
  // setParam keeps this product within k_max_quads, so it cannot overflow.
  int n = rows_ * cols_;
  if (!mesh_) mesh_ = make_quad_mesh(n);
  if (!mesh_) return false;
  if (mesh_->is_content_lost() || dirty_) {
    // Lists every cell from 0 to n - 1, so the whole board is drawn.
    std::vector<int> cells(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) cells[static_cast<size_t>(i)] = i;
    int failed = writeCells(mesh_.get(), cells.data(), n, "lock indice fail", "lock vertex fail");
    // Indices that cannot be locked drop the mesh; vertices keep it.
    if (failed == 1) mesh_ = nullptr;
    if (failed) return false;
  }
  return true;
}

void pGridCluster::drawWith(world::pRenderQueue* queue, render::pRenderMesh* mesh, render::pRenderTexture* texture) {
  pMatrix m = node_matrix(this, queue, getWidth(), getHeight(), static_cast<float>(getQueueDepth()));
  queue->drawMesh(m, mesh, texture, color, nullptr, hsv_mul_, hsv_add_);
}

bool pGridCluster::draw(world::pRenderQueue* queue, void*) {
  // Without a cell texture, nothing is drawn.
  if (!cell_texture_) return true;
  if (!cell_texture_->isLoaded()) {
    // An unloaded texture is asked to reload, and the frame is skipped until it is loaded.
    cell_texture_->reload();
    std::printf("texture does not be loaded\n");
    return true;
  }
  pPtr<render::pRenderTexture> tex = cell_texture_->getRenderTexture(0);
  // A missing render texture is only reported; the mesh is still drawn, with a null texture.
  if (!tex) std::printf("can't get render texture\n");
  if (prepareMesh()) {
    dirty_ = false;
    drawWith(queue, mesh_.get(), tex.get());
  } else {
    // Marking the grid dirty makes the next frame rewrite the mesh, even when the mesh itself was
    // kept after a failed vertex lock.
    dirty_ = true;
    std::printf("prepare mesh failed\n");
  }
  return true;
}

bool pBatchGridWindow::setGridTex(int row, int column, const char* image) {
  if (row < 0 || row >= rows_ || column < 0 || column >= cols_) {
    std::printf("[pBatchGridWindow] size invalid!\n");
    return false;
  }
  // Row-major index: row 1, column 2 on a board of 3 columns is cell 5.
  int32_t index = row * cols_ + column;
  if (!image) {
    if (cells_.erase(index)) dirty_ = true;
    return true;
  }
  auto it = cells_.find(index);
  // Setting the same image again changes nothing and does not mark the grid dirty.
  if (it != cells_.end() && it->second == image) return true;
  cells_[index] = image;
  dirty_ = true;
  // Each distinct image name is loaded once and kept, even after no cell uses it any more;
  // resetGridTex keeps these textures too.
  if (!textures_.count(image)) textures_[image] = world::pTexture::loadTexture(image);
  return true;
}

void pBatchGridWindow::resetGridTex() {
  cells_.clear();
  dirty_ = true;
}

bool pBatchGridWindow::prepareMesh() {
  // Cells are grouped by image name, so each name gets one mesh holding only its own cells.
  std::map<std::string, std::vector<int>> groups;
  for (const auto& [index, name] : cells_) {
    // Cells left outside a board that setParam shrank are not drawn.
    if (index < rows_ * cols_) groups[name].push_back(index);
  }
  // The meshes are rebuilt from scratch. If one fails, meshes_ holds only the groups built before
  // it, and draw keeps dirty_ set.
  meshes_.clear();
  for (const auto& [name, cells] : groups) {
    // Each group holds at least one cell, so n is at least 1.
    int n = static_cast<int>(cells.size());
    pPtr<render::pRenderMesh> mesh = make_quad_mesh(n);
    if (!mesh) return false;
    if (writeCells(mesh.get(), cells.data(), n, "lock indice fail [batch grid window]",
                   "lock vertex fail [batch grid window]") != 0) {
      return false;
    }
    meshes_[name] = mesh;
  }
  return true;
}

bool pBatchGridWindow::draw(world::pRenderQueue* queue, void*) {
  if (dirty_) {
    if (!prepareMesh()) {
      dirty_ = true;
      std::printf("prepare mesh failed [pBatchGridWindow]\n");
      return true;
    }
    dirty_ = false;
  }
  for (const auto& [name, mesh] : meshes_) {
    auto it = textures_.find(name);
    if (it == textures_.end() || !it->second) {
      std::printf("can't find texture for %s\n", name.c_str());
      continue;
    }
    world::pTexture* tex = it->second.get();
    if (!tex->isLoaded()) {
      tex->reload();
      // Only this image's cells wait for its reload; the meshes of other images are still drawn
      // this frame.
      continue;
    }
    pPtr<render::pRenderTexture> rt = tex->getRenderTexture(0);
    if (!rt) {
      std::printf("can't get render texture for %s\n", name.c_str());
      continue;
    }
    // Every mesh is drawn with the same node matrix, so the groups overlay one another as a single
    // board.
    drawWith(queue, mesh.get(), rt.get());
  }
  return true;
}

}  // namespace zelko::gui
