// The base of the interface widgets: a node with a visual state that
// follows the pointer, a picture control that draws its face and a text
// control that shows its caption. pBatchWindow draws a whole subtree of
// batch windows as one mesh of quads cut from a texture pack;
// pCircleRectWindow is a batch window with a circular screen test.
//
// Ownership: counted nodes. A window holds its picture control (not a
// child node) and its text control (a child) counted; a batch window holds
// its pack, its cached frame and its mesh.
// Threads: main thread only. Units: design units; texels for the batch
// window's sample offset; a fraction of the window's size for its vertex
// offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/fcounter.h"
#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/object.h"
#include "world/picture.h"
#include "world/text.h"
#include "world/texture_pack.h"

namespace zelko::gui {

// State bits.
enum : uint8_t {
  ws_visual = 0x03,    // 0 normal, 1 pointer over, 2 pressed, 3 disabled
  ws_over = 0x10,      // the pointer is over the window
  ws_pressed = 0x20,   // the window is pressed
  ws_enabled = 0x40,
  ws_kept = 0x80,      // kept unchanged by the window
};

class pWindow : public world::pObject {
 public:
  pWindow();
  ~pWindow() override;

  const char* className() override { return "pWindow"; }
  bool acceptFocus() override { return true; }
  void handleEvent(world::pEvent* event) override;
  // Removes every child, then releases the text control.
  void clearChild() override;
  // The picture control tinted with the window's colour; nothing for colour 0.
  void submitRenderItem(world::pRenderContext* rc) override;

  // Virtual operations the window adds.
  virtual void enable(bool on);
  // Made on first call (a child of the window).
  virtual world::pText* getTextControl();
  // Made on first call (not a child).
  virtual world::pPicture* getPictureControl();
  // The text control's text, "" without one.
  virtual const char* getText();
  virtual void onWindowHook() {}
  // A render texture another window can use as an alpha mask; null here.
  virtual pPtr<render::pRenderTexture> getMaskTexture() { return nullptr; }

  // other's mask texture, when it has one, becomes this window's picture
  // control's alpha render texture.
  void setAlphaWindow(pWindow* other);

  uint8_t state() const { return state_; }
  int visualState() const { return state_ & ws_visual; }
  world::pText* textControl() const { return text_.get(); }
  world::pPicture* pictureControl() const { return picture_.get(); }

  fcounter_of<pWindow> window_counter;

 protected:
  // Sizes a picture to the window, gives it colour and queues it at the
  // window's layer with the window as owner.
  void queuePicture(world::pPicture* picture, world::pRenderContext* rc, uint32_t argb);
  void queuePicture(world::pPicture* picture, world::pRenderContext* rc) { queuePicture(picture, rc, color); }

  pPtr<world::pPicture> picture_;
  pPtr<world::pText> text_;
  uint8_t state_ = ws_enabled;
};

class pBatchWindow : public pWindow {
 public:
  const char* className() override { return "pBatchWindow"; }
  // Marks the node as a member of a batch.
  bool isAlwaysDraw() override { return true; }
  // The node's own render item (whose draw is the batch draw).
  void submitRenderItem(world::pRenderContext* rc) override { world::pObject::submitRenderItem(rc); }
  // The batch root draws every member of its subtree in one call.
  bool draw(world::pRenderQueue* queue, void* param) override;

  void setImage(const char* name);
  // Attaches the pack registered under the image name (null detaches it).
  void setRootNode(const char* image);
  const char* getTexturePath() { return image_.c_str(); }
  void setTextureSampleOffset(float offset) { sample_offset_ = offset; }
  void setVertextOffset(float offset) { vertex_offset_ = offset; }

  // The members in drawing order from this node (for tests).
  void collectMembers(std::vector<pBatchWindow*>* out);
  bool isRoot() const { return root_; }
  float sampleOffset() const { return sample_offset_; }
  float vertexOffset() const { return vertex_offset_; }
  render::pRenderMesh* mesh() const { return mesh_.get(); }
  int lastQuadCount() const { return last_quads_; }

  fcounter_of<pBatchWindow> batch_counter;

 private:
  // Collection; false ends the walk of the caller.
  void collect(std::vector<pBatchWindow*>* out);
  // Writes this member's quad; false when it has no frame.
  bool writeQuad(world::pTexturePack* pack, float W, float H, void* vertex);

  bool root_ = false;
  std::string image_;
  pPtr<world::pSubTexture> frame_;
  pPtr<world::pTexturePack> pack_;
  pPtr<render::pRenderMesh> mesh_;
  float sample_offset_ = 0;
  float vertex_offset_ = 0;
  int last_quads_ = 0;
};

class pCircleRectWindow : public pBatchWindow {
 public:
  const char* className() override { return "pCircleRectWindow"; }
  // A rotated window is on screen while its circle meets the screen's
  // circumscribed circle.
  bool isInScreen() override;

  fcounter_of<pCircleRectWindow> circle_rect_counter;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pWindow, zelko::world::pObject)
// Scripts see the batch window on the node directly: it does not inherit
// the window's members.
ZELKO_SCRIPT_CLASS(zelko::gui::pBatchWindow, zelko::world::pObject)
ZELKO_SCRIPT_CLASS(zelko::gui::pCircleRectWindow, zelko::gui::pBatchWindow)
