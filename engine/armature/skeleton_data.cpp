/*
 * Implements the skeleton data's lookups, teardown and bone ordering, plus the word-to-code tables
 * for blend modes and display types. Each container's dispose deletes the objects in its lists
 * through one helper that also empties them, so the destructor's own dispose call after an
 * explicit one deletes nothing twice. Name lookups are linear scans where the first match wins.
 * Bone ordering runs parentIndexes, then boneDepths over those indexes, then a stable sort by
 * depth, and each step consumes the previous one's output in list order.
 */
#include "armature/skeleton_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "armature/name_table.h"

namespace dragonBones {

float normalizeRotation(float angle) {
  constexpr float pi = 3.1415927f;
  constexpr float two_pi = 6.2831855f;
  // fmod leaves an angle of less than a turn as it is; most are.
  float r = angle;
  // Only angles of a turn or more pay for the double-precision fmod, and so does NaN, for which
  // the comparison is false.
  if (!(std::fabs(angle) < two_pi)) r = static_cast<float>(std::fmod(static_cast<double>(angle), 6.2831854820251465));
  // Example: 4.0 is under a turn, so fmod is skipped and 4.0 - two_pi gives about -2.283; -4.0
  // gives about 2.283 through the next line.
  if (r > pi) r -= two_pi;
  if (r < -pi) r += two_pi;
  return r;
}

int32_t getBlendModeByString(const char* word) {
  // The words are in the enum's order, so a word's index is its BlendMode code: "normal" is index
  // 10, BLEND_NORMAL.
  static const char* const words[] = {"add",      "alpha",   "darken",   "difference", "erase",
                                      "hardlight", "invert", "layer",    "lighten",    "multiply",
                                      "normal",   "overlay", "screen",   "shader",     "subtract"};
  if (!word) return BLEND_NORMAL;
  // Matching is exact and case-sensitive, and an unknown word falls through to BLEND_NORMAL.
  for (int32_t i = 0; i < 15; ++i) {
    if (std::strcmp(word, words[i]) == 0) return i;
  }
  return BLEND_NORMAL;
}

int32_t getDisplayTypeByString(const char* word) {
  // Null and unknown words both give an image display.
  if (!word) return DISPLAY_IMAGE;
  if (std::strcmp(word, "armature") == 0) return DISPLAY_ARMATURE;
  if (std::strcmp(word, "frame") == 0) return DISPLAY_FRAME;
  return DISPLAY_IMAGE;
}

namespace {
template <class T>
void delete_all(std::vector<T*>& list) {
  // Clearing after deleting leaves no dangling pointers in the list, so a repeated dispose deletes
  // nothing.
  for (T* item : list) delete item;
  list.clear();
}
template <class T>
T* find_named(const std::vector<T*>& list, const std::string& name) {
  for (T* item : list) {
    if (item->name == name) return item;
  }
  return nullptr;
}
}  // namespace

FrameText& FrameText::operator=(std::string_view text) {
  // Empty text is stored as a null pointer, so empty() is a null test and the common empty frame
  // text allocates nothing.
  char* made = nullptr;
  if (!text.empty()) {
    const size_t size = text.size();
    // One block holds the length as a size_t, then the characters, then a nul. Example: "hit"
    // takes sizeof(size_t) + 4 bytes.
    made = new char[sizeof size + size + 1];
    std::memcpy(made, &size, sizeof size);
    std::memcpy(made + sizeof size, text.data(), size);
    made[sizeof size + size] = '\0';
  }
  // The new block is filled before the old one is freed, so text may view this object's own
  // characters.
  delete[] text_;
  text_ = made;
  return *this;
}

size_t FrameText::size() const {
  size_t size = 0;
  // memcpy reads the stored length without treating the char block as a size_t object.
  if (text_) std::memcpy(&size, text_, sizeof size);
  return size;
}

std::string_view FrameText::view() const {
  // The characters start after the length prefix, and a null buffer views as empty.
  return text_ ? std::string_view(text_ + sizeof(size_t), size()) : std::string_view();
}

TextureData::~TextureData() { delete frame; }

TextureAtlasData::~TextureAtlasData() { dispose(); }
void TextureAtlasData::dispose() { delete_all(textureDataList); }
TextureData* TextureAtlasData::getTextureData(const std::string& name) const {
  return find_named(textureDataList, name);
}

TransformFrame::~TransformFrame() { delete color; }

Timeline::~Timeline() { dispose(); }
void Timeline::dispose() { delete_all(frameList); }

AnimationData::~AnimationData() { dispose(); }
void AnimationData::dispose() {
  // AnimationData is itself a Timeline, so its own frame list is freed as well as its timelines.
  Timeline::dispose();
  delete_all(timelineList);
  hideTimelineNameMap.clear();
}
TransformTimeline* AnimationData::getTimeline(const std::string& name) const {
  return find_named(timelineList, name);
}

SlotData::~SlotData() { dispose(); }
void SlotData::dispose() { delete_all(displayDataList); }

SkinData::~SkinData() { dispose(); }
void SkinData::dispose() { delete_all(slotDataList); }
SlotData* SkinData::getSlotData(const std::string& name) const { return find_named(slotDataList, name); }

BoneData::~BoneData() { dispose(); }
void BoneData::dispose() { delete_all(areaDataList); }

ArmatureData::~ArmatureData() { dispose(); }
void ArmatureData::dispose() {
  delete_all(areaDataList);
  delete_all(boneDataList);
  delete_all(skinDataList);
  delete_all(animationDataList);
}
BoneData* ArmatureData::getBoneData(const std::string& name) const { return find_named(boneDataList, name); }
SkinData* ArmatureData::getSkinData(const std::string& name) const {
  if (skinDataList.empty()) return nullptr;
  if (name.empty()) return skinDataList.front();
  return find_named(skinDataList, name);
}
AnimationData* ArmatureData::getAnimationData(const std::string& name) const {
  return find_named(animationDataList, name);
}

std::vector<size_t> ArmatureData::parentIndexes() const {
  name_table first;
  first.reset(boneDataList.size());
  // Names are read from the live list, because the table keeps only tags and positions.
  auto name_of = [this](uint32_t i) -> std::string_view { return boneDataList[i]->name; };
  for (size_t i = 0; i < boneDataList.size(); ++i) {
    // try_emplace keeps the first position for a repeated name. Example: bones root, arm (parent
    // root), root give parents noBone, 0, noBone.
    first.try_emplace(boneDataList[i]->name, static_cast<uint32_t>(i), name_of);
  }
  std::vector<size_t> parents(boneDataList.size(), noBone);
  for (size_t i = 0; i < boneDataList.size(); ++i) {
    const std::string& parent = boneDataList[i]->parent;
    // Roots and parent names that name no bone stay noBone.
    if (parent.empty()) continue;
    const uint32_t found = first.find(parent, name_of);
    if (found != name_table::npos) parents[i] = found;
  }
  return parents;
}

std::vector<int> ArmatureData::boneDepths() const { return boneDepths(parentIndexes()); }

std::vector<int> ArmatureData::boneDepths(const std::vector<size_t>& parents) const {
  // This is one more than the bone count, above any real chain length, so bones on a cycle or
  // leading into one sort after every acyclic bone.
  const int endless = static_cast<int>(boneDataList.size()) + 1;
  // 0: not known yet; -1: on the walk being followed.
  std::vector<int> depths(boneDataList.size(), 0);
  // walk is emptied at the end of every start, so one vector serves all starts.
  std::vector<size_t> walk;
  for (size_t start = 0; start < depths.size(); ++start) {
    if (depths[start] != 0) continue;
    // Follow the parents up to a root or a bone whose depth is known, then
    // number the walk back down; meeting the walk itself is a cycle, and
    // every bone on the walk leads into it.
    int depth = 0;
    for (size_t b = start; b != noBone; b = parents[b]) {
      if (depths[b] > 0) {
        depth = depths[b];
        break;
      }
      if (depths[b] < 0) {
        // Example: with x parented to y and y to x, starting at x the walk is x, y, then x is met
        // still marked -1, so both get endless.
        depth = endless;
        break;
      }
      depths[b] = -1;
      walk.push_back(b);
    }
    for (; !walk.empty(); walk.pop_back()) {
      // The clamp keeps bones above a cycle at endless instead of counting past it. Acyclic
      // example: root a, b under a, c under b give depths 1, 2, 3.
      depth = std::min(endless, depth + 1);
      depths[walk.back()] = depth;
    }
  }
  return depths;
}

bool ArmatureData::sortBone(const std::pair<int, BoneData*>& a, const std::pair<int, BoneData*>& b) {
  return a.first < b.first;
}

void ArmatureData::sortBoneDataList() { sortBoneDataList(boneDepths()); }

void ArmatureData::sortBoneDataList(const std::vector<int>& depths) {
  std::vector<std::pair<int, BoneData*>> sorted;
  sorted.reserve(boneDataList.size());
  // depths must have one entry per bone, in the current list order, as boneDepths returns them.
  for (size_t i = 0; i < boneDataList.size(); ++i) sorted.emplace_back(depths[i], boneDataList[i]);
  // stable_sort keeps file order among equal depths, since sortBone compares depth only; bones at
  // endless depth end up last.
  std::stable_sort(sorted.begin(), sorted.end(), sortBone);
  for (size_t i = 0; i < sorted.size(); ++i) boneDataList[i] = sorted[i].second;
}

DragonBonesData::~DragonBonesData() { dispose(); }
void DragonBonesData::dispose() { delete_all(armatureDataList); }
ArmatureData* DragonBonesData::getArmatureData(const std::string& name) const {
  return find_named(armatureDataList, name);
}

}  // namespace dragonBones
