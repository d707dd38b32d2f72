// The frames of a FLAC stream, walked with the FLAC library before the
// mixer decodes them.
#pragma once

#include <cstddef>
#include <string>

namespace zelko::platform {

// The mixer's FLAC reader copies as many channels out of each decoded frame
// as the stream information announces, whatever the frame holds: a frame
// with fewer channels makes it read buffers that are not there. Empty when
// every frame of the stream that starts with "fLaC" holds at least the
// channels its stream information announces (or the bytes are no such
// stream); otherwise why not, as a phrase that follows the file's name.
std::string flac_frames_fault(const void* data, size_t size);

}  // namespace zelko::platform
