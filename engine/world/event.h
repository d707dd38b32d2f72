// Events and their dispatch: the event record a context hands through its
// hooks and up the node chain, the script-side listeners and hooks, and the
// dispatcher state every context keeps (hovered, active, focused, pressed
// and drag-capturing nodes).
//
// Ownership: listeners and hooks are counted; nodes hold their listeners,
// contexts their hooks. The dispatcher's node pointers are plain: every
// node's destructor makes every live dispatcher forget it. Events live on
// the stack for one dispatch; scripts that keep an event's wrapper get a
// script error when they use it afterwards.
// Threads: main thread only. Units: positions in design units; frames are
// the application's logic steps.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/input_record.h"

namespace zelko::world {

class pObject;
class pEventHandler;

// Event types.
enum : uint32_t {
  et_invalid = 0,
  et_syswnd = 100,
  et_mouse = 101,
  et_keyboard = 102,
  et_logic = 103,
  et_other = 104,
};

// Event codes.
enum : uint32_t {
  ec_mouse_in = 100,
  ec_mouse_out = 101,
  ec_active = 102,
  ec_inactive = 103,
  ec_focus = 104,
  ec_refocus = 105,  // focus set again on the node that has it
  ec_unfocus = 106,
  ec_mouse_drag = 107,
  ec_syswnd_resize = 108,
  ec_mouse_left_down = 109,
  ec_mouse_left_up = 110,
  ec_mouse_click = 111,
  ec_mouse_left_doubleclick = 112,
  ec_mouse_right_down = 113,
  ec_mouse_right_up = 114,
  ec_mouse_mid_down = 115,
  ec_mouse_mid_up = 116,
  ec_mouse_move = 117,
  ec_mouse_wheel = 118,
  ec_key_down = 119,
  ec_key_up = 120,
  ec_char = 121,
  ec_enter = 122,
  ec_select_change = 123,
  ec_checked = 124,
  ec_size_change = 127,
  ec_text_input = 135,
  ec_keyboard_will_be_hidden = 136,
  ec_gyro_change = 137,
  ec_world_size_changed = 142,
};

class pEvent : public sys::input_record {
 public:
  // A zeroed record, stamped with the current frame.
  pEvent();
  pEvent(const pEvent& other) = default;
  pEvent& operator=(const pEvent& other) = default;
  ~pEvent() override = default;

  const char* className() { return "pEvent"; }
  // Copies the input fields of a record; ax, ay = its x, y; stamps the
  // current frame.
  void copyFrom(const sys::input_record& record);
  // Touch point i (0 to 2), null for other indices.
  pTouchPoint* getTouchPoint(int index);

  fcounter_of<pEvent> counter;
  bool bubble = true;
  bool pass = true;
  bool handled = false;
  pObject* target = nullptr;
  pEvent* src_event = nullptr;
  void* param = nullptr;
  int32_t frame = 0;
};

// Receives the events of the codes a node registers it under.
class pEventListener : public script::pScriptable {
 public:
  virtual const char* className() { return "pEventListener"; }
  // Calls the script method "onEvent"(event).
  virtual void onEvent(pEvent* event);
  void enable(bool on) { enabled = on; }

  fcounter_of<pEventListener> counter;
  bool enabled = true;
};

// Sees every event of its codes before the target does, and may swallow it.
class pEventHook : public script::pScriptable {
 public:
  virtual const char* className() { return "pEventHook"; }
  // Calls the script method "onEventHook"(event).
  virtual void onEventHook(pEvent* event);
  // Appends a code (duplicates allowed).
  void addHookEvent(unsigned int code) { codes.push_back(static_cast<int32_t>(code)); }

  fcounter_of<pEventHook> counter;
  std::vector<int32_t> codes;
  // The target chain of the last event handed to the hook.
  std::vector<pPtr<pObject>> chain;
};

class pEventDispatcher : public script::pScriptable {
 public:
  pEventDispatcher();
  ~pEventDispatcher() override;

  // Hooks, hover, drag, press, click and bubbling of one event (below).
  void dispatch(pEvent* event, pObject* target);
  // Makes node the active node (ec_inactive / ec_active) and gives it the
  // focus when it accepts focus.
  void setActive(pObject* node);
  // Moves the keyboard focus (ec_unfocus / ec_focus; code 105 when the node
  // has it already).
  void focus(pObject* node);
  // Sets the focus without focus events.
  void setFocusNode(pObject* node) { focus_ = node; }
  // Clears every reference to node.
  void forget(pObject* node);
  // forget(node) on every live dispatcher.
  static void forgetEverywhere(pObject* node);

  void addHook(pEventHook* hook);
  void delHook(pEventHook* hook);

  pObject* hoverNode() const { return hover_; }
  pObject* activeNode() const { return active_; }
  pObject* focusNode() const { return focus_; }
  pObject* pressNode() const { return press_; }
  pObject* captureNode() const { return capture_; }

  // The process-wide click state (tests reset it between cases).
  static void resetClickState();

 protected:
  // A new logic event made from src (or zeroed), dispatched to node.
  void synthesise(pEvent* src, uint32_t code, pObject* node, void* param);

  pObject* hover_ = nullptr;
  pObject* active_ = nullptr;
  pObject* focus_ = nullptr;
  std::map<int32_t, std::vector<pPtr<pEventHook>>> hooks_;
  pObject* press_ = nullptr;
  pObject* capture_ = nullptr;
};

}  // namespace zelko::world

ZELKO_SCRIPT_VALUE(zelko::world::pEvent, void)
ZELKO_SCRIPT_CLASS(zelko::world::pEventListener, void)
ZELKO_SCRIPT_CLASS(zelko::world::pEventHook, void)
