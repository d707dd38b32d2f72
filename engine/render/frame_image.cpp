/*
 * Keeps one registered loader and makes frame images through it, answering null while none is
 * registered.
 */
#include "render/frame_image.h"

namespace zelko::render {

namespace {
frame_image_loader g_loader = nullptr;
}

void set_frame_image_loader(frame_image_loader loader) { g_loader = loader; }

pPtr<pFrameImage> load_frame_image(const char* name) { return g_loader ? g_loader(name) : nullptr; }

}  // namespace zelko::render
