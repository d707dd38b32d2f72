// The distribution channel's account and payment SDK, as a local stand-in.
// What it answers comes from the scenario file "channel_sdk.json" in the
// Documents folder (docs/channel_sdk.md); without one every login succeeds
// with fixed test values and every payment succeeds.
//
// Each view it opens answers later, through the main loop, with exactly one
// of the two handlers given. Every call is logged under "channel sdk"; login
// values are masked, since they are account tokens.
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace zelko::platform {

using channel_login_ok = std::function<void(const std::string& first, const std::string& second,
                                             const std::string& third)>;
using channel_done = std::function<void()>;

struct channel_payment {
  std::string role_id;
  std::string money;        // "6.00"
  std::string server_id;
  std::string product_name;
  std::string product_description;
  std::string attach;
};

// Reads the scenario file again (it is read on first use otherwise).
void channel_sdk_reload();

// Whether the channel takes payments itself (scenario "takes_payment",
// default true).
bool channel_sdk_takes_payment();

// Opens the login view; one of the handlers runs on a later main-loop turn.
void channel_sdk_open_login(channel_login_ok ok, channel_done failed);

// Opens the payment view; one of the handlers runs when the view closes.
void channel_sdk_open_payment(const channel_payment& payment, channel_done ok, channel_done failed);

// Reports the player's role; nothing comes back.
void channel_sdk_report_role(const std::string& role_id, const std::string& role_name,
                             const std::string& level, const std::string& zone_id,
                             const std::string& zone_name, const std::string& attach);

// The two URL hand-offs of the application delegate. The second answers
// whether the SDK took the address (scenario "handles_url", default false).
void channel_sdk_url_handoff(const char* url, const char* source_application);
bool channel_sdk_handle_url(const char* url);

}  // namespace zelko::platform
