// The armature character with a skeleton: load from the armature mount
// (failures stay failures), play's time scales and can-hit flags, frame
// events turned into engine events for the listeners (also when a listener
// replaces the armature or lets go of the character during the advance),
// the measured-once hit area, the batched draw at known points with its
// mirror, and the armature event as scripts read it.
#include "world/map/armature_char.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../drawable_fixture.h"
#include "../../foundation/scripting/lua_fixture.h"
#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/armature_factory.h"
#include "armature/skeleton_fixture.h"
#include "foundation/scripting/registration.h"
#include "support/log_capture.h"
#include "world/map/action.h"
#include "world/map/character.h"
#include "world/map/scene.h"


namespace zelko::world {
namespace {

using zelko::test::xml_atlas;
using zelko::test::xml_bone;
using zelko::test::xml_skeleton;
using zelko::test::xml_transform;

std::string timeline(const std::string& bone, const std::string& frames) {
  return "<timeline name=\"" + bone + "\" scale=\"1\" offset=\"0\">" + frames + "</timeline>";
}
std::string frame(int duration, const std::string& extra = "", float x = 0) {
  return "<frame duration=\"" + std::to_string(duration) + "\" " + extra + ">" + xml_transform(x, 0) + "</frame>";
}
// The root's timeline carries the frames; the arm holds still.
std::string animation(const std::string& name, int duration, const std::string& frames) {
  return "<animation name=\"" + name + "\" duration=\"" + std::to_string(duration) + "\">" +
         timeline("root", frames) + timeline("arm", frame(duration, "", 32)) + "</animation>";
}

// A body image (red) on the root and a hand image (green) on the arm, 32
// units right of it; "attack1" raises " on_hit " half way (0.5 s) and
// "magic1" raises "on_prepare".
std::string hero_skeleton(const std::string& name) {
  return xml_skeleton(
      {{name, xml_bone("root", "", 0, 0) + xml_bone("arm", "root", 32, 0) +
                  "<skin name=\"s\">"
                  "<slot name=\"body\" parent=\"root\" z=\"0\"><display name=\"t0\" type=\"image\">" +
                  xml_transform(0, 0) + "</display></slot>"
                  "<slot name=\"hand\" parent=\"arm\" z=\"1\"><display name=\"t1\" type=\"image\">" +
                  xml_transform(0, 0) + "</display></slot></skin>" +
                  animation("guard", 10, frame(10)) + animation("attack1", 10, frame(5) + frame(5, "event=\" on_hit \"")) +
                  animation("magic1", 10, frame(5) + frame(5, "event=\"on_prepare\"")) +
                  animation("die", 2, frame(2)) + animation("run", 10, frame(10)) + animation("hit", 10, frame(10))}},
      10, name);
}

// Records the events of the codes it is registered under.
struct recorder : pEventListener {
  void onEvent(pEvent* e) override {
    auto* a = dynamic_cast<pArmatureEvent*>(e);
    seen.push_back(std::to_string(e->code) + ":" + (a ? a->eventType : "?") + ":" + (a ? a->eventName : "?"));
    if (hook) hook();
  }
  std::vector<std::string> seen;
  std::function<void()> hook;
};

class ArmatureCharTest : public test::DrawableTest {
 protected:
  void SetUp() override {
    DrawableTest::SetUp();
    math_init();
    files->server().mount("armature", files->bundle.path().c_str());
    for (const char* name : {"hero", "other"}) {
      std::string n = name;
      put(n + "/skeleton.xml", hero_skeleton(n));
      put(n + "/texture.xml", xml_atlas({"t0", "t1", "t2", "t3"}, n));
      // Four 16 x 16 regions: red, green, blue, white.
      put_png(n + "/texture.png", 64, 16, [](int x, int) {
        const uint32_t c[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        return c[x / 16];
      });
    }
    // A skeleton whose file holds no armature of its own name.
    put("empty/skeleton.xml", hero_skeleton("somebody"));
    put("empty/texture.xml", xml_atlas({"t0"}, "empty"));
  }
  void TearDown() override {
    pObject::flushReleaseList();
    armature::pArmatureFactory::releaseAll();
    DrawableTest::TearDown();
  }
  // Steps the character by dt until pred holds (at most n steps).
  template <class P>
  static bool step_until(pArmatureChar* c, P pred, float dt = 0.05f, int n = 100) {
    for (int i = 0; i < n && !pred(); ++i) c->onUpdate(dt);
    return pred();
  }
};

TEST_F(ArmatureCharTest, LoadFailuresStayFailures) {
  pPtr<pArmatureChar> c(new pArmatureChar());
  zelko::test::log_capture log;
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(c->load("none", false)) << i;
  EXPECT_TRUE(log.contains("load character none failed"));
  // The skeleton is read but builds nothing under the name.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(c->load("empty", false)) << i;
  EXPECT_EQ(c->getArmature(), nullptr);
  EXPECT_EQ(c->getArmatureDisplay(), nullptr);
  EXPECT_EQ(c->getHeadPoint(), 0.0f);
  EXPECT_FALSE(c->isPlaying());

  EXPECT_TRUE(c->load("hero", false));
  EXPECT_TRUE(c->load("hero", false));
  ASSERT_NE(c->getArmature(), nullptr);
  EXPECT_EQ(c->getArmatureDisplay(), c->getArmature()->getDisplayNode());
  EXPECT_STREQ(c->getAnimationNames(), "guard,attack1,magic1,die,run,hit,");
  // No texture2 in the files: texture.png serves.
  EXPECT_TRUE(c->load("other", true));
  ASSERT_NE(c->atlasImage(), nullptr);
  EXPECT_STREQ(c->atlasImage()->getName(), "armature:other/texture.png");
}

TEST_F(ArmatureCharTest, TheNameLabelIsAChildTextMadeOnFirstUse) {
  pPtr<pArmatureChar> c(new pArmatureChar());
  EXPECT_EQ(c->nameLabel(), nullptr);
  c->setNameColor(0xFFFFCC00);
  pText* label = c->nameLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getParent(), c.get());
  EXPECT_EQ(label->getX(false), 0.0f);
  EXPECT_EQ(label->getY(false), 12.0f);
  EXPECT_EQ(label->color, 0xFFFFCC00u);
  EXPECT_EQ(label->getFontSize(), 24);
  c->setName("Aster");
  c->setNameSize(18);
  EXPECT_EQ(c->nameLabel(), label);  // made once
  EXPECT_STREQ(label->getText(), "Aster");
  EXPECT_EQ(label->getFontSize(), 18);
  c->setName(nullptr);
  EXPECT_EQ(label->getText(), nullptr);  // empty
  EXPECT_EQ(c->nameText(), "");
}

TEST_F(ArmatureCharTest, PlaySetsTimeScalesAndCanHit) {
  pPtr<pArmatureChar> c(new pArmatureChar());
  ASSERT_TRUE(c->load("hero", false));
  c->setAttSpeed(0.75f);
  c->setRunSpeed(300);
  struct row {
    const char* name;
    bool rider;
    float scale;
    bool can_hit;
  };
  for (const row& r : {row{"hit", false, 2.0f, true}, row{"attack1", false, 1.5f, false},
                       row{"attack2", false, 1.5f, false}, row{"magic1", false, 1.0f, false},
                       row{"die", false, 1.0f, false}, row{"run", false, 2.0f, true}, row{"guard", false, 1.0f, true},
                       row{"run", true, 1.5f, true}}) {
    c->setIsRider(r.rider);
    c->play(r.name, 1, false);
    EXPECT_FLOAT_EQ(c->getArmature()->getAnimation()->getTimeScale(), r.scale) << r.name;
    EXPECT_EQ(c->canHit(), r.can_hit) << r.name;
  }
  EXPECT_TRUE(c->isPlaying());
  c->pause();
  EXPECT_FALSE(c->isPlaying());
  c->resume();
  EXPECT_TRUE(c->isPlaying());
  c->setTimeScale(0.5f);
  EXPECT_FLOAT_EQ(c->getArmature()->getAnimation()->getTimeScale(), 0.5f);

  // Facing left mirrors the armature; any other direction faces right.
  c->setDirIndex(0);
  EXPECT_FLOAT_EQ(c->getArmatureDisplay()->getSX(false), -1.0f);
  c->setDirIndex(5);
  EXPECT_FLOAT_EQ(c->getArmatureDisplay()->getSX(false), 1.0f);

  pArmatureChar::pauseAll();
  EXPECT_FALSE(dragonBones::WorldClock::clock.isPlaying);
  pArmatureChar::resumeAll();
  EXPECT_TRUE(dragonBones::WorldClock::clock.isPlaying);
}

TEST_F(ArmatureCharTest, FrameEventsReachTheListenersAndCompleteReturnsToGuard) {
  pPtr<pArmatureChar> c(new pArmatureChar());
  ASSERT_TRUE(c->load("hero", false));
  c->setAttSpeed(0.5f);
  pPtr<recorder> hits(new recorder()), others(new recorder()), prepares(new recorder());
  c->addListener(ec_armature_attack, hits.get());
  c->addListener(ec_armature, others.get());
  c->addListener(ec_armature_prepare, prepares.get());
  pPtr<pAction> act(new pAction());
  c->doAction(act.get());

  c->play("attack1", 1, false);
  EXPECT_FALSE(c->canHit());
  ASSERT_TRUE(step_until(c.get(), [&] { return !hits->seen.empty(); }));
  EXPECT_EQ(hits->seen, std::vector<std::string>{"139:boneFrameEvent:on_hit"});
  EXPECT_TRUE(c->canHit());
  EXPECT_FALSE(act->isFinished());

  ASSERT_TRUE(step_until(c.get(), [&] { return !others->seen.empty(); }));
  EXPECT_EQ(others->seen, std::vector<std::string>{"138:complete:"});
  EXPECT_STREQ(c->getAnimation(), "guard");
  EXPECT_TRUE(act->isFinished());
  // The next update lets go of the finished action.
  c->onUpdate(0.01f);
  EXPECT_EQ(c->getAction(), nullptr);

  c->play("magic1", 1, false);
  ASSERT_TRUE(step_until(c.get(), [&] { return !prepares->seen.empty(); }));
  EXPECT_EQ(prepares->seen, std::vector<std::string>{"141:boneFrameEvent:on_prepare"});
  // Preparing does not open the hit window.
  EXPECT_FALSE(c->canHit());

  // A finished "die" stays.
  c->play("die", 1, false);
  others->seen.clear();
  ASSERT_TRUE(step_until(c.get(), [&] { return !others->seen.empty(); }));
  for (int i = 0; i < 5; ++i) c->onUpdate(0.1f);
  EXPECT_STREQ(c->getAnimation(), "die");
}

TEST_F(ArmatureCharTest, ListenersMayReplaceTheArmatureOrDropTheCharacterDuringTheAdvance) {
  {
    pPtr<pArmatureChar> c(new pArmatureChar());
    ASSERT_TRUE(c->load("hero", false));
    c->setAttSpeed(0.5f);
    pPtr<recorder> hits(new recorder());
    c->addListener(ec_armature_attack, hits.get());
    armature::pArmature* first = c->getArmature();
    hits->hook = [&] { EXPECT_TRUE(c->load("other", false)); };
    c->play("attack1", 1, false);
    ASSERT_TRUE(step_until(c.get(), [&] { return !hits->seen.empty(); }));
    EXPECT_NE(c->getArmature(), first);
    ASSERT_NE(c->getArmature(), nullptr);
    EXPECT_STREQ(c->getAnimationNames(), "guard,attack1,magic1,die,run,hit,");
    for (int i = 0; i < 5; ++i) c->onUpdate(0.1f);
  }
  {
    // The listener lets go of the last reference: the character lives until
    // the advance ends.
    pPtr<pArmatureChar> c(new pArmatureChar());
    ASSERT_TRUE(c->load("hero", false));
    c->setAttSpeed(0.5f);
    pPtr<recorder> hits(new recorder());
    c->addListener(ec_armature_attack, hits.get());
    c->play("attack1", 1, false);
    pArmatureChar* raw = c.get();
    hits->hook = [&] { c = nullptr; };
    for (int i = 0; i < 40 && c; ++i) raw->onUpdate(0.05f);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(hits->seen.size(), 1u);
  }
}

TEST_F(ArmatureCharTest, DrawnAtKnownPointsAndMirrored) {
  pPtr<pArmatureChar> c(new pArmatureChar());
  ASSERT_TRUE(c->load("hero", false));
  ASSERT_TRUE(test::settle(c->atlasImage()));
  c->setPosition(8, 8);
  c->play("guard", -1, false);
  c->onUpdate(0.05f);
  c->updateTransform(true);

  auto shoot = [&] {
    begin_frame();
    queue->add(0, c.get(), nullptr);
    queue->flush(target_.get());
    read();
  };
  shoot();
  // Body: x 8..24, y 8..24 red; the hand 32 further right, green.
  EXPECT_TRUE(near(16, 16, 0xFF0000));
  EXPECT_TRUE(near(10, 22, 0xFF0000));
  EXPECT_TRUE(near(48, 16, 0x00FF00));
  EXPECT_TRUE(near(30, 16, 0x000000));
  EXPECT_TRUE(near(16, 40, 0x000000));
  EXPECT_TRUE(near(4, 4, 0x000000));

  // The hit area is the armature's box, measured once, in the character's
  // own space.
  EXPECT_TRUE(c->isCovered(4, 4));
  EXPECT_TRUE(c->isCovered(40, 12));
  EXPECT_FALSE(c->isCovered(60, 4));
  c->getArmature()->getBone("arm")->origin.x = 100;
  c->getArmature()->invalidUpdate();
  c->selfAdvanceTime(0);
  EXPECT_FALSE(c->isCovered(60, 4));
  c->getArmature()->getBone("arm")->origin.x = 32;
  c->getArmature()->invalidUpdate();
  c->selfAdvanceTime(0);

  // Facing left: the body is mirrored to the left of the position; the hand
  // leaves the screen.
  c->setDirIndex(0);
  shoot();
  EXPECT_TRUE(near(4, 16, 0xFF0000));
  EXPECT_TRUE(near(16, 16, 0x000000));
  EXPECT_TRUE(near(48, 16, 0x000000));
}

// A game keeps switching a character's animation (a peer's moves, an AI)
// while nothing advances it: its scene is paused, or it is not in a scene
// yet. An animation started and replaced before it ever showed is gone at
// once, so the states do not pile up over the refreshes; once it advances
// again, the last one asked for plays.
TEST_F(ArmatureCharTest, AnimationsSwitchedWhileNotAdvancingDoNotPileUp) {
  for (bool in_scene : {true, false}) {
    SCOPED_TRACE(in_scene ? "paused scene" : "no scene");
    pPtr<pScene> scene(new pScene());
    pPtr<pArmatureChar> c(new pArmatureChar());
    ASSERT_TRUE(c->load("hero", false));
    c->setRunSpeed(150);
    c->setID(3);
    if (in_scene) scene->addPlayer(c.get(), false);
    scene->setPause(true);
    dragonBones::Animation* anim = c->getArmature()->getAnimation();
    for (int i = 0; i < 600; ++i) {
      c->play(i % 2 ? "guard" : "run", -1, false);
      scene->update(1 / 60.0f);
      ASSERT_LE(anim->animationStateList.size(), 2u) << "refresh " << i;
    }
    scene->setPause(false);
    for (int i = 0; i < 20; ++i) {
      if (in_scene) {
        scene->update(1 / 60.0f);
      } else {
        c->onUpdate(1 / 60.0f);
      }
    }
    ASSERT_EQ(anim->animationStateList.size(), 1u);
    EXPECT_EQ(anim->animationStateList[0]->name, "guard");
    EXPECT_STREQ(c->getAnimation(), "guard");
    EXPECT_TRUE(c->isPlaying());
  }
}

// Changing a character's look: the new armature or frame pack plays the
// default loop from its start; an unchanged look is left running.
TEST_F(ArmatureCharTest, ANewLookPlaysFromItsStart) {
  for (const char* mount : {"character", "weapon"}) files->server().mount(mount, files->bundle.path().c_str());
  for (const char* id : {"10001", "10002"}) {
    std::string n = id;
    put(n + "/skeleton.xml", hero_skeleton(n));
    put(n + "/texture.xml", xml_atlas({"t0", "t1"}, n));
    put_png(n + "/texture.png", 32, 16, [](int, int) { return 0xFFFF0000u; });
  }
  // Frame packs are only asked for here, never decoded.
  for (const char* pack : {"30001/guard.kxi", "30002/guard.kxi", "0007/stand.4.kxi", "0007/walk.4.kxi",
                           "0008/stand.4.kxi", "0008/walk.4.kxi"}) {
    put(pack, "x");
  }
  enum kind { armature_char, character, character_weapon, character4 };
  struct look_case {
    kind k;
    std::vector<int> looks;
    // What shows afterwards: the atlas image of an armature, or the frame
    // pack (and the weapon pack) of a sprite.
    const char* atlas;
    const char* pack;
    const char* weapon;
  };
  const look_case cases[] = {
      {armature_char, {10001, 10002}, "armature:10002/texture.png", nullptr, nullptr},
      {armature_char, {10001, 10001}, "armature:10001/texture.png", nullptr, nullptr},
      {armature_char, {10001, 30001}, nullptr, "armature:30001/guard.kxi", nullptr},
      {armature_char, {30001, 30002}, nullptr, "armature:30002/guard.kxi", nullptr},
      {armature_char, {30001, 30001}, nullptr, "armature:30001/guard.kxi", nullptr},
      {armature_char, {30001, 10001}, "armature:10001/texture.png", nullptr, nullptr},
      {armature_char, {10001, 30001, 10001}, "armature:10001/texture.png", nullptr, nullptr},
      {character, {7, 8}, nullptr, "character:0008/stand.4.kxi", nullptr},
      {character_weapon, {7, 8}, nullptr, "character:0008/stand.4.kxi", "weapon:0008/stand.4.kxi"},
      {character4, {7, 8}, nullptr, "character:0008/walk.4.kxi", nullptr},
  };
  for (const look_case& k : cases) {
    std::string what = std::to_string(k.k) + ":";
    for (int id : k.looks) what += " " + std::to_string(id);
    pPtr<pArmatureChar> c;
    if (k.k == armature_char) {
      c = new pArmatureChar();
    } else if (k.k == character4) {
      c = new pCharacter4();
    } else {
      c = new pCharacter();
      c->setGeneralFlag(k.k == character_weapon);
    }
    armature::pArmature* first_armature = nullptr;
    for (size_t i = 0; i < k.looks.size(); ++i) {
      c->setResid(k.looks[i], false);
      if (i == 0) first_armature = c->getArmature();
      // Time passes between the changes: the first look is well under way.
      for (int s = 0; s < 7; ++s) c->onUpdate(0.05f);
    }
    if (k.atlas) {
      ASSERT_NE(c->getArmature(), nullptr) << what;
      EXPECT_TRUE(c->isPlaying()) << what;
      ASSERT_NE(c->atlasImage(), nullptr) << what;
      EXPECT_STREQ(c->atlasImage()->getName(), k.atlas) << what;
      EXPECT_EQ(c->frameSprite(), nullptr) << what;
      // An unchanged look keeps its armature.
      if (k.looks.front() == k.looks.back() && k.looks.size() == 2) {
        EXPECT_EQ(c->getArmature(), first_armature) << what;
      }
    } else {
      pSprite* body = c->frameSprite();
      ASSERT_NE(body, nullptr) << what;
      ASSERT_NE(body->getTexturePath(), nullptr) << what;
      EXPECT_STREQ(body->getTexturePath(), k.pack) << what;
      EXPECT_FALSE(body->isPause()) << what;
      EXPECT_EQ(c->getArmature(), nullptr) << what;
    }
    if (k.weapon) {
      auto* ch = static_cast<pCharacter*>(c.get());
      ASSERT_NE(ch->weaponSprite()->getTexturePath(), nullptr) << what;
      EXPECT_STREQ(ch->weaponSprite()->getTexturePath(), k.weapon) << what;
    }
    EXPECT_STREQ(c->getAnimation(), c->defaultAnimation().c_str()) << what;
  }

  // load with another skeleton replaces a running armature: the new one
  // runs the current animation from its start.
  pPtr<pArmatureChar> c(new pArmatureChar());
  ASSERT_TRUE(c->load("hero", false));
  c->play("run", -1, false);
  c->onUpdate(0.05f);
  ASSERT_TRUE(c->load("other", false));
  EXPECT_TRUE(c->isPlaying());
  EXPECT_STREQ(c->getAnimation(), "run");
  c->play("run", -1, false);
  EXPECT_TRUE(c->isPlaying());
}

class ArmatureCharScriptTest : public ArmatureCharTest {
 protected:
  void SetUp() override {
    ArmatureCharTest::SetUp();
    ASSERT_TRUE(lua_.start());
    script::register_all(lua_.server.get());
  }
  void TearDown() override {
    if (lua_.server) {
      run("c = nil; L = nil; collectgarbage(); collectgarbage()");
      lua_.server.reset();
    }
    ArmatureCharTest::TearDown();
  }
  void run(const std::string& code) { ASSERT_TRUE(lua_.run(code)) << code; }
  std::string eval(const std::string& expr) { return lua_.eval(expr); }
  zelko::test::lua_session lua_;
};

TEST_F(ArmatureCharScriptTest, ScriptsReadTheArmatureEventThroughTheCast) {
  run(R"(
    local W = zelko.world
    c = W.pArmatureChar()
    loaded = c:load("hero", false)
    c:setAttSpeed(0.5)
    failed = c:load("none", false)
    local Rec = class(W.pEventListener)
    got = {}
    function Rec:onEvent(e)
      local a = class_cast(W.pArmatureEvent, e)
      got[#got + 1] = a:eventType() .. "/" .. a:eventName() .. "/" .. tostring(a:isBoneFrameEvent()) .. "/" .. a:code()
    end
    L = Rec.new()
    c:addListener(139, L)
    c:addListener(138, L)
    c:play("attack1", 1, false)
    for i = 1, 20 do c:update(0.1) end
  )");
  EXPECT_EQ(eval("loaded"), "true");
  EXPECT_EQ(eval("failed"), "false");
  EXPECT_EQ(eval("got[1]"), "boneFrameEvent/on_hit/true/139");
  EXPECT_EQ(eval("got[2]"), "complete//false/138");
  EXPECT_EQ(eval("c:getAnimation()"), "guard");
  EXPECT_EQ(eval("c:canHit()"), "true");
}

// What a script's armature listener may do to the character that is in the
// middle of advancing it: advance it again, replace or stop its armature,
// play another animation, let go of it, or fail. Every case ends with the
// character still usable (the sanitizer build catches a use of a freed
// armature).
TEST_F(ArmatureCharScriptTest, ListenersMayReenterTheAdvanceThatCalledThem) {
  struct reentry_case {
    const char* what;
    const char* action;  // run inside the first attack event
  };
  const reentry_case cases[] = {
      {"advance again, then replace the armature", "c:update(0.1); c:load('other', false)"},
      {"advance again twice, then replace the armature", "c:update(0.05); c:update(0.05); c:load('other', false)"},
      {"selfAdvanceTime, then replace the armature", "c:selfAdvanceTime(0.1); c:load('hero', false)"},
      {"advance again, then drop the character", "c:update(0.1); c:setParent(nil); c = nil; collectgarbage(); collectgarbage()"},
      {"play another animation", "c:play('die', 1, false); c:play('magic1', 1, false)"},
      {"pause, resume and pause everything", "c:pause(); c:resume(); zelko.world.pArmatureChar.pauseAll(); zelko.world.pArmatureChar.resumeAll()"},
      {"a script error", "error('from the listener')"},
  };
  for (const reentry_case& k : cases) {
    SCOPED_TRACE(k.what);
    run(std::string(R"(
      local W = zelko.world
      c = W.pArmatureChar()
      assert(c:load("hero", false))
      c:setAttSpeed(0.5)
      local Rec = class(W.pEventListener)
      hits = 0
      function Rec:onEvent(e)
        hits = hits + 1
        if hits == 1 then )") + k.action + R"( end
      end
      L = Rec.new()
      c:addListener(139, L)
      c:addListener(138, L)
      c:play("attack1", 1, false)
      local held = c
      for i = 1, 30 do held:update(0.05) end
      held:play("attack1", 1, false)
      for i = 1, 30 do held:update(0.05) end
    )");
    EXPECT_NE(eval("hits"), "0");
    run("c = nil; L = nil; collectgarbage(); collectgarbage()");
    pObject::flushReleaseList();
  }
}

}  // namespace
}  // namespace zelko::world
