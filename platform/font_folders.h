// The system font folders the application mounts first under "font". On
// Linux, Debian's font package folders stand in for the device's system
// fonts: the Droid fallback (CJK coverage) and DejaVu.
#pragma once

#include <string>
#include <vector>

namespace zelko::platform {

// Host folders, in mount order.
const std::vector<std::string>& system_font_folders();

}  // namespace zelko::platform
