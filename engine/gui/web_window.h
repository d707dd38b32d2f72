// A node that places a web view over the game: the node's place in the
// scene decides where the view stands on the screen, its visibility shows or
// hides the view, and scripts load pages into it. The engine draws nothing
// for it.
//
// The view's delegate lets the view navigate to http and https pages only,
// and after each finished load fits the page's viewport to the view's width.
// Ownership: counted node; it owns its web view and the view's delegate.
// Threads: main thread only. Units: design units for the node, screen
// points for the view.
#pragma once

#include <memory>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "platform/web_view.h"
#include "world/object.h"

namespace zelko::gui {

// The web view's delegate.
class ViewController : public platform::web_view_delegate {
 public:
  // Only http and https navigations are allowed: a page must not reach the
  // device's files or run script addresses.
  bool shouldStartLoad(platform::web_view* view, const std::string& url) override;
  void didStartLoad(platform::web_view*) override {}
  // Runs the viewport statement with the view's width in points.
  void didFinishLoad(platform::web_view* view) override;
  void didFailLoad(platform::web_view*, const std::string&) override {}

  // The statement didFinishLoad runs for a view width.
  static std::string viewportStatement(float width);
};

class pWebWindow : public world::pObject {
 public:
  pWebWindow();
  ~pWebWindow() override;

  const char* className() override { return "pWebWindow"; }
  // Hides the view when the node leaves its parent, shows it when it gets one.
  void setParent(world::pObject* parent) override;
  void show(bool on) override;
  // The view follows the node's self-shown flag on every update pass, also
  // while the node itself is hidden (when the pass skips onUpdate).
  bool update(float dt) override;
  bool onUpdate(float dt) override;
  // Recomputes the node and, when it was recomputed, places the view.
  void updateTransform(bool recursive) override;

  // Both scales = min(screen width, screen height) / d, with d the width in
  // portrait and the height otherwise; a zero or negative size is refused.
  void setWorldSize(float width, float height);
  // Loads a page (the delegate decides whether it may).
  void loadUrl(const char* url);

  platform::web_view* view() const { return view_.get(); }
  float scaleX() const { return scale_x_; }
  float scaleY() const { return scale_y_; }

  fcounter_of<pWebWindow> web_counter;

 private:
  void followShowFlag();

  ViewController delegate_;
  std::unique_ptr<platform::web_view> view_;
  float scale_x_ = 0.46875f;         // 480 / 1024
  float scale_y_ = 320.0f / 768.0f;  // 0.41666666
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pWebWindow, zelko::world::pObject)
