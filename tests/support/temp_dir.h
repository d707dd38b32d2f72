// A temporary folder removed with everything in it when the object ends.
#pragma once

#include <string>

namespace zelko::test {

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // path()/rel
  std::string file(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes bytes to path()/rel, creating its folders.
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;

 private:
  std::string path_;
};

}  // namespace zelko::test
