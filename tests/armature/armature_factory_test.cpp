/*
 * Checks how the engine's armature factory loads, stores and builds armatures. It covers skeleton
 * and atlas files read through a mounted bundle, the errors its storage calls throw, and child
 * armatures, including ones that contain themselves. It also covers the limits on deep or wide
 * child trees, the order bones join in, and an image display's pivot. The file tests share a
 * fixture that mounts a temporary bundle as the "armature" root and installs its server in the
 * engine context. The other tests build from fixture texts through armature_kit and then inspect
 * the built armature or the factory's stores.
 */
#include "armature/armature_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "armature/animation.h"
#include "armature/armature_kit.h"
#include "armature/armature_node.h"
#include "armature/armature_slot.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_fixture.h"
#include "foundation/io/path_cache.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

using armature::pArmature;
using armature::pArmatureFactory;

// Each test gets its own bundle and factory. The bundle is mounted before its server is installed,
// so that "armature:" paths resolve on the first load.
class ArmatureFactoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    math_init();
    files.server().mount("armature", files.bundle.path().c_str());
    engine_context().setIOServer(&files.server());
  }
  void TearDown() override {
    // The factory is disposed while the IO server is still installed, and the release list is
    // flushed last, so deferred releases from the disposal run before the next test starts.
    factory.dispose(true);
    engine_context().setIOServer(nullptr);
    world::pObject::flushReleaseList();
  }
  io_world files;
  pArmatureFactory factory;
};

// The second load of a stored name must come from the factory's store, not from disk. Loads that
// fail store nothing, so each repeat reads and fails again.
TEST_F(ArmatureFactoryFiles, LoadSkeletonReadsOnceAndFailsAgain) {
  files.bundle.write("hero/skeleton.xml", xml_skeleton({{"hero", xml_bone("root", "", 0, 0)}}));
  dragonBones::DragonBonesData* first = factory.loadSkeleton("armature:hero/skeleton.xml", "hero");
  ASSERT_TRUE(first);
  // Once the file is deleted and the path cache is cleared, a real second read could not succeed,
  // so getting the same pointer back proves the data was cached.
  std::filesystem::remove(files.bundle.file("hero/skeleton.xml"));
  io::path_cache_clear();
  EXPECT_EQ(factory.loadSkeleton("armature:hero/skeleton.xml", "hero"), first);
  // A name that failed fails again: nothing is stored for it.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(factory.loadSkeleton("armature:none/skeleton.xml", "none"), nullptr);
  // The root tag is never closed, so the text is not well-formed XML.
  files.bundle.write("bad/skeleton.xml", "<dragonBones name=\"bad\"");
  log_capture log;
  // The parse is tried on both passes, and the log is checked once for the error message naming
  // the path.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(factory.loadSkeleton("armature:bad/skeleton.xml", "bad"), nullptr);
  EXPECT_TRUE(log.contains("armature:bad/skeleton.xml is not well-formed"));
  EXPECT_EQ(factory.getSkeletonData("bad"), nullptr);
}

// Reloading a name returns the stored atlas and keeps its parsed data, but the image path is
// replaced by the newer one. No PNG is ever written, so the texture stays null.
TEST_F(ArmatureFactoryFiles, AtlasReloadKeepsItsData) {
  files.bundle.write("hero/texture.xml", xml_atlas({"a"}));
  armature::pTextureAtlas* atlas =
      factory.loadTextureAtlas("armature:hero/texture.xml", "armature:hero/texture.png", "hero");
  ASSERT_TRUE(atlas);
  dragonBones::TextureAtlasData* data = atlas->getTextureAtlasData();
  EXPECT_EQ(atlas->imagePath, "armature:hero/texture.png");
  EXPECT_EQ(atlas->texture, nullptr);  // no such image
  EXPECT_EQ(factory.loadTextureAtlas("armature:hero/texture.xml", "armature:hero/texture2.png", "hero"), atlas);
  EXPECT_EQ(atlas->getTextureAtlasData(), data);
  EXPECT_EQ(atlas->imagePath, "armature:hero/texture2.png");
  // A missing atlas XML gives null rather than an empty atlas.
  EXPECT_EQ(factory.loadTextureAtlas("armature:none/texture.xml", "x.png", "none"), nullptr);
}

// Each storage call must reject bad input by throwing std::invalid_argument with a fixed message.
// The message lambda turns an exception into its text, or "no throw" if nothing was thrown.
TEST(ArmatureFactory, StorageErrors) {
  pArmatureFactory factory;
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  EXPECT_EQ(message([&] { factory.addSkeletonData(nullptr, "x"); }), "Invalid data.");
  EXPECT_THROW(factory.addSkeletonData(nullptr, "x"), std::invalid_argument);
  auto* unnamed = new dragonBones::DragonBonesData();
  EXPECT_EQ(message([&] { factory.addSkeletonData(unnamed, ""); }), "Name is empty.");
  // After the empty-name failure, the same data is stored under "one". That is what makes the next
  // add a duplicate.
  factory.addSkeletonData(unnamed, "one");
  auto* again = new dragonBones::DragonBonesData();
  again->name = "one";
  // The data's own name is used when none is passed. A duplicate is refused and not stored, so the
  // test deletes it itself.
  EXPECT_EQ(message([&] { factory.addSkeletonData(again); }), "Data has been added.");
  delete again;
  EXPECT_EQ(message([&] { factory.addTextureAtlas(nullptr, "x"); }), "Invalid textureAtlas.");
  factory.removeSkeletonData("one", true);
  // Removing a name that is already gone does nothing and does not throw.
  factory.removeSkeletonData("one", true);
  EXPECT_EQ(factory.getSkeletonData("one"), nullptr);
}

// Builds a root bone and one slot holding an image "a" followed by an armature display named by
// child, plus an empty animation "<name>_idle" with duration 2.
std::string armature_with_child(const std::string& name, const std::string& child) {
  return xml_bone("root", "", 0, 0) + "<skin name=\"s\"><slot name=\"s\" parent=\"root\">"
         "<display name=\"a\" type=\"image\"/>"
         "<display name=\"" + child + "\" type=\"armature\"/></slot></skin>"
         "<animation name=\"" + name + "_idle\" duration=\"2\"/>";
}

// A child armature display becomes a built armature in the slot's display list. Self-reference,
// whether direct (self) or through a pair (ping and pong), still builds but is logged. An unknown
// name builds nothing.
TEST(ArmatureFactory, ChildArmaturesAndSelfReference) {
  std::string skeleton = xml_skeleton({{"rider", armature_with_child("rider", "horse")},
                                       {"horse", xml_bone("root", "", 0, 0) +
                                                     "<skin name=\"s\"><slot name=\"s\" parent=\"root\">"
                                                     "<display name=\"a\" type=\"image\"/></slot></skin>"},
                                       {"self", armature_with_child("self", "self")},
                                       {"ping", armature_with_child("ping", "pong")},
                                       {"pong", armature_with_child("pong", "ping")}});
  armature_kit kit(skeleton, {"a"});
  std::unique_ptr<pArmature> rider(kit.factory->build("rider"));
  ASSERT_TRUE(rider);
  const auto& list = rider->getSlot("s")->getDisplayList();
  ASSERT_EQ(list.size(), 2u);
  // Entry 0 is image "a"; entry 1's object is the child armature.
  auto* horse = static_cast<pArmature*>(list[1].first);
  ASSERT_TRUE(horse);
  EXPECT_EQ(horse->name, "horse");
  // The child's images come from the parent's atlas.
  EXPECT_NE(static_cast<armature::pSlot*>(horse->getSlot("s"))->getNode(), nullptr);
  // Selecting index 1 makes the child armature the slot's current child, and advancing must run
  // with it shown.
  rider->getSlot("s")->selectDisplay(1);
  EXPECT_EQ(rider->getSlot("s")->getChildArmature(), horse);
  rider->advanceTime(0.1f);

  for (const char* name : {"self", "ping"}) {
    log_capture log;
    std::unique_ptr<pArmature> looped(kit.factory->build(name));
    ASSERT_TRUE(looped) << name;
    EXPECT_TRUE(log.contains("contains itself as a child armature")) << name;
  }
  EXPECT_EQ(kit.factory->build("nobody"), nullptr);
}

// An armature whose one slot shows each of children as a child armature.
std::string armature_with_children(const std::vector<std::string>& children) {
  // The slot stays open so that each child can be appended as its own armature display; the
  // closing tags are added at the return.
  std::string body = xml_bone("root", "", 0, 0) + "<skin name=\"s\"><slot name=\"s\" parent=\"root\">";
  for (const std::string& child : children) body += "<display name=\"" + child + "\" type=\"armature\"/>";
  return body + "</slot></skin>";
}

// The child armatures in the tree under armature, and its depth in levels.
void count_children(dragonBones::Armature* armature, int level, int& children, int& deepest) {
  // The caller passes the root at level 1, so deepest counts armatures, not edges.
  deepest = std::max(deepest, level);
  for (dragonBones::Slot* slot : armature->getSlots()) {
    for (const auto& [display, kind] : slot->getDisplayList()) {
      // Entries of kind 1 are taken as child armatures and walked recursively; other kinds and
      // empty entries are skipped.
      if (kind != 1 || !display) continue;
      ++children;
      count_children(static_cast<dragonBones::Armature*>(display), level + 1, children, deepest);
    }
  }
}

// The chain is cut at the nesting limit, and the wide tree at the child-count limit. Each case
// must log exactly one "refused" line per build, not one per refused child. Building again must
// succeed, so the counters do not carry over from one build to the next.
TEST(ArmatureFactory, ChildArmatureTreesAreBounded) {
  // A chain of 20000 armatures, each the child of the one before: built
  // recursively it overflowed the stack.
  std::vector<std::pair<std::string, std::string>> chain;
  // Armature a19999 names a20000, which is never defined.
  for (int i = 0; i < 20000; ++i) chain.emplace_back("a" + std::to_string(i), armature_with_children({"a" + std::to_string(i + 1)}));
  // Thirteen levels of two children each: 8190 child armatures.
  std::vector<std::pair<std::string, std::string>> wide;
  // f0 sits at level 1 and f12 at level 13. f12's displays name f13, which is never defined, which
  // is why the wide case expects deepest 13.
  for (int i = 0; i < 13; ++i) {
    const std::string next = "f" + std::to_string(i + 1);
    wide.emplace_back("f" + std::to_string(i), armature_with_children({next, next}));
  }
  struct tree_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> armatures;
    const char* root;
    int children;
    int deepest;
    const char* logged;
  };
  const tree_case cases[] = {
      {"deep", chain, "a0", int(dragonBones::BaseFactory::maxArmatureNesting) - 1,
       int(dragonBones::BaseFactory::maxArmatureNesting), "nested deeper than 32 levels under \"a0\""},
      {"wide", wide, "f0", int(dragonBones::BaseFactory::maxChildArmatures), 13,
       "\"f0\" holds more than 4096 child armatures"},
  };
  for (const tree_case& c : cases) {
    armature_kit kit(xml_skeleton(c.armatures), {"a"});
    log_capture log;
    std::unique_ptr<pArmature> built(kit.factory->build(c.root));
    ASSERT_TRUE(built) << c.what;
    int children = 0, deepest = 0;
    count_children(built.get(), 1, children, deepest);
    EXPECT_EQ(children, c.children) << c.what;
    EXPECT_EQ(deepest, c.deepest) << c.what;
    const std::vector<std::string> lines = log.lines();
    // Only one line may contain "refused", however many children were turned away.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("refused") != std::string::npos; }),
              1)
        << c.what;
    EXPECT_TRUE(log.contains(c.logged)) << c.what;
    // The next build starts counting afresh.
    std::unique_ptr<pArmature> again(kit.factory->build(c.root));
    ASSERT_TRUE(again) << c.what;
  }
}

// An armature's bones in list order: each as its name and the list position
// of its parent (-1: none).
std::vector<std::pair<std::string, int>> bone_shape(const dragonBones::Armature* armature) {
  const auto& bones = armature->getBones();
  std::vector<std::pair<std::string, int>> shape;
  for (const dragonBones::Bone* bone : bones) {
    // Gives the parent's position in the same list, so two shapes compare equal only when both the
    // order and the links match.
    auto parent = std::find(bones.begin(), bones.end(), bone->parent);
    shape.emplace_back(bone->name, bone->parent ? static_cast<int>(parent - bones.begin()) : -1);
  }
  return shape;
}

// The factory builds every bone in one pass. The reference armature gets the same bones through
// addBone, one call at a time, and the two must end up in the same order with the same parents.
TEST(ArmatureFactory, BonesJoinAndSortAsWhenAddedOneByOne) {
  // (name, parent) in file order: chains listed leaf first, ties, a parent
  // that names no bone, and names held by two bones.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"c", "b"}, {"b", "a"}, {"a", ""}},
      {{"a", ""}, {"x", "a"}, {"y", "a"}, {"b", ""}, {"z", "b"}, {"w", "z"}},
      {{"q", "nobody"}, {"r", "q"}, {"s", ""}},
      {{"a", ""}, {"b", "a"}, {"a", "b"}, {"c", "a"}, {"d", "c"}},
      {{"a", ""}, {"a", ""}, {"k", "a"}, {"m", "k"}, {"a", "m"}, {"n", "a"}},
  };
  for (const auto& bones : cases) {
    std::string body, what;
    for (const auto& [name, parent] : bones) {
      body += xml_bone(name, parent, 0, 0);
      what += name + "<" + parent + " ";
    }
    armature_kit kit(xml_skeleton({{"arm", body}}), {"a"});
    std::unique_ptr<pArmature> built(kit.factory->build("arm"));
    ASSERT_TRUE(built) << what;
    // The same bones added one by one through the armature's own calls,
    // each re-sorting the list.
    const dragonBones::ArmatureData* data = kit.factory->getSkeletonData("hero")->getArmatureData("arm");
    std::unique_ptr<dragonBones::Armature> reference(kit.factory->generateArmature(data));
    for (const dragonBones::BoneData* boneData : data->boneDataList) {
      auto* bone = new dragonBones::Bone();
      bone->name = boneData->name;
      // A bone is attached to its parent only when the name is non-empty, names a bone in the data
      // and that bone is already in the reference; otherwise it is added as a root. For example,
      // "q" with parent "nobody" goes in as a root.
      if (!boneData->parent.empty() && data->getBoneData(boneData->parent) && reference->getBone(boneData->parent)) {
        reference->addBone(bone, boneData->parent);
      } else {
        reference->addBone(bone);
      }
    }
    EXPECT_EQ(bone_shape(built.get()), bone_shape(reference.get())) << what;
  }
}

// The image's data pivot (3, 4) is shifted by the texture frame's (-2, -1), giving (1, 3). The
// region width stays 16 rather than taking the frame's 20.
TEST(ArmatureFactory, DisplayPivotFromDataAndFrame) {
  std::string skeleton = xml_skeleton(
      {{"hero", xml_bone("root", "", 0, 0) + "<skin name=\"s\"><slot name=\"s\" parent=\"root\">"
                                              "<display name=\"a\" type=\"image\">" +
                    xml_transform(0, 0, 0, 1, 1, 3, 4) + "</display></slot></skin>"}});
  armature_kit kit(skeleton, {"a"});
  auto* atlas = static_cast<armature::pTextureAtlas*>(kit.factory->getTextureAtlas("hero"));
  // The frame is set after loading but before the build, so the built display reads it.
  atlas->getTextureAtlasData()->textureDataList[0]->frame = new dragonBones::Rectangle(-2, -1, 20, 20);
  std::unique_ptr<pArmature> hero(kit.factory->build("hero"));
  auto* node = static_cast<armature::pArmatureNode*>(static_cast<armature::pSlot*>(hero->getSlot("s"))->getNode());
  ASSERT_TRUE(node);
  EXPECT_FLOAT_EQ(node->pivotX, 1);
  EXPECT_FLOAT_EQ(node->pivotY, 3);
  EXPECT_FLOAT_EQ(node->region.w, 16);
  // Without display data the skeleton stored under the atlas's name is searched.
  void* display = kit.factory->getTextureDisplay("a", "hero", nullptr);
  auto* found = static_cast<armature::pArmatureNode*>(static_cast<world::pObject*>(display));
  EXPECT_FLOAT_EQ(found->pivotX, 1);
  found->release_ref();
  // A texture name that the stored skeleton does not hold gives null.
  EXPECT_EQ(kit.factory->getTextureDisplay("zzz", "hero", nullptr), nullptr);
}

}  // namespace
}  // namespace zelko::test
