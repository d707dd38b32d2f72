// The shared services are found through the engine context: each puts itself
// there while it lives (or when it is first made), and the instance()
// functions the scripts call answer what the context holds.
#include <gtest/gtest.h>

#include "armature/armature_factory.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "render/font_mgr.h"
#include "world/texture_pack.h"
#include "world/world.h"

namespace zelko {
namespace {

TEST(ServiceContextTest, TheIOServerIsInTheContextWhileItLives) {
  ASSERT_EQ(engine_context().ioServer(), nullptr);
  {
    pPtr<io::pIOServer> io(new io::pIOServer());
    EXPECT_EQ(engine_context().ioServer(), io.get());
    EXPECT_EQ(io::pIOServer::instance(), io.get());
  }
  EXPECT_EQ(engine_context().ioServer(), nullptr);
  EXPECT_EQ(io::pIOServer::instance(), nullptr);
}

TEST(ServiceContextTest, TheContextFollowsTheGlobalWorld) {
  ASSERT_EQ(engine_context().world(), nullptr);
  pPtr<world::pWorld> first(new world::pWorld());
  EXPECT_EQ(world::pWorld::instance(), first.get());
  // A second world replaces the first as the global one; the first ending
  // later leaves the second in place.
  pPtr<world::pWorld> second(new world::pWorld());
  EXPECT_EQ(engine_context().world(), second.get());
  first = nullptr;
  EXPECT_EQ(world::pWorld::instance(), second.get());
  world::pWorld::destroyInstance();
  EXPECT_EQ(engine_context().world(), nullptr);
  EXPECT_EQ(world::pWorld::instance(), nullptr);
  second = nullptr;
  EXPECT_EQ(engine_context().world(), nullptr);
}

TEST(ServiceContextTest, TheFontManagerIsInTheContextWhileItLives) {
  ASSERT_EQ(engine_context().fontMgr(), nullptr);
  {
    render::pFontMgr fonts(nullptr);
    EXPECT_EQ(engine_context().fontMgr(), &fonts);
    EXPECT_EQ(render::pFontMgr::instance(), &fonts);
  }
  EXPECT_EQ(render::pFontMgr::instance(), nullptr);
}

TEST(ServiceContextTest, ManagersMadeOnFirstUseJoinTheContext) {
  ASSERT_EQ(engine_context().texturePackMgr(), nullptr);
  world::pTexturePackMgr* packs = world::pTexturePackMgr::instance();
  EXPECT_EQ(engine_context().texturePackMgr(), packs);
  EXPECT_EQ(world::pTexturePackMgr::instance(), packs);
  world::pTexturePackMgr::destroyInstance();
  EXPECT_EQ(engine_context().texturePackMgr(), nullptr);

  armature::pArmatureFactory& factory = armature::pArmatureFactory::instance();
  EXPECT_EQ(engine_context().armatureFactory(), &factory);
  EXPECT_EQ(&armature::pArmatureFactory::instance(), &factory);
}

}  // namespace
}  // namespace zelko
