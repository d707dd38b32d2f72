// An armature posed by the test, batched into one mesh and drawn headless
// with its atlas on Mesa; the picture is checked at known points.
#include "armature/armature_mesh.h"

#include <gtest/gtest.h>

#include "armature/armature_kit.h"
#include "render/gl_fixture.h"

namespace zelko::test {
namespace {

using armature::pArmature;
using render::test::rgba;
using render::pf_rgba8;

// A body image on the root and a hand image on the arm, 32 units right of it.
std::string rig() {
  return xml_skeleton({{"hero", xml_bone("root", "", 0, 0) + xml_bone("arm", "root", 32, 0) +
                                    "<skin name=\"s\">"
                                    "<slot name=\"body\" parent=\"root\" z=\"0\"><display name=\"t0\" type=\"image\">" +
                                    xml_transform(0, 0) + "</display></slot>"
                                    "<slot name=\"hand\" parent=\"arm\" z=\"1\"><display name=\"t1\" type=\"image\">" +
                                    xml_transform(0, 0) + "</display></slot></skin>"}});
}

class ArmatureDrawTest : public render::test::GlTest {};

TEST_F(ArmatureDrawTest, PoseDrawnAtKnownPoints) {
  armature_kit kit(rig(), {"t0", "t1", "t2", "t3"});
  std::unique_ptr<pArmature> hero(kit.factory->build("hero"));
  ASSERT_TRUE(hero);
  // The pose: the root moved to (8, 8), the arm turned a quarter clockwise
  // (y points down), so the hand's image hangs left of the arm's end.
  hero->getBone("root")->origin.x = 8;
  hero->getBone("root")->origin.y = 8;
  dragonBones::Bone* arm = hero->getBone("arm");
  arm->origin.skewX = arm->origin.skewY = 3.1415927f / 2;
  hero->invalidUpdate();
  hero->advanceTime(0);

  // The atlas: four 16x16 regions, red, green, blue, white.
  std::vector<uint32_t> atlas(64 * 16);
  const uint32_t colours[4] = {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(255, 255, 255)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) atlas[static_cast<size_t>(y * 64 + x)] = colours[x / 16];
  }
  pPtr<render::pRenderTexture> texture(host()->new_texture(64, 16, pf_rgba8));
  ASSERT_TRUE(texture->update(data_of(64, 16, pf_rgba8, atlas.data(), atlas.size() * 4).get(), nullptr, 0, 0));

  pPtr<render::pRenderMesh> mesh;
  ASSERT_EQ(armature::fillArmatureMesh(hero->getDisplayNode(), host(), mesh, 64, 16), 2);
  ASSERT_TRUE(mesh);
  render::pRenderMesh* first = mesh.get();
  // A second frame reuses the mesh.
  ASSERT_EQ(armature::fillArmatureMesh(hero->getDisplayNode(), host(), mesh, 64, 16), 2);
  EXPECT_EQ(mesh.get(), first);

  auto t = target(64, 64);
  auto e = effect(render::test::k_texture_shader);
  t->clear(0xFF000000);
  t->use_effect(e.get());
  // Design units (y down) to clip space on a 64x64 target.
  const float projection[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  e->setParam(hash_string("ModelViewProj"), projection, 64);
  e->setParam(hash_string("sampler0"), texture.get(), 0);
  mesh->set_blend(1, 0);
  t->render_mesh(mesh.get());

  auto px = pixels(t.get());
  ASSERT_EQ(px.size(), 64u * 64u);
  auto at = [&](int x, int y) { return px[static_cast<size_t>((63 - y) * 64 + x)] | 0xFF000000u; };
  struct point { int x, y; uint32_t want; };
  // Body: x 8..24, y 8..24. Hand: the arm's end at (40, 8), the image turned
  // to x 24..40, y 8..24. Nothing below or to the right.
  for (const point& p : {point{16, 16, rgba(255, 0, 0)}, point{10, 22, rgba(255, 0, 0)},
                         point{32, 16, rgba(0, 255, 0)}, point{38, 10, rgba(0, 255, 0)},
                         point{48, 16, rgba(0, 0, 0)}, point{16, 40, rgba(0, 0, 0)}, point{4, 4, rgba(0, 0, 0)}}) {
    EXPECT_EQ(at(p.x, p.y), p.want) << p.x << "," << p.y;
  }

  // Hidden slots leave nothing to draw.
  hero->getSlot("body")->selectDisplay(-1);
  hero->getSlot("hand")->selectDisplay(-1);
  EXPECT_EQ(armature::fillArmatureMesh(hero->getDisplayNode(), host(), mesh, 64, 16), 0);
  hero.reset();
}

}  // namespace
}  // namespace zelko::test
