/*
 * Keeps a registry of live views, added by the constructor and removed by the destructor, that
 * each queued load step checks before touching its view. A load takes a new global serial, stores
 * it in pending_, and queues step at stage 0; stage 0 tells the delegate the load started and
 * queues stage 1, which clears pending_ and reports the finish. failLoad, a newer loadRequest or
 * the view's removal leaves queued steps without work, because they must find their view in the
 * registry and their serial in pending_.
 */
#include "platform/web_view.h"

#include <algorithm>

#include "foundation/log.h"
#include "platform/main_queue.h"

namespace zelko::platform {

namespace {

// A function-local static, so the list exists before the first view is built.
std::vector<web_view*>& live() {
  static std::vector<web_view*> v;
  return v;
}

// Serials are never reused, so a step queued for a view that went away, or
// for an older request, finds nothing to do even if a new view took its
// address.
uint64_t g_next_serial = 0;

}  // namespace

const std::vector<web_view*>& web_view::views() { return live(); }

web_view::web_view(const view_frame& frame) : frame_(frame) {
  live().push_back(this);
  log_message("webview", "[%p] added above the game at (%g, %g, %g, %g)", static_cast<void*>(this), frame.x,
              frame.y, frame.width, frame.height);
}

web_view::~web_view() {
  auto& v = live();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  log_message("webview", "[%p] removed", static_cast<void*>(this));
}

void web_view::setFrame(const view_frame& frame) {
  if (frame == frame_) return;
  frame_ = frame;
  log_message("webview", "[%p] frame (%g, %g, %g, %g)", static_cast<void*>(this), frame.x, frame.y, frame.width,
              frame.height);
}

void web_view::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  log_message("webview", "[%p] %s", static_cast<void*>(this), hidden ? "hidden" : "shown");
}

void web_view::setScalesPageToFit(bool on) {
  scales_to_fit_ = on;
  log_message("webview", "[%p] scales pages to fit %d", static_cast<void*>(this), on ? 1 : 0);
}

void web_view::loadRequest(const std::string& url) {
  if (delegate_ && !delegate_->shouldStartLoad(this, url)) {
    log_message("webview", "[%p] load of [%.200s] refused by the delegate", static_cast<void*>(this), url.c_str());
    return;
  }
  url_ = url;
  // Overwriting pending_ orphans the steps queued for the earlier load.
  uint64_t serial = pending_ = ++g_next_serial;
  log_message("webview", "[%p] load [%s]", static_cast<void*>(this), url.c_str());
  post_to_main([this, serial] { step(serial, 0); });
}

void web_view::step(uint64_t serial, int stage) {
  // The view must still be alive and the load still its current one.
  auto& v = live();
  // The registry check comes first, since a removed view's members must not be read.
  if (std::find(v.begin(), v.end(), this) == v.end() || pending_ != serial) return;
  if (stage == 0) {
    if (delegate_) delegate_->didStartLoad(this);
    // Checked again because didStartLoad may have called failLoad or loadRequest, which change
    // pending_.
    if (pending_ == serial) post_to_main([this, serial] { step(serial, 1); });
    return;
  }
  // Cleared before didFinishLoad, so the delegate sees isLoading false and may start another load.
  pending_ = 0;
  log_message("webview", "[%p] finished [%s]", static_cast<void*>(this), url_.c_str());
  if (delegate_) delegate_->didFinishLoad(this);
}

void web_view::failLoad(const std::string& error) {
  // With no load pending, nothing changes and the delegate is not told.
  if (!pending_) return;
  pending_ = 0;
  log_message("webview", "[%p] load of [%s] failed: %s", static_cast<void*>(this), url_.c_str(), error.c_str());
  if (delegate_) delegate_->didFailLoad(this, error);
}

std::string web_view::evaluateScript(const std::string& statement) {
  // With 16 kept, the 17th statement drops the oldest.
  if (statements_.size() >= kept_statements) statements_.erase(statements_.begin());
  statements_.push_back(statement);
  log_message("webview", "[%p] evaluate [%s]", static_cast<void*>(this), statement.c_str());
  return "";
}

}  // namespace zelko::platform
