/*
 * Checks the image node that an armature slot draws. The tests cover the quad it writes
 * (positions, UVs, colour and z), its refusal to write a quad without a size or a texture, and
 * turning about its pivot. They also check which nodes a draw list collects and in what order.
 */
#include "armature/armature_node.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelko::test {
namespace {

using armature::pArmatureNode;
using armature::pArmatureVertex;

pPtr<world::pTexture> fake_texture() { return pPtr<world::pTexture>(new world::pTexture("fake.png")); }

TEST(ArmatureNode, QuadCornersAndUv) {
  math_init();
  auto texture = fake_texture();
  // Region (32, 16) of size 16x8 in a 64x32 texture gives u from 32/64 = 0.5 to 48/64 = 0.75 and v
  // from 16/32 = 0.5 to 24/32 = 0.75.
  pPtr<pArmatureNode> node(new pArmatureNode(texture.get(), 32, 16, 16, 8));
  node->pivotX = 4;
  node->pivotY = 2;
  node->setPosition(100, 50);
  node->setScale(2, 1);
  node->setColor(0x80FF0000);
  // The transform must be updated before fillQuad, which reads it.
  node->updateTransform(true);
  pArmatureVertex v[8] = {};
  // Quad index 1 writes vertices 4 to 7. Position 100 minus pivot 4 times scale 2 gives left 92,
  // and 92 plus 16 × 2 gives right 124. Position 50 minus pivot 2 gives top 48, and 48 plus 8
  // gives bottom 56.
  ASSERT_TRUE(node->fillQuad(v, 1, 64, 32));
  struct corner { float x, y, u, v; };
  const corner want[4] = {{92, 48, 0.5f, 0.5f}, {124, 48, 0.75f, 0.5f}, {92, 56, 0.5f, 0.75f}, {124, 56, 0.75f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v[4 + i].x, want[i].x, 1e-4) << i;
    EXPECT_NEAR(v[4 + i].y, want[i].y, 1e-4) << i;
    EXPECT_FLOAT_EQ(v[4 + i].u, want[i].u) << i;
    EXPECT_FLOAT_EQ(v[4 + i].v, want[i].v) << i;
    EXPECT_EQ(v[4 + i].color, 0x80FF0000u);
    EXPECT_EQ(v[4 + i].z, 0);
  }
  EXPECT_EQ(v[0].x, 0);  // quad 0 untouched
  dragonBones::Rectangle box = node->getBoundingBox();
  EXPECT_NEAR(box.x, 92, 1e-4);
  EXPECT_NEAR(box.width, 32, 1e-4);
  EXPECT_NEAR(box.height, 8, 1e-4);
}

// No quad is written when the region is zero-sized or the texture is null.
TEST(ArmatureNode, NoQuadWithoutSizeOrTexture) {
  auto texture = fake_texture();
  pArmatureVertex v[4] = {};
  pPtr<pArmatureNode> flat(new pArmatureNode(texture.get(), 0, 0, 0, 8));
  EXPECT_FALSE(flat->fillQuad(v, 0, 64, 64));
  pPtr<pArmatureNode> bare(new pArmatureNode(nullptr, 0, 0, 8, 8));
  EXPECT_FALSE(bare->fillQuad(v, 0, 64, 64));
}

// With the pivot at the centre of a 10x10 image, a quarter turn leaves the box centred on the
// position and the box still 10 wide.
TEST(ArmatureNode, CentrePivotTurnsAroundTheCentre) {
  math_init();
  auto texture = fake_texture();
  pPtr<pArmatureNode> node(new pArmatureNode(texture.get(), 0, 0, 10, 10));
  node->pivotX = 5;
  node->pivotY = 5;
  node->setPosition(20, 20);
  node->skewX = node->skewY = 3.1415927f / 2;
  node->updateTransform(true);
  dragonBones::Rectangle box = node->getBoundingBox();
  EXPECT_NEAR(box.x + box.width / 2, 20, 1e-4);
  EXPECT_NEAR(box.y + box.height / 2, 20, 1e-4);
  EXPECT_NEAR(box.width, 10, 1e-4);
}

// Only armature nodes are collected, plain objects are skipped, and nodes tied on z keep the order
// they were added in. A node hidden with showSelf(false) is left out.
TEST(ArmatureNode, DrawListOrderSkipsOtherNodes) {
  auto texture = fake_texture();
  pPtr<world::pObject> root(new world::pObject());
  pPtr<pArmatureNode> a(new pArmatureNode(texture.get(), 0, 0, 1, 1));
  pPtr<pArmatureNode> b(new pArmatureNode(texture.get(), 0, 0, 1, 1));
  pPtr<world::pObject> plain(new world::pObject());
  a->setParent(root.get());
  a->setZ(-1);
  b->setParent(root.get());
  b->setZ(-1);
  plain->setParent(root.get());
  plain->setZ(-1);
  std::vector<pArmatureNode*> list;
  pArmatureNode::collectDrawList(root.get(), list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a.get());
  EXPECT_EQ(list[1], b.get());
  a->showSelf(false);
  list.clear();
  pArmatureNode::collectDrawList(root.get(), list);
  EXPECT_EQ(list.size(), 1u);
  // The children are detached and the release list flushed, so that deferred releases happen
  // inside the test.
  root->clearChild();
  world::pObject::flushReleaseList();
}

}  // namespace
}  // namespace zelko::test
