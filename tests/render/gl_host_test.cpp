/*
 * Tests the OpenGL ES render server: which names the factory accepts, the statistics texts,
 * capability queries by name, the wireframe option, switching the current target, and device loss
 * followed by recovery. Every test except the factory one runs on the GlTest fixture, whose host()
 * is already initialised and whose target, effect, quad, use and pixels helpers build the objects
 * each test draws with. The recovery test checks that objects kept across release_device come back
 * with their content marked lost until the test refills them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl_fixture.h"
#include "support/log_capture.h"

namespace zelko::render::test {
namespace {

TEST(RenderServerFactory, OnlyOpenglMakesAServer) {
  // The factory matches the name exactly, so "OpenGL" with capitals and the empty name are both
  // refused; the second argument plays no part in these cases.
  for (const char* name : {"d3d9", "flash", "", "OpenGL"}) {
    EXPECT_EQ(createRenderServer(name, "ignored"), nullptr) << name;
  }
  EXPECT_EQ(createRenderServer(nullptr), nullptr);
  // Only lowercase "opengl" gives a server, and a null second argument is accepted.
  pRenderServer* s = createRenderServer("opengl", nullptr);
  ASSERT_NE(s, nullptr);
  // Made outside the fixture, this server has no context yet, which is why the device reports
  // lost.
  EXPECT_NE(dynamic_cast<pGLHost*>(s), nullptr);
  // No context yet: device lost, frames skipped.
  EXPECT_TRUE(s->is_device_lost());
  EXPECT_FALSE(s->begin_frame());
  // The factory's caller owns the server, so the test deletes it itself.
  delete s;
}

using GlHostTest = GlTest;

TEST_F(GlHostTest, InitLogsTheDeviceAndBeginsFrames) {
  EXPECT_FALSE(host()->is_device_lost());
  EXPECT_TRUE(host()->begin_frame());
  host()->end_frame();
  EXPECT_TRUE(host()->has_extension("GL_OES_vertex_array_object"));
}

TEST_F(GlHostTest, StatisticsTexts) {
  // Level 0 is the bare prefix, 1 adds the device description, 2 gives only the counters, and 3 is
  // the level 1 text followed by the counters.
  EXPECT_EQ(host()->get_statistics(0), "OpenGLES:");
  std::string device = host()->get_statistics(1);
  EXPECT_EQ(device.rfind("OpenGLES: device[", 0), 0u) << device;
  EXPECT_NE(device.find("/OpenGL ES"), std::string::npos) << device;
  EXPECT_EQ(host()->get_statistics(2), "OpenGLES: batch[0] prim[0]");

  // Two draws of two triangles each.
  auto t = target(8, 8);
  auto e = effect();
  use(t.get(), e.get());
  auto m = quad(-1, -1, 1, 1, 0xFFFFFFFF);
  ASSERT_TRUE(host()->begin_frame());
  t->render_mesh(m.get());
  t->render_mesh(m.get());
  std::string both = host()->get_statistics(3);
  // Two render_mesh calls on a two-triangle quad give batch 2 and prim 2 + 2 = 4.
  EXPECT_EQ(both, device + " batch[2] prim[4]");
  // begin_frame resets both counters to zero.
  ASSERT_TRUE(host()->begin_frame());
  EXPECT_EQ(host()->get_statistics(2), "OpenGLES: batch[0] prim[0]");
}

TEST_F(GlHostTest, CapabilitiesByName) {
  // "ShaderType" answers with a pointer to a C string rather than a number.
  EXPECT_STREQ(reinterpret_cast<const char*>(host()->get_cap("ShaderType")), "glsles");
  EXPECT_EQ(host()->get_cap("VideoMemorySize"), 268435456);
  // The DXT answer follows the s3tc extension.
  EXPECT_EQ(host()->get_cap("DXT"), host()->has_extension("GL_EXT_texture_compression_s3tc") ? 1 : 0);
  for (const char* zero : {"NonePow2Texture", "SeperateAlphaBlend", "MaxTextureSize", "DeviceHandle",
                           "NoSuchCap", ""}) {
    EXPECT_EQ(host()->get_cap(zero), 0) << zero;
  }
  EXPECT_EQ(host()->get_cap(nullptr), 0);

  // Mesa has no memory-info query: the answer is 0 and no GL error is left
  // for the next check to report.
  zelko::test::log_capture logs;
  EXPECT_EQ(host()->get_cap("AvailableTextureMem"), 0);
  // gl_check_error returns true when no GL error is pending.
  EXPECT_TRUE(gl_check_error("after AvailableTextureMem"));
  EXPECT_FALSE(logs.contains("failed"));
}

TEST_F(GlHostTest, WireframeOptionIsStored) {
  EXPECT_FALSE(host()->wireframe());
  // The value 1 cast to a pointer turns the option on, an unknown name leaves it unchanged, and
  // null turns it off.
  host()->set_option("wireframe", reinterpret_cast<void*>(1));
  EXPECT_TRUE(host()->wireframe());
  host()->set_option("unknown", nullptr);
  EXPECT_TRUE(host()->wireframe());
  host()->set_option("wireframe", nullptr);
  EXPECT_FALSE(host()->wireframe());
}

TEST_F(GlHostTest, SettingTheCurrentTargetAgainDoesNothing) {
  auto t = target(16, 8);
  zelko::test::log_capture logs;
  // Making a new target current sets the viewport to its size, which is the only gl message
  // logged.
  host()->set_cur_target(t.get());
  EXPECT_EQ(logs.messages("gl"), std::vector<std::string>{"glViewport 16,8\n"});
  logs.clear();
  // The same target again makes no GL call at all.
  host()->set_cur_target(t.get());
  EXPECT_TRUE(logs.lines().empty());
  host()->set_cur_target(nullptr);
  EXPECT_EQ(host()->current_target(), nullptr);
}

TEST_F(GlHostTest, DeviceReleaseAndInitRestoreEveryRegisteredObject) {
  auto t = target(4, 4);
  auto e = effect();
  auto m = quad(-1, -1, 1, 1, 0xFF00FF00);
  pPtr<pRenderTexture> tex(host()->new_texture(2, 2, pf_rgba8));
  const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  ASSERT_TRUE(tex->update(data_of(2, 2, pf_rgba8, white, sizeof white).get(), nullptr, 0, 0));
  EXPECT_FALSE(tex->is_content_lost());
  EXPECT_FALSE(m->is_content_lost());

  // The host keeps its registered mesh, effect and textures while GL resources are dropped, so
  // locks give null until init.
  host()->release_device();
  EXPECT_TRUE(host()->is_device_lost());
  EXPECT_FALSE(host()->begin_frame());
  EXPECT_EQ(m->lock_vertex(), nullptr);
  EXPECT_EQ(host()->mesh_count(), 1u);
  EXPECT_EQ(host()->effect_count(), 1u);
  // The target's colour texture and the one above.
  EXPECT_EQ(host()->texture_count(), 2u);

  // init recreates the GL objects, but content stays lost until a texture gets an update or a mesh
  // is refilled.
  ASSERT_TRUE(host()->init());
  EXPECT_TRUE(host()->begin_frame());
  EXPECT_TRUE(tex->is_content_lost());
  EXPECT_TRUE(m->is_content_lost());

  // Refilled, the mesh draws again into the target made before the loss.
  fill_quad(m.get(), -1, -1, 1, 1, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00);
  EXPECT_FALSE(m->is_content_lost());
  t->clear(0xFF000000);
  use(t.get(), e.get());
  t->render_mesh(m.get());
  auto px = pixels(t.get());
  ASSERT_EQ(px.size(), 16u);
  for (uint32_t p : px) EXPECT_EQ(p, rgba(0, 255, 0));
}

}  // namespace
}  // namespace zelko::render::test
