// The world's scene root is a map scene, a class of a floor above the
// world. The map scene's unit fills this maker when the engine loads; the
// world makes its scene root through it and answers the scripts'
// getSceneRoot and pauseScene with it. Without a maker the scene root is a
// plain node.
//
// Threads: main thread only (the maker is set by a static initialiser).
#pragma once

#include "foundation/scripting/proc_info.h"
#include "world/object.h"

namespace zelko::world {

class pScene;

struct scene_root_maker {
  pScene* (*make)() = nullptr;            // a new scene, count 0
  pObject* (*as_node)(pScene*) = nullptr;
  void (*set_pause)(pScene*, bool) = nullptr;
};

void setSceneRootMaker(const scene_root_maker& maker);
// Null while nobody set one.
const scene_root_maker* sceneRootMaker();

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pScene, zelko::world::pObject)
