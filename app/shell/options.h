// The zelko program's command line:
//   zelko [--bundle DIR] [--documents DIR] [--headless] [--frames N]
//         [--screenshot FILE.png] [--input FILE] [--size WxH] [--fast]
// Parsing only; the program applies the result. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace zelko::shell {

struct options {
  std::string bundle;      // empty: the built demo bundle
  std::string documents;   // empty: $XDG_DATA_HOME/zelko/Documents
  bool headless = false;   // also chosen when there is no display
  int frames = 120;        // headless: refreshes before the run ends
  bool frames_given = false;
  std::string screenshot;  // PNG of the last frame; empty: none
  std::string input;       // replay file; empty: none
  int width = 1334;        // screen pixels
  int height = 750;
  bool fast = false;       // headless: refreshes back to back
  bool help = false;
};

// Parses argv (without the program name). False with error set on a bad or
// unknown option; the message names the option and what it expects.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& error);

// The usage text printed for --help and with errors.
const char* usage();

// The text printed for --help: the usage, a line for each option with its
// default (default_bundle is the built-in bundle), and the files a run writes.
std::string help_text(const std::string& default_bundle);

// Where the Documents folder is when none is given: $XDG_DATA_HOME/zelko/
// Documents, or ~/.local/share/zelko/Documents.
std::string default_documents_dir();

}  // namespace zelko::shell
