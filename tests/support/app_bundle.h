// A bundle laid out as the application mounts it, with a start script of
// the test's own, and a run of the zelko program headless on it; the run's
// standard output and error are read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelko::test {

inline std::string source_dir() { return std::getenv("ZELKO_SOURCE_DIR"); }
inline std::string binary_dir() { return std::getenv("ZELKO_BINARY_DIR"); }

struct run_result {
  int status = -1;
  std::string output;  // standard output and error, interleaved
};

// A bundle laid out as the application mounts it, with the given start script.
class test_bundle {
 public:
  explicit test_bundle(const std::string& start, const std::string& config_global = "") {
    dir_.write("src/import.lua", read(source_dir() + "/engine/foundation/scripting/lua/import.lua"));
    dir_.write("src/xv/start.lua", start);
    dir_.write("src/other.lua", "kxlog('test: other start')\n");
    dir_.write("bundle/etc/config.json",
               "{\"global\": {\"collect\": \"d3d9,opengl,flash\"" + config_global + "}}\n");
    dir_.write("bundle/config/game.json", "{}");
    dir_.write("bundle/resource/font/kpfont.ttf", read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    dir_.write("bundle/resource/font/DroidSansFallback.ttf",
               read("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"));
    pack("bundle/home/script64.pdb", dir_.file("src"));
    dir_.write("bundle/home/shader.pdb", read(binary_dir() + "/demo/bundle/home/shader.pdb"));
  }

  std::string bundle() const { return dir_.file("bundle"); }
  std::string documents() const { return dir_.file("docs"); }
  // Adds or replaces a file of the bundle (rel below its root).
  void write(const std::string& rel, const std::string& bytes) { dir_.write("bundle/" + rel, bytes); }
  // Adds or replaces a file of the Documents folder.
  void write_document(const std::string& rel, const std::string& bytes) { dir_.write("docs/" + rel, bytes); }

  // drive: how the refreshes run; by default as fast as they can, 12 of them.
  run_result run(const std::string& extra = "", const std::string& env = "",
                 const std::string& drive = "--fast --frames 12") const {
    std::string out = dir_.file("out.txt");
    std::string cmd = env + " " + binary_dir() + "/programs/zelko --headless " + drive + " --bundle " +
                      bundle() + " --documents " + documents() + " " + extra + " >" + out + " 2>&1";
    run_result r;
    int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.output = read(out);
    return r;
  }

  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  void pack(const std::string& rel, const std::string& src) {
    std::string cmd = "python3 " + source_dir() + "/tools/pdbpack.py " + dir_.file(rel) + " " + src + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  zelko::test::temp_dir dir_;
};

// The zelko program on a bundle, headless and paced at 60 refreshes a second
// for longer than any test waits: the arguments of a child_run.
inline std::vector<std::string> paced_program(const test_bundle& b) {
  return {binary_dir() + "/programs/zelko", "--headless", "--frames", "100000000", "--bundle", b.bundle(),
          "--documents", b.documents()};
}

// Positions of each text in out, in order; -1 where one is missing or out
// of order.
inline void expect_in_order(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& t : texts) {
    size_t found = out.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n--- output:\n" << out;
    at = found + t.size();
  }
}

}  // namespace zelko::test
