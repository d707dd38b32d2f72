// What the test process has open: the target of each descriptor
// ("/path/file", "socket:[inode]", "pipe:[inode]", ...), from /proc/self/fd.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zelko::test {

inline std::vector<std::string> open_descriptor_targets() {
  std::vector<std::string> targets;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return targets;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0) targets.emplace_back(target);
  }
  ::closedir(d);
  return targets;
}

}  // namespace zelko::test
