/*
 * Base payment object: every request answers at once with "not support" through the script
 * callbacks and returns -1. Each callback looks up its script method once and invokes it on this
 * object. newPayment builds a single platform object through the installed factory. The factory,
 * that object and the session counter are file-level state.
 */
#include "app/shell/payment.h"

#include "foundation/scripting/builders.h"

namespace zelko {

namespace {
pPayment::factory g_factory = nullptr;
pPayment* g_platform_payment = nullptr;  // kept for the whole run
int g_next_session = 1;
}  // namespace

// The counter is post-incremented: the first id is 1, the next is 2.
int pPayment::nextSessionId() { return g_next_session++; }
void pPayment::resetSessionIds() { g_next_session = 1; }

int pPayment::reqProductInfos(const char*) {
  // The callback fires before the return, so the script has its answer before it sees -1.
  onGetProductInfo(-1, -1, "not support");
  return -1;
}

int pPayment::payProduct(const char*, int, int, const char*) {
  onPayProductFinish(-1, -1, "not support", "");
  return -1;
}

void pPayment::initPayment() {}

bool pPayment::canMakePurchase() { return true; }

pValue* pPayment::getProductInfo(const char*) { return nullptr; }

void pPayment::recordPurchase(const char*, float, const char*, const char*) {}

void pPayment::onGetProductInfo(int session, int code, const char* message) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pPayment", "onGetProductInfo", &pPayment::onGetProductInfo);
  invoke_script(pi, nullptr, session, code, message);
}

void pPayment::onPayProductFinish(int session, int code, const char* message, const char* receipt) {
  static script::proc_info* pi = script::detail::t_proc_info_impl("pPayment", "onPayProductFinish",
                                                                  &pPayment::onPayProductFinish);
  invoke_script(pi, nullptr, session, code, message, receipt);
}

pPayment* pPayment::newPayment() {
  if (!g_platform_payment) {
    // The extra reference is never released, so the object lasts for the whole run.
    g_platform_payment = g_factory ? g_factory() : new pPayment();
    g_platform_payment->add_ref();  // the platform's own count: never released
    g_platform_payment->initPayment();
  }
  return g_platform_payment;
}

void pPayment::setFactory(factory make) { g_factory = make; }

}  // namespace zelko
