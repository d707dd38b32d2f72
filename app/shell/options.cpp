#include "app/shell/options.h"

#include <cerrno>
#include <cstdlib>

namespace zelko::shell {

namespace {

bool to_int(const std::string& s, long lo, long hi, int& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

const char* usage() {
  return "usage: zelko [--bundle DIR] [--documents DIR] [--headless] [--frames N]\n"
         "             [--screenshot FILE.png] [--input FILE] [--size WxH] [--fast]\n";
}

bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      if (v.empty()) {
        error = a + " needs a non-empty value";
        return false;
      }
      return true;
    };
    std::string v;
    if (a == "--bundle") {
      if (!value(out.bundle)) return false;
    } else if (a == "--documents") {
      if (!value(out.documents)) return false;
    } else if (a == "--headless") {
      out.headless = true;
    } else if (a == "--fast") {
      out.fast = true;
    } else if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--frames") {
      if (!value(v)) return false;
      if (!to_int(v, 1, 100000000, out.frames)) {
        error = "--frames expects a whole number from 1, not '" + v + "'";
        return false;
      }
      out.frames_given = true;
    } else if (a == "--screenshot") {
      if (!value(out.screenshot)) return false;
    } else if (a == "--input") {
      if (!value(out.input)) return false;
    } else if (a == "--size") {
      if (!value(v)) return false;
      size_t x = v.find('x');
      if (x == std::string::npos || !to_int(v.substr(0, x), 1, 16384, out.width) ||
          !to_int(v.substr(x + 1), 1, 16384, out.height)) {
        error = "--size expects WxH in pixels (1 to 16384 each), not '" + v + "'";
        return false;
      }
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  return true;
}

std::string default_documents_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/zelko/Documents";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/zelko/Documents";
}

}  // namespace zelko::shell
