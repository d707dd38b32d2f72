// The grid windows: board sizes and refused ones, the cell quads of the
// mesh, cell images grouped into one mesh per image in name order, and the
// pixels they draw.
#include "gui/grid_window.h"

#include "gui/quad_mesh.h"
#include "gui_fixture.h"

namespace zelko::gui {
namespace {

using GridTest = test::GuiTest;

// The vertices written into a mesh of the cpu_mesh server.
std::vector<quad_vertex> vertices_of(render::pRenderMesh* mesh) {
  auto* m = static_cast<test::cpu_mesh*>(mesh);
  return std::vector<quad_vertex>(m->as<quad_vertex>(), m->as<quad_vertex>() + m->vertex_count());
}

TEST_F(GridTest, BoardSizesAndTheirRefusal) {
  pPtr<pGridCluster> g(new pGridCluster());
  EXPECT_EQ(g->getWidth(), 40);
  EXPECT_EQ(g->getHeight(), 40);
  EXPECT_EQ(g->getRowCount(), 2);
  EXPECT_EQ(g->getColCount(), 2);
  EXPECT_EQ(g->getGridWidth(), 20);
  EXPECT_EQ(g->getGridHeight(), 20);
  g->setParam(3, 4, 10, 12);
  EXPECT_EQ(g->getWidth(), 40);
  EXPECT_EQ(g->getHeight(), 36);
  ASSERT_TRUE(g->prepareMesh());
  EXPECT_EQ(g->mesh()->vertex_count(), 48u);
  // Zero, negative and oversized boards never reach the mesh.
  struct bad {
    int r, c, w, h;
  } cases[] = {{0, 4, 10, 10}, {3, 0, 10, 10}, {3, 4, 0, 10}, {3, 4, 10, -2}, {-1, -1, 10, 10}, {200, 200, 1, 1}};
  for (const bad& b : cases) {
    g->setParam(b.r, b.c, b.w, b.h);
    EXPECT_EQ(g->getRowCount(), 3);
    EXPECT_EQ(g->getColCount(), 4);
    EXPECT_EQ(g->getWidth(), 40);
  }
}

TEST_F(GridTest, CellQuadsSitInTheUnitSquareInRowOrder) {
  test::cpu_mesh_server meshes(host());
  pPtr<pGridCluster> g(new pGridCluster());
  g->setParam(2, 3, 10, 20);  // 30 x 40
  g->setColor(0xFF112233);
  ASSERT_TRUE(g->prepareMesh());
  std::vector<quad_vertex> v = vertices_of(g->mesh());
  ASSERT_EQ(v.size(), 24u);
  // Cell (1, 2) is the sixth quad: x from 2/3 to 1, y from 1/2 to 1.
  const quad_vertex* q = &v[4 * 5];
  EXPECT_FLOAT_EQ(q[0].x, 20.0f / 30); EXPECT_FLOAT_EQ(q[0].y, 0.5f);
  EXPECT_FLOAT_EQ(q[1].x, 20.0f / 30); EXPECT_FLOAT_EQ(q[1].y, 1.0f);
  EXPECT_FLOAT_EQ(q[2].x, 1.0f); EXPECT_FLOAT_EQ(q[2].y, 0.5f);
  EXPECT_FLOAT_EQ(q[3].x, 1.0f); EXPECT_FLOAT_EQ(q[3].y, 1.0f);
  EXPECT_EQ(q[0].u, 0); EXPECT_EQ(q[1].v, 1); EXPECT_EQ(q[2].u, 1); EXPECT_EQ(q[3].v, 1);
  EXPECT_EQ(q[3].argb, 0xFF112233u);
  auto* m = static_cast<test::cpu_mesh*>(g->mesh());
  const uint16_t expect[6] = {20, 21, 22, 22, 21, 23};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->indices[30 + static_cast<size_t>(i)], expect[i]);
  EXPECT_EQ(m->primitives, 12);
  EXPECT_EQ(m->declaration.size(), 3u);
  // Written once; again only after a change.
  g->draw(&world->queue(), nullptr);
  EXPECT_EQ(m->vertex_writes, 1);
  g->setColor(0xFF000000);
  EXPECT_EQ(m->vertex_writes, 1);
}

// Cells so large that a side of the board passes what an int holds: the
// board keeps its size and the cells their places in the unit square.
TEST_F(GridTest, ABoardWiderThanAnIntKeepsItsSizeAndCells) {
  test::cpu_mesh_server meshes(host());
  pPtr<pGridCluster> g(new pGridCluster());
  g->setParam(2, 3, 1000000000, 1500000000);
  EXPECT_FLOAT_EQ(g->getWidth(), 3e9f);
  EXPECT_FLOAT_EQ(g->getHeight(), 3e9f);
  ASSERT_TRUE(g->prepareMesh());
  std::vector<quad_vertex> v = vertices_of(g->mesh());
  ASSERT_EQ(v.size(), 24u);
  // Cell (1, 2), the sixth quad: x from 2/3 to 1, y from 1/2 to 1.
  const quad_vertex* q = &v[4 * 5];
  EXPECT_FLOAT_EQ(q[0].x, 2.0f / 3); EXPECT_FLOAT_EQ(q[0].y, 0.5f);
  EXPECT_FLOAT_EQ(q[3].x, 1.0f); EXPECT_FLOAT_EQ(q[3].y, 1.0f);
}

TEST_F(GridTest, BatchCellsGroupByImageInNameOrder) {
  test::cpu_mesh_server meshes(host());
  pPtr<pBatchGridWindow> g(new pBatchGridWindow());
  g->setParam(2, 4, 10, 10);
  EXPECT_FALSE(g->setGridTex(0, 4, "ui:a.png"));
  EXPECT_FALSE(g->setGridTex(2, 0, "ui:a.png"));
  EXPECT_FALSE(g->setGridTex(-1, 0, "ui:a.png"));
  EXPECT_TRUE(g->setGridTex(1, 0, "ui:b.png"));
  EXPECT_EQ(g->cellImages().at(4), "ui:b.png");
  EXPECT_TRUE(g->setGridTex(0, 3, "ui:a.png"));
  EXPECT_TRUE(g->setGridTex(0, 1, "ui:a.png"));
  ASSERT_TRUE(g->prepareMesh());
  ASSERT_EQ(g->meshes().size(), 2u);
  EXPECT_EQ(g->meshes().begin()->first, "ui:a.png");
  std::vector<quad_vertex> a = vertices_of(g->meshes().at("ui:a.png").get());
  ASSERT_EQ(a.size(), 8u);
  EXPECT_FLOAT_EQ(a[0].x, 0.25f);  // cell 1 before cell 3
  EXPECT_FLOAT_EQ(a[4].x, 0.75f);
  // The same image again changes nothing; null removes; reset empties.
  g->draw(&world->queue(), nullptr);
  EXPECT_FALSE(g->isDirty());
  EXPECT_TRUE(g->setGridTex(0, 1, "ui:a.png"));
  EXPECT_FALSE(g->isDirty());
  EXPECT_TRUE(g->setGridTex(0, 1, nullptr));
  EXPECT_TRUE(g->isDirty());
  EXPECT_TRUE(g->setGridTex(0, 2, nullptr));
  g->resetGridTex();
  ASSERT_TRUE(g->prepareMesh());
  EXPECT_TRUE(g->meshes().empty());
}

TEST_F(GridTest, CellsDrawTheirImagesAndEmptyCellsStayClear) {
  solid_png("cell.png", 8, 8, 0xFF00FF00);
  solid_png("red.png", 8, 8, 0xFFFF0000);
  pPtr<world::pTexture> cell = loaded("ui:cell.png");
  pPtr<world::pTexture> red = loaded("ui:red.png");
  pPtr<pGridCluster> g(new pGridCluster());
  g->setDefaultGridTex("ui:cell.png");
  g->setParam(2, 2, 30, 30);
  g->setPosition(10, 10);
  world->getUIRoot()->addChild(g.get());
  pPtr<pBatchGridWindow> b(new pBatchGridWindow());
  b->setParam(2, 2, 30, 30);
  b->setPosition(100, 10);
  EXPECT_TRUE(b->setGridTex(1, 1, "ui:red.png"));
  world->getUIRoot()->addChild(b.get());
  frame();
  EXPECT_EQ(rgb(15, 15), 0x00FF00u);
  EXPECT_EQ(rgb(65, 65), 0x00FF00u);
  EXPECT_EQ(rgb(75, 75), 0x000000u);   // outside the board
  EXPECT_EQ(rgb(145, 55), 0xFF0000u);  // the batch grid's cell (1, 1)
  EXPECT_EQ(rgb(115, 25), 0x000000u);  // its empty cell (0, 0)
}

}  // namespace
}  // namespace zelko::gui
