// The flat tables behind the armature's lookups by name and address: each
// answers what a walk of its list (or a node-based set or map) answers,
// through growth and, for the address set, removals that shift entries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armature/name_table.h"

namespace zelko::test {
namespace {

using dragonBones::key_table;
using dragonBones::name_table;
using dragonBones::pointer_set;

// The position of the first name in a list, as a walk finds it.
uint32_t first_of(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == name) return static_cast<uint32_t>(i);
  }
  return name_table::npos;
}

TEST(NameTable, FindsTheFirstOfEachNameAsAWalkDoesThroughGrowth) {
  std::vector<std::string> list;
  for (int i = 0; i < 3000; ++i) list.push_back("b" + std::to_string(i % 1000));  // each name three times
  list.push_back("");
  auto name_of = [&list](uint32_t i) -> std::string_view { return list[i]; };
  for (size_t room : {size_t{0}, size_t{10}, list.size()}) {
    name_table table;
    if (room) table.reset(room);
    for (size_t i = 0; i < list.size(); ++i) {
      const auto [at, added] = table.try_emplace(list[i], static_cast<uint32_t>(i), name_of);
      EXPECT_EQ(at, first_of(list, list[i])) << "room " << room << ", entry " << i;
      EXPECT_EQ(added, at == i) << "room " << room << ", entry " << i;
    }
    EXPECT_EQ(table.size(), 1001u) << "room " << room;
    for (const std::string name : {"b0", "b999", "b500", "", "b1000", "x", "b"}) {
      EXPECT_EQ(table.find(name, name_of), first_of(list, name)) << "room " << room << ", name " << name;
    }
  }
}

TEST(NameTable, ANameThatChangedUnderTheTableIsReportedStale) {
  std::vector<std::string> list = {"root", "arm", "hand"};
  auto name_of = [&list](uint32_t i) -> std::string_view { return list[i]; };
  name_table table;
  table.reset(list.size());
  for (size_t i = 0; i < list.size(); ++i) table.try_emplace(list[i], static_cast<uint32_t>(i), name_of);
  bool stale = false;
  EXPECT_EQ(table.find("arm", name_of, &stale), 1u);
  EXPECT_FALSE(stale);
  // Renamed in the list: the old name no longer matches, and the table says
  // its entry went stale rather than answering for another name.
  list[1] = "leg";
  EXPECT_EQ(table.find("arm", name_of, &stale), name_table::npos);
  EXPECT_TRUE(stale);
  stale = false;
  EXPECT_EQ(table.find("leg", name_of, &stale), name_table::npos);
  EXPECT_FALSE(stale);
  // assign moves a name's entry to another position of the same name.
  list.push_back("hand");
  table.assign("hand", 3, name_of);
  EXPECT_EQ(table.find("hand", name_of), 3u);
}

TEST(PointerSet, AgreesWithAHashSetThroughInsertsAndRemovals) {
  // Many addresses land in one run of the table; removals in the middle of
  // runs must leave every other member reachable.
  std::vector<int> objects(4000);
  std::mt19937 random(7);
  for (size_t reserved : {size_t{0}, objects.size()}) {
    pointer_set set;
    if (reserved) set.reserve(reserved);
    std::unordered_set<const void*> model;
    for (int round = 0; round < 60000; ++round) {
      const void* p = &objects[random() % objects.size()];
      if (random() % 3 == 0) {
        EXPECT_EQ(set.erase(p), model.erase(p) == 1) << "round " << round;
      } else {
        EXPECT_EQ(set.insert(p), model.insert(p).second) << "round " << round;
      }
      if (round % 5000 == 0) {
        for (const int& o : objects) ASSERT_EQ(set.contains(&o), model.count(&o) == 1) << "round " << round;
      }
    }
    EXPECT_EQ(set.size(), model.size());
    for (const int& o : objects) EXPECT_EQ(set.contains(&o), model.count(&o) == 1);
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.erase(nullptr));
  }
}

TEST(KeyTable, AgreesWithAHashMapThroughGrowth) {
  key_table table;
  std::unordered_map<uint64_t, uint32_t> model;
  std::mt19937_64 random(11);
  for (uint32_t i = 0; i < 50000; ++i) {
    // Keys as the conversion makes them: (bone << 32) | position.
    const uint64_t key = ((random() % 5000) << 32) | (random() % 7 * 1000);
    const uint32_t found = table.find(key);
    auto it = model.find(key);
    ASSERT_EQ(found, it == model.end() ? key_table::npos : it->second) << "step " << i;
    table[key] = i;
    model[key] = i;
  }
  EXPECT_EQ(table.size(), model.size());
  for (const auto& [key, value] : model) EXPECT_EQ(table.find(key), value);
  EXPECT_EQ(table.find(uint64_t{12345} << 32 | 1), key_table::npos);
}

}  // namespace
}  // namespace zelko::test
