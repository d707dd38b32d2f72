// The map scene and the path it finds, as scripts see them.
#include "foundation/scripting/registration.h"
#include "world/map/char_base.h"
#include "world/map/scene.h"

namespace zelko::world {
namespace {

// Registers map_path with exactly three methods, size, getX and getY, so scripts reach a found
// path only through these reads.
void bind_map_path(script::registrar& r) {
  r.cls<map_path>()
      .member<&map_path::size>("size")
      .member<&map_path::getX>("getX")
      .member<&map_path::getY>("getY");
}

// Binds the scene for scripts; getWidth, getHeight and clearChild are named through pObject and
// bound with virtual_member, while every other method is taken from pScene itself.
void bind_pScene(script::registrar& r) {
  using S = pScene;
  // Each script-visible name is the C++ member name unchanged, so scripts call the same spellings
  // the engine uses.
  r.cls<S>()
      .creator()
      .member<&S::get_grid_width>("get_grid_width")
      .member<&S::get_grid_height>("get_grid_height")
      .virtual_member<&pObject::getWidth>("getWidth")
      .virtual_member<&pObject::getHeight>("getHeight")
      .member<&S::getResid>("getResid")
      .member<&S::getVisibleWidth>("getVisibleWidth")
      .member<&S::getVisibleHeight>("getVisibleHeight")
      .member<&S::get_grid_pos>("get_grid_pos")
      .member<&S::get_pixel_pos>("get_pixel_pos")
      .member<&S::setResid>("setResid")
      .member<&S::addPlayer>("addPlayer")
      .member<&S::delPlayer>("delPlayer")
      .member<&S::clear_players>("clear_players")
      .virtual_member<&pObject::clearChild>("clearChild")
      .member<&S::setupCamera>("setupCamera")
      .member<&S::moveToPlayer>("moveToPlayer")
      .member<&S::moveToPosition>("moveToPosition")
      .member<&S::getViewCenter>("getViewCenter")
      .member<&S::set_viewport_size>("set_viewport_size")
      .member<&S::get_viewport_size>("get_viewport_size")
      .member<&S::get_viewport_scale>("get_viewport_scale")
      .member<&S::clear>("clear")
      .member<&S::findPath>("findPath")
      .member<&S::loadCfg>("loadCfg")
      .member<&S::isLoading>("isLoading")
      .member<&S::isPause>("isPause")
      .member<&S::isBlock>("isBlock");
}

}  // namespace
}  // namespace zelko::world

namespace zelko::world {

// This file's registration slots; the subsystem's install function calls it.
void fill_scene_slots(script::script_api& api) {
  // Each slot is keyed by the class's fully qualified C++ name and filled with the function that
  // binds it; the bind functions sit in an anonymous namespace, so these calls are their only use
  // outside this file.
  api.fill("zelko::world::map_path", zelko::world::bind_map_path);
  api.fill("zelko::world::pScene", zelko::world::bind_pScene);
}

}  // namespace zelko::world
