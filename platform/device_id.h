// The device's persistent identifier: a random UUID text made on first use
// and kept in the file "device_id" of the Documents folder, so every later
// run on this device (user account) answers the same, also runs started
// at the same time on a new device. UTF-8, 36 bytes. One run answers one
// identifier throughout, also where the file cannot keep it.
// Main thread only.
#pragma once

#include <string>

namespace zelko::platform {

std::string persistent_device_id();

}  // namespace zelko::platform
