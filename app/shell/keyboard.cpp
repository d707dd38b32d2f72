/*
 * Models an on-screen keyboard whose text is edited by input events and sent whole to the main
 * window after each change. show and hide replace the text and flags, call the visibility listener
 * at once, and post a deferred notice through notice. Each notice captures generation_ and a weak
 * pointer to self_, so a notice overtaken by a later change, or one outliving the model, does
 * nothing.
 */
#include "app/shell/keyboard.h"

#include "app/widget_base.h"
#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/main_queue.h"
#include "world/world.h"

namespace zelko::shell {

namespace {

constexpr uint32_t et_keyboard = 102;
constexpr uint32_t ec_text_input = 135;
constexpr uint32_t ec_keyboard_will_be_hidden = 136;
const char marker[] = "\xE2\x80\x86";  // U+2006

}  // namespace

std::string strip_input_markers(std::string text) {
  // Each search restarts from the front after an erase; 3 is the marker's byte length, so "a" +
  // marker + "b" becomes "ab".
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) text.erase(at, 3);
  return text;
}

void erase_last_code_point(std::string& text) { text.erase(utf8_last_char_start(text)); }

// self_ is the only strong owner of this pointer; destroying the model frees it, and pending
// notices then fail to lock it.
keyboard_model::keyboard_model() : self_(std::make_shared<keyboard_model*>(this)) {}
keyboard_model::~keyboard_model() = default;

void keyboard_model::show(bool password, const char* content) {
  // A repeated show still replaces the text and flag but posts no new notice, because the state
  // did not change.
  text_ = content ? content : "";
  password_ = password;
  if (shown_) return;
  shown_ = true;
  log_message("syswnd", "[keyboard] shown");
  if (visibility_) visibility_(true);
  notice(true);
}

void keyboard_model::hide() {
  // The text is cleared even when the keyboard is already hidden.
  text_.clear();
  if (!shown_) return;
  shown_ = false;
  log_message("syswnd", "[keyboard] hidden");
  if (visibility_) visibility_(false);
  notice(false);
}

void keyboard_model::input(const platform::input_event& ev) {
  if (ev.kind != platform::input_kind::text && ev.kind != platform::input_kind::key) return;
  if (!shown_) {
    log_message("syswnd", "[keyboard] input while the keyboard is hidden: ignored");
    return;
  }
  if (ev.kind == platform::input_kind::text) {
    if (ev.text.empty()) return;
    text_ += ev.text;
  } else if (ev.key == platform::edit_key::backspace) {
    // Nothing to delete is no change: no record, as a text view sends none.
    if (text_.empty()) return;
    erase_last_code_point(text_);
  } else {
    // Every key that is not backspace counts as enter.
    text_ += '\n';
  }
  sendText();
}

void keyboard_model::sendText() {
  // The record carries its own copy: a handler may show or hide the
  // keyboard, which replaces the model's text, while the record is read.
  std::string current = strip_input_markers(text_);
  if (password_) {
    log_message("syswnd", "on key down:(password, %zu bytes)", current.size());
  } else {
    log_message("syswnd", "on key down:%s", current.c_str());
  }
  sys::pWidgetBase* window = sys::pWidgetBase::instance();
  if (!window) return;
  sys::input_record r;
  r.type = et_keyboard;
  r.code = ec_text_input;
  // data points into the local copy, which is only valid until onEvent returns.
  r.data = current.data();
  // The extra reference keeps the window alive while its handler runs.
  pPtr<sys::pWidgetBase> keep(window);
  window->onEvent(r);
}

void keyboard_model::notice(bool shown) {
  const unsigned generation = ++generation_;
  std::weak_ptr<keyboard_model*> weak = self_;
  platform::post_to_main([weak, generation, shown] {
    std::shared_ptr<keyboard_model*> self = weak.lock();
    if (!self) return;
    keyboard_model& m = **self;
    // Example: show then hide before the loop turns; the show notice holds generation 1, but
    // generation_ is now 2, so only the hide notice acts.
    if (m.generation_ != generation || m.shown_ != shown) return;
    sys::pWidgetBase* window = sys::pWidgetBase::instance();
    if (!window) return;
    pPtr<sys::pWidgetBase> keep(window);
    if (shown) {
      // Points times pixels per point, divided by the window's pixels per design unit: 320 points
      // at scale 2 with window scale 1 gives 640.
      float w = m.kb_w_ * m.screen_scale_, h = m.kb_h_ * m.screen_scale_;
      window->noteKeyboardSize(w / window->getScaleX(), h / window->getScaleY());
      log_message("syswnd", "[keyboardWillShow] kbSize: %f %f", m.kb_w_, m.kb_h_);
      // The field that has the focus hears it again and can move itself
      // above the keyboard.
      if (world::pWorld* world = engine_context().world()) {
        if (world::pObject* node = world->focusNode()) world->focus(node);
      }
    } else {
      sys::input_record r;
      r.type = et_keyboard;
      r.code = ec_keyboard_will_be_hidden;
      window->onEvent(r);
    }
  });
}

}  // namespace zelko::shell
