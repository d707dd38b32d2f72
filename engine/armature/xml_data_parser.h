// Reads the two XML files of a skeleton character: the skeleton file
// (armatures, bones, skins, slots, displays, animations) and the texture-
// atlas file (regions of one image), converting units, frame timing, bone
// order and the stored global transforms as the runtime needs them.
//
// Numbers are scanned independent of the process locale. Files come from
// the "armature" mount and may be downloaded, so they are outside input:
// a file with a bone-parent cycle, a missing required attribute, a frame
// rate that is not positive, a timeline without a usable scale, a duration
// out of range or an unbalanced element tree is refused with a log line
// (tag "armature") and the parser returns null.
//
// Ownership: the returned objects belong to the caller.
// Threads: any single thread at a time (the parser keeps per-call state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "armature/name_table.h"
#include "armature/skeleton_data.h"

namespace tinyxml2 {
class XMLElement;
}

namespace dragonBones {

class BaseDataParser {
 public:
  virtual ~BaseDataParser() = default;
  virtual TextureAtlasData* parseTextureAtlas(const void* rawData, float scale = 1) = 0;
  virtual DragonBonesData* parseSkeleton(const void* rawData, float scale = 1) = 0;
};

class XMLDataParser : public BaseDataParser {
 public:
  // rawData is the root tinyxml2::XMLElement (null gives null).
  TextureAtlasData* parseTextureAtlas(const void* rawData, float scale = 1) override;
  DragonBonesData* parseSkeleton(const void* rawData, float scale = 1) override;

  // Parses whole XML texts (the loaders' entry points): null, with a log
  // line naming what, for a text that is not well formed.
  TextureAtlasData* parseTextureAtlasText(const char* text, size_t size, const char* what);
  DragonBonesData* parseSkeletonText(const char* text, size_t size, const char* what);

  // The skeleton of a whole text read one element at a time (see the .cpp;
  // public for the tests): null, with no log line, when the text is not
  // plainly well formed or its data is refused, and parseSkeletonText then
  // parses the whole document.
  DragonBonesData* parseSkeletonPieces(const char* text, size_t size);

  // The attribute rules shared by the readers (public for the tests).
  static bool readBoolean(const tinyxml2::XMLElement* element, const char* name, bool defaultValue);
  static float readNumber(const tinyxml2::XMLElement* element, const char* name, float defaultIfAbsent,
                          float defaultIfNaN);
  // Scans like "%d" / "%f" in the C locale: leading blanks, a sign, the
  // longest number; false (value untouched) when nothing scans or the
  // number is out of range or not finite.
  static bool scanInt(const char* text, int32_t& value);
  static bool scanFloat(const char* text, float& value);
  // Frames at a rate to whole milliseconds, rounded half away from zero.
  static int32_t framesToMilliseconds(int32_t frames, int32_t frameRate);

  float textureScale = 1;
  float armatureScale = 1;
  int32_t frameRate = 30;

 private:
  void readSkeletonHead(const tinyxml2::XMLElement* root, DragonBonesData* data);
  ArmatureData* parseArmatureData(const tinyxml2::XMLElement* element);
  // Cycle check, parent-space conversion and parents-first sort of the bones.
  void finishBones(ArmatureData* armature);
  BoneData* parseBoneData(const tinyxml2::XMLElement* element);
  SkinData* parseSkinData(const tinyxml2::XMLElement* element);
  SlotData* parseSlotData(const tinyxml2::XMLElement* element);
  DisplayData* parseDisplayData(const tinyxml2::XMLElement* element);
  AnimationData* parseAnimationData(const tinyxml2::XMLElement* element, ArmatureData* armature);
  // An animation's own attributes; its frames and timelines are added after.
  AnimationData* startAnimation(const tinyxml2::XMLElement* element);
  // The hidden-bone list and the conversions, once the bones are finished.
  void finishAnimation(AnimationData* animation, ArmatureData* armature);
  TransformTimeline* parseTransformTimeline(const tinyxml2::XMLElement* element, int32_t duration);
  Frame* parseMainFrame(const tinyxml2::XMLElement* element);
  TransformFrame* parseTransformFrame(const tinyxml2::XMLElement* element);
  IAreaData* parseArea(const tinyxml2::XMLElement* element, bool ellipse);
  void parseFrameCommon(const tinyxml2::XMLElement* element, const char* const* values, Frame* frame);
  void parseTransform(const tinyxml2::XMLElement* element, Transform& transform, Point* pivot);
  int32_t readDuration(const tinyxml2::XMLElement* element);
  // The same rules applied to an attribute's text (null when absent).
  int32_t durationOf(const tinyxml2::XMLElement* element, const char* text);
  static bool booleanOf(const char* text, bool defaultValue);
  static float numberOf(const char* text, float defaultIfAbsent, float defaultIfNaN);
  void checkBoneCycles(const ArmatureData* armature, const std::vector<int>& depths);
  void transformArmatureData(ArmatureData* armature, const std::vector<size_t>& parents);
  // For each bone of the armature, the position in the animation's timeline
  // list of the first timeline of its name, or name_table's npos.
  static std::vector<uint32_t> boneTimelines(const AnimationData* animation, const ArmatureData* armature);
  void transformAnimationData(AnimationData* animation, ArmatureData* armature,
                              const std::vector<uint32_t>& timelines);
  // The bone list with each bone's parent position and timeline position:
  // the conversions follow bones and timelines once per chain step, so
  // nothing is looked up by name there.
  struct bone_links {
    const std::vector<BoneData*>* bones;
    const std::vector<size_t>& parents;
    const std::vector<uint32_t>& timelines;
    const AnimationData* animation;
  };
  // What the animated ancestors of a bone add up to at a position (the
  // accumulated transform of its parent's chain), kept per (bone, position):
  // a child's chain is its parent's plus one step, so a long animated chain
  // is converted in linear time. An entry holds while the converted values
  // it read stay as they were: writing a timeline whose values were read
  // starts a new epoch, which drops every entry. One open-addressed table
  // over a dense value list: no allocation per entry.
  struct chain_memo {
    key_table positions;                                 // key -> value position
    std::vector<std::pair<Transform, uint64_t>> values;  // value, its epoch
    uint64_t epoch = 0;
    std::vector<uint64_t> read;  // per timeline: the epoch of its last read
    std::vector<size_t> walk;
    const Transform* find(uint64_t key) const;
    void store(uint64_t key, const Transform& value);
    void writing(uint32_t timeline);
  };
  Transform parentRelative(const bone_links& links, size_t boneIndex, const TransformFrame* frame,
                           chain_memo& memo);
  static void setFramePositions(Timeline* timeline);
};

// Re-expresses t, given in the same space as p, relative to p (p's scale
// ignored).
void toParentSpace(Transform& t, const Transform& p);
// The transform a timeline has at a position: global (converted = false) or
// converted frame values; identity-scaled zeros when no frame covers it.
Transform timelineTransformAt(const TransformTimeline* timeline, int32_t position, bool converted);

}  // namespace dragonBones
