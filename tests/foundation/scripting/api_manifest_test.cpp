// The script API that the composition puts together, published on a fresh
// script server, equals the listing under tests/api/: one file per
// registration slot (named after the slot, "::" written "."), one line per
// registration. Every slot is filled, and a filled slot that publishes needs
// its file: a subsystem left out of the composition fails here.
#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/composition.h"
#include "foundation/engine_context.h"
#include "foundation/scripting/registration.h"
#include "lua_fixture.h"

namespace zelko::test {
namespace {

// Each "::" becomes ".", until none is left: "zelko::world::pApp" gives "zelko.world.pApp.api".
std::string file_name(std::string slot) {
  for (size_t p; (p = slot.find("::")) != std::string::npos;) slot.replace(p, 2, ".");
  return slot + ".api";
}

// Reads ZELKO_SOURCE_DIR, which the fixture's SetUp asserts is set.
std::string api_dir() { return std::string(std::getenv("ZELKO_SOURCE_DIR")) + "/tests/api"; }

// Binary mode makes the comparison with the live journal byte for byte. It returns false when the
// file can't be opened, which the caller treats as no listing.
bool read(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// The slot observer: when a slot begins, the server journals under its name; when it ends, the
// name is set back to empty.
void observe(const char* slot, bool begin, void* server) {
  static_cast<script::pLuaServer*>(server)->set_journal_slot(begin ? slot : "");
}

using ApiManifestTest = lua_fixture;

TEST_F(ApiManifestTest, PublishedApiMatchesTheListing) {
  const script::script_api& api = sys::compose_engine();
  ASSERT_EQ(engine_context().scriptApi(), &api);
  // The observer is installed only around register_all and removed right after, so the journal
  // holds just that pass.
  script::set_slot_observer(&observe, server.get());
  script::register_all(server.get());
  script::set_slot_observer(nullptr, nullptr);
  const auto& journal = server->journal();
  std::set<std::string> expected_files;
  for (const script::registration_slot& slot : api.slots()) {
    EXPECT_NE(api.function(slot.name), nullptr) << "slot " << slot.name << " is filled by no installed subsystem";
    auto it = journal.find(slot.name);
    std::string live = it == journal.end() ? "" : it->second;
    std::string path = api_dir() + "/" + file_name(slot.name);
    std::string listed;
    bool has_file = read(path, &listed);
    if (has_file) expected_files.insert(file_name(slot.name));
    // A slot that publishes nothing and has no file is fine. An existing file for a silent slot
    // still fails, because "" is not equal to its text.
    if (live.empty() && !has_file) continue;
    EXPECT_TRUE(has_file) << "slot " << slot.name << " publishes but " << path
                          << " is missing; it publishes:\n" << live;
    EXPECT_EQ(live, listed) << "slot " << slot.name << " (" << path << ")";
  }
  // No listing names a slot that does not exist.
  DIR* d = opendir(api_dir().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".api") {
      EXPECT_TRUE(expected_files.count(n)) << "tests/api/" << n << " names no registration slot";
    }
  }
  closedir(d);
}

TEST(RegistrationSlotsTest, OrderPutsEveryGroupInSequence) {
  const auto& slots = script::registration_slots();
  const char* groups[] = {"zelko", "zelko::sys", "zelko::world", "zelko::physics", "zelko::os"};
  size_t g = 0;
  std::set<std::string> names;
  for (const auto& s : slots) {
    while (g < 5 && std::string(s.group) != groups[g]) ++g;
    ASSERT_LT(g, 5u) << "slot " << s.name << " out of group order";
    EXPECT_TRUE(names.insert(s.name).second) << "slot named twice: " << s.name;
  }
  // Script bases come before the classes that name them.
  auto index = [&](const char* n) {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (std::string(slots[i].name) == n) return i;
    }
    // An unknown name gives slots.size(), which sorts after every real slot.
    return slots.size();
  };
  EXPECT_LT(index("zelko::sys::pAppBase"), index("zelko::world::pApp"));
  EXPECT_LT(index("zelko::world::pObject"), index("zelko::world::pText"));
  EXPECT_LT(index("zelko::world::pContext"), index("zelko::world::pWorld"));
  EXPECT_LT(index("zelko::gui::pGridCluster"), index("zelko::gui::pBatchGridWindow"));
  // std::string must come directly before s_timer.
  EXPECT_EQ(index("std::string"), index("zelko::s_timer") - 1);
}

TEST(RegistrationSlotsDeathTest, UnknownOrDoubleFillStops) {
  auto fn = [](script::registrar&) {};
  // An api with one slot: filling an unknown name, filling a slot twice and filling it with null
  // each abort with its own message.
  script::script_api api(std::vector<script::registration_slot>{{"zelko::world", "std::string"}});
  api.fill("std::string", fn);
  EXPECT_DEATH(api.fill("zelko::world::pNoSuchClass", fn), "not in the registration order");
  EXPECT_DEATH(api.fill("std::string", fn), "filled twice");
  EXPECT_DEATH(api.fill("std::string", nullptr), "filled with nothing");
}

}  // namespace
}  // namespace zelko::test
