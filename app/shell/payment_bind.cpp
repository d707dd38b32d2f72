// Script class zelko.pPayment.
#include "app/shell/payment.h"
#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"

namespace zelko {
namespace {

void bind_pPayment(script::registrar& r) {
  r.cls<pPayment>()
      .creator()
      .virtual_member<&pPayment::reqProductInfos>("reqProductInfos")
      .virtual_member<&pPayment::getProductInfo>("getProductInfo", true)
      .virtual_member<&pPayment::payProduct>("payProduct")
      .virtual_member<&pPayment::canMakePurchase>("canMakePurchase")
      .virtual_member<&pPayment::recordPurchase>("recordPurchase")
      .static_fn<&pPayment::newPayment>("newPayment");
}

}  // namespace
}  // namespace zelko

ZELKO_REGISTRATION_SLOT("zelko::pPayment", zelko::bind_pPayment)
