// The edit field: its character table (13 raising ec_enter on its own
// listeners), backspace by whole UTF-8 characters, whole texts of any
// length from the keyboard, focus showing and hiding the keyboard with the
// password mode, the caret's frames and size, and no password in any log.
#include "gui/edit.h"

#include <string>
#include <vector>

#include "gui/gui_hooks.h"
#include "gui_fixture.h"
#include "support/log_capture.h"

namespace zelko::gui {
namespace {

class keyboard_window : public test::fixed_window {
 public:
  void contextShowKeyboard(bool show, bool password, const char* text, int max_length) override {
    calls.push_back(std::string(show ? "show" : "hide") + (password ? " password " : " plain ") + text + " " +
                    std::to_string(max_length));
  }
  std::vector<std::string> calls;
};

class sound_count : public sound_player {
 public:
  sound_count() { set_sound_player(this); }
  ~sound_count() override { set_sound_player(nullptr); }
  pPtr<pRef> play(const char* name, bool) override {
    if (std::string(name) == "sound:ui/type.mp3") ++typed;
    return nullptr;
  }
  bool isPlaying(pRef*) override { return false; }
  void replay(pRef*) override {}
  int typed = 0;
};

class counter : public world::pEventListener {
 public:
  void onEvent(world::pEvent* e) override {
    ++count;
    last_target = e->target;
  }
  int count = 0;
  world::pObject* last_target = reinterpret_cast<world::pObject*>(1);
};

class EditTest : public test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    world->setWindow(&keys);
    edit = new pEdit();
    edit->setSize(120, 40);
    world->getUIRoot()->addChild(edit.get());
  }
  void TearDown() override {
    edit = nullptr;
    GuiTest::TearDown();
  }
  void key_event(uint32_t code, int32_t key, const char* data = nullptr) {
    world::pEvent e;
    e.type = world::et_keyboard;
    e.code = code;
    e.key = key;
    e.target = edit.get();
    e.data = const_cast<char*>(data);
    edit->handleEvent(&e);
  }
  std::string text() { return edit->getText(); }

  keyboard_window keys;
  pPtr<pEdit> edit;
};

TEST_F(EditTest, CharactersTheFieldTakesAndTheOnesItLeaves) {
  sound_count sounds;
  pPtr<counter> enter(new counter());
  edit->addListener(world::ec_enter, enter.get());
  struct key_case {
    int32_t key;
    const char* text_after;
    int sounds;
  } cases[] = {
      {'a', "a", 1},         {' ', "a ", 2},            {'~', "a ~", 3},
      {31, "a ~", 3},        {0x40000061, "a ~", 3},    {200, "a ~", 3},
      {128, "a ~", 3},       {13, "a ~", 3},            {'Z', "a ~Z", 4},
  };
  for (const key_case& c : cases) {
    key_event(world::ec_char, c.key);
    EXPECT_EQ(text(), c.text_after) << c.key;
    EXPECT_EQ(sounds.typed, c.sounds) << c.key;
  }
  // Return raised ec_enter once on the field's own listeners, with no target.
  EXPECT_EQ(enter->count, 1);
  EXPECT_EQ(enter->last_target, nullptr);
}

TEST_F(EditTest, BackspaceRemovesWholeCharacters) {
  sound_count sounds;
  key_event(world::ec_key_down, 8);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(sounds.typed, 0);
  edit->getTextControl()->setText("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");  // a é 中 😀
  for (const char* after : {"a\xC3\xA9\xE4\xB8\xAD", "a\xC3\xA9", "a", ""}) {
    key_event(world::ec_key_down, 8);
    EXPECT_EQ(text(), after);
  }
  EXPECT_EQ(sounds.typed, 4);
  // Stray continuation bytes go one at a time; other keys do nothing.
  struct cut_case {
    std::string in, out;
  } cuts[] = {{"ab\x80", "ab"}, {"\x80\x80", "\x80"}, {"\xC3", ""}, {"x\xE4\xB8", "x"}};
  for (const cut_case& c : cuts) EXPECT_EQ(pEdit::withoutLastCharacter(c.in), c.out);
  edit->getTextControl()->setText("ok");
  key_event(world::ec_key_down, 13);
  EXPECT_EQ(text(), "ok");
}

TEST_F(EditTest, KeyboardTextOfAnyLengthReplacesTheTextWithoutNewlines) {
  std::string paste(300, 'x');
  paste[0] = 'A';
  paste[299] = 'Z';
  key_event(world::ec_text_input, 0, paste.c_str());
  EXPECT_EQ(text(), paste);
  std::string big(70000, 'q');
  key_event(world::ec_text_input, 0, big.c_str());
  EXPECT_EQ(text().size(), 70000u);
  key_event(world::ec_text_input, 0, "one\ntwo\r\n");
  EXPECT_EQ(text(), "onetwo");
  key_event(world::ec_text_input, 0, nullptr);
  EXPECT_EQ(text(), "");
}

TEST_F(EditTest, FocusShowsTheKeyboardAndTheSystemHidingIt) {
  edit->getTextControl()->setText("abc");
  edit->setMaxTxtLen(12);
  world::pObject::updateTransformTree(world->getRoot(), false);
  tap(20, 20);  // activating the field focuses it
  EXPECT_TRUE(edit->isFocused());
  EXPECT_EQ(world->focusNode(), edit.get());
  ASSERT_EQ(keys.calls.size(), 1u);
  EXPECT_EQ(keys.calls[0], "show plain abc 12");
  // The system hides the keyboard: the focus goes, which hides it again.
  key_event(world::ec_keyboard_will_be_hidden, 0);
  EXPECT_FALSE(edit->isFocused());
  EXPECT_EQ(world->focusNode(), nullptr);
  ASSERT_EQ(keys.calls.size(), 2u);
  EXPECT_EQ(keys.calls[1], "hide plain  12");
  // Keyboard events reach the focused field through the world.
  edit->setFocus(true);
  world::pEvent e;
  e.type = world::et_keyboard;
  e.code = world::ec_text_input;
  e.data = const_cast<char*>("typed");
  world->onEvent(&e);
  EXPECT_EQ(text(), "typed");
}

// A field that goes away while it has the focus (its panel closed and
// released) takes the keyboard with it; one that another field took the
// focus from, or one only taken out of the tree, leaves the keyboard alone.
TEST_F(EditTest, AFocusedFieldThatGoesAwayHidesTheKeyboard) {
  struct gone {
    const char* how;
    bool another_focused;  // a second field took the world's focus
    bool kept;             // the field stays alive, out of the tree
    size_t calls;          // keyboard calls in all
  } cases[] = {{"released", false, false, 2}, {"another field focused", true, false, 2},
               {"taken out, kept", false, true, 1}};
  for (const gone& g : cases) {
    SCOPED_TRACE(g.how);
    keys.calls.clear();
    pPtr<world::pObject> panel(new world::pObject());
    world->getUIRoot()->addChild(panel.get());
    pPtr<pEdit> field(new pEdit());
    panel->addChild(field.get());
    world->focus(field.get());
    ASSERT_TRUE(field->isFocused());
    pPtr<pEdit> other;
    if (g.another_focused) {
      other = new pEdit();
      world->getUIRoot()->addChild(other.get());
      other->setFocus(true);  // the world's focus moves without an unfocus
    }
    world->getUIRoot()->delChild(panel.get());
    panel = nullptr;
    if (!g.kept) field = nullptr;
    world::pObject::flushReleaseList();
    EXPECT_EQ(world->focusNode(), g.another_focused ? other.get() : g.kept ? field.get() : nullptr);
    ASSERT_EQ(keys.calls.size(), g.calls);
    EXPECT_EQ(keys.calls.back(), g.another_focused ? "show plain  30" : g.kept ? "show plain  30" : "hide plain  30");
    if (other) world->getUIRoot()->delChild(other.get());
    world->focus(nullptr);
    world::pObject::flushReleaseList();
  }
}

TEST_F(EditTest, APasswordNeverReachesTheLog) {
  zelko::test::log_capture log;
  edit->getTextControl()->setPasswordMode(true);
  key_event(world::ec_text_input, 0, "hunter2secret");
  edit->setFocus(true);
  key_event(world::ec_char, 'Q');
  key_event(world::ec_key_down, 8);
  edit->setFocus(false);
  EXPECT_EQ(text(), "hunter2secret");
  ASSERT_EQ(keys.calls.size(), 2u);
  EXPECT_EQ(keys.calls[0], "show password hunter2secret 30");
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(EditTest, TheCaretBlinksEveryFifteenFramesAfterTheText) {
  for (uint32_t f : {0u, 14u, 30u, 44u}) EXPECT_TRUE(pEdit::caretShown(f)) << f;
  for (uint32_t f : {15u, 29u, 45u}) EXPECT_FALSE(pEdit::caretShown(f)) << f;
  edit->setPosition(10, 10);
  edit->setFocus(true);
  engine_context().setCurrentFrame(30);
  frame();
  auto items = queued();
  ASSERT_EQ(items.size(), 3u);  // focus picture, caret, then the text child
  EXPECT_EQ(items[0], edit->getFocusPicture());
  EXPECT_EQ(items[1], edit->caretPicture());
  engine_context().setCurrentFrame(15);
  frame();
  EXPECT_EQ(queued().size(), 2u);
  edit->setFocus(false);
  frame();
  EXPECT_EQ(queued()[0], edit->pictureControl());
}

TEST_F(EditTest, TheCaretIsAtLeastFifteenHighAndCentred) {
  edit->setFocus(true);
  engine_context().setCurrentFrame(0);
  world::pText* t = edit->getTextControl();
  t->setText("");  // no text: height 0
  frame();
  EXPECT_FLOAT_EQ(edit->caretPicture()->rect().h, 15);
  EXPECT_FLOAT_EQ(edit->caretPicture()->rect().w, 2);
  EXPECT_FLOAT_EQ(edit->caretPicture()->rect().y, (40 - 15) / 2.0f);
  EXPECT_EQ(edit->caretPicture()->color, t->getColor());
}

}  // namespace
}  // namespace zelko::gui
