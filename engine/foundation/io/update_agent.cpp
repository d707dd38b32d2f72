/*
 * Runs the client side of the exchange with the update server. Script methods queue a pAgentTask
 * through push and al_push, and run fetches over HTTP on the worker side. taskReady then passes
 * each finished task to a hand* method, which saves results under tmp and calls the matching on*
 * script hook. instance builds the single agent, reading local file lists, versions and configured
 * endpoints before publishing it in g_agent. A successful check parks the server's version file
 * and file list on the agent until updateDone saves them, list first, while the atomic download
 * count is shared with run on the worker.
 */
#include "foundation/io/update_agent.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "foundation/config.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/io/update_transfer.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"

namespace zelko {

namespace {

// The published agent: set by instance only after loading finishes, cleared by destroyInstance and
// by the destructor of the agent it points to.
pUpdateAgent* g_agent = nullptr;

// Every agent task, including the archive task handZipInfo queues itself, is built with this
// priority.
constexpr uint32_t agent_priority = 110;
// Copied into each task's try_limit by the pAgentTask constructor.
constexpr uint32_t agent_try_limit = 6;

// The endpoints the agent talks to when the configuration names none: a
// development server on this machine.
constexpr const char* default_root = "http://127.0.0.1:8080/static";
constexpr const char* default_archive_endpoint = "http://127.0.0.1:8080/get_zip_files";
constexpr const char* default_host = "127.0.0.1";

// Copies by the buffer's size rather than up to a NUL, so bodies with embedded zero bytes keep
// them; a null buffer or null data gives "".
std::string buffer_text(const pPtr<pBuffer>& b) {
  if (!b || !b->getData()) return std::string();
  return std::string(b->getData(), static_cast<size_t>(b->size()));
}

// The archive an answer of the archive endpoint names ({"name", "size"}): an
// empty name when the answer is no object. Throws when it is no JSON.
struct archive_info {
  std::string name;
  int size = 0;
};

// For example, {"name":"a.zip","size":1200} gives {"a.zip",1200}, while [] gives an empty name and
// 0, which handZipInfo and handSplitInfo both treat as a refusal.
archive_info read_archive_info(const pPtr<pBuffer>& answer) {
  pValue v;
  v.fromStr(buffer_text(answer).c_str());
  if (!v.isObject()) return {};
  return {v["name"].asString(), v["size"].asInt()};
}

io::pIOServer* io_server() { return engine_context().ioServer(); }

// One endpoint from section "global": the configuration's own rule (the
// environment's "global_<key>" first, then the file), else fallback, with a
// log line so that a missing setting does not pass unnoticed.
std::string endpoint(pConfig& config, const char* key, const char* fallback) {
  const char* value = config.getConfigStr("global", key, fallback);
  // Compares pointers, not text: only when getConfigStr hands back the very fallback pointer is
  // the key taken as unset, so a configured value equal to the default is not logged.
  if (value == fallback) log_message("update", "%s not configured: using %s\n", key, fallback);
  // A null answer also becomes the fallback, so the endpoint is never empty unless the
  // configuration sets it empty.
  return value ? value : fallback;
}

}  // namespace

// --- Tasks ---------------------------------------------------------------

pUpdateAgent::pAgentTask::pAgentTask(pUpdateAgent* a, uint32_t t)
    : pTask(a, agent_priority), agent(a), type(t) {
  try_limit = agent_try_limit;
}

// Only two types have names; every other type gives "", which is what taskReady's failure log line
// then shows.
const char* pUpdateAgent::pAgentTask::getName() {
  switch (type) {
    case T_CHECK_UPDATE:
      return "check_update";
    case T_DOWNLOAD_FILE:
      return "download";
    default:
      return "";
  }
}

// Sets done and code for the hand-back: for a check, code 1 is a failed fetch, 2 a failed
// major-version test, -1 no update and 0 a new list; the other types use only 0 and 1.
void pUpdateAgent::pAgentTask::run() {
  const std::string& root = agent->file_root_;
  switch (type) {
    case T_CHECK_UPDATE: {
      // Indexing partial creates the entry, so a retry of this same task resumes the version file
      // from what it already received.
      pPtr<pBuffer> version = agent->httpGet(makeFileUrl(root, "etc/version.ini"), partial["etc/version.ini"]);
      if (!version) {
        done = false;
        code = 1;
        return;
      }
      std::string server = readVersion(version);
      // A server version failing this test against the version copied at queue time ends the check
      // with code 2, which handCheck reports as 3.
      if (!isMajorNotOlder(server, current)) {
        done = false;
        code = 2;
        return;
      }
      // done with code -1 is the "no update" case; handCheck turns it into script code 0 without
      // reading any list.
      if (!update::needs_update(server, current)) {
        done = true;
        code = -1;
        return;
      }
      // Zeroes the count so getDownloadSize shows the progress of etc/files.z alone, not the
      // version file before it.
      agent->resetDownload();
      data = agent->httpGet(makeFileUrl(root, "etc/files.z"), partial["etc/files.z"]);
      if (!data) {
        done = false;
        code = 1;
        return;
      }
      std::string list = inflate_string(buffer_text(data));
      // pBuffer takes an int32_t size, so an inflated list this large could not be held without
      // its size wrapping.
      if (list.size() >= static_cast<size_t>(INT32_MAX)) throw std::runtime_error("file list too large");
      // Results stay on the task until handCheck moves them into the agent on the main thread; run
      // itself touches no agent state but the count.
      version_file = version;
      file_list = pPtr<pBuffer>(new pBuffer(list.data(), static_cast<int32_t>(list.size())));
      newest = server;
      done = true;
      code = 0;
      return;
    }
    case T_DOWNLOAD_FILE:
    case T_DOWNLOAD_ZIP:
    case T_DOWNLOAD_SPLIT_PKG: {
      std::string url = makeFileUrl(root, file);
      if (type == T_DOWNLOAD_SPLIT_PKG) log_message("update", "T_DOWNLOAD_SPLIT_PKG, url: %s\n", url.c_str());
      data = agent->httpGet(url, partial[file]);
      // A buffer with null data is checked as "" with size 0 instead of passing a null pointer on.
      if (data && !update::body_matches_digest(data->getData() ? data->getData() : "",
                                              static_cast<size_t>(data->size()), digest)) {
        // Saved nowhere; the next try fetches the file again from byte 0.
        log_message("update", "refused %s: its MD5 %s differs from the listed %s", file.c_str(),
                    update::md5_hex(data->getData() ? data->getData() : "", static_cast<size_t>(data->size())).c_str(),
                    digest.c_str());
        data = nullptr;
      }
      // A refused or failed body leaves done false and code 1, the same as a transfer that never
      // arrived.
      done = static_cast<bool>(data);
      code = data ? 0 : 1;
      return;
    }
    case T_GET_ZIP_INFO:
    case T_GET_SPLIT_PKG_INFO: {
      // The POST body is the scripts' text unchanged; only the zip info answer is echoed to the
      // console.
      data = agent->httpPost(agent->archive_endpoint_, post_fields.c_str());
      done = static_cast<bool>(data);
      code = data ? 0 : 1;
      if (!data) return;
      if (type == T_GET_ZIP_INFO) {
        console_print("content:%s", buffer_text(data).c_str());
      }
      return;
    }
    default:
      // An unknown type fails with code 1 without any transfer.
      done = false;
      code = 1;
  }
}

// --- Life ----------------------------------------------------------------

pUpdateAgent::pUpdateAgent() = default;

pUpdateAgent::~pUpdateAgent() {
  // Only the published agent clears g_agent, so destroying some other agent leaves the published
  // one in place.
  if (g_agent == this) g_agent = nullptr;
}

pUpdateAgent* pUpdateAgent::instance() {
  if (g_agent) return g_agent;
  // Registered only once fully built: a failure while loading leaves no
  // half-made agent behind for the next call to hand out.
  pPtr<pUpdateAgent> agent(new pUpdateAgent());
  // Local state is loaded before the endpoints, and g_agent is not set until both have finished,
  // so a throw from either leaves g_agent null.
  agent->loadLocalState();
  agent->loadConfig();
  agent->add_ref();  // the process's own count: the agent stays until destroyInstance
  g_agent = agent.get();
  return g_agent;
}

void pUpdateAgent::shutdown() {
  // Leaves the agent alive and published; only busy and the held check results go.
  if (g_agent) g_agent->reset();
}

void pUpdateAgent::destroyInstance() {
  pUpdateAgent* agent = g_agent;
  // Cleared before the release so the destructor finds nothing to clear and no caller receives the
  // agent being destroyed.
  g_agent = nullptr;
  if (agent) agent->release_ref();
}

void pUpdateAgent::reset() {
  busy_ = false;
  version_file_ = nullptr;
  file_list_ = nullptr;
}

// --- Protocol ------------------------------------------------------------

std::string pUpdateAgent::makeFileUrl(const std::string& root, const std::string& name) {
  // The current time is passed with every URL, so two calls in different seconds can give
  // different URLs for the same file.
  return update::make_file_url(root, name, std::time(nullptr));
}

std::string pUpdateAgent::readVersion(const pPtr<pBuffer>& buffer) {
  // Version files are outside input (downloaded, or a damaged install): any
  // fault reads as no version, which every caller takes as malformed.
  if (!buffer) return std::string();
  try {
    pValue v;
    Reader reader;
    if (!reader.parse(buffer_text(buffer), v, false)) {
      log_message("update", "version file %s is not JSON", buffer->getName());
      return std::string();
    }
    // Valid JSON that is not an object, such as an array or a number, falls through to "".
    if (v.isObject()) return v["version"].asString();
  } catch (const std::exception& e) {
    log_message("update", "version file %s unreadable: %s", buffer->getName(), e.what());
  }
  return std::string();
}

bool pUpdateAgent::isMajorNotOlder(const std::string& a, const std::string& b) {
  return update::is_major_not_older(a, b);
}

// The map is cleared even when the text then turns out not to be an array, so a bad list leaves it
// empty rather than stale.
void pUpdateAgent::loadFileList(const pPtr<pBuffer>& buffer, update::file_map& map) {
  map.clear();
  pValue v;
  v.fromStr(buffer_text(buffer).c_str());
  if (!v.isArray()) return;
  const pValue& list = v;
  unsigned n = list.size();
  for (unsigned i = 0; i < n; ++i) {
    const pValue& entry = list[static_cast<int>(i)];
    if (!entry.isArray() || entry.isNull()) continue;
    // Each entry is read as [name, ?, digest], with index 1 unused; for example ["a.png", 100,
    // "d41d"] maps a.png to d41d, and a later duplicate name overwrites the earlier one.
    map[entry[0].asString()] = entry[2].asString();
  }
}

pPtr<pBuffer> pUpdateAgent::httpGet(const std::string& url, pPtr<pBuffer>& partial) {
  // The callback runs on the worker during the transfer, and the atomic store is the only agent
  // state it touches.
  return update::http_get(url, partial, [this](uint32_t received) {
    download_count_.store(received, std::memory_order_relaxed);
  });
}

pPtr<pBuffer> pUpdateAgent::httpPost(const std::string& url, const char* body) {
  return update::http_post(url, body);
}

void pUpdateAgent::resetDownload() { download_count_.store(0, std::memory_order_relaxed); }

void pUpdateAgent::loadLocalState() {
  io::pIOServer* io = io_server();
  if (!io) {
    log_message("update", "load file list error: etc:files\n");
    return;
  }
  pPtr<pBuffer> tmp_version = io->open("tmp:etc/version.ini");
  if (tmp_version) {
    std::string downloaded = readVersion(tmp_version);
    std::string bundled = readVersion(io->open("etc/version.ini"));
    log_message("update", "local version: %s, tmp version: %s\n", bundled.c_str(), downloaded.c_str());
    // A downloaded version whose test against the bundled one fails makes every downloaded file
    // suspect, so the tmp trees and the file cache go together.
    if (!isMajorNotOlder(bundled, downloaded)) {
      io->remove("tmp:etc");
      io->remove("tmp:home");
      io->remove("tmp:resource");
      io->cleanAllFileCache();
      log_message("update", "delete local resource cache\n");
    }
  }
  pPtr<pBuffer> files = io->open("etc:files");
  // Without etc:files the version is not read either, so current_version_ keeps its earlier value
  // ("" for a new agent).
  if (!files) {
    log_message("update", "load file list error: etc:files\n");
    return;
  }
  try {
    loadFileList(files, local_files_);
    pPtr<pBuffer> delayed = io->open("etc:files_delay");
    // The delayed list is optional; without it delayed_files_ stays empty, and isSplitPkg and
    // checkSplitPkg both report no split package.
    if (delayed) loadFileList(delayed, delayed_files_);
  } catch (const std::exception& e) {
    log_message("update", "load file list error: etc:files: %s\n", e.what());
  }
  try {
    current_version_ = readVersion(io->open("etc:version.ini"));
  } catch (const std::exception& e) {
    log_message("update", "read version error: etc:version.ini: %s\n", e.what());
    current_version_.clear();
  }
  log_message("update", "current version: %s\n", current_version_.c_str());
}

void pUpdateAgent::loadConfig() {
  // The application's configuration ("etc:config.json", loaded by its init).
  // Programs without an application (the script host, tests) get an empty
  // configuration, which still honours the environment's overrides.
  pPtr<pConfig> config;
  config = engine_context().config();
  if (!config) {
    log_message("update", "no application configuration: endpoints from global_urlroot, "
                          "global_urlzip_arch64 and global_urlhost in the environment\n");
    // A fresh pConfig holds no file, so each endpoint comes from the environment or falls back to
    // its default.
    config = new pConfig();
  }
  file_root_ = endpoint(*config, "urlroot", default_root);
  archive_endpoint_ = endpoint(*config, "urlzip_arch64", default_archive_endpoint);
  host_ = endpoint(*config, "urlhost", default_host);
  log_message("update", "url root: %s\n url zip: %s\n", file_root_.c_str(), archive_endpoint_.c_str());
}

// --- Script methods ------------------------------------------------------

pUpdateAgent::pAgentTask* pUpdateAgent::push(uint32_t type) {
  // Counts the request so taskReady can tell whether a script callback has already started the
  // next transfer.
  ++requests_;
  resetDownload();
  auto* t = new pAgentTask(this, type);
  // The task carries a copy of the version, so a version saved while it runs does not change its
  // comparison.
  t->current = current_version_;
  return t;
}

void pUpdateAgent::checkUpdate() {
  // busy_ is set only here and cleared only by updateDone and reset, so a second check is refused
  // until the scripts finish the first.
  if (busy_) {
    log_message("update", "----------------- update is processing, return ---------------");
    return;
  }
  pAgentTask* t = push(T_CHECK_UPDATE);
  al_push(t);
  log_message("update", "push check update task, priority = %d\n", agent_priority);
  busy_ = true;
}

pValue* pUpdateAgent::getExpireInfo() {
  pValue* info = pValue::newObject();
  (*info)["cnt"] = pValue(static_cast<unsigned>(expire_.size()));
  pValue& files = (*info)["files"];
  files = pValue(arrayValue);
  // File names are listed in the order the last check kept them.
  for (size_t i = 0; i < expire_.size(); ++i) files[static_cast<int>(i)] = pValue(expire_[i]);
  return info;
}

void pUpdateAgent::updateFile(const char* name) {
  std::string file = name ? name : "";
  if (!update::is_safe_relative_name(file)) {
    // The name becomes a path under "tmp": one that leaves it is refused.
    log_message("update", "update file %s refused: not a relative path inside tmp", file.c_str());
    // Refused names are reported at once through the same hook and code as a failed download, so
    // scripts need only one failure path.
    onUpdateFileDone(file.c_str(), 1);
    return;
  }
  pAgentTask* t = push(T_DOWNLOAD_FILE);
  t->file = file;
  auto it = server_files_.find(file);
  // A name absent from the last check's server list is queued with an empty digest.
  if (it != server_files_.end()) t->digest = it->second;
  al_push(t);
  log_message("update", "push update file task, priority = %d, file = %s\n", agent_priority, file.c_str());
}

void pUpdateAgent::updateFileListJson(const char* text) {
  pAgentTask* t = push(T_GET_ZIP_INFO);
  t->post_fields = text ? text : "";
  al_push(t);
  log_message("update", "push update file task, priority = %d, file = %d\n", agent_priority,
              static_cast<int>(t->post_fields.size()));
}

void pUpdateAgent::updateDone() {
  // busy_ is cleared first so that even a check that found nothing to save lets the next check
  // start.
  busy_ = false;
  if (!version_file_) return;
  io::pIOServer* io = io_server();
  if (!file_list_) {
    // A version without its file list would claim content the device lacks.
    log_message("update", "------ update version file skipped: no file list ------\n");
    return;
  }
  // The list first: a version file is only ever saved beside its list.
  log_message("update", "------ update etc/file ------\n");
  // A missing I/O server counts as a failed list save, so the version file is not saved either.
  bool list_saved = io && saveTmp(file_list_, "tmp:etc/files");
  if (list_saved) {
    log_message("update", "------ update version file ------\n");
    // current_version_ advances only once both files are saved, and it is read back from the saved
    // bytes.
    if (saveTmp(version_file_, "tmp:etc/version.ini")) current_version_ = readVersion(version_file_);
  }
  // Both results are dropped whether or not the saves succeeded, so a second updateDone saves
  // nothing.
  version_file_ = nullptr;
  file_list_ = nullptr;
}

const char* pUpdateAgent::getClientVersion() { return current_version_.c_str(); }

const char* pUpdateAgent::getNewestVersion() {
  // Null rather than "" until a check has found a newer version.
  return newest_version_.empty() ? nullptr : newest_version_.c_str();
}

int pUpdateAgent::getPatchSize() { return static_cast<int>(patch_size_); }

int pUpdateAgent::getDownloadSize() { return static_cast<int>(download_count_.load(std::memory_order_relaxed)); }

void pUpdateAgent::getSplitPkgInfo() {
  // When the package is already on disk or there is nothing delayed, failure and size 0 are
  // reported at once, with no request made.
  if (hasSplitPackageDownload() || delayed_files_.empty()) {
    onGetSplitPkgInfo(false, 0);
    return;
  }
  pValue names(arrayValue);
  int i = 0;
  // The POST body is a JSON array of the delayed names in map order; for example, entries a and b
  // give ["a","b"].
  for (auto& entry : delayed_files_) names[i++] = pValue(entry.first);
  requestSplitPackage(names.toStr());
}

bool pUpdateAgent::hasSplitPackageDownload() {
  io::pIOServer* io = io_server();
  // Tests the marker that handArchive writes only after a split package has been extracted.
  bool has = io && io->exist("tmp:_split_done", 0, false);
  log_message("update", "hasSplitPackageDownload: %d\n", has ? 1 : 0);
  return has;
}

void pUpdateAgent::requestSplitPackage(const char* text) {
  pAgentTask* t = push(T_GET_SPLIT_PKG_INFO);
  t->post_fields = text ? text : "";
  al_push(t);
  log_message("update", "fetch split package info, priority = %d\n", agent_priority);
}

void pUpdateAgent::downloadSplitPackage() {
  // The name is set only by a successful handSplitInfo, so this call must follow getSplitPkgInfo
  // or requestSplitPackage.
  if (split_pkg_name_.empty()) {
    log_message("update", "download split package refused: no package information yet");
    onSplitPackageDownloadDone(false);
    return;
  }
  pAgentTask* t = push(T_DOWNLOAD_SPLIT_PKG);
  t->file = split_pkg_name_;
  al_push(t);
  log_message("update", "download split package, priority = %d, url = %s\n", agent_priority, split_pkg_name_.c_str());
}

// True when there is nothing left to fetch: no delayed files, or the package marker is already
// present.
bool pUpdateAgent::checkSplitPkg() { return hasSplitPackageDownload() || delayed_files_.empty(); }

bool pUpdateAgent::isSplitPkg() { return !delayed_files_.empty(); }

// --- Hand-back -----------------------------------------------------------

bool pUpdateAgent::saveTmp(const pPtr<pBuffer>& data, const char* path) {
  io::pIOServer* io = io_server();
  log_message("update", "save to path %s\n", path);
  if (io && data && io->save(data.get(), path, 0)) return true;
  log_message("update", "save %s failed: the tmp mount refused it", path);
  return false;
}

void pUpdateAgent::taskReady(pTask* task) {
  auto* t = static_cast<pAgentTask*>(task);
  // Snapshot taken before any hook runs, compared with requests_ after the switch.
  const uint64_t requests = requests_;
  try {
    switch (t->type) {
      case T_CHECK_UPDATE:
        handCheck(t);
        break;
      case T_DOWNLOAD_FILE:
        handFile(t);
        break;
      case T_GET_ZIP_INFO:
        handZipInfo(t);
        // Returning here skips the reset at the end, which would otherwise zero the count of the
        // archive download just queued.
        return;  // it reset the download state before queuing the archive
      case T_DOWNLOAD_ZIP:
        handArchive(t, "tmp:update.zip", false);
        break;
      case T_GET_SPLIT_PKG_INFO:
        handSplitInfo(t);
        break;
      case T_DOWNLOAD_SPLIT_PKG:
        handArchive(t, "tmp:split_pkg.zip", true);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // A malformed answer: reported to the scripts as the failure of its step.
    log_message("update", "task %s (type %u) failed in its hand-back: %s", t->getName(), t->type, e.what());
    // Only these three types have a failure report here; any other type's exception is logged and
    // its hook is not called.
    switch (t->type) {
      case T_CHECK_UPDATE:
        // Clears what a partly finished handCheck may have changed, so the failed check leaves no
        // stale list behind.
        expire_.clear();
        server_files_.clear();
        version_file_ = nullptr;
        file_list_ = nullptr;
        onCheckUpdateDone(2);
        break;
      case T_GET_ZIP_INFO:
        onGetPatchInfo(-1, false);
        break;
      case T_GET_SPLIT_PKG_INFO:
        onGetSplitPkgInfo(false, 0);
        break;
      default:
        break;
    }
  }
  // A callback that started the next transfer (the scripts ask for file
  // after file from "onUpdateFileDone") has reset the count for it already;
  // resetting again would drop what that transfer received meanwhile.
  if (requests_ == requests) resetDownload();
}

// Maps the run codes to script codes: 2 becomes 3 (engine expired), any other failure 2, -1
// becomes 0 (no update), and a new list 1.
void pUpdateAgent::handCheck(pAgentTask* t) {
  expire_.clear();
  if (!t->done) {
    if (t->code == 2) {
      onCheckUpdateDone(3);
      log_message("update", "----------engine expired!----------\n");
    } else {
      // A failed transfer, or runs that all ended in an error (code 0).
      onCheckUpdateDone(2);
      log_message("update", "----------cannot get etc/files!----------\n");
    }
    return;
  }
  if (t->code == -1) {
    onCheckUpdateDone(0);
    log_message("update", "----------no update!----------\n");
    return;
  }
  update::file_map server;
  // A throw here reaches taskReady before any agent state has changed except expire_, which was
  // already cleared.
  loadFileList(t->file_list, server);
  // Unsafe names are dropped here, so every name later given to updateFile from expire_ passes the
  // path check.
  std::vector<std::string> names = update::expire_list(server, local_files_);
  std::vector<std::string> kept;
  for (auto& n : names) {
    if (update::is_safe_relative_name(n))
      kept.push_back(n);
    else
      log_message("update", "file list entry %s refused: not a relative path inside tmp", n.c_str());
  }
  // Agent state is replaced only after the list parsed and was filtered, all together.
  server_files_ = std::move(server);
  expire_ = std::move(kept);
  version_file_ = t->version_file;
  file_list_ = t->file_list;
  newest_version_ = t->newest;
  onCheckUpdateDone(1);
  log_message("update", "----------get expire list ok!----------, count = %d\n", static_cast<int>(expire_.size()));
}

void pUpdateAgent::handFile(pAgentTask* t) {
  // A task that fetched data but could not save it reports the same code 1 as a failed fetch.
  if (t->data && saveTmp(t->data, ("tmp:" + t->file).c_str())) {
    onUpdateFileDone(t->file.c_str(), 0);
    return;
  }
  onUpdateFileDone(t->file.c_str(), 1);
  log_message("update", "----------cannot get %s-----------\n", t->file.c_str());
}

void pUpdateAgent::handZipInfo(pAgentTask* t) {
  if (!t->data) {
    log_message("update", "----------cannot get %s-----------\n", "update zip info");
    resetDownload();
    onGetPatchInfo(-1, false);
    return;
  }
  archive_info answer = read_archive_info(t->data);
  log_message("update", "parse file content");
  // The count is reset before the archive task is queued, so the archive's own progress starts at
  // 0.
  resetDownload();
  if (answer.name.empty()) {
    log_message("update", "update zip info refused: the answer names no archive");
    onGetPatchInfo(-1, false);
    return;
  }
  // Built directly instead of through push, so requests_ and the download count are left as they
  // are.
  pAgentTask* zip = new pAgentTask(this, T_DOWNLOAD_ZIP);
  zip->file = answer.name;
  al_push(zip);
  patch_size_ = static_cast<uint32_t>(answer.size);
  onGetPatchInfo(static_cast<int>(patch_size_), true);
}

void pUpdateAgent::handArchive(pAgentTask* t, const char* archive, bool split) {
  if (!t->data) {
    log_message("update", "----------cannot get %s-----------\n", t->file.c_str());
    if (split)
      onSplitPackageDownloadDone(false);
    else
      onPatchDone(false);
    return;
  }
  bool ok = false;
  if (saveTmp(t->data, archive)) {
    io::pIOServer* io = io_server();
    pString full = io->getFullPath(archive);
    pString dest = io->getTmpPath();
    // The download is removed by the extraction before anything lands: an
    // entry of the archive's own name must not be removed with it.
    ok = unzip_to_dir(full.c_str(), dest.c_str(), {}, true) == 0;
    // The extraction wrote behind the I/O server's back.
    io->cleanAllFileCache();
    if (!ok) log_message("update", "extract %s into %s failed", archive, dest.c_str());
  }
  if (!split) {
    onPatchDone(ok);
    return;
  }
  // The marker is written only after a successful extraction, so hasSplitPackageDownload stays
  // false after a failed one.
  if (ok) {
    pPtr<pBuffer> marker(new pBuffer("done", 4));
    ok = saveTmp(marker, "tmp:_split_done");
  }
  onSplitPackageDownloadDone(ok);
}

void pUpdateAgent::handSplitInfo(pAgentTask* t) {
  if (!t->data) {
    log_message("update", "cannot get split pkg zip info\n");
    onGetSplitPkgInfo(false, 0);
    return;
  }
  // Read once, here on the main thread, for the log line and the agent alike.
  archive_info answer = read_archive_info(t->data);
  log_message("update", "url: %s, url: %s[size:%d]\n", archive_endpoint_.c_str(), answer.name.c_str(), answer.size);
  if (answer.name.empty()) {
    log_message("update", "split pkg zip info refused: the answer names no archive");
    onGetSplitPkgInfo(false, 0);
    return;
  }
  split_pkg_name_ = answer.name;
  patch_size_ = static_cast<uint32_t>(answer.size);
  onGetSplitPkgInfo(true, static_cast<int>(patch_size_));
  log_message("update", "get split pkg url: %s\n", split_pkg_name_.c_str());
}

// --- Script hooks --------------------------------------------------------

void pUpdateAgent::onCheckUpdateDone(int code) {
  // The script method is looked up once, on the first call of each hook, and reused afterwards.
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pUpdateAgent", "onCheckUpdateDone", &pUpdateAgent::onCheckUpdateDone);
  log_message("update", "------ check update done, code = %d ------\n", code);
  invoke_script(pi, nullptr, code);
}

void pUpdateAgent::onUpdateFileDone(const char* name, int code) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pUpdateAgent", "onUpdateFileDone", &pUpdateAgent::onUpdateFileDone);
  log_message("update", "------ update file done, code = %d, file = %s ------\n", code, name);
  invoke_script(pi, nullptr, name, code);
}

void pUpdateAgent::onGetPatchInfo(int size, bool ok) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pUpdateAgent", "onGetPatchInfo", &pUpdateAgent::onGetPatchInfo);
  invoke_script(pi, nullptr, size, ok);
}

void pUpdateAgent::onPatchDone(bool ok) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pUpdateAgent", "onPatchDone", &pUpdateAgent::onPatchDone);
  invoke_script(pi, nullptr, ok);
}

void pUpdateAgent::onGetSplitPkgInfo(bool ok, int size) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pUpdateAgent", "onGetSplitPkgInfo", &pUpdateAgent::onGetSplitPkgInfo);
  invoke_script(pi, nullptr, ok, size);
}

void pUpdateAgent::onSplitPackageDownloadDone(bool ok) {
  static script::proc_info* pi = script::detail::t_proc_info_impl(
      "pUpdateAgent", "onSplitPackageDownloadDone", &pUpdateAgent::onSplitPackageDownloadDone);
  invoke_script(pi, nullptr, ok);
}

}  // namespace zelko
