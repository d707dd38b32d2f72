/*
 * Returns two fixed host font folders, built once on first call and kept for the process.
 */
#include "platform/font_folders.h"

namespace zelko::platform {

const std::vector<std::string>& system_font_folders() {
  static const std::vector<std::string> folders = {
      "/usr/share/fonts/truetype/droid",
      "/usr/share/fonts/truetype/dejavu",
  };
  return folders;
}

}  // namespace zelko::platform
