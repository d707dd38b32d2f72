/*
 * Runs a context's frame and routes its input. A frame builds a render context over the queue and
 * refreshes transforms. It then runs update and render over the root's tree, clears the target and
 * flushes the queue. The input entry picks a target by event type and hands it to the inherited
 * dispatcher. Screen size and scale come from the attached window, with fixed values when none is
 * attached.
 */
#include "world/context.h"

#include "render/render_server.h"

namespace zelko::world {

pContext::pContext() {
  queue_.createStdResources();
  root_ = new pObject();
  root_->setSize(50, 80);
}

pContext::~pContext() { root_ = nullptr; }

float pContext::getScreenWidth() { return window_ ? static_cast<float>(window_->contextWidth()) : 1024.0f; }
float pContext::getScreenHeight() { return window_ ? static_cast<float>(window_->contextHeight()) : 768.0f; }
float pContext::getScreenScaleX() { return window_ ? window_->contextScaleX() : 1.0f; }
float pContext::getScreenScaleY() { return window_ ? window_->contextScaleY() : 1.0f; }

void pContext::focusHandler(pEventHandler* node) {
  // Every event handler the scripts can name is a node.
  focus(static_cast<pObject*>(node));
}

void pContext::frame(render::render_target* target, float dt) {
  // Both counted references keep the context and its root alive through the passes, even if a
  // script releases them during update.
  pPtr<pContext> keep(this);
  pPtr<pObject> root(root_);
  pRenderContext rc;
  rc.queue = &queue_;
  rc.base_layer = 5;
  rc.scale_x = getScreenScaleX();
  rc.scale_y = getScreenScaleY();
  // Queue and culling get the window size every frame, so a resize shows on the next frame.
  queue_.setScreen(getScreenWidth(), getScreenHeight(), rc.scale_x, rc.scale_y);
  set_culling_screen(getScreenWidth(), getScreenHeight());
  queue_.recycle();
  queue_.begin(target);
  pObject::updateTransformTree(root.get(), false);
  root->update(dt);
  // Scripts ran in the update pass: a node they removed waits on the
  // deferred list, so every node the render pass queues lives until the
  // flush.
  root->render(&rc);
  // Clearing comes after the render pass queued its draws and before the flush that draws them;
  // with no target nothing is cleared and flush gets null.
  if (target) target->clear(0xFF000000);
  queue_.flush(target);
}

void pContext::onEvent(pEvent* event) {
  pPtr<pContext> keep(this);
  pPtr<pObject> root(root_);
  pPtr<pObject> prev;
  if (event->code == ec_mouse_move) {
    // For a move, the node under the previous position gets the event first: x 100 with dx 4 tests
    // x 96.
    prev = root->hitTest(event->x - event->dx, event->y - event->dy);
    event->target = prev.get();
    if (prev) dispatch(event, prev.get());
  }
  pPtr<pObject> target;
  switch (event->type) {
    case et_keyboard:
      target = focus_;
      break;
    case et_mouse:
      target = root->hitTest(event->x, event->y);
      // A move that stays over the same node is not dispatched a second time.
      if (event->code == ec_mouse_move && target.get() == prev.get()) return;
      if (event->code == ec_mouse_left_down) setActive(target.get());
      break;
    default:
      target = event->target;
      break;
  }
  event->target = target.get();
  dispatch(event, target.get());
}

}  // namespace zelko::world
