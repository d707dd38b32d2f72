// Options every engine HTTP transfer shares (update agent, HTTP file system,
// downloader), and the bounds that keep a transfer from running or growing
// without end. Each transfer uses its own libcurl easy handle on the thread
// that runs it; nothing here keeps state.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "foundation/buffer.h"
#include "foundation/io/body_budget.h"

namespace zelko::io {

// Seconds allowed to connect.
constexpr long http_connect_timeout = 5;
// A transfer slower than http_low_speed_limit bytes per second for
// http_low_speed_time seconds is aborted.
constexpr long http_low_speed_limit = 10;
constexpr long http_low_speed_time = 5;
// Whole-transfer limits, in seconds: file system reads and downloader fetches
// (which may hold the main thread), update GETs (resumable, retried) and
// update POSTs.
constexpr long http_fetch_timeout = 60;
constexpr long http_update_get_timeout = 300;
constexpr long http_post_timeout = 30;
// Redirects followed in one transfer; one more fails it, so a server that
// redirects in a circle cannot keep a transfer going until its time limit.
constexpr long http_max_redirects = 30;
// Largest body, in bytes, that any transfer keeps; a larger one fails.
constexpr int64_t http_max_body = int64_t(512) << 20;

// Sets, in this order: CURLOPT_FRESH_CONNECT 0, CURLOPT_CONNECTTIMEOUT,
// CURLOPT_USERAGENT "libcurl-agent/1.0", CURLOPT_BUFFERSIZE 1 MiB, the
// low-speed limit, CURLOPT_AUTOREFERER 1, CURLOPT_FOLLOWLOCATION 1,
// CURLOPT_MAXREDIRS http_max_redirects, CURLOPT_NOSIGNAL 1; then http and
// https as the only protocols (redirects included), CURLOPT_TIMEOUT
// timeout_seconds, the body size limit, and a progress check that aborts
// the transfer once the loader is stopping (al_stopping).
// Certificate verification keeps libcurl's default (on).
void http_set_common_options(CURL* curl, long timeout_seconds);

// The modification time the server gives for url (a HEAD request), in Unix
// seconds cut to 32 bits; 0 when the request fails or the answer is not 200,
// http_no_file_time when the server names no time.
constexpr uint32_t http_no_file_time = 0xFFFFFFFFu;
uint32_t http_remote_file_time(const std::string& url);

// GETs url; a new buffer holding the body of a 200 answer, rewound, or null.
// Prints one "." to standard output per received chunk. Bodies of other
// answers are not kept. A body costs about its own size at its peak and
// is never copied whole: with a Content-Length it is written into one block
// of that size; without, it grows in the heap up to
// body_budget::small_body bytes and past them continues in a mapping of its
// own that doubles as it fills, its pages moved and never copied (only the
// pages written become memory; the address space it reserves is at most
// about twice the body), and is cut to the body's size at the end. Blocks
// past small_body are mappings of their own, given back to the system when
// the body is freed. A body whose memory cannot be had (the system refuses
// a mapping or the heap, as under an address-space limit) fails the
// transfer, with one log line naming the URL and what could not be made.
// With a charge, the body's bytes (and the NUL behind them) are charged as
// they are set aside (an announced length at once); a body its budget
// refuses fails the transfer and gives its whole charge back in the same
// step, so the bodies still arriving go on; a failed transfer leaves the
// charge at 0; a body fetched stays charged until its holder clears the
// charge.
pPtr<pBuffer> http_fetch(const std::string& url, body_charge* charge = nullptr);

}  // namespace zelko::io
