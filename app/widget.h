// The main window as the scripts create it (script class "widget"): it
// holds the world context attached to the window, steps that context into
// the flipper's target once per frame, hands it the input records and
// turns the window's hooks into script calls.
// Ownership: counted; it holds its context counted and is the context's
// (plain) window. Threads: main thread only.
#pragma once

#include "app/widget_base.h"
#include "world/context.h"

namespace zelko::world {

class widget : public sys::pWidgetBase, public context_window {
 public:
  widget() = default;
  ~widget() override;

  void step(float dt) override;
  // Records of type et_syswnd, and every record while no context is
  // attached, are dropped.
  void onEvent(const event& record) override;
  void onResize(unsigned int width, unsigned int height) override;
  void onInitDone(bool ok) override;
  void reinit() override;
  void on_close() override;
  virtual void onClose();

  pContext* getContext() { return context_.get(); }
  // Attaches ctx (null: detaches) and sizes its root to the window.
  void setContext(pContext* ctx);

  // context_window
  int contextWidth() override { return width_; }
  int contextHeight() override { return height_; }
  float contextScaleX() override { return scale_x_; }
  float contextScaleY() override { return scale_y_; }
  void contextShowKeyboard(bool show, bool password, const char* text, int max_length) override {
    showKeyboard(show, password, text, max_length);
  }

 private:
  pPtr<pContext> context_;
  bool reinit_seen_ = false;
};

}  // namespace zelko::world
