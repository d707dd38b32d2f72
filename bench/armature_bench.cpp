// One frame of 200 skeleton armatures of 30 bones and 30 slots each, all
// playing a looping animation: every armature advances (animation states,
// timeline tweens, bone and slot transforms), its display nodes are brought
// up to date and collected in drawing order, and each node writes its quad
// into one vertex array, which is the CPU side of the armature draw
// (BM_ArmatureFrame); BM_ArmatureFrameDrawn also fills each armature's mesh
// and draws it through the render queue on a 1024x768 target of the
// headless GL ES 2 device, reading the frame back so the GL work is done.
// Reported as time per frame (and per armature).
//
// BM_SkeletonParseChain parses a skeleton file of n bones, each the child of
// the one before and listed leaf first (20000 bones is a file of about
// 1.2 MB), through the parser the factory's loader uses: parent-space
// conversion, the cycle check and the parents-first sort of the bones.
// BM_SkeletonBuildChain builds the armature of that file (bones joined
// under their parents, the bone list sorted deepest first) and deletes it.
// BM_SkeletonParseChainAnimated parses such a chain with an animation that
// keys every bone twice (each keyframe is converted against all its
// animated ancestors at its time).
//
// BM_ArmatureLoad is what loading a large character costs: a skeleton of n
// bones (bone i the child of bone (i - 1) / 2), one slot with one image per
// bone and an animation keying every bone is parsed, and its armature built
// (bones, slots and display nodes, the animation started and posed).
// Deleting the armature and the parsed skeleton is reported apart
// (delete_ms), and so are the page faults of the load (minor_faults: fresh
// memory first touched, costly on a virtual machine). The second argument
// says where the memory comes from: 0 times one load only, the first of its
// size in the process, into memory the process has not touched yet (what a
// game's first load of it costs); 1 loads and deletes the same skeleton
// once before timing, so the timed loads reuse the pages the first one
// touched (the load's own work, without the first touch). The process's heap
// is set up as the zelko program sets up its own before anything else.
//
// BM_ArmaturePlay is what a game's play() costs on a character of n bones
// (bone i the child of bone (i - 1) / 2, one slot each, two animations "a"
// and "b" keying every bone): the armature character, the node the scripts
// drive, loads it and each timed call is its play(), with the character's
// fade, paused playheads and time scale. The second argument: 1 switches
// between the two animations the way a game does, the running state fading
// out while the new one fades in; the character's updates that finish the
// fade are not timed. 0 times a new character's first two plays, loaded as
// in a new process, without spare timeline states from earlier benchmarks
// (those are held aside meanwhile; the load sets aside what its first plays
// take, as it does in a game): the first fades out the state the load
// started, the second comes one step later while the first still fades in
// (play1_ms, play2_ms; the time is their sum). Texts about the atlas image
// and the shadow that are not there (no files are mounted) go to standard
// output.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "armature/animation.h"
#include "armature/animation_state.h"
#include "armature/armature_factory.h"
#include "armature/armature_mesh.h"
#include "armature/armature_node.h"
#include "armature/skeleton_fixture.h"
#include "foundation/log.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/math.h"
#include "foundation/ref.h"
#include "platform/process_heap.h"
#include "render/opengl/gl_host.h"
#include "support/gl_quad.h"
#include "world/map/armature_char.h"
#include "world/render_queue.h"

namespace {

using namespace zelko;
using namespace zelko::armature;

constexpr int kBones = 30;

// A tree of 30 bones (each the child of bone (i - 1) / 2), one slot with one
// image per bone, and a 1 s walk in which every bone turns and moves.
std::string skeleton_text() {
  std::string body;
  for (int i = 0; i < kBones; ++i) {
    body += test::xml_bone("b" + std::to_string(i), i ? "b" + std::to_string((i - 1) / 2) : "", 10.0f * (i % 5),
                           8.0f * (i / 5), 5.0f * i);
  }
  body += "<skin name=\"s\">";
  for (int i = 0; i < kBones; ++i) {
    body += "<slot name=\"s" + std::to_string(i) + "\" parent=\"b" + std::to_string(i) + "\" z=\"" +
            std::to_string(i) + "\"><display name=\"t" + std::to_string(i % 4) + "\" type=\"image\">" +
            test::xml_transform(0, 0, 0, 1, 1, 8, 8) + "</display></slot>";
  }
  body += "</skin><animation name=\"walk\" duration=\"30\">";
  for (int i = 0; i < kBones; ++i) {
    body += "<timeline name=\"b" + std::to_string(i) + "\" scale=\"1\" offset=\"0\">";
    for (int k = 0; k < 3; ++k) {
      body += "<frame duration=\"10\" tweenEasing=\"" + std::string(k == 1 ? "0.5" : "0") + "\">" +
              test::xml_transform(10.0f * (i % 5) + 4.0f * k, 8.0f * (i / 5), 5.0f * i + 20.0f * k) + "</frame>";
    }
    body += "</timeline>";
  }
  body += "</animation>";
  return test::xml_skeleton({{"walker", body}}, 30, "walker");
}

void quiet(const char*, void*) {}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// n bones in one chain, the deepest listed first.
std::string chain_text(int n) {
  std::string body;
  body.reserve(static_cast<size_t>(n) * 64);
  for (int i = n - 1; i >= 0; --i) {
    body += "<bone name=\"b" + std::to_string(i) + "\"" + (i ? " parent=\"b" + std::to_string(i - 1) + "\"" : "") +
            "><transform x=\"" + std::to_string(i % 7) + "\" y=\"1\" skX=\"3\" skY=\"3\" scX=\"1\" scY=\"1\"/></bone>";
  }
  return test::xml_skeleton({{"chain", body}}, 30, "chain");
}

// n bones, bone i the child of bone i - 1 (chain) or of bone (i - 1) / 2;
// with slots, one slot showing one of four images per bone; with an
// animation, "a" keys every bone twice in its two seconds (and with two, so
// does "b", the other way round). The armature and the file are named name.
std::string large_text(int n, bool chain, bool slots, bool animation, bool two = false,
                       const std::string& name = "large") {
  std::string body;
  body.reserve(static_cast<size_t>(n) * (animation ? 450 : 200));
  auto transform = [](int x, int y, int skew) {
    return "<transform x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" skX=\"" +
           std::to_string(skew) + "\" skY=\"" + std::to_string(skew) + "\" scX=\"1\" scY=\"1\"/>";
  };
  for (int i = 0; i < n; ++i) {
    const int parent = chain ? i - 1 : (i - 1) / 2;
    body += "<bone name=\"b" + std::to_string(i) + "\"" + (i ? " parent=\"b" + std::to_string(parent) + "\"" : "") +
            ">" + transform(i % 7, i % 5, 3) + "</bone>";
  }
  if (slots) {
    body += "<skin name=\"s\">";
    for (int i = 0; i < n; ++i) {
      body += "<slot name=\"s" + std::to_string(i) + "\" parent=\"b" + std::to_string(i) + "\" z=\"" +
              std::to_string(i % 100) + "\"><display name=\"t" + std::to_string(i % 4) + "\" type=\"image\"/></slot>";
    }
    body += "</skin>";
  }
  if (animation) {
    body += "<animation name=\"a\" duration=\"60\" fadeInTime=\"0\">";
    for (int i = 0; i < n; ++i) {
      body += "<timeline name=\"b" + std::to_string(i) + "\" scale=\"1\" offset=\"0\"><frame duration=\"30\">" +
              transform(i % 7, i % 5, 3) + "</frame><frame duration=\"30\">" + transform(i % 7 + 2, i % 5, 13) +
              "</frame></timeline>";
    }
    body += "</animation>";
  }
  if (animation && two) {
    body += "<animation name=\"b\" duration=\"60\" fadeInTime=\"0\">";
    for (int i = 0; i < n; ++i) {
      body += "<timeline name=\"b" + std::to_string(i) + "\" scale=\"1\" offset=\"0\"><frame duration=\"30\">" +
              transform(i % 7 + 2, i % 5, 13) + "</frame><frame duration=\"30\">" + transform(i % 7, i % 5, 3) +
              "</frame></timeline>";
    }
    body += "</animation>";
  }
  return test::xml_skeleton({{name, body}}, 30, name);
}

void add_large_atlas(pArmatureFactory& factory) {
  auto* atlas = new pTextureAtlas(test::parse_atlas(test::xml_atlas({"t0", "t1", "t2", "t3"}, "large")), "atlas");
  atlas->texture = pPtr<world::pTexture>(new world::pTexture("atlas"));
  factory.addTextureAtlas(atlas, "large");
}

void BM_SkeletonParseChainAnimated(benchmark::State& state) {
  const std::string text = large_text(static_cast<int>(state.range(0)), true, false, true);
  for (auto _ : state) {
    std::unique_ptr<dragonBones::DragonBonesData> data(test::parse_skeleton(text));
    if (!data || data->armatureDataList[0]->animationDataList.size() != 1) {
      state.SkipWithError("the chain did not parse");
      return;
    }
    benchmark::DoNotOptimize(data.get());
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

// Parses the skeleton text into the factory, which the armature needs for
// as long as it lives, and builds its armature (nullptr, with the benchmark
// told why, when either fails).
std::unique_ptr<pArmature> load_large(pArmatureFactory& factory, const std::string& text, int n,
                                      benchmark::State& state) {
  add_large_atlas(factory);
  dragonBones::DragonBonesData* data = test::parse_skeleton(text);
  if (!data) {
    state.SkipWithError("the skeleton did not parse");
    return nullptr;
  }
  factory.addSkeletonData(data, "large");
  std::unique_ptr<pArmature> armature(factory.build("large"));
  if (!armature || armature->getSlots().size() != static_cast<size_t>(n)) {
    state.SkipWithError("the armature was not built");
    return nullptr;
  }
  return armature;
}

void BM_ArmatureLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  math_init();
  log_set_sink(quiet, nullptr);
  const std::string text = large_text(n, false, true, true);
  if (warm) {
    pArmatureFactory factory;
    if (!load_large(factory, text, n, state)) return;
    world::pObject::flushReleaseList();
  }
  double deleting = 0;
  long faults = 0;
  for (auto _ : state) {
    faults -= minor_faults();
    auto factory = std::make_unique<pArmatureFactory>();
    std::unique_ptr<pArmature> armature = load_large(*factory, text, n, state);
    if (!armature) break;
    benchmark::DoNotOptimize(armature.get());
    faults += minor_faults();
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    armature.reset();
    factory.reset();
    world::pObject::flushReleaseList();
    deleting += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  // Deleting the armature and the parsed skeleton, not part of the time.
  state.counters["delete_ms"] = benchmark::Counter(deleting, benchmark::Counter::kAvgIterations);
  // Fresh pages first touched while loading: each costs a page fault.
  state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  log_set_sink(nullptr, nullptr);
}

// The character of n bones named "play<n>", its skeleton and atlas stored
// in the process's factory once, where the character's load finds them (no
// files to read). Null, with the benchmark told why, when it fails.
pPtr<world::pArmatureChar> load_player(int n, benchmark::State& state) {
  const std::string name = "play" + std::to_string(n);
  pArmatureFactory& factory = pArmatureFactory::instance();
  if (!factory.getSkeletonData(name)) {
    auto* atlas = new pTextureAtlas(test::parse_atlas(test::xml_atlas({"t0", "t1", "t2", "t3"}, name)), "atlas");
    factory.addTextureAtlas(atlas, name);
    factory.addSkeletonData(test::parse_skeleton(large_text(n, false, true, true, true, name)), name);
  }
  pPtr<world::pArmatureChar> character(new world::pArmatureChar());
  if (!character->load(name.c_str(), false) || !character->getArmature()) {
    state.SkipWithError("the character did not load");
    return nullptr;
  }
  return character;
}

// Steps the character until only the newest state is left (the others have
// faded out); false when that takes more than 20 steps.
bool settle(world::pArmatureChar* character) {
  dragonBones::Animation* animation = character->getArmature()->getAnimation();
  for (int i = 0; i < 20 && animation->animationStateList.size() > 1; ++i) character->onUpdate(1.0f / 30.0f);
  return animation->animationStateList.size() == 1;
}

void BM_ArmaturePlay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool first = state.range(1) == 0;
  math_init();
  log_set_sink(quiet, nullptr);
  // In a new process the pool of timeline states is empty: the spare ones
  // earlier benchmarks left are held aside while the first plays are timed.
  std::vector<dragonBones::TimelineState*> held;
  if (first) {
    held.reserve(dragonBones::TimelineState::poolSize());
    while (dragonBones::TimelineState::poolSize() > 0) held.push_back(dragonBones::TimelineState::borrowObject());
  }
  {
    pPtr<world::pArmatureChar> character = load_player(n, state);
    if (character && first) {
      // A new character's first plays: the first fades out the state the
      // load started, the next, asked for one step later, comes while the
      // first still fades in.
      double plays[2] = {0, 0};
      for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        character->play("a", -1, false);
        plays[0] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        character->onUpdate(1.0f / 30.0f);
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        character->play("b", -1, false);
        plays[1] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
      state.counters["play1_ms"] = plays[0];
      state.counters["play2_ms"] = plays[1];
    } else if (character) {
      character->play("a", -1, false);
      character->onUpdate(1.0f / 30.0f);
      settle(character.get());
      bool other = true;
      for (auto _ : state) {
        character->play(other ? "b" : "a", -1, false);
        state.PauseTiming();
        other = !other;
        if (!settle(character.get())) state.SkipWithError("the old state did not fade out");
        state.ResumeTiming();
      }
    }
  }
  for (dragonBones::TimelineState* t : held) dragonBones::TimelineState::returnObject(t);
  world::pObject::flushReleaseList();
  log_set_sink(nullptr, nullptr);
}

void BM_SkeletonParseChain(benchmark::State& state) {
  const std::string text = chain_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<dragonBones::DragonBonesData> data(test::parse_skeleton(text));
    if (!data || data->armatureDataList[0]->boneDataList.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("the chain did not parse");
      return;
    }
    benchmark::DoNotOptimize(data.get());
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_ArmatureFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  math_init();
  log_set_sink(quiet, nullptr);
  pArmatureFactory factory;
  factory.addSkeletonData(test::parse_skeleton(skeleton_text()), "walker");
  auto* atlas = new pTextureAtlas(test::parse_atlas(test::xml_atlas({"t0", "t1", "t2", "t3"}, "walker")), "atlas");
  atlas->texture = pPtr<world::pTexture>(new world::pTexture("atlas"));
  factory.addTextureAtlas(atlas, "walker");

  std::vector<std::unique_ptr<pArmature>> armatures;
  for (int i = 0; i < count; ++i) {
    armatures.emplace_back(factory.build("walker"));
    armatures.back()->getAnimation()->gotoAndPlay("walk", 0, 0, "", 3, false, false, 0, -1);
    armatures.back()->getDisplayNode()->setPosition(static_cast<float>(i % 20) * 50, static_cast<float>(i / 20) * 60);
    // Start the walkers at different points of the cycle.
    armatures.back()->advanceTime(static_cast<float>(i % 30) / 30.0f);
  }
  std::vector<pArmatureVertex> vertices(static_cast<size_t>(kBones) * 4);
  std::vector<pArmatureNode*> nodes;
  size_t quads = 0;
  for (auto _ : state) {
    quads = 0;
    for (auto& armature : armatures) {
      armature->advanceTime(1.0f / 30.0f);
      world::pObject* container = armature->getDisplayNode();
      world::pObject::updateTransformTree(container, true);
      nodes.clear();
      pArmatureNode::collectDrawList(container, nodes);
      if (vertices.size() < nodes.size() * 4) vertices.resize(nodes.size() * 4);
      int q = 0;
      for (pArmatureNode* node : nodes) q += node->fillQuad(vertices.data(), q, 64, 16) ? 1 : 0;
      quads += static_cast<size_t>(q);
    }
    benchmark::DoNotOptimize(vertices.data());
    world::pObject::flushReleaseList();
  }
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["per_armature_us"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  armatures.clear();
  world::pObject::flushReleaseList();
  log_set_sink(nullptr, nullptr);
}

void BM_ArmatureFrameDrawn(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::unique_ptr<render::pGLHost> host = render::test::open_headless_host();
  if (!host) {
    state.SkipWithError("no GL ES 2 context");
    return;
  }
  math_init();
  log_set_sink(quiet, nullptr);
  pPtr<io::pIOServer> io(new io::pIOServer);
  const char* src = std::getenv("ZELKO_SOURCE_DIR");
  const std::string shaders = std::string(src ? src : ZELKO_SOURCE_DIR_DEFAULT) + "/engine/world/shaders";
  io->mount("shader", shaders.c_str());
  engine_context().setIOServer(io.get());
  engine_context().setRenderServer(host.get());
  {
    auto queue = std::make_unique<world::pRenderQueue>();
    queue->createStdResources();
    pPtr<render::render_target> target(host->new_target(1024, 768));
    queue->setScreen(1024, 768, 1, 1);
    pPtr<render::pRenderTexture> texture(host->new_texture(64, 16, render::pf_rgba8));

    pArmatureFactory factory;
    factory.addSkeletonData(test::parse_skeleton(skeleton_text()), "walker");
    auto* atlas = new pTextureAtlas(test::parse_atlas(test::xml_atlas({"t0", "t1", "t2", "t3"}, "walker")), "atlas");
    atlas->texture = pPtr<world::pTexture>(new world::pTexture("atlas"));
    factory.addTextureAtlas(atlas, "walker");
    std::vector<std::unique_ptr<pArmature>> armatures;
    std::vector<pPtr<render::pRenderMesh>> meshes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      armatures.emplace_back(factory.build("walker"));
      armatures.back()->getAnimation()->gotoAndPlay("walk", 0, 0, "", 3, false, false, 0, -1);
      armatures.back()->getDisplayNode()->setPosition(static_cast<float>(i % 20) * 50,
                                                      static_cast<float>(i / 20) * 60);
      armatures.back()->advanceTime(static_cast<float>(i % 30) / 30.0f);
    }
    int quads = 0;
    for (auto _ : state) {
      quads = 0;
      host->set_cur_target(target.get());
      queue->begin(target.get());
      target->clear(0xFF000000);
      for (size_t i = 0; i < armatures.size(); ++i) {
        armatures[i]->advanceTime(1.0f / 30.0f);
        world::pObject* container = armatures[i]->getDisplayNode();
        container->updateTransform(true);
        const int q = fillArmatureMesh(container, host.get(), meshes[i], 64, 16);
        if (q <= 0) continue;
        quads += q;
        queue->drawMesh(queue->getProjection(), meshes[i].get(), texture.get(), 0xFFFFFFFF, nullptr, nullptr,
                        nullptr);
      }
      queue->flush(target.get());
      pPtr<render::pRenderTexture> tex = target->as_texture();
      pPtr<render::pTextureData> back = tex ? tex->read_back() : nullptr;
      benchmark::DoNotOptimize(back.get());
      world::pObject::flushReleaseList();
    }
    state.counters["quads"] = quads;
    state.counters["per_armature_us"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    armatures.clear();
    meshes.clear();
    world::pObject::flushReleaseList();
  }
  engine_context().setRenderServer(nullptr);
  engine_context().setIOServer(nullptr);
  io = nullptr;
  host.reset();
  log_set_sink(nullptr, nullptr);
}

}  // namespace

void BM_SkeletonBuildChain(benchmark::State& state) {
  math_init();
  log_set_sink(quiet, nullptr);
  pArmatureFactory factory;
  factory.addSkeletonData(test::parse_skeleton(chain_text(static_cast<int>(state.range(0)))), "chain");
  for (auto _ : state) {
    std::unique_ptr<pArmature> armature(factory.build("chain"));
    benchmark::DoNotOptimize(armature.get());
    armature.reset();
    world::pObject::flushReleaseList();
  }
  log_set_sink(nullptr, nullptr);
}

BENCHMARK(BM_SkeletonBuildChain)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonParseChain)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonParseChainAnimated)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmatureLoad)
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({40000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmatureLoad)->Args({2000, 1})->Args({20000, 1})->Args({40000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmaturePlay)->Args({10000, 0})->Args({40000, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmaturePlay)->Args({2000, 1})->Args({10000, 1})->Args({40000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmatureFrame)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmatureFrameDrawn)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  zelko::platform::prepare_process_heap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
