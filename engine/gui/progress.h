// A progress bar drawn from four pictures: a background, a half-transparent
// "virtual" fill that runs ahead of or behind the real one, the fill, and
// an overlay. The fill grows to the right, or in vertical mode upwards from
// the bottom.
//
// Ownership: counted node holding its four pictures counted.
// Threads: main thread only. Units: design units; fractions 0 to 1.
#pragma once

#include <cstdint>

#include "foundation/fcounter.h"
#include "foundation/scripting/proc_info.h"
#include "gui/window.h"

namespace zelko::gui {

class pProgress : public pWindow {
 public:
  pProgress();

  const char* className() override { return "pProgress"; }
  // Background, virtual fill, fill, overlay; the picture control is not drawn.
  void submitRenderItem(world::pRenderContext* rc) override;

  // Clamped: above 1 gives 1, 0 or below (or not a number) gives 0.
  void setPercent(float percent) { percent_ = clamp(percent); }
  float getPercent() { return percent_; }
  void setVirPercent(float percent) { virtual_percent_ = clamp(percent); }
  // The self image, and the fill image for both fills.
  void setPicture(const char* self_image, const char* fill_image);
  void setOverPicture(const char* image) { over_->setTexturePath(image); }
  // Stored; the fill pictures keep the colour they were made with.
  void setFillColor(unsigned int argb) { fill_color_ = argb; }
  world::pPicture* getSelfPicture() { return self_.get(); }
  world::pPicture* getFillPicture() { return fill_.get(); }
  world::pPicture* getVirPicture() { return virtual_fill_.get(); }
  world::pPicture* getOverPicture() { return over_.get(); }
  // Moves both fills by the change of the gap.
  void setFillGapX(int gap);
  void setFillGapY(int gap);
  void setVertical(bool on);

  float virtualPercent() const { return virtual_percent_; }
  uint32_t fillColor() const { return fill_color_; }
  bool isVertical() const { return vertical_; }

  fcounter_of<pProgress> progress_counter;

 private:
  static float clamp(float v) { return v > 1 ? 1 : (v > 0 ? v : 0); }

  pPtr<world::pPicture> self_;
  pPtr<world::pPicture> fill_;
  pPtr<world::pPicture> virtual_fill_;
  pPtr<world::pPicture> over_;
  float percent_ = 0;
  float virtual_percent_ = 0;
  uint32_t fill_color_ = 0xFFFFFFFF;
  int32_t gap_x_ = 2;
  int32_t gap_y_ = 2;
  bool vertical_ = false;
  // The fills' offsets (the pictures do not hand theirs back).
  float fill_x_ = 2, fill_y_ = 2;
};

}  // namespace zelko::gui

ZELKO_SCRIPT_CLASS(zelko::gui::pProgress, zelko::gui::pWindow)
