#include "world/text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/engine_context.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "foundation/text.h"
#include "render/font_mgr.h"
#include "world/quad_mesh.h"
#include "world/world.h"

namespace zelko::world {

namespace {

bool g_word_mode = false;

using glyph = render::pFontBase::glyph;

// One vertex of a glyph quad: position, colour (0xAARRGGBB, read as bytes
// B, G, R, A), texture coordinate.
struct text_vertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(text_vertex) == 24);

const render::vertex_element k_declaration[3] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

// The colour a letter after "#c" names (any case), or 0 for none.
uint32_t letter_color(char16_t c) {
  switch (c | 0x20) {
    case 'b': return 0xFF00BAFF;
    case 'g': return 0xFF00FF24;
    case 'm': return 0xFFFFD4A9;
    case 'o': return 0xFFFF8A00;
    case 'p': return 0xFFEA00FF;
    case 'r': return 0xFFFF0000;
    case 'w': return 0xFFFFFFFF;
    case 'y': return 0xFFFCDB00;
    case 'z': return 0xFF3B3421;
    default: return 0;
  }
}

uint32_t hex_digit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The source line as UTF-16; bad UTF-8 becomes U+FFFD.
std::u16string to_utf16(const std::string& line) {
  std::u16string out;
  int n = MultiByteToWideChar(CP_UTF8, line.data(), static_cast<int>(line.size()), nullptr, 0);
  if (n <= 1) return out;
  out.resize(static_cast<size_t>(n - 1));
  MultiByteToWideChar(CP_UTF8, line.data(), static_cast<int>(line.size()), out.data(), n - 1);
  return out;
}

// The line being filled: its characters and the colour each was read with.
// It also keeps where a word break would cut it, so that finding the break
// does not walk back over the whole line for every character: a long word
// that overflows the limit used to cost a walk per character, minutes for
// a word of a million characters.
struct line_buffer {
  std::u16string chars;
  std::vector<uint32_t> colors;
  size_t word = 0;  // after the last space or tab: where the last word starts
  size_t end = 0;   // after the last other character before that space run
  size_t other_end = 0;  // after the last character that is not a space or tab

  static bool blank(char16_t c) { return c == u' ' || c == u'\t'; }
  void clear() {
    chars.clear();
    colors.clear();
    word = end = other_end = 0;
  }
  void push(char16_t c, uint32_t color) {
    chars.push_back(c);
    colors.push_back(color);
    if (blank(c)) {
      word = chars.size();
      end = other_end;
    } else {
      other_end = chars.size();
    }
  }
};

}  // namespace

void pText::setWordMode(bool on) { g_word_mode = on; }
bool pText::wordMode() { return g_word_mode; }

pText::pText() {
  color = 0xFF362212;
  width_ = 0;
  height_ = 24;
  setAlignX(ALIGN_CENTER);
  setAlignY(ALIGN_MIDDLE);
  flags_ &= ~of_event;
  if (pWorld* w = engine_context().world()) {
    attachCache(&w->pictureCache());
    attachCache(&w->textCache());
  }
}

pText::~pText() {
  meshes_.clear();
  attachCache(nullptr);
}

// ---- font -----------------------------------------------------------------

void pText::takeFont() {
  render::pFontMgr* mgr = render::pFontMgr::instance();
  font_ = mgr ? mgr->getFont(face_name_.c_str(), font_size_, style_) : nullptr;
  if (!font_) {
    log_message("pText", "no font for face [%s] size %d style %d: the text draws nothing",
                face_name_.c_str(), font_size_, style_);
  }
}

void pText::setFont(const char* face, unsigned int size, unsigned int style) {
  const char* name = or_empty(face);
  if (style > 10) style = 10;
  if (font_ && face_name_ == name && font_size_ == static_cast<uint8_t>(size) &&
      style_ == static_cast<uint8_t>(style))
    return;
  font_size_ = static_cast<uint8_t>(size);
  style_ = static_cast<uint8_t>(style);
  face_name_ = name;
  takeFont();
  if (font_) font_->setTargetSize(static_cast<int>(size));
  layout();
}

void pText::setFontSize(int size) {
  if (font_ && font_size_ == static_cast<uint8_t>(size)) return;
  font_size_ = static_cast<uint8_t>(size);
  takeFont();
  layout();
}

void pText::setFontBold(int style) {
  // The embolden level stays within 0..10: a negative one would be stored
  // as a byte near 255 and ask the font for an absurd embolden.
  style = std::clamp(style, 0, 10);
  if (font_ && style_ == static_cast<uint8_t>(style)) return;
  style_ = static_cast<uint8_t>(style);
  takeFont();
  layout();
}

// ---- setters ----------------------------------------------------------------

void pText::setAlpha(unsigned int alpha) {
  uint32_t a = (alpha & 0xFF) << 24;
  color = a | (color & 0xFFFFFF);
  if (shadow_color_) shadow_color_ = a | (shadow_color_ & 0xFFFFFF);
  if (stroke_color_) stroke_color_ = a | (stroke_color_ & 0xFFFFFF);
}

void pText::setAutoBreakLine(bool on) {
  uint8_t flags = on ? (text_flags_ | auto_break) : (text_flags_ & ~auto_break);
  if (flags == text_flags_) return;
  text_flags_ = flags;
  layout();
}

void pText::setEdgeDistance(float distance) {
  if (distance == edge_distance_) return;
  edge_distance_ = distance;
  layout();
}

void pText::setWordSpace(int space) {
  if (font_) font_->setAdvance(space);
  layout();
}

void pText::setPasswordMode(bool on) {
  text_flags_ = on ? (text_flags_ | password) : (text_flags_ & ~password);
}

void pText::setGradients(unsigned int top_left, unsigned int top_right, unsigned int bottom_left,
                         unsigned int bottom_right) {
  gradient_ = true;
  gradient_colors_[0] = top_left;
  gradient_colors_[1] = top_right;
  gradient_colors_[2] = bottom_left;
  gradient_colors_[3] = bottom_right;
}

void pText::appendText(const char* text) {
  if (text_.empty()) {
    setText(text);
    return;
  }
  std::string joined = std::string(text_.str()) + or_empty(text);
  setText(joined.c_str());
}

float pText::getContentX() {
  switch (getAlignX()) {
    case ALIGN_LEFT: return computedX() + edge_distance_;
    case ALIGN_RIGHT: return computedX() - edge_distance_;
    default: return computedX();
  }
}

// ---- layout -----------------------------------------------------------------

void pText::setText(const char* text) {
  if (!font_) setFont("Droid", font_size_, style_);
  text_.assign(or_empty(text));
  layout();
}

void pText::layout() {
  out_of_memory_ = false;
  lines_.clear();
  line_widths_.clear();
  glyph_colors_.clear();
  width_ = 0;
  height_ = 0;
  if (text_.empty() || !font_) {
    glyph_count_ = 0;
    unload();
    return;
  }
  render::pFontBase* font = font_;
  std::string source = text_.str();
  if (text_flags_ & password) source.assign(source.size(), '*');
  std::vector<std::string> pieces = split(source, "\n");

  float limit = 0;
  bool breaks = false;
  if (parent_ && (text_flags_ & auto_break)) {
    limit = parent_->getWidth() - 2 * edge_distance_;
    breaks = true;
  }
  const bool words = g_word_mode;

  uint32_t current = no_color;
  std::vector<uint32_t> stack;
  line_buffer line;
  float line_width = 0;

  auto close_line = [&](const char16_t* chars, const uint32_t* colors, size_t n) {
    std::vector<glyph*> glyphs;
    glyphs.reserve(n);
    float w = 0;
    for (size_t i = 0; i < n; ++i) {
      glyph* g = font->getGlyph(chars[i], false);
      glyphs.push_back(g);
      w += font->getAdvance(g);
    }
    glyph_colors_.insert(glyph_colors_.end(), colors, colors + n);
    lines_.push_back(std::move(glyphs));
    line_widths_.push_back(w);
  };
  auto advance_of = [&](char16_t c) { return static_cast<float>(font->getAdvance(font->getGlyph(c, false))); };

  // Puts c on the line, breaking the line first when it would pass the
  // limit.
  auto place = [&](char16_t c) {
    line_width += advance_of(c);
    if (breaks && line_width > limit) {
      if (words) {
        // The trailing word's start and, before the spaces ahead of it, the
        // end of the text the line keeps (0: no place to break).
        const std::u16string& b = line.chars;
        const size_t word = line.word, end = line.end;
        if (end > 0) {
          close_line(b.data(), line.colors.data(), end);
          line_buffer next;
          for (size_t k = word; k < b.size(); ++k) next.push(b[k], line.colors[k]);
          next.push(c, current);
          line = std::move(next);
          line_width = 0;
          for (char16_t k : line.chars) line_width += advance_of(k);
          return;
        }
      } else {
        close_line(line.chars.data(), line.colors.data(), line.chars.size());
        line.clear();
        line.push(c, current);
        line_width = advance_of(c);
        return;
      }
    }
    line.push(c, current);
  };

  for (const std::string& piece : pieces) {
    std::u16string u = to_utf16(piece);
    const size_t n = u.size();
    line.clear();
    line_width = 0;
    for (size_t i = 0; i < n;) {
      char16_t c = u[i];
      if (c < 32) {
        ++i;
        continue;
      }
      if (c == u'#' && i + 1 < n) {
        char16_t d = u[i + 1];
        if (d == u'n') {
          if (!stack.empty()) stack.pop_back();
          current = stack.empty() ? no_color : stack.back();
          i += 2;
          continue;
        }
        if (d == u'c') {
          uint32_t named = i + 2 < n ? letter_color(u[i + 2]) : 0;
          if (named) {
            current = named;
            i += 3;
          } else {
            // Six hex digits; those past the end of the line count as 0.
            uint32_t rgb = 0;
            for (size_t k = 0; k < 6; ++k) rgb = rgb << 4 | (i + 2 + k < n ? hex_digit(u[i + 2 + k]) : 0);
            current = 0xFF000000 | rgb;
            i = std::min(n, i + 8);
          }
          stack.push_back(current);
          continue;
        }
        place(u'#');
        i += d == u'#' ? 2 : 1;
        continue;
      }
      place(c);
      ++i;
    }
    close_line(line.chars.data(), line.colors.data(), line.chars.size());
  }

  float text_width = 0;
  int count = 0;
  for (size_t j = 0; j < lines_.size(); ++j) {
    text_width = std::max(text_width, line_widths_[j]);
    count += static_cast<int>(lines_[j].size());
  }
  glyph_count_ = count;
  unload();
  setSize(text_width, static_cast<float>(lines_.size()) * static_cast<float>(font->lineHeight));
}

// ---- cache ------------------------------------------------------------------

void pText::unload() {
  meshes_.clear();
  setCacheSize(0);
}

void pText::refresh() {
  // The script shares the text: a wrapper it keeps holds the text alive,
  // never a pointer to a node that is gone.
  static script::proc_info* pi = script::detail::t_proc_info_impl(
      "zelko::world::pWorld", "refreshLocalizedText", static_cast<void (*)(pPtr<pText>)>(nullptr));
  pWorld* w = engine_context().world();
  if (!w) return;
  // The script may drop its last hold of this text or of the world.
  pPtr<pText> keep(this);
  pPtr<pWorld> keep_world(w);
  w->invoke_script(pi, nullptr, this);
}

// ---- drawing ----------------------------------------------------------------

void pText::submitRenderItem(pRenderContext* rc) {
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + effective_layer_), this, rc);
}

bool pText::prepareMeshes() {
  if (!meshes_.empty()) return true;
  render::pRenderServer* server = engine_context().renderServer();
  if (!server || glyph_count_ <= 0) return false;
  int32_t used = 0;
  for (int first = 0; first < glyph_count_; first += max_quads_per_mesh) {
    int quads = std::min(max_quads_per_mesh, glyph_count_ - first);
    pPtr<render::pRenderMesh> mesh(server->new_mesh());
    if (!mesh) {
      meshes_.clear();
      return false;
    }
    mesh->set_declaration(k_declaration, 3);
    mesh->set_vertex_count(static_cast<unsigned>(quads) * 4);
    mesh->set_index_count(static_cast<unsigned>(quads) * 6, false);
    mesh->set_primitive_count(quads * 2);
    used += static_cast<int32_t>(mesh->byte_size());
    meshes_.push_back(std::move(mesh));
  }
  setCacheSize(used);
  return true;
}

bool pText::needsVertices() {
  if (meshes_.empty() || glyphs_waiting_) return true;
  if (static_cast<int16_t>(render::pFont::getAtlasClearCount()) != atlas_clear_count_) return true;
  for (auto& m : meshes_) {
    if (m->is_content_lost()) return true;
  }
  return false;
}

bool pText::writeVertices() {
  // A lost device hands out no lock: then nothing is written through it
  // and nothing drawn. The meshes go, so the next draw makes them again
  // instead of drawing what a half-done fill left.
  auto give_up = [this] {
    meshes_.clear();
    setCacheSize(0);
    return false;
  };
  for (auto& m : meshes_) {
    auto* idx = static_cast<uint16_t*>(m->lock_indice());
    if (!idx) return give_up();
    int quads = static_cast<int>(m->vertex_count() / 4);
    for (int q = 0; q < quads; ++q) {
      uint16_t b = static_cast<uint16_t>(4 * q);
      const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3),
                                static_cast<uint16_t>(b + 1)};
      std::memcpy(idx + 6 * q, quad, sizeof quad);
    }
    m->unlock_indice();
  }
  std::vector<text_vertex*> blocks;
  for (auto& m : meshes_) {
    auto* v = static_cast<text_vertex*>(m->lock_vertex());
    if (!v) return give_up();
    blocks.push_back(v);
  }

  render::pFontBase* font = font_;
  const float W = getWidth(), H = getHeight();
  const int align = getAlignX();
  const bool words = g_word_mode;
  const float latin_drop = static_cast<float>(font->size) * 0.0625f;
  const bool atlas_font = dynamic_cast<render::pFont*>(font) != nullptr;
  bool restarted = false;
  for (;;) {
    int32_t clears = render::pFont::getAtlasClearCount();
    atlas_clear_count_ = static_cast<int16_t>(clears);
    glyphs_waiting_ = false;
    bool restart = false;
    int g = 0;
    for (size_t j = 0; j < lines_.size() && !restart; ++j) {
      const float top = static_cast<float>(font->ascent) + static_cast<float>(j) * static_cast<float>(font->lineHeight);
      float x_start = 0;
      if (align == ALIGN_CENTER) x_start = (W - line_widths_[j]) / 2;
      if (align == ALIGN_RIGHT) x_start = W - line_widths_[j];
      float pen = 0;
      for (glyph* rec : lines_[j]) {
        const uint16_t code = rec->code;
        const float* uv = font->getGlyphUV(code);
        if (!uv && !rec->bitmap) {
          font->getGlyph(code, true);
          int32_t now = render::pFont::getAtlasClearCount();
          if (now != clears) {
            if (!restarted) {
              // Every place taken before the clear is void: once more from
              // the first glyph.
              restarted = true;
              restart = true;
              break;
            }
            // Cleared again while filling: what does not fit stays clear
            // instead of starting over without end.
            clears = now;
            atlas_clear_count_ = static_cast<int16_t>(now);
          } else {
            uv = font->getGlyphUV(code);
          }
          // Only the shared atlas can find a place later (after its next
          // clear); an image font's missing glyph stays missing.
          if (!uv && rec->key != -1 && atlas_font) glyphs_waiting_ = true;
        }
        float x0 = x_start + pen + rec->bearingX;
        float y0 = top - rec->bearingY;
        if (code < 255 && !words) y0 += latin_drop;
        float x1 = x0 + rec->bitmapWidth, y1 = y0 + rec->bitmapHeight;
        x0 /= W;
        x1 /= W;
        y0 /= H;
        y1 /= H;
        const float u0 = uv ? uv[0] : 0, v0 = uv ? uv[1] : 0, u1 = uv ? uv[2] : 0, v1 = uv ? uv[3] : 0;
        uint32_t c[4] = {0, 0, 0, 0};
        if (uv && gradient_) {
          std::copy(gradient_colors_, gradient_colors_ + 4, c);
        } else if (uv) {
          size_t at = static_cast<size_t>(g);
          c[0] = c[1] = c[2] = c[3] = at < glyph_colors_.size() ? glyph_colors_[at] : no_color;
        }
        text_vertex* v = blocks[static_cast<size_t>(g / max_quads_per_mesh)] + 4 * (g % max_quads_per_mesh);
        v[0] = {x0, y0, 0, c[0], u0, v0};
        v[1] = {x1, y0, 0, c[1], u1, v0};
        v[2] = {x0, y1, 0, c[2], u0, v1};
        v[3] = {x1, y1, 0, c[3], u1, v1};
        pen += rec->xadvance > 0 ? rec->xadvance : rec->advance;
        ++g;
      }
    }
    if (!restart) break;
  }
  for (auto& m : meshes_) m->unlock_vertex(0);
  ++fill_count_;
  return true;
}

bool pText::draw(pRenderQueue* queue, void*) {
  if (text_.empty() || glyph_count_ <= 0 || !font_) return true;
  const float W = getWidth(), H = getHeight();
  if (!(W > 0) || !(H > 0)) return true;
  pPtr<render::pRenderTexture> texture = font_->getTexture();
  if (!texture) return true;
  render::render_target* target = queue->currentTarget();
  if (!target) return true;

  if (out_of_memory_) return true;
  if (needsVertices()) {
    // The meshes grow with the text: a text of millions of glyphs may ask
    // for more memory than there is. That must not end the frame loop; the
    // text is then left undrawn until its next layout.
    bool filled = false;
    try {
      filled = prepareMeshes() && writeVertices();
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    } catch (const std::length_error&) {
      out_of_memory_ = true;
    }
    if (out_of_memory_) {
      meshes_.clear();
      setCacheSize(0);
      log_message("text", "a text of %d glyphs is not drawn: no memory for its meshes", glyph_count_);
      return true;
    }
    if (!filled) return true;
    // Glyphs packed just now reach the texture before the draw.
    texture = font_->getTexture();
    if (!texture) return true;
  }
  touch();

  pPtr<render::pRenderEffect> effect =
      texture->format() == render::pf_a8 ? queue->getTextEffect() : queue->getClipEffect();
  if (!effect) return true;
  target->use_effect(effect.get());

  float ex = 0, ey = 0;
  switch (getAlignX()) {
    case ALIGN_LEFT: ex = edge_distance_; break;
    case ALIGN_RIGHT: ex = -edge_distance_; break;
    default: break;
  }
  switch (getAlignY()) {
    case ALIGN_TOP: ey = edge_distance_; break;
    case ALIGN_BOTTOM: ey = -edge_distance_; break;
    default: break;
  }
  const pMatrix& projection = queue->getProjection();
  auto pass = [&](float dx, float dy, uint32_t argb) {
    pMatrix m = matrix_multiply(matrix_multiply(rect_matrix(dx, dy, W, H), world_), projection);
    for (auto& mesh : meshes_) queue->drawMesh(m, mesh.get(), texture.get(), argb, effect.get(), hsv_mul_, hsv_add_);
  };
  if (shadow_color_) {
    float s = stroke_color_ ? 2.0f : 1.0f;
    pass(ex + s, ey + s, shadow_color_);
  }
  if (stroke_color_) {
    pass(ex + 1, ey, stroke_color_);
    pass(ex - 1, ey, stroke_color_);
    pass(ex, ey - 1, stroke_color_);
    pass(ex, ey + 1, stroke_color_);
  }
  pass(ex, ey, color);
  return true;
}

}  // namespace zelko::world
