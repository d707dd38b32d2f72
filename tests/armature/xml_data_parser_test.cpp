/*
 * Checks how XMLDataParser turns skeleton and atlas XML into data: reading numbers and booleans,
 * durations in milliseconds, defaults for easing, visibility and blend modes, atlas regions, bone
 * sorting, conversion into parent space, rotation normalizing, refused texts with their log lines,
 * and lookups. The later tests compare three readers through dump, a text of every value with
 * floats in hexadecimal. whole hands a tinyxml2 tree to parseSkeleton, pieces calls
 * parseSkeletonPieces on the raw bytes, and parse_skeleton from the fixture must give the same
 * dump as whole, both for texts that pieces reads and for texts it returns null on.
 */
#include "armature/xml_data_parser.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "armature/skeleton_fixture.h"
#include "support/app_bundle.h"
#include "support/log_capture.h"

namespace zelko::test {
namespace {

using namespace dragonBones;
// Pi as a float, for writing angles in radians in the rotation tests.
constexpr float kPi = 3.1415927f;

TEST(XmlDataParser, DurationsFromFramesAndRates) {
  struct row { int frames, rate, ms; };
  // Milliseconds are frames * 1000 / rate rounded to the nearest integer. 1 frame at 30 is 33.3,
  // giving 33; 2 frames is 66.7, giving 67; -1 frame gives -33, so rounding is the same on both
  // sides of zero.
  for (const row& r : {row{12, 24, 500}, row{1, 30, 33}, row{2, 30, 67}, row{0, 30, 0}, row{-1, 30, -33}}) {
    EXPECT_EQ(XMLDataParser::framesToMilliseconds(r.frames, r.rate), r.ms) << r.frames << " at " << r.rate;
  }
}

TEST(XmlDataParser, FramePositionsAndLastDuration) {
  std::string body = xml_bone("b", "", 0, 0) +
                     "<animation name=\"a\" duration=\"30\">"
                     "<timeline name=\"b\" scale=\"1\" offset=\"0\">"
                     "<frame duration=\"10\">" + xml_transform(0, 0) + "</frame>"
                     "<frame duration=\"5\">" + xml_transform(0, 0) + "</frame>"
                     "<frame duration=\"7\">" + xml_transform(0, 0) + "</frame>"
                     "</timeline></animation>";
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}}, 10)));
  ASSERT_TRUE(data);
  AnimationData* animation = data->armatureDataList[0]->getAnimationData("a");
  ASSERT_TRUE(animation);
  // Frame rate 10 makes one frame 100 ms. The animation's 30 frames are 3000 ms, and frames of 10
  // and 5 frames start at 0, 1000 and 1500.
  EXPECT_EQ(animation->duration, 3000);
  const auto& frames = animation->getTimeline("b")->frameList;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]->position, 0);
  EXPECT_EQ(frames[1]->position, 1000);
  EXPECT_EQ(frames[2]->position, 1500);
  // The first two durations follow from their own attributes; the last frame's own 7 frames (700
  // ms) are not used.
  EXPECT_EQ(frames[0]->duration, 1000);
  EXPECT_EQ(frames[1]->duration, 500);
  EXPECT_EQ(frames[2]->duration, 1500);  // the animation's end minus its position
}

TEST(XmlDataParser, AttributeRules) {
  tinyxml2::XMLDocument doc;
  doc.Parse("<e a=\"0\" b=\"NaN\" c=\"\" d=\"false\" e=\"null\" f=\"undefined\" g=\"1\" h=\"true\" i=\"2.5\" "
            "j=\"yes\" k=\" 7 \" l=\"+3.25\"/>");
  const tinyxml2::XMLElement* e = doc.FirstChildElement();
  struct row { const char* name; bool boolean; float number; };
  // readBoolean (default true) and readNumber (absent 11, NaN-like 22).
  for (const row& r : {row{"a", false, 0}, row{"b", false, 22}, row{"c", false, 22}, row{"d", false, 22},
                       row{"e", false, 22}, row{"f", false, 22}, row{"g", true, 1}, row{"h", true, 0},
                       row{"i", true, 2.5f}, row{"j", false, 0}, row{"k", true, 7}, row{"l", true, 3.25f},
                       row{"absent", true, 11}}) {
    // The rows set the rules. "0", "NaN", the empty text, "false", "null", "undefined" and "yes"
    // read false; anything else read here, "true" included, reads true. As numbers, the NaN-like
    // words and the empty text give the second default, while "true" and "yes" give 0. Blanks
    // around " 7 " and a leading "+" are accepted, and only a missing attribute gives the first
    // default.
    EXPECT_EQ(XMLDataParser::readBoolean(e, r.name, true), r.boolean) << r.name;
    EXPECT_FLOAT_EQ(XMLDataParser::readNumber(e, r.name, 11, 22), r.number) << r.name;
  }
}

TEST(XmlDataParser, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma must not change how "1.5" reads.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // Tries two locales that write a decimal comma. If neither is installed, the checks still run in
  // the current locale and a note is logged.
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  float value = 0;
  EXPECT_TRUE(XMLDataParser::scanFloat("1.5", value));
  EXPECT_FLOAT_EQ(value, 1.5f);
  int32_t i = 0;
  // scanInt skips leading blanks and stops at the first non-digit, so "  -42x" reads -42. A value
  // past the 32-bit range is refused, as are "inf" and text with no number.
  EXPECT_TRUE(XMLDataParser::scanInt("  -42x", i));
  EXPECT_EQ(i, -42);
  EXPECT_FALSE(XMLDataParser::scanInt("99999999999", i));
  EXPECT_FALSE(XMLDataParser::scanFloat("inf", value));
  EXPECT_FALSE(XMLDataParser::scanFloat("abc", value));
  // The name was copied into a string because setlocale may overwrite the text its returned
  // pointer refers to on the next call. Restoring it keeps later tests in the locale they started
  // with.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale";
}

TEST(XmlDataParser, TweenEasingHideAndBlendDefaults) {
  std::string body = xml_bone("b", "", 0, 0) +
                     "<skin name=\"s\">"
                     "<slot name=\"s1\" parent=\"b\" blendMode=\"screen\"/>"
                     "<slot name=\"s2\" parent=\"b\" blendMode=\"Normal\"/>"
                     "<slot name=\"s3\" parent=\"b\"/>"
                     "</skin>"
                     "<animation name=\"nan\" duration=\"6\" tweenEasing=\"NaN\">"
                     "<timeline name=\"b\" scale=\"1\">"
                     "<frame duration=\"1\" tweenEasing=\"NaN\" hide=\"0\">" + xml_transform(0, 0) + "</frame>"
                     "<frame duration=\"1\" hide=\"undefined\">" + xml_transform(0, 0) + "</frame>"
                     "<frame duration=\"1\" tweenEasing=\"0.5\" hide=\"1\">" + xml_transform(0, 0) + "</frame>"
                     "<frame duration=\"3\" hide=\"true\">" + xml_transform(0, 0) + "</frame>"
                     "</timeline></animation>"
                     "<animation name=\"plain\" duration=\"1\"/>";
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}})));
  ASSERT_TRUE(data);
  ArmatureData* armature = data->armatureDataList[0];
  const auto& slots = armature->skinDataList[0]->slotDataList;
  // By the word table in the next test, screen is 12 and normal is 10. Words match exactly, so
  // "Normal" is an unknown word; it and a missing blendMode both get 10.
  EXPECT_EQ(slots[0]->blendMode, 12);
  EXPECT_EQ(slots[1]->blendMode, 10);
  EXPECT_EQ(slots[2]->blendMode, 10);
  AnimationData* nan = armature->getAnimationData("nan");
  // An animation's tweenEasing of NaN, or none at all, reads as 30.
  EXPECT_FLOAT_EQ(nan->tweenEasing, 30);
  EXPECT_FLOAT_EQ(armature->getAnimationData("plain")->tweenEasing, 30);
  const auto& frames = nan->getTimeline("b")->frameList;
  // Per frame: NaN reads as 20, and a missing tweenEasing reads as 10 on both frames that lack
  // one. hide "0" and "undefined" keep the frame visible, while "1" and "true" hide it.
  float easing[] = {20, 10, 0.5f, 10};
  bool visible[] = {true, true, false, false};
  for (size_t i = 0; i < 4; ++i) {
    auto* f = static_cast<TransformFrame*>(frames[i]);
    EXPECT_FLOAT_EQ(f->tweenEasing, easing[i]) << i;
    EXPECT_EQ(f->visible, visible[i]) << i;
  }
}

TEST(XmlDataParser, BlendModeWords) {
  const char* words[] = {"add",   "alpha",   "darken", "difference", "erase",  "hardlight", "invert",  "layer",
                         "lighten", "multiply", "normal", "overlay",    "screen", "shader",    "subtract"};
  // The indices follow the alphabetical order of the 15 words. "SCREEN" and null both fall to 10,
  // the index of normal. For display types, "armature" is 1, "frame" is 2 and any other word is 0.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(getBlendModeByString(words[i]), i) << words[i];
  EXPECT_EQ(getBlendModeByString("SCREEN"), 10);
  EXPECT_EQ(getBlendModeByString(nullptr), 10);
  EXPECT_EQ(getDisplayTypeByString("armature"), 1);
  EXPECT_EQ(getDisplayTypeByString("frame"), 2);
  EXPECT_EQ(getDisplayTypeByString("other"), 0);
}

TEST(XmlDataParser, AtlasRegionsFramesAndRotation) {
  std::unique_ptr<TextureAtlasData> atlas(parse_atlas(
      "<TextureAtlas name=\"hero\" imagePath=\"hero.png\">"
      "<SubTexture name=\"a\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" frameX=\"-5\" frameY=\"-6\" "
      "frameWidth=\"10\" frameHeight=\"12\" rotated=\"true\"/>"
      "<SubTexture name=\"b\" x=\"8\" y=\"0\" width=\"8\" height=\"8\" frameWidth=\"10\"/>"
      "</TextureAtlas>"));
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->name, "hero");
  EXPECT_EQ(atlas->imagePath, "hero.png");
  TextureData* a = atlas->getTextureData("a");
  // a gives all four frame attributes, so it gets a frame rectangle, and rotated="true" is kept.
  ASSERT_TRUE(a && a->frame);
  EXPECT_TRUE(a->rotated);
  EXPECT_FLOAT_EQ(a->region.x, 1);
  EXPECT_FLOAT_EQ(a->region.height, 4);
  EXPECT_FLOAT_EQ(a->frame->x, -5);
  EXPECT_FLOAT_EQ(a->frame->height, 12);
  TextureData* b = atlas->getTextureData("b");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->rotated);
  EXPECT_EQ(b->frame, nullptr);  // frameWidth without frameHeight
  EXPECT_EQ(atlas->getTextureData("c"), nullptr);
}

TEST(XmlDataParser, ColorTransformMultipliersAndOffsets) {
  std::string body = xml_bone("b", "", 0, 0) +
                     "<animation name=\"a\" duration=\"2\"><timeline name=\"b\" scale=\"1\">"
                     "<frame duration=\"2\">" + xml_transform(0, 0) +
                     "<colorTransform aO=\"-3\" rO=\"4\" rM=\"50\"/></frame></timeline></animation>";
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}})));
  ASSERT_TRUE(data);
  auto* frame = static_cast<TransformFrame*>(
      data->armatureDataList[0]->getAnimationData("a")->getTimeline("b")->frameList[0]);
  ASSERT_TRUE(frame->color);
  EXPECT_EQ(frame->color->alphaOffset, -3);
  EXPECT_EQ(frame->color->redOffset, 4);
  // Multipliers are written as percentages, so rM 50 becomes 0.5; offsets are kept as whole
  // numbers.
  EXPECT_FLOAT_EQ(frame->color->redMultiplier, 0.5f);
  EXPECT_FLOAT_EQ(frame->color->alphaMultiplier, 0);  // no "aM"
}

TEST(XmlDataParser, BoneParentSpaceAndOrder) {
  // The child is listed first; the parent at (10, 0) is turned a quarter.
  std::string body = xml_bone("child", "parent", 10, 5, 90) + xml_bone("stray", "nobody", 3, 4) +
                     xml_bone("parent", "", 10, 0, 90);
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}})));
  ASSERT_TRUE(data);
  ArmatureData* armature = data->armatureDataList[0];
  ASSERT_EQ(armature->boneDataList.size(), 3u);
  EXPECT_EQ(armature->boneDataList.back()->name, "child");  // parents first
  BoneData* child = armature->getBoneData("child");
  // The file gives global values. The child is at (10, 5) with skew 90°, under a parent at (10, 0)
  // turned 90°. Its offset (0, 5) lies 5 along the parent's turned x axis and 0 across it, and its
  // skew becomes 90° - 90° = 0.
  EXPECT_NEAR(child->transform.x, 5, 1e-4);
  EXPECT_NEAR(child->transform.y, 0, 1e-4);
  EXPECT_NEAR(child->transform.skewX, 0, 1e-6);
  EXPECT_NEAR(child->global.x, 10, 1e-6);  // the file's value is kept
  // A parent name that names no bone leaves the file's values in place as the local transform.
  BoneData* stray = armature->getBoneData("stray");
  EXPECT_FLOAT_EQ(stray->transform.x, 3);
  EXPECT_FLOAT_EQ(stray->transform.y, 4);
  // xml_bone writes no inherit attributes, so these are the defaults: rotation inherited, scale
  // not.
  EXPECT_TRUE(child->inheritRotation);
  EXPECT_FALSE(child->inheritScale);
}

TEST(XmlDataParser, TweenRotateTurns) {
  // Builds a two-frame timeline and returns the second frame's skewX minus the first's, in
  // radians.
  auto skew_after = [](int rotate, float first_deg, float next_deg) {
    std::string body = xml_bone("b", "", 0, 0) +
                       "<animation name=\"a\" duration=\"4\"><timeline name=\"b\" scale=\"1\">"
                       "<frame duration=\"2\" tweenRotate=\"" + std::to_string(rotate) + "\">" +
                       xml_transform(0, 0, first_deg) + "</frame><frame duration=\"2\">" +
                       xml_transform(0, 0, next_deg) + "</frame></timeline></animation>";
    std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}})));
    auto& frames = data->armatureDataList[0]->getAnimationData("a")->getTimeline("b")->frameList;
    return static_cast<TransformFrame*>(frames[1])->transform.skewX -
           static_cast<TransformFrame*>(frames[0])->transform.skewX;
  };
  // Degrees per radian, since the files write skews in degrees.
  const float deg = 180.0f / kPi;
  // With tweenRotate 2, the plain step of -0.2 is first brought into the positive direction and
  // then given one more turn: -0.2 + 2π + 2π. The step 0.2 needs only the extra turn, 0.2 + 2π.
  // With 0, the 6 rad step is only normalized. With -1, the positive step 0.2 is taken the other
  // way, 0.2 - 2π.
  EXPECT_NEAR(skew_after(2, 0.5f * deg, 0.3f * deg), -0.2f + 4 * kPi, 1e-4);
  EXPECT_NEAR(skew_after(2, 0.5f * deg, 0.7f * deg), 0.2f + 2 * kPi, 1e-4);
  EXPECT_NEAR(skew_after(0, 0.5f * deg, (0.5f + 6) * deg), normalizeRotation(6), 1e-4);
  EXPECT_NEAR(skew_after(-1, 0.5f * deg, 0.7f * deg), 0.2f - 2 * kPi, 1e-4);
}

// Angles within a turn skip the remainder; the result is the remainder's
// bit for bit, at the edges of the turn too.
TEST(XmlDataParser, NormalizeRotationEdges) {
  // The reference: the remainder is taken in double by the float nearest 2π and then folded into
  // [-π, π].
  auto by_remainder = [](float angle) {
    float r = static_cast<float>(std::fmod(static_cast<double>(angle), 6.2831854820251465));
    if (r > 3.1415927f) r -= 6.2831855f;
    if (r < -3.1415927f) r += 6.2831855f;
    return r;
  };
  const float turn = 6.2831855f;
  // Covers both zeros, values at and just past π, one float below, at and above a full turn on
  // both sides, and large magnitudes.
  const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.1415927f, -3.1415927f, 3.1415929f, -3.1415929f,
                         std::nextafter(turn, 0.0f), -std::nextafter(turn, 0.0f), turn, -turn,
                         std::nextafter(turn, 10.0f), 7.0f, -7.0f, 100.0f, -1e6f, 1e30f};
  for (float angle : cases) {
    const float got = normalizeRotation(angle), want = by_remainder(angle);
    // The signs are compared apart from the values, because -0 and 0 compare equal and EXPECT_EQ
    // alone would not tell them apart.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << angle;
    EXPECT_EQ(got, want) << angle;
  }
  // NaN and infinity have no remainder and must come out as NaN.
  EXPECT_TRUE(std::isnan(normalizeRotation(std::nanf(""))));
  EXPECT_TRUE(std::isnan(normalizeRotation(INFINITY)));
}

TEST(XmlDataParser, HiddenBonesAndAreas) {
  std::string body = xml_bone("a", "", 0, 0) + xml_bone("b", "a", 0, 0) +
                     "<animation name=\"m\" duration=\"2\"><timeline name=\"a\" scale=\"1\">"
                     "<frame duration=\"2\">" + xml_transform(0, 0) + "</frame></timeline></animation>"
                     "<rectangle name=\"r\" width=\"4\" height=\"5\">" + xml_transform(1, 2) + "</rectangle>";
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}})));
  ASSERT_TRUE(data);
  ArmatureData* armature = data->armatureDataList[0];
  // Only bone a has a timeline in m, so b is listed as hidden for that animation.
  EXPECT_EQ(armature->getAnimationData("m")->hideTimelineNameMap, std::vector<std::string>{"b"});
  // A rectangle written directly in the armature goes to the armature's own area list.
  ASSERT_EQ(armature->areaDataList.size(), 1u);
  EXPECT_FLOAT_EQ(armature->areaDataList[0]->width, 4);
}

// Files that would loop, divide by zero or miss what the runtime needs are
// refused, each with a line in the log.
TEST(XmlDataParser, RefusedFiles) {
  // A frame and closing tags that are valid on their own, so the two scale rows differ only in the
  // timeline's scale attribute.
  const std::string ok_timeline = "<frame duration=\"2\">" + xml_transform(0, 0) + "</frame></timeline></animation>";
  struct row { const char* what; std::string text; const char* logged; };
  // Each row holds what is wrong, the text, and a piece of the log line it must leave. The huge
  // duration is 2,000,000,000 frames at rate 1, or 2e12 ms, far beyond what a 32-bit integer
  // holds.
  const row rows[] = {
      {"bone cycle", xml_skeleton({{"arm", xml_bone("a", "b", 0, 0) + xml_bone("b", "a", 0, 0)}}), "cycle"},
      {"self parent", xml_skeleton({{"arm", xml_bone("a", "a", 0, 0)}}), "cycle"},
      {"bone name", xml_skeleton({{"arm", "<bone parent=\"x\"/>"}}), "\"name\""},
      {"armature name", "<dragonBones name=\"n\" version=\"1\" frameRate=\"10\"><armature/></dragonBones>",
       "\"name\""},
      {"version", "<dragonBones name=\"n\" frameRate=\"10\"/>", "\"version\""},
      {"slot parent", xml_skeleton({{"arm", xml_bone("a", "", 0, 0) + "<skin name=\"s\"><slot name=\"x\"/></skin>"}}),
       "\"parent\""},
      {"display type",
       xml_skeleton({{"arm", xml_bone("a", "", 0, 0) +
                                 "<skin name=\"s\"><slot name=\"x\" parent=\"a\"><display name=\"d\"/></slot></skin>"}}),
       "\"type\""},
      {"frame rate 0", xml_skeleton({{"arm", xml_bone("a", "", 0, 0)}}, 0), "frame rate"},
      {"frame rate absent", "<dragonBones name=\"n\" version=\"1\"/>", "frame rate"},
      {"scale absent",
       xml_skeleton({{"arm", xml_bone("a", "", 0, 0) + "<animation name=\"m\" duration=\"2\"><timeline name=\"a\">" +
                                 ok_timeline}}),
       "scale"},
      {"scale 0",
       xml_skeleton({{"arm", xml_bone("a", "", 0, 0) +
                                 "<animation name=\"m\" duration=\"2\"><timeline name=\"a\" scale=\"0\">" +
                                 ok_timeline}}),
       "scale"},
      {"huge duration",
       xml_skeleton({{"arm", "<animation name=\"m\" duration=\"2000000000\"/>"}}, 1), "out of range"},
      {"not well formed", "<dragonBones name=\"n\" version=\"1\" frameRate=\"10\"><armature>", "well-formed"},
      {"empty", "", "well-formed"},
  };
  for (const row& r : rows) {
    // A fresh capture for each row, so that one row's log line cannot satisfy another row's check.
    log_capture log;
    std::unique_ptr<DragonBonesData> data(parse_skeleton(r.text));
    EXPECT_EQ(data, nullptr) << r.what;
    EXPECT_TRUE(log.contains(r.logged)) << r.what;
  }
  log_capture log;
  // An atlas without imagePath is refused, and its log line names the attribute; a SubTexture
  // without a name is refused as well.
  EXPECT_EQ(parse_atlas("<TextureAtlas name=\"a\"/>"), nullptr);
  EXPECT_TRUE(log.contains("\"imagePath\""));
  EXPECT_EQ(parse_atlas("<TextureAtlas name=\"a\" imagePath=\"p\"><SubTexture x=\"1\"/></TextureAtlas>"), nullptr);
}

TEST(XmlDataParser, LookupsOfTheData) {
  std::string body = xml_bone("a", "", 0, 0) + "<skin name=\"first\"/><skin name=\"second\"/>";
  // Two armatures share the name arm, and a lookup by that name gives the first of them.
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"arm", body}, {"arm", ""}})));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->getArmatureData("arm"), data->armatureDataList[0]);
  EXPECT_EQ(data->getArmatureData("none"), nullptr);
  ArmatureData* armature = data->armatureDataList[0];
  // An empty skin name gives the armature's first skin; an armature with no skins gives null for
  // it.
  EXPECT_EQ(armature->getSkinData("")->name, "first");
  EXPECT_EQ(armature->getSkinData("second")->name, "second");
  EXPECT_EQ(armature->getSkinData("third"), nullptr);
  EXPECT_EQ(data->armatureDataList[1]->getSkinData(""), nullptr);
}

}  // namespace
}  // namespace zelko::test

namespace zelko::test {
namespace {

// The bone order after sortBoneDataList, as bone names, for bones given as
// (name, parent) pairs in file order.
std::string sorted_names(const std::vector<std::pair<std::string, std::string>>& bones) {
  ArmatureData armature;
  for (const auto& [name, parent] : bones) {
    auto* bone = new BoneData();
    bone->name = name;
    bone->parent = parent;
    armature.boneDataList.push_back(bone);
  }
  armature.sortBoneDataList();
  std::string names;
  // Each bone prints as its name followed directly by its parent's name: "ba" is bone b under a,
  // and a root shows its name alone.
  for (const BoneData* bone : armature.boneDataList) names += (names.empty() ? "" : " ") + bone->name + bone->parent;
  return names;
}

TEST(XmlDataParser, BoneSortOrder) {
  // Each sorted bone shows as its name followed by its parent's name. Equal
  // depths keep file order; a parent name that names no bone ends the chain;
  // a parent name held by two bones means the first; a chain that comes
  // back on itself sorts after every chain that ends, in file order.
  struct sort_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> bones;
    const char* order;
  };
  // In "first of two names", b's parent a means the first a, a root, so b is at depth 1 and the
  // second a, under b, at depth 2: "a ba ab". In "cycle sorts last", c and d end their chain,
  // while a, b and e lead back into the a-b loop, so they follow in file order: "c dc ab ba ea".
  const sort_case cases[] = {
      {"empty", {}, ""},
      {"chain listed leaf first", {{"c", "b"}, {"b", "a"}, {"a", ""}}, "a ba cb"},
      {"ties keep file order", {{"a", ""}, {"x", "a"}, {"y", "a"}, {"b", ""}, {"z", "b"}}, "a b xa ya zb"},
      {"unknown parent is a root", {{"q", "nobody"}, {"r", "q"}, {"s", ""}}, "qnobody s rq"},
      {"first of two names", {{"a", ""}, {"a", "b"}, {"b", "a"}}, "a ba ab"},
      {"cycle sorts last", {{"a", "b"}, {"b", "a"}, {"c", ""}, {"d", "c"}, {"e", "a"}}, "c dc ab ba ea"},
      {"own parent", {{"a", "a"}, {"b", ""}}, "b aa"},
      {"deeper after cycle member",
       {{"k", "m"}, {"m", "k"}, {"r", ""}, {"s", "r"}, {"t", "s"}, {"u", "t"}},
       "r sr ts ut km mk"},
  };
  for (const sort_case& c : cases) EXPECT_EQ(sorted_names(c.bones), c.order) << c.what;
}

// Keyframes of animated chains are converted against the sums of their
// animated ancestors, which are kept per bone and time: a child reuses its
// parent's. The values below are those of converting every keyframe against
// its whole chain. The chain r-a-b-c carries e-f; x (not animated) breaks the
// chain above d; a second "b" under c shares the first one's timeline and
// converts it again after c and e have used it, so what was summed from it
// must not be reused.
TEST(XmlDataParser, AnimatedChainsConvertAsTheWholeChainWould) {
  // Every transform here gets pivot (1, 2) and the same scale on x and y.
  auto tr = [](float x, float y, float skew, float scale = 1) { return xml_transform(x, y, skew, scale, scale, 1, 2); };
  // A two-frame timeline: the second frame moves x by dx, turns dskew degrees further and scales
  // to 1.5.
  auto timeline = [&tr](const char* name, int d1, int d2, float x, float y, float skew, float dx, float dskew) {
    return std::string("<timeline name=\"") + name + "\" scale=\"1\" offset=\"0\"><frame duration=\"" +
           std::to_string(d1) + "\">" + tr(x, y, skew) + "</frame><frame duration=\"" + std::to_string(d2) + "\">" +
           tr(x + dx, y, skew + dskew, 1.5f) + "</frame></timeline>";
  };
  // x sits in the chain between c and d but has no timeline. The second bone named b hangs under
  // c, and g under that second b.
  const std::string body =
      xml_bone("r", "", 0, 0, 0) + xml_bone("a", "r", 10, 0, 30) + xml_bone("b", "a", 20, 5, 45) +
      xml_bone("c", "b", 30, 5, 60) + xml_bone("x", "c", 35, 8, 10) + xml_bone("d", "x", 40, 8, 20) +
      xml_bone("b", "c", 50, 9, 70) + xml_bone("e", "c", 33, 6, 65) + xml_bone("f", "e", 36, 7, 75) +
      xml_bone("g", "b", 55, 9, 80) + "<animation name=\"m\" duration=\"20\">" +
      timeline("r", 10, 10, 0, 0, 0, 3, 10) + timeline("a", 5, 15, 10, 0, 30, 4, 20) +
      timeline("b", 10, 10, 20, 5, 45, 5, -30) + timeline("c", 4, 16, 30, 5, 60, 6, 40) +
      timeline("d", 10, 10, 40, 8, 20, 7, 15) + timeline("e", 4, 16, 33, 6, 65, 2, 25) +
      timeline("f", 4, 16, 36, 7, 75, 1, -35) + timeline("g", 5, 15, 55, 9, 80, 2, 5) + "</animation>";
  std::unique_ptr<DragonBonesData> data(parse_skeleton(xml_skeleton({{"g", body}})));
  ASSERT_TRUE(data);
  const AnimationData* animation = data->armatureDataList[0]->getAnimationData("m");
  ASSERT_NE(animation, nullptr);
  struct expected {
    const char* timeline;
    int frame;  // -1: the timeline's origin
    float x, y, skewX, skewY, scaleX, scaleY;
  };
  // In these values every frame 0 is all zero and every frame 1 has scale 0.5, the written 1.5
  // less the first frame's 1. The origins of r, a, f and g are zero, and c's origin is zero up to
  // float rounding, while b, d and e have origins that are not zero.
  const expected table[] = {
      {"r", -1, 0, 0, 0, 0, 0, 0},
      {"r", 0, 0, 0, 0, 0, 0, 0},
      {"r", 1, 3, 0, 0.17453292, 0.17453292, 0.5, 0.5},
      {"a", -1, 0, 0, 0, 0, 0, 0},
      {"a", 0, 0, 0, 0, 0, 0, 0},
      {"a", 1, 2.45243359, -1.08944666, 0.261799395, 0.261799395, 0.5, 0.5},
      {"b", -1, -18.4641018, 23.9807663, -0.436332285, -0.436332285, 0, 0},
      {"b", 0, 0, 0, 0, 0, 0, 0},
      {"b", 1, 27.940094, -17.7341461, -0.366519094, -0.366519094, 0.5, 0.5},
      {"c", -1, 1.90734863e-06, -9.53674316e-07, 0, 0, 0, 0},
      {"c", 0, 0, 0, 0, 0, 0, 0},
      {"c", 1, 3.40837002, -1.99422932, 0.802851379, 0.802851379, 0.5, 0.5},
      {"d", -1, 35.0759621, 8.86824131, 0.17453292, 0.17453292, 0, 0},
      {"d", 0, 0, 0, 0, 0, 0, 0},
      {"d", 1, 7, 0, 0.261799395, 0.261799395, 0.5, 0.5},
      {"e", -1, 20.1603012, -21.3777771, 0.436332285, 0.436332285, 0, 0},
      {"e", 0, 0, 0, 0, 0, 0, 0},
      {"e", 1, -26.9395485, 6.06741714, -0.499164045, -0.499164045, 0.5, 0.5},
      {"f", -1, 0, 0, 0, 0, 0, 0},
      {"f", 0, 0, 0, 0, 0, 0, 0},
      {"f", 1, -1.17416334, 0.296305418, -1.04719758, -1.04719758, 0.5, 0.5},
      {"g", -1, 0, 0, 0, 0, 0, 0},
      {"g", 0, 0, 0, 0, 0, 0, 0},
      {"g", 1, 1.65495872, 3.78653145, 0.218166173, 0.218166173, 0.5, 0.5},
  };
  for (const expected& e : table) {
    const TransformTimeline* t = animation->getTimeline(e.timeline);
    ASSERT_NE(t, nullptr) << e.timeline;
    // A frame of -1 selects the timeline's originTransform instead of a keyframe.
    const Transform& v =
        e.frame < 0 ? t->originTransform : static_cast<const TransformFrame*>(t->frameList[e.frame])->transform;
    const std::string where = std::string(e.timeline) + " frame " + std::to_string(e.frame);
    EXPECT_NEAR(v.x, e.x, 1e-4) << where;
    EXPECT_NEAR(v.y, e.y, 1e-4) << where;
    EXPECT_NEAR(v.skewX, e.skewX, 1e-5) << where;
    EXPECT_NEAR(v.skewY, e.skewY, 1e-5) << where;
    EXPECT_NEAR(v.scaleX, e.scaleX, 1e-5) << where;
    EXPECT_NEAR(v.scaleY, e.scaleY, 1e-5) << where;
  }
}

// Every value of the data, floats in hexadecimal so that equal texts mean
// bit-for-bit equal data.
std::string dump(const DragonBonesData* data) {
  // A refused text prints as "null", which the comparing tests check for.
  if (!data) return "null";
  std::string out;
  char buf[64];
  auto f = [&](float v) {
    // Widened to double for %a, which is exact, so -0 and 0 print differently.
    std::snprintf(buf, sizeof buf, "%a ", static_cast<double>(v));
    out += buf;
  };
  auto n = [&](long long v) { out += std::to_string(v) + " "; };
  auto s = [&](const std::string& v) { out += "\"" + v + "\" "; };
  auto t = [&](const Transform& x) {
    for (float v : {x.x, x.y, x.skewX, x.skewY, x.scaleX, x.scaleY}) f(v);
  };
  auto p = [&](const Point& x) { f(x.x), f(x.y); };
  auto areas = [&](const std::vector<IAreaData*>& list) {
    for (const IAreaData* a : list) {
      // The area's kind is written because ellipses and rectangles print the same fields.
      out += dynamic_cast<const EllipseData*>(a) ? "\n  ellipse " : "\n  rectangle ";
      s(a->name), f(a->width), f(a->height), t(a->transform), p(a->pivot);
    }
  };
  auto frame = [&](const Frame* x) {
    out += "\n   frame ";
    n(x->position), n(x->duration), n(x->frameType), s(x->action), s(x->event), s(x->sound);
    s(x->eventParametersText);
    // Only transform frames print the visibility, tween, display and transform fields; the
    // animation's own frames print only the common part.
    if (auto* tf = dynamic_cast<const TransformFrame*>(x)) {
      n(tf->visible), n(tf->tweenScale), n(tf->tweenRotate), n(tf->displayIndex), f(tf->zOrder), f(tf->tweenEasing);
      t(tf->global), t(tf->transform), p(tf->pivot), p(tf->scaleOffset);
      // A colour is printed only when the frame has one, so a frame without a colour can never
      // match a frame with one.
      if (const ColorTransform* c = tf->color) {
        for (float v : {c->alphaMultiplier, c->redMultiplier, c->greenMultiplier, c->blueMultiplier}) f(v);
        for (int32_t v : {c->alphaOffset, c->redOffset, c->greenOffset, c->blueOffset}) n(v);
      }
    }
  };
  s(data->name), n(data->autoSearch);
  for (const ArmatureData* a : data->armatureDataList) {
    out += "\narmature ";
    s(a->name);
    for (const BoneData* b : a->boneDataList) {
      out += "\n bone ";
      s(b->name), s(b->parent), n(b->inheritScale), n(b->inheritRotation), f(b->length), t(b->global), t(b->transform);
      areas(b->areaDataList);
    }
    for (const SkinData* skin : a->skinDataList) {
      out += "\n skin ";
      s(skin->name);
      for (const SlotData* slot : skin->slotDataList) {
        out += "\n  slot ";
        s(slot->name), s(slot->parent), f(slot->zOrder), n(slot->blendMode);
        for (const DisplayData* d : slot->displayDataList) s(d->name), n(d->type), t(d->transform), p(d->pivot);
      }
    }
    for (const AnimationData* m : a->animationDataList) {
      out += "\n animation ";
      s(m->name), n(m->duration), f(m->scale), n(m->frameRate), n(m->playTimes), f(m->fadeTime), f(m->tweenEasing);
      n(m->autoTween);
      for (const std::string& hidden : m->hideTimelineNameMap) s(hidden);
      for (const Frame* x : m->frameList) frame(x);
      for (const TransformTimeline* line : m->timelineList) {
        out += "\n  timeline ";
        s(line->name), n(line->duration), f(line->scale), f(line->offset), n(line->transformed);
        t(line->originTransform), p(line->originPivot);
        for (const Frame* x : line->frameList) frame(x);
      }
    }
    areas(a->areaDataList);
  }
  return out;
}

// The data of the whole document, parsed at once (what a text the parser
// cannot read a piece at a time gets).
std::string whole(const std::string& text) {
  // Whitespace is kept as written, and the first argument turns on the processing of character
  // entities.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  doc.Parse(text.data(), text.size());
  XMLDataParser parser;
  // The root element goes straight to parseSkeleton; this is the reference the other two readers
  // are compared against.
  std::unique_ptr<DragonBonesData> data(parser.parseSkeleton(doc.FirstChildElement(), 1));
  return dump(data.get());
}

std::string pieces(const std::string& text) {
  XMLDataParser parser;
  // Reads the raw bytes; the last test expects null from it for texts it does not read a piece at
  // a time.
  std::unique_ptr<DragonBonesData> data(parser.parseSkeletonPieces(text.data(), text.size()));
  return dump(data.get());
}

TEST(XmlDataParser, ReadAPieceAtATimeTheDataIsTheWholeDocuments) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const char* name : {"walk", "self_action", "deep_children", "wide_children"}) {
    // Skeleton texts kept under the source tree, read as raw bytes.
    std::ifstream in(source_dir() + "/fuzz/corpus/skeleton_xml/" + name + ".xml", std::ios::binary);
    texts.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    // An empty read means the file is absent or empty, and such a text would compare nothing.
    ASSERT_FALSE(texts.back().second.empty()) << name;
  }
  // A tree of bones with a slot each, and an animation keying them, as a
  // large character has (colours, events, rotations, easing and hidden
  // frames in between).
  std::string tree;
  // 40 bones in a binary tree: bone i's parent is (i - 1) / 2, so b1 and b2 hang under b0, and b3
  // and b4 under b1. Skews grow 7° per bone, and bones whose index is a multiple of 3 are scaled
  // 1.5.
  for (int i = 0; i < 40; ++i) {
    tree += xml_bone("b" + std::to_string(i), i ? "b" + std::to_string((i - 1) / 2) : "", 3.5f * (i % 7), 2.0f * i,
                     7.0f * i, i % 3 ? 1 : 1.5f);
  }
  tree += "<skin name=\"s\">";
  for (int i = 0; i < 40; ++i) {
    tree += "<slot name=\"s" + std::to_string(i) + "\" parent=\"b" + std::to_string(i) + "\" z=\"" +
            std::to_string(i % 9) + "\" blendMode=\"" + (i % 2 ? "add" : "screen") + "\"><display name=\"t" +
            std::to_string(i % 4) + "\" type=\"image\">" + xml_transform(1, 2, 3, 1, 1, 4, 5) + "</display></slot>";
  }
  tree += "</skin><animation name=\"a\" duration=\"60\" loop=\"2\" fadeInTime=\"0.3\" tweenEasing=\"NaN\">";
  tree += "<frame duration=\"20\" event=\"start\"/><frame duration=\"40\" action=\"go\" sound=\"s.wav\"/>";
  // Timelines for the even bones only, so the odd bones end up hidden. The scale is 1 where i % 4
  // is 0 and 0.5 where it is 2.
  for (int i = 0; i < 40; i += 2) {
    tree += "<timeline name=\"b" + std::to_string(i) + "\" scale=\"" + (i % 4 ? "0.5" : "1") + "\" offset=\"0.1\">";
    for (int k = 0; k < 3; ++k) {
      // Three keys per timeline, with tweenRotate -1, 0 and 1. The first key's easing is NaN and
      // the others 0.5; the middle key carries a colour and the last is hidden.
      tree += "<frame duration=\"20\" tweenRotate=\"" + std::to_string(k - 1) + "\" tweenEasing=\"" +
              (k ? "0.5" : "NaN") + "\" z=\"" + std::to_string(k) + "\"" + (k == 2 ? " hide=\"1\"" : "") + ">" +
              xml_transform(5.0f * k + i, 1.0f * i, 40.0f * k - 20, 1 + 0.25f * k, 1, 2, 3) +
              (k == 1 ? "<colorTransform aO=\"-10\" rO=\"20\" aM=\"50\" bM=\"25\"/>" : "") + "</frame>";
    }
    tree += "</timeline>";
  }
  tree += "</animation>";
  texts.emplace_back("tree", xml_skeleton({{"large", tree}}, 24, "large"));
  // Written as a person or another tool might: a byte-order mark, a
  // declaration, comments, blank lines and indenting, blanks in tags, single
  // quotes, character references, ">" and "/" in values, empty containers,
  // unknown elements at every level (one with character data holding
  // markup), areas of the armature on both sides of its bones, and a second
  // armature.
  texts.emplace_back("hand written", R"(
    <?xml version="1.0" encoding="UTF-8"?>
    <!-- made by hand -->
    <dragonBones  name='hand' version="2.3"
        frameRate = "20" >
      <notes a="1"><![CDATA[ <bone name="fake"/> ]]></notes>
      <armature name="a&amp;b">
        <rectangle name="r1" width="3" height="4"><transform x="1" y="2" pX="1"/></rectangle>
        <!-- a comment between bones -->
        <bone name="root" length="5" inheritRotation="0"><transform x="1" y="2" skX="10" skY="10" scX="1" scY="1"/>
          <ellipse name="e1" width="2" height="2"/>
        </bone>
        <bone name="arm" parent="root" inheritScale="true"><transform x="4" y="0" skX="-30" skY="-30" scX="2" scY="1"/></bone>
        <bone name="x&#x3E;y" parent="arm"/>
        <ellipse name="e2" width="5" height="6"/>
        <skin name="empty"/>
        <skin name="s">
          <slot name="hand" parent="arm" z="2"><display name="a/b>c" type="image"/><what/></slot>
          <what ever="1"/>
        </skin>
        <rectangle name="r2" width="1" height="1"/>
        <animation name="still" duration="4"/>
        <animation name="wave" duration="10" autoTween="false" scale="2">
          <frame duration="5"/>
          <timeline name="arm" scale="1" offset="0">
            <frame duration="5" tweenScale="0"><transform x="4" y="0" skX="-30" skY="-30" scX="2" scY="1"/></frame>
            <frame duration="5" displayIndex="2"><transform x="6" y="1" skX="60" skY="60" scX="2" scY="1"/></frame>
          </timeline>
          <unknown><frame duration="9"/></unknown>
        </animation>
      </armature>
      <armature name="empty"/>
      <armature name="second"><bone name="only"/></armature>
    </dragonBones>
    <!-- the end -->
  )");
  // The byte-order mark goes in front of everything, including the raw string's leading newline
  // and indent.
  texts.back().second.insert(0, "\xEF\xBB\xBF");
  // Each text must parse whole, and both the piece reader and parse_skeleton must give exactly the
  // same dump.
  for (const auto& [name, text] : texts) {
    const std::string expected = whole(text);
    ASSERT_NE(expected, "null") << name;
    EXPECT_EQ(pieces(text), expected) << name;
    std::unique_ptr<DragonBonesData> data(parse_skeleton(text));
    EXPECT_EQ(dump(data.get()), expected) << name;
  }
}

// The bones are converted parents first whatever order the file lists them
// in: a chain listed leaf first gives the data of the same chain listed
// root first (the animation's chains follow each bone's parent wherever
// the sort moved it). One bone per depth, so both sort alike.
TEST(XmlDataParser, TheFileOrderOfTheBonesDoesNotChangeTheData) {
  // Bone i's parent is i - 1, so the twelve bones form one chain from b0 down.
  std::vector<std::string> bones;
  for (int i = 0; i < 12; ++i) {
    const int parent = i - 1;
    bones.push_back(xml_bone("b" + std::to_string(i), parent < 0 ? "" : "b" + std::to_string(parent), 2.0f * i,
                             1.5f * (i % 4), 9.0f * i));
  }
  std::string animation = "<animation name=\"a\" duration=\"30\">";
  // Timelines are written leaf first, so their order never follows the bones'. Odd bones get three
  // keys and even bones two.
  for (int i = 11; i >= 0; --i) {
    animation += "<timeline name=\"b" + std::to_string(i) + "\" scale=\"1\" offset=\"0\">";
    for (int k = 0; k < 2 + i % 2; ++k) {
      animation += "<frame duration=\"" + std::to_string(10 + 5 * (i % 3)) + "\" tweenEasing=\"0.5\">" +
                   xml_transform(2.0f * i + 3.0f * k, 1.5f * (i % 4) + k, 9.0f * i + 25.0f * k) + "</frame>";
    }
    animation += "</timeline>";
  }
  animation += "</animation>";
  std::string root_first, leaf_first, shuffled;
  for (size_t i = 0; i < bones.size(); ++i) {
    root_first += bones[i];
    leaf_first += bones[bones.size() - 1 - i];
    // (i * 5) % 12 reaches every index once, since 5 and 12 share no factor: 0, 5, 10, 3, 8, 1 and
    // so on.
    shuffled += bones[(i * 5) % bones.size()];
  }
  // The root-first order gives the reference data that the other orders must reproduce.
  const std::string expected = whole(xml_skeleton({{"chain", root_first + animation}}));
  ASSERT_NE(expected, "null");
  for (const std::string& order : {leaf_first, shuffled}) {
    EXPECT_EQ(whole(xml_skeleton({{"chain", order + animation}})), expected);
    EXPECT_EQ(pieces(xml_skeleton({{"chain", order + animation}})), expected);
  }
}

TEST(XmlDataParser, WhatIsNotReadAPieceAtATimeIsReadWhole) {
  const std::string bone = xml_bone("b", "", 1, 2);
  struct row { const char* what; std::string text; };
  // The first six texts parse whole with data, and the rest are refused. In "an end tag with a
  // blank", the blank goes before the final ">", giving "</dragonBones >". "unclosed" keeps only
  // the first 80 characters.
  const row rows[] = {
      // Read whole, with the same data.
      {"text between bones", xml_skeleton({{"a", bone + " words " + xml_bone("c", "b", 0, 0)}})},
      {"a second root", xml_skeleton({{"a", bone}}) + "<other/>"},
      {"character data in a container", xml_skeleton({{"a", "<![CDATA[x]]>" + bone}})},
      {"a document type", "<!DOCTYPE d>" + xml_skeleton({{"a", bone}})},
      {"an end tag with a blank", xml_skeleton({{"a", bone}}).insert(xml_skeleton({{"a", bone}}).size() - 1, " ")},
      {"an empty root", "<dragonBones name=\"n\" version=\"1\" frameRate=\"10\"/>"},
      // Refused, with the same log line.
      {"a declaration after a comment", "<!--c--><?xml version=\"1.0\"?>" + xml_skeleton({{"a", bone}})},
      {"mismatched in a bone", xml_skeleton({{"a", "<bone name=\"b\"><transform></bone>"}})},
      {"mismatched container", xml_skeleton({{"a", bone}}).replace(xml_skeleton({{"a", bone}}).find("</armature>"), 11,
                                                                     "</armature2>")},
      {"unclosed", xml_skeleton({{"a", bone}}).substr(0, 80)},
      {"an unclosed comment", xml_skeleton({{"a", bone}}) + "<!-- no end"},
      {"a bone without a name", xml_skeleton({{"a", "<bone/>"}})},
      {"a repeated attribute", xml_skeleton({{"a", "<bone name=\"b\" name=\"c\"/>"}})},
      {"a nul byte", xml_skeleton({{"a", bone}}).insert(60, 1, '\0')},
      {"a nul byte in a comment", xml_skeleton({{"a", bone}}) + std::string("<!-- \0 -->", 10)},
  };
  for (const row& r : rows) {
    // Not one of these texts is read a piece at a time.
    EXPECT_EQ(pieces(r.text), "null") << r.what;
    std::string expected_log;
    {
      log_capture log;
      std::unique_ptr<DragonBonesData> data(parse_skeleton(r.text));
      EXPECT_EQ(dump(data.get()), whole(r.text)) << r.what;
      // Collects the lines of the armature log left while parse_skeleton and whole ran.
      for (const std::string& line : log.messages("armature")) expected_log += line + "\n";
    }
    // A refused text must leave at least one line, and a text that parses must leave none.
    if (whole(r.text) == "null") {
      EXPECT_NE(expected_log, "") << r.what;
    } else {
      EXPECT_EQ(expected_log, "") << r.what;
    }
  }
}

}  // namespace
}  // namespace zelko::test
