// zelko::io::pHttpDownloader for the scripts: created empty, started with
// downloadUrl, answered through the script method "onFinish".
#include "foundation/io/http_downloader.h"
#include "foundation/scripting/registration.h"

namespace {

void bind_http_downloader(zelko::script::registrar& r) {
  using zelko::io::pHttpDownloader;
  r.cls<pHttpDownloader>().creator().member<&pHttpDownloader::downloadUrl>("downloadUrl");
}

}  // namespace

namespace zelko::io {

// This file's registration slots; the subsystem's install function calls it.
void fill_http_downloader_slots(script::script_api& api) {
  api.fill("zelko::io::pHttpDownloader", bind_http_downloader);
}

}  // namespace zelko::io
