// Fetches one URL in the background and hands the body to its script object
// ("onFinish" with the body as text) and to an engine listener (dataReady).
// Textures whose file name begins with "http" use one to fetch their image.
//
// Threads: downloadUrl, the hand-back and every call out run on the main
// thread; the transfer runs on a loader worker (priority 0, workers 1..n) and
// writes only into its own task, never into the downloader.
// Ownership: counted; scripts create and own downloaders. The listener is a
// plain pointer that its owner clears before it goes away. A downloader
// destroyed (or given a new URL) while a transfer runs cancels that transfer:
// nobody is called back for it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/buffer.h"
#include "foundation/io/body_budget.h"
#include "foundation/io/loader.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::io {

class pHttpDownloader : public script::pScriptable, public pTaskEmployer {
 public:
  class pDownloadTask : public pTask {
   public:
    pDownloadTask(pHttpDownloader* downloader, std::string url);
    void run() override;
    // Handed back after its one run, fetched or not.
    bool isDone() override { return true; }
    const char* getName() override { return "http downloader"; }

    std::string url;
    pPtr<pBuffer> result;  // set by run
    // The result's bytes, charged to the downloaders' budget from the first
    // byte until the hand-back, or until the loader drops the task unhanded.
    body_charge charge;
  };

  // The most bytes the downloads under way and those not yet handed back may
  // hold together; a download that would pass it fails like any other
  // (empty result, "onFinish" with ""). A body's first megabyte is never
  // refused. What a downloader keeps after the hand-back is not counted: it
  // lives as long as its owner keeps the downloader, as the script's own
  // copy of the text does.
  static constexpr int64_t bodies_cap = int64_t{512} << 20;
  // What they hold now.
  static int64_t bodiesHeld();

  pHttpDownloader();
  ~pHttpDownloader() override;

  // Starts fetching url; a download still under way is cancelled first.
  void downloadUrl(const char* url);
  void taskReady(pTask* task) override;

  void setListener(pTaskEmployer* listener) { listener_ = listener; }
  pTaskEmployer* getListener() const { return listener_; }
  // The body of the last download (empty before one and after a failure).
  const pPtr<pBuffer>& getResult() const { return result_; }
  const std::string& getUrl() const { return url_; }
  bool isPending() const { return pending_ != nullptr; }

 private:
  // Calls the script method "onFinish" (text).
  void onFinish(const char* text);

  pPtr<pBuffer> result_;
  std::string url_;
  pTaskEmployer* listener_ = nullptr;
  pDownloadTask* pending_ = nullptr;
};

}  // namespace zelko::io

ZELKO_SCRIPT_CLASS(zelko::io::pHttpDownloader, void)
