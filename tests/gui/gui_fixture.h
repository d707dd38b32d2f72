// What the widget tests share: a world on headless GL (Mesa) with the
// standard shaders, an I/O server whose "ui" mount is a temporary bundle
// folder, the loader running, a small fixed window, a frame drawn into an
// offscreen target and its pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/io/io_fixture.h"
#include "../render/gl_fixture.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/loader.h"
#include "support/hand_back.h"
#include "support/png_writer.h"
#include "world/event.h"
#include "world/texture.h"
#include "world/texture_pack.h"
#include "world/world.h"

namespace zelko::gui::test {

// A logic event of code for target (stamped with frame when given).
inline world::pEvent logic_event(world::pObject* target, uint32_t code, int32_t frame = -1) {
  world::pEvent e;
  e.type = world::et_logic;
  e.code = code;
  e.target = target;
  if (frame >= 0) e.frame = frame;
  return e;
}

class fixed_window : public world::context_window {
 public:
  int contextWidth() override { return w; }
  int contextHeight() override { return h; }
  float contextScaleX() override { return 1; }
  float contextScaleY() override { return 1; }
  int w = 200, h = 150;
};

// A mesh that keeps what was written into it, for tests that read vertices
// and indices back (GL buffers cannot be read). It draws nothing.
class cpu_mesh : public render::pRenderMesh {
 public:
  void set_declaration(const render::vertex_element* e, unsigned n) override { declaration.assign(e, e + n); }
  void set_vertex_count(unsigned n) override { vertices.assign(n * 24, 0); }
  unsigned vertex_count() override { return static_cast<unsigned>(vertices.size() / 24); }
  void* lock_vertex() override { return vertices.data(); }
  void unlock_vertex(int) override { ++vertex_writes; }
  void set_index_count(unsigned n, bool) override { indices.assign(n, 0); }
  void* lock_indice() override { return indices.data(); }
  void unlock_indice() override { ++index_writes; }
  void set_primitive_count(int n) override { primitives = n; }
  void set_user_value(int) override {}
  bool is_content_lost() override { return false; }
  void set_blend(int, int) override {}
  int blend_src() override { return 0; }
  int blend_dst() override { return 0; }
  unsigned byte_size() override { return static_cast<unsigned>(vertices.size() + indices.size() * 2); }
  void set_texture(unsigned, render::pRenderTexture*) override {}
  void set_user_value2(int) override {}

  template <class V>
  const V* as() const {
    return reinterpret_cast<const V*>(vertices.data());
  }
  std::vector<render::vertex_element> declaration;
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  int primitives = 0;
  int vertex_writes = 0;
  int index_writes = 0;
};

// While in scope the engine context's render server makes cpu_mesh meshes;
// everything else is the real host's.
class cpu_mesh_server : public render::pRenderServer {
 public:
  explicit cpu_mesh_server(render::pRenderServer* real) : real_(real), saved_(engine_context().renderServer()) {
    engine_context().setRenderServer(this);
  }
  ~cpu_mesh_server() override { engine_context().setRenderServer(saved_); }
  bool init() override { return true; }
  render::pRenderTexture* new_texture(int w, int h, int f) override { return real_->new_texture(w, h, f); }
  render::pTextureData* new_texture_data(int w, int h, int f) override { return real_->new_texture_data(w, h, f); }
  render::pRenderMesh* new_mesh() override { return new cpu_mesh(); }
  render::render_target* new_target(int w, int h) override { return real_->new_target(w, h); }
  render::render_window_fliper* new_fliper(void* l) override { return real_->new_fliper(l); }
  render::pRenderEffect* new_effect(void* u) override { return real_->new_effect(u); }
  bool begin_frame() override { return real_->begin_frame(); }
  void end_frame() override { real_->end_frame(); }
  std::string get_statistics(unsigned int f) override { return real_->get_statistics(f); }
  void set_option(const char* n, void* v) override { real_->set_option(n, v); }
  intptr_t get_cap(const char* n) override { return real_->get_cap(n); }
  void set_cur_target(render::render_target* t) override { real_->set_cur_target(t); }
  void release_device() override {}
  bool is_device_lost() override { return false; }

 private:
  render::pRenderServer* real_;
  render::pRenderServer* saved_;
};

class GuiTest : public render::test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    render::freeimage_codec::registerCodecs();
    engine_context().setRenderServer(host());
    files = std::make_unique<zelko::test::io_world>();
    std::string src = std::getenv("ZELKO_SOURCE_DIR");
    files->server().mount("shader", (src + "/engine/world/shaders").c_str());
    files->server().mount("ui", files->bundle.path().c_str());
    engine_context().setIOServer(&files->server());
    al_init(2);
    engine_context().setCurrentFrame(100);
    world::pEventDispatcher::resetClickState();
    world = new world::pWorld();
    world->setWindow(&window);
    target = host()->new_target(window.w, window.h);
  }
  void TearDown() override {
    target = nullptr;
    if (world) world->setWindow(nullptr);
    world = nullptr;
    world::pWorld::destroyInstance();
    world::pObject::flushReleaseList();
    al_exit();
    world::pTexturePackMgr::destroyInstance();
    world::pTexture::clear();
    engine_context().setCurrentFrame(0);
    engine_context().setIOServer(nullptr);
    files.reset();
    engine_context().setRenderServer(nullptr);
    render::freeimage_codec::unregisterCodecs();
    GlTest::TearDown();
  }

  // A w x h PNG of one colour (0xAARRGGBB) under the "ui" mount.
  void solid_png(const std::string& name, int w, int h, uint32_t argb) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = static_cast<uint8_t>(argb >> 16);
      px[i + 1] = static_cast<uint8_t>(argb >> 8);
      px[i + 2] = static_cast<uint8_t>(argb);
      px[i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    files->bundle.write(name, zelko::test::write_png(px, w, h, 4));
  }

  // Loads a texture to the end (bounded).
  pPtr<world::pTexture> loaded(const char* name) {
    pPtr<world::pTexture> t = world::pTexture::loadTexture(name);
    EXPECT_TRUE(t);
    if (!t) return t;
    t->reload();
    EXPECT_TRUE(zelko::test::hand_back_until([&] { return t->isLoaded(); }, std::chrono::seconds(60)));
    return t;
  }

  // One world frame into the target; the pixels are read back.
  void frame(float dt = 1.0f / 30) {
    host()->set_cur_target(target.get());
    world->frame(target.get(), dt);
    shot = pixels(target.get());
    ASSERT_EQ(shot.size(), static_cast<size_t>(window.w) * static_cast<size_t>(window.h));
  }

  // 0xRRGGBB of the pixel at (x, y) of the last frame, top row 0 (the
  // read-back rows run bottom first).
  uint32_t rgb(int x, int y) const {
    uint32_t p = shot[static_cast<size_t>(window.h - 1 - y) * static_cast<size_t>(window.w) + static_cast<size_t>(x)];
    return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
  }

  // A mouse event of the given code at (x, y) in design units through the
  // world's input entry.
  void mouse(uint32_t code, float x, float y) {
    world::pEvent e;
    e.type = world::et_mouse;
    e.code = code;
    e.x = e.ax = x;
    e.y = e.ay = y;
    e.ck_status = ecks_left;
    world->onEvent(&e);
  }
  // A touch down then up at (x, y): a click.
  void tap(float x, float y) {
    mouse(world::ec_mouse_left_down, x, y);
    mouse(world::ec_mouse_left_up, x, y);
  }

  // The items queued at a layer by the last frame.
  std::vector<world::pRenderItem*> queued(int layer = 5) { return world->queue().layerItems(layer); }

  fixed_window window;
  std::unique_ptr<zelko::test::io_world> files;
  pPtr<world::pWorld> world;
  pPtr<render::render_target> target;
  std::vector<uint32_t> shot;  // 0xAABBGGRR, bottom row first
};

}  // namespace zelko::gui::test
