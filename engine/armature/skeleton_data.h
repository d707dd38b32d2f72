// The parsed, read-only skeleton and texture-atlas data: what the two XML
// files of a character hold after the parser converted units, frame timing,
// bone order and the stored global transforms into parent- and
// origin-relative values.
//
// Ownership: every container owns the objects in its lists (plain heap
// objects deleted by dispose or the destructor); the factory owns the
// skeleton data and atlases. Armatures built from the data refer to it
// without owning it, so the data must outlive them.
// Threads: main thread. Units: radians, whole milliseconds, design units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "armature/geometry.h"

namespace dragonBones {

// Blend-mode codes of the slot attribute "blendMode".
enum BlendMode : int32_t {
  BLEND_ADD = 0, BLEND_ALPHA, BLEND_DARKEN, BLEND_DIFFERENCE, BLEND_ERASE, BLEND_HARDLIGHT,
  BLEND_INVERT, BLEND_LAYER, BLEND_LIGHTEN, BLEND_MULTIPLY, BLEND_NORMAL, BLEND_OVERLAY,
  BLEND_SCREEN, BLEND_SHADER, BLEND_SUBTRACT
};
// The code of a blend-mode word; any other word (or null) gives BLEND_NORMAL.
int32_t getBlendModeByString(const char* word);

// Display types of the display attribute "type".
enum DisplayType : int32_t { DISPLAY_IMAGE = 0, DISPLAY_ARMATURE = 1, DISPLAY_FRAME = 2 };
int32_t getDisplayTypeByString(const char* word);

// ---- texture atlas ----------------------------------------------------------

class TextureData {
 public:
  TextureData() = default;
  TextureData(const TextureData&) = delete;
  TextureData& operator=(const TextureData&) = delete;
  virtual ~TextureData();

  bool rotated = false;
  std::string name;
  Rectangle region;
  Rectangle* frame = nullptr;  // owned; null without an untrimmed frame size
};

class TextureAtlasData {
 public:
  TextureAtlasData() = default;
  TextureAtlasData(const TextureAtlasData&) = delete;
  TextureAtlasData& operator=(const TextureAtlasData&) = delete;
  virtual ~TextureAtlasData();
  void dispose();
  TextureData* getTextureData(const std::string& name) const;

  bool autoSearch = false;
  std::string name;
  std::string imagePath;
  std::vector<TextureData*> textureDataList;
};

// ---- areas ---------------------------------------------------------------------

class IAreaData {
 public:
  IAreaData() = default;
  IAreaData(const IAreaData&) = delete;
  IAreaData& operator=(const IAreaData&) = delete;
  virtual ~IAreaData() = default;

  std::string name;
  float width = 0;
  float height = 0;
  Transform transform;
  Point pivot;
};
class RectangleData : public IAreaData {};
class EllipseData : public IAreaData {};

// ---- frames and timelines ----------------------------------------------------------

// A frame's text (an action, event or sound name): one pointer, null while
// empty, where a string object would take 32 bytes in every frame of a
// large skeleton although nearly all are empty. Converts to std::string
// where a string is wanted.
class FrameText {
 public:
  FrameText() = default;
  FrameText(const FrameText& other) { *this = other.view(); }
  FrameText& operator=(const FrameText& other) { return other.text_ == text_ ? *this : *this = other.view(); }
  FrameText& operator=(std::string_view text);
  FrameText& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
  FrameText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ~FrameText() { delete[] text_; }

  bool empty() const { return !text_; }
  size_t size() const;
  std::string_view view() const;
  operator std::string() const { return std::string(view()); }
  bool operator==(std::string_view text) const { return view() == text; }

 private:
  // The length (size_t), then the characters and a nul byte.
  char* text_ = nullptr;
};

class Frame {
 public:
  enum FrameType : int32_t { FT_FRAME = 0, FT_TRANSFORM_FRAME = 1 };
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  virtual ~Frame() = default;

  int32_t position = 0;
  int32_t duration = 0;
  int32_t frameType = FT_FRAME;
  FrameText action;
  FrameText event;
  FrameText sound;
  FrameText eventParametersText;  // always empty
  void* eventParameters = nullptr;  // always null
};

class TransformFrame : public Frame {
 public:
  TransformFrame() { frameType = FT_TRANSFORM_FRAME; }
  ~TransformFrame() override;

  bool visible = true;
  bool tweenScale = true;
  int32_t tweenRotate = 0;
  int32_t displayIndex = 0;
  float zOrder = 0;
  float tweenEasing = 10;
  Transform global;
  Transform transform;
  Point pivot;
  Point scaleOffset;
  ColorTransform* color = nullptr;  // owned; null without a colour
};

class Timeline {
 public:
  Timeline() = default;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  virtual ~Timeline();
  void dispose();

  int32_t duration = 0;
  float scale = 1;
  std::vector<Frame*> frameList;
};

class TransformTimeline : public Timeline {
 public:
  bool transformed = false;
  float offset = 0;
  std::string name;
  Transform originTransform;
  Point originPivot;
};

class AnimationData : public Timeline {
 public:
  ~AnimationData() override;
  void dispose();
  TransformTimeline* getTimeline(const std::string& name) const;

  bool autoTween = true;
  int32_t frameRate = 30;
  int32_t playTimes = 0;
  float fadeTime = 0;
  float tweenEasing = 30;
  std::string name;
  std::vector<TransformTimeline*> timelineList;
  std::vector<std::string> hideTimelineNameMap;
};

// ---- skeleton ---------------------------------------------------------------------

class DisplayData {
 public:
  DisplayData() = default;
  DisplayData(const DisplayData&) = delete;
  DisplayData& operator=(const DisplayData&) = delete;
  virtual ~DisplayData() = default;

  std::string name;
  int32_t type = DISPLAY_IMAGE;
  Transform transform;
  Point pivot;
};

class SlotData {
 public:
  SlotData() = default;
  SlotData(const SlotData&) = delete;
  SlotData& operator=(const SlotData&) = delete;
  virtual ~SlotData();
  void dispose();

  float zOrder = 0;
  std::string name;
  std::string parent;
  int32_t blendMode = BLEND_NORMAL;
  std::vector<DisplayData*> displayDataList;
};

class SkinData {
 public:
  SkinData() = default;
  SkinData(const SkinData&) = delete;
  SkinData& operator=(const SkinData&) = delete;
  virtual ~SkinData();
  void dispose();
  SlotData* getSlotData(const std::string& name) const;

  std::string name;
  std::vector<SlotData*> slotDataList;
};

class BoneData {
 public:
  BoneData() = default;
  BoneData(const BoneData&) = delete;
  BoneData& operator=(const BoneData&) = delete;
  virtual ~BoneData();
  void dispose();

  bool inheritScale = false;
  bool inheritRotation = true;
  float length = 0;
  std::string name;
  std::string parent;
  Transform global;
  Transform transform;
  std::vector<IAreaData*> areaDataList;
};

class ArmatureData {
 public:
  ArmatureData() = default;
  ArmatureData(const ArmatureData&) = delete;
  ArmatureData& operator=(const ArmatureData&) = delete;
  virtual ~ArmatureData();
  void dispose();

  BoneData* getBoneData(const std::string& name) const;
  // Null without skins; the first skin for an empty name.
  SkinData* getSkinData(const std::string& name) const;
  AnimationData* getAnimationData(const std::string& name) const;
  // For each bone of the list, in list order, the position of its parent
  // bone data in the list (the first bone of that name), or noBone for a
  // root bone or a parent name that names no bone. Linear in the bone count.
  static constexpr size_t noBone = static_cast<size_t>(-1);
  std::vector<size_t> parentIndexes() const;
  // For each bone of the list, in list order, the number of bone datas on
  // the chain from it to the root, itself included; a chain that comes back
  // on itself counts as one bone longer than the list. Linear in the bone
  // count, however deep the chains.
  std::vector<int> boneDepths() const;
  // The same from the list's parentIndexes.
  std::vector<int> boneDepths(const std::vector<size_t>& parents) const;
  // Sorts the bone list parents first (ascending depth, file order among
  // equal depths), in O(n log n).
  void sortBoneDataList();
  // The same from the list's boneDepths.
  void sortBoneDataList(const std::vector<int>& depths);
  // Depth comparison used by the sort: (depth, bone) pairs.
  static bool sortBone(const std::pair<int, BoneData*>& a, const std::pair<int, BoneData*>& b);

  std::string name;
  std::vector<IAreaData*> areaDataList;
  std::vector<BoneData*> boneDataList;
  std::vector<SkinData*> skinDataList;
  std::vector<AnimationData*> animationDataList;
};

class DragonBonesData {
 public:
  DragonBonesData() = default;
  DragonBonesData(const DragonBonesData&) = delete;
  DragonBonesData& operator=(const DragonBonesData&) = delete;
  virtual ~DragonBonesData();
  void dispose();
  ArmatureData* getArmatureData(const std::string& name) const;

  bool autoSearch = false;
  std::string name;
  std::vector<ArmatureData*> armatureDataList;
};

}  // namespace dragonBones
