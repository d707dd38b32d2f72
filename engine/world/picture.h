// A textured rectangle a node draws as part of itself: the face of a window
// and of the widgets built on it. Not a scene node: its owner places it in
// the owner's local space and draws it from the owner's draw. It shows a
// plain texture or one frame of a texture pack, optionally masked by an
// alpha texture, optionally cut into a nine-slice whose borders keep their
// size when the rectangle stretches, optionally restricted to a part of the
// texture. It builds its own mesh when the plain unit quad does not do.
//
// Ownership: counted; its owner holds it. It holds its texture, alpha
// texture, pack frame and mesh. It is a member of the world's picture cache
// (the bytes of its mesh), which may unload the mesh; the next draw makes it
// again.
// Threads: main thread only. Units: design units for the rectangle and the
// split size (which is also the border in texels); texture coordinates 0..1
// for the texture rectangle; colours 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/math.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/cache.h"
#include "world/render_queue.h"
#include "world/texture.h"
#include "world/texture_pack.h"

namespace zelko::world {

class pObject;

class pPicture : public script::pScriptable, public pRenderItem, public pCacheItem {
 public:
  enum : uint8_t { split_x = 1, split_y = 2, geometry_changed = 4 };

  // Joins the world's picture cache when a world exists.
  pPicture();
  ~pPicture() override;

  // Draws the picture for owner (nothing when owner is null); true.
  virtual bool draw(pRenderQueue* queue, pObject* owner);
  void reload() override {}
  // Releases the mesh; the next draw builds it again.
  void unload() override;
  bool isUnloadable() override { return mesh_ != nullptr; }
  // The render item's draw: param is the owner node.
  bool draw(pRenderQueue* queue, void* param) override;

  // Script operations.
  // Shows the pack frame of that name, else the texture of that name (a log
  // line when there is neither); null shows nothing.
  void setTexturePath(const char* name);
  const char* getTexturePath();
  void setAlphaTexturePath(const char* name);
  void lockTexture();
  void setHSVAdd(float h, float s, float v);
  void setHSVMutiply(float h, float s, float v);
  bool isXSplit() { return flags_ & split_x; }
  bool isYSplit() { return flags_ & split_y; }
  float getSplitSize() { return split_size_; }
  void setXSplit(bool on) { setSplit(split_x, on); }
  void setYSplit(bool on) { setSplit(split_y, on); }
  void setSplitSize(float size);
  void setAlpha(unsigned int alpha);

  // Engine operations of the widgets.
  void setPosition(float x, float y);
  void setSize(float w, float h);
  void setColor(uint32_t argb) { color = argb; }
  uint32_t getColor() const { return color; }
  void setAlphaRenderTexture(pPtr<render::pRenderTexture> texture) { alpha_render_ = texture; }
  void setTextureRect(const pRect& rect);

  const pRect& rect() const { return rect_; }
  const pRect& textureRect() const { return texture_rect_; }
  pTexture* texture() const { return texture_.get(); }
  pSubTexture* packFrame() const { return frame_.get(); }
  render::pRenderMesh* mesh() const { return mesh_.get(); }
  uint8_t flags() const { return flags_; }
  float imageWidth() const { return image_w_; }
  float imageHeight() const { return image_h_; }

  // Writes the mesh's vertices for an image of a x b (what draw does after
  // the loads); false when the plain unit quad is drawn instead or the
  // vertex lock failed.
  bool buildMesh(float a, float b);

 private:
  void setSplit(uint8_t bit, bool on);
  void releaseMesh();

  pRect rect_;
  float image_w_ = 0, image_h_ = 0;
  pRect texture_rect_{0, 0, 1, 1};
  pPtr<pTexture> texture_;
  pPtr<pTexture> alpha_texture_;
  pPtr<render::pRenderTexture> alpha_render_;
  pPtr<pSubTexture> frame_;
  std::string texture_path_;
  float split_size_ = 10.0f;
  uint8_t flags_ = 0;
  pPtr<render::pRenderMesh> mesh_;
  uint32_t mesh_quads_ = 0;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pPicture, void)
