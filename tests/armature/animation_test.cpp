#include "armature/animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "armature/animation_state.h"
#include "armature/armature_kit.h"
#include "armature/armature_slot.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

using armature::pArmature;
using dragonBones::AnimationState;

std::string timeline(const std::string& bone, const std::string& frames, const char* scale = "1") {
  return "<timeline name=\"" + bone + "\" scale=\"" + scale + "\" offset=\"0\">" + frames + "</timeline>";
}
std::string frame(int duration, float x, const std::string& extra = "") {
  return "<frame duration=\"" + std::to_string(duration) + "\" " + extra + ">" + xml_transform(x, 0) + "</frame>";
}
// Moves the root from x 0 to 100 over 1 s (10 frames at 10 per second).
std::string move(const std::string& name, const std::string& easing_attr, const std::string& anim_attr = "") {
  return "<animation name=\"" + name + "\" duration=\"10\" " + anim_attr + ">" +
         timeline("root", frame(10, 0, easing_attr) + frame(0, 100)) + "</animation>";
}

// Holds the root at x and the arm at 10 + x2 (keyframes are in armature
// space: the arm's offset from the root is worked out against the root's
// keyframe).
std::string hold(const std::string& name, float x, float x2) {
  return "<animation name=\"" + name + "\" duration=\"10\">" + timeline("root", frame(5, x) + frame(5, x)) +
         timeline("arm", frame(5, 10 + x2) + frame(5, 10 + x2)) + "</animation>";
}

std::string rig() {
  std::string body = xml_bone("root", "", 0, 0) + xml_bone("arm", "root", 10, 0) +
                     "<skin name=\"s\"><slot name=\"body\" parent=\"root\">"
                     "<display name=\"a\" type=\"image\">" + xml_transform(0, 0) + "</display>"
                     "<display name=\"b\" type=\"image\">" + xml_transform(0, 0) + "</display></slot></skin>" +
                     move("lin", "") + move("easeout", "tweenEasing=\"1\"") + move("easein", "tweenEasing=\"-1\"") +
                     move("stepped", "tweenEasing=\"NaN\"") +
                     "<animation name=\"zero\" duration=\"0\">" + timeline("root", frame(0, 0) + frame(0, 50)) +
                     "<frame duration=\"0\" event=\"z\"/></animation>"
                     "<animation name=\"flat\" duration=\"4\">" +
                     timeline("root", frame(0, 0) + frame(0, 30) + frame(4, 60)) + "</animation>"
                     "<animation name=\"short\" duration=\"1\">" + timeline("root", frame(1, 0)) + "</animation>"
                     "<animation name=\"hit\" duration=\"10\">"
                     "<frame duration=\"5\"/><frame duration=\"5\" event=\"swing\"/>" +
                     timeline("root", frame(5, 0) + frame(5, 0, "event=\" on_hit \"")) + "</animation>"
                     "<animation name=\"again\" duration=\"10\"><frame duration=\"10\" action=\"again\"/></animation>"
                     "<animation name=\"hide\" duration=\"10\">" +
                     timeline("root", frame(5, 0) + frame(5, 0, "displayIndex=\"-1\"")) + "</animation>" +
                     hold("left", -40, 20) + hold("right", 60, -10) + hold("up", 0, 50);
  return xml_skeleton({{"hero", body}});
}

class AnimationTest : public ::testing::Test {
 protected:
  AnimationTest() : kit(rig(), {"a", "b"}) {}
  void SetUp() override {
    armature.reset(kit.factory->build("hero"));
    ASSERT_TRUE(armature);
    listen(armature.get(), events);
  }
  void TearDown() override { armature.reset(); }
  dragonBones::Animation* animation() { return armature->getAnimation(); }
  AnimationState* play(const std::string& name, int times = -1, float fade = 0, float duration = -1) {
    return animation()->gotoAndPlay(name, times, 0, "", 3, true, true, fade, duration);
  }
  float root_x() { return armature->getBone("root")->global.x; }

  armature_kit kit;
  std::unique_ptr<pArmature> armature;
  event_log events;
};

TEST_F(AnimationTest, BuiltArmatureShowsTheFirstFrameStopped) {
  EXPECT_FALSE(animation()->getIsPlayingFlag());
  EXPECT_EQ(animation()->getAnimationList().front(), "lin");
  EXPECT_NEAR(root_x(), 0, 1e-4);
}

TEST_F(AnimationTest, HalfWayWithAndWithoutEasing) {
  struct row { const char* name; float x; };
  for (const row& r : {row{"lin", 50}, row{"easeout", 75}, row{"easein", 25}, row{"stepped", 0}}) {
    ASSERT_TRUE(play(r.name)) << r.name;
    armature->advanceTime(0.5f);
    EXPECT_NEAR(root_x(), r.x, 0.01) << r.name;
  }
}

TEST_F(AnimationTest, PlayTimesThreeGivesTwoLoopsAndOneComplete) {
  AnimationState* state = play("lin", 3);
  ASSERT_TRUE(state);
  for (int i = 0; i < 40; ++i) armature->advanceTime(0.1f);
  EXPECT_EQ(events.count("start"), 1);
  EXPECT_EQ(events.count("loopComplete"), 2);
  EXPECT_EQ(events.count("complete"), 1);
  EXPECT_TRUE(state->isComplete);
  EXPECT_NEAR(root_x(), 100, 0.01);  // holds its last frame
  EXPECT_FALSE(animation()->isPlaying());
}

TEST_F(AnimationTest, EventsOfFramesAndBones) {
  play("hit", 1);
  armature->advanceTime(0.7f);
  EXPECT_EQ(events.count("animationFrameEvent"), 1);
  EXPECT_EQ(events.count("boneFrameEvent"), 1);
  EXPECT_NE(std::find(events.names.begin(), events.names.end(), " on_hit "), events.names.end());
  EXPECT_NE(std::find(events.names.begin(), events.names.end(), "swing"), events.names.end());
  EXPECT_EQ(events.count("fadeIn"), 1);
  EXPECT_EQ(events.count("fadeInComplete"), 1);
}

// Zero total time and zero frame durations are played without dividing by
// them.
TEST_F(AnimationTest, ZeroLengthsDivideByNothing) {
  for (const char* name : {"zero", "flat"}) {
    events.types.clear();
    ASSERT_TRUE(play(name, 0)) << name;
    for (int i = 0; i < 5; ++i) armature->advanceTime(0.3f);
    EXPECT_TRUE(std::isfinite(root_x())) << name;
    EXPECT_TRUE(std::isfinite(armature->getBone("root")->global.skewX)) << name;
  }
  ASSERT_TRUE(play("zero", 1));
  armature->advanceTime(0.1f);
  EXPECT_TRUE(std::isfinite(root_x()));
  EXPECT_TRUE(animation()->isComplete());
  AnimationState* state = play("zero", -1, 0, 2);
  ASSERT_TRUE(state);
  EXPECT_TRUE(std::isfinite(state->timeScale));
}

TEST_F(AnimationTest, SpeedFromDuration) {
  EXPECT_FLOAT_EQ(play("lin", -1, 0, 2)->timeScale, 0.5f);
  EXPECT_FLOAT_EQ(play("lin", -1, 0, 0)->timeScale, 999.99994f);
  EXPECT_FLOAT_EQ(play("lin", -1, 0, -1)->timeScale, 1.0f);
  animation()->setTimeScale(-3);
  EXPECT_FLOAT_EQ(animation()->getTimeScale(), 1);
}

TEST_F(AnimationTest, ShortAnimationNeverStarts) {
  // (A playhead paused in the fade-in restarts when the fade ends.)
  AnimationState* state = animation()->gotoAndPlay("short", 5, 0, "", 3, true, false, 0, -1);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->playTimes, 1);
  EXPECT_EQ(state->currentTime, state->totalTime);
  for (int i = 0; i < 3; ++i) armature->advanceTime(0.1f);
  EXPECT_EQ(events.count("start"), 0);
  EXPECT_TRUE(state->isComplete);
}

TEST_F(AnimationTest, UnknownNameChangesNothing) {
  AnimationState* before = play("lin");
  log_capture log;
  EXPECT_EQ(play("nothing"), nullptr);
  EXPECT_TRUE(log.contains("no animation nothing"));
  EXPECT_EQ(animation()->getLastAnimationState(), before);
  EXPECT_EQ(before->isFadeOut, false);
}

TEST_F(AnimationTest, CrossFadeOnOneLayer) {
  AnimationState* old = play("lin");
  armature->advanceTime(0.1f);
  events.types.clear();  // the built armature's first state has faded out
  AnimationState* next = animation()->gotoAndPlay("easein", -1, 0, "", 1, true, true, 0.2f, -1);
  EXPECT_TRUE(old->isFadeOut);
  EXPECT_EQ(animation()->animationStateList.size(), 2u);
  for (int i = 0; i < 4; ++i) armature->advanceTime(0.1f);
  ASSERT_EQ(animation()->animationStateList.size(), 1u);
  EXPECT_EQ(animation()->animationStateList[0], next);
  EXPECT_EQ(events.count("fadeOutComplete"), 1);
}

// The way the armature character switches animations: the running state
// fades out while the new one fades in over 0.1 s, both playheads held, and
// the bones show the poses blended by the two weights. The same whether the
// process has spare timeline states or has to make them, and when a third
// animation is asked for in the middle of the fade.
TEST_F(AnimationTest, FadedSwitchBlendsThePosesByTheirWeights) {
  auto switch_to = [this](const char* name) {
    return animation()->gotoAndPlay(name, -1, 0, "", 3, true, true, 0.1f, -1);
  };
  auto arm_x = [this] { return armature->getBone("arm")->global.x; };
  for (bool spare : {true, false}) {
    SCOPED_TRACE(spare ? "spare timeline states" : "no spare timeline states");
    armature.reset(kit.factory->build("hero"));
    ASSERT_TRUE(armature);
    std::vector<dragonBones::TimelineState*> held;
    if (!spare) {
      while (dragonBones::TimelineState::poolSize() > 0) held.push_back(dragonBones::TimelineState::borrowObject());
    }
    ASSERT_TRUE(play("left"));
    armature->advanceTime(0.1f);
    EXPECT_NEAR(root_x(), -40, 1e-3);
    EXPECT_NEAR(arm_x(), 10 + 20, 1e-3);
    ASSERT_TRUE(switch_to("right"));
    armature->advanceTime(0.05f);
    // Half way: half of each pose; the arm's offsets from the root (70 in
    // "left", -60 in "right") blend the same way.
    EXPECT_NEAR(root_x(), 0.5f * -40 + 0.5f * 60, 1e-3);
    EXPECT_NEAR(arm_x(), root_x() + 0.5f * 70 + 0.5f * -60, 1e-3);
    // "up" comes in while "left" and "right" are at half their weights:
    // "left" goes on with its own fade-out, which ends sooner, "right"
    // fades out from half its weight, "up" fades in.
    ASSERT_TRUE(switch_to("up"));
    EXPECT_EQ(animation()->animationStateList.size(), 3u);
    armature->advanceTime(0.05f);
    EXPECT_NEAR(root_x(), 0 * -40 + 0.25f * 60 + 0.5f * 0, 1e-3);
    for (int i = 0; i < 5; ++i) armature->advanceTime(0.05f);
    EXPECT_EQ(animation()->animationStateList.size(), 1u);
    EXPECT_NEAR(root_x(), 0, 1e-3);
    EXPECT_NEAR(arm_x(), 10 + 50, 1e-3);
    for (dragonBones::TimelineState* t : held) dragonBones::TimelineState::returnObject(t);
  }
}

// A state that starts while the pool is short gets its timeline states made
// together, lying in memory in the order they are walked.
TEST_F(AnimationTest, TimelineStatesMadeTogetherWhenThePoolIsShort) {
  std::vector<dragonBones::TimelineState*> held;
  while (dragonBones::TimelineState::poolSize() > 0) held.push_back(dragonBones::TimelineState::borrowObject());
  AnimationState* state = play("left");
  ASSERT_TRUE(state);
  const auto& list = state->timelineStateList;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], list[0] + 1);
  EXPECT_EQ(list[0]->timeline->name, "root");
  // So are those of a large armature (a block of megabytes).
  while (dragonBones::TimelineState::poolSize() > 0) held.push_back(dragonBones::TimelineState::borrowObject());
  dragonBones::TimelineState::reservePool(10000);
  EXPECT_EQ(dragonBones::TimelineState::poolSize(), 10000u);
  std::vector<dragonBones::TimelineState*> large;
  for (int i = 0; i < 10000; ++i) large.push_back(dragonBones::TimelineState::borrowObject());
  for (size_t i = 1; i < large.size(); ++i) ASSERT_EQ(large[i], large[i - 1] + 1) << i;
  for (size_t i = large.size(); i-- > 0;) dragonBones::TimelineState::returnObject(large[i]);
  for (dragonBones::TimelineState* t : held) dragonBones::TimelineState::returnObject(t);
}

// Switching animations on an armature frozen at time scale 0 keeps the
// state that shows (fading out, never further) and the newest: a state that
// faded in by nothing goes at once, so the states do not pile up, and the
// pose is the one the frozen state shows.
TEST_F(AnimationTest, SwitchesAtTimeScaleZeroDoNotPileUpStates) {
  ASSERT_TRUE(play("left"));
  armature->advanceTime(0.1f);
  const float x = root_x();
  animation()->setTimeScale(0);
  const char* names[] = {"right", "up"};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(animation()->gotoAndPlay(names[i % 2], -1, 0, "", 3, true, true, 0.1f, -1));
    armature->advanceTime(0.1f);
  }
  EXPECT_EQ(animation()->animationStateList.size(), 2u);
  EXPECT_NEAR(root_x(), x, 1e-3);
  animation()->setTimeScale(1);
  for (int i = 0; i < 5; ++i) armature->advanceTime(0.1f);
  ASSERT_EQ(animation()->animationStateList.size(), 1u);
  EXPECT_EQ(animation()->animationStateList[0]->name, "up");
  EXPECT_NEAR(root_x(), 0, 1e-3);
}

// A built armature comes with spare timeline states for a game's first
// switch and another during its fade: a play then takes them from the pool
// and makes none (a block made then would leave the pool larger than its
// size before less what the play took). Timelines of bones the armature
// lacks set nothing aside.
TEST(AnimationPrepared, BuiltArmatureHasSpareStatesForTwoFades) {
  constexpr size_t kBones = 40;
  std::string body = xml_bone("root", "", 0, 0), a, b, ghosts;
  for (size_t i = 1; i < kBones; ++i) body += xml_bone("b" + std::to_string(i), "root", 1, 0);
  for (size_t i = 0; i < kBones; ++i) {
    const std::string bone = i ? "b" + std::to_string(i) : "root";
    a += timeline(bone, frame(5, 0) + frame(5, 10));
    b += timeline(bone, frame(5, 10) + frame(5, 0));
  }
  for (size_t i = 0; i < 5 * kBones; ++i) ghosts += timeline("ghost" + std::to_string(i), frame(5, 0));
  body += "<animation name=\"a\" duration=\"10\">" + a + "</animation><animation name=\"b\" duration=\"10\">" +
          b + "</animation><animation name=\"ghosts\" duration=\"10\">" + ghosts + "</animation>";
  armature_kit kit(xml_skeleton({{"hero", body}}), {"a"});
  std::vector<dragonBones::TimelineState*> held;
  while (dragonBones::TimelineState::poolSize() > 0) held.push_back(dragonBones::TimelineState::borrowObject());
  std::unique_ptr<pArmature> armature(kit.factory->build("hero"));
  ASSERT_TRUE(armature);
  EXPECT_EQ(dragonBones::TimelineState::poolSize(), 2 * kBones);
  for (const char* name : {"b", "a"}) {
    SCOPED_TRACE(name);
    const size_t before = dragonBones::TimelineState::poolSize();
    AnimationState* state = armature->getAnimation()->gotoAndPlay(name, -1, 0, "", 3, true, true, 0.1f, -1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->timelineStateList.size(), kBones);
    EXPECT_EQ(dragonBones::TimelineState::poolSize() + kBones, before);
    armature->advanceTime(0.03f);
  }
  EXPECT_EQ(armature->getAnimation()->animationStateList.size(), 3u);
  armature.reset();
  for (dragonBones::TimelineState* t : held) dragonBones::TimelineState::returnObject(t);
}

// A child armature plays the animation of its parent's name, also when its
// slot shows it only after the armature joined: here the rider's keyframes
// show it (display 1) once the built armature poses its first animation.
TEST(AnimationChild, ChildArmatureShownLaterPlaysTheParentsAnimation) {
  // "stand" comes first: a built armature starts its first animation, and a
  // child armature shown then takes it up.
  auto animations = [](float x, const std::string& extra) {
    return "<animation name=\"stand\" duration=\"10\">" + timeline("root", frame(5, 0, extra) + frame(5, 0, extra)) +
           "</animation><animation name=\"walk\" duration=\"10\">" +
           timeline("root", frame(5, x, extra) + frame(5, x, extra)) + "</animation>";
  };
  const std::string skeleton = xml_skeleton(
      {{"rider", xml_bone("root", "", 0, 0) +
                     "<skin name=\"s\"><slot name=\"s\" parent=\"root\"><display name=\"a\" type=\"image\"/>"
                     "<display name=\"horse\" type=\"armature\"/></slot></skin>" +
                     animations(5, "displayIndex=\"1\"")},
       {"horse", xml_bone("root", "", 0, 0) +
                     "<skin name=\"s\"><slot name=\"s\" parent=\"root\"><display name=\"a\" type=\"image\"/>"
                     "</slot></skin>" + animations(7, "")}});
  armature_kit kit(skeleton, {"a"});
  std::unique_ptr<pArmature> rider(kit.factory->build("rider"));
  ASSERT_TRUE(rider);
  dragonBones::Armature* horse = rider->getSlot("s")->getChildArmature();
  ASSERT_NE(horse, nullptr);
  ASSERT_NE(horse->getAnimation()->getLastAnimationState(), nullptr);
  EXPECT_EQ(horse->getAnimation()->getLastAnimationState()->name, "stand");
  ASSERT_TRUE(rider->getAnimation()->gotoAndPlay("walk", -1, 0, "", 3, true, true, 0.1f, -1));
  AnimationState* ridden = horse->getAnimation()->getLastAnimationState();
  ASSERT_NE(ridden, nullptr);
  EXPECT_EQ(ridden->name, "walk");
  for (int i = 0; i < 5; ++i) rider->advanceTime(0.05f);
  EXPECT_NEAR(rider->getBone("root")->global.x, 5, 1e-3);
  EXPECT_NEAR(horse->getBone("root")->global.x, 7, 1e-3);
}

TEST_F(AnimationTest, KeyframeWithoutDisplayHidesTheSlot) {
  play("hide", 1);
  dragonBones::Slot* body = armature->getSlot("body");
  armature->advanceTime(0.2f);
  EXPECT_TRUE(body->isShowDisplay);
  armature->advanceTime(0.5f);
  EXPECT_FALSE(body->isShowDisplay);
}

// A frame action that starts its own animation starts it once per advance,
// not again and again within one.
TEST_F(AnimationTest, SelfStartingActionEndsEachAdvance) {
  play("again");
  for (int i = 0; i < 3; ++i) armature->advanceTime(0.05f);
  EXPECT_LE(animation()->animationStateList.size(), 4u);
  EXPECT_EQ(animation()->getLastAnimationState()->name, "again");
}

TEST_F(AnimationTest, GotoAndStopHoldsATime) {
  AnimationState* state = animation()->gotoAndStop("lin", 0, "", 3, 0, 0.25f, 0, -1);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->isPlaying);
  EXPECT_NEAR(state->time, 0.25f, 1e-6);
  animation()->play();  // the built armature's animation was stopped
  armature->advanceTime(0.1f);
  armature->advanceTime(0.1f);
  EXPECT_NEAR(root_x(), 25, 0.01);
}

TEST(AnimationPlayPosition, Arithmetic) {
  using dragonBones::computePlayPosition;
  struct row { int64_t t; int32_t plays, total; bool complete; int32_t play, time; };
  for (const row& r : {row{500, 3, 1000, false, 1, 500}, row{1500, 3, 1000, false, 2, 500},
                       row{3500, 3, 1000, true, 3, 1000}, row{2500, 0, 1000, false, 3, 500},
                       row{0, 0, 1000, false, 1, 0}, row{700, 1, 0, true, 1, 0}, row{700, 0, 0, false, 1, 0},
                       row{int64_t{1} << 40, 2000000000, 1000, false, 1099511628, 776}}) {
    auto pos = computePlayPosition(r.t, r.plays, r.total);
    EXPECT_EQ(pos.complete, r.complete) << r.t;
    EXPECT_EQ(pos.playTimes, r.play) << r.t;
    EXPECT_EQ(pos.time, r.time) << r.t;
  }
}

}  // namespace
}  // namespace zelko::test
