// Grid windows: a board of rows x columns equal cells. pGridCluster draws
// every cell with one cell image in a single mesh; pBatchGridWindow gives
// chosen cells their own image and draws one mesh per image, leaving the
// other cells empty.
//
// Ownership: counted nodes; they hold their textures and meshes counted
// (the batch grid keeps every texture it was given for its lifetime).
// Threads: main thread only. Units: design units; cells count from 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::gui {

class pGridCluster : public world::pObject {
 public:
  pGridCluster();

  bool draw(world::pRenderQueue* queue, void* param) override;
  // Writes the mesh when it is missing, lost or dirty; false when it
  // cannot be written.
  virtual bool prepareMesh();

  // Stores the four values, drops the mesh and sizes the node to the board.
  // Sizes of 0 or below, and boards of more cells than one mesh can index,
  // are refused.
  void setParam(int rows, int columns, int cell_width, int cell_height);
  void setDefaultGridTex(const char* path);
  int getRowCount() { return rows_; }
  int getColCount() { return cols_; }
  int getGridWidth() { return cell_w_; }
  int getGridHeight() { return cell_h_; }

  bool isDirty() const { return dirty_; }
  render::pRenderMesh* mesh() const { return mesh_.get(); }
  world::pTexture* cellTexture() const { return cell_texture_.get(); }

 protected:
  // Writes the quads of the given cells (indices row x columns + column)
  // into mesh, in that order: 0, or 1 when the indices and 2 when the
  // vertices could not be locked (the failure text is printed).
  int writeCells(render::pRenderMesh* mesh, const int* cells, int n, const char* index_failure,
                 const char* vertex_failure);
  void drawWith(world::pRenderQueue* queue, render::pRenderMesh* mesh, render::pRenderTexture* texture);

  pPtr<world::pTexture> cell_texture_;
  pPtr<render::pRenderMesh> mesh_;
  int32_t rows_ = 2;
  int32_t cols_ = 2;
  int32_t cell_w_ = 20;
  int32_t cell_h_ = 20;
  bool dirty_ = true;
};

class pBatchGridWindow : public pGridCluster {
 public:
  bool draw(world::pRenderQueue* queue, void* param) override;
  bool prepareMesh() override;

  // Gives a cell its image (null removes it); false for a cell outside the
  // board.
  bool setGridTex(int row, int column, const char* image);
  void resetGridTex();

  const std::map<std::string, pPtr<render::pRenderMesh>>& meshes() const { return meshes_; }
  const std::map<int32_t, std::string>& cellImages() const { return cells_; }

 private:
  std::map<int32_t, std::string> cells_;
  std::map<std::string, pPtr<world::pTexture>> textures_;
  std::map<std::string, pPtr<render::pRenderMesh>> meshes_;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pGridCluster, zelko::world::pObject)
ZELKO_SCRIPT_CLASS(zelko::gui::pBatchGridWindow, zelko::gui::pGridCluster)
