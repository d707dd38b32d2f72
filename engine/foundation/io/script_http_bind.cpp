// The scripts' HTTP request functions (globals) and the libcurl option
// numbers they take (global constants, no enumeration table).
#include <curl/curl.h>

#include "foundation/io/script_http.h"
#include "foundation/scripting/registration.h"

namespace {

// Registers each pCurlEasy* function as a script global under its own C++ name, chaining every
// call on the registrar that the previous one returns.
void bind_curl_globals(zelko::script::registrar& r) {
  r.global<&zelko::pCurlEasyInit>("pCurlEasyInit")
      .global<&zelko::pCurlEasySetoptInt>("pCurlEasySetoptInt")
      .global<&zelko::pCurlEasySetoptStr>("pCurlEasySetoptStr")
      .global<&zelko::pCurlEasySetoptPtr>("pCurlEasySetoptPtr")
      .global<&zelko::pCurlEasyPerform>("pCurlEasyPerform")
      .global<&zelko::pCurlEasyGetData>("pCurlEasyGetData")
      .global<&zelko::pCurlEasyCode>("pCurlEasyCode")
      .global<&zelko::pCurlEasyCleanup>("pCurlEasyCleanup");
}

void bind_curl_constants(zelko::script::registrar& r) {
  // The values come from curl.h as compiled in, so scripts hand libcurl's own option numbers to
  // the setopt globals rather than numbers of their own.
  r.constant("CURLOPT_FRESH_CONNECT", CURLOPT_FRESH_CONNECT)
      .constant("CURLOPT_CONNECTTIMEOUT", CURLOPT_CONNECTTIMEOUT)
      .constant("CURLOPT_USERAGENT", CURLOPT_USERAGENT)
      .constant("CURLOPT_BUFFERSIZE", CURLOPT_BUFFERSIZE)
      .constant("CURLOPT_LOW_SPEED_LIMIT", CURLOPT_LOW_SPEED_LIMIT)
      .constant("CURLOPT_LOW_SPEED_TIME", CURLOPT_LOW_SPEED_TIME)
      .constant("CURLOPT_AUTOREFERER", CURLOPT_AUTOREFERER)
      .constant("CURLOPT_FOLLOWLOCATION", CURLOPT_FOLLOWLOCATION)
      .constant("CURLOPT_WRITEDATA", CURLOPT_WRITEDATA)
      .constant("CURLOPT_URL", CURLOPT_URL)
      .constant("CURLOPT_POST", CURLOPT_POST)
      .constant("CURLOPT_POSTFIELDS", CURLOPT_POSTFIELDS)
      .constant("CURLOPT_WRITEFUNCTION", CURLOPT_WRITEFUNCTION);
}

}  // namespace

namespace zelko::io {

// This file's registration slots; the subsystem's install function calls it.
void fill_script_http_slots(script::script_api& api) {
  // Each binder is handed to the API under its slot name rather than called here, so it runs with
  // whatever registrar that slot is filled with.
  api.fill("globals.curl", bind_curl_globals);
  api.fill("constants.curlopt", bind_curl_constants);
}

}  // namespace zelko::io
