// A web view placed over the game's GL view. Linux gives the engine no web
// view to embed, so this one keeps what the engine asks of it (its frame in
// screen points, hidden state, page scaling, the page requested, the
// statements run in the page) and logs each change under "webview"; it
// renders nothing.
//
// Loading: loadRequest asks the delegate first. An allowed request starts
// on a later turn of the main loop (platform/main_queue.h): the delegate
// hears didStartLoad, and on the turn after that didFinishLoad, as a device
// reports a page that loaded. failLoad ends a pending load with an error
// instead. A view that goes away, or a newer request, drops the pending one.
//
// Ownership: the owner of a web_view deletes it; the delegate is not owned
// and must outlive the view or be cleared. Every live view sits in the
// overlay list (views()), above the game, in creation order.
// Threads: main thread only. Units: screen points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelko::platform {

struct view_frame {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const view_frame& o) const = default;
};

class web_view;

class web_view_delegate {
 public:
  virtual ~web_view_delegate() = default;
  // Whether the view may navigate to url.
  virtual bool shouldStartLoad(web_view* view, const std::string& url) = 0;
  virtual void didStartLoad(web_view* view) = 0;
  virtual void didFinishLoad(web_view* view) = 0;
  virtual void didFailLoad(web_view* view, const std::string& error) = 0;
};

class web_view {
 public:
  explicit web_view(const view_frame& frame);
  ~web_view();
  web_view(const web_view&) = delete;
  web_view& operator=(const web_view&) = delete;

  void setFrame(const view_frame& frame);
  const view_frame& frame() const { return frame_; }
  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }
  void setScalesPageToFit(bool on);
  bool scalesPageToFit() const { return scales_to_fit_; }
  void setDelegate(web_view_delegate* delegate) { delegate_ = delegate; }

  // Asks the delegate, then starts loading (above). A refused request
  // changes nothing.
  void loadRequest(const std::string& url);
  // Runs a statement in the page; there is no page engine, so it is kept
  // and the answer is empty.
  std::string evaluateScript(const std::string& statement);
  // Ends the pending load with an error (a page that could not be loaded).
  void failLoad(const std::string& error);

  // The page last allowed to load ("" before any).
  const std::string& url() const { return url_; }
  bool isLoading() const { return pending_ != 0; }
  // The statements run in the page, oldest first: the latest
  // kept_statements of them, so a view whose pages are loaded again and
  // again for as long as the game runs stays the same size.
  static constexpr size_t kept_statements = 16;
  const std::vector<std::string>& statements() const { return statements_; }

  // The live views, oldest first.
  static const std::vector<web_view*>& views();

 private:
  void step(uint64_t serial, int stage);

  view_frame frame_;
  bool hidden_ = false;
  bool scales_to_fit_ = false;
  web_view_delegate* delegate_ = nullptr;
  std::string url_;
  uint64_t pending_ = 0;  // serial of the load under way, 0 for none
  std::vector<std::string> statements_;
};

}  // namespace zelko::platform
