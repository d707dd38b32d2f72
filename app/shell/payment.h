// The scripts' payment object. This base class is what a script gets when it
// constructs zelko.pPayment itself: it answers every request with "not
// support" through the script callbacks. newPayment gives the platform's
// payment object (the store), made once and kept for the whole run.
//
// Callbacks reach the object's own script methods "onGetProductInfo" and
// "onPayProductFinish"; nothing happens when no script holds the object.
// Ownership: scripts share objects they construct; the platform object is
// owned by the platform and never given to a script to own.
// Threads: main thread only. Amounts in the store's smallest unit (cents).
#pragma once

#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

class pValue;

class pPayment : public script::pScriptable {
 public:
  pPayment() = default;
  ~pPayment() override = default;

  // Asks the store for product details; the answer comes through
  // onGetProductInfo. Returns the request's session id (-1: refused).
  virtual int reqProductInfos(const char* product_ids);
  // Starts a purchase; the answer comes through onPayProductFinish.
  virtual int payProduct(const char* product_id, int total, int count, const char* param);
  virtual void initPayment();
  virtual bool canMakePurchase();
  // A new JSON object describing the product (the caller owns it), or null.
  virtual pValue* getProductInfo(const char* product_id);
  virtual void recordPurchase(const char* product, float price, const char* currency,
                              const char* pay_type);

  void onGetProductInfo(int session, int code, const char* message);
  void onPayProductFinish(int session, int code, const char* message, const char* receipt);

  // The session id of the next request: a run-wide counter from 1, shared
  // by product requests and payments.
  static int nextSessionId();
  // Starts the counter at 1 again; for tests.
  static void resetSessionIds();

  // The platform's payment object, made on the first call.
  static pPayment* newPayment();

  // What newPayment makes; a store implementation installs its own before
  // the first call. Null restores the base class.
  using factory = pPayment* (*)();
  static void setFactory(factory make);
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pPayment, void)
