// The skeleton and texture-atlas readers on arbitrary text (character files
// may be downloaded): every input parses or is refused, nothing loops or
// reads outside it; a skeleton that parses is built into armatures whose
// animations are played for a few steps, so the runtime meets the data's
// extremes too (zero lengths, huge counts, odd scales).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "armature/animation.h"
#include "armature/armature_factory.h"
#include "armature/xml_data_parser.h"
#include "foundation/log.h"
#include "foundation/math.h"
#include "world/object.h"

namespace {
void quiet(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (zelko::math_init(), zelko::log_set_sink(quiet, nullptr), true);
  (void)ready;
  // An exact-size heap copy, so a read past the end is caught.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) __builtin_memcpy(text.get(), data, size);

  dragonBones::XMLDataParser parser;
  delete parser.parseTextureAtlasText(text.get(), size, "fuzz");
  dragonBones::DragonBonesData* skeleton = parser.parseSkeletonText(text.get(), size, "fuzz");
  if (!skeleton) return 0;
  {
    zelko::armature::pArmatureFactory factory;
    factory.addSkeletonData(skeleton, "fuzz");
    for (size_t a = 0; a < skeleton->armatureDataList.size() && a < 4; ++a) {
      std::unique_ptr<zelko::armature::pArmature> armature(factory.build(skeleton->armatureDataList[a]->name));
      if (!armature) continue;
      const auto names = armature->getAnimation()->getAnimationList();
      for (size_t i = 0; i < names.size() && i < 4; ++i) {
        armature->getAnimation()->gotoAndPlay(names[i], static_cast<int>(i) - 1, 0, "", 3, true, true, 0.05f,
                                              i == 2 ? 0.0f : -1.0f);
        for (int step = 0; step < 6; ++step) armature->advanceTime(0.07f);
        armature->getBoundingBox();
      }
    }
  }
  zelko::world::pObject::flushReleaseList();
  return 0;
}
