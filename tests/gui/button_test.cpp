// Buttons: the click guard by frames, the click sound, the face table;
// check groups (one checked in a group, toggling without a group, silent
// setCheck, setGroup's notification), events reaching listeners once each,
// and a button released by its own listener.
#include "gui/button.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui_hooks.h"
#include "gui_fixture.h"

namespace zelko::gui {
namespace {

// Records the sounds the widgets ask for.
class sound_log : public sound_player {
 public:
  // Registers itself as the widgets' sound player and clears that hook on destruction, so each
  // test that declares one records only the sounds asked for while it lives.
  sound_log() { set_sound_player(this); }
  ~sound_log() override { set_sound_player(nullptr); }
  // Records every requested name and returns no handle; isPlaying always answers false, so nothing
  // here waits on a sound.
  pPtr<pRef> play(const char* name, bool) override {
    names.emplace_back(name);
    return nullptr;
  }
  bool isPlaying(pRef*) override { return false; }
  void replay(pRef*) override {}
  std::vector<std::string> names;
};

// Counts the events of the codes it is registered for, as "name:code".
class recorder : public world::pEventListener {
 public:
  recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void onEvent(world::pEvent* e) override {
    // The entry is logged before the on_event hook runs, so a hook that releases the button still
    // leaves its event in the log.
    log_->push_back(name_ + ":" + std::to_string(e->code));
    if (on_event) on_event();
  }
  std::function<void()> on_event;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

using ButtonTest = test::GuiTest;

// Builds a logic mouse-click event aimed at target and stamped with the given frame, which the
// button's click guard compares.
world::pEvent click_at(world::pObject* target, int32_t frame) {
  return test::logic_event(target, world::ec_mouse_click, frame);
}

// The guard measures from the last click that arrived, not from the last one dropped: 12 is 5
// after 7 (dropped), 13 is 6 after 7 (arrives), 18 is 5 after 13 (dropped), and 19 is 6 after 13
// (arrives).
TEST_F(ButtonTest, ClicksFiveFramesApartAreDroppedSixArrive) {
  pPtr<pButton> b(new pButton());
  std::vector<std::string> seen;
  pPtr<recorder> r(new recorder(&seen, "b"));
  b->addListener(world::ec_mouse_click, r.get());
  struct click {
    int32_t frame;
    bool arrives;
  } clicks[] = {{7, true}, {12, false}, {13, true}, {18, false}, {19, true}};
  for (const click& c : clicks) {
    size_t before = seen.size();
    world::pEvent e = click_at(b.get(), c.frame);
    b->handleEvent(&e);
    EXPECT_EQ(seen.size() - before, c.arrives ? 1u : 0u) << "frame " << c.frame;
  }
  // The very first click of a button is never dropped.
  pPtr<pButton> fresh(new pButton());
  fresh->addListener(world::ec_mouse_click, r.get());
  world::pEvent e = click_at(fresh.get(), 2);
  fresh->handleEvent(&e);
  // The recorder is shared: three clicks arrived in the loop (7, 13, 19) and one from the fresh
  // button at frame 2.
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(ButtonTest, TheClickGuardCountsFramesAcrossTheTopOfTheFrameRange) {
  // Event frames are the unsigned frame counter read as int32: past 2^31
  // they turn negative, and the guard still counts the frames in between.
  struct click {
    int32_t frame;
    bool arrives;
  };
  // As unsigned values, INT32_MAX - 2 to INT32_MIN + 1 is 4 frames (dropped) and to INT32_MIN + 4
  // is 7 (arrives). 1000 to INT32_MIN + 5 is a large gap, and INT32_MIN + 8 is then 3 later. From
  // -10, -6 is 4 later and -4 is 6 later.
  const std::vector<std::vector<click>> runs = {
      {{INT32_MAX - 2, true}, {INT32_MIN + 1, false}, {INT32_MIN + 4, true}},
      {{1000, true}, {INT32_MIN + 5, true}, {INT32_MIN + 8, false}},
      {{-10, true}, {-6, false}, {-4, true}},
  };
  for (const auto& run : runs) {
    pPtr<pButton> b(new pButton());
    std::vector<std::string> seen;
    pPtr<recorder> r(new recorder(&seen, "b"));
    b->addListener(world::ec_mouse_click, r.get());
    for (const click& c : run) {
      size_t before = seen.size();
      world::pEvent e = click_at(b.get(), 0);
      e.frame = c.frame;
      b->handleEvent(&e);
      EXPECT_EQ(seen.size() - before, c.arrives ? 1u : 0u) << "frame " << c.frame;
    }
  }
}

TEST_F(ButtonTest, TheClickSoundPlaysOnReleaseWhenEnabledAndNamed) {
  sound_log sounds;
  pPtr<pButton> b(new pButton());
  EXPECT_STREQ(b->getSound(), "sound:ui/button.mp3");
  // The sound is expected on the left-button release, so each call sends only that event.
  auto release = [&] {
    world::pEvent e;
    e.type = world::et_mouse;
    e.code = world::ec_mouse_left_up;
    e.target = b.get();
    b->handleEvent(&e);
  };
  release();
  b->setSound("a.wa");  // four characters: silent
  release();
  b->setSound("sound:x.mp3");
  b->enableSound(false);
  release();
  b->enableSound(true);
  release();
  // Of the four releases, only the first (default sound) and the last (sound re-enabled) play.
  EXPECT_EQ(sounds.names, (std::vector<std::string>{"sound:ui/button.mp3", "sound:x.mp3"}));
}

TEST_F(ButtonTest, TheFaceFollowsTheVisualState) {
  pPtr<pButton> b(new pButton());
  b->setSize(20, 20);
  world->getUIRoot()->addChild(b.get());
  auto event = [&](uint32_t code) {
    world::pEvent e;
    e.type = world::et_logic;
    e.code = code;
    e.target = b.get();
    b->handleEvent(&e);
  };
  b->setColor(0);  // a button draws its face whatever its colour
  frame();
  // One queued item per frame: the face picture the button chose for its state.
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0], b->pictureControl());
  // Pressed and disabled without images: the normal picture.
  event(world::ec_mouse_left_down);
  frame();
  EXPECT_EQ(queued()[0], b->pictureControl());
  b->enable(false);
  frame();
  EXPECT_EQ(queued()[0], b->pictureControl());
  // The image files must exist in the bundle before the button is pointed at them.
  solid_png("down.png", 4, 4, 0xFFFF0000);
  solid_png("off.png", 4, 4, 0xFF808080);
  b->setClickDownImage("ui:down.png");
  b->setDisableImage("ui:off.png");
  EXPECT_STREQ(b->getClickDownImage(), "ui:down.png");
  EXPECT_STREQ(b->getDisableImage(), "ui:off.png");
  // Still disabled from before, so the disabled picture wins once an image is set.
  frame();
  EXPECT_EQ(queued()[0], b->getDisablePictureControl());
  b->enable(true);
  event(world::ec_mouse_left_down);
  frame();
  EXPECT_EQ(queued()[0], b->getClickDownPictureControl());
}

// Three check buttons of one group under a window.
class CheckGroupTest : public test::GuiTest {
 protected:
  // Buttons are 40 by 40 at x = 10, 60 and 110, y = 10, with recorders named a, b and c. Each
  // recorder listens for both the selection-change and the checked codes.
  void SetUp() override {
    GuiTest::SetUp();
    panel = new pWindow();
    panel->setSize(200, 150);
    world->getUIRoot()->addChild(panel.get());
    for (int i = 0; i < 3; ++i) {
      pPtr<pCheckButton> b(new pCheckButton());
      b->setSize(40, 40);
      b->setPosition(static_cast<float>(10 + 50 * i), 10);
      panel->addChild(b.get());
      pPtr<recorder> r(new recorder(&seen, std::string(1, static_cast<char>('a' + i))));
      b->addListener(world::ec_select_change, r.get());
      b->addListener(world::ec_checked, r.get());
      buttons.push_back(b);
      recorders.push_back(r);
    }
  }
  void TearDown() override {
    buttons.clear();
    recorders.clear();
    panel = nullptr;
    GuiTest::TearDown();
  }
  pPtr<pWindow> panel;
  std::vector<pPtr<pCheckButton>> buttons;
  std::vector<pPtr<recorder>> recorders;
  std::vector<std::string> seen;
};

TEST_F(CheckGroupTest, CheckingOneUnchecksTheOthersOfTheGroup) {
  buttons[0]->setCheck(true, false);
  buttons[2]->setCheck(true, false);
  for (auto& b : buttons) b->setGroup(1);
  seen.clear();
  // A silent setCheck does not enforce the group, so both 0 and 2 are checked when the click
  // comes. That is why a:123 and c:123 both appear.
  buttons[0]->setCheck(true, false);
  buttons[2]->setCheck(true, false);
  world::pEvent e = click_at(buttons[1].get(), 50);
  buttons[1]->handleEvent(&e);
  EXPECT_FALSE(buttons[0]->isChecked());
  EXPECT_TRUE(buttons[1]->isChecked());
  EXPECT_FALSE(buttons[2]->isChecked());
  // The clicked button logs 123 and 124 first. Every other member of the group then logs 123, in
  // order.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:123", "b:124", "a:123", "c:123"}));
  // Clicking it again changes nothing and sends nothing.
  seen.clear();
  // Ten frames after the first click, so the click guard lets it through.
  e = click_at(buttons[1].get(), 60);
  buttons[1]->handleEvent(&e);
  EXPECT_TRUE(buttons[1]->isChecked());
  EXPECT_TRUE(seen.empty());
}

TEST_F(CheckGroupTest, WithoutAGroupEveryClickToggles) {
  std::vector<bool> states;
  for (int32_t frame : {10, 20, 30}) {
    world::pEvent e = click_at(buttons[0].get(), frame);
    buttons[0]->handleEvent(&e);
    states.push_back(buttons[0]->isChecked());
  }
  EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
  // Without a group, each toggle, on or off, logs only 123.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:123", "a:123", "a:123"}));
}

TEST_F(CheckGroupTest, SetCheckWithoutNotifyIsSilentAndSetGroupNotifies) {
  for (auto& b : buttons) b->setGroup(2);
  seen.clear();
  buttons[0]->setCheck(true, false);
  buttons[1]->setCheck(true, false);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(buttons[0]->isChecked() && buttons[1]->isChecked());
  // setGroup on a checked button unchecks the other members.
  buttons[1]->setGroup(2);
  EXPECT_FALSE(buttons[0]->isChecked());
  EXPECT_EQ(buttons[1]->getGroup(), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"b:123", "b:124", "a:123", "c:123"}));
}

TEST_F(CheckGroupTest, ClicksThroughTheWorldAndTheCheckedFace) {
  for (auto& b : buttons) b->setGroup(1);
  seen.clear();
  solid_png("on.png", 4, 4, 0xFF00FF00);
  buttons[2]->setCheckedImage("ui:on.png");
  EXPECT_STREQ(buttons[2]->getCheckedImage(), "ui:on.png");
  // Transforms are brought up to date so the tap hits the button at its current place.
  world::pObject::updateTransformTree(world->getRoot(), false);
  // 130, 30 falls inside the third button's 110 to 150 by 10 to 50 square.
  tap(130, 30);  // the third button
  EXPECT_TRUE(buttons[2]->isChecked());
  EXPECT_EQ(seen, (std::vector<std::string>{"c:123", "c:124", "a:123", "b:123"}));
  pPtr<world::pTexture> on = loaded("ui:on.png");
  frame();
  EXPECT_EQ(rgb(130, 30), 0x00FF00u);
  // The first button, unchecked, covers 30, 30.
  EXPECT_EQ(rgb(30, 30), 0xFFFFFFu);  // unchecked: the plain white picture
}

TEST_F(CheckGroupTest, AButtonReleasedByItsOwnListenerFinishesSafely) {
  pCheckButton* b = buttons[0].get();
  // The hook runs inside handleEvent. It takes the button out of the panel, drops the fixture's
  // reference and flushes releases, so the button is freed while its own handler is still running.
  recorders[0]->on_event = [&] {
    panel->delChild(b);
    buttons[0] = nullptr;
    world::pObject::flushReleaseList();
  };
  world::pEvent e = click_at(b, 10);
  b->handleEvent(&e);
  // Only the two other buttons remain, and the event was logged before the release.
  EXPECT_EQ(panel->childrenCount(), 2);
  EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace zelko::gui
