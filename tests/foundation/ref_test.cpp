#include "foundation/ref.h"

#include <gtest/gtest.h>

#include "foundation/scriptable.h"
#include "foundation/scripting/script_server.h"
#include "support/log_capture.h"

namespace zelko {
namespace {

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

struct fake_server : script::pScriptServer {
  void release_object(script::pScriptable* obj) override {
    released.push_back(obj);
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
  h.detach();
  obj->release_ref();  // last external count: destroy, whose destructor re-enters
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(log.messages("crash"), std::vector<std::string>{"pScriptable重复析构!!"});
}

struct single : pRef, pSingleton<single> {};

TEST(SingletonTest, InstanceLifecycle) {
  EXPECT_EQ(single::instance(), nullptr);
  {
    single a;
    EXPECT_EQ(single::instance(), &a);
  }
  EXPECT_EQ(single::instance(), nullptr);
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
