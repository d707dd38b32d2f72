// The grid windows as scripts see them.
#include "foundation/scripting/registration.h"
#include "gui/grid_window.h"

namespace zelko::gui {
namespace {

void bind_pGridCluster(script::registrar& r) {
  r.cls<pGridCluster>()
      .creator()
      .member<&pGridCluster::setParam>("setParam")
      .member<&pGridCluster::setDefaultGridTex>("setDefaultGridTex")
      .member<&pGridCluster::getRowCount>("getRowCount")
      .member<&pGridCluster::getColCount>("getColCount")
      .member<&pGridCluster::getGridWidth>("getGridWidth")
      .member<&pGridCluster::getGridHeight>("getGridHeight");
}

void bind_pBatchGridWindow(script::registrar& r) {
  r.cls<pBatchGridWindow>()
      .creator()
      .member<&pBatchGridWindow::setGridTex>("setGridTex")
      .member<&pBatchGridWindow::resetGridTex>("resetGridTex");
}

}  // namespace
}  // namespace zelko::gui

namespace zelko::gui {

// This file's registration slots; the subsystem's install function calls it.
void fill_grid_window_slots(script::script_api& api) {
  api.fill("zelko::gui::pGridCluster", zelko::gui::bind_pGridCluster);
  api.fill("zelko::gui::pBatchGridWindow", zelko::gui::bind_pBatchGridWindow);
}

}  // namespace zelko::gui
