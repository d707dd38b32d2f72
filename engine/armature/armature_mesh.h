// Batches an armature's display nodes into one indexed quad mesh: the
// nodes under the display container are brought up to date and collected in
// drawing order, and each writes its quad; the owner (the armature
// character) then draws the mesh once with the atlas texture.
//
// The mesh is kept by the caller between frames and made anew only when it
// has too few quads; spare quads stay zero (empty). At most
// kMaxArmatureQuads quads are batched (16-bit indices).
// Threads: main thread, with the render server's context current.
#pragma once

#include "foundation/ref.h"
#include "render/render_server.h"
#include "world/object.h"

namespace zelko::armature {

constexpr int kMaxArmatureQuads = 16383;

// Fills mesh (creating or replacing it through server) with the quads of
// the armature nodes under container, uv measured against a texture of the
// given size. Returns the number of quads written; 0 when there is nothing
// to draw or a lock failed (an index lock failure drops the mesh).
int fillArmatureMesh(world::pObject* container, render::pRenderServer* server, pPtr<render::pRenderMesh>& mesh,
                     float textureWidth, float textureHeight);

}  // namespace zelko::armature
