/*
 * Checks the tables of constants that scripts see: how many each group holds, that no name repeats
 * inside a group, the values scripts depend on, and the order in which entries are registered.
 * as_map turns a group into a name-to-value map, and a repeated name would collapse into one
 * entry, so the uniqueness test is what makes the value lookups trustworthy.
 */
#include "app/script_constants.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {
// When a name appears twice, the later entry overwrites the earlier one.
std::map<std::string, int32_t> as_map(std::span<const zelko::script_constant> s) {
  std::map<std::string, int32_t> m;
  for (const auto& c : s) m[c.name] = c.value;
  return m;
}
}  // namespace

// The 294 covers only the code-page, event, anchor and key-code groups, and key codes make up 236
// of it, which leaves 58 for the other three. Touch phases and modifiers are counted on their own.
TEST(script_constants, world_groups_add_up_to_the_registered_count) {
  size_t total = zelko::code_page_constants().size() + zelko::event_constants().size() +
                 zelko::anchor_constants().size() + zelko::key_code_constants().size();
  EXPECT_EQ(total, 294u);
  EXPECT_EQ(zelko::key_code_constants().size(), 236u);
  EXPECT_EQ(zelko::touch_phase_constants().size(), 5u);
  EXPECT_EQ(zelko::modifier_constants().size(), 6u);
}

TEST(script_constants, names_are_unique_within_a_group) {
  for (auto group : {zelko::touch_phase_constants(), zelko::modifier_constants(),
                     zelko::code_page_constants(), zelko::event_constants(),
                     zelko::anchor_constants(), zelko::key_code_constants()}) {
    std::set<std::string> names;
    for (const auto& c : group) EXPECT_TRUE(names.insert(c.name).second) << c.name;
  }
}

// Several names share one value here (ec_mouse_in and et_syswnd are both 100, ALIGN_TOP and
// ALIGN_LEFT are both 1), so values may repeat within a group even though names may not.
TEST(script_constants, values_scripts_rely_on) {
  auto keys = as_map(zelko::key_code_constants());
  auto events = as_map(zelko::event_constants());
  auto anchors = as_map(zelko::anchor_constants());
  auto touch = as_map(zelko::touch_phase_constants());
  auto mods = as_map(zelko::modifier_constants());
  struct value_case {
    const std::map<std::string, int32_t>& group;
    const char* name;
    int32_t value;
  } cases[] = {
      {keys, "PK_DELETE", 127},
      {keys, "PK_KP_0", 0x40000062},
      {keys, "PK_CAPSLOCK", 0x40000039},
      {keys, "PK_F1", 0x4000003A},
      {keys, "PK_SLEEP", 0x4000011A},
      {keys, "PK_a", 'a'},
      {keys, "PK_RETURN", '\r'},
      {keys, "PK_UNKNOWN", 0},
      {events, "zelko::ec_mouse_in", 100},
      {events, "zelko::et_syswnd", 100},
      {events, "zelko::ec_active", 102},
      {events, "zelko::et_keyboard", 102},
      {events, "zelko::ec_world_size_changed", 142},
      {events, "zelko::et_other", 104},
      {anchors, "ALIGN_TOP", 1},
      {anchors, "ALIGN_LEFT", 1},
      {anchors, "ALIGN_CENTER", 2},
      {anchors, "ALIGN_MIDDLE", 2},
      {touch, "zelko::TOUCH_PHASE_ENDED", 3},
      {touch, "zelko::TOUCH_PHASE_CANCELLED", 4},
      {mods, "zelko::ecks_mid", 16},
      {mods, "zelko::ecks_left", 8},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.group.count(c.name)) << c.name;
    EXPECT_EQ(c.group.at(c.name), c.value) << c.name;
  }
  // Registration order: PK_KP_0 follows PK_KP_9; the first event is et_invalid.
  auto k = zelko::key_code_constants();
  // Writing the bound as i + 1 < size keeps k[i + 1] in range and still works when the span is
  // empty.
  for (size_t i = 0; i + 1 < k.size(); ++i) {
    if (std::string(k[i].name) == "PK_KP_9") {
      EXPECT_STREQ(k[i + 1].name, "PK_KP_0");
    }
  }
  EXPECT_STREQ(zelko::event_constants()[0].name, "zelko::et_invalid");
  EXPECT_STREQ(k.back().name, "PK_SLEEP");
}
