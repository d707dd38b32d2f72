#include "platform/channel_sdk.h"

#include <vector>

#include "foundation/log.h"
#include "platform/analytics.h"
#include "platform/main_queue.h"
#include "platform/standin_config.h"

namespace zelko::platform {

namespace {

const char* kTag = "channel sdk";

// The defaults here are what every call answers when no scenario file can be read.
struct scenario {
  bool loaded = false;
  bool takes_payment = true;
  bool handles_url = false;
  bool login_ok = true;
  std::string login_values[3] = {"10001", "test-token", "test-session"};
  std::vector<std::string> payments;  // outcomes in order; the last one repeats
  size_t next_payment = 0;
};

// Shared by every call; loaded stays false until the first read, so the file is read only once
// unless reloaded.
scenario g;

scenario& current() {
  if (!g.loaded) channel_sdk_reload();
  return g;
}

std::string next_payment_outcome() {
  scenario& s = current();
  if (s.payments.empty()) return "success";
  // The index is clamped to the last outcome. With ["failure","success"], the first call fails and
  // the second and every later call succeed, while next_payment keeps counting.
  size_t i = s.next_payment < s.payments.size() ? s.next_payment : s.payments.size() - 1;
  ++s.next_payment;
  return s.payments[i];
}

}  // namespace

void channel_sdk_reload() {
  // Starting from a fresh scenario drops old outcomes and restarts the cursor. loaded is set
  // before the read, so a missing file still counts as loaded and the defaults stand.
  g = scenario();
  g.loaded = true;
  pValue root;
  if (!read_standin_file(kTag, "channel_sdk.json", root)) return;
  g.takes_payment = member_bool(root, "takes_payment", true);
  g.handles_url = member_bool(root, "handles_url", false);
  const pValue& login = root["login"];
  if (login.type() == objectValue) {
    // Any result other than "success" makes every login fail.
    g.login_ok = member_text(login, "result", "success") == "success";
    const pValue& values = login["values"];
    if (values.type() == arrayValue) {
      for (int i = 0; i < 3; ++i) {
        const pValue& v = values[i];
        // An integer such as 10001 becomes its decimal text; any value that is neither a string
        // nor an integer becomes empty.
        g.login_values[i] = v.isString() ? v.asString() : (v.isInt() ? std::to_string(v.asInt()) : "");
      }
    }
  }
  const pValue& payments = root["payments"];
  if (payments.type() == arrayValue) {
    for (unsigned i = 0; i < payments.size(); ++i) {
      const pValue& v = payments[static_cast<int>(i)];
      std::string outcome = v.isString() ? v.asString() : "";
      // Non-string entries arrive here as empty text, so they are logged and kept as failure too.
      if (outcome != "success" && outcome != "failure" && outcome != "cancel") {
        log_message(kTag, "[payments %u] unknown outcome \"%s\"; taken as failure", i, outcome.c_str());
        outcome = "failure";
      }
      g.payments.push_back(outcome);
    }
  }
  log_message(kTag, "[scenario] login %s, %zu payment outcomes, takes payments %d",
              g.login_ok ? "succeeds" : "fails", g.payments.size(), g.takes_payment ? 1 : 0);
}

bool channel_sdk_takes_payment() { return current().takes_payment; }

void channel_sdk_open_login(channel_login_ok ok, channel_done failed) {
  scenario& s = current();
  log_message(kTag, "[login] view opened");
  if (s.login_ok) {
    // The values are copied now, so a reload before the posted handler runs does not change what
    // it receives.
    std::string a = s.login_values[0], b = s.login_values[1], c = s.login_values[2];
    post_to_main([ok, a, b, c] {
      log_message(kTag, "[login] succeeded: %s %s %s", mask_secret(a.c_str()).c_str(),
                  mask_secret(b.c_str()).c_str(), mask_secret(c.c_str()).c_str());
      if (ok) ok(a, b, c);
    });
  } else {
    post_to_main([failed] {
      log_message(kTag, "[login] failed");
      if (failed) failed();
    });
  }
}

void channel_sdk_open_payment(const channel_payment& p, channel_done ok, channel_done failed) {
  log_message(kTag, "[payment] view opened: role %s, money %s, server %s, product %s, attach %s",
              p.role_id.c_str(), p.money.c_str(), p.server_id.c_str(), p.product_name.c_str(),
              p.attach.c_str());
  // The outcome is drawn when the view opens, so the order of open calls decides which outcome
  // each one gets.
  std::string outcome = next_payment_outcome();
  post_to_main([outcome, ok, failed] {
    log_message(kTag, "[payment] view closed: %s", outcome.c_str());
    // Both "failure" and "cancel" reach the failed handler.
    if (outcome == "success") {
      if (ok) ok();
    } else if (failed) {
      failed();
    }
  });
}

void channel_sdk_report_role(const std::string& role_id, const std::string& role_name,
                             const std::string& level, const std::string& zone_id,
                             const std::string& zone_name, const std::string& attach) {
  log_message(kTag, "[role] id %s, name %s, level %s, zone %s (%s), attach %s", role_id.c_str(),
              role_name.c_str(), level.c_str(), zone_id.c_str(), zone_name.c_str(), attach.c_str());
}

void channel_sdk_url_handoff(const char* url, const char* source_application) {
  // Null pointers are logged as empty text, and long addresses are cut to 200 and 100 characters.
  log_message(kTag, "[url] %.200s from %.100s", url ? url : "", source_application ? source_application : "");
}

bool channel_sdk_handle_url(const char* url) {
  // The answer comes only from the scenario; the address itself is never inspected.
  bool taken = current().handles_url;
  log_message(kTag, "[url] %.200s %s", url ? url : "", taken ? "taken" : "not taken");
  return taken;
}

}  // namespace zelko::platform
