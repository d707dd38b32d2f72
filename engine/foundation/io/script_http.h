// The scripts' own HTTP requests: one process-wide libcurl easy handle whose
// options the scripts set by libcurl's option numbers, and one result buffer
// that collects every body the handle receives.
//
// Thread: main thread only (every script call runs there). A transfer holds
// the calling thread until it ends; the handle starts with the limits of
// scriptHttpLimits() (by default a connect limit of 5 s and an overall limit
// of 60 s, which scripts may change, and a body cap of io::http_max_body
// bytes, which they may not). Options that switch off certificate or host
// verification are refused with a log line.
// Ownership: the handle and the buffer belong to these functions; scripts
// only see texts copied out of the buffer.
#pragma once

#include <cstdint>

#include "foundation/io/http_transfer.h"

namespace zelko {

// What every new handle starts with: seconds to connect, seconds for the
// whole transfer, and the most body bytes kept (a larger body fails the
// transfer). Settings so that a program or a test can change them; any thread.
struct script_http_limits {
  long connect_timeout = io::http_connect_timeout;
  long overall_timeout = io::http_fetch_timeout;
  int64_t max_body = io::http_max_body;
};
script_http_limits scriptHttpLimits();
void setScriptHttpLimits(const script_http_limits& limits);

// Creates the handle and an empty result buffer; an earlier pair is freed.
void pCurlEasyInit();
// Sets a number option (libcurl long or file-size option); options of other
// kinds, options that switch off verification, and calls without a handle,
// are ignored.
void pCurlEasySetoptInt(int option, int value);
// Sets a text option (libcurl copies it; CURLOPT_POSTFIELDS is copied as
// CURLOPT_COPYPOSTFIELDS); options of other kinds are ignored.
void pCurlEasySetoptStr(int option, const char* value);
// Sets a pointer option; only the options published to the scripts (the
// CURLOPT_ constants) are accepted.
void pCurlEasySetoptPtr(int option, void* value);
// Runs the transfer into the result buffer; libcurl's result code, or 2
// (CURLE_FAILED_INIT) without a handle.
int pCurlEasyPerform();
// The bytes received so far as a C text; null without a buffer or bytes.
const char* pCurlEasyGetData();
// The last response code; 0 without a handle.
int pCurlEasyCode();
// Frees the handle and the result buffer.
void pCurlEasyCleanup();

}  // namespace zelko
