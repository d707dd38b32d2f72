// The debug overlay's switch, as the scripts set it through the table
// zelko.debug. The overlay reads it when it refreshes. Main thread only.
#pragma once

namespace zelko::debug {

void toggleDebug(bool on);
bool getDebugFlag();

}  // namespace zelko::debug
