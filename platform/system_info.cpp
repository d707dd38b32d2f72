#include "platform/system_info.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"

extern char** environ;

namespace zelko::platform {

namespace {

url_open_mode g_mode = url_open_mode::record;
std::vector<std::string> g_recorded;  // the latest kRecordedUrls, oldest first
std::vector<pid_t> g_children;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "ll_CC.codeset@modifier" -> language and country parts.
void split_locale(const std::string& name, std::string* language, std::string* country) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  size_t sep = base.find_first_of("_-");
  *language = base.substr(0, sep);
  *country = sep == std::string::npos ? "" : base.substr(sep + 1);
}

bool plain_letters(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Collects openers that have ended, so none stays a zombie.
void reap_children() {
  for (size_t i = 0; i < g_children.size();) {
    int status = 0;
    pid_t r = waitpid(g_children[i], &status, WNOHANG);
    if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
      g_children.erase(g_children.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace

std::string locale_name() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(var);
    if (v.empty()) continue;
    if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return "";
    return v;
  }
  return "";
}

std::optional<std::string> locale_country() {
  std::string language, country;
  split_locale(locale_name(), &language, &country);
  if (!plain_letters(country)) return std::nullopt;
  for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return country;
}

std::optional<std::string> preferred_language() {
  std::string first = env("LANGUAGE");
  first = first.substr(0, first.find(':'));
  std::string name = first.empty() ? locale_name() : first;
  std::string language, country;
  split_locale(name, &language, &country);
  if (!plain_letters(language)) return std::nullopt;
  if (plain_letters(country)) return language + "-" + country;
  return language;
}

bool is_web_url(const char* text) {
  if (!text) return false;
  std::string url = text;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  size_t host_start = colon + 3;
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  if (host_end == host_start) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

void set_url_open_mode(url_open_mode mode) { g_mode = mode; }
url_open_mode get_url_open_mode() { return g_mode; }

bool open_url(const char* url) {
  reap_children();
  if (!is_web_url(url)) {
    log_message("url", "[%.200s] refused: only http and https addresses are opened", url ? url : "(nil)");
    return false;
  }
  if (g_mode == url_open_mode::record) {
    // Only the latest are kept: a headless game that opens an address every
    // refresh would otherwise hold every one of them until it ends.
    if (g_recorded.size() >= kRecordedUrls) g_recorded.erase(g_recorded.begin());
    g_recorded.emplace_back(url);
    log_message("url", "[%s] recorded (no desktop to open it)", url);
    return true;
  }
  // The address is one argument of the opener: no shell ever parses it.
  std::string arg = url;
  char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
  // The opener, and the browser it may start, can outlive the game. They
  // get the standard streams and nothing else of the game's: libraries open
  // descriptors without close-on-exec (libcurl its connections while a
  // transfer runs). The game ignores SIGPIPE, and an ignored signal stays
  // ignored across exec: they get the default action back and an empty
  // signal mask.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &files, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) {
    log_message("url", "[%s] cannot start xdg-open: %s", url, std::strerror(rc));
    return false;
  }
  g_children.push_back(pid);
  log_message("url", "[%s] handed to xdg-open (pid %d)", url, static_cast<int>(pid));
  return true;
}

std::vector<std::string> recorded_urls() { return g_recorded; }
void clear_recorded_urls() { g_recorded.clear(); }

}  // namespace zelko::platform

namespace zelko::platform {

void show_alert(const char* title, const char* message, const char* button) {
  log_message("alert", "[%s] %s (%s)", title ? title : "", message ? message : "", button ? button : "");
}

}  // namespace zelko::platform
