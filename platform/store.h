// The application store, as a local stand-in. Its catalogue and outcomes come
// from "store.json" in the Documents folder (docs/store.md): the products
// and prices, whether payments are allowed, which product requests fail,
// the outcome of each product's purchase, and the transactions left
// unfinished by an earlier launch, replayed when the observer is set.
//
// Answers come through the main loop, never inside the call that asked:
// product requests answer with the products or an error; payments answer
// with a batch of transaction updates given to the observer. Calls are
// logged under "store"; receipts never are. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelko::platform {

struct store_product {
  std::string id;
  double price = 0;             // in the currency's units (6.99)
  std::string localized_price;  // currency symbol and price without decimals ("¥7")
};

enum store_transaction_state { store_purchased = 1, store_failed = 2, store_restored = 3 };

struct store_transaction {
  int64_t id = 0;
  int state = store_purchased;
  std::string product;           // the product paid for
  std::string original_product;  // restored: the product of the original purchase
  int error_code = 0;            // failed: the store's error code
  std::string receipt;           // the receipt bytes (empty when failed)
  int64_t payment = 0;           // the store_add_payment that made it; 0 for
                                 // transactions of an earlier launch
};

using store_products_ok =
    std::function<void(const std::vector<store_product>& products, const std::vector<std::string>& invalid)>;
using store_products_failed = std::function<void(int code, const std::string& message)>;
using store_observer = std::function<void(const std::vector<store_transaction>& batch)>;

// Reads the catalogue again and forgets the observer and open transactions.
void store_reload();

bool store_can_make_payments();

// Asks for the products of ids; one handler runs on a later main-loop turn.
void store_request_products(const std::vector<std::string>& ids, store_products_ok ok,
                            store_products_failed failed);

// Sets the observer of transaction updates. The first time, the transactions
// an earlier launch left unfinished are replayed to it as one batch.
void store_set_observer(store_observer observer);

// Queues a payment for one unit of a product; its transaction reaches the
// observer as a batch of its own. Returns the payment's id.
int64_t store_add_payment(const std::string& product_id);

// Ends a transaction: the store forgets it.
void store_finish_transaction(int64_t id);

// Transactions handed out and not finished yet.
size_t store_unfinished_count();

}  // namespace zelko::platform
