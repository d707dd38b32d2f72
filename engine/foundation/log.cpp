#include "foundation/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/regular_file.h"

namespace zelko {

namespace {

std::atomic<log_sink> g_sink{nullptr};
std::atomic<void*> g_sink_context{nullptr};

void write_stderr(const char* line) {
  size_t len = std::strlen(line);
  // One write per line keeps lines whole when threads log at once; the line
  // buffer has room for the extra line end only when it is not full.
  char out[log_line_size + 1];
  std::memcpy(out, line, len);
  if (len == 0 || out[len - 1] != '\n') out[len++] = '\n';
  const char* p = out;
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
}

std::recursive_mutex g_file_mutex;  // kept beside the file; the logger never writes to it
FILE* g_file = nullptr;

}  // namespace

bool log_format_line(char* buf, const char* tag, const std::tm& local, const char* format,
                     va_list args) {
  std::memset(buf, 0, log_line_size);
  int prefix = std::snprintf(buf, log_line_size, "%s|%02d:%02d:%02d|", tag, local.tm_hour,
                             local.tm_min, local.tm_sec);
  if (prefix < 0) return false;
  if (prefix >= log_line_size - 1) return true;  // the tag alone filled the line
  int n = std::vsnprintf(buf + prefix, static_cast<size_t>(log_line_size - prefix), format, args);
  return n >= 0;
}

void log_vmessage(const char* tag, const char* format, va_list args) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[log_line_size];
  if (!log_format_line(buf, tag ? tag : "", local, format ? format : "", args)) return;
  log_sink sink = g_sink.load(std::memory_order_acquire);
  if (sink)
    sink(buf, g_sink_context.load(std::memory_order_acquire));
  else
    write_stderr(buf);
}

void log_message(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vmessage(tag, format, args);
  va_end(args);
}

void console_vprint(const char* format, va_list args) {
  if (!format) return;
  // One stream lock around print and flush keeps each call's text whole.
  ::flockfile(stdout);
  std::vfprintf(stdout, format, args);
  std::fflush(stdout);
  ::funlockfile(stdout);
}

void console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vprint(format, args);
  va_end(args);
}

void log_set_sink(log_sink sink, void* context) {
  g_sink_context.store(context, std::memory_order_release);
  g_sink.store(sink, std::memory_order_release);
}

void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the ones below it are open.
    int made = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (made >= 0 && made != fd) ::close(made);
  }
}

bool log_open_file(const char* path) {
  if (g_file) return true;
  if (!path || !*path) return false;
  std::string p(path);
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0775);
  }
  // A regular file only (a FIFO at the name would hold the start-up), and
  // close-on-exec: not handed to programs the game starts (a URL opener,
  // the browser it starts), which may outlive it.
  const int fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "log");
  if (fd < 0) return false;
  g_file = ::fdopen(fd, "w");
  if (!g_file) ::close(fd);
  return g_file != nullptr;
}

}  // namespace zelko
