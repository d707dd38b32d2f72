// The root view controller's input and exit: touches and keyboard text
// reach a node of a real world in the main window, records replayed from
// input-file lines included; the keyboard's notices; the exit animation.
#include "app/shell/root_view_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_hooks.h"
#include "app/widget.h"
#include "foundation/engine_context.h"
#include "platform/input_replay.h"
#include "platform/main_queue.h"
#include "support/log_capture.h"
#include "world/world.h"

namespace zelko {
namespace {

struct no_target : frame_target {
  int steps = 0;
  bool update(float) override { return ++steps, true; }
  bool netUpdate(int) override { return true; }
};

class recording_listener : public world::pEventListener {
 public:
  void onEvent(world::pEvent* e) override {
    std::string entry = std::to_string(e->code);
    if (e->code == world::ec_text_input) entry += " " + std::string(static_cast<const char*>(e->data));
    if (e->type == world::et_mouse) {
      entry += " " + std::to_string(static_cast<int>(e->x)) + "," + std::to_string(static_cast<int>(e->y)) +
               " n" + std::to_string(e->touchCount);
    }
    got.push_back(entry);
  }
  std::vector<std::string> got;
};

class controller_bridge : public sys::pKeyboardHooks {
 public:
  explicit controller_bridge(RootViewController2* c) : c_(c) {}
  void showKeyboard(bool show, bool password, const char* content) override {
    c_->showKeyboard(show, password, content);
  }

 private:
  RootViewController2* c_;
};

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clear_main_queue();
    window = new world::widget();
    window->fitDesignSize(2048, 1536);  // scale 2: 1024 x 768 design units
    world = new world::pWorld();
    window->setContext(world.get());
    node = new world::pObject();
    node->setSize(1024, 768);
    world->getUIRoot()->addChild(node.get());
    listener = new recording_listener();
    for (unsigned code : std::initializer_list<unsigned>{world::ec_text_input, world::ec_keyboard_will_be_hidden, 105u, world::ec_focus,
                          world::ec_mouse_left_down, world::ec_mouse_left_up, world::ec_mouse_move}) {
      node->addListener(code, listener.get());
    }
    controller.setScreenScale(2);
    sys::set_keyboard_hooks(&bridge);
  }
  void TearDown() override {
    sys::set_keyboard_hooks(nullptr);
    platform::clear_main_queue();
    window->setContext(nullptr);
    node = nullptr;
    world = nullptr;
    world::pWorld::destroyInstance();
    world::pObject::flushReleaseList();
    window = nullptr;
  }

  // Replays input-file lines (all due at refresh 0).
  void replay(const std::string& lines) {
    platform::input_replay r;
    ASSERT_TRUE(r.parse(lines)) << r.error();
    for (const auto& ev : r.take(0)) controller.handleInput(ev);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(listener->got);
    return out;
  }

  no_target target;
  RootViewController2 controller{&target};
  controller_bridge bridge{&controller};
  pPtr<world::widget> window;
  pPtr<world::pWorld> world;
  pPtr<world::pObject> node;
  pPtr<recording_listener> listener;
};

using list = std::vector<std::string>;

TEST_F(Controller, keyboard_text_reaches_the_focused_node_whole) {
  node->handleKeyboard();
  replay("0 text ignored while hidden\n");
  EXPECT_EQ(take(), list{});

  // An edit field shows the keyboard with its content; the notice comes on
  // the main loop's next turn and focuses the node again (105).
  window->showKeyboard(true, false, "abc", 0);
  EXPECT_EQ(take(), list{});
  EXPECT_EQ(platform::run_main_queue(), 1);
  EXPECT_EQ(take(), list{"105"});

  replay(
      "0 text d\n"
      "0 text \xEA\xB0\x80\xE2\x80\x86\xEB\x82\x98\n"  // an input method's pending syllables
      "0 key backspace\n"
      "0 key enter\n");
  EXPECT_EQ(take(), (list{"135 abcd", "135 abcd\xEA\xB0\x80\xEB\x82\x98", "135 abcd\xEA\xB0\x80",
                          "135 abcd\xEA\xB0\x80\n"}));

  // Showing while shown only replaces the text: no second notice.
  window->showKeyboard(true, false, "x", 0);
  EXPECT_FALSE(platform::main_queue_pending());
  replay("0 key backspace\n0 key backspace\n");  // the second finds nothing to delete
  EXPECT_EQ(take(), list{"135 "});

  window->showKeyboard(false, false, nullptr, 0);
  window->showKeyboard(false, false, nullptr, 0);  // hidden already: nothing
  EXPECT_EQ(platform::run_main_queue(), 1);
  EXPECT_EQ(take(), list{"136"});
  EXPECT_FALSE(controller.keyboard().shown());
  EXPECT_EQ(controller.keyboard().text(), "");
}

TEST_F(Controller, a_notice_overtaken_by_a_later_change_is_dropped) {
  node->handleKeyboard();
  window->showKeyboard(true, false, "", 0);
  window->showKeyboard(false, false, nullptr, 0);
  window->showKeyboard(true, false, "", 0);
  EXPECT_EQ(platform::run_main_queue(), 3);
  EXPECT_EQ(take(), list{"105"});  // only the last change is noticed
}

TEST_F(Controller, the_keyboard_size_is_stored_in_design_units_and_never_shrinks) {
  controller.keyboard().setKeyboardSize(320, 216);  // points, screen scale 2, window scale 2
  window->showKeyboard(true, false, nullptr, 0);
  platform::run_main_queue();
  EXPECT_FLOAT_EQ(window->get_keyboard_width(), 320);
  EXPECT_FLOAT_EQ(window->get_keyboard_height(), 216);
  window->showKeyboard(false, false, nullptr, 0);
  controller.keyboard().setKeyboardSize(320, 180);
  window->showKeyboard(true, false, nullptr, 0);
  platform::run_main_queue();
  EXPECT_FLOAT_EQ(window->get_keyboard_height(), 216);
}

TEST_F(Controller, a_password_is_never_logged) {
  test::log_capture log;
  node->handleKeyboard();
  window->showKeyboard(true, true, "secret", 0);
  replay("0 text Word\n");
  EXPECT_EQ(take(), list{"135 secretWord"});
  EXPECT_FALSE(log.contains("secret")) << "the password field's text was logged";
  EXPECT_FALSE(log.contains("Word"));
  EXPECT_TRUE(log.contains("on key down:(password, 10 bytes)"));
}

TEST_F(Controller, touches_reach_the_node_in_design_units_and_cancel_lifts_them) {
  // Screen scale 2, window scale 2: points are design units.
  replay(
      "0 touch down 1 100 200\n"
      "0 touch down 2 300 400\n"
      "0 touch move 2 310 400\n"
      "0 touch up 2 310 400\n");
  EXPECT_EQ(take(), (list{"109 100,200 n1", "109 300,400 n2", "117 310,400 n2", "110 310,400 n2"}));
  // The finger still down is cancelled when the application leaves the
  // screen: it ends as a lift where it was.
  controller.cancelTouches();
  EXPECT_EQ(take(), list{"110 100,200 n1"});
  EXPECT_EQ(controller.fingers().size(), 0u);
}

TEST_F(Controller, the_exit_animation_ends_half_a_second_later) {
  std::vector<double> ended;
  controller.setExitAction([&] { ended.push_back(controller.now()); });
  controller.advanceTo(10.0);
  controller.exitApplication();
  EXPECT_TRUE(controller.isExiting());
  controller.advanceTo(10.25);
  controller.exitApplication();  // a second request does not start it again
  controller.advanceTo(10.4999);
  EXPECT_TRUE(ended.empty());
  controller.animationFinished("someOtherAnimation");
  EXPECT_TRUE(ended.empty());
  controller.advanceTo(10.5);
  EXPECT_EQ(ended, std::vector<double>{10.5});
  controller.advanceTo(11.5);
  EXPECT_EQ(ended.size(), 1u);
  EXPECT_FALSE(controller.isExiting());
}

}  // namespace
}  // namespace zelko
