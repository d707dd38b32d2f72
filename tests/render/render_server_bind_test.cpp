// Scripts call the render server's two bound operations on the live host.
#include <gtest/gtest.h>

#include <string>

#include "foundation/scripting/lua/binding.h"
#include "foundation/scripting/lua_fixture.h"
#include "foundation/scripting/registration.h"
#include "gl_fixture.h"

namespace zelko::render::test {
namespace {

class RenderServerBindTest : public zelko::test::lua_fixture {
 protected:
  void SetUp() override {
    lua_fixture::SetUp();
    // The variable asks Mesa for its software renderer, so the headless host can initialize
    // without a GPU.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    platform::select_gl_backend(platform::gl_backend::headless);
    host_ = std::make_unique<pGLHost>();
    ASSERT_TRUE(host_->init());
    // The string type and the render server type are registered before the push, so the object
    // reaches Lua together with its methods.
    script::registrar r(server.get());
    script::slot_function("std::string")(r);
    script::slot_function("zelko::render::pRenderServer")(r);
    lua_State* L = server->state();
    pRenderServer* rs = host_.get();
    script::lua::push_object(L, rs, script::ctype_name<pRenderServer*>::info(), 0);
    // Scripts reach host_ through the global rs. TearDown closes the Lua state before host_ is
    // reset, so no script still refers to the host after it is gone.
    lua_setglobal(L, "rs");
  }
  void TearDown() override {
    lua_fixture::TearDown();
    host_.reset();
  }
  std::unique_ptr<pGLHost> host_;
};

TEST_F(RenderServerBindTest, StatisticsAndOptionsFromAScript) {
  EXPECT_EQ(eval("rs:get_statistics(0)"), "OpenGLES:");
  // Nothing has been drawn yet, so the batch and primitive counts are zero. Level 1 adds a device
  // part that depends on the driver, so only its prefix is checked.
  EXPECT_EQ(eval("rs:get_statistics(2)"), "OpenGLES: batch[0] prim[0]");
  std::string device = eval("rs:get_statistics(1)");
  EXPECT_EQ(device.rfind("OpenGLES: device[", 0), 0u) << device;
  // The value arrives as a number, a boolean or a text: stored as value != 0.
  ASSERT_TRUE(run("rs:set_option('wireframe', 1)"));
  EXPECT_TRUE(host_->wireframe());
  ASSERT_TRUE(run("rs:set_option('wireframe', 0)"));
  EXPECT_FALSE(host_->wireframe());
  ASSERT_TRUE(run("rs:set_option('wireframe', true)"));
  EXPECT_TRUE(host_->wireframe());
  // An unknown option name is accepted and leaves wireframe as it was.
  ASSERT_TRUE(run("rs:set_option('something', 1)"));
  EXPECT_TRUE(host_->wireframe());
}

}  // namespace
}  // namespace zelko::render::test
