/*
 * Schedules callbacks on a hierarchical timing wheel. add puts an entry on the due list, advance
 * bumps the tick count and splices the slots that come due onto that list, and run either fires
 * each due entry or files it into the slot of the level that matches its distance. tick joins
 * advance and run, and finishes a deferred release once no run is in progress. timer keeps one
 * process-wide wheel and nttimer two, chosen per object by its mode; both route the entry's
 * callback to the virtual on_tick through the object pointer stored as user data.
 */
#include "foundation/timer.h"

#include "foundation/scripting/builders.h"

namespace zelko {

namespace {

// Heads are sentinels: an empty list is a head linked to itself, so inserting and unlinking need
// no null tests.
void list_init(timer_link* head) { head->next = head->prev = head; }

bool list_empty(const timer_link* head) { return head->next == head; }

void list_unlink(timer_link* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  // Nulled links mean only "out of a list"; the wheel tracks membership through st_pending, not
  // these pointers.
  link->next = link->prev = nullptr;
}

void list_append(timer_link* head, timer_link* link) {
  link->prev = head->prev;
  link->next = head;
  head->prev->next = link;
  head->prev = link;
}

// Moves every link of from to the tail of to, keeping their order.
void list_splice_tail(timer_link* from, timer_link* to) {
  if (list_empty(from)) return;
  timer_link* first = from->next;
  timer_link* last = from->prev;
  first->prev = to->prev;
  to->prev->next = first;
  last->next = to;
  to->prev = last;
  // The moved nodes now belong to to, so from is reset to an empty head instead of pointing into
  // them.
  list_init(from);
}

}  // namespace

// ---------------------------------------------------------------- entries

void timer_entry::init(callback_fn cb, void* data) {
  next = prev = nullptr;
  callback = cb;
  user_data = data;
  expires = 0;
  state = st_init;
}

// ---------------------------------------------------------------- wheel

timer_wheel::timer_wheel(uint32_t start) : ticks_(start) {
  list_init(&due_);
  for (timer_link& slot : slots_) list_init(&slot);
}

timer_wheel::~timer_wheel() { unlink_all(); }

void timer_wheel::unlink_all() {
  auto drop = [](timer_link* head) {
    while (!list_empty(head)) {
      auto* entry = static_cast<timer_entry*>(head->next);
      list_unlink(entry);
      // Only pending is cleared; st_fired keeps its value.
      entry->state &= ~timer_entry::st_pending;
    }
  };
  drop(&due_);
  for (timer_link& slot : slots_) drop(&slot);
}

void timer_wheel::add(timer_entry* entry, uint32_t delay) {
  if (delay == 0 && running_ > 0) delay = 1;
  // Unsigned addition wraps past 2^32; every comparison with expires takes a signed difference, so
  // order holds across the wrap.
  uint32_t expires = ticks_ + delay;
  entry->state &= ~timer_entry::st_fired;
  if (!entry->pending()) {
    entry->state |= timer_entry::st_pending;
    entry->expires = expires;
    // A new entry always starts on the due list; the next run measures its distance and files it
    // into a slot.
    list_append(&due_, entry);
  } else if (static_cast<int32_t>(expires - entry->expires) < 0) {
    // An earlier expiry may come before the entry's current slot is reached, so it goes back
    // through the due list to be refiled.
    entry->expires = expires;
    list_unlink(entry);
    list_append(&due_, entry);
  } else {
    // Left where it is: the run that next meets it files it by the new expiry.
    entry->expires = expires;
  }
}

// Needs no wheel: unlinking touches only the neighbours, whichever list holds the entry.
void timer_wheel::remove(timer_entry* entry) {
  if (entry->pending()) {
    list_unlink(entry);
    entry->state &= ~timer_entry::st_pending;
  }
  entry->state &= ~timer_entry::st_fired;
}

bool timer_wheel::advance() {
  ++ticks_;
  // Example: at ticks 0x1300 level-0 slot 0x00 is spliced, then, as the low byte is 0, level-1
  // slot 0x13; run refiles entries that arrive early.
  list_splice_tail(&slots_[ticks_ & 0xFF], &due_);
  if ((ticks_ & 0xFF) == 0) {
    list_splice_tail(&slots_[256 + ((ticks_ >> 8) & 0xFF)], &due_);
    if ((ticks_ & 0xFF00) == 0) {
      list_splice_tail(&slots_[512 + ((ticks_ >> 16) & 0xFF)], &due_);
      if ((ticks_ & 0xFF0000) == 0) list_splice_tail(&slots_[768 + (ticks_ >> 24)], &due_);
    }
  }
  return !list_empty(&due_);
}

void timer_wheel::run() {
  // A depth, not a flag: a callback may tick this same wheel again.
  ++running_;
  while (!list_empty(&due_)) {
    auto* entry = static_cast<timer_entry*>(due_.next);
    list_unlink(entry);
    // Zero or less means due; it is negative for an entry added with delay 0 outside a run, whose
    // expiry is the previous tick.
    int32_t d = static_cast<int32_t>(entry->expires - ticks_);
    if (d <= 0) {
      entry->state &= ~timer_entry::st_pending;
      entry->state |= timer_entry::st_fired;
      // The callback may destroy the entry's timer, or release this wheel
      // (which empties it and so ends the loop).
      entry->callback(entry->user_data);
      continue;
    }
    uint32_t e = entry->expires;
    timer_link* slot;
    // Example: at ticks 1000 an expiry of 1100 (d 100) goes to level-0 slot 1100 & 0xFF = 76,
    // spliced at tick 1100; an expiry of 1300 (d 300) goes to level-1 slot 256 + 5, spliced at
    // tick 1280 and then refiled to level-0 slot 20.
    if (d <= 256) {
      slot = &slots_[e & 0xFF];
    } else if (d <= 65536) {
      slot = &slots_[256 + ((e >> 8) & 0xFF)];
    } else if (d <= 16777216) {
      slot = &slots_[512 + ((e >> 16) & 0xFF)];
    } else {
      slot = &slots_[768 + (e >> 24)];
    }
    list_append(slot, entry);
  }
  --running_;
}

void timer_wheel::tick() {
  if (advance()) run();
  // Only the outermost tick frees a released wheel, and nothing touches the object after the
  // delete.
  if (released_ && running_ == 0) delete this;
}

void timer_wheel::release(timer_wheel* wheel) {
  if (!wheel) return;
  // Inside a run the wheel cannot be freed; emptying it ends the loop, and tick deletes it on the
  // way out.
  if (wheel->running_ > 0) {
    wheel->unlink_all();
    wheel->released_ = true;
  } else {
    delete wheel;
  }
}

// ---------------------------------------------------------------- timer

timer::timer() { entry_.init(&timer::fire, this); }

timer::~timer() { deactivate(); }

// user_data is the timer itself, as the constructor's init stored it.
void timer::fire(void* self) { static_cast<timer*>(self)->on_tick(); }

bool timer::activate(uint32_t ticks) {
  if (!wheel_) return false;
  wheel_->add(&entry_, ticks);
  return true;
}

void timer::deactivate() {
  // Skipped without a wheel; a released wheel has already unlinked every entry.
  if (wheel_) timer_wheel::remove(&entry_);
}

void timer::init_wheel() {
  if (!wheel_) wheel_ = new timer_wheel;
}

void timer::release_wheel() {
  // The static is cleared before release, so a callback still running cannot schedule onto the
  // wheel being released.
  timer_wheel* w = wheel_;
  wheel_ = nullptr;
  timer_wheel::release(w);
}

void timer::dispatch() {
  if (wheel_) wheel_->tick();
}

// ---------------------------------------------------------------- nttimer

nttimer::nttimer() { entry_.init(&nttimer::fire, this); }

nttimer::~nttimer() {
  // Unlinked from whichever wheel holds it, whatever the mode says now.
  timer_wheel::remove(&entry_);
}

void nttimer::fire(void* self) { static_cast<nttimer*>(self)->on_tick(); }

bool nttimer::activate(uint32_t ticks) {
  timer_wheel* w = chosen_wheel();
  if (!w) return false;
  w->add(&entry_, ticks);
  return true;
}

void nttimer::deactivate() {
  if (chosen_wheel()) timer_wheel::remove(&entry_);
}

void nttimer::init_wheels() {
  if (!script_wheel_) script_wheel_ = new timer_wheel;
  if (!frame_wheel_) frame_wheel_ = new timer_wheel;
}

void nttimer::dispatch_frame() {
  if (frame_wheel_) frame_wheel_->tick();
}

void nttimer::dispatch_script() {
  if (script_wheel_) script_wheel_->tick();
}

void nttimer::release_wheels() {
  timer_wheel* s = script_wheel_;
  timer_wheel* f = frame_wheel_;
  script_wheel_ = frame_wheel_ = nullptr;
  timer_wheel::release(s);
  timer_wheel::release(f);
}

// ---------------------------------------------------------------- script timers

void s_timer::on_tick() {
  // Resolved on the first call and shared by every s_timer afterwards.
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("s_timer", "on_tick", &s_timer::on_tick);
  invoke_script(pi, nullptr);
}

void nt_timer::on_tick() {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("nt_timer", "on_tick", &nt_timer::on_tick);
  invoke_script(pi, nullptr);
}

void nt_timer::dispatch() { nttimer::dispatch_script(); }

void nt_timer::reset() {
  // Released first: a wheel in the middle of a run is only emptied and freed later, while the new
  // empty wheels take the statics at once.
  nttimer::release_wheels();
  nttimer::init_wheels();
}

}  // namespace zelko
