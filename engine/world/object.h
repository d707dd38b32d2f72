// The scene-graph node: everything that is drawn or touched is a pObject or
// derives from it. A node owns its children, knows its parent, carries its
// placement (anchors, margins, position, offset, key point, size, scale,
// skew, angles, z), its render layer, colour and HSV adjustment, listeners
// per event code, an optional clip and per-node effect, and a name. It is
// at once an event handler and a render item of the layered queue.
//
// The passes over the tree (transform, update, render, hit test) live here
// too. Placement setters stamp the node from one process-wide counter; the
// transform pass recomputes a node only when its stamp, or an ancestor's, is
// newer than its last computation.
//
// Ownership: counted. A parent holds a counted reference to each child; the
// parent link is plain. A removed child goes on the deferred-release list,
// which the application empties at the end of every logic step, so a node
// removed during a pass stays valid until the step ends.
// Threads: main thread only. Units: design units, radians, frames.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/fcounter.h"
#include "foundation/math.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/event.h"
#include "world/render_queue.h"

namespace zelko {
class pValue;
}
namespace zelko::render {
class pRenderEffect;
}

namespace zelko::world {

class pWorld;

class pEventHandler : public script::pScriptable {
 public:
  virtual bool acceptFocus() { return false; }
  virtual pObject* getEventParent() { return nullptr; }
  virtual void setHandlerFlag(bool on) { handler_flag = on; }
  virtual bool getHandlerFlag() { return handler_flag; }
  virtual void handleEvent(pEvent*) {}
  virtual void worldToLocal(float&, float&) {}
  virtual void localToWorld(float&, float&) {}

  bool handler_flag = true;
};

// Flag word bits.
enum : uint32_t {
  of_align_x = 0xF,
  of_align_y = 0xF0,
  of_rotated = 0x100,
  of_need_sort = 0x200,
  of_self_show = 0x400,
  of_child_show = 0x800,
  of_clip = 0x1000,
  of_drag = 0x2000,
  of_event = 0x4000,
  of_event_self = 0x8000,
  of_mirrored = 0x10000,
  of_net_update = 0x20000,
};

// Anchor modes.
enum : int { ALIGN_LEFT = 1, ALIGN_CENTER = 2, ALIGN_RIGHT = 3, ALIGN_LEFT_RIGHT = 4 };
enum : int { ALIGN_TOP = 1, ALIGN_MIDDLE = 2, ALIGN_BOTTOM = 3, ALIGN_TOP_BOTTOM = 4 };

using pCursorMode = uint32_t;

class pObject : public pEventHandler, public pRenderItem {
 public:
  // How many levels a node may sit below the root of its tree. The passes
  // recurse once per level; the bound keeps them inside the main thread's
  // stack, sanitizer builds included.
  static constexpr int kMaxTreeDepth = 10000;

  pObject();
  ~pObject() override;

  // pEventHandler
  bool acceptFocus() override { return false; }
  pObject* getEventParent() override { return parent_; }
  void handleEvent(pEvent* event) override;
  void worldToLocal(float& x, float& y) override;
  void localToWorld(float& x, float& y) override;

  // Virtual operations of the node, in their order.
  virtual const char* className() { return "pObject"; }
  // Appends a child; false and a log line when child is this node or one
  // of its ancestors. Throws (a script error for a script) when the child
  // is null, has a parent already, or would sit deeper than kMaxTreeDepth.
  virtual bool addChild(pObject* child);
  // Removes a child, deferring its release; false when it is null or not
  // a child.
  virtual bool delChild(pObject* child);
  virtual void clearChild();
  virtual pObject* getParent() { return parent_; }
  virtual void setParent(pObject* parent);
  virtual float getX(bool world);
  virtual float getY(bool world);
  virtual float getZ(bool world);
  virtual float getCX(bool world);
  virtual float getCY(bool world);
  virtual float getKX() { return kx_; }
  virtual float getKY() { return ky_; }
  virtual float getWidth();
  virtual float getHeight();
  virtual void setPosition(float x, float y);
  virtual void move(float dx, float dy);
  virtual void setZ(int z);
  virtual void setRot(float a, float b, float c);
  virtual void setScale(float sx, float sy);
  virtual void setSkew(float a, float b);
  virtual void setColor(unsigned int argb) { color = argb; }
  virtual unsigned int getColor() { return color; }
  void getColorMultiply(float* h, float* s, float* v) override;
  void getColorAdd(float* h, float* s, float* v) override;
  virtual pValue* getHSVMul();
  virtual void setAlpha(unsigned int alpha);
  virtual void setAlphaRecursion(unsigned int alpha);
  virtual unsigned int getAlpha() { return color >> 24; }
  virtual void resortChild(pObject* child);
  virtual void setClipDraw(bool on);
  virtual bool isClipDraw() { return flags_ & of_clip; }
  virtual void show(bool on);
  virtual void showSelf(bool on);
  virtual void showChild(bool on);
  virtual bool isShow() { return flags_ & (of_self_show | of_child_show); }
  virtual bool isSelfShow() { return flags_ & of_self_show; }
  virtual bool isChildShow() { return flags_ & of_child_show; }
  virtual bool isAlwaysDraw() { return false; }
  virtual bool isInScreen();
  virtual void render(pRenderContext* rc);
  virtual void submitRenderItem(pRenderContext* rc);
  virtual bool update(float dt);
  virtual bool onUpdate(float) { return false; }
  virtual void updateTransform(bool recursive);
  virtual bool netUpdate(float dt);
  bool draw(pRenderQueue*, void*) override { return true; }
  virtual bool containsPoint(float lx, float ly);
  virtual pObject* hitTest(float x, float y);
  virtual pObject* hitTestChildren(float x, float y);
  virtual void addListener(unsigned int code, pEventListener* listener);
  virtual void removeListener(unsigned int code, pEventListener* listener);
  virtual void enableEvent(bool on);
  virtual void sortChildren();

  // Non-virtual script operations.
  // Truncated toward zero; a position a script made NaN reads as 0, one
  // beyond an int's range as the nearest int (converting it is undefined).
  // The size getters below read the same way.
  int getIntX(bool world) { return saturate<int>(getX(world)); }
  int getIntY(bool world) { return saturate<int>(getY(world)); }
  float getSX(bool) { return sx_; }
  float getSY(bool) { return sy_; }
  void setKeyPoint(float kx, float ky);
  int getAlignX();
  int getAlignY();
  void setAlignX(int mode);
  void setAlignY(int mode);
  float getRX() { return rx_; }
  float getRY() { return ry_; }
  void setRX(float v);
  void setRY(float v);
  float getOffsetX() { return offset_x_; }
  float getOffsetY() { return offset_y_; }
  void setOffsetX(float v);
  void setOffsetY(float v);
  int getRenderLayer() { return effective_layer_; }
  int getSelfRenderLayer();
  // The own layer; the node is stamped so the effective layer follows at
  // the next transform pass.
  void setRenderLayer(int layer);
  void setSize(float w, float h);
  void setHSVAdd(float h, float s, float v);
  void setHSVMutiply(float h, float s, float v);
  void setHSVMutiplyRecursion(float h, float s, float v);
  void enableDrag(bool on);
  bool canDrag() { return flags_ & of_drag; }
  float getRot(bool) { return angle_z_; }
  int getIntWidth() { return saturate<int>(getWidth()); }
  int getIntHeight() { return saturate<int>(getHeight()); }
  pWorld* getWorld();
  const char* getName() { return name_.empty() ? nullptr : name_.c_str(); }
  void setName(const char* name) { name_ = name ? name : ""; }
  void enableEventSelf(bool on);
  bool isEnableEvent() { return flags_ & of_event; }
  void handleKeyboard();
  int childrenCount() { return static_cast<int>(children_.size()); }
  pObject* firstChild();
  pObject* nextChild(pObject* child);
  void bringTop();
  pValue* getLocalCoord(float x, float y);
  pValue* getWorldCoord(float x, float y);
  void setRenderEffect(const char* vertex_file, const char* pixel_file);
  void setNetUpdate(bool on);
  void setCoverBox(float x, float y, float w, float h);

  // Engine operations.
  static void updateTransformTree(pObject* node, bool recursive);
  // Whether the node's rectangle meets a clip-stack rectangle.
  bool isInClip(const clip_rect& rect);
  static void pushRelease(pObject* node);
  // Releases every node on the deferred list.
  static void flushReleaseList();
  static size_t releaseListSize();
  // The counter placement setters stamp from.
  static int64_t nextStamp();
  void stamp() { stamp_ = nextStamp(); }

  const std::vector<pPtr<pObject>>& children() const { return children_; }
  uint32_t flags() const { return flags_; }
  const pMatrix& worldMatrix() const { return world_; }
  const pMatrix& inverseMatrix() const { return inverse_; }
  float computedX() const { return cx_; }
  float computedY() const { return cy_; }
  int64_t modificationStamp() const { return stamp_; }
  // Levels between this node and the root of its tree (0 for a root).
  int32_t depth() const { return depth_; }
  int64_t computedStamp() const { return computed_stamp_; }
  pRenderClipPush* clipItem() const { return clip_item_; }
  render::pRenderEffect* renderEffect() const { return effect_.get(); }
  int32_t effectStartFrame() const { return effect_start_frame_; }
  bool hasListeners(uint32_t code) const { return listeners_.count(static_cast<int32_t>(code)) != 0; }
  // How many times this node's matrices were computed (for tests and the
  // benchmark).
  uint32_t recomputeCount() const { return recompute_count_; }
  int32_t last_click_frame = 0;

  fcounter_of<pObject> counter;
  pCursorMode cursorMode = 1000;

 protected:
  // The deferred-release scratch stack of the update pass.
  bool isAncestorOf(const pObject* node) const;
  // Levels of the subtree below this node (0 for a leaf).
  int32_t subtreeHeight() const;
  // Gives every node below this one its depth counted from this node's.
  void spreadDepth();
  void markSort() { flags_ |= of_need_sort; }
  void pack_hsv_multiply();
  void pack_hsv_add();
  // Brings this node and its ancestors up to date (world queries).
  void refresh_transform() { updateTransform(true); }
  float worldOrigin(int component);

  pObject* parent_ = nullptr;
  // Exact while the node is in a tree whose root was attached or is the
  // node itself; inside a detached subtree it may still count the levels
  // above the old attachment (never fewer than the true depth).
  int32_t depth_ = 0;
  std::vector<pPtr<pObject>> children_;
  float cx_ = 0, cy_ = 0;
  float z_ = 0;
  float angle_x_ = 0, angle_y_ = 0, angle_z_ = 0;
  float sx_ = 1, sy_ = 1;
  float skew_x_ = 0, skew_y_ = 0;
  float kx_ = 0, ky_ = 0;
  float width_ = 10, height_ = 10;
  float offset_x_ = 0, offset_y_ = 0;
  float x_ = 0, rx_ = 0, y_ = 0, ry_ = 0;
  pMatrix world_;
  pMatrix inverse_;
  int64_t stamp_;
  int64_t computed_stamp_ = 0;
  int16_t layer_ = 0;
  int16_t effective_layer_ = 0;
  uint32_t flags_ = 0xCC11;
  pRenderClipPush* clip_item_ = nullptr;  // owned
  std::string name_;
  std::map<int32_t, std::vector<pPtr<pEventListener>>> listeners_;
  float hsv_mul_[4] = {1, 1, 1, 1};
  float hsv_add_[4] = {0, 0, 0, 1};
  pPtr<render::pRenderEffect> effect_;
  int32_t effect_start_frame_ = 0;
  float cover_x_ = 0, cover_y_ = 0, cover_w_ = 0, cover_h_ = 0;
  uint32_t recompute_count_ = 0;
};

// The screen (design units) culling and clip tests compare against; the
// context sets it for each frame.
void set_culling_screen(float width, float height);

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pEventHandler, void)
ZELKO_SCRIPT_CLASS(zelko::world::pObject, void)
