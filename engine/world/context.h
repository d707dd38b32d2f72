// A drawing and input context: a root node, the layered render queue and
// the event dispatcher state, attached to the main window. Its frame runs
// the node passes over the tree and flushes the queue into the window's
// render target; its input entry routes the window's events.
//
// Ownership: counted; the scripts and the main window hold it. The window
// link is plain: the window sets it when it attaches the context and clears
// it when it lets go of it.
// Threads: main thread only. Units: design units; dt in seconds.
#pragma once

#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "world/event.h"
#include "world/object.h"
#include "world/render_queue.h"

namespace zelko::render {
class render_target;
}

namespace zelko::world {

// What a context reads of the window it is attached to (the main window
// implements it).
class context_window {
 public:
  virtual ~context_window() = default;
  // Design size (integer design units) and pixels per design unit.
  virtual int contextWidth() = 0;
  virtual int contextHeight() = 0;
  virtual float contextScaleX() = 0;
  virtual float contextScaleY() = 0;
  // Shows or hides the keyboard for an edit field (its password mode and
  // current text); a window without a keyboard does nothing.
  virtual void contextShowKeyboard(bool /*show*/, bool /*password*/, const char* /*text*/, int /*max_length*/) {}
};

class pContext : public pEventDispatcher {
 public:
  pContext();
  ~pContext() override;

  virtual const char* className() { return "pContext"; }
  // One frame: transform, update and render passes, clear to opaque black,
  // flush.
  virtual void frame(render::render_target* target, float dt);
  // Input entry: picks the target and dispatches.
  virtual void onEvent(pEvent* event);

  pObject* getRoot() { return root_.get(); }
  // focus for scripts (any node).
  void focusHandler(pEventHandler* node);

  context_window* getWindow() const { return window_; }
  void setWindow(context_window* window) { window_ = window; }

  // 1024 x 768 at scale 1 without a window.
  float getScreenWidth();
  float getScreenHeight();
  float getScreenScaleX();
  float getScreenScaleY();

  pRenderQueue& queue() { return queue_; }

  fcounter_of<pContext> counter;

 protected:
  pPtr<pObject> root_;
  context_window* window_ = nullptr;
  pRenderQueue queue_;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pContext, void)
