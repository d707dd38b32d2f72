// Windows that draw pixels they shape themselves. pCirclesWnd paints filled
// circles into its own RGBA texture, which other windows can use as an
// alpha mask; pScratchWnd is a scratch card, a grey cover that the finger
// erases along its path with a scratching sound, reporting the fraction
// still covered.
//
// Ownership: counted nodes holding their pixels and render textures
// counted (and the scratch window its sound).
// Threads: main thread only. Units: pixels of the window's texture, one per
// design unit of its size when it was made.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "gui/window.h"
#include "render/render_server.h"

namespace zelko::gui {

class pCirclesWnd : public pWindow {
 public:
  struct circle {
    float x, y, radius, previous;
    bool painted = false;  // painted by an earlier saveChange
  };

  // Sets the paint colour (0xAARRGGBB); the node's colour stays.
  void setColor(unsigned int argb) override;
  // Its own render item, drawn from the painted texture.
  void submitRenderItem(world::pRenderContext* rc) override { world::pObject::submitRenderItem(rc); }
  bool draw(world::pRenderQueue* queue, void* param) override;
  pPtr<render::pRenderTexture> getMaskTexture() override { return texture_; }

  // Sizes the node and makes pixels and texture of that size (sizes below 1
  // or above 4096 are refused).
  void initialize(float width, float height);
  int addCircle(float x, float y, float radius);
  bool changeCircle(int id, float radius);
  // Paints the circles into the transparent pixels and uploads them.
  void saveChange();

  const std::map<int32_t, circle>& circles() const { return circles_; }
  render::pTextureData* pixels() const { return pixels_.get(); }
  render::pRenderTexture* texture() const { return texture_.get(); }
  bool isDirty() const { return dirty_; }
  uint32_t paintColor() const;

  fcounter_of<pCirclesWnd> circles_counter;

 private:
  pPtr<render::pRenderTexture> texture_;
  pPtr<render::pTextureData> pixels_;
  bool dirty_ = false;
  std::map<int32_t, circle> circles_;
  int32_t last_id_ = 0;
  uint8_t paint_[4] = {255, 255, 255, 255};
};

class pScratchWnd : public pWindow {
 public:
  void handleEvent(world::pEvent* event) override;
  void submitRenderItem(world::pRenderContext* rc) override { world::pObject::submitRenderItem(rc); }
  bool draw(world::pRenderQueue* queue, void* param) override;

  // Covers the window (its size truncated) in grey; false for a window
  // without area or above 4096 on a side.
  bool initScratch(int radius);
  // The fraction still covered: 1 after initScratch, 0 before.
  float getScratchPercent();

  // One scratch at an absolute point; end closes the stroke.
  void scratch(float ax, float ay, bool end);
  void markDrawn() { drawn_ = true; }

  render::pTextureData* pixels() const { return pixels_.get(); }
  int32_t covered() const { return covered_; }
  int32_t total() const { return total_; }
  bool isDrawn() const { return drawn_; }

  fcounter_of<pScratchWnd> scratch_counter;

 private:
  void stamp(uint8_t* bits, int pitch, int W, int H, int cx, int cy, bool* changed);

  pPtr<render::pRenderTexture> texture_;
  pPtr<render::pTextureData> pixels_;
  int32_t radius_ = 0;
  bool drawn_ = false;
  int32_t covered_ = 0;
  int32_t total_ = 0;
  float last_x_ = 0, last_y_ = 0;
  pPtr<pRef> sound_;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pCirclesWnd, zelko::gui::pWindow)
ZELKO_SCRIPT_CLASS(zelko::gui::pScratchWnd, zelko::gui::pWindow)
