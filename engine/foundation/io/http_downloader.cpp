#include "foundation/io/http_downloader.h"

#include <new>
#include <utility>

#include "foundation/io/http_transfer.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "foundation/text.h"

namespace zelko::io {

namespace {

body_budget g_bodies(pHttpDownloader::bodies_cap);

}  // namespace

pHttpDownloader::pDownloadTask::pDownloadTask(pHttpDownloader* downloader, std::string u)
    : pTask(downloader, 0), url(std::move(u)), charge(&g_bodies) {
  try_limit = 3;
}

// The GET of the HTTP file system, with the bodies of the downloads under
// way charged to one budget: several large downloads at once fail rather
// than together take the process's memory.
void pHttpDownloader::pDownloadTask::run() {
  try {
    result = http_fetch(url, &charge);
  } catch (const std::bad_alloc&) {
    // Fails like any other download, and says which.
    result = nullptr;
    charge.clear();
    log_message("io", "fetch %s failed: not enough memory", url.c_str());
  }
}

int64_t pHttpDownloader::bodiesHeld() { return g_bodies.used(); }

pHttpDownloader::pHttpDownloader() = default;

pHttpDownloader::~pHttpDownloader() {
  // The loader drops a task without an employer unrun and uncalled.
  if (pending_) pending_->employer.store(nullptr);
  pending_ = nullptr;
}

void pHttpDownloader::downloadUrl(const char* url) {
  url_ = or_empty(url);
  if (pending_) pending_->employer.store(nullptr);
  pending_ = new pDownloadTask(this, url_);
  al_push(pending_);
}

void pHttpDownloader::taskReady(pTask* task) {
  auto* t = static_cast<pDownloadTask*>(task);
  if (t != pending_) return;  // an earlier, cancelled download
  pending_ = nullptr;
  result_ = t->result;
  // Handed over: the body is the downloader's now, kept for as long as its
  // owner keeps the downloader (or until the next download replaces it).
  t->charge.clear();
  // Keep this object alive through the calls out: a script may drop its
  // last reference inside onFinish. (An uncounted downloader is kept by
  // whoever made it.)
  pPtr<pHttpDownloader> self(ref_count() > 0 ? this : nullptr);
  // The text is the body itself (the buffer keeps a NUL behind its bytes),
  // never a copy of it; a held handle keeps it alive through the call, even
  // when the script starts its next download from onFinish.
  pPtr<pBuffer> body = result_;
  onFinish(body && body->getData() ? body->getData() : "");
  if (owner && owner->lastCallShortOfMemory() && body && body->size() > 0) {
    // The script had no room for the text: the download fails for it as for
    // any memory it cannot get, and the script still hears of it.
    log_message("io", "fetch %s failed: not enough script memory for its text of %d bytes", t->url.c_str(),
                body->size());
    onFinish("");
  }
  if (listener_) listener_->dataReady(task, result_);
}

void pHttpDownloader::onFinish(const char* text) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pHttpDownloader", "onFinish", &pHttpDownloader::onFinish);
  invoke_script(pi, nullptr, text);
}

}  // namespace zelko::io
