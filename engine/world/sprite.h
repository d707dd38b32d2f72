// The scene node that plays a frame pack: it shows one frame of a ".kxi"
// pack loaded as a shared texture and steps through the frames at a fixed
// number of logic steps a frame, a given number of passes or endlessly. It
// places each frame by the pack's frame offsets and key point, can be
// mirrored, tests touches against the frame's opaque pixels, and tells its
// script when the pack has loaded ("onLoad") and when the passes ran out
// ("onStop"). The cursor is a sprite showing one of the numbered cursor
// packs of the "ui" mount.
//
// Until its pack has loaded a sprite answers sizes and hit tests as an empty
// sprite does. The script callbacks may change the tree, release the pack
// or end other nodes: the sprite keeps itself and its pack for the length
// of the call and reads its state again afterwards.
//
// Ownership: counted, like every node; it holds its pack.
// Threads: main thread only. Units: design units; speed in logic steps per
// frame.
#pragma once

#include <cstdint>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::world {

class pSprite : public pObject {
 public:
  pSprite();
  ~pSprite() override;

  const char* className() override { return "pSprite"; }
  // Frame 0's size in the pack's frame table (whole pixels); 0 without a
  // pack or before it has loaded.
  float getWidth() override;
  float getHeight() override;
  void submitRenderItem(pRenderContext* rc) override;
  bool onUpdate(float dt) override;
  bool draw(pRenderQueue* queue, void* param) override;
  bool containsPoint(float lx, float ly) override;
  // With a name: the pack of that name, unpaused, the pack's own speed;
  // true. Null releases the pack and pauses; false. The second value is
  // accepted for scripts and not used.
  virtual bool setTexture(const char* name, int unused = 0);

  const char* getTexturePath();
  void play(int loops, bool remove_when_done);
  void setSpeed(unsigned int speed) { speed_ = static_cast<int32_t>(speed); }
  unsigned int getSpeed() { return static_cast<unsigned int>(speed_); }
  void setHeadPoint(float x, float y) {
    head_x_ = x;
    head_y_ = y;
  }
  float getHeadX() { return head_x_; }
  float getHeadY() { return head_y_; }
  void setFrame(unsigned int frame) { frame_ = static_cast<int32_t>(frame); }
  unsigned int getFrameCount();
  unsigned int getCurrentFrame() { return static_cast<unsigned int>(frame_); }
  void pause(bool on) { paused_ = on; }
  bool isPause() { return paused_; }
  void setResourceKeyPoint(float x, float y) {
    res_kx_ = x;
    res_ky_ = y;
  }
  float getResourceKX() { return res_kx_; }
  float getResourceKY() { return res_ky_; }

  // Engine operations.
  void setMirror(bool on) { mirrored_ = on; }
  bool isMirror() const { return mirrored_; }
  // Draws the current frame with the caller's matrix and colour (no mirror,
  // no world matrix); true.
  bool drawAt(pRenderQueue* queue, uint32_t argb, const pMatrix& matrix);

  pTexture* pack() const { return pack_.get(); }
  int32_t loopsLeft() const { return loops_; }
  bool loadPending() const { return load_pending_; }

 private:
  // The frame drawn now (the last one past the end), its size, offsets and
  // texture; false when nothing is to be drawn. Calls "onLoad" once the pack
  // is back.
  bool prepareFrame(int* w, int* h, int* ox, int* oy, render::pRenderTexture** texture);
  void callScript(const char* name);
  // Draws the frame prepareFrame gives: as the node (mirror, world matrix,
  // projection) without outer, else scaled by the node's scale into outer.
  bool drawFrame(pRenderQueue* queue, uint32_t argb, const pMatrix* outer);

  fcounter_of<pSprite> counter_;
  pPtr<pTexture> pack_;
  int32_t frame_ = 0;
  int32_t ticks_ = 0;
  bool paused_ = true;
  int32_t loops_ = -1;
  bool remove_when_done_ = false;
  bool load_pending_ = false;
  float head_x_ = 0, head_y_ = 0;
  int32_t speed_ = 0;
  bool mirrored_ = false;
  float res_kx_ = 0, res_ky_ = 0;
};

// A sprite showing the cursor pack of its mode, always on top and never hit.
class pCursor : public pSprite {
 public:
  pCursor();
  // Loads "ui:cursor/%04d.kxi" for mode and plays it endlessly.
  void set_mode(pCursorMode mode);

  pCursorMode mode = 0;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pSprite, zelko::world::pObject)
ZELKO_SCRIPT_CLASS(zelko::world::pCursor, zelko::world::pSprite)
