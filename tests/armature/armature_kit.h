// An engine armature factory filled from fixture texts (no files), and a
// listener that records the events an armature dispatches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "armature/armature_factory.h"
#include "armature/event_dispatcher.h"
#include "armature/skeleton_fixture.h"
#include "foundation/math.h"
#include "world/object.h"

namespace zelko::test {

// The skeleton is added only if it parsed. The atlas is built from the texture names and given a
// texture object for its image path, and both are stored under the same name.
struct armature_kit {
  armature_kit(const std::string& skeleton, const std::vector<std::string>& textures, const std::string& name = "hero") {
    math_init();
    factory = std::make_unique<armature::pArmatureFactory>();
    dragonBones::DragonBonesData* data = parse_skeleton(skeleton);
    if (data) factory->addSkeletonData(data, name);
    auto* atlas = new armature::pTextureAtlas(parse_atlas(xml_atlas(textures, name)), "armature:hero/texture.png");
    atlas->texture = pPtr<world::pTexture>(new world::pTexture("armature:hero/texture.png"));
    factory->addTextureAtlas(atlas, name);
  }
  ~armature_kit() {
    // The factory goes first, then the release list is flushed, so that objects the factory's
    // teardown queued for release are freed before the kit is gone.
    factory.reset();
    world::pObject::flushReleaseList();
  }
  std::unique_ptr<armature::pArmatureFactory> factory;
};

// Records each event's type and name in arrival order. It then calls on_event, if set, which lets
// a test act from inside the dispatch.
struct event_log : armature::pEventListener {
  void onArmatureEvent(const char* type, dragonBones::EventData* event) override {
    types.emplace_back(type);
    names.push_back(event->name);
    if (on_event) on_event(type, event);
  }
  int count(const std::string& type) const {
    int n = 0;
    // Adds one for each recorded type equal to the one asked for.
    for (const auto& t : types) n += t == type;
    return n;
  }
  std::vector<std::string> types;
  std::vector<std::string> names;
  std::function<void(const std::string&, dragonBones::EventData*)> on_event;
};

inline void listen(armature::pArmature* armature, event_log& log) {
  // The cast is to the engine's dispatcher, whose setListener takes the log.
  static_cast<armature::pEventDispatcher*>(armature->getEventDispatcher())->setListener(&log);
}

}  // namespace zelko::test
