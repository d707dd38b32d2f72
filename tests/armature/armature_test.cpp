/*
 * Builds the "hero" rig through the kit and checks what the armature does with it. The tests cover
 * the bones and slots it builds, global transforms after advanceTime, display selection, bone
 * cycles, z order, bounding boxes and slot ownership. They also cover dispose and release called
 * from inside an event, replacing and removing slots, and name lookups that must follow list order
 * across every change. Changes to a bone's origin only take effect after invalidUpdate and then
 * advanceTime.
 */
#include "armature/armature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <type_traits>

#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/skeleton_data.h"
#include "armature/armature_kit.h"
#include "armature/armature_node.h"
#include "armature/armature_slot.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

using armature::pArmature;
using armature::pArmatureNode;
using armature::pSlot;
constexpr float kPi = 3.1415927f;

// root (0, 0) - arm (10, 0) - hand (20, 0); a body slot on root with three
// images around a "frame" display, and a hand slot above it.
std::string rig() {
  // The "orphan" slot's parent names no bone, so the build drops it. The "f" frame display adds no
  // entry to the body's list.
  return xml_skeleton({{"hero",
                        xml_bone("root", "", 0, 0) + xml_bone("arm", "root", 10, 0) + xml_bone("hand", "arm", 20, 0) +
                            "<skin name=\"s\">"
                            "<slot name=\"body\" parent=\"root\" z=\"0\">"
                            "<display name=\"a\" type=\"image\">" + xml_transform(10, 0) + "</display>"
                            "<display name=\"b\" type=\"image\">" + xml_transform(0, 0) + "</display>"
                            "<display name=\"f\" type=\"frame\"/>"
                            "<display name=\"c\" type=\"image\">" + xml_transform(0, 0) + "</display>"
                            "</slot>"
                            "<slot name=\"orphan\" parent=\"missing\"><display name=\"a\" type=\"image\"/></slot>"
                            "<slot name=\"hand\" parent=\"hand\" z=\"1\">"
                            "<display name=\"c\" type=\"image\">" + xml_transform(0, 0) + "</display></slot>"
                            "</skin>"}});
}

class ArmatureTest : public ::testing::Test {
 protected:
  // The kit is built in the initialiser, so the factory exists before SetUp builds the armature
  // from it.
  ArmatureTest() : kit(rig(), {"a", "b", "c"}) {}
  void SetUp() override {
    armature.reset(kit.factory->build("hero"));
    ASSERT_TRUE(armature);
  }
  // The armature is freed before the kit, since the kit's destructor flushes releases.
  void TearDown() override { armature.reset(); }
  world::pObject* container() { return armature->getDisplayNode(); }
  std::vector<pArmatureNode*> drawn() {
    std::vector<pArmatureNode*> list;
    pArmatureNode::collectDrawList(container(), list);
    return list;
  }
  armature_kit kit;
  std::unique_ptr<pArmature> armature;
};

// Bones are listed deepest first. The container holds exactly the body and hand nodes.
TEST_F(ArmatureTest, BuildsBonesAndSlotsSkippingTheOrphan) {
  EXPECT_EQ(armature->name, "hero");
  EXPECT_EQ(armature->getBones().size(), 3u);
  EXPECT_EQ(armature->getBones().front()->name, "hand");  // deepest first
  ASSERT_EQ(armature->getSlots().size(), 2u);
  EXPECT_EQ(armature->getSlot("orphan"), nullptr);
  dragonBones::Slot* body = armature->getSlot("body");
  EXPECT_EQ(body->getDisplayList().size(), 3u);  // the frame display adds nothing
  EXPECT_EQ(body->getDisplayIndex(), 0);
  EXPECT_EQ(armature->getBone("hand")->parent, armature->getBone("arm"));
  EXPECT_EQ(container()->childrenCount(), 2);
}

// Each check needs an advance first. The quarter turns use a float pi, hence the 0.05 tolerance on
// positions.
TEST_F(ArmatureTest, BoneTransformsAfterAdvance) {
  armature->advanceTime(0);
  dragonBones::Bone* hand = armature->getBone("hand");
  EXPECT_NEAR(hand->global.x, 20, 1e-3);
  EXPECT_NEAR(hand->global.y, 0, 1e-3);
  // A quarter turn of the root turns its children with it.
  dragonBones::Bone* root = armature->getBone("root");
  root->origin.skewX = root->origin.skewY = kPi / 2;
  armature->invalidUpdate();
  armature->advanceTime(0);
  dragonBones::Bone* arm = armature->getBone("arm");
  // Turning the root a quarter (y down) carries the arm from (10, 0) to (0, 10).
  EXPECT_NEAR(arm->global.x, 0, 0.05);
  EXPECT_NEAR(arm->global.y, 10, 0.05);
  EXPECT_NEAR(arm->global.skewX, kPi / 2, 1e-5);
  EXPECT_NEAR(hand->global.y, 20, 0.05);
}

// Doubling the root's scaleX leaves the arm bone at x 10, but the body display's offset of 10
// doubles to 20. The slot takes the scale, and its node follows the slot.
TEST_F(ArmatureTest, ParentScaleMovesSlotsNotChildBones) {
  dragonBones::Bone* root = armature->getBone("root");
  root->origin.scaleX = 2;
  armature->invalidUpdate();
  armature->advanceTime(0);
  EXPECT_NEAR(armature->getBone("arm")->global.x, 10, 1e-3);
  dragonBones::Slot* body = armature->getSlot("body");
  EXPECT_NEAR(body->global.x, 20, 1e-3);  // its display sits 10 from the bone
  EXPECT_NEAR(body->global.scaleX, 2, 1e-5);
  // The node follows the slot.
  auto* node = static_cast<pSlot*>(body)->getNode();
  EXPECT_NEAR(node->getX(false), 20, 1e-3);
}

// Two advances use up the update flag. After that, an origin change made without invalidUpdate
// leaves the slot's transform where it was.
TEST_F(ArmatureTest, SlotKeepsTransformWhenBoneDidNotUpdate) {
  armature->advanceTime(0);
  armature->advanceTime(0);  // needUpdate has run out
  dragonBones::Slot* body = armature->getSlot("body");
  const float x = body->global.x;
  armature->getBone("root")->origin.x = 50;  // not marked for update
  armature->advanceTime(0);
  EXPECT_FLOAT_EQ(body->global.x, x);
}

// An index past the end is clamped to the last entry (5 becomes 2), and -1 hides the slot. The
// hidden node is detached from the container and left out of the draw list. Showing it again
// reattaches the same node.
TEST_F(ArmatureTest, SelectDisplayClampsAndHides) {
  dragonBones::Slot* body = armature->getSlot("body");
  const auto& list = body->getDisplayList();
  body->selectDisplay(5);
  EXPECT_EQ(body->getDisplayIndex(), 2);
  auto* node = static_cast<pSlot*>(body)->getNode();
  EXPECT_EQ(node, list[2].first);
  EXPECT_EQ(node->getParent(), container());
  body->selectDisplay(-1);
  EXPECT_FALSE(body->isShowDisplay);
  EXPECT_EQ(node->getParent(), nullptr);
  for (pArmatureNode* n : drawn()) EXPECT_NE(n, node);
  // Showing the first image again finds it alive.
  body->selectDisplay(0);
  EXPECT_EQ(static_cast<pSlot*>(body)->getNode(), list[0].first);
  body->selectDisplay(2);
  body->selectDisplay(0);
  EXPECT_EQ(static_cast<pSlot*>(body)->getNode()->getParent(), container());
}

// Adding a bone to itself, or to one of its own descendants, throws. The failed call leaves the
// root without a parent.
TEST_F(ArmatureTest, BoneCyclesThrow) {
  dragonBones::Bone* root = armature->getBone("root");
  dragonBones::Bone* hand = armature->getBone("hand");
  EXPECT_THROW(root->addChild(root), std::invalid_argument);
  try {
    hand->addChild(root);
    FAIL() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "An Bone cannot be added as a child to itself or one of its children (or children's children, etc.)");
  }
  EXPECT_EQ(root->parent, nullptr);
}

// Body (z 0) draws before hand (z 1). After setZOrder(5), the order only flips once an advance has
// run.
TEST_F(ArmatureTest, SlotsDrawInZOrder) {
  armature->advanceTime(0);
  auto nodes = drawn();
  ASSERT_EQ(nodes.size(), 2u);
  auto* body = static_cast<pSlot*>(armature->getSlot("body"));
  auto* hand = static_cast<pSlot*>(armature->getSlot("hand"));
  EXPECT_EQ(nodes[0], body->getNode());
  EXPECT_EQ(nodes[1], hand->getNode());
  body->setZOrder(5);
  armature->advanceTime(0);
  nodes = drawn();
  EXPECT_EQ(nodes[0], hand->getNode());
  EXPECT_EQ(nodes[1], body->getNode());
}

// Body image "a" spans x 10 to 26 and hand image "c" spans 20 to 36, so the union is 26 wide. With
// nothing shown, the box is zero at the origin.
TEST_F(ArmatureTest, BoundingBoxOfShownSlots) {
  armature->advanceTime(0);
  dragonBones::Rectangle box = armature->getBoundingBox();
  // body "a" at (10, 0), hand "c" at (20, 0), both 16 square, pivot 0.
  EXPECT_NEAR(box.x, 10, 1e-3);
  EXPECT_NEAR(box.width, 26, 1e-3);
  EXPECT_NEAR(box.height, 16, 1e-3);
  armature->getSlot("body")->selectDisplay(-1);
  armature->getSlot("hand")->selectDisplay(-1);
  box = armature->getBoundingBox();
  EXPECT_EQ(box.width, 0);
  EXPECT_EQ(box.x, 0);
}

TEST(ArmatureSlot, NodeListedTwiceIsReleasedOnce) {
  math_init();
  pPtr<pArmatureNode> node(new pArmatureNode(nullptr, 0, 0, 4, 4));
  // This extra reference stands for the slot's list. Listing the node twice must still drop it
  // only once, leaving the pPtr's single reference.
  node->add_ref();  // the display list's reference
  {
    pSlot slot;
    slot.setDisplayList({{static_cast<world::pObject*>(node.get()), 0}, {static_cast<world::pObject*>(node.get()), 0}},
                        false);
    EXPECT_EQ(slot.getNode(), node.get());
    slot.dispose();
  }
  world::pObject::flushReleaseList();
  EXPECT_EQ(node->ref_count(), 1);
}

// A listener may dispose or release the armature mid-dispatch. Events still queued are then not
// delivered, and the teardown takes effect once the advance ends.
TEST_F(ArmatureTest, DisposeAndReleaseFromAListenerWaitForTheAdvance) {
  event_log log;
  listen(armature.get(), log);
  log.on_event = [this](const std::string& type, dragonBones::EventData*) {
    if (type == "start") armature->dispose();
  };
  // With no animation data, only the events queued by hand reach the listener.
  armature->getAnimation()->animationDataList.clear();
  // No animation data: give the armature events by hand through a state-less
  // queue instead.
  armature->queueEvent(dragonBones::EventData::START);
  armature->queueEvent(dragonBones::EventData::COMPLETE);
  armature->advanceTime(0);
  EXPECT_EQ(log.count("start"), 1);
  // COMPLETE was queued, but the armature was disposed on START.
  EXPECT_EQ(log.count("complete"), 0);  // the armature was going
  EXPECT_EQ(armature->getAnimation(), nullptr);
  EXPECT_TRUE(armature->getSlots().empty());

  // release() inside the advance deletes at its end (ASan checks the rest).
  std::unique_ptr<pArmature> other(kit.factory->build("hero"));
  event_log log2;
  listen(other.get(), log2);
  // Ownership moves to raw, so the listener's release is the only delete.
  pArmature* raw = other.release();
  log2.on_event = [raw](const std::string&, dragonBones::EventData*) { raw->release(); };
  raw->queueEvent(dragonBones::EventData::START);
  raw->advanceTime(0);
  EXPECT_EQ(log2.types.size(), 1u);
}

// A replaced or removed slot is detached (its armature becomes null) and handed back to the test
// to delete. The new slot takes the old slot's z order of 1. An unknown bone name removes nothing.
TEST_F(ArmatureTest, ReplaceAndRemoveSlots) {
  auto* fresh = new pSlot();
  dragonBones::Slot* old = armature->getSlot("hand");
  armature->replaceSlot("hand", "hand", fresh);
  EXPECT_EQ(old->armature, nullptr);
  delete old;  // a replaced slot goes back to the caller
  EXPECT_EQ(armature->getSlot("hand"), fresh);
  EXPECT_FLOAT_EQ(fresh->originZOrder, 1);
  EXPECT_EQ(armature->getSlots().size(), 2u);
  dragonBones::Slot* removed = armature->removeSlotByName("body");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->armature, nullptr);
  EXPECT_EQ(armature->getSlots().size(), 1u);
  delete removed;
  EXPECT_EQ(armature->removeBoneByName("nobody"), nullptr);
}

}  // namespace
}  // namespace zelko::test

namespace zelko::test {
namespace {

// Which bone and slot a name finds is the first of that name in the lists'
// order (bones deepest first, slots by z), whatever joined, left or was
// re-sorted before; and every running animation binds each timeline to the
// bone its name finds.
TEST(ArmatureLookups, NamesFindTheFirstOfTheListsThroughEveryChange) {
  // There are two timelines named "arm" and one named "ghost", which finds no bone. Lookups
  // therefore have to choose the first match by name and skip names with no bone.
  const std::string skeleton = xml_skeleton(
      {{"hero", xml_bone("root", "", 0, 0) + xml_bone("arm", "root", 10, 0) + xml_bone("hand", "arm", 20, 0) +
                    "<skin name=\"s\"><slot name=\"body\" parent=\"root\" z=\"0\"><display name=\"a\" type=\"image\"/>"
                    "</slot><slot name=\"hand\" parent=\"hand\" z=\"1\"><display name=\"a\" type=\"image\"/></slot>"
                    "</skin><animation name=\"wave\" duration=\"4\">"
                    "<timeline name=\"arm\" scale=\"1\"><frame duration=\"4\">" + xml_transform(10, 0) + "</frame></timeline>"
                    "<timeline name=\"hand\" scale=\"1\"><frame duration=\"4\">" + xml_transform(20, 0) + "</frame></timeline>"
                    "<timeline name=\"ghost\" scale=\"1\"><frame duration=\"4\">" + xml_transform(0, 0) + "</frame></timeline>"
                    "<timeline name=\"arm\" scale=\"1\"><frame duration=\"4\">" + xml_transform(30, 0) + "</frame></timeline>"
                    "</animation>"}});
  armature_kit kit(skeleton, {"a"});
  std::unique_ptr<pArmature> armature(kit.factory->build("hero"));
  ASSERT_TRUE(armature);
  dragonBones::Animation* animation = armature->getAnimation();
  animation->gotoAndPlay("wave", 0, 0, "", 3, false, false, 0, -1);

  // Returns the first element in list order whose name matches, or null, with the list's element
  // type.
  auto first = [](const auto& list, const std::string& name) -> std::remove_cvref_t<decltype(list.front())> {
    for (auto* object : list) {
      if (object->name == name) return object;
    }
    return nullptr;
  };
  auto check = [&](const std::string& step) {
    // "ghost" and the empty name match nothing, so both the lookup and the scan must give null.
    for (const std::string name : {"root", "arm", "hand", "body", "ghost", ""}) {
      EXPECT_EQ(armature->getBone(name), first(armature->getBones(), name)) << step << ": bone " << name;
      EXPECT_EQ(armature->getSlot(name), first(armature->getSlots(), name)) << step << ": slot " << name;
    }
    for (dragonBones::AnimationState* state : animation->animationStateList) {
      // One timeline state per name that finds a bone (the first timeline of
      // a name takes it).
      std::vector<std::string> bound;
      for (dragonBones::TransformTimeline* timeline : state->clip->timelineList) {
        // Each name that finds a bone is counted once, so at build time the duplicate "arm" and
        // the boneless "ghost" leave just arm and hand.
        if (armature->getBone(timeline->name) && std::count(bound.begin(), bound.end(), timeline->name) == 0) {
          bound.push_back(timeline->name);
        }
      }
      std::vector<std::string> names;
      for (dragonBones::TimelineState* t : state->timelineStateList) {
        names.push_back(t->timeline->name);
        EXPECT_EQ(t->bone, armature->getBone(t->timeline->name)) << step << ": timeline " << t->timeline->name;
        EXPECT_EQ(t->timeline, state->clip->getTimeline(t->timeline->name))
            << step << ": timeline " << t->timeline->name;
      }
      std::sort(names.begin(), names.end());
      std::sort(bound.begin(), bound.end());
      EXPECT_EQ(names, bound) << step;
    }
  };
  check("built");

  auto* deep_arm = new dragonBones::Bone();
  deep_arm->name = "arm";
  auto* root_hand = new dragonBones::Bone();
  root_hand->name = "hand";
  auto* second_body = new pSlot();
  second_body->name = "body";
  second_body->originZOrder = 3;
  auto* fresh = new pSlot();
  dragonBones::Bone* hand = armature->getBone("hand");
  dragonBones::Slot* body = armature->getSlot("body");
  dragonBones::Bone* old_hand = nullptr;
  dragonBones::Slot* old_body = nullptr;
  struct step {
    const char* what;
    std::function<void()> run;
    std::function<void()> expect;
  };
  // In the bone steps, the list is deepest first. The new arm under hand is deeper than the first
  // arm, so it is found first. A root named hand sorts after the first hand, so the first hand
  // stays the one found.
  const step steps[] = {
      {"a deeper arm joins under hand", [&] { armature->addBone(deep_arm, "hand"); },
       [&] { EXPECT_EQ(armature->getBone("arm"), deep_arm); }},
      {"a root bone named hand joins", [&] { armature->addBone(root_hand); },
       [&] { EXPECT_EQ(armature->getBone("hand"), hand); }},
      {"the deeper arm leaves", [&] { armature->removeBone(deep_arm); },
       [&] { EXPECT_NE(armature->getBone("arm"), deep_arm); }},
      {"it comes back as a root", [&] { armature->addBone(deep_arm); },
       [&] { EXPECT_NE(armature->getBone("arm"), deep_arm); }},
      {"the first bone named hand leaves by name", [&] { old_hand = armature->removeBoneByName("hand"); },
       [&] {
         EXPECT_EQ(old_hand, hand);
         EXPECT_EQ(armature->getBone("hand"), root_hand);
       }},
      {"a second slot named body joins above the first", [&] { armature->addSlot(second_body, "arm"); },
       [&] { EXPECT_EQ(armature->getSlot("body"), body); }},
      {"the z order puts it below the first", [&] {
         // The new z order only re-sorts the slots during the advance.
         second_body->setZOrder(-5);
         armature->advanceTime(0);
       },
       [&] { EXPECT_EQ(armature->getSlot("body"), second_body); }},
      {"it is replaced by a new slot under that name", [&] { armature->replaceSlot("arm", "body", fresh); },
       [&] { EXPECT_EQ(second_body->armature, nullptr); }},
      {"the first body leaves by name", [&] { old_body = armature->removeSlotByName("body"); },
       [&] { EXPECT_NE(armature->getSlot("body"), old_body); }},
      {"a new play binds the timelines", [&] { animation->gotoAndPlay("wave", 0, 0, "", 3, false, false, 0, -1); },
       [&] {}},
  };
  for (const step& s : steps) {
    s.run();
    s.expect();
    check(s.what);
    // A play started after the change binds the bones as they are now.
    animation->gotoAndPlay("wave", 0, 0, "", 3, false, false, 0, -1);
    check(std::string(s.what) + ", then a play");
  }
  // What left the armature is the caller's.
  for (dragonBones::Slot* slot : std::vector<dragonBones::Slot*>(old_hand->getSlots())) delete slot;
  // Nothing that has left the armature is freed by it, so the test deletes these itself.
  delete old_hand;
  delete second_body;
  delete old_body;
}

}  // namespace
}  // namespace zelko::test
