/*
 * Implements the event record, the script calls of listeners and hooks, and the dispatcher every
 * context inherits. dispatch runs the hooks of the event's code first, and any of them can stop it
 * by clearing pass. For mouse events it then tracks hover, drag capture, press and click,
 * synthesising logic events that go through dispatch again. Finally it bubbles the event from the
 * target up its event parents while bubble stays set. Every dispatcher registers itself in one
 * list so a dying node can be cleared from all of them; the press position and last click are
 * shared by all.
 */
#include "world/event.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/engine_context.h"
#include "foundation/scripting/builders.h"
#include "foundation/scripting/transient.h"
#include "world/object.h"

namespace zelko::world {

namespace {

// Every live dispatcher, so that a node that goes away is forgotten by each
// of them (and by none when there is none).
std::vector<pEventDispatcher*>& dispatchers() {
  // Allocated once and never freed, so the list is never destroyed, even for dispatchers destroyed
  // late.
  static auto* list = new std::vector<pEventDispatcher*>();
  return *list;
}

// Process-wide press and click state.
float g_press_x = 0, g_press_y = 0;
int32_t g_last_click_frame = 0;
const pObject* g_last_click_node = nullptr;

uint32_t now_frame() { return engine_context().currentFrame(); }

// Whether the record lifts a touch the system cancelled (TOUCH_PHASE_CANCELLED
// on its changed finger; every other finger of a record is stationary).
bool lifts_cancelled_touch(const pEvent& e) {
  // Only three touch points are stored, so the count is capped at the array size.
  const int n = e.touchCount < 3 ? e.touchCount : 3;
  for (int i = 0; i < n; ++i) {
    if (e.touches[i].phase == 4) return true;
  }
  return false;
}

// Scripts may keep the wrapper of an event past the callback: the wrappers
// pushed for the event (and the events it was made from) during the call
// are emptied when it returns.
template <class Call>
void with_event_scopes(pEvent* event, Call call) {
  std::vector<std::unique_ptr<script::transient_scope>> scopes;
  // Walks the source chain (a synthesised click points at its mouse-up), with at most eight
  // scopes. The scopes outlive call and are destroyed on return, which empties the wrappers.
  for (pEvent* e = event; e && scopes.size() < 8; e = e->src_event) {
    scopes.push_back(std::make_unique<script::transient_scope>(e, sizeof(pEvent)));
  }
  call();
}

}  // namespace

// ---- pEvent ---------------------------------------------------------------

pEvent::pEvent() : frame(static_cast<int32_t>(now_frame())) {}

void pEvent::copyFrom(const sys::input_record& r) {
  type = r.type;
  code = r.code;
  key = r.key;
  x = r.x;
  y = r.y;
  z = r.z;
  dx = r.dx;
  dy = r.dy;
  ck_status = r.ck_status;
  touchCount = r.touchCount;
  for (int i = 0; i < 3; ++i) touches[i] = r.touches[i];
  data = r.data;
  // ax, ay start as the record's position; dispatch compares them with the press position.
  ax = r.x;
  ay = r.y;
  frame = static_cast<int32_t>(now_frame());
}

pTouchPoint* pEvent::getTouchPoint(int index) {
  if (index < 0 || index > 2) return nullptr;
  return &touches[index];
}

// ---- listeners and hooks --------------------------------------------------

void pEventListener::onEvent(pEvent* event) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("zelko::world::pEventListener", "onEvent", &pEventListener::onEvent);
  // Keeps the listener alive while its script runs, even if the script drops the last reference.
  pPtr<pEventListener> keep(this);
  with_event_scopes(event, [&] { invoke_script(pi, nullptr, event); });
}

void pEventHook::onEventHook(pEvent* event) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("zelko::world::pEventHook", "onEventHook", &pEventHook::onEventHook);
  pPtr<pEventHook> keep(this);
  with_event_scopes(event, [&] { invoke_script(pi, nullptr, event); });
}

// ---- dispatcher -----------------------------------------------------------

pEventDispatcher::pEventDispatcher() { dispatchers().push_back(this); }

pEventDispatcher::~pEventDispatcher() {
  auto& list = dispatchers();
  // Erase-remove drops this dispatcher's entry, so forgetEverywhere never visits a destroyed one.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void pEventDispatcher::forget(pObject* node) {
  if (hover_ == node) hover_ = nullptr;
  if (active_ == node) active_ = nullptr;
  if (focus_ == node) focus_ = nullptr;
  if (press_ == node) press_ = nullptr;
  if (capture_ == node) capture_ = nullptr;
}

void pEventDispatcher::forgetEverywhere(pObject* node) {
  for (pEventDispatcher* d : dispatchers()) d->forget(node);
  // A later node at the same address must not count as the last clicked.
  if (g_last_click_node == node) g_last_click_node = nullptr;
}

void pEventDispatcher::resetClickState() {
  g_press_x = g_press_y = 0;
  g_last_click_frame = 0;
  g_last_click_node = nullptr;
}

void pEventDispatcher::addHook(pEventHook* hook) {
  if (!hook) return;
  // A code listed twice adds the hook twice, so it then runs twice per event of that code.
  for (int32_t code : hook->codes) hooks_[code].emplace_back(hook);
}

void pEventDispatcher::delHook(pEventHook* hook) {
  if (!hook) return;
  // Kept alive while erasing, since a list entry may hold the last reference. Each listing of a
  // code removes one entry, matching addHook.
  pPtr<pEventHook> keep(hook);
  for (int32_t code : hook->codes) {
    auto it = hooks_.find(code);
    if (it == hooks_.end()) continue;
    auto& list = it->second;
    auto at = std::find_if(list.begin(), list.end(), [hook](const pPtr<pEventHook>& h) { return h.get() == hook; });
    if (at != list.end()) list.erase(at);
  }
}

void pEventDispatcher::synthesise(pEvent* src, uint32_t code, pObject* node, void* param) {
  pEvent e;
  // Copies only the input fields of the source, not its dispatch flags; handled is carried over
  // separately.
  if (src) static_cast<sys::input_record&>(e) = static_cast<const sys::input_record&>(*src);
  e.type = et_logic;
  e.code = code;
  e.bubble = true;
  e.pass = true;
  e.handled = src ? src->handled : false;
  e.target = node;
  e.src_event = src;
  e.param = param;
  e.frame = static_cast<int32_t>(now_frame());
  // Re-entrant: the logic event runs the full dispatch, including any hooks for its code.
  dispatch(&e, node);
}

void pEventDispatcher::dispatch(pEvent* event, pObject* target) {
  pPtr<pEventDispatcher> keep_self(this);
  std::vector<pPtr<pObject>> chain;
  // Built before the hooks run, with counted references, so bubbling still reaches nodes that a
  // hook or handler detaches.
  for (pObject* n = target; n; n = n->getEventParent()) chain.emplace_back(n);

  auto hooks = hooks_.find(static_cast<int32_t>(event->code));
  if (hooks != hooks_.end()) {
    // Iterates a copy so a hook may add or delete hooks during its call.
    std::vector<pPtr<pEventHook>> copy = hooks->second;
    for (auto& h : copy) {
      h->chain = chain;
      h->onEventHook(event);
      if (!event->pass) return;
    }
  }
  if (!target) return;

  if (event->type == et_mouse) {
    if (target != hover_) {
      if (hover_) {
        pPtr<pObject> old(hover_);
        // The out event carries the new target as its param.
        synthesise(event, ec_mouse_out, old.get(), target);
      }
      hover_ = target;
      synthesise(event, ec_mouse_in, target, nullptr);
    }
    if (event->code == ec_mouse_move && (event->ck_status & ecks_left)) {
      // The first node dragged over captures the drag; later drag moves go to it even away from
      // it.
      if (!capture_) capture_ = target;
      pPtr<pObject> cap(capture_);
      synthesise(event, ec_mouse_drag, cap.get(), nullptr);
    }
    if (event->code == ec_mouse_left_down) {
      g_press_x = event->ax;
      g_press_y = event->ay;
      press_ = target;
      capture_ = nullptr;
    }
    // A release more than 50 units from the press on either axis gives no click: press at ax 10
    // and release at 70 differ by 60.
    if (std::fabs(event->ax - g_press_x) > 50 || std::fabs(event->ay - g_press_y) > 50) press_ = nullptr;
    if (event->code == ec_mouse_left_up) {
      // A cancelled touch lets go of what it pressed without clicking it.
      if (lifts_cancelled_touch(*event)) press_ = nullptr;
      if (press_) {
        pPtr<pObject> press(press_);
        uint32_t now = now_frame();
        // Last click at frame 100 on the same node: a release at 110 gives since 10, a
        // double-click and a click; at 103, since 3 gives only the double-click.
        uint32_t since = now - static_cast<uint32_t>(g_last_click_frame);
        if (since <= 15 && g_last_click_node == press.get()) {
          synthesise(event, ec_mouse_left_doubleclick, press.get(), nullptr);
        }
        if (since > 5) {
          synthesise(event, ec_mouse_click, press.get(), nullptr);
          g_last_click_node = press.get();
          g_last_click_frame = static_cast<int32_t>(now);
        }
      }
      // The release is redelivered to the capturing node's chain instead of bubbling here. Capture
      // is cleared first so the nested dispatch doesn't redeliver.
      if (capture_) {
        pPtr<pObject> cap(capture_);
        capture_ = nullptr;
        event->target = cap.get();
        dispatch(event, cap.get());
        return;
      }
    }
  }

  for (auto& node : chain) {
    if (!event->bubble) break;
    // Each node sees the position in its own local space; the world position is restored before
    // the next node converts it.
    float sx = event->x, sy = event->y;
    node->worldToLocal(event->x, event->y);
    node->handleEvent(event);
    event->x = sx;
    event->y = sy;
  }
}

void pEventDispatcher::setActive(pObject* node) {
  // Kept alive across the inactive and active handlers, which may release the node.
  pPtr<pObject> keep(node);
  if (node != active_) {
    if (active_) {
      pPtr<pObject> old(active_);
      synthesise(nullptr, ec_inactive, old.get(), nullptr);
    }
    active_ = node;
    if (!node) return;
    synthesise(nullptr, ec_active, node, nullptr);
  }
  // Also runs when node is already active, so pressing the active node again refocuses it if it
  // accepts focus.
  if (active_ && active_->acceptFocus()) {
    pPtr<pObject> a(active_);
    focus(a.get());
  }
}

void pEventDispatcher::focus(pObject* node) {
  pPtr<pObject> keep(node);
  if (node == focus_) {
    if (node) synthesise(nullptr, ec_refocus, node, nullptr);
    return;
  }
  if (focus_) {
    pPtr<pObject> old(focus_);
    // The unfocus event carries the new focus node, possibly null, as its param.
    synthesise(nullptr, ec_unfocus, old.get(), node);
  }
  focus_ = node;
  if (!node) return;
  synthesise(nullptr, ec_focus, node, nullptr);
}

}  // namespace zelko::world
