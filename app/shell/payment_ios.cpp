/*
 * Store-backed payments: pPaymentIOS forwards to one IAPProductMgr. The manager serves
 * product-info requests one at a time and payments one at a time against the platform store.
 * Finished transactions reach it as batches through a store observer, which is not set while the
 * SDK bridge takes payments; in that case payProduct goes to the bridge instead. Every store
 * callback captures generation_, and reset bumps it, so answers to work from before a reset are
 * dropped. Results reach scripts through g_instance's onGetProductInfo and onPayProductFinish.
 */
#include "app/shell/payment_ios.h"

#include <openssl/evp.h>

#include <cstdio>
#include <deque>
#include <map>
#include <vector>

#include "app/shell/sdk_interface.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/store.h"

namespace zelko {

namespace {

sdk::pIOSSdkInterface* bridge() { return sdk::pIOSSdkVrq::instance(); }

// Each pPaymentIOS constructor overwrites this, so transactions report to the latest one made.
pPaymentIOS* g_instance = nullptr;

// Serves product requests and payments against the store.
class IAPProductMgr {
 public:
  // Registered once until reset clears observing_; skipped while the bridge takes payments.
  void ensureObserver() {
    if (observing_ || bridge()->takesPayment()) return;
    observing_ = true;
    unsigned gen = generation_;
    platform::store_set_observer([this, gen](const std::vector<platform::store_transaction>& batch) {
      if (gen == generation_) updatedTransactions(batch);
    });
  }

  void addInfoRequest(std::vector<std::string> ids, pPayment* host, int sid) {
    requests_.push_back({std::move(ids), host, sid});
    // When a request is already in flight, this one waits until that answer or failure serves the
    // next.
    if (!serving_) handleRequest();
  }

  bool addPayRequest(const std::string& pid, pPayment* host, int sid) {
    log_message("payment", "add pay request------------------- sessionId: %d, productId: %s", sid,
                pid.c_str());
    // A product can be paid for only after an info request has returned it; otherwise the failure
    // is reported at once and the call returns false.
    if (!productMap_.count(pid)) {
      host->onPayProductFinish(sid, -1, "no such product", "");
      log_message("payment", "can't find product %s", pid.c_str());
      return false;
    }
    // Ids come from one rising counter and the map is ordered, so payments start in request order.
    payQueue_[sid] = pid;
    handlePayment();
    log_message("payment", "add pay request done-------------------");
    return true;
  }

  const platform::store_product* product(const std::string& pid) const {
    auto it = productMap_.find(pid);
    return it == productMap_.end() ? nullptr : &it->second;
  }

  // Pending requests and payments are dropped without callbacks; the observer is registered again
  // on the next manager() call.
  void reset() {
    ++generation_;
    productMap_.clear();
    requests_.clear();
    serving_ = false;
    payQueue_.clear();
    curPaySid_ = 0;
    curPayProduct_.clear();
    curPayment_ = 0;
    observing_ = false;
  }

 private:
  struct info_request {
    std::vector<std::string> ids;
    pPayment* host;  // the platform object: lives for the whole run
    int sid;
  };

  void handleRequest() {
    if (requests_.empty()) {
      serving_ = false;
      return;
    }
    serving_ = true;
    info_request req = requests_.front();
    requests_.pop_front();
    unsigned gen = generation_;
    platform::store_request_products(
        req.ids,
        [this, gen, req](const std::vector<platform::store_product>& products,
                         const std::vector<std::string>& invalid) {
          if (gen == generation_) didReceiveResponse(req, products, invalid);
        },
        [this, gen, req](int code, const std::string& message) {
          if (gen == generation_) didFail(req, code, message);
        });
  }

  void didReceiveResponse(const info_request& req, const std::vector<platform::store_product>& products,
                          const std::vector<std::string>& invalid) {
    for (const auto& p : products) {
      // Returned products overwrite older entries; ids the store calls invalid are removed.
      productMap_[p.id] = p;
      log_message("payment", "product: [id=%s, price=%d, localized_price=%s] -----------", p.id.c_str(),
                  static_cast<int>(p.price), p.localized_price.c_str());
    }
    for (const auto& id : invalid) {
      productMap_.erase(id);
      log_message("payment", "invalid product id: [%s] -------------", id.c_str());
    }
    log_message("payment", "notify product info come %d --------------", req.sid);
    unsigned gen = generation_;
    req.host->onGetProductInfo(req.sid, 0, "ok");
    // If the callback changed generation_, a reset happened and the cleared queue must not be
    // served from here.
    if (gen == generation_) handleRequest();
  }

  // A failed request is reported with the store's code, then the next
  // request is served, so later requests never wait behind it.
  void didFail(const info_request& req, int code, const std::string& message) {
    log_message("payment", "product request %d failed: %d %s", req.sid, code, message.c_str());
    unsigned gen = generation_;
    // A code of 0 is turned into 1, so a failure never looks like the 0 "ok" of a successful
    // response.
    req.host->onGetProductInfo(req.sid, code ? code : 1, message.c_str());
    if (gen == generation_) handleRequest();
  }

  // Hands the next waiting payment to the store, once none is in flight.
  void handlePayment() {
    // Only one payment is with the store at a time.
    if (curPaySid_ != 0) return;
    if (payQueue_.empty()) {
      std::printf("empyt pay queue ----- ");
      std::fflush(stdout);
      return;
    }
    auto first = payQueue_.begin();
    curPaySid_ = first->first;
    curPayProduct_ = first->second;
    payQueue_.erase(first);
    // The handle the store returns identifies this payment's transaction in completeTransaction.
    curPayment_ = platform::store_add_payment(curPayProduct_);
  }

  void updatedTransactions(const std::vector<platform::store_transaction>& batch) {
    for (const auto& t : batch) {
      switch (t.state) {
        case platform::store_purchased: completeTransaction(t, true); break;
        case platform::store_failed: completeTransaction(t, false); break;
        case platform::store_restored: restoreTransaction(t); break;
        default: break;
      }
      std::printf("handled one transaction, state=%d, pid=%s\n", t.state, t.product.c_str());
      std::fflush(stdout);
    }
    // Once a batch is handled, the next queued payment can start.
    handlePayment();
  }

  void completeTransaction(const platform::store_transaction& t, bool success) {
    std::string receipt = encodeWithBase64(t.receipt.data(), t.receipt.size());
    // Only the transaction of the payment in flight (its product, from this
    // run's payment) ends it; any other is one the store replays from an
    // earlier launch.
    bool in_flight = curPaySid_ != 0 && t.product == curPayProduct_ && t.payment == curPayment_;
    // sid is captured before the in-flight slot is cleared.
    int sid = curPaySid_;
    if (in_flight) {
      curPaySid_ = 0;
      curPayProduct_.clear();
    }
    pPaymentIOS* host = g_instance;
    if (success && in_flight) {
      log_message("payment", "[completeTransaction] pay success!");
      if (host) host->onPayProductFinish(sid, 10000, t.product.c_str(), receipt.c_str());
    } else if (success) {
      log_message("payment", "[completeTransaction] pay success for previous launch");
      // A replayed success has no session, so it reports -1; a failed transaction that is not in
      // flight reports nothing.
      if (host) host->onPayProductFinish(-1, 9999, t.product.c_str(), receipt.c_str());
    } else if (in_flight) {
      log_message("payment", "[completeTransaction] pay failed: %d", t.error_code);
      if (host) host->onPayProductFinish(sid, t.error_code, "", "");
    }
    // Every purchased or failed transaction is finished, whether or not it was reported.
    platform::store_finish_transaction(t.id);
  }

  void restoreTransaction(const platform::store_transaction& t) {
    std::string receipt = encodeWithBase64(t.receipt.data(), t.receipt.size());
    // Restores report -1 with the original product's id.
    if (g_instance) g_instance->onPayProductFinish(-1, 9999, t.original_product.c_str(), receipt.c_str());
    platform::store_finish_transaction(t.id);
  }

  std::map<std::string, platform::store_product> productMap_;
  std::deque<info_request> requests_;
  bool serving_ = false;
  std::map<int, std::string> payQueue_;
  int curPaySid_ = 0;
  std::string curPayProduct_;
  int64_t curPayment_ = 0;
  bool observing_ = false;
  unsigned generation_ = 0;
};

IAPProductMgr* g_mgr = nullptr;  // made once, kept for the whole run

IAPProductMgr* manager() {
  if (!g_mgr) g_mgr = new IAPProductMgr();
  // Called on every use, so after a reset the next use registers the observer again.
  g_mgr->ensureObserver();
  return g_mgr;
}

pPayment* make_platform_payment() { return new pPaymentIOS(); }

// The store's object is what newPayment gives.
const bool g_factory_installed = (pPayment::setFactory(&make_platform_payment), true);

}  // namespace

std::string encodeWithBase64(const void* bytes, size_t length) {
  if (length == 0) return "";
  // 4 output bytes per 3 input bytes, rounded up, plus one for the NUL EVP_EncodeBlock writes. For
  // 5 bytes the buffer is 9 and n is 8.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          static_cast<const unsigned char*>(bytes), static_cast<int>(length));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

pPaymentIOS::pPaymentIOS() {
  g_instance = this;
  manager();
}

pPaymentIOS* pPaymentIOS::current() { return g_instance; }

void pPaymentIOS::initPayment() { manager(); }

int pPaymentIOS::reqProductInfos(const char* product_ids) {
  std::vector<std::string> ids;
  std::string all = or_empty(product_ids);
  size_t start = 0;
  // Split on ';': "a;b" gives {"a","b"}, and null or "" gives {""}.
  for (size_t sep; (sep = all.find(';', start)) != std::string::npos; start = sep + 1) {
    ids.push_back(all.substr(start, sep - start));
  }
  ids.push_back(all.substr(start));  // a trailing ";" adds the empty id
  log_message("payment", "add req product info ------- size %zu ", ids.size());
  int sid = nextSessionId();
  log_message("payment", "sessionId %d ------------", sid);
  manager()->addInfoRequest(std::move(ids), this, sid);
  return sid;
}

int pPaymentIOS::payProduct(const char* product_id, int total, int count, const char* param) {
  if (bridge()->takesPayment()) {
    // The result reaches the scripts through the application's
    // onSDKPayOrderFinish; a refused payment gives -1 at once.
    return bridge()->payProduct(product_id, total, count, param) ? 0 : -1;
  }
  int sid = nextSessionId();
  log_message("payment", "add req product pay ------- size %s", or_empty(product_id));
  // An unknown product has already had its failure callback, so only -1 remains to return.
  return manager()->addPayRequest(or_empty(product_id), this, sid) ? sid : -1;
}

bool pPaymentIOS::canMakePurchase() {
  if (bridge()->takesPayment()) return true;
  return platform::store_can_make_payments();
}

pValue* pPaymentIOS::getProductInfo(const char* product_id) {
  if (!product_id) return nullptr;
  const platform::store_product* p = manager()->product(product_id);
  if (!p) return nullptr;
  // Owned by the caller.
  pValue* v = new pValue(objectValue);
  (*v)["pid"] = pValue(product_id);
  (*v)["price"] = pValue(static_cast<int>(p->price));
  (*v)["localizedPrice"] = pValue(p->localized_price);
  return v;
}

void pPaymentIOS::recordPurchase(const char* product, float price, const char* currency,
                                 const char* pay_type) {
  bridge()->recordPayment(or_empty(product), or_empty(currency), or_empty(pay_type), price);
}

void reset_payment_manager() {
  if (g_mgr) g_mgr->reset();
  // The next session id after this is 1 again.
  pPayment::resetSessionIds();
}

}  // namespace zelko
