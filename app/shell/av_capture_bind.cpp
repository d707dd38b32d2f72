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

ZELKO_REGISTRATION_SLOT("zelko::av::pAVCapture", zelko::av::bind_pAVCapture)
