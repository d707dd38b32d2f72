#include "app/widget.h"

#include <algorithm>

#include "foundation/scripting/builders.h"
#include "render/render_server.h"

namespace zelko::world {

namespace {
template <auto Fn>
script::proc_info* hook(const char* name) {
  static script::proc_info* pi = script::detail::t_proc_info_impl("zelko::world::widget", name, Fn);
  return pi;
}
}  // namespace

widget::~widget() {
  if (context_ && context_->getWindow() == this) context_->setWindow(nullptr);
}

void widget::step(float dt) {
  if (!fliper_ || !context_) return;
  // The frame draws into the flipper's target and runs scripts, which may
  // destroy the window, attach another context or drop the last hold of
  // this one: what the frame uses stays alive until it ends.
  pPtr<widget> self(this);
  pPtr<render::render_window_fliper> fliper(fliper_);
  if (render::render_target* target = fliper->get_target()) {
    pPtr<pContext> ctx(context_);
    ctx->frame(target, dt);
  }
}

void widget::onEvent(const event& record) {
  if (record.type == et_syswnd || !context_) return;
  pPtr<widget> self(this);
  pPtr<pContext> ctx(context_);
  pEvent ev;
  ev.copyFrom(record);
  ctx->onEvent(&ev);
}

void widget::onResize(unsigned int width, unsigned int height) {
  invoke_script(hook<&widget::onResize>("onResize"), nullptr, width, height);
}

void widget::onInitDone(bool ok) { invoke_script(hook<&widget::onInitDone>("onInitDone"), nullptr, ok); }

void widget::reinit() {
  onInitDone(reinit_seen_);
  reinit_seen_ = true;
}

void widget::on_close() {
  sys::pWidgetBase::on_close();
  onClose();
}

void widget::onClose() { invoke_script(hook<&widget::onClose>("onClose"), nullptr); }

void widget::setContext(pContext* ctx) {
  if (context_ && context_.get() != ctx && context_->getWindow() == this) context_->setWindow(nullptr);
  context_ = ctx;
  if (!ctx) return;
  int w = std::min(std::max(width_, min_ctx_w_), max_ctx_w_);
  int h = std::min(std::max(height_, min_ctx_h_), max_ctx_h_);
  ctx->getRoot()->setSize(static_cast<float>(w), static_cast<float>(h));
  ctx->setWindow(this);
}

}  // namespace zelko::world
