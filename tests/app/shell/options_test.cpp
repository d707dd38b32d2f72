/*
 * Checks the shell's command-line handling. An empty argument list gives the defaults and each
 * option fills its field. A bad value is refused with a message naming the option and the text
 * given. The documents folder follows XDG_DATA_HOME only when it is absolute. The help text lists
 * every option the parser accepts along with the default folders and the log file.
 */
#include "app/shell/options.h"

#include <gtest/gtest.h>

using zelko::shell::options;
using zelko::shell::parse_options;

// The second parse reuses the same options object, so fields the arguments leave out could keep
// earlier values.
TEST(options, defaults_and_every_option) {
  options o;
  std::string err;
  ASSERT_TRUE(parse_options({}, o, err));
  EXPECT_EQ(o.frames, 120);
  EXPECT_EQ(o.width, 1334);
  EXPECT_EQ(o.height, 750);
  EXPECT_FALSE(o.headless);
  ASSERT_TRUE(parse_options({"--bundle", "/b", "--documents", "/d", "--headless", "--frames", "7",
                             "--screenshot", "s.png", "--input", "in.txt", "--size", "640x480",
                             "--fast"},
                            o, err))
      << err;
  EXPECT_EQ(o.bundle, "/b");
  EXPECT_EQ(o.documents, "/d");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 7);
  // frames_given records that --frames appeared, which the default value of frames alone cannot
  // show.
  EXPECT_TRUE(o.frames_given);
  EXPECT_EQ(o.screenshot, "s.png");
  EXPECT_EQ(o.input, "in.txt");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_TRUE(o.fast);
}

// "12x" fails, so trailing characters after a number are refused. The size bounds are 1 to 16384
// on each side.
TEST(options, bad_values_name_the_option) {
  struct bad_case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "0"}, "--frames expects a whole number from 1, not '0'"},
      {{"--frames", "12x"}, "--frames expects a whole number from 1, not '12x'"},
      {{"--size", "640"}, "--size expects WxH in pixels (1 to 16384 each), not '640'"},
      {{"--size", "0x10"}, "--size expects WxH in pixels (1 to 16384 each), not '0x10'"},
      {{"--size", "99999x10"}, "--size expects WxH in pixels (1 to 16384 each), not '99999x10'"},
      {{"--bundle", ""}, "--bundle needs a non-empty value"},
      {{"--verbose"}, "unknown option '--verbose'"},
  };
  for (const auto& c : cases) {
    options o;
    std::string err;
    EXPECT_FALSE(parse_options(c.args, o, err)) << c.error;
    EXPECT_EQ(err, c.error);
  }
}

// The variable is saved and put back afterwards, or unset if it was absent, so later tests see the
// environment unchanged.
TEST(options, documents_folder_follows_xdg) {
  const char* old = getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(zelko::shell::default_documents_dir(), "/tmp/xdg/zelko/Documents");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  EXPECT_NE(zelko::shell::default_documents_dir().find("/.local/share/zelko/Documents"),
            std::string::npos);
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// --help gives every option the parser takes a line of its own, and the two
// default folders.
TEST(options, help_lists_every_option_and_the_default_folders) {
  // The argument is shown as the default bundle folder.
  std::string help = zelko::shell::help_text("/built/demo/bundle");
  for (const char* option : {"--bundle DIR", "--documents DIR", "--headless", "--frames N", "--fast",
                             "--screenshot FILE", "--input FILE", "--size WxH", "--help, -h"}) {
    EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    // Each option it names is one the parser accepts.
    std::string name = std::string(option).substr(0, std::string(option).find_first_of(" ,"));
    options o;
    std::string err;
    std::vector<std::string> args = {name};
    // Options that take a value get "10x10". For --frames that value is refused, but only as a bad
    // value, which still shows the option is known.
    if (name != "--headless" && name != "--fast" && name != "--help") args.push_back("10x10");
    parse_options(args, o, err);
    EXPECT_EQ(err.find("unknown option"), std::string::npos) << name;
  }
  EXPECT_NE(help.find("default: /built/demo/bundle\n"), std::string::npos) << help;
  EXPECT_NE(help.find("default: " + zelko::shell::default_documents_dir()), std::string::npos) << help;
  EXPECT_NE(help.find("tmp/pClient.log"), std::string::npos) << help;
}
