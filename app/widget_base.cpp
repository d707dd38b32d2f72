#include "app/widget_base.h"

#include "render/render_server.h"

namespace zelko::sys {

namespace {
pWidgetBase* g_main_window = nullptr;
}

pWidgetBase::pWidgetBase() {
  if (!g_main_window) g_main_window = this;
}

pWidgetBase::~pWidgetBase() {
  if (g_main_window == this) g_main_window = nullptr;
}

pWidgetBase* pWidgetBase::instance() { return g_main_window; }

void pWidgetBase::step(float) {}

void pWidgetBase::present() {
  if (fliper_) fliper_->present();
}

void pWidgetBase::setFliper(render::render_window_fliper* fliper) { fliper_ = fliper; }

}  // namespace zelko::sys
