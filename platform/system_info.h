// What the device tells about itself and its user, on this platform: the
// locale from the environment (LC_ALL, then LC_MESSAGES, then LANG, as the C
// library reads them), and a URL opener that hands web addresses to the
// desktop (xdg-open) or, headless, only records them.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelko::platform {

// The user's locale name as the environment gives it ("zh_CN.UTF-8"); empty
// when none is set or it is "C" / "POSIX".
std::string locale_name();
// "CN" for "zh_CN.UTF-8"; nothing when the locale names no country.
std::optional<std::string> locale_country();
// The preferred language as a language tag: "zh-CN" for "zh_CN.UTF-8",
// "de" for "de"; the first entry of LANGUAGE wins over the locale. Nothing
// when neither gives one.
std::optional<std::string> preferred_language();

// Whether text is an absolute http or https address with a host and no
// spaces or control characters; other schemes (file:, javascript:, custom
// ones) are refused.
bool is_web_url(const char* text);

enum class url_open_mode {
  record,  // headless and tests: remember the address, start nothing
  spawn,   // start xdg-open with the address (no shell in between)
};
void set_url_open_mode(url_open_mode mode);
url_open_mode get_url_open_mode();

// Opens a web address; false (and a log line) when it is refused or the
// opener could not start. The opener runs on its own; it is reaped later.
bool open_url(const char* url);

// The latest kRecordedUrls addresses opened in record mode, oldest first.
constexpr size_t kRecordedUrls = 64;
std::vector<std::string> recorded_urls();
void clear_recorded_urls();

}  // namespace zelko::platform

namespace zelko::platform {

// A message box with one button. There is no dialog here: it is logged
// under "alert" and the button counts as pressed.
void show_alert(const char* title, const char* message, const char* button);

}  // namespace zelko::platform
