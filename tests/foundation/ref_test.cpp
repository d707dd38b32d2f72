/*
 * Tests the intrusive counting of pRef through pPtr handles. A copy raises the count, release
 * empties the handle, and the last release destroys the object exactly once; adopt takes over a
 * count already held. Objects derived from pScriptable that have an owner server are handed to its
 * release_object before they are deleted. A release that re-enters from the destructor still
 * deletes once and logs a crash message. pSingleton::instance() follows the one live object, and
 * deleting a counted object or making a second singleton aborts.
 */
#include "foundation/ref.h"

#include <gtest/gtest.h>

#include "foundation/scriptable.h"
#include "foundation/scripting/script_server.h"
#include "support/log_capture.h"

namespace zelko {
namespace {

// Counts destructions through an outside int, so a test can still see them after the object is
// gone.
struct tracked : pRef {
  explicit tracked(int* deaths) : deaths_(deaths) {}
  ~tracked() override { ++*deaths_; }
  int* deaths_;
};

TEST(RefTest, LastReleaseDestroysOnceAndEmptiesHandle) {
  int deaths = 0;
  pPtr<tracked> h(new tracked(&deaths));
  EXPECT_EQ(h->ref_count(), 1);
  pPtr<tracked> copy = h;
  EXPECT_EQ(h->ref_count(), 2);
  copy.release();
  EXPECT_FALSE(copy);
  EXPECT_EQ(deaths, 0);
  h.release();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(h);
  h.release();  // releasing an empty handle does nothing
  EXPECT_EQ(deaths, 1);
}

TEST(RefTest, AssigningTheHeldObjectKeepsTheCount) {
  int deaths = 0;
  pPtr<tracked> h(new tracked(&deaths));
  // Assigning the object the handle already holds keeps the count at 1, so the object must survive
  // its own reassignment.
  h = h.get();
  EXPECT_EQ(h->ref_count(), 1);
  pPtr<tracked> same = h;
  h = same;
  EXPECT_EQ(h->ref_count(), 2);
  EXPECT_EQ(deaths, 0);
}

TEST(RefTest, ReassignmentReleasesTheOldObject) {
  int deaths = 0;
  pPtr<tracked> h(new tracked(&deaths));
  // A new raw pointer replaces the old object, and the old one, at count 1, is destroyed.
  h = new tracked(&deaths);
  EXPECT_EQ(deaths, 1);
  h = nullptr;
  EXPECT_EQ(deaths, 2);
}

TEST(RefTest, AdoptTakesOverAnExistingCount) {
  int deaths = 0;
  auto* raw = new tracked(&deaths);
  raw->add_ref();
  {
    // raw already has count 1 from add_ref; adopt adds nothing, so the handle's destruction brings
    // it to zero and deletes it.
    auto h = pPtr<tracked>::adopt(raw);
    EXPECT_EQ(raw->ref_count(), 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(RefDeathTest, DeletingAnOwnedObjectIsFatal) {
  EXPECT_DEATH(
      {
        int deaths = 0;
        auto* raw = new tracked(&deaths);
        raw->add_ref();
        delete raw;
      },
      "pRef:ref_ < 0 while destructure");
}

// A script server that does nothing except record release_object calls; every other member returns
// a fixed value.
struct fake_server : script::pScriptServer {
  void init(script::script_handler*) override {}
  bool run_script(const char*, const char*, int) override { return false; }
  bool invoke_method(script::pScriptable*, script::proc_info*, const uint64_t*, void*) override {
    return true;
  }
  bool register_class(const char*, const char*) override { return false; }
  bool register_class_ctor(const char*, script::creator_fn) override { return false; }
  bool register_class_dtor(const char*, script::dtor_hook_fn) override { return false; }
  bool register_class_member_property(script::property_info*) override { return false; }
  bool register_class_member_function(script::proc_info*, void*, int) override { return false; }
  bool register_class_static_function(script::proc_info*, void*, int) override { return false; }
  bool register_constant(const char*, int32_t, const char*) override { return false; }
  std::string get_memory_info() override { return {}; }
  std::string get_call_stack() override { return {}; }
  bool register_class_cast(const char*, const char*, script::cast_fn) override { return false; }
  bool register_class_scriptable(const char*, script::scriptable_cast_fn,
                                 script::from_scriptable_fn) override {
    return false;
  }
  void mark_virtual(const script::proc_info*) override {}
  void release_object(script::pScriptable* obj) override {
    released.push_back(obj);
    // Clears the owner of each object it is handed after recording it.
    obj->owner = nullptr;
  }
  std::vector<script::pScriptable*> released;
};

struct scripted : script::pScriptable {
  explicit scripted(int* deaths) : deaths_(deaths) {}
  ~scripted() override {
    ++*deaths_;
    self.release();  // reaches destroy() again while the first one runs
  }
  int* deaths_;
  pPtr<scripted> self;
};

TEST(ScriptableTest, DestroyWithoutOwnerJustDeletes) {
  int deaths = 0;
  pPtr<scripted> h(new scripted(&deaths));
  h.release();
  EXPECT_EQ(deaths, 1);
}

TEST(ScriptableTest, DestroyDetachesTheScriptWrapper) {
  int deaths = 0;
  fake_server server;
  auto* obj = new scripted(&deaths);
  // With an owner set, the last release goes to the server's release_object, and the object is
  // still deleted exactly once.
  obj->owner = &server;
  pPtr<scripted> h(obj);
  h.release();
  ASSERT_EQ(server.released.size(), 1u);
  EXPECT_EQ(server.released[0], obj);
  EXPECT_EQ(deaths, 1);
}

TEST(ScriptableTest, SelfReleaseInDestructorDeletesOnceAndLogs) {
  test::log_capture log;
  int deaths = 0;
  auto* obj = new scripted(&deaths);
  pPtr<scripted> h(obj);
  // The object holds a count on itself, dropped by its own destructor.
  obj->self = obj;
  obj->release_ref();  // only the self handle's count remains
  EXPECT_EQ(deaths, 0);
  // detach drops the pointer without touching the count, since that count was already given up by
  // hand.
  h.detach();
  obj->release_ref();  // last external count: destroy, whose destructor re-enters
  EXPECT_EQ(deaths, 1);
  // The re-entry is caught: the destructor runs once, and exactly one message is logged under the
  // crash category.
  EXPECT_EQ(log.messages("crash"), std::vector<std::string>{"pScriptable重复析构!!"});
}

// Deriving from pSingleton<single> makes instance() point at whichever single is alive.
struct single : pRef, pSingleton<single> {};

TEST(SingletonTest, InstanceLifecycle) {
  EXPECT_EQ(single::instance(), nullptr);
  {
    single a;
    EXPECT_EQ(single::instance(), &a);
  }
  EXPECT_EQ(single::instance(), nullptr);
  // Once a's scope ends, instance() is back to null, so a new object can take its place.
  single b;  // a new instance after the first one ended
  EXPECT_EQ(single::instance(), &b);
}

TEST(SingletonDeathTest, SecondInstanceIsFatal) {
  EXPECT_DEATH(
      {
        single a;
        single b;
      },
      "instance_ == NULL");
}

}  // namespace
}  // namespace zelko
