/*
 * Turns keyboard events aimed at the field into edits of its text control, and shows or hides the
 * platform keyboard through the world's window as focus changes. handleEvent sends focus logic
 * events to setFocus and keyboard events to typeCharacter, backspace or takeText. It then hands
 * every event, whatever its target, on to pWindow. submitRenderItem draws the normal picture when
 * unfocused; when focused it draws the focus picture and a blinking caret after the text.
 */
#include "gui/edit.h"

#include <algorithm>

#include "foundation/engine_context.h"
#include "foundation/text.h"
#include "gui/gui_hooks.h"
#include "world/world.h"

namespace zelko::gui {

namespace {
const char* const k_type_sound = "sound:ui/type.mp3";
}

// Both getters run here so the controls exist from construction; the destructor depends on the
// text control already being there.
pEdit::pEdit() : focus_picture_(new world::pPicture()), caret_(new world::pPicture()) {
  getPictureControl();
  world::pText* text = getTextControl();
  text->setColor(0xFF000000);
  // Touches reach the field itself.
  text->enableEvent(false);
}

pEdit::~pEdit() {
  // The world forgets the field after this body runs; while it still
  // names the field as its focus, the keyboard is this field's.
  // The field's text control was made by the constructor, so unfocusing
  // makes nothing new here.
  world::pWorld* w = engine_context().world();
  if (focused_ && w && w->focusNode() == this) setFocus(false);
}

void pEdit::setFocus(bool on) {
  focused_ = on;
  world::pWorld* w = engine_context().world();
  world::context_window* window = w ? w->getWindow() : nullptr;
  world::pText* text = getTextControl();
  // The password mode is sent both when the keyboard is shown and when it is hidden. The keyboard
  // opens with the current text, a null text sent as "".
  bool password = text->isPasswordMode();
  if (on) {
    if (window) {
      const char* current = text->getText();
      window->contextShowKeyboard(true, password, current ? current : "", max_length_);
    }
    handleKeyboard();
  } else if (window) {
    window->contextShowKeyboard(false, password, "", max_length_);
  }
}

std::string pEdit::withoutLastCharacter(const std::string& text) {
  // Keeps the bytes before the index utf8_last_char_start returns, so a multi-byte character is
  // removed whole.
  return text.substr(0, utf8_last_char_start(text));
}

void pEdit::typeCharacter(world::pEvent* event) {
  int32_t key = event->key;
  // A key with bit 30 set is never typed. Enter (13) is also excluded here and handled below.
  unsigned int byte = static_cast<unsigned int>(key) & 0xFF;
  // Printable single bytes only: a lone byte of 128 or above would not be
  // UTF-8 on its own.
  if (!(key & (1 << 30)) && byte >= 32 && byte < 128 && key != 13) {
    play_sound(k_type_sound);
    const char c[2] = {static_cast<char>(byte), 0};
    getTextControl()->appendText(c);
  }
  // Enter adds no text. It is passed straight to pWindow as an ec_enter keyboard event, so the
  // field's own routing is not run again.
  if (key == 13) {
    world::pEvent enter;
    enter.type = world::et_keyboard;
    enter.code = world::ec_enter;
    pWindow::handleEvent(&enter);
  }
}

void pEdit::backspace() {
  world::pText* text = getTextControl();
  const char* current = text->getText();
  // A missing or empty text stays as it is and plays no sound.
  if (!current || !*current) return;
  std::string shortened = withoutLastCharacter(current);
  play_sound(k_type_sound);
  text->setText(shortened.c_str());
}

void pEdit::takeText(const char* data) {
  std::string text = data ? data : "";
  // Drops line breaks so the field stays on one line: "ab\r\ncd" becomes "abcd".
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  getTextControl()->setText(text.c_str());
}

void pEdit::handleEvent(world::pEvent* event) {
  // A listener may drop the last reference to the field.
  pPtr<pEdit> keep(this);
  if (event->target == this) {
    if (event->type == world::et_logic) {
      // A refocus shows the keyboard again with the current text.
      if (event->code == world::ec_focus || event->code == world::ec_refocus) setFocus(true);
      if (event->code == world::ec_unfocus) setFocus(false);
    } else if (event->type == world::et_keyboard) {
      switch (event->code) {
        case world::ec_char: typeCharacter(event); break;
        case world::ec_key_down:
          // Key 8 is the ASCII backspace.
          if (event->key == 8) backspace();
          break;
        case world::ec_text_input: takeText(static_cast<const char*>(event->data)); break;
        case world::ec_keyboard_will_be_hidden:
          // When the keyboard is about to hide, the world loses its active and focus node.
          // keep_world holds the world while these two calls run.
          if (world::pWorld* w = engine_context().world()) {
            pPtr<world::pWorld> keep_world(w);
            w->setActive(nullptr);
            w->focus(nullptr);
          }
          break;
        default: break;
      }
    }
  }
  pWindow::handleEvent(event);
}

void pEdit::submitRenderItem(world::pRenderContext* rc) {
  if (!focused_) {
    queuePicture(getPictureControl(), rc);
    return;
  }
  queuePicture(focus_picture_.get(), rc);
  // Frames 0 to 14 show the caret and frames 15 to 29 hide it.
  if (!caretShown(engine_context().currentFrame())) return;
  world::pText* text = getTextControl();
  // The caret is 2 wide, at least 15 high even for empty text, 2 to the right of the text's end,
  // and centred vertically: a field 40 high with h = 15 puts it at y = 12.5.
  float h = std::max(text->getHeight(), 15.0f);
  caret_->setColor(text->getColor());
  caret_->setSize(2, h);
  caret_->setPosition(text->getContentX() + text->getWidth() + 2, (getHeight() - h) / 2);
  // It is queued on the field's layer above the context's base layer, with the field as its owner.
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + getRenderLayer()), caret_.get(),
                 static_cast<world::pObject*>(this));
}

}  // namespace zelko::gui
