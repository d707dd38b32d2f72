// The HTTP file system: the read-only kind of file system mounted for texts
// that begin with "httpfs:". The rest of the text is a remote folder under
// the process-wide base URL; each file is fetched over HTTP when it is
// opened, and, while the process-wide I/O server handle is set, a copy is
// kept under "tmp:<root>/<file>" stamped with the remote file's time and
// reused while the remote file is not newer.
//
// Threads: opens run their transfers on the calling thread (the main thread
// or a loader worker); each request has its own libcurl handle, so several
// threads may open at once. The two settings are set before HTTP mounts are
// used; they are guarded, so a late change is safe too.
// Ownership: counted like every file system (the I/O server's mount lists
// and path cache hold it). The I/O server handle is a counted reference.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/buffer.h"
#include "foundation/io/rooted_filesystem.h"
#include "foundation/text.h"

namespace zelko::io {

class pIOServer;

class pHttpFS : public read_only_filesystem<rooted_filesystem> {
 public:
  // root = the text after its 7-character prefix; contacts nothing.
  bool init(const char* mount, const char* text) override;
  // check false: whether mtime is not 0 (nothing is contacted). check true:
  // whether the stored copy is there (false without an I/O server handle).
  bool exist(const char* file, int32_t mtime, bool check) override;
  // The stored copy when it is at least as new as the remote file, else the
  // remote file (stored as the new copy). Null when neither can be had.
  pPtr<pBuffer> open(const char* file, int32_t hint) override;

  // The remote file's time from a HEAD request (Unix seconds, cut to 32
  // bits): 0 when the request fails, 0xFFFFFFFF when the server names none.
  static uint32_t remoteFileTime(const std::string& url);
  // A GET: a new buffer with the body of a 200 answer, rewound, or null.
  static pPtr<pBuffer> fetch(const std::string& url);

  // The URL text placed in front of every request ("" at start).
  static void setBaseUrl(const char* url);
  static std::string getBaseUrl();
  // The I/O server through which copies are stored; null forgets it.
  static void setIOServer(pIOServer* server);
  static pPtr<pIOServer> getIOServer();
};

}  // namespace zelko::io
