// Keeps parsed skeleton data and texture atlases under names and builds
// live armatures from them: bones with their parents, slots with their
// displays (atlas regions turned into display objects, or child armatures
// built recursively), and the animation list. The engine-independent part;
// the engine factory (armature_factory.h) supplies the creators.
//
// Ownership: the factory owns what is stored in it; a built armature
// belongs to the caller and refers to the stored data, which must outlive
// it. Threads: main thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "armature/skeleton_data.h"

namespace dragonBones {

class Armature;
class Slot;

// A texture atlas as the factory sees it: its parsed data and a way to
// dispose it.
class ITextureAtlas {
 public:
  virtual ~ITextureAtlas() = default;
  virtual void dispose() = 0;
  virtual TextureAtlasData* getTextureAtlasData() const = 0;
};

class BaseFactory {
 public:
  BaseFactory() = default;
  BaseFactory(const BaseFactory&) = delete;
  BaseFactory& operator=(const BaseFactory&) = delete;
  virtual ~BaseFactory();

  virtual void dispose(bool disposeData = true);
  virtual DragonBonesData* getSkeletonData(const std::string& name) const;
  // Throws std::invalid_argument for null data, std::runtime_error for an
  // empty or already stored name.
  virtual void addSkeletonData(DragonBonesData* data, const std::string& name = "");
  virtual void removeSkeletonData(const std::string& name, bool disposeData = true);
  virtual ITextureAtlas* getTextureAtlas(const std::string& name) const;
  virtual void addTextureAtlas(ITextureAtlas* textureAtlas, const std::string& name = "");
  virtual void removeTextureAtlas(const std::string& name, bool disposeData = true);
  virtual Armature* buildArmature(const std::string& armatureName);
  virtual Armature* buildArmature(const std::string& armatureName, const std::string& skeletonName);
  virtual Armature* buildArmature(const std::string& armatureName, const std::string& skinName,
                                  const std::string& animationName, const std::string& skeletonName,
                                  const std::string& textureAtlasName);
  virtual void* getTextureDisplay(const std::string& textureName, const std::string& textureAtlasName,
                                  const DisplayData* displayData);
  virtual void buildBones(Armature* armature, const ArmatureData* armatureData);
  virtual void buildSlots(Armature* armature, const ArmatureData* armatureData, const SkinData* skinData,
                          const SkinData* animationSkinData);

  virtual Armature* generateArmature(const ArmatureData* armatureData) = 0;
  virtual Slot* generateSlot(const SlotData* slotData) = 0;
  virtual void* generateDisplay(const ITextureAtlas* textureAtlas, const TextureData* textureData,
                                const DisplayData* displayData) = 0;

  bool autoSearchSkeletonData = false;
  bool autoSearchTexture = false;
  std::string currentSkeletonDataName;
  std::string currentTextureAtlasName;
  std::map<std::string, DragonBonesData*> skeletonDataMap;
  std::map<std::string, ITextureAtlas*> textureAtlasMap;

  // Limits of the child-armature tree of one built armature: the levels of
  // nesting (the armature itself is level 1) and the number of child
  // armatures in all. A child beyond either is refused with a log line and
  // leaves an empty display entry, as a child that contains itself does.
  static constexpr size_t maxArmatureNesting = 32;
  static constexpr size_t maxChildArmatures = 4096;

 private:
  size_t childrenBuilt_ = 0;
  // Names of the armatures being built, outermost first: a child armature
  // that names one of them would build forever.
  std::vector<std::string> building_;
};

}  // namespace dragonBones
