/*
 * Checks the armature runtime's easing curve, the names of event types, the pool that lends event
 * objects and the world clock that drives animatable objects. The pool test borrows an event,
 * returns it twice and borrows again. The clock test uses a counting animatable whose callback can
 * change the clock from inside an advance.
 */
#include <gtest/gtest.h>

#include "armature/event_data.h"
#include "armature/world_clock.h"

namespace zelko::test {
namespace {

using namespace dragonBones;

TEST(ArmatureEasing, Values) {
  struct row { float p, e, v; };
  // Rows are progress, easing and expected value. Easing 0 leaves 0.5 as 0.5, and easing 1 turns
  // 0.3 into 0.51.
  for (const row& r : {row{0.5f, 0.5f, 0.625f}, row{0.5f, -1, 0.25f}, row{0.25f, 2, 0.14644662f},
                       row{0.5f, 0, 0.5f}, row{0.3f, 1, 0.51f}}) {
    EXPECT_NEAR(getEaseValue(r.p, r.e), r.v, 1e-5) << r.p << " " << r.e;
  }
  // Whatever the easing, negative or past 1, the curve must pin progress 0 to 0 and progress 1 to
  // 1.
  for (float e : {-2.0f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
    EXPECT_NEAR(getEaseValue(0, e), 0, 1e-6) << e;
    EXPECT_NEAR(getEaseValue(1, e), 1, 1e-6) << e;
  }
}

TEST(ArmatureEvents, TypeNames) {
  const char* names[] = {"zorderUpdate", "animationFrameEvent", "boneFrameEvent", "sound",
                         "fadeIn",       "fadeOut",             "start",          "complete",
                         "loopComplete", "fadeInComplete",      "fadeOutComplete"};
  // Codes 0 through 10 give these names in order; 11 and -1 lie outside that range and both give
  // "error".
  for (int i = 0; i <= 10; ++i) EXPECT_STREQ(EventData::typeName(i), names[i]);
  EXPECT_STREQ(EventData::typeName(11), "error");
  EXPECT_STREQ(EventData::typeName(-1), "error");
}

TEST(ArmatureEvents, PoolTakesBackOnce) {
  EventData* event = EventData::borrowObject(EventData::COMPLETE);
  EXPECT_EQ(event->type, EventData::COMPLETE);
  event->name = "kept";
  // Any non-null address will do here, so that clearing it on return can be seen.
  event->armature = reinterpret_cast<Armature*>(event);
  const size_t before = EventData::poolSize();
  // A second return of the same object must not add it again, so the pool grows by one. The return
  // clears armature but keeps name, and the next borrow hands back this same object with the new
  // type.
  EventData::returnObject(event);
  EventData::returnObject(event);
  EXPECT_EQ(EventData::poolSize(), before + 1);
  EXPECT_EQ(event->armature, nullptr);
  EXPECT_EQ(event->name, "kept");
  EXPECT_EQ(EventData::borrowObject(EventData::START), event);
  EventData::returnObject(event);
}

// Records the time it was given and how often; on_advance lets a test act on the clock from inside
// an advance.
struct counting : IAnimatable {
  void advanceTime(float t) override {
    total += t;
    ++calls;
    if (on_advance) on_advance();
  }
  float total = 0;
  int calls = 0;
  std::function<void()> on_advance;
};

TEST(ArmatureWorldClock, AdvancesScalesPausesAndCompacts) {
  WorldClock clock;
  counting a, b;
  // Adding an object already present, or null, leaves the list as it was, so two entries remain.
  clock.add(&a);
  clock.add(&a);
  clock.add(&b);
  clock.add(nullptr);
  EXPECT_EQ(clock.animatableList.size(), 2u);
  // With timeScale 2, an advance of 0.25 passes 0.5 to each entry and adds 0.5 to the clock's
  // time.
  clock.timeScale = 2;
  clock.advanceTime(0.25f);
  EXPECT_FLOAT_EQ(a.total, 0.5f);
  EXPECT_FLOAT_EQ(clock.time, 0.5f);
  // The negative step still reaches both entries, with 0; that is b's second call.
  clock.advanceTime(-1);  // counts as 0
  EXPECT_FLOAT_EQ(a.total, 0.5f);
  // An entry removed during the advance is skipped and then squeezed out.
  a.on_advance = [&] { clock.remove(&b); };
  clock.advanceTime(0.5f);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(clock.animatableList.size(), 1u);
  EXPECT_FALSE(clock.contains(&b));
  // While stopped, an advance calls no entry; after play, entries are called again.
  clock.stop();
  clock.advanceTime(1);
  EXPECT_EQ(a.calls, 3);
  clock.play();
  clock.advanceTime(1);
  EXPECT_EQ(a.calls, 4);
  EXPECT_TRUE(WorldClock::clock.isPlaying);
}

}  // namespace
}  // namespace zelko::test
