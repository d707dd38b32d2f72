/*
 * Builds the progress bar's four pictures, and at each render submission sizes and places the two
 * fills from the stored fractions and gaps before queuing them. The gap setters only move the
 * stored fill offsets, which submitRenderItem then applies to the fill pictures.
 */
#include "gui/progress.h"

namespace zelko::gui {

pProgress::pProgress()
    : self_(new world::pPicture()),
      fill_(new world::pPicture()),
      virtual_fill_(new world::pPicture()),
      over_(new world::pPicture()) {
  // fill_color_ is copied into the fills here only, so a later setFillColor does not reach them.
  color = 0xFFFFFFFF;
  self_->setXSplit(true);
  self_->setSplitSize(30);
  self_->setColor(0xFFFFFFFF);
  fill_->setPosition(static_cast<float>(gap_x_), static_cast<float>(gap_y_));
  fill_->setColor(fill_color_);
  virtual_fill_->setPosition(static_cast<float>(gap_x_), static_cast<float>(gap_y_));
  virtual_fill_->setColor(fill_color_);
  virtual_fill_->setAlpha(125);
  over_->setXSplit(true);
  over_->setSplitSize(30);
  over_->setColor(0xFFFFFFFF);
}

void pProgress::setPicture(const char* self_image, const char* fill_image) {
  self_->setTexturePath(self_image);
  fill_->setTexturePath(fill_image);
  virtual_fill_->setTexturePath(fill_image);
}

void pProgress::setFillGapX(int gap) {
  // Shifting by the change keeps the offset relative: with gap 2 and fill_x_ 2, setFillGapX(5)
  // gives fill_x_ 5. The 64-bit subtraction cannot overflow for any two ints.
  fill_x_ += static_cast<float>(int64_t{gap} - gap_x_);  // any int a script passes
  gap_x_ = gap;
}

void pProgress::setFillGapY(int gap) {
  fill_y_ += static_cast<float>(int64_t{gap} - gap_y_);
  gap_y_ = gap;
}

void pProgress::setVertical(bool on) {
  vertical_ = on;
  self_->setXSplit(!on);
  self_->setYSplit(on);
}

void pProgress::submitRenderItem(world::pRenderContext* rc) {
  float W = getWidth(), H = getHeight();
  float gx = static_cast<float>(gap_x_), gy = static_cast<float>(gap_y_);
  float p = percent_, q = virtual_percent_;
  if (!vertical_) {
    // Horizontal example: at W 100, p 0.5 and gap 2, the fill is 46 wide and shows the left half
    // of its image.
    fill_->setSize(W * p - 2 * gx, H - 2 * gy);
    fill_->setTextureRect(pRect{0, 0, p, 1});
    fill_->setPosition(fill_x_, fill_y_);
    virtual_fill_->setSize(W * q - 2 * gx, H - 2 * gy);
    virtual_fill_->setTextureRect(pRect{0, 0, q, 1});
    virtual_fill_->setPosition(fill_x_, fill_y_);
  } else {
    // The fills show the bottom part of their image, as they grow upwards.
    float fh = p * (H - 2 * gy), vh = q * (H - 2 * gy);
    fill_->setSize(W - 2 * gx, fh);
    fill_->setTextureRect(pRect{0, 1 - p, 1, p});
    // Vertical example: at H 100, gy 2 and p 0.25, the fill is 24 high and stands at y 74. Its
    // bottom edge is then at 98, 2 above the bar's bottom.
    fill_->setPosition(fill_x_, H - fh - gy);
    virtual_fill_->setSize(W - 2 * gx, vh);
    virtual_fill_->setTextureRect(pRect{0, 1 - q, 1, q});
    virtual_fill_->setPosition(fill_x_, H - vh - gy);
  }
  uint32_t layer = static_cast<uint32_t>(rc->base_layer + getRenderLayer());
  auto* owner = static_cast<world::pObject*>(this);
  // The background and overlay are queued only when they have a texture path. The virtual fill is
  // added before the real fill at the same layer.
  if (self_->getTexturePath()) {
    self_->setSize(W, H);
    rc->queue->add(layer, self_.get(), owner);
  }
  rc->queue->add(layer, virtual_fill_.get(), owner);
  rc->queue->add(layer, fill_.get(), owner);
  if (over_->getTexturePath()) {
    over_->setSize(W, H);
    rc->queue->add(layer, over_.get(), owner);
  }
}

}  // namespace zelko::gui
