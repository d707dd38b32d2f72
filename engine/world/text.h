// The text node: a UTF-8 text laid out in lines with a font of the font
// manager, coloured per character by inline markup, wrapped at the parent's
// width, drawn as glyph quads from the font's texture, optionally with a
// drop shadow, a one-pixel stroke and a four-corner gradient.
//
// Markup inside the text: "#c" and a colour letter (B G M O P R W Y Z, any
// case) or six hex digits RRGGBB pushes a colour; "#n" pops it; "##" draws
// one "#". Characters below 32 vanish.
//
// Layout asks glyph metrics only; the quads are written at draw time, when
// the mesh is new or lost or the glyph atlas was cleared since they were
// written. A text longer than one mesh's 16-bit indices address is split
// over several meshes (16384 glyphs each).
//
// Ownership: counted. The font belongs to the font manager, the glyph
// records to the font (the lines point at them); the text never touches its
// font while being destroyed. The text is a member of the world's text cache,
// which may free its meshes at any time.
// Threads: main thread only. Units: design units (pixels of the font);
// colours 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/scripting/proc_info.h"
#include "render/font.h"
#include "render/render_server.h"
#include "world/cache.h"
#include "world/object.h"

namespace zelko::world {

class pText : public pObject, public pCacheItem {
 public:
  // Glyphs in one mesh: four vertices each, all addressed by 16-bit indices.
  static constexpr int max_quads_per_mesh = 65536 / 4;
  // "No markup colour" in the glyph colours.
  static constexpr uint32_t no_color = 0xFFFFFFFF;

  pText();
  ~pText() override;

  // pObject
  const char* className() override { return "pText"; }
  void setAlpha(unsigned int alpha) override;
  void submitRenderItem(pRenderContext* rc) override;
  bool draw(pRenderQueue* queue, void* param) override;

  // pCacheItem
  void reload() override {}
  void unload() override;
  // Asks the world's script ("refreshLocalizedText") to translate it again.
  void refresh() override;
  bool isUnloadable() override { return !meshes_.empty(); }

  // Script operations.
  void setText(const char* text);
  const char* getText() { return text_.empty() ? nullptr : text_.c_str(); }
  void setFont(const char* face, unsigned int size, unsigned int style);
  void setFontSize(int size);
  void setFontBold(int style);
  const char* getFontType() { return face_name_.c_str(); }
  int getFontSize() { return font_size_; }
  int getFontBold() { return style_; }
  void setShadowColor(unsigned int argb) { shadow_color_ = argb; }
  unsigned int getShadowColor() { return shadow_color_; }
  void setStrokeColor(unsigned int argb) { stroke_color_ = argb; }
  unsigned int getStrokeColor() { return stroke_color_; }
  void setAutoBreakLine(bool on);
  bool isAutoBreakLine() { return text_flags_ & auto_break; }
  void setEdgeDistance(float distance);
  float getEdgeDistance() { return edge_distance_; }
  void setWordSpace(int space);
  void setPasswordMode(bool on);
  void setGradients(unsigned int top_left, unsigned int top_right, unsigned int bottom_left,
                    unsigned int bottom_right);

  // Engine operations (the edit field).
  void appendText(const char* text);
  bool isPasswordMode() { return text_flags_ & password; }
  float getContentX();

  // Word mode (wrapping between words instead of anywhere): the
  // application's alphabetic-locale switch, set from above.
  static void setWordMode(bool on);
  static bool wordMode();

  // What layout made (tests and the widgets read it).
  render::pFontBase* font() const { return font_; }
  const std::vector<std::vector<render::pFontBase::glyph*>>& lines() const { return lines_; }
  const std::vector<uint32_t>& glyphColors() const { return glyph_colors_; }
  const std::vector<float>& lineWidths() const { return line_widths_; }
  int glyphCount() const { return glyph_count_; }
  // The meshes of the last vertex fill (empty while unloaded).
  const std::vector<pPtr<render::pRenderMesh>>& meshes() const { return meshes_; }
  // How many times the vertices were written (tests).
  int fillCount() const { return fill_count_; }

  fcounter_of<pText> text_counter;

 private:
  enum : uint8_t { password = 1, auto_break = 2 };

  void layout();
  // Finds the font for the current face, size and style; logs when there is
  // none.
  void takeFont();
  // Makes the meshes when missing; false while the device cannot give them.
  bool prepareMeshes();
  // Writes every glyph quad; false when a lock failed (nothing to draw).
  bool writeVertices();
  bool needsVertices();

  pString text_;
  uint32_t shadow_color_ = 0;
  uint32_t stroke_color_ = 0;
  render::pFontBase* font_ = nullptr;
  std::vector<std::vector<render::pFontBase::glyph*>> lines_;
  std::vector<uint32_t> glyph_colors_;
  std::vector<float> line_widths_;
  std::vector<pPtr<render::pRenderMesh>> meshes_;
  int32_t glyph_count_ = 0;
  float edge_distance_ = 0;
  std::string face_name_ = "Droid";
  int16_t atlas_clear_count_ = 0;
  uint8_t font_size_ = 24;
  uint8_t style_ = 0;
  uint8_t text_flags_ = auto_break;
  bool gradient_ = false;
  uint32_t gradient_colors_[4] = {0, 0, 0, 0};
  // A glyph with pixels found no room in the atlas at the last fill: the
  // next draw fills again, once the atlas may have room.
  bool glyphs_waiting_ = false;
  // The memory for this layout's meshes could not be had: the text is not
  // drawn (and not tried again) until it is laid out again.
  bool out_of_memory_ = false;
  int fill_count_ = 0;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pText, zelko::world::pObject)
