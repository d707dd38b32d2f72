// Watched objects: wrappers pushed for an address inside a watched object end
// with the watch, scripts that drop such wrappers let them go, and a new
// watch over the same bytes ends the old one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/scripting/registrar.h"
#include "foundation/scripting/transient.h"
#include "lua_fixture.h"
#include "shapes.h"

namespace zelko::test {
namespace {

pRecord g_records[3];
pRecord* record_at(int i) { return &g_records[i]; }

// Scopes opened from scripts, over a record of their own.
pRecord g_scoped;
pRecord* scoped_record() { return &g_scoped; }
std::vector<std::unique_ptr<script::transient_scope>> g_opened;
void open_scopes(int n) {
  for (int i = 0; i < n; ++i) g_opened.push_back(std::make_unique<script::transient_scope>(&g_scoped, sizeof g_scoped));
}

class WatchTest : public lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    for (pRecord& rec : g_records) rec = pRecord();
    script::registrar r(server.get());
    register_shapes(r);
    r.global<&record_at>("record_at");
    r.global<&open_scopes>("open_scopes");
    r.global<&scoped_record>("scoped_record");
  }
  void TearDown() override {
    g_opened.clear();
    for (pRecord& rec : g_records) script::unwatch_object(&rec);
    lua_fixture::TearDown();
  }
  int heap_kb() { return lua_gc(server->state(), LUA_GCCOUNT, 0); }
};

TEST_F(WatchTest, UnwatchEmptiesTheWrappersInsideTheObject) {
  script::watch_object(&g_records[1], sizeof(pRecord));
  ASSERT_TRUE(run("a = record_at(1); b = record_at(1); c = record_at(2); a:x(4)"));
  EXPECT_EQ(g_records[1].x, 4.0f);
  script::unwatch_object(&g_records[1]);
  EXPECT_EQ(eval("tostring(pcall(a.x, a))"), "false");
  EXPECT_NE(eval("select(2, pcall(b.x, b))").find("not a userdata"), std::string::npos);
  EXPECT_EQ(eval("c:x()"), "0") << "outside the object: untouched";
  EXPECT_EQ(eval("record_at(1):x()"), "4") << "a new wrapper, no longer watched";
  script::unwatch_object(&g_records[1]);  // twice: nothing
}

TEST_F(WatchTest, DroppedWrappersAreCollected) {
  script::watch_object(&g_records[0], sizeof(pRecord));
  ASSERT_TRUE(run("collectgarbage(); collectgarbage()"));
  const int before = heap_kb();
  ASSERT_TRUE(
      run("for i = 1, 20000 do local r = record_at(0) end; collectgarbage(); collectgarbage()"));
  EXPECT_LT(heap_kb() - before, 64) << "the watch must not keep dropped wrappers";
  ASSERT_TRUE(run("kept = record_at(0); collectgarbage()"));
  script::unwatch_object(&g_records[0]);
  EXPECT_EQ(eval("tostring(pcall(kept.x, kept))"), "false") << "a kept wrapper survives collection";
}

TEST_F(WatchTest, OverlappingWatchEndsTheOldOne) {
  script::watch_object(&g_records[0], 2 * sizeof(pRecord));
  ASSERT_TRUE(run("old = record_at(1)"));
  script::watch_object(&g_records[1], sizeof(pRecord));
  EXPECT_EQ(eval("tostring(pcall(old.x, old))"), "false");
  ASSERT_TRUE(run("new = record_at(1)"));
  EXPECT_EQ(eval("new:x()"), "0");
  script::unwatch_object(&g_records[1]);
  EXPECT_EQ(eval("tostring(pcall(new.x, new))"), "false");
}

TEST_F(WatchTest, FinalizersThatOpenScopesWhileAWrapperIsNotedLoseNoWrapper) {
  // A scope or watch makes its table of wrappers when the first wrapper in
  // it is noted. Making it may run script finalizers, and these may open
  // further scopes (an event they send), which moves the list of scopes.
  // Here every wrapper is the first of a new scope, while finalizers that
  // open scopes are pending.
  script::watch_object(&g_records[2], sizeof(pRecord));
  ASSERT_TRUE(run("local function opens() open_scopes(4) end\n"
                  "collectgarbage('stop')\n"
                  "for i = 1, 300 do getmetatable(newproxy(true)).__gc = opens end\n"
                  "collectgarbage('restart')\n"
                  "kept = {}\n"
                  "for i = 1, 3000 do\n"
                  "  open_scopes(1)\n"
                  "  kept[#kept + 1] = scoped_record()\n"
                  "  if i % 100 == 0 then kept[#kept + 1] = record_at(2) end\n"
                  "end\n"));
  EXPECT_GT(g_opened.size(), 3000u) << "the finalizers ran while wrappers were pushed";
  EXPECT_EQ(eval("kept[1]:x()"), "0");
  g_opened.clear();
  script::unwatch_object(&g_records[2]);
  EXPECT_EQ(eval("(function() for _, w in ipairs(kept) do if pcall(w.x, w) then return 'kept' end end "
                 "return 'all ended' end)()"),
            "all ended");
}

}  // namespace
}  // namespace zelko::test
