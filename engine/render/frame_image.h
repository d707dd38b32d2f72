// A shared image whose frames are render textures: what image fonts draw
// from. The world's texture implements it; render only sees this interface,
// and the world registers the loader that makes one from a virtual path.
//
// Ownership: counted through add_ref/release_ref, which forward to the
// implementing object's own count (pPtr<pFrameImage> works as any handle).
// Threads: main thread only.
#pragma once

#include "foundation/ref.h"
#include "render/render_server.h"

namespace zelko::render {

class pFrameImage {
 public:
  virtual void add_ref() = 0;
  virtual void release_ref() = 0;
  // The render texture of frame index, counted; while the image is not
  // loaded it starts a load and returns null.
  virtual pPtr<pRenderTexture> getRenderTexture(int index) = 0;

 protected:
  ~pFrameImage() = default;
};

// Makes (or finds) the shared image of a virtual path or URL; null for a name
// that does not exist. Registered by the layer that implements the images.
using frame_image_loader = pPtr<pFrameImage> (*)(const char* name);
void set_frame_image_loader(frame_image_loader loader);
// The registered loader's image of name; null when no loader is registered.
pPtr<pFrameImage> load_frame_image(const char* name);

}  // namespace zelko::render
