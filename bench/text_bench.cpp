// Texts: laying out a paragraph with markup in the FreeType face (metrics
// only), and frames of a world holding 100 texts of 40 characters drawn on
// Mesa, once with nothing changing (the vertices stay as written) and once
// with every text given a new text each frame (layout and vertex writes
// every frame). Reported as time per layout and per frame; BM_FrameOfNothing
// is the same world without texts (the clear and the read-back alone).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "composed_main.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "render/font.h"
#include "render/font_mgr.h"
#include "render/opengl/gl_host.h"
#include "support/gl_quad.h"
#include "world/text.h"
#include "world/world.h"

namespace {

using namespace zelko;
using namespace zelko::world;

const char k_face[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string paragraph() {
  std::string s;
  for (int i = 0; s.size() < 1000; ++i) {
    s += (i % 7 == 0) ? "#cRcoloured#n " : "plain words wrap ";
  }
  return s;
}

void BM_LayoutParagraph(benchmark::State& state) {
  render::pFontMgr mgr(nullptr);
  mgr.addFace("Droid", k_face, 0);
  pText::setWordMode(state.range(0) != 0);
  pPtr<pObject> parent(new pObject());
  parent->setSize(400, 400);
  pPtr<pText> t(new pText());
  t->setFont("Droid", 24, 0);
  parent->addChild(t.get());
  std::string s = paragraph();
  for (auto _ : state) {
    t->setText(s.c_str());
    benchmark::DoNotOptimize(t->glyphCount());
  }
  state.counters["lines"] = static_cast<double>(t->lines().size());
  parent->delChild(t.get());
  t = nullptr;
  pObject::flushReleaseList();
  pText::setWordMode(false);
}
BENCHMARK(BM_LayoutParagraph)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct drawn_world {
  std::unique_ptr<render::pGLHost> host = render::test::open_headless_host();
  pPtr<io::pIOServer> io{new io::pIOServer()};
  std::unique_ptr<render::pFontMgr> mgr;
  pPtr<pWorld> world;
  pPtr<render::render_target> target;
  std::vector<pPtr<pText>> texts;

  drawn_world() {
    io->mount("shader", ZELKO_SOURCE_DIR_DEFAULT "/engine/world/shaders");
    engine_context().setIOServer(io.get());
    engine_context().setRenderServer(host.get());
    mgr = std::make_unique<render::pFontMgr>(host.get());
    mgr->addFace("Droid", k_face, 0);
    world = new pWorld();
    target = host->new_target(1024, 768);
    host->set_cur_target(target.get());
    for (int i = 0; i < 100; ++i) {
      pPtr<pText> t(new pText());
      t->setFont("Droid", 18, 0);
      t->setAlignX(ALIGN_LEFT);
      t->setAlignY(ALIGN_TOP);
      t->setPosition(static_cast<float>(i % 2) * 500, static_cast<float>(i / 2) * 15);
      t->setParent(world->getUIRoot());
      t->setText("#cGforty characters#n of text, frame 0000");
      texts.push_back(t);
    }
  }
  ~drawn_world() {
    for (auto& t : texts) t->setParent(nullptr);
    texts.clear();
    world = nullptr;
    pWorld::destroyInstance();
    pObject::flushReleaseList();
    target = nullptr;
    mgr.reset();
    engine_context().setRenderServer(nullptr);
    engine_context().setIOServer(nullptr);
  }
  // One tick, then a read-back of the frame, which waits for the
  // rasteriser so each frame's cost is its own (the read-back is in every
  // figure alike).
  void frame() {
    world->tick(target.get(), 1 / 30.0f);
    pPtr<render::pTextureData> pixels = target->as_texture()->read_back();
    benchmark::DoNotOptimize(pixels.get());
  }
};

void BM_FrameOfNothing(benchmark::State& state) {
  drawn_world w;
  for (auto& t : w.texts) t->setParent(nullptr);
  w.frame();
  for (auto _ : state) w.frame();
}
BENCHMARK(BM_FrameOfNothing)->Unit(benchmark::kMillisecond);

void BM_FrameOfUnchangedTexts(benchmark::State& state) {
  drawn_world w;
  w.frame();
  for (auto _ : state) w.frame();
}
BENCHMARK(BM_FrameOfUnchangedTexts)->Unit(benchmark::kMillisecond);

void BM_FrameOfChangingTexts(benchmark::State& state) {
  drawn_world w;
  int n = 0;
  char buf[64];
  for (auto _ : state) {
    ++n;
    for (auto& t : w.texts) {
      std::snprintf(buf, sizeof buf, "#cGforty characters#n of text, frame %04d", n % 10000);
      t->setText(buf);
    }
    w.frame();
  }
}
BENCHMARK(BM_FrameOfChangingTexts)->Unit(benchmark::kMillisecond);

}  // namespace

ZELKO_COMPOSED_BENCHMARK_MAIN()
