// The headless host (platform/host.h): EGL offscreen windows, the fixed
// 60 Hz display link, no window system events, SDL's dummy audio driver,
// web addresses recorded. Main thread only.
#pragma once

#include <memory>

#include "platform/host.h"

namespace zelko::platform {

std::unique_ptr<host> create_headless_host();

}  // namespace zelko::platform
