/*
 * Fills the script API with the character, armature character, scene and action slots, then
 * installs a scene-root maker built on pScene and hands pArmatureChar's type name to the debug
 * overlay.
 */
#include "world/map/map_install.h"

#include <typeinfo>

#include "foundation/scripting/registration.h"
#include "world/map/armature_char.h"
#include "world/map/scene.h"
#include "world/render_debug.h"
#include "world/scene_root.h"

namespace zelko::world {

// Defined beside the classes they register.
void fill_action_slots(script::script_api& api);
void fill_armature_char_slots(script::script_api& api);
void fill_character_slots(script::script_api& api);
void fill_scene_slots(script::script_api& api);

void install_map(script::script_api& api) {
  fill_character_slots(api);
  fill_armature_char_slots(api);
  fill_scene_slots(api);
  fill_action_slots(api);
  // The maker's callbacks create a new pScene, view it as a pObject node, and forward pause
  // changes to setPause.
  scene_root_maker maker;
  maker.make = [] { return new pScene(); };
  maker.as_node = [](pScene* s) -> pObject* { return s; };
  maker.set_pause = [](pScene* s, bool on) { s->setPause(on); };
  setSceneRootMaker(maker);
  debug::setCharacterTypeName(typeid(pArmatureChar).name());
}

}  // namespace zelko::world
