// The platform's own services: locale from the environment, the URL opener,
// the main-loop queue, the code reader and the QR image writer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/io/http_transfer.h"
#include "foundation/log.h"
#include "platform/camera.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "platform/qr_image.h"
#include "platform/standin_config.h"
#include "platform/system_info.h"
#include "support/code_images.h"
#include "support/descriptors.h"
#include "support/http_peer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zelko::platform {
namespace {

// Sets the locale variables for one case and puts the old ones back.
class locale_env {
 public:
  locale_env(const char* lc_all, const char* lang, const char* language) {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
    if (lc_all) setenv("LC_ALL", lc_all, 1);
    if (lang) setenv("LANG", lang, 1);
    if (language) setenv("LANGUAGE", language, 1);
  }
  ~locale_env() {
    for (auto& [n, v] : saved_) {
      if (v) {
        setenv(n, v->c_str(), 1);
      } else {
        unsetenv(n);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(system_info, locale_gives_country_and_language_tag) {
  struct row {
    const char *lc_all, *lang, *language;
    std::optional<std::string> country, language_tag;
  };
  const row rows[] = {
      {nullptr, "zh_CN.UTF-8", nullptr, "CN", "zh-CN"},
      {"de_AT.UTF-8@euro", "en_US.UTF-8", nullptr, "AT", "de-AT"},  // LC_ALL wins
      {nullptr, "en_us", nullptr, "US", "en-us"},
      {nullptr, "fr", nullptr, std::nullopt, "fr"},
      {nullptr, "C.UTF-8", nullptr, std::nullopt, std::nullopt},
      {nullptr, "POSIX", nullptr, std::nullopt, std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
      {nullptr, "en_GB.UTF-8", "ja_JP:en", "GB", "ja-JP"},  // the preferred list wins for language
  };
  for (const row& r : rows) {
    locale_env env(r.lc_all, r.lang, r.language);
    SCOPED_TRACE(std::string(r.lang ? r.lang : "(none)"));
    EXPECT_EQ(locale_country(), r.country);
    EXPECT_EQ(preferred_language(), r.language_tag);
  }
}

TEST(system_info, only_web_addresses_are_opened) {
  struct row {
    const char* url;
    bool web;
  };
  const row rows[] = {
      {"http://example.com/update", true},
      {"HTTPS://example.com", true},
      {"https://example.com:8443/a?b=c#d", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"https:///path", false},
      {"http://exa mple.com", false},
      {"http://example.com/\n-x", false},
      {"ftp://example.com", false},
      {"", false},
      {nullptr, false},
  };
  set_url_open_mode(url_open_mode::record);
  clear_recorded_urls();
  for (const row& r : rows) {
    SCOPED_TRACE(r.url ? r.url : "(null)");
    EXPECT_EQ(is_web_url(r.url), r.web);
    EXPECT_EQ(open_url(r.url), r.web);
  }
  std::vector<std::string> opened = recorded_urls();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "http://example.com/update");
  clear_recorded_urls();
}

// A headless game that opens an address on every refresh: the record keeps
// the latest ones, in order, and no more.
TEST(system_info, the_record_of_opened_addresses_keeps_the_latest) {
  set_url_open_mode(url_open_mode::record);
  clear_recorded_urls();
  const int opened = static_cast<int>(kRecordedUrls) * 4;
  for (int i = 1; i <= opened; ++i) {
    ASSERT_TRUE(open_url(("https://example.com/update/" + std::to_string(i)).c_str()));
  }
  std::vector<std::string> kept = recorded_urls();
  ASSERT_EQ(kept.size(), kRecordedUrls);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i], "https://example.com/update/" + std::to_string(opened - kRecordedUrls + 1 + i));
  }
  clear_recorded_urls();
}

// While it lives, the URL opener spawns for real, looking for xdg-open on
// the search path given; then both go back as they were.
class opener_search_path {
 public:
  explicit opener_search_path(const std::string& path) {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    setenv("PATH", path.c_str(), 1);
    set_url_open_mode(url_open_mode::spawn);
  }
  ~opener_search_path() {
    set_url_open_mode(url_open_mode::record);
    setenv("PATH", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

TEST(system_info, an_opener_that_cannot_start_is_reported) {
  // With no xdg-open on the search path the spawn fails and says so.
  test::temp_dir empty;
  opener_search_path path(empty.path());
  test::log_capture log;
  EXPECT_FALSE(open_url("https://example.com"));
  EXPECT_TRUE(log.contains("cannot start xdg-open"));
}

TEST(system_info, the_opener_starts_clean) {
  // The opener, and the browser it starts, can outlive the game: they get
  // the standard streams, not the game's log file nor the connection of a
  // transfer that runs meanwhile, and the signals' default actions, not the
  // broken-pipe signal the game ignores. A stand-in xdg-open lists the
  // files it was started with and its ignored signals.
  test::temp_dir dir;
  ASSERT_TRUE(log_open_file(dir.file("game.log").c_str()));
  test::http_peer peer;
  peer.put("/slow", "slow");
  peer.set("/slow", R"({"delay_ms": 1500})");
  // Joined however the test ends.
  std::jthread transfer([&] { EXPECT_TRUE(io::http_fetch(peer.url("/slow"))); });
  auto has_socket = [] {
    for (const std::string& t : test::open_descriptor_targets())
      if (t.rfind("socket:", 0) == 0) return true;
    return false;
  };
  auto connected_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!has_socket() && std::chrono::steady_clock::now() < connected_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(has_socket()) << "the transfer did not connect";
  const std::string seen = dir.file("seen");
  {
    std::ofstream opener(dir.file("xdg-open"));
    opener << "#!/bin/sh\n{ for f in /proc/$$/fd/*; do readlink \"$f\"; done; grep SigIgn /proc/$$/status; } > '"
           << seen << ".part'\nmv '" << seen << ".part' '" << seen << "'\n";
  }
  std::filesystem::permissions(dir.file("xdg-open"), std::filesystem::perms::owner_all);
  bool opened = false;
  {
    const char* old = std::getenv("PATH");
    opener_search_path path(dir.path() + ":" + (old ? old : ""));
    opened = open_url("https://example.com");
  }
  transfer.join();
  ASSERT_TRUE(opened);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::stringstream files;
  files << in.rdbuf();
  ASSERT_FALSE(files.str().empty()) << "the stand-in opener did not run";
  EXPECT_EQ(files.str().find("game.log"), std::string::npos) << files.str();
  EXPECT_EQ(files.str().find("socket:"), std::string::npos) << files.str();
  // SIGPIPE is bit 13 of the mask.
  const size_t ign = files.str().find("SigIgn:");
  ASSERT_NE(ign, std::string::npos) << files.str();
  const unsigned long long ignored = std::stoull(files.str().substr(ign + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << files.str();
}

TEST(main_queue, runs_in_order_and_later_posts_wait_a_turn) {
  clear_main_queue();
  std::vector<int> seen;
  post_to_main([&] {
    seen.push_back(1);
    post_to_main([&] { seen.push_back(3); });
  });
  post_to_main([&] { seen.push_back(2); });
  EXPECT_EQ(run_main_queue(), 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(main_queue_pending());
  EXPECT_EQ(run_main_queue(), 1);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(main_queue_pending());
}

TEST(standin_config, names_stay_inside_the_documents_folder) {
  struct row {
    const char* name;
    bool safe;
  };
  const row rows[] = {{"x.png", true},      {"qr/codes/x.png", true}, {"../x.png", false},
                      {"a/../../x", false}, {"/etc/x.png", false},    {"a\\..\\x", false},
                      {"", false},          {"..", false},            {"..a/x", true}};
  for (const row& r : rows) EXPECT_EQ(is_safe_relative_name(r.name), r.safe) << r.name;
}

TEST(code_reader, reads_qr_and_ean13_and_ignores_other_kinds) {
  platform::grey_image qr = test::blank_image(260, 260);
  test::draw_qr(&qr, "https://example.com/q", 10, 10, 6);
  EXPECT_EQ(scan_codes(qr), (std::vector<std::string>{"https://example.com/q"}));

  EXPECT_EQ(scan_codes(test::ean13_image("4006381333931")), (std::vector<std::string>{"4006381333931"}));
  EXPECT_TRUE(scan_codes(test::blank_image(64, 64)).empty());
  EXPECT_TRUE(scan_codes(platform::grey_image{}).empty());
}

// The code reader loads its library at the first scan. A first scan made
// while the process has no file descriptor to spare reads nothing; once
// descriptors are free again, codes are read (in a fresh process, where the
// library was never loaded).
TEST(code_reader, a_library_that_failed_to_load_is_tried_again) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::grey_image qr = test::blank_image(260, 260);
        test::draw_qr(&qr, "again", 10, 10, 6);
        rlimit old{};
        getrlimit(RLIMIT_NOFILE, &old);
        int lowest_free = ::dup(0);
        if (lowest_free < 0) std::_Exit(3);
        ::close(lowest_free);
        rlimit starved = old;
        starved.rlim_cur = static_cast<rlim_t>(lowest_free);
        if (setrlimit(RLIMIT_NOFILE, &starved) != 0) std::_Exit(4);
        bool starved_read = !scan_codes(qr).empty();
        setrlimit(RLIMIT_NOFILE, &old);
        // Where the program was linked with the library (the sanitizer
        // build's test programs are), the first load needs no descriptor
        // and there is no failure to try again.
        if (starved_read) std::_Exit(0);
        std::_Exit(scan_codes(qr) == std::vector<std::string>{"again"} ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(qr_writer, a_written_code_reads_back_and_the_file_is_whole) {
  test::temp_dir dir;
  std::string path = dir.file("code.png");
  std::string error;
  const std::string text = "hello 中文";
  // A stretched size, as a landscape root view gives.
  ASSERT_TRUE(write_qr_png(path, text, 600, 400, &error)) << error;
  grey_image back;
  ASSERT_TRUE(load_grey_image(path, &back));
  EXPECT_EQ(back.width, 600);
  EXPECT_EQ(back.height, 400);
  EXPECT_EQ(back.pixels[0], 255);  // the quiet zone is white
  EXPECT_EQ(scan_codes(back), (std::vector<std::string>{text}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
  // A folder that is not there: nothing is written, no temporary stays.
  EXPECT_FALSE(write_qr_png(dir.file("none/code.png"), text, 100, 100, &error));
  EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

}  // namespace
}  // namespace zelko::platform
