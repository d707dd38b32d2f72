/*
 * Makes a uniquely named folder under the system temporary directory through mkdtemp, which fills
 * in the trailing XXXXXX in place. The whole tree is removed on destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelko::test {

temp_dir::temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelko-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void temp_dir::write(const std::string& rel, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so it also catches a file that failed to open.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string temp_dir::read(const std::string& rel) const {
  std::ifstream f(std::filesystem::path(path_) / rel, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields no characters, so the result is an empty string and no
  // exception is thrown.
  s << f.rdbuf();
  return s.str();
}

}  // namespace zelko::test
