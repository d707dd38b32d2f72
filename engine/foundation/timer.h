// Timers counted in logic steps ("ticks") on hierarchical timing wheels:
// four levels of 256 slots over a 32-bit tick counter.
//
// Three process-wide wheels: the one of `timer` and the frame-driven one of
// `nttimer` advance once per logic step (the application calls
// timer::dispatch, then nttimer::dispatch_frame); the script-dispatched one
// of `nttimer` advances only when a script calls nt_timer.dispatch.
//
// Ownership: a timer object owns its entry; a wheel only links entries and
// never owns or frees them. Destroying a timer unlinks it; deleting a wheel
// unlinks every entry pending on it.
//
// Threads: main thread only, no locks. Units: ticks (logic steps).
#pragma once

#include <cstdint>

#include "foundation/fcounter.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko {

// Link of a circular doubly linked list; a lone head points to itself.
struct timer_link {
  timer_link* next;
  timer_link* prev;
};

struct timer_entry : timer_link {
  enum : uint32_t {
    st_pending = 2,  // linked into a wheel
    st_init = 4,     // set by init, never cleared
    st_fired = 8,    // fired since the last activation or removal
  };
  using callback_fn = void (*)(void*);

  // Stores callback and user data; the entry starts unlinked.
  void init(callback_fn cb, void* data);
  bool pending() const { return (state & st_pending) != 0; }

  callback_fn callback = nullptr;
  void* user_data = nullptr;
  uint32_t expires = 0;  // tick at which the entry is due
  uint32_t state = 0;
};

class timer_wheel {
 public:
  static constexpr int slots_per_level = 256;
  static constexpr int levels = 4;

  // ticks starts at start (0 for the engine's wheels).
  explicit timer_wheel(uint32_t start = 0);
  // Leaves every entry still linked to the wheel unlinked and not pending.
  ~timer_wheel();
  timer_wheel(const timer_wheel&) = delete;
  timer_wheel& operator=(const timer_wheel&) = delete;

  // Schedules entry to fire delay ticks from now (0 means the next tick, like
  // 1). A pending entry gets the new expiry, earlier or later. A delay of 0
  // given while this wheel runs its due entries counts as 1, so a timer that
  // re-activates itself from its callback fires at the next tick instead of
  // again in the same one (which would never end the tick).
  void add(timer_entry* entry, uint32_t delay);
  // Unlinks a pending entry; clears the fired state in every case.
  static void remove(timer_entry* entry);
  // One tick: advance, then run the due entries.
  void tick();
  // ticks + 1 and moves the slots now due to the due list; true when the due
  // list is not empty.
  bool advance();
  // Fires or files every entry of the due list.
  void run();

  uint32_t ticks() const { return ticks_; }
  bool running() const { return running_ > 0; }

  // Deletes the wheel (see the destructor). A wheel deleted from inside one
  // of its own callbacks is emptied at once and freed when its tick ends.
  static void release(timer_wheel* wheel);

 private:
  void unlink_all();

  timer_link due_;
  timer_link slots_[slots_per_level * levels];
  uint32_t ticks_;
  int running_ = 0;  // depth of run() calls in progress
  bool released_ = false;
};

// Base of the timers on the process-wide timer wheel.
class timer {
 public:
  timer();
  virtual const char* getClassName() const { return "timer"; }
  virtual ~timer();
  virtual void on_tick() = 0;

  // False (nothing scheduled) while the wheel does not exist.
  bool activate(uint32_t ticks);
  void deactivate();

  static void init_wheel();
  static void release_wheel();
  // One tick of the timer wheel; the application's first step of each logic
  // step.
  static void dispatch();
  static timer_wheel* wheel() { return wheel_; }

  const timer_entry& entry() const { return entry_; }

 private:
  static void fire(void* self);

  fcounter_of<timer> counter_;
  timer_entry entry_;
  static inline timer_wheel* wheel_ = nullptr;
};

// Base of the timers that run on either the frame-driven wheel (normal mode)
// or the script-dispatched wheel (the default).
class nttimer {
 public:
  nttimer();
  virtual const char* getClassName() const { return "nttimer"; }
  virtual ~nttimer();
  // Chooses the frame-driven wheel for later activations; there is no way
  // back. A pending timer is not moved.
  virtual void setNormalMode() { normal_mode_ = true; }
  virtual void on_tick() {}

  // False (nothing scheduled) while the chosen wheel does not exist.
  bool activate(uint32_t ticks);
  void deactivate();
  bool normal_mode() const { return normal_mode_; }

  // Creates whichever of the two wheels is missing.
  static void init_wheels();
  // One tick of the frame-driven wheel; run right after timer::dispatch.
  static void dispatch_frame();
  // One tick of the script-dispatched wheel.
  static void dispatch_script();
  static void release_wheels();
  static timer_wheel* frame_wheel() { return frame_wheel_; }
  static timer_wheel* script_wheel() { return script_wheel_; }

  const timer_entry& entry() const { return entry_; }

 private:
  static void fire(void* self);
  timer_wheel* chosen_wheel() const { return normal_mode_ ? frame_wheel_ : script_wheel_; }

  fcounter_of<nttimer> counter_;
  timer_entry entry_;
  bool normal_mode_ = false;
  static inline timer_wheel* frame_wheel_ = nullptr;
  static inline timer_wheel* script_wheel_ = nullptr;
};

// The scripts' timer on the timer wheel: fires by calling the script method
// "on_tick" (no arguments) of the object's script table; silent when no
// script holds the object or the method is missing.
class s_timer : public script::pScriptable, public timer {
 public:
  void on_tick() override;
};

// The scripts' timer on the script-dispatched wheel, or on the frame-driven
// one after setNormalMode; fires like s_timer.
class nt_timer : public script::pScriptable, public nttimer {
 public:
  void on_tick() override;
  void setNormalMode() override { nttimer::setNormalMode(); }

  // One tick of the script-dispatched wheel (when it exists).
  static void dispatch();
  // Drops every nt_timer pending on either wheel and puts new empty wheels
  // (ticks 0) in place of both.
  static void reset();
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::s_timer, void)
ZELKO_SCRIPT_CLASS(zelko::nt_timer, void)
