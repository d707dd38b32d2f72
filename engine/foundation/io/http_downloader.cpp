#include "foundation/io/http_downloader.h"

#include <utility>

#include "foundation/io/http_fs.h"
#include "foundation/scripting/builders.h"
#include "foundation/text.h"

namespace zelko::io {

pHttpDownloader::pDownloadTask::pDownloadTask(pHttpDownloader* downloader, std::string u)
    : pTask(downloader, 0), url(std::move(u)) {
  try_limit = 3;
}

void pHttpDownloader::pDownloadTask::run() { result = pHttpFS::fetch(url); }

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
  std::string text;
  if (result_ && result_->getData()) text.assign(result_->getData(), static_cast<size_t>(result_->size()));
  // Keep this object alive through the calls out: a script may drop its
  // last reference inside onFinish. (An uncounted downloader is kept by
  // whoever made it.)
  pPtr<pHttpDownloader> self(ref_count() > 0 ? this : nullptr);
  onFinish(text.c_str());
  if (listener_) listener_->dataReady(task, result_);
}

void pHttpDownloader::onFinish(const char* text) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pHttpDownloader", "onFinish", &pHttpDownloader::onFinish);
  invoke_script(pi, nullptr, text);
}

}  // namespace zelko::io
