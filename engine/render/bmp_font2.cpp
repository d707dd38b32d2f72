#include "render/bmp_font2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "render/img_font.h"

namespace zelko::render {

namespace {

// A member of the description that is present with the wrong type: the text
// names it for the log line.
struct bad_member : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The member of an object (or of null, then absent) that must be an object
// or an array when present.
const pValue& container_member(const pValue& parent, const char* key, ValueType kind) {
  const pValue& v = parent[key];
  if (!v.isNull() && v.type() != kind)
    throw bad_member(std::string("\"") + key + (kind == objectValue ? "\" is not an object" : "\" is not an array"));
  return v;
}

// An integer member as the JSON layer converts it (absent: 0; reals are cut
// to integers, booleans are 0 or 1); a text, array or object, or a number
// beyond 32 bits, is a wrong type.
int32_t int_member(const pValue& object, const char* key) {
  try {
    return object[key].asInt();
  } catch (const std::exception&) {
    throw bad_member(std::string("\"") + key + "\" is not an integer");
  }
}

}  // namespace

bool pBmpFontConfig::parse(const char* path) {
  io::pIOServer* io = engine_context().ioServer();
  pPtr<pBuffer> bytes = io && path ? io->open(path) : nullptr;
  if (!bytes) return false;
  return readDescription(bytes->getData(), path);
}

bool pBmpFontConfig::readDescription(const char* text, const char* description) {
  const char* what = or_empty(description);
  pValue root;
  pValue::parse_error cut;
  const bool whole = root.parse(text, &cut);
  if (root.type() != objectValue) {
    log_message("font", "%s: the BMFont description is not a JSON object", what);
    return false;
  }
  // A description cut short or broken part way keeps what was read above the
  // fault (the glyphs after it are missing), so the file is named.
  if (!whole)
    log_message("font", "%s:%d:%d: %s (the BMFont description is read up to there)", what, cut.line,
                cut.column, cut.message.c_str());
  const pValue& r = root;
  const pValue* list = nullptr;
  try {
    const pValue& info = container_member(r, "info", objectValue);
    const pValue& common = container_member(r, "common", objectValue);
    size = int_member(info, "size");
    lineHeight = int_member(common, "lineHeight");
    base = int_member(common, "base");
    scaleW = int_member(common, "scaleW");
    scaleH = int_member(common, "scaleH");
    const pValue& pages = container_member(r, "pages", arrayValue);
    const pValue& first = pages[0];
    if (!first.isNull() && !first.isString()) throw bad_member("the first of \"pages\" is not a text");
    page.assign(first.isNull() ? "" : first.asCString());
    list = &container_member(r, "chars", arrayValue);
  } catch (const std::exception& e) {
    log_message("font", "%s: %s", what, e.what());
    return false;
  }
  charCount = static_cast<int32_t>(list->size());
  for (int32_t i = 0; i < charCount; ++i) {
    const pValue& c = (*list)[i];
    try {
      if (c.type() != objectValue) throw bad_member("not an object");
      char_entry e;
      e.x = int_member(c, "x");
      e.y = int_member(c, "y");
      e.xoffset = int_member(c, "xoffset");
      e.yoffset = int_member(c, "yoffset");
      e.width = int_member(c, "width");
      e.height = int_member(c, "height");
      e.xadvance = int_member(c, "xadvance");
      const int32_t id = int_member(c, "id");
      // Codes are 16-bit: a larger id would land on another character.
      if (id < 0 || id > 0xffff) throw bad_member("id " + std::to_string(id) + " is outside 0..65535");
      // A later entry of the same id replaces the earlier one.
      chars[static_cast<uint16_t>(id)] = e;
    } catch (const std::exception& e) {
      log_message("font", "%s: char %d skipped: %s", what, i, e.what());
    }
  }
  if (!chars.empty() && (scaleW <= 0 || scaleH <= 0))
    log_message("font", "%s: scaleW %d, scaleH %d: its glyphs draw without UVs", what, scaleW, scaleH);
  return true;
}

pBmpFont2::pBmpFont2(pPtr<pBmpFontConfig> c, pPtr<pFrameImage> t)
    : config(std::move(c)), texture(std::move(t)) {
  ascent = config->base;
  lineHeight = config->lineHeight;
}

pFontBase::glyph* pBmpFont2::getGlyph(uint16_t code, bool) {
  console_print("get glyph %d\n\x13", code);
  auto found = glyphs.find(code);
  if (found != glyphs.end()) return &found->second;
  glyph& g = glyphs.try_emplace(code).first->second;
  g.code = code;
  g.advance = g.width = glyphMetric(config->size);
  g.cellHeight = g.height = glyphMetric(config->lineHeight);
  g.bitmapWidth = static_cast<float>(config->size);
  g.bitmapHeight = static_cast<float>(config->lineHeight);
  g.bearingX = g.bearingY = 0;
  g.xadvance = 0;
  auto entry = config->chars.find(code);
  if (entry != config->chars.end()) {
    const pBmpFontConfig::char_entry& e = entry->second;
    g.width = glyphMetric(e.width);
    g.height = glyphMetric(e.height);
    g.bitmapWidth = static_cast<float>(e.width);
    g.bitmapHeight = static_cast<float>(e.height);
    g.bearingX = glyphMetric(e.xoffset);
    g.bearingY = glyphMetric(e.yoffset);
    g.xadvance = glyphMetric(e.xadvance);
    console_print("get glyph %d, %d %d\x07\n\x13", code, g.width, g.height);
  } else {
    console_print("get glyph %d, not find\x07\n\x13", code);
  }
  return &g;
}

pPtr<pRenderTexture> pBmpFont2::getTexture() { return frameZeroTexture(texture.get()); }

const float* pBmpFont2::getGlyphUV(uint16_t code) {
  auto found = uvs.find(code);
  if (found != uvs.end()) return found->second.data();
  std::array<float, 4> uv = {0, 0, 0, 0};
  auto entry = config->chars.find(code);
  // A texture of no size maps nothing (and would divide by zero).
  if (entry != config->chars.end() && config->scaleW > 0 && config->scaleH > 0) {
    const pBmpFontConfig::char_entry& e = entry->second;
    const double w = config->scaleW, h = config->scaleH;
    const double u0 = e.x / w, v0 = e.y / h;
    const double u1 = u0 + e.width / w, v1 = v0 + e.height / h;
    uv = {static_cast<float>(u0), static_cast<float>(v0), static_cast<float>(u1), static_cast<float>(v1)};
    console_print("get uv %d, %f %f %f %f\x07\n\x13", code, u0, v0, u1, v1);
  }
  return uvs.emplace(code, uv).first->second.data();
}

}  // namespace zelko::render
