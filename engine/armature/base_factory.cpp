/*
 * Holds parsed skeleton data and texture atlases by name and builds armatures from them.
 * buildArmature finds the armature data, builds its bones, then its slots; slots build child
 * armatures recursively and get image displays through getTextureDisplay. getTextureDisplay finds
 * texture data and calls the derived generateDisplay. currentSkeletonDataName and
 * currentTextureAtlasName are set by each build and read by its slots, so nested builds save and
 * restore them. building_ and childrenBuilt_ track one top-level build to refuse cycles, over-deep
 * nesting and too many children.
 */
#include "armature/base_factory.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "armature/animation.h"
#include "armature/armature.h"
#include "armature/name_table.h"
#include "foundation/log.h"

namespace dragonBones {

BaseFactory::~BaseFactory() { BaseFactory::dispose(true); }

// With disposeData false, the maps are emptied without deleting anything, and whoever holds the
// pointers keeps them.
void BaseFactory::dispose(bool disposeData) {
  if (disposeData) {
    for (auto& [name, data] : skeletonDataMap) {
      data->dispose();
      delete data;
    }
    for (auto& [name, atlas] : textureAtlasMap) {
      atlas->dispose();
      delete atlas;
    }
  }
  skeletonDataMap.clear();
  textureAtlasMap.clear();
}

DragonBonesData* BaseFactory::getSkeletonData(const std::string& name) const {
  auto it = skeletonDataMap.find(name);
  return it == skeletonDataMap.end() ? nullptr : it->second;
}

void BaseFactory::addSkeletonData(DragonBonesData* data, const std::string& name) {
  if (!data) throw std::invalid_argument("Invalid data.");
  // An empty name falls back to the data's own name. An empty key or a duplicate throws without
  // replacing anything, and the caller keeps the data.
  const std::string key = name.empty() ? data->name : name;
  if (key.empty()) throw std::runtime_error("Name is empty.");
  if (skeletonDataMap.count(key)) throw std::runtime_error("Data has been added.");
  skeletonDataMap[key] = data;
}

void BaseFactory::removeSkeletonData(const std::string& name, bool disposeData) {
  auto it = skeletonDataMap.find(name);
  if (it == skeletonDataMap.end()) return;
  if (disposeData) {
    it->second->dispose();
    delete it->second;
  }
  skeletonDataMap.erase(it);
}

ITextureAtlas* BaseFactory::getTextureAtlas(const std::string& name) const {
  auto it = textureAtlasMap.find(name);
  return it == textureAtlasMap.end() ? nullptr : it->second;
}

void BaseFactory::addTextureAtlas(ITextureAtlas* textureAtlas, const std::string& name) {
  if (!textureAtlas) throw std::invalid_argument("Invalid textureAtlas.");
  std::string key = name;
  // As with skeletons, an empty name takes the atlas data's name; an atlas with no data and no
  // name is refused.
  if (key.empty() && textureAtlas->getTextureAtlasData()) key = textureAtlas->getTextureAtlasData()->name;
  if (key.empty()) throw std::runtime_error("Name is empty.");
  if (textureAtlasMap.count(key)) throw std::runtime_error("Data has been added.");
  textureAtlasMap[key] = textureAtlas;
}

void BaseFactory::removeTextureAtlas(const std::string& name, bool disposeData) {
  auto it = textureAtlasMap.find(name);
  if (it == textureAtlasMap.end()) return;
  if (disposeData) {
    it->second->dispose();
    delete it->second;
  }
  textureAtlasMap.erase(it);
}

Armature* BaseFactory::buildArmature(const std::string& armatureName) {
  // An empty skeleton name searches every stored skeleton, and an animation name equal to the
  // armature name uses the armature's own animations.
  return buildArmature(armatureName, "", armatureName, "", "");
}

Armature* BaseFactory::buildArmature(const std::string& armatureName, const std::string& skeletonName) {
  return buildArmature(armatureName, "", armatureName, skeletonName, skeletonName);
}

Armature* BaseFactory::buildArmature(const std::string& armatureName, const std::string& skinName,
                                     const std::string& animationName, const std::string& skeletonName,
                                     const std::string& textureAtlasName) {
  DragonBonesData* source = nullptr;
  ArmatureData* armatureData = nullptr;
  // A named skeleton is tried first, and a hit sets the current names that the slots' image
  // lookups read.
  if (!skeletonName.empty()) {
    if (DragonBonesData* data = getSkeletonData(skeletonName)) {
      source = data;
      currentSkeletonDataName = skeletonName;
      currentTextureAtlasName = textureAtlasName.empty() ? skeletonName : textureAtlasName;
      armatureData = data->getArmatureData(armatureName);
    }
  }
  if (!armatureData) {
    // A miss in a named skeleton ends the build unless auto-search is on, which then searches only
    // skeletons marked autoSearch; with no name given, every skeleton is searched.
    if (!skeletonName.empty() && !autoSearchSkeletonData) return nullptr;
    source = nullptr;
    for (auto& [key, data] : skeletonDataMap) {
      if (!skeletonName.empty() && !data->autoSearch) continue;
      if (ArmatureData* found = data->getArmatureData(armatureName)) {
        source = data;
        armatureData = found;
        currentSkeletonDataName = key;
        currentTextureAtlasName = key;
        break;
      }
    }
    if (!armatureData) return nullptr;
  }

  // building_ holds the names being built along the current recursion, so A containing B
  // containing A is refused when A comes round again.
  if (std::find(building_.begin(), building_.end(), armatureName) != building_.end()) {
    zelko::log_message("armature", "[buildArmature] refused: armature \"%s\" contains itself as a child armature",
                       armatureName.c_str());
    return nullptr;
  }
  // Child armatures are built recursively: a deep chain would overflow the
  // stack, and a few slots per level multiply into more armatures than
  // memory holds.
  if (building_.empty()) childrenBuilt_ = 0;
  if (building_.size() >= maxArmatureNesting) {
    zelko::log_message("armature",
                       "[buildArmature] refused: child armature \"%s\" is nested deeper than %zu levels under \"%s\"",
                       armatureName.c_str(), maxArmatureNesting, building_.front().c_str());
    return nullptr;
  }
  // Only child builds are counted, and only the first excess logs: with a limit of 100, the 101st
  // logs and later ones are refused silently.
  if (!building_.empty() && ++childrenBuilt_ > maxChildArmatures) {
    if (childrenBuilt_ == maxChildArmatures + 1) {
      zelko::log_message("armature", "[buildArmature] refused: \"%s\" holds more than %zu child armatures",
                         building_.front().c_str(), maxChildArmatures);
    }
    return nullptr;
  }

  const ArmatureData* animationArmature = nullptr;
  const SkinData* animationSkin = nullptr;
  // Animations may come from another armature, looked up in the source skeleton first and then in
  // all of them. Its first skin supplies the children's animation names.
  if (!animationName.empty() && animationName != armatureName) {
    animationArmature = source ? source->getArmatureData(animationName) : nullptr;
    if (!animationArmature) {
      for (auto& [key, data] : skeletonDataMap) {
        if ((animationArmature = data->getArmatureData(animationName))) break;
      }
    }
    if (animationArmature && !animationArmature->skinDataList.empty()) {
      animationSkin = animationArmature->skinDataList.front();
    }
  }
  const SkinData* skinData = armatureData->getSkinData(skinName);

  Armature* armature = generateArmature(armatureData);
  if (!armature) return nullptr;
  armature->name = armatureName;
  armature->getAnimation()->setAnimationDataList(animationArmature ? animationArmature->animationDataList
                                                                   : armatureData->animationDataList);
  armature->reserveObjects(armatureData->boneDataList.size(), skinData ? skinData->slotDataList.size() : 0);
  // The name stays pushed while bones and slots are built, so child builds from buildSlots see it,
  // and it is popped before playback.
  building_.push_back(armatureName);
  buildBones(armature, armatureData);
  if (skinData) buildSlots(armature, armatureData, skinData, animationSkin);
  building_.pop_back();

  // A zero-length step runs one animation update on the new armature before it is returned
  // stopped.
  armature->getAnimation()->play();
  armature->advanceTime(0);
  armature->getAnimation()->stop();
  armature->prepareAnimations();
  return armature;
}

void BaseFactory::buildBones(Armature* armature, const ArmatureData* armatureData) {
  // Every bone joins as a leaf (the data lists parents first), so the
  // armature sorts once at the end. The parent is the bone the armature's
  // lookup by name would find in its sorted list: of bones sharing a name,
  // the deepest, the earliest added among equally deep ones. Kept by name
  // here so that lookups are not linear.
  struct named {
    Bone* bone;
    // Depth counts bones from the root, with a root at 1.
    int depth;
  };
  std::vector<named> bones;
  bones.reserve(armature->getBones().size() + armatureData->boneDataList.size());
  name_table index;
  index.reset(bones.capacity());
  // The table compares names through indexes into bones, so it stores no strings of its own.
  auto name_of = [&bones](uint32_t i) -> std::string_view { return bones[i].bone->name; };
  auto remember = [&](Bone* bone, int depth) {
    bones.push_back({bone, depth});
    auto [first, added] = index.try_emplace(bone->name, static_cast<uint32_t>(bones.size() - 1), name_of);
    // The entry moves only to a strictly deeper bone, so the earliest of equally deep bones stays.
    if (!added && depth > bones[first].depth) {
      index.assign(bone->name, static_cast<uint32_t>(bones.size() - 1), name_of);
    }
  };
  for (Bone* bone : armature->getBones()) {
    int depth = 0;
    for (const Bone* b = bone; b; b = b->parent) ++depth;
    remember(bone, depth);
  }
  // A parent must name a bone data of this armature. Into an armature
  // without bones only this data's bones have joined, parents before their
  // children, so finding the parent among them says as much.
  const std::vector<size_t> parents =
      bones.empty() ? std::vector<size_t>() : armatureData->parentIndexes();
  // Sorting is held off until all bones are added, so each addition does not re-sort.
  armature->deferBoneSort(true);
  for (size_t i = 0; i < armatureData->boneDataList.size(); ++i) {
    const BoneData* boneData = armatureData->boneDataList[i];
    auto* bone = new Bone();
    bone->name = boneData->name;
    bone->inheritRotation = boneData->inheritRotation;
    bone->inheritScale = boneData->inheritScale;
    bone->origin = boneData->transform;
    const uint32_t parent = (!parents.empty() && parents[i] == ArmatureData::noBone) || boneData->parent.empty()
                                ? name_table::npos
                                : index.find(boneData->parent, name_of);
    if (parent != name_table::npos) {
      const named found = bones[parent];
      found.bone->addChild(bone);
      remember(bone, found.depth + 1);
    } else {
      armature->addBone(bone);
      remember(bone, 1);
    }
  }
  armature->deferBoneSort(false);
}

void BaseFactory::buildSlots(Armature* armature, const ArmatureData* /*armatureData*/, const SkinData* skinData,
                             const SkinData* animationSkinData) {
  for (SlotData* slotData : skinData->slotDataList) {
    // A slot whose parent bone is not found is skipped and never generated.
    Bone* bone = armature->getBone(slotData->parent);
    if (!bone) continue;
    Slot* slot = generateSlot(slotData);
    slot->name = slotData->name;
    slot->originZOrder = slotData->zOrder;
    slot->slotData = slotData;

    std::vector<Slot::DisplayEntry> displays;
    for (size_t j = 0; j < slotData->displayDataList.size(); ++j) {
      const DisplayData* displayData = slotData->displayDataList[j];
      if (displayData->type == DISPLAY_IMAGE) {
        displays.emplace_back(getTextureDisplay(displayData->name, currentTextureAtlasName, displayData), 0);
      } else if (displayData->type == DISPLAY_ARMATURE) {
        std::string childAnimation;
        if (animationSkinData) {
          if (const SlotData* animSlot = animationSkinData->getSlotData(slotData->name)) {
            // The child's animation name is the display at the same index in the animation skin's
            // slot of the same name.
            if (j < animSlot->displayDataList.size()) childAnimation = animSlot->displayDataList[j]->name;
          }
        }
        // The recursive build overwrites the current names; they are restored so later image
        // displays in this skin use this armature's atlas.
        const std::string savedSkeleton = currentSkeletonDataName;
        const std::string savedAtlas = currentTextureAtlasName;
        Armature* child = buildArmature(displayData->name, "", childAnimation, savedSkeleton, savedAtlas);
        currentSkeletonDataName = savedSkeleton;
        currentTextureAtlasName = savedAtlas;
        // A refused child is still listed as a null entry, which releaseDisplayList skips.
        displays.emplace_back(child, 1);
      }
    }
    bone->addChild(slot);
    if (!displays.empty()) slot->setDisplayList(displays, false);
  }
}

void* BaseFactory::getTextureDisplay(const std::string& textureName, const std::string& textureAtlasName,
                                     const DisplayData* displayData) {
  ITextureAtlas* atlas = nullptr;
  const TextureData* textureData = nullptr;
  if (ITextureAtlas* named = getTextureAtlas(textureAtlasName)) {
    if (named->getTextureAtlasData()) textureData = named->getTextureAtlasData()->getTextureData(textureName);
    if (textureData) atlas = named;
  }
  if (!textureData) {
    // The atlas search follows the same rules as the skeleton search: a named miss ends it unless
    // auto-search is on, and then only autoSearch atlases are tried.
    if (!textureAtlasName.empty() && !autoSearchTexture) return nullptr;
    for (auto& [key, candidate] : textureAtlasMap) {
      TextureAtlasData* data = candidate->getTextureAtlasData();
      if (!data || (!textureAtlasName.empty() && !data->autoSearch)) continue;
      if ((textureData = data->getTextureData(textureName))) {
        atlas = candidate;
        break;
      }
    }
    if (!textureData) return nullptr;
  }
  // Without display data, the first display named like the texture in the skeleton stored under
  // the atlas data's name supplies it. atlas is set whenever textureData is.
  if (!displayData && atlas->getTextureAtlasData()) {
    if (DragonBonesData* skeleton = getSkeletonData(atlas->getTextureAtlasData()->name)) {
      for (const ArmatureData* a : skeleton->armatureDataList) {
        for (const SkinData* skin : a->skinDataList) {
          for (const SlotData* slot : skin->slotDataList) {
            for (const DisplayData* d : slot->displayDataList) {
              if (d->name == textureName) {
                displayData = d;
                goto found;
              }
            }
          }
        }
      }
    found:;
    }
  }
  // The result may be null, for example when generateDisplay finds no atlas texture.
  return generateDisplay(atlas, textureData, displayData);
}

}  // namespace dragonBones
