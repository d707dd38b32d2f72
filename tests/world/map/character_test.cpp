// Frame-sprite characters: the frame packs each direction loads and
// mirrors, play's repeat and force rules, the time scale's frame speed, the
// turning tables with and without the general flag, the follow points, and
// the armature character's frame-pack path for resource ids 30001-39999.
#include "world/map/character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../foundation/io/io_fixture.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "map_fixture.h"
#include "world/texture.h"

namespace zelko::world {
namespace {

// Mounts "character", "weapon" and "armature" on one bundle directory and fills it with one-byte
// placeholder packs, so each test can check only which pack path a sprite asked for.
class CharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = std::make_unique<zelko::test::io_world>();
    for (const char* mount : {"character", "weapon", "armature"}) {
      files->server().mount(mount, files->bundle.path().c_str());
    }
    // Loads resolve through this server; TearDown clears it before `files.reset()` so the context
    // never points at a destroyed server.
    engine_context().setIOServer(&files->server());
    for (const char* anim : {"stand", "walk", "attack", "run", "guard"}) {
      for (int pack = 0; pack < 5; ++pack) {
        // Five packs per animation under 0007 (for example "stand.0.kxi" to "stand.4.kxi"), one
        // per direction pack index.
        files->bundle.write("0007/" + std::string(anim) + "." + std::to_string(pack) + ".kxi", "x");
      }
      // The 30006 packs have no direction suffix; FramePackResidsPlayFromTheArmatureMount reads
      // them through the armature mount.
      files->bundle.write("30006/" + std::string(anim) + ".kxi", "x");
    }
    files->bundle.write("shadow.kxi", "x");
    al_init(1);
  }
  void TearDown() override {
    al_exit();
    pTexture::clear();
    engine_context().setIOServer(nullptr);
    files.reset();
  }
  // A sprite with no pack gives a null path; mapping it to "" lets EXPECT_EQ compare against
  // std::string.
  static std::string body(pCharacter* c) {
    const char* p = c->bodySprite()->getTexturePath();
    return p ? p : "";
  }
  std::unique_ptr<zelko::test::io_world> files;
};

TEST_F(CharacterTest, DirectionsPickPacksAndMirrors) {
  pPtr<pCharacter> c(new pCharacter());
  // A new character faces direction 4, which uses pack 4 unmirrored.
  EXPECT_EQ(c->getDirIndex(), 4u);
  EXPECT_EQ(c->defaultAnimation(), "stand");
  c->setResid(7, false);
  EXPECT_EQ(body(c.get()), "character:0007/stand.4.kxi");
  EXPECT_FALSE(c->bodySprite()->isMirror());
  struct dir_case {
    unsigned dir;
    int pack;
    bool mirrored;
  } cases[] = {{6, 2, true}, {0, 0, false}, {5, 1, true}, {7, 3, true}, {3, 3, false}, {4, 4, false}};
  for (const auto& k : cases) {
    c->setDirIndex(k.dir);
    EXPECT_EQ(body(c.get()), "character:0007/stand." + std::to_string(k.pack) + ".kxi") << k.dir;
    EXPECT_EQ(c->bodySprite()->isMirror(), k.mirrored) << k.dir;
    EXPECT_EQ(c->weaponSprite()->isMirror(), k.mirrored) << k.dir;
  }
  // The previous case already left direction 4, so this passes whether 8 is ignored or reset to 4.
  c->setDirIndex(8);
  EXPECT_EQ(c->getDirIndex(), 4u);
}

TEST_F(CharacterTest, PlayRepeatsForceAndTimeScale) {
  pPtr<pCharacter> c(new pCharacter());
  c->setResid(7, false);
  c->play("walk", -1, false);
  c->bodySprite()->setFrame(3);
  c->play("walk", -1, false);  // already looping: nothing
  EXPECT_EQ(c->bodySprite()->getCurrentFrame(), 3u);
  c->play("walk", -1, true);  // forced: loads and starts again
  EXPECT_EQ(c->bodySprite()->getCurrentFrame(), 0u);
  c->play("attack", 0, false);  // 0 means endless
  EXPECT_EQ(c->playCount(), -1);
  EXPECT_EQ(c->bodySprite()->getSpeed(), 2u);  // time scale 1 from the start
  c->setTimeScale(0);
  // A zero scale leaves the frame speed at 2. At 0.5 the speed is 2 / 0.5 = 4.
  EXPECT_EQ(c->bodySprite()->getSpeed(), 2u);
  c->setTimeScale(0.5f);
  EXPECT_EQ(c->bodySprite()->getSpeed(), 4u);
  // A scale so small that its speed passes an int's range: the slowest.
  c->setTimeScale(1e-30f);
  // 2 / 1e-30 exceeds INT_MAX, so the speed is capped at 2147483647.
  EXPECT_EQ(c->bodySprite()->getSpeed(), 2147483647u);
  c->setTimeScale(0.5f);
  // The weapon only with the general flag.
  EXPECT_EQ(c->weaponSprite()->getTexturePath(), nullptr);
  c->setGeneralFlag(true);
  c->play("attack", 1, false);
  ASSERT_NE(c->weaponSprite()->getTexturePath(), nullptr);
  EXPECT_STREQ(c->weaponSprite()->getTexturePath(), "weapon:0007/attack.4.kxi");
  EXPECT_TRUE(c->bodySprite()->pack()->isLocked());
}

TEST_F(CharacterTest, TurningTables) {
  pPtr<pCharacter> c(new pCharacter());
  c->setResid(7, false);
  struct turn_case {
    bool general;
    float dx, dy;
    unsigned dir;
  } cases[] = {
      {false, 1, 0, 3},  {false, 1, -0.01f, 1}, {false, -1, 1, 7}, {false, -1, -1, 5},
      {true, 1, 0, 2},   {true, 0, 1, 4},       {true, -1, 0, 6},  {true, 0, -1, 0},
      {true, 1, 1, 3},   {true, -1, 1, 7},      {true, -1, -1, 5}, {true, 1, -1, 1},
  };
  for (const auto& k : cases) {
    c->setGeneralFlag(k.general);
    c->setDirVector(k.dx, k.dy);
    EXPECT_EQ(c->getDirIndex(), k.dir) << k.general << " " << k.dx << "," << k.dy;
  }
  c->setGeneralFlag(false);
  c->setPosition(100, 100);
  // A target straight above the position at (100, 100) gives direction 0 and one below gives 4,
  // even without the general flag.
  c->adjustDir(100, 50);
  EXPECT_EQ(c->getDirIndex(), 0u);
  c->adjustDir(100, 150);
  EXPECT_EQ(c->getDirIndex(), 4u);
  // pCharacter4 turns only straight up or down.
  pPtr<pCharacter4> c4(new pCharacter4());
  EXPECT_EQ(c4->defaultAnimation(), "walk");
  c4->setDirVector(1, 0);
  // (1, 0) leaves pCharacter4 at direction 4.
  EXPECT_EQ(c4->getDirIndex(), 4u);
}

TEST_F(CharacterTest, FollowPointsLieBehind) {
  pPtr<pCharacter> c(new pCharacter());
  c->setPosition(100, 100);
  struct follow_case {
    unsigned dir;
    float x, y;
  } cases[] = {{0, 100, 110}, {2, 90, 100}, {4, 100, 90}, {6, 110, 100}, {1, 100 - 7.0710677f, 100 + 7.0710677f}};
  for (const auto& k : cases) {
    c->setDirIndex(k.dir);
    pPoint p = c->getFollowPoint(10);
    EXPECT_NEAR(p.x, k.x, 1e-4) << k.dir;
    EXPECT_NEAR(p.y, k.y, 1e-4) << k.dir;
  }
}

TEST_F(CharacterTest, FramePackResidsPlayFromTheArmatureMount) {
  pPtr<pArmatureChar> a(new pArmatureChar());
  // The shadow exists from construction, read from the armature mount at alpha 160.
  ASSERT_NE(a->shadowSprite(), nullptr);
  EXPECT_STREQ(a->shadowSprite()->getTexturePath(), "armature:shadow.kxi");
  EXPECT_EQ(a->shadowSprite()->getAlpha(), 160u);
  a->setResid(30005, true);
  ASSERT_NE(a->frameSprite(), nullptr);
  EXPECT_STREQ(a->frameSprite()->getTexturePath(), "armature:30006/guard.kxi");
  EXPECT_TRUE(a->canHit());
  a->setDirIndex(0);
  // Facing left flips the frame sprite through a negative x scale.
  EXPECT_LT(a->frameSprite()->getSX(false), 0);
  a->setDirIndex(5);
  EXPECT_GT(a->frameSprite()->getSX(false), 0);
}

}  // namespace
}  // namespace zelko::world
