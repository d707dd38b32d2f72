// The update agent's two transfers: a resumable ranged GET and a POST.
//
// Threads: called on the loader worker that runs the agent's tasks; the
// progress callback runs on that thread inside the transfer.
// Ownership: partial is the caller's resume state for one file: the bytes of
// that file received so far (an empty handle before the first try). The
// result handle shares or replaces it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/buffer.h"

namespace zelko::update {

// Told the number of body bytes of the file held so far after each received
// chunk (0 when a restart dropped the earlier bytes).
using progress_fn = std::function<void(uint32_t received)>;

// GETs url asking for the bytes from partial's size on (CURLOPT_RANGE
// "<n>-"). Only bodies of 200 and 206 answers are kept: a 206 whose
// Content-Range does not start at the asked byte is refused, and a 200 to a
// ranged request restarts the file. A 206 that holds what its Content-Range
// names but stops before the total it announces ("bytes 0-9/1000") is not
// the file: its bytes are kept and the rest is asked for, up to 16 answers
// in one call; a 206 whose bytes do not match its Content-Range drops what
// was held. On success returns the whole file
// rewound to position 0 and empties partial. On failure returns null and
// leaves in partial the sound bytes of the file received so far (emptied on
// a 416 answer, so the next try starts from byte 0). A 416 to a request from
// byte 0 means the file is empty: success with an empty body.
// Logs "downloading", "done" or "failed" lines under tag "io".
pPtr<pBuffer> http_get(const std::string& url, pPtr<pBuffer>& partial, const progress_fn& progress);

// POSTs the C text body to url; the answer of a 200, rewound, or null.
pPtr<pBuffer> http_post(const std::string& url, const char* body);

}  // namespace zelko::update
