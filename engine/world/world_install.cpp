/*
 * Fills the script API with the world's script classes by calling each slot-filling function
 * declared below, each defined beside the classes it registers. It then points render's
 * frame-image loader at pTexture::loadTexture, so an image font that asks for an image by name
 * gets a world texture. Call it once, before the API is used.
 */
#include "world/world_install.h"

#include "foundation/scripting/registration.h"
#include "render/frame_image.h"
#include "world/texture.h"

namespace zelko::world {

// Defined beside the classes they register.
void fill_context_slots(script::script_api& api);
void fill_event_slots(script::script_api& api);
void fill_object_slots(script::script_api& api);
void fill_picture_slots(script::script_api& api);
void fill_sprite_slots(script::script_api& api);
void fill_text_slots(script::script_api& api);
void fill_texture_pack_slots(script::script_api& api);
void fill_texture_slots(script::script_api& api);

void install_world(script::script_api& api) {
  fill_object_slots(api);
  fill_texture_slots(api);
  fill_context_slots(api);
  fill_texture_pack_slots(api);
  fill_event_slots(api);
  fill_picture_slots(api);
  fill_sprite_slots(api);
  fill_text_slots(api);
  // Image fonts load their images as world textures.
  render::set_frame_image_loader(
      [](const char* name) -> pPtr<render::pFrameImage> { return pTexture::loadTexture(name); });
}

}  // namespace zelko::world
