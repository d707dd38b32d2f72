// The platform's payment object: product information from the store, and
// payments through the channel SDK bridge when the channel takes them, else
// through the store's payment queue. One instance, made by
// pPayment::newPayment and kept for the whole run.
//
// The manager behind it serves product requests one at a time (a failed
// request reports a non-zero code and the next one starts), keeps payments
// in session-id order and hands the next one to the store only when the
// one in flight has ended. A store transaction ends the payment in flight
// only when it is for that payment's product; any other is a replay from an
// earlier launch. Receipts are never logged.
// Main thread only.
#pragma once

#include <string>

#include "app/shell/payment.h"

namespace zelko {

class pPaymentIOS : public pPayment {
 public:
  pPaymentIOS();

  int reqProductInfos(const char* product_ids) override;
  int payProduct(const char* product_id, int total, int count, const char* param) override;
  void initPayment() override;
  bool canMakePurchase() override;
  pValue* getProductInfo(const char* product_id) override;
  void recordPurchase(const char* product, float price, const char* currency,
                      const char* pay_type) override;

  // The one instance (null before newPayment made it).
  static pPaymentIOS* current();
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string encodeWithBase64(const void* bytes, size_t length);

// Drops the manager's queues and product map and makes the next
// session id 1 again; for tests.
void reset_payment_manager();

}  // namespace zelko

