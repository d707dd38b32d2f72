// Texture packs: descriptions read through the I/O server, frame records
// with rotation and missing members, duplicates, the name forms a lookup
// accepts, the manager's registration rules, and malformed descriptions
// that skip their bad frames with a log line.
#include "world/texture_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../foundation/io/io_fixture.h"
#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "support/log_capture.h"

namespace zelko::world {
namespace {

// Each test gets its own I/O world whose bundle directory is mounted as "img", so a file written
// with put("x.json", ...) is read by the manager as "img:x.json".
class TexturePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = std::make_unique<test::io_world>();
    files->server().mount("img", files->bundle.path().c_str());
    engine_context().setIOServer(&files->server());
  }
  // The manager singleton is destroyed first so packs from one test never reach the next. The
  // engine context's I/O server is cleared before files is reset, because that server belongs to
  // files.
  void TearDown() override {
    pTexturePackMgr::destroyInstance();
    pTexture::clear();
    engine_context().setIOServer(nullptr);
    files.reset();
  }
  // Writes straight into the mounted bundle; a description must be put before addTexturePack reads
  // it.
  void put(const std::string& name, const std::string& text) { files->bundle.write(name, text); }
  // Goes through instance() on every call, so after destroyInstance the next call reaches whatever
  // manager instance() gives then. DestroyInstanceLeavesAFreshEmptyManager relies on this.
  pTexturePackMgr& mgr() { return *pTexturePackMgr::instance(); }

  std::unique_ptr<test::io_world> files;
};

// The first frame carries every member. The second has only a name, rotation and frame, so its
// trimmed flag and source sizes show what absent members read as. atlas.png itself is never
// written.
const char* k_two_frames = R"({"frames": [
  {"filename": "icons/sword.png", "rotated": false, "trimmed": true,
   "frame": {"x": 2, "y": 4, "w": 30, "h": 40},
   "spriteSourceSize": {"x": 1, "y": 2, "w": 30, "h": 40}, "sourceSize": {"w": 32, "h": 44}},
  {"filename": "icons/shield.png", "rotated": true,
   "frame": {"x": 40, "y": 0, "w": 20, "h": 10}}
], "meta": {"image": "atlas.png"}})";

TEST_F(TexturePackTest, FramesCarryTheirMembersAndMissingOnesReadAsZero) {
  put("atlas.json", k_two_frames);
  mgr().addTexturePack("img:atlas.png", "img:atlas.json");
  pPtr<pTexturePack> pack = mgr().getPack("img:atlas.png");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->frameCount(), 2u);
  pPtr<pSubTexture> sword = pack->getSubTexture("icons/sword.png");
  ASSERT_TRUE(sword);
  EXPECT_EQ(sword->name, "icons/sword.png");
  EXPECT_FALSE(sword->rotated);
  EXPECT_TRUE(sword->trimmed);
  // pRect takes x, y, w, h in the same order as the JSON frame object, so this is {2, 4, 30, 40}
  // from the first record.
  EXPECT_EQ(sword->frame, pRect(2, 4, 30, 40));
  EXPECT_EQ(sword->source, pRect(1, 2, 30, 40));
  EXPECT_EQ(sword->source_width, 32);
  EXPECT_EQ(sword->source_height, 44);
  pPtr<pSubTexture> shield = pack->getSubTexture("icons/shield.png");
  ASSERT_TRUE(shield);
  EXPECT_TRUE(shield->rotated);
  EXPECT_FALSE(shield->trimmed);
  // The shield record has no sourceSize or spriteSourceSize, so both read as zero or empty.
  EXPECT_EQ(shield->source_width, 0);
  EXPECT_TRUE(shield->source.isEmpty());
  // The atlas file does not exist: the frames have no texture to draw from.
  EXPECT_EQ(shield->texture, nullptr);
}

TEST_F(TexturePackTest, ImageSizesAreTheFrameSizeWhetherRotatedOrNot) {
  // Rotation does not swap the sides: both passes expect 30 x 40, the w and h of the frame object.
  for (bool rotated : {false, true}) {
    std::string image = rotated ? "img:r.png" : "img:u.png";
    put(rotated ? "r.json" : "u.json",
        std::string(R"({"frames":[{"filename":"a","rotated":)") + (rotated ? "true" : "false") +
            R"(,"frame":{"x":2,"y":4,"w":30,"h":40}}]})");
    mgr().addTexturePack(image.c_str(), rotated ? "img:r.json" : "img:u.json");
    EXPECT_EQ(mgr().getImgWidth(image.c_str(), "a"), 30) << rotated;
    EXPECT_EQ(mgr().getImgHeight(image.c_str(), "a"), 40) << rotated;
  }
  // An unknown pack and an unknown frame name in a known pack both give 0 rather than failing.
  EXPECT_EQ(mgr().getImgWidth("img:none.png", "a"), 0);
  EXPECT_EQ(mgr().getImgWidth("img:u.png", "missing"), 0);
}

TEST_F(TexturePackTest, NameFormsResolveAlike) {
  put("atlas.json", k_two_frames);
  mgr().addTexturePack("img:atlas.png", "img:atlas.json");
  // A "ui:" prefix, a leading slash and backslash separators are all stripped or turned into the
  // stored form "icons/sword.png".
  for (const char* name : {"icons/sword.png", "ui:icons/sword.png", "/icons/sword.png",
                           "icons\\sword.png", "\\icons\\sword.png", "ui:/icons/sword.png"}) {
    pPtr<pSubTexture> sub = mgr().getSubTexture(name);
    ASSERT_TRUE(sub) << name;
    EXPECT_EQ(sub->name, "icons/sword.png") << name;
  }
  EXPECT_FALSE(mgr().getSubTexture("icons/axe.png"));
  EXPECT_FALSE(mgr().getSubTexture(nullptr));
}

TEST_F(TexturePackTest, ALaterDuplicateWinsAndTheFirstRegistrationStays) {
  // Inside one description the second "a" (w 2) replaces the first (w 1).
  put("dup.json", R"({"frames":[{"filename":"a","frame":{"w":1}},{"filename":"a","frame":{"w":2}}]})");
  put("other.json", R"({"frames":[{"filename":"a","frame":{"w":9}}]})");
  mgr().addTexturePack("img:dup.png", "img:dup.json");
  EXPECT_EQ(mgr().getImgWidth("img:dup.png", "a"), 2);
  // Adding under an image key already registered is ignored. The count stays 1 and the width stays
  // 2 from dup.json, not 9 from other.json.
  mgr().addTexturePack("img:dup.png", "img:other.json");
  EXPECT_EQ(mgr().packCount(), 1u);
  EXPECT_EQ(mgr().getImgWidth("img:dup.png", "a"), 2);
  // Reloading re-reads the description it is given.
  mgr().reloadTexturePack("img:dup.png", "img:other.json");
  EXPECT_EQ(mgr().getImgWidth("img:dup.png", "a"), 9);
  // A pack never added is not made by a reload.
  mgr().reloadTexturePack("img:never.png", "img:other.json");
  EXPECT_EQ(mgr().packCount(), 1u);
  EXPECT_FALSE(mgr().getPack("img:never.png"));
}

TEST_F(TexturePackTest, TheManagerSearchesPacksInKeyOrder) {
  put("p1.json", R"({"frames":[{"filename":"same","frame":{"w":1}}]})");
  put("p2.json", R"({"frames":[{"filename":"same","frame":{"w":2}}]})");
  mgr().addTexturePack("img:p1.png", "img:p1.json");
  mgr().addTexturePack("img:p2.png", "img:p2.json");
  pPtr<pSubTexture> sub = mgr().getSubTexture("same");
  ASSERT_TRUE(sub);
  // Packs are searched in the order of their hashed keys, not in the order they were added. The
  // expected width is therefore derived from comparing the two hashes.
  const bool first_is_p1 = hash_string("img:p1.png", 0) < hash_string("img:p2.png", 0);
  EXPECT_EQ(sub->frame.w, first_is_p1 ? 1 : 2);
}

TEST_F(TexturePackTest, DestroyInstanceLeavesAFreshEmptyManager) {
  put("atlas.json", k_two_frames);
  mgr().addTexturePack("img:atlas.png", "img:atlas.json");
  pTexturePackMgr::destroyInstance();
  EXPECT_EQ(mgr().packCount(), 0u);
  EXPECT_FALSE(mgr().getSubTexture("icons/sword.png"));
}

// Malformed descriptions: every bad frame is skipped with a log line, the
// good ones stay, and nothing throws.
TEST_F(TexturePackTest, MalformedDescriptionsSkipTheirBadFrames) {
  struct row {
    const char* text;
    // The number of frames that survive parsing.
    size_t frames;  // good frames kept
    bool logs;
  };
  // Top-level faults give no frames and a log. A missing or empty "frames" array gives none
  // silently. Each bad entry, such as a non-string or missing filename, a non-object frame, or a
  // non-number member, is skipped with a log while "ok" stays. A non-boolean rotated or trimmed is
  // tolerated without a log.
  const row rows[] = {
      {"", 0, true},
      {"not json at all", 0, true},
      {"[1, 2, 3]", 0, true},
      {R"({"frames": 7})", 0, true},
      {R"({"frames": "abc"})", 0, true},
      {R"({"other": []})", 0, false},
      {R"({"frames": []})", 0, false},
      {R"({"frames": [{"filename": 12, "frame": {"w": 1}}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"frame": {"w": 1}}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"filename": "bad", "frame": "x"}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"filename": "bad", "frame": {"x": "2"}}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"filename": "bad", "frame": {"w": [1]}}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"filename": "bad", "sourceSize": 3}, {"filename": "ok"}]})", 1, true},
      {R"({"frames": [5, null, "s", {"filename": "ok"}]})", 1, true},
      {R"({"frames": [{"filename": "ok", "rotated": "yes", "trimmed": 1}]})", 1, false},
      // Cut short after the frames: the whole description is refused.
      {R"({"frames": [{"filename": "ok", "frame": {"x": true}}], "frames2": {)", 0, true},
  };
  // The counter gives each row its own description and image name. Re-adding under a used key
  // would be ignored and would keep the first row's frames.
  int i = 0;
  for (const row& r : rows) {
    std::string name = "m" + std::to_string(i) + ".json";
    std::string image = "img:m" + std::to_string(i++) + ".png";
    put(name, r.text);
    // Created inside the loop so each row's log check sees only that row's messages.
    test::log_capture logs;
    mgr().addTexturePack(image.c_str(), ("img:" + name).c_str());
    pPtr<pTexturePack> pack = mgr().getPack(image.c_str());
    // Even a refused description leaves a registered pack, only without frames.
    ASSERT_TRUE(pack) << r.text;
    EXPECT_EQ(pack->frameCount(), r.frames) << r.text;
    EXPECT_EQ(logs.contains("pTexturePack"), r.logs) << r.text;
    if (r.frames) {
      EXPECT_TRUE(pack->getSubTexture("ok")) << r.text;
    }
  }
}

// Descriptions from a downloaded update: one that is not valid JSON gives no
// frames, and numbers past the largest image side skip their frame; either
// way one log line names the description.
TEST_F(TexturePackTest, BrokenDescriptionsAndHugeFramesAreRefusedWithOneLogLine) {
  // Both sides sit exactly at the 8192 limit, one of them negative, and this frame is kept. The
  // bound is therefore on magnitude and includes 8192.
  const std::string good = R"({"filename": "ok", "frame": {"x": 0, "y": 0, "w": 8192, "h": -8192}})";
  struct row {
    const char* what;
    std::string text;
    size_t frames;
    const char* logged;
  };
  // In the first three rows the text is not valid JSON, so the good frame before the fault is lost
  // too. In the last three the JSON parses, each out-of-range number skips only its own frame, and
  // the good one stays.
  const row rows[] = {
      {"cut short", R"({"frames": [)" + good + R"(, {"filename": "cut", "frame": {"x": 1, "w": )", 0,
       "not valid JSON"},
      {"NaN", R"({"frames": [)" + good + R"(, {"filename": "nan", "frame": {"w": NaN}}]})", 0, "not valid JSON"},
      {"Infinity", R"({"frames": [)" + good + R"(, {"filename": "inf", "frame": {"w": Infinity}}]})", 0,
       "not valid JSON"},
      {"2^40 wide", R"({"frames": [)" + good + R"(, {"filename": "huge", "frame": {"w": 1099511627776}}]})", 1,
       "1 of 2 frames skipped; frame 1: \"w\" is 1.09951e+12, beyond the image limit of 8192"},
      {"reads as infinite", R"({"frames": [{"filename": "inf", "sourceSize": {"h": 1e39}}, )" + good + "]}", 1,
       "frame 0: \"h\" is inf"},
      {"every kind of member",
       R"({"frames": [{"filename": "a", "frame": {"x": -8193}}, {"filename": "b", "spriteSourceSize": {"y": 9000}},)"
       R"( {"filename": "c", "sourceSize": {"w": 1e20}}, )" + good + "]}",
       1, "3 of 4 frames skipped; frame 0: \"x\" is -8193"},
  };
  int i = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string name = "h" + std::to_string(i) + ".json";
    const std::string image = "img:h" + std::to_string(i++) + ".png";
    put(name, r.text);
    test::log_capture logs;
    mgr().addTexturePack(image.c_str(), ("img:" + name).c_str());
    pPtr<pTexturePack> pack = mgr().getPack(image.c_str());
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->frameCount(), r.frames);
    // Whatever the number of skipped frames, the messages are gathered into one line. That line
    // names the description path and the first offending member.
    const std::vector<std::string> lines = logs.messages("pTexturePack");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("img:" + name), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(r.logged), std::string::npos) << lines[0];
    // The frame named "huge" never appears, neither when skipped nor when the whole text is
    // refused.
    EXPECT_EQ(mgr().getImgWidth(image.c_str(), "huge"), 0);
    if (r.frames) {
      // Width 8192 shows the boundary frame was stored unchanged.
      EXPECT_EQ(mgr().getImgWidth(image.c_str(), "ok"), 8192);
    }
  }
}

TEST_F(TexturePackTest, AMissingDescriptionGivesAPackWithoutFrames) {
  // The description file was never written, yet a pack is still made for the image key.
  mgr().addTexturePack("img:atlas.png", "img:nothing.json");
  pPtr<pTexturePack> pack = mgr().getPack("img:atlas.png");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->frameCount(), 0u);
}

}  // namespace
}  // namespace zelko::world
