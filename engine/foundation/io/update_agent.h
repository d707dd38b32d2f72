// The update agent: keeps the game's content up to date from the update
// server. Scripts start one exchange at a time (a version check, a single
// file, a patch archive, the split package); each runs as a loader task on
// worker 0 (priority 110), comes back on the main thread in taskReady, where
// results are stored under the "tmp" mount and the scripts are told through
// script methods of fixed names on the agent's script object.
//
// Threads: every public method but the protocol helpers runs on the main
// thread; pAgentTask::run runs on loader worker 0 and only touches the task
// and the agent's download count (atomic).
// Ownership: one agent per process, created by instance() and kept until
// the process ends (the scripts receive it without owning it). Tasks own
// what they fetch until the hand-back moves it into the agent; each task
// keeps its own resume state per file, so a retried transfer continues its
// own file and nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/io/loader.h"
#include "foundation/io/update_protocol.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

class pValue;

class pUpdateAgent : public script::pScriptable, public pSingleton<pUpdateAgent>, public pTaskEmployer {
 public:
  enum task_type : uint32_t {
    T_CHECK_UPDATE = 0,
    T_DOWNLOAD_FILE = 1,
    T_GET_ZIP_INFO = 2,
    T_DOWNLOAD_ZIP = 3,
    T_GET_SPLIT_PKG_INFO = 4,
    T_DOWNLOAD_SPLIT_PKG = 5,
  };

  // One exchange with the server. Fields are written by run (worker) and
  // read by the hand-back (main thread); the loader orders the two.
  class pAgentTask : public pTask {
   public:
    pAgentTask(pUpdateAgent* agent, uint32_t type);
    void run() override;
    bool isDone() override { return done; }
    const char* getName() override;

    pUpdateAgent* agent;
    uint32_t type;
    std::string file;         // types 1, 3, 5: the name to fetch
    std::string post_fields;  // types 2, 4: the POST body
    std::string digest;       // type 1: the file's listed digest, checked when MD5
    std::string current;      // type 0: the installed version when queued
    bool done = false;
    int32_t code = 0;  // 0 success, 1 a transfer failed, 2 engine expired, -1 no update
    pPtr<pBuffer> data;
    // Type 0 results, moved into the agent by the hand-back.
    pPtr<pBuffer> version_file;
    pPtr<pBuffer> file_list;
    std::string newest;
    // Resume state: the bytes received so far, per file name.
    std::map<std::string, pPtr<pBuffer>> partial;
  };

  // The agent, created (with the start-up check and the endpoints read) on
  // the first call.
  static pUpdateAgent* instance();
  // Clears busy and drops the held version file and file list (teardown).
  static void shutdown();
  // Destroys the agent (its pending tasks get no hand-back); the next
  // instance() builds a new one. For tests and the end of the process.
  static void destroyInstance();

  // --- Script methods ---
  void checkUpdate();
  pValue* getExpireInfo();
  void updateFile(const char* name);
  void updateFileListJson(const char* text);
  void updateDone();
  const char* getClientVersion();
  const char* getNewestVersion();
  int getPatchSize();
  int getDownloadSize();
  void getSplitPkgInfo();
  bool hasSplitPackageDownload();
  void requestSplitPackage(const char* text);
  void downloadSplitPackage();
  bool checkSplitPkg();
  bool isSplitPkg();

  // The hand-back (main thread).
  void taskReady(pTask* task) override;
  void reset();

  // --- What the agent and the update server agree on: file URLs, the version
  // text and the file list ---
  static std::string makeFileUrl(const std::string& root, const std::string& name);
  // The "version" member of a version file as a text; "" when buffer is null
  // or not an object, and "" with a log line when the file is not JSON or
  // its version is a number or a container.
  static std::string readVersion(const pPtr<pBuffer>& buffer);
  static bool isMajorNotOlder(const std::string& a, const std::string& b);
  // Fills map from a file list's JSON text (cleared first). Throws
  // std::runtime_error when a name or digest is not a text.
  static void loadFileList(const pPtr<pBuffer>& buffer, update::file_map& map);
  // The resumable GET of one file, continuing partial; counts progress.
  pPtr<pBuffer> httpGet(const std::string& url, pPtr<pBuffer>& partial);
  pPtr<pBuffer> httpPost(const std::string& url, const char* body);
  // Sets the download count shown to the scripts back to 0.
  void resetDownload();
  void loadLocalState();
  // Reads "urlroot", "urlzip_arch64" and "urlhost" of section "global" from
  // the application's configuration (environment overrides included); with
  // no application, from the environment alone. A key set nowhere falls back
  // to a development server on this machine, with a log line.
  void loadConfig();

  // Read-only views for the engine and tests.
  const update::file_map& localFiles() const { return local_files_; }
  const update::file_map& delayedFiles() const { return delayed_files_; }
  const std::vector<std::string>& expireList() const { return expire_; }
  const std::string& fileRoot() const { return file_root_; }
  const std::string& archiveEndpoint() const { return archive_endpoint_; }
  bool isBusy() const { return busy_; }

 private:
  pUpdateAgent();
  ~pUpdateAgent() override;

  pAgentTask* push(uint32_t type);
  void handCheck(pAgentTask* t);
  void handFile(pAgentTask* t);
  void handZipInfo(pAgentTask* t);
  void handArchive(pAgentTask* t, const char* archive, bool split);
  void handSplitInfo(pAgentTask* t);
  // Saves data as path through the I/O server; false (logged) when it fails.
  bool saveTmp(const pPtr<pBuffer>& data, const char* path);

  // Script hooks: each calls the script method of its name (skipped when the
  // script has none). The trailing ok arguments tell failures apart; scripts
  // that take fewer arguments ignore them.
  void onCheckUpdateDone(int code);
  void onUpdateFileDone(const char* name, int code);
  void onGetPatchInfo(int size, bool ok);
  void onPatchDone(bool ok);
  void onGetSplitPkgInfo(bool ok, int size);
  void onSplitPackageDownloadDone(bool ok);

  update::file_map local_files_;
  update::file_map delayed_files_;
  update::file_map server_files_;
  uint32_t patch_size_ = 0;
  std::atomic<uint32_t> download_count_{0};
  // Transfers the scripts asked for (main thread only): a hand-back whose
  // callback asked for the next one leaves that one's count alone.
  uint64_t requests_ = 0;
  std::string file_root_;
  std::string archive_endpoint_;
  std::string host_;
  std::string current_version_;
  std::string newest_version_;
  std::vector<std::string> expire_;
  bool busy_ = false;
  pPtr<pBuffer> version_file_;
  pPtr<pBuffer> file_list_;
  std::string split_pkg_name_;
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pUpdateAgent, void)
