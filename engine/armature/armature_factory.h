// The engine's one armature factory: reads a character's skeleton and
// texture-atlas XML files through the I/O server, keeps them under the
// character's name, gives each atlas its image through the world's texture
// table, and builds armatures whose image displays are pArmatureNodes under
// a plain display container.
//
// Ownership: the factory owns the stored data and atlases; a built
// armature belongs to the caller (delete it, or release() it when it may be
// inside its own advance). The application empties the factory before the
// render server goes (releaseAll), so that no atlas texture outlives it.
// Threads: main thread.
#pragma once

#include <string>

#include "armature/base_factory.h"
#include "armature/engine_armature.h"
#include "foundation/ref.h"
#include "world/texture.h"

namespace zelko::armature {

class pTextureAtlas : public dragonBones::ITextureAtlas {
 public:
  // Takes ownership of data.
  pTextureAtlas(dragonBones::TextureAtlasData* data, const std::string& imagePath);
  ~pTextureAtlas() override;

  // Deletes the atlas data and releases the texture.
  void dispose() override;
  dragonBones::TextureAtlasData* getTextureAtlasData() const override { return textureAtlasData; }

  dragonBones::TextureAtlasData* textureAtlasData = nullptr;
  pPtr<world::pTexture> texture;
  std::string imagePath;
};

class pArmatureFactory : public dragonBones::BaseFactory {
 public:
  static pArmatureFactory& instance();
  // Disposes every stored skeleton and atlas (the application's teardown,
  // before the render server ends).
  static void releaseAll();

  // The skeleton data stored under name, else read from path and stored;
  // null when the file cannot be read or is refused (logged).
  dragonBones::DragonBonesData* loadSkeleton(const char* path, const char* name);
  // The atlas stored under name (its image path replaced and its texture
  // reloaded), else read from xmlPath and stored; null when the file cannot
  // be read or is refused.
  pTextureAtlas* loadTextureAtlas(const char* xmlPath, const char* imagePath, const char* name);
  // buildArmature's first variant as the engine armature (null when the
  // name is built nowhere).
  pArmature* build(const std::string& armatureName);

  dragonBones::Armature* generateArmature(const dragonBones::ArmatureData* armatureData) override;
  dragonBones::Slot* generateSlot(const dragonBones::SlotData* slotData) override;
  // A new pArmatureNode carrying one reference for the slot's display list,
  // or null without atlas, texture data or atlas texture.
  void* generateDisplay(const dragonBones::ITextureAtlas* textureAtlas, const dragonBones::TextureData* textureData,
                        const dragonBones::DisplayData* displayData) override;
};

}  // namespace zelko::armature
