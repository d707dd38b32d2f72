#include "foundation/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../io/io_fixture.h"
#include "support/log_capture.h"

namespace zelko {
namespace {

// A configuration over "etc:config.json" in a mounted temporary folder.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override { world.server().mount("etc", folder.path().c_str()); }
  void TearDown() override {
    for (const std::string& name : set_vars) unsetenv(name.c_str());
  }
  pPtr<pConfig> load(const std::string& text) {
    if (!text.empty()) folder.write("config.json", text);
    pPtr<pConfig> c(new pConfig);
    c->setIOServer(pPtr<io::pIOServer>(&world.server()));
    c->load(path);
    return c;
  }
  void setenv_for_test(const std::string& name, const char* value) {
    setenv(name.c_str(), value, 1);
    set_vars.push_back(name);
  }

  test::io_world world;
  test::temp_dir folder;
  const char* path = "etc:config.json";
  std::vector<std::string> set_vars;
};

TEST_F(ConfigTest, LookupsWithDefaults) {
  pPtr<pConfig> c = load(
      R"({"global":{"n":7,"r":3.9,"neg":-2.5,"t":true,"s":"text","z":null,"big":3000000000,)"
      R"("arr":[1],"obj":{}}})");
  struct row {
    const char* key;
    int as_int;
  };
  const row rows[] = {{"n", 7},    {"r", 3},    {"neg", -2}, {"t", 1},   {"z", 0},
                      {"s", -1},   {"big", -1}, {"arr", -1}, {"obj", -1}, {"missing", -1}};
  test::log_capture log;
  for (const auto& r : rows) EXPECT_EQ(c->getConfigInt("global", r.key, -1), r.as_int) << r.key;
  EXPECT_TRUE(log.contains("global.s is no number"));
  EXPECT_EQ(c->getConfigInt("nosection", "n", 42), 42);
  EXPECT_EQ(c->getConfigInt(nullptr, "n", 5), 5);

  EXPECT_STREQ(c->getConfigStr("global", "s", "d"), "text");
  const char* def = "default";
  EXPECT_EQ(c->getConfigStr("global", "missing", def), def);
  EXPECT_EQ(c->getConfigStr("global", "n", def), def);
  EXPECT_EQ(c->getConfigStr("global", nullptr, def), def);
}

TEST_F(ConfigTest, StrResultsShareOneText) {
  pPtr<pConfig> c = load(R"({"a":{"x":"one","y":"two"}})");
  const char* first = c->getConfigStr("a", "x", "");
  EXPECT_STREQ(first, "one");
  const char* second = c->getConfigStr("a", "y", "");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "two");
}

TEST_F(ConfigTest, EnvironmentOverridesTheFile) {
  pPtr<pConfig> c = load(R"({"global":{"orientation":"landscape","compress":3}})");
  setenv_for_test("global_orientation", "portrait");
  EXPECT_STREQ(c->getConfigStr("global", "orientation", "landscape"), "portrait");
  const std::pair<const char*, int> ints[] = {{"12abc", 12}, {"abc", 0}, {" -7", -7}};
  for (const auto& [text, value] : ints) {
    setenv_for_test("global_compress", text);
    EXPECT_EQ(c->getConfigInt("global", "compress", 0), value) << text;
  }
  // A change does not touch the environment: the override still wins.
  c->setConfigStr("global", "orientation", "square");
  EXPECT_STREQ(c->getConfigStr("global", "orientation", ""), "portrait");
  EXPECT_STREQ(c->root()["global"]["orientation"].asCString(), "square");
  // A name too long for the environment buffer is not looked up cut short.
  std::string section(250, 's');
  setenv_for_test((section + "_k").substr(0, 254), "9");
  EXPECT_EQ(c->getConfigInt(section.c_str(), "key", 1), 1);
}

TEST_F(ConfigTest, ChangesAreSavedAndReadBack) {
  pPtr<pConfig> c = load("");  // no file: every lookup gives its default
  EXPECT_EQ(c->getConfigInt("a", "b", 4), 4);
  c->setConfigInt("a", "b", 1);
  EXPECT_EQ(folder.read("config.json"), "{\"a\":{\"b\":1}}\n");

  pPtr<pConfig> again = load("");
  EXPECT_EQ(again->getConfigInt("s", "k", 0), 0);  // adds section s as null
  again->setConfigStr("a", "name", "x\"y");
  EXPECT_EQ(folder.read("config.json"), "{\"a\":{\"b\":1,\"name\":\"x\\\"y\"},\"s\":null}\n");
  EXPECT_STREQ(load("")->getConfigStr("a", "name", ""), "x\"y");
}

TEST_F(ConfigTest, SetReplacesASectionThatIsNoObject) {
  pPtr<pConfig> c = load(R"({"global":"text","keep":{"k":1}})");
  c->setConfigInt("global", "volume", 5);
  EXPECT_EQ(folder.read("config.json"), "{\"global\":{\"volume\":5},\"keep\":{\"k\":1}}\n");
  pPtr<pConfig> array_root = load("[1,2]");
  EXPECT_EQ(array_root->getConfigInt("global", "volume", 8), 8);
  array_root->setConfigInt("global", "volume", 6);
  EXPECT_EQ(load("")->getConfigInt("global", "volume", 0), 6);
}

TEST_F(ConfigTest, LoadAndSaveFailures) {
  pPtr<pConfig> c(new pConfig);
  EXPECT_FALSE(c->load(path));  // no I/O server yet
  test::log_capture log;
  EXPECT_FALSE(c->save());
  EXPECT_TRUE(log.contains("pConfig"));

  c->setIOServer(pPtr<io::pIOServer>(&world.server()));
  EXPECT_FALSE(c->load("etc:missing.json"));
  EXPECT_TRUE(c->root().isNull());

  // Broken JSON loads as far as it reads, and the load says where it
  // stopped.
  struct broken {
    const char* text;
    const char* place;
  };
  const broken rows[] = {
      {R"({"a":{"b":2}, "c": tru)", "etc:config.json:1:20: "},
      {"{\n  \"a\": {\"b\": 2}\n  \"c\": 1\n}\n", "etc:config.json:3:3: "},  // missing comma
  };
  for (const broken& row : rows) {
    folder.write("config.json", row.text);
    log.clear();
    EXPECT_FALSE(c->load(path)) << row.text;
    EXPECT_EQ(c->getConfigInt("a", "b", 0), 2) << row.text;
    EXPECT_TRUE(log.contains(std::string("error: ") + row.place)) << row.text;
  }

  // A file that is there but holds no object: the defaults hold, and one
  // line names the file and says why.
  struct no_object {
    const char* text;
    const char* line;
  };
  const no_object empty_rows[] = {
      {"", "error: etc:config.json: the file is empty or cannot be read (every key takes its default)"},
      {"[1, 2]", "error: etc:config.json: the text is an array, not a JSON object (every key takes its default)"},
      {"42", "error: etc:config.json: the text is a number, not a JSON object (every key takes its default)"},
      {"\"global\"", "error: etc:config.json: the text is a string, not a JSON object (every key takes its default)"},
      {"null", "error: etc:config.json: the text is null, not a JSON object (every key takes its default)"},
  };
  for (const no_object& row : empty_rows) {
    folder.write("config.json", row.text);
    world.server().cleanAllFileCache();
    pPtr<pConfig> fresh(new pConfig);
    fresh->setIOServer(pPtr<io::pIOServer>(&world.server()));
    log.clear();
    EXPECT_FALSE(fresh->load(path)) << row.text;
    EXPECT_EQ(fresh->getConfigInt("global", "volume", 9), 9) << row.text;
    EXPECT_EQ(log.messages("pConfig"), std::vector<std::string>{row.line}) << row.text;
  }
  // An empty copy in front of another (a downloaded etc/config.json over the
  // bundle's) is the configuration all the same: its line, and the defaults,
  // not the settings of the copy behind it.
  {
    test::temp_dir downloaded;
    downloaded.write("config.json", "");
    folder.write("config.json", R"({"global": {"volume": 3}})");
    world.server().mountFront("etc", downloaded.path().c_str());
    world.server().cleanAllFileCache();
    pPtr<pConfig> shadowed(new pConfig);
    shadowed->setIOServer(pPtr<io::pIOServer>(&world.server()));
    log.clear();
    EXPECT_FALSE(shadowed->load(path));
    EXPECT_EQ(shadowed->getConfigInt("global", "volume", 9), 9);
    EXPECT_EQ(log.messages("pConfig"),
              std::vector<std::string>{
                  "error: etc:config.json: the file is empty or cannot be read (every key takes its default)"});
    world.server().unmountDevice("etc", downloaded.path().c_str());
    world.server().cleanAllFileCache();
  }
  // A file that is not there at all is a game without settings: no line.
  log.clear();
  EXPECT_FALSE(c->load("etc:absent.json"));
  EXPECT_TRUE(log.messages("pConfig").empty());

  // A mount with nowhere to write: the change stays in memory, the failure
  // is reported.
  pPtr<pConfig> lost(new pConfig);
  lost->setIOServer(pPtr<io::pIOServer>(&world.server()));
  lost->load("nomount:config.json");
  log.clear();
  lost->setConfigInt("a", "b", 3);
  EXPECT_EQ(lost->getConfigInt("a", "b", 0), 3);
  EXPECT_TRUE(log.contains("save nomount:config.json"));
}

}  // namespace
}  // namespace zelko
