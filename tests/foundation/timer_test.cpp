/*
 * Tests timer_wheel directly through probe entries, then the timer and nttimer classes on the
 * process-wide wheels. A probe binds its entry's callback to itself and records the tick it fired
 * at, with an optional hook for adding or removing entries mid-dispatch. The wheel rows straddle
 * the 256 and 65536 boundaries and the 32-bit counter wrap. TimerTest creates the global wheels in
 * SetUp before any activation and releases them in TearDown; step runs one timer dispatch and one
 * nttimer frame.
 */
#include "foundation/timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace zelko {
namespace {

// An entry on a wheel of its own, recording the ticks at which it fires.
struct probe {
  // The static fire gets this back as its context pointer.
  explicit probe(timer_wheel& w) : wheel(w) { entry.init(&probe::fire, this); }
  static void fire(void* self) {
    auto* p = static_cast<probe*>(self);
    p->fired_at.push_back(p->wheel.ticks());
    if (p->then) p->then();
  }
  timer_wheel& wheel;
  timer_entry entry;
  std::vector<uint32_t> fired_at;
  std::function<void()> then;
};

struct wheel_row {
  uint32_t start;
  uint32_t delay;
  uint32_t fires_after;  // ticks after the activation
};

// Delays 0 and 1 both fire on the next tick.
TEST(TimerWheelTest, FiresAfterItsDelayOnEveryLevel) {
  const wheel_row rows[] = {
      {0, 0, 1},
      {0, 1, 1},
      {0, 2, 2},
      {0, 255, 255},
      {0, 256, 256},
      {0, 257, 257},
      {0, 300, 300},
      {0, 65536, 65536},
      {0, 65537, 65537},
      {200, 100, 100},            // crosses a level-0 lap
      {65500, 100, 100},          // crosses a level-1 boundary
      {0xFFFFFFF0u, 20, 20},      // the counter wraps to 0: every level cascades
      {0xFFFFFFFFu, 1, 1},        // due exactly at the wrap
      {0xFFFFFF00u, 70000, 70000},
      {5, 0x80000001u, 1},        // more than 2^31 ahead counts as already due
      {0, 16777216u + 40, 16777216u + 40},  // filed on level 3
  };
  for (const auto& r : rows) {
    timer_wheel wheel(r.start);
    probe p(wheel);
    wheel.add(&p.entry, r.delay);
    EXPECT_TRUE(p.entry.pending());
    // Ticks at most one past the expected tick, so a late firing fails the tick check and a
    // missing one fails the size check.
    for (uint32_t i = 0; i <= r.fires_after + 1 && p.fired_at.empty(); ++i) wheel.tick();
    ASSERT_EQ(p.fired_at.size(), 1u) << r.start << "+" << r.delay;
    EXPECT_EQ(p.fired_at[0], r.start + r.fires_after) << r.start << "+" << r.delay;
    EXPECT_EQ(p.entry.state, timer_entry::st_init | timer_entry::st_fired);
    // 300 more ticks show the entry is not re-armed by firing.
    for (int i = 0; i < 300; ++i) wheel.tick();
    EXPECT_EQ(p.fired_at.size(), 1u) << "fires once per activation";
  }
}

TEST(TimerWheelTest, DueOrderAndReplacedExpiry) {
  timer_wheel wheel;
  std::vector<int> order;
  probe a(wheel), b(wheel), c(wheel);
  a.then = [&] { order.push_back(1); };
  b.then = [&] { order.push_back(2); };
  c.then = [&] { order.push_back(3); };
  wheel.add(&b.entry, 0);
  wheel.add(&a.entry, 1);
  wheel.tick();
  // Both entries fall due on the first tick; the callbacks ran in the order the entries were
  // added.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));

  // Later, then earlier: a pending timer takes each new expiry.
  wheel.add(&a.entry, 3);
  wheel.add(&a.entry, 10);
  wheel.add(&c.entry, 5);
  wheel.add(&c.entry, 2);
  for (int i = 0; i < 12; ++i) wheel.tick();
  // The first tick left the counter at 1, so a fires at 11 and c at 3; neither fires at its
  // earlier expiry.
  EXPECT_EQ(a.fired_at.back(), 1u + 10);
  EXPECT_EQ(c.fired_at.back(), 1u + 2);
}

TEST(TimerWheelTest, RemoveAndRearmFromCallbacks) {
  timer_wheel wheel;
  probe every5(wheel);
  // Re-adding from its own callback gives a period of 5.
  every5.then = [&] { wheel.add(&every5.entry, 5); };
  wheel.add(&every5.entry, 5);
  for (int i = 0; i < 20; ++i) wheel.tick();
  EXPECT_EQ(every5.fired_at, (std::vector<uint32_t>{5, 10, 15, 20}));

  // Re-armed with 0 from its own callback: next tick, not again in this one.
  probe again(wheel);
  // Added at tick 20, it fires at 21; re-arming with 0 inside the callback defers to the next
  // tick, so one tick cannot keep refiring it.
  again.then = [&] { wheel.add(&again.entry, 0); };
  wheel.add(&again.entry, 0);
  for (int i = 0; i < 3; ++i) wheel.tick();
  EXPECT_EQ(again.fired_at, (std::vector<uint32_t>{21, 22, 23}));

  // A callback that removes another due entry keeps it from firing.
  timer_wheel quiet;
  probe first(quiet), second(quiet);
  // remove is static and needs no wheel; unlinking a due entry from another's callback keeps it
  // from firing, and its state returns to st_init without st_fired.
  first.then = [&] { timer_wheel::remove(&second.entry); };
  quiet.add(&first.entry, 1);
  quiet.add(&second.entry, 1);
  quiet.tick();
  EXPECT_EQ(first.fired_at.size(), 1u);
  EXPECT_TRUE(second.fired_at.empty());
  EXPECT_EQ(second.entry.state, timer_entry::st_init);

  // Removing a fired or never-armed entry leaves it initialised.
  timer_wheel::remove(&first.entry);
  EXPECT_EQ(first.entry.state, timer_entry::st_init);
  probe idle(quiet);
  timer_wheel::remove(&idle.entry);
  EXPECT_EQ(idle.entry.state, timer_entry::st_init);
}

TEST(TimerWheelTest, DeletingAWheelUnlinksItsEntries) {
  auto wheel = std::make_unique<timer_wheel>();
  timer_entry due, filed;
  due.init([](void*) {}, nullptr);
  filed.init([](void*) {}, nullptr);
  wheel->add(&due, 3);
  wheel->add(&filed, 400);
  wheel->tick();  // files both
  // due is re-armed close while filed waits far out; resetting the wheel must unlink both.
  wheel->add(&due, 1);
  wheel.reset();
  EXPECT_FALSE(due.pending());
  EXPECT_FALSE(filed.pending());
}

// A C++ timer on the process-wide wheels.
struct counting_timer : timer {
  void on_tick() override {
    ++fired;
    if (on_fire) on_fire();
  }
  int fired = 0;
  std::function<void()> on_fire;
};

// Counts firings only, to tell frame dispatch from script dispatch.
struct counting_nttimer : nttimer {
  void on_tick() override { ++fired; }
  int fired = 0;
};

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    timer::init_wheel();
    nttimer::init_wheels();
  }
  void TearDown() override {
    timer::release_wheel();
    nttimer::release_wheels();
  }
  // One logic step as the application runs it.
  static void step() {
    timer::dispatch();
    nttimer::dispatch_frame();
  }
};

TEST_F(TimerTest, ActivationNeedsTheWheel) {
  counting_timer t;
  timer::release_wheel();
  // Without the global wheel activate fails and deactivate has nothing to undo.
  EXPECT_FALSE(t.activate(1));
  t.deactivate();
  timer::init_wheel();
  EXPECT_TRUE(t.activate(2));
  // Delay 2 needs two steps, one tick per step.
  step();
  step();
  EXPECT_EQ(t.fired, 1);
  EXPECT_STREQ(t.getClassName(), "timer");
}

TEST_F(TimerTest, DestroyingAPendingTimerUnlinksIt) {
  auto t = std::make_unique<counting_timer>();
  counting_timer other;
  t->activate(1);
  other.activate(1);
  // Destroying a pending timer unlinks it, so the same tick still reaches other.
  t.reset();
  step();
  EXPECT_EQ(other.fired, 1);
}

TEST_F(TimerTest, ReleasingTheWheelFromACallback) {
  counting_timer a, b;
  a.on_fire = [] { timer::release_wheel(); };
  a.activate(1);
  b.activate(1);
  step();
  EXPECT_EQ(a.fired, 1);
  // Releasing the wheel mid-dispatch stops b, due on the same tick, from firing, and leaves it
  // unlinked and unable to activate.
  EXPECT_EQ(b.fired, 0);
  EXPECT_FALSE(b.entry().pending());
  EXPECT_FALSE(b.activate(1));
}

TEST_F(TimerTest, NormalModeFollowsStepsOtherwiseDispatch) {
  counting_nttimer dispatched, normal;
  normal.setNormalMode();
  EXPECT_TRUE(dispatched.activate(2));
  EXPECT_TRUE(normal.activate(2));
  step();
  step();
  // Only the normal-mode timer advances with step; the other waits for dispatch_script, one tick
  // per call.
  EXPECT_EQ(normal.fired, 1);
  EXPECT_EQ(dispatched.fired, 0);
  nttimer::dispatch_script();
  EXPECT_EQ(dispatched.fired, 0);
  nttimer::dispatch_script();
  EXPECT_EQ(dispatched.fired, 1);
  EXPECT_STREQ(normal.getClassName(), "nttimer");
}

TEST_F(TimerTest, ReplacedWheelsForgetPendingTimers) {
  counting_nttimer t;
  t.activate(1);
  nttimer::release_wheels();
  nttimer::init_wheels();
  EXPECT_FALSE(t.entry().pending());
  // The fresh script wheel restarts at tick 0 with no trace of t.
  EXPECT_EQ(nttimer::script_wheel()->ticks(), 0u);
  nttimer::dispatch_script();
  EXPECT_EQ(t.fired, 0);
  EXPECT_TRUE(t.activate(1));
  nttimer::dispatch_script();
  EXPECT_EQ(t.fired, 1);
}

TEST_F(TimerTest, InstancesAreCounted) {
  // Derived timers are counted under timer's own type name, so two counting_timer objects raise it
  // by 2.
  fcounter::stat* s = fcounter::lookup(typeid(timer).name(), 0);
  int64_t before = s->cur;
  {
    counting_timer a, b;
    EXPECT_EQ(s->cur, before + 2);
  }
  EXPECT_EQ(s->cur, before);
}

}  // namespace
}  // namespace zelko
