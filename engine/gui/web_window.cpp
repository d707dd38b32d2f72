/*
 * Implements the web view's delegate, which admits only web addresses and fits the page's viewport
 * after each load. Also implements the node that owns the view. The node hides or shows the view
 * from its parent, show calls and its self-show flag. It places the view's frame from its world
 * position and size, multiplied by the scales that setWorldSize derives.
 */
#include "gui/web_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "platform/system_info.h"
#include "world/world.h"

namespace zelko::gui {

bool ViewController::shouldStartLoad(platform::web_view*, const std::string& url) {
  if (platform::is_web_url(url.c_str())) return true;
  // The logged address is cut to 200 characters.
  log_message("webview", "[%.200s] refused: only http and https pages are loaded", url.c_str());
  return false;
}

std::string ViewController::viewportStatement(float width) {
  char buf[512];
  // snprintf truncates any longer statement to the 512-byte buffer.
  std::snprintf(buf, sizeof buf,
                "document.getElementsByName(\"viewport\")[0].content = \"width=%f, initial-scale=1.0, "
                "minimum-scale=1.0, maximum-scale=1.0, user-scalable=no\"",
                static_cast<double>(width));
  return buf;
}

void ViewController::didFinishLoad(platform::web_view* view) {
  // A page without a viewport element makes the statement fail inside the
  // page; the load still counts as finished.
  view->evaluateScript(viewportStatement(view->frame().width));
}

pWebWindow::pWebWindow() : view_(std::make_unique<platform::web_view>(platform::view_frame{40, 40, 0, 0})) {
  view_->setScalesPageToFit(true);
  // The delegate is a member of this node, so the view calls back into this object's delegate_.
  view_->setDelegate(&delegate_);
}

pWebWindow::~pWebWindow() {
  // Clearing the delegate before releasing the view keeps the view from calling into delegate_
  // while it is torn down.
  view_->setDelegate(nullptr);
  view_.reset();
}

void pWebWindow::setParent(world::pObject* parent) {
  world::pObject::setParent(parent);
  view_->setHidden(parent == nullptr);
}

void pWebWindow::show(bool on) {
  world::pObject::show(on);
  // Showing does not unhide the view here; the next update pass does that through followShowFlag.
  if (!on) view_->setHidden(true);
}

void pWebWindow::followShowFlag() { view_->setHidden(!(flags_ & world::of_self_show)); }

bool pWebWindow::update(float dt) {
  bool r = world::pObject::update(dt);
  // Without the net-update flag, the view follows the flag here, even on passes that do not reach
  // onUpdate.
  if (!(flags_ & world::of_net_update)) followShowFlag();
  return r;
}

bool pWebWindow::onUpdate(float) {
  followShowFlag();
  return false;
}

void pWebWindow::updateTransform(bool recursive) {
  uint32_t before = recomputeCount();
  world::pObject::updateTransform(recursive);
  // An unchanged recompute count means the transform was not recomputed, so the view's frame is
  // left as it is.
  if (recomputeCount() == before) return;
  view_->setFrame({getX(true) * scale_x_, getY(true) * scale_y_, getWidth() * scale_x_, getHeight() * scale_y_});
}

void pWebWindow::setWorldSize(float width, float height) {
  // The negated comparisons also refuse NaN.
  if (!(width > 0) || !(height > 0)) {
    log_message("webview", "[setWorldSize] %g x %g refused: both sides must be above 0", static_cast<double>(width),
                static_cast<double>(height));
    return;
  }
  // The main screen in points: the window's pixels (one point per pixel
  // here), or the default screen while no window is attached.
  float screen_w = 1024, screen_h = 768;
  if (world::pWorld* w = engine_context().world()) {
    screen_w = w->getScreenWidth() * w->getScreenScaleX();
    screen_h = w->getScreenHeight() * w->getScreenScaleY();
  }
  bool portrait = false;
  if (pConfig* config = engine_context().config()) {
    portrait = std::strcmp(config->getConfigStr("global", "orientation", "landscape"), "portrait") == 0;
  }
  float d = portrait ? width : height;
  // Example: landscape on a 1024 x 768 screen, setWorldSize(1024, 768) gives d 768 and both scales
  // 768 / 768 = 1.
  scale_x_ = scale_y_ = std::min(screen_w, screen_h) / d;
}

void pWebWindow::loadUrl(const char* url) {
  if (!url) {
    log_message("webview", "[loadUrl] no address given");
    return;
  }
  view_->loadRequest(url);
}

}  // namespace zelko::gui
