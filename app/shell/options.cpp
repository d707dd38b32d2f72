/*
 * Turns the argument list into an options value, builds the usage and help texts, and picks the
 * Documents folder from the environment. parse_options reads the arguments left to right. Options
 * that take a value consume the next argument through the value helper, and a repeated option
 * overwrites the earlier value. Numbers go through to_int, which accepts a value only when the
 * whole string parses and lies within range. out keeps whatever was parsed before an error, so a
 * caller must check the result.
 */
#include "app/shell/options.h"

#include <cerrno>
#include <cstdlib>

namespace zelko::shell {

namespace {

// The range is inclusive. strtol allows leading spaces and a sign, but *end rejects trailing text:
// "12x" fails, as does "0" when lo is 1. errno catches overflow of long, and out is written only
// on success.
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

// Both defaults are filled in when the text is built, so the documents default reflects the
// environment at that moment.
std::string help_text(const std::string& default_bundle) {
  std::string t = usage();
  t += "\n"
       "Runs a game bundle: in a window when there is a display, else headless.\n"
       "\n"
       "  --bundle DIR         the game's bundle (etc/config.json, home/script64.pdb, ...);\n"
       "                       default: " + default_bundle + "\n"
       "  --documents DIR      the Documents folder, where the game's saved and downloaded\n"
       "                       files go (tmp/ inside it); default: " + default_documents_dir() + "\n"
       "  --headless           draw into an offscreen image, with no window (chosen\n"
       "                       anyway when neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
       "  --frames N           end after N display refreshes (60 a second; the game steps\n"
       "                       on every second one); default: 120 headless, no end in a window\n"
       "  --fast               headless: run the refreshes back to back, not in real time\n"
       "  --screenshot FILE    write the last frame to FILE as a PNG\n"
       "  --input FILE         replay the touches and keys in FILE (docs/input.md)\n"
       "  --size WxH           the screen in pixels; default: 1334x750\n"
       "  --help, -h           print this text and end\n"
       "\n"
       "Besides the Documents folder the run writes tmp/pClient.log (left empty) in the\n"
       "working folder. Exit status 0 after a normal run, 1 when the start failed\n"
       "(the reason is on standard error). docs/running.md says more.\n";
  return t;
}

bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // i is captured by reference, so taking a value skips it in the loop. If "--bundle" is the
    // last argument, the error is "--bundle needs a value".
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
      // frames_given separates an explicit --frames 120 from the default of 120.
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
      // Splits at the first 'x': "1920x1080" gives 1920 by 1080, while "1920", "1920x" and
      // "10x20x30" all fail. width may already be set when height fails.
      size_t x = v.find('x');
      if (x == std::string::npos || !to_int(v.substr(0, x), 1, 16384, out.width) ||
          !to_int(v.substr(x + 1), 1, 16384, out.height)) {
        error = "--size expects WxH in pixels (1 to 16384 each), not '" + v + "'";
        return false;
      }
    } else {
      // Arguments that are not options, such as a bare path, are also rejected.
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  // An empty list succeeds and leaves every default in place.
  return true;
}

std::string default_documents_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored; an unset or empty HOME falls back to the working folder.
  if (xdg && *xdg == '/') return std::string(xdg) + "/zelko/Documents";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/zelko/Documents";
}

}  // namespace zelko::shell
