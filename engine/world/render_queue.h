// The layered render queue: the scene's render pass queues render items into
// ten layers; flush draws the layers from 0 to 9, each in queueing order.
// The queue owns the drawing resources every drawable shares (a unit quad
// mesh, a 2x2 white texture, eight standard effects, the design projection)
// and a clip stack that clip items push and pop while the flush runs, so a
// clip applies to the items drawn between its push and its pop.
//
// Drawing the standard quad with the standard or clip effect is the common
// case (sprites, plain pictures): while the flush runs, consecutive such
// draws that share texture, effect and clip (the quad's blend is fixed) are
// merged: their corners are placed on the CPU with the same arithmetic the
// vertex shader uses and drawn as one mesh, with the same pixels as one draw
// each. The merged draw goes out before anything else reaches the target: a
// draw the queue cannot merge, a drawable asking for the target
// (currentTarget), a clip change, or the end of the flush. A drawable that
// rewrites a texture's content during its draw asks for the target first.
//
// Ownership: queued items are not counted; whoever queues an item keeps it
// alive until the flush (the context's frame queues and flushes with no
// script in between). The queue's resources belong to the render server in
// the engine context and must go before it does.
// Threads: main thread only. Units: design units (window points divided by
// the window's scale) for clip rectangles given by nodes; normalised device
// coordinates on the clip stack; colours 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math.h"
#include "foundation/ref.h"
#include "render/render_server.h"
#include "world/quad_mesh.h"

namespace zelko::world {

class pRenderQueue;
struct queue_node;

// Something the queue can draw.
class pRenderItem {
 public:
  pRenderItem() = default;
  pRenderItem(const pRenderItem&) = default;
  pRenderItem& operator=(const pRenderItem&) = default;
  virtual ~pRenderItem() = default;

  // Draws the item; param is what was queued with it.
  virtual bool draw(pRenderQueue* queue, void* param) = 0;
  virtual bool isVisible() { return true; }
  virtual void getColorMultiply(float* r, float* g, float* b) {
    *r = 1;
    *g = 1;
    *b = 1;
  }
  virtual void getColorAdd(float* r, float* g, float* b) {
    *r = 0;
    *g = 0;
    *b = 0;
  }
  // How many sequence keys the item takes.
  virtual int getQueueSlots() { return 1; }

  // The sequence key x 1000 (drawables that want a depth use it).
  int32_t getQueueDepth() const { return sequence_key * 1000; }

  uint32_t color = 0xFFFFFFFF;
  uint32_t hsv_multiply = 0xFFFFFFFF;  // packed h, s, v x 255
  uint32_t hsv_add = 0x646464;         // packed h, s, v x 100 + 100
  int32_t sequence_key = 0;            // draw-order key of the latest queueing
  queue_node* queued = nullptr;        // node of the latest queueing, cleared when drawn
};

// An item's hsv multiply and add in the form drawMesh takes them.
struct hsv_tint {
  float mul[4] = {1, 1, 1, 1};
  float add[4] = {0, 0, 0, 1};
};
inline hsv_tint hsv_tint_of(pRenderItem* item) {
  hsv_tint t;
  item->getColorMultiply(&t.mul[0], &t.mul[1], &t.mul[2]);
  item->getColorAdd(&t.add[0], &t.add[1], &t.add[2]);
  return t;
}

// One entry of the clip stack. kind: 0 nothing passes, 1 the rectangle, 2
// everything.
struct clip_rect {
  int32_t kind = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The intersection rule of the clip stack: an empty side gives empty, an
// everything side gives the other, two rectangles their overlap when it has
// area (else empty).
clip_rect intersect_clip(const clip_rect& a, const clip_rect& b);

// Pushes its rectangle (in world design units when kind 1) onto the clip
// stack while the flush draws it.
class pRenderClipPush : public pRenderItem {
 public:
  bool draw(pRenderQueue* queue, void* param) override;
  clip_rect rect;
};

// Pops the last clip; one shared instance serves every node.
class pRenderClipPop : public pRenderItem {
 public:
  bool draw(pRenderQueue* queue, void* param) override;
  static pRenderClipPop instance;
};

// What a render pass carries into every node's render and draw.
struct pRenderContext {
  pRenderQueue* queue = nullptr;
  int32_t base_layer = 5;
  float scale_x = 1;
  float scale_y = 1;
};

struct queue_node {
  pRenderItem* item = nullptr;
  void* param = nullptr;
  queue_node* next = nullptr;
  int32_t key = 0;
};

class pRenderQueue {
 public:
  static constexpr int layer_count = 10;
  static constexpr int block_size = 1024;
  enum effect_id { std_effect, skin_effect, hsv_effect, clip_effect, simple_effect, text_effect,
                   alphatex_effect, gaussblur_effect, effect_count };

  pRenderQueue();
  ~pRenderQueue();
  pRenderQueue(const pRenderQueue&) = delete;
  pRenderQueue& operator=(const pRenderQueue&) = delete;

  // The screen the projection and the clip normalisation use: design size
  // and pixels per design unit (the context sets them before each frame).
  void setScreen(float width, float height, float scale_x, float scale_y);

  // Makes the mesh, the white texture and the eight effects through the
  // render server of the engine context; nothing without one.
  void createStdResources();
  // Refills the white texture and the mesh when they lost their content.
  void restoreStdResources();
  // Every queued node back to its layer's free list; item count 0.
  void recycle();
  // Target, projection, resources and a clip stack of the whole screen.
  bool begin(render::render_target* target);
  // Queues item at layer (above 9 or negative: 9).
  void add(uint32_t layer, pRenderItem* item, void* param);
  // Draws every layer when anything was queued; the running key restarts.
  void flush(render::render_target* target);
  // One draw of mesh (the standard quad when null) with texture (white when
  // null); effect null picks the hsv, standard or clip effect.
  void drawMesh(const pMatrix& matrix, render::pRenderMesh* mesh, render::pRenderTexture* texture,
                uint32_t argb, render::pRenderEffect* effect, const float* hsv_multiply,
                const float* hsv_add);

  // Draws the merged quads now; nothing when none wait.
  void drawMerged();
  // Quads the current merge holds (for tests).
  size_t mergedQuads() const { return merged_count_ / 4; }
  // Merging on or off for later flushes (on by default; tests compare both).
  void setMerging(bool on) { merge_enabled_ = on; }

  const clip_rect& getClipRect() const { return clip_stack_.back(); }
  size_t clipDepth() const { return clip_stack_.size(); }
  bool isClipActive() const { return clip_active_; }
  void pushClip(const clip_rect& rect);
  void popClip();

  pPtr<render::pRenderEffect> getStdEffect() { return effects_[std_effect]; }
  pPtr<render::pRenderEffect> getHsvEffect() { return effects_[hsv_effect]; }
  pPtr<render::pRenderEffect> getClipEffect() { return effects_[clip_effect]; }
  pPtr<render::pRenderEffect> getTextEffect() { return effects_[text_effect]; }
  pPtr<render::pRenderEffect> getAlphaTexEffect() { return effects_[alphatex_effect]; }
  render::pRenderEffect* effect(effect_id id) const { return effects_[id].get(); }

  const pMatrix& getProjection() const { return projection_; }
  int32_t itemCount() const { return item_count_; }
  int32_t runningKey() const { return running_key_; }
  // The target of the frame, for drawables that draw on it themselves: the
  // merged quads go first, so what they draw next lands above them.
  render::render_target* currentTarget() {
    if (merged_count_ != 0) drawMerged();
    return target_;
  }
  float screenWidth() const { return screen_w_; }
  float screenHeight() const { return screen_h_; }

  // The items of a layer in queueing order (for tests and the overlay).
  std::vector<pRenderItem*> layerItems(int layer) const;

 private:
  struct layer {
    queue_node* free = nullptr;
    queue_node* head = nullptr;
    queue_node* tail = nullptr;
  };

  queue_node* take_node(layer& l);
  // Adds the standard quad under matrix to the merge; false when it cannot
  // be merged (a projective matrix).
  bool mergeQuad(const pMatrix& matrix, render::pRenderTexture* texture, uint32_t argb,
                 render::pRenderEffect* effect);

  pPtr<render::pRenderMesh> mesh_;
  pPtr<render::pRenderTexture> white_;
  layer layers_[layer_count];
  std::vector<queue_node*> blocks_;
  int32_t item_count_ = 0;
  render::render_target* target_ = nullptr;
  pPtr<render::pRenderEffect> effects_[effect_count];
  pMatrix projection_;
  int32_t running_key_ = 0;
  std::vector<clip_rect> clip_stack_;
  bool clip_active_ = false;
  render::pRenderServer* server_ = nullptr;
  // The merge: quads placed in device coordinates, and what they share.
  bool merge_enabled_ = true;
  bool merging_ = false;  // while the flush draws its items
  // Vertices of the waiting quads, written in place: the storage is sized
  // once for a full merge and kept from frame to frame.
  std::vector<quad_vertex> merged_;
  size_t merged_count_ = 0;
  pPtr<render::pRenderTexture> merged_texture_;
  render::pRenderEffect* merged_effect_ = nullptr;
  float merged_box_[4] = {};
  pPtr<render::pRenderMesh> merge_mesh_;
  float screen_w_ = 1024, screen_h_ = 768, scale_x_ = 1, scale_y_ = 1;
};

}  // namespace zelko::world
