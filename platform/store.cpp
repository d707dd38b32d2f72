/*
 * Keeps one global catalogue, filled from store.json the first time any entry point calls
 * current() and rebuilt whole by store_reload. Product requests and payments build their answers
 * at call time and hand them to post_to_main, so handlers run on a later main-loop turn. Every
 * transaction, replayed or paid, takes the next id from one counter and stays in the unfinished
 * set until store_finish_transaction erases it. Replay transactions are built during the reload
 * and delivered once, to the first observer set after it.
 */
#include "platform/store.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "foundation/log.h"
#include "platform/main_queue.h"
#include "platform/standin_config.h"

namespace zelko::platform {

namespace {

const char* kTag = "store";

// Outcome of one product's purchase; the defaults (purchased, code 0) apply to a product that
// "purchases" does not name.
struct purchase_rule {
  int state = store_purchased;
  int code = 0;
};

struct catalogue {
  bool loaded = false;
  bool can_pay = true;
  std::map<std::string, store_product> products;
  std::set<std::string> failing_ids;
  int request_error_code = 1;
  std::string request_error_message = "product request failed";
  std::map<std::string, purchase_rule> purchases;
  std::vector<store_transaction> replay;
  store_observer observer;
  bool replayed = false;
  // Restarts from 1000001 on each reload, since store_reload replaces the whole catalogue.
  int64_t next_transaction = 1000001;
  // Pre-incremented, so the first payment is 1 and 0 stays free for replayed transactions.
  int64_t next_payment = 0;
  std::set<int64_t> unfinished;
};

catalogue g;

catalogue& current() {
  // Lazy load: any entry point called before store_reload reads the file first.
  if (!g.loaded) store_reload();
  return g;
}

std::string localize(double price, const std::string& symbol) {
  // No decimals, rounded to the nearest (ties to even), like a currency
  // formatter limited to whole units.
  char buffer[64];
  // 6.99 with "¥" gives "¥7"; 2.5 with "$" gives "$2", because nearbyint uses the default
  // round-to-nearest-even mode.
  std::snprintf(buffer, sizeof buffer, "%s%.0f", symbol.c_str(), std::nearbyint(price));
  return buffer;
}

std::string fake_receipt(int64_t id, const std::string& product) {
  return "{\"store\":\"zelko-local\",\"transaction\":\"" + std::to_string(id) + "\",\"product\":\"" +
         product + "\"}";
}

int state_of(const std::string& name) {
  if (name == "purchased") return store_purchased;
  if (name == "failed") return store_failed;
  if (name == "restored") return store_restored;
  // 0 marks an unknown name, which the replay reader skips.
  return 0;
}

store_transaction make_transaction(int state, const std::string& product, int code) {
  store_transaction t;
  t.id = g.next_transaction++;
  t.state = state;
  t.product = product;
  if (state == store_restored) t.original_product = product;
  // Failed transactions carry the error code and no receipt; purchased and restored ones get a
  // receipt and no code.
  if (state == store_failed) {
    t.error_code = code;
  } else {
    t.receipt = fake_receipt(t.id, product);
  }
  // Failed transactions count as unfinished too, until they are finished.
  g.unfinished.insert(t.id);
  return t;
}

void deliver(std::vector<store_transaction> batch) {
  // The batch is captured by value, so the queued call owns its copy.
  post_to_main([batch] {
    for (const auto& t : batch) {
      log_message(kTag, "[transaction %lld] %s, state %d", static_cast<long long>(t.id), t.product.c_str(),
                  t.state);
    }
    // The observer is read when the turn runs, not when the batch was queued; the copy stays alive
    // even if the call replaces g.observer, for instance through store_reload.
    store_observer observer = g.observer;
    if (observer) observer(batch);
  });
}

}  // namespace

void store_reload() {
  // loaded is set before the file is read, so a missing or broken file still counts as loaded,
  // with defaults: payments allowed and no products.
  g = catalogue();
  g.loaded = true;
  pValue root;
  if (!read_standin_file(kTag, "store.json", root)) return;
  g.can_pay = member_bool(root, "can_make_payments", true);
  const pValue& products = root["products"];
  if (products.type() == arrayValue) {
    for (unsigned i = 0; i < products.size(); ++i) {
      const pValue& p = products[static_cast<int>(i)];
      std::string id = member_text(p, "id", "");
      if (id.empty()) {
        log_message(kTag, "[products %u] no id; skipped", i);
        continue;
      }
      store_product product;
      product.id = id;
      product.price = member_number(p, "price", 0);
      product.localized_price = localize(product.price, member_text(p, "currency_symbol", "$"));
      // A repeated id replaces the earlier entry.
      g.products[id] = product;
    }
  }
  const pValue& failing = root["failing_requests"];
  if (failing.type() == arrayValue) {
    for (unsigned i = 0; i < failing.size(); ++i) {
      const pValue& v = failing[static_cast<int>(i)];
      if (v.isString()) g.failing_ids.insert(v.asString());
    }
  }
  const pValue& error = root["request_error"];
  g.request_error_code = member_int(error, "code", 1);
  // A code of 0 in the file becomes 1, so the failure handler never gets 0.
  if (g.request_error_code == 0) g.request_error_code = 1;  // a failure always has a code
  g.request_error_message = member_text(error, "message", "product request failed");
  const pValue& purchases = root["purchases"];
  if (purchases.type() == objectValue) {
    for (const std::string& id : purchases.getMemberNames()) {
      const pValue& rule = purchases[id];
      purchase_rule r;
      // A rule is either a string or an object with "result"; any result but "failed" counts as
      // purchased, and the code defaults to 2.
      std::string result = rule.isString() ? rule.asString() : member_text(rule, "result", "purchased");
      r.state = result == "failed" ? store_failed : store_purchased;
      r.code = member_int(rule, "code", 2);
      g.purchases[id] = r;
    }
  }
  const pValue& replay = root["replay_at_start"];
  if (replay.type() == arrayValue) {
    for (unsigned i = 0; i < replay.size(); ++i) {
      const pValue& t = replay[static_cast<int>(i)];
      int state = state_of(member_text(t, "state", "purchased"));
      std::string product = member_text(t, "product", "");
      if (!state || product.empty()) {
        log_message(kTag, "[replay_at_start %u] needs a product and a known state; skipped", i);
        continue;
      }
      g.replay.push_back(make_transaction(state, product, member_int(t, "code", 2)));
    }
  }
  log_message(kTag, "[catalogue] %zu products, %zu transactions to replay, payments %s",
              g.products.size(), g.replay.size(), g.can_pay ? "allowed" : "not allowed");
}

bool store_can_make_payments() { return current().can_pay; }

void store_request_products(const std::vector<std::string>& ids, store_products_ok ok,
                            store_products_failed failed) {
  catalogue& c = current();
  log_message(kTag, "[products] request for %zu ids", ids.size());
  bool fails = false;
  // One failing id fails the whole request, and no products are returned for the others.
  for (const auto& id : ids) fails = fails || c.failing_ids.count(id);
  if (fails) {
    int code = c.request_error_code;
    std::string message = c.request_error_message;
    post_to_main([failed, code, message] {
      log_message(kTag, "[products] request failed: %d %s", code, message.c_str());
      if (failed) failed(code, message);
    });
    return;
  }
  std::vector<store_product> found;
  std::vector<std::string> invalid;
  // Ids missing from the catalogue go to invalid in request order; a repeated id appears once per
  // occurrence.
  for (const auto& id : ids) {
    auto it = c.products.find(id);
    if (it != c.products.end()) {
      found.push_back(it->second);
    } else {
      invalid.push_back(id);
    }
  }
  post_to_main([ok, found, invalid] {
    if (ok) ok(found, invalid);
  });
}

void store_set_observer(store_observer observer) {
  catalogue& c = current();
  c.observer = std::move(observer);
  // Replay runs only once per reload; setting the observer again only replaces it.
  if (!c.replayed && !c.replay.empty()) {
    c.replayed = true;
    deliver(c.replay);
  }
}

int64_t store_add_payment(const std::string& product_id) {
  catalogue& c = current();
  purchase_rule rule;
  auto it = c.purchases.find(product_id);
  if (it != c.purchases.end()) rule = it->second;
  // When payments are not allowed, this overrides any rule for the product.
  if (!c.can_pay) rule = {store_failed, 4};  // payments not allowed on this device
  int64_t payment = ++c.next_payment;
  log_message(kTag, "[payment %lld] %s queued", static_cast<long long>(payment), product_id.c_str());
  store_transaction t = make_transaction(rule.state, product_id, rule.code);
  // Set after make_transaction, which leaves payment 0, as replayed transactions keep it.
  t.payment = payment;
  deliver({t});
  return payment;
}

void store_finish_transaction(int64_t id) {
  catalogue& c = current();
  // An unknown or already finished id is ignored without a log line.
  if (c.unfinished.erase(id)) {
    log_message(kTag, "[transaction %lld] finished", static_cast<long long>(id));
  }
}

size_t store_unfinished_count() { return current().unfinished.size(); }

}  // namespace zelko::platform
