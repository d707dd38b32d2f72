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

namespace zelko::shell {

// This file's registration slots; the subsystem's install function calls it.
void fill_payment_slots(script::script_api& api) {
  api.fill("zelko::pPayment", zelko::bind_pPayment);
}

}  // namespace zelko::shell
