// Script class zelko.av.pAVCapture.
#include "app/shell/av_capture.h"
#include "foundation/scripting/registration.h"

namespace zelko::av {
namespace {

void bind_pAVCapture(script::registrar& r) {
  r.cls<pAVCapture>()
      .creator()
      .member<&pAVCapture::captureQRCode>("captureQRCode")
      .member<&pAVCapture::genQRCodeImage>("genQRCodeImage")
      .static_fn<&pAVCapture::instance>("instance");
}

}  // namespace
}  // namespace zelko::av

namespace zelko::shell {

// This file's registration slots; the subsystem's install function calls it.
void fill_av_capture_slots(script::script_api& api) {
  api.fill("zelko::av::pAVCapture", zelko::av::bind_pAVCapture);
}

}  // namespace zelko::shell
