#include "render/bmp_font2.h"

#include <cstdio>

#include "foundation/buffer.h"
#include "foundation/io/io_server.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "render/img_font.h"

namespace zelko::render {

bool pBmpFontConfig::parse(const char* path) {
  io::pIOServer* io = io::pIOServer::instance();
  pPtr<pBuffer> bytes = io && path ? io->open(path) : nullptr;
  if (!bytes) return false;
  pValue root;
  root.fromStr(bytes->getData());
  const pValue& r = root;
  size = r["info"]["size"].asInt();
  lineHeight = r["common"]["lineHeight"].asInt();
  base = r["common"]["base"].asInt();
  scaleW = r["common"]["scaleW"].asInt();
  scaleH = r["common"]["scaleH"].asInt();
  page.assign(r["pages"][0].asString().c_str());
  const pValue& list = r["chars"];
  charCount = static_cast<int32_t>(list.size());
  for (int32_t i = 0; i < charCount; ++i) {
    const pValue& c = list[i];
    char_entry e;
    e.x = c["x"].asInt();
    e.y = c["y"].asInt();
    e.xoffset = c["xoffset"].asInt();
    e.yoffset = c["yoffset"].asInt();
    e.width = c["width"].asInt();
    e.height = c["height"].asInt();
    e.xadvance = c["xadvance"].asInt();
    // A later entry of the same id replaces the earlier one.
    chars[static_cast<uint16_t>(c["id"].asInt())] = e;
  }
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
  g.advance = g.width = static_cast<int16_t>(config->size);
  g.cellHeight = g.height = static_cast<int16_t>(config->lineHeight);
  g.bitmapWidth = static_cast<float>(config->size);
  g.bitmapHeight = static_cast<float>(config->lineHeight);
  g.bearingX = g.bearingY = 0;
  g.xadvance = 0;
  auto entry = config->chars.find(code);
  if (entry != config->chars.end()) {
    const pBmpFontConfig::char_entry& e = entry->second;
    g.width = static_cast<int16_t>(e.width);
    g.height = static_cast<int16_t>(e.height);
    g.bitmapWidth = static_cast<float>(e.width);
    g.bitmapHeight = static_cast<float>(e.height);
    g.bearingX = static_cast<int16_t>(e.xoffset);
    g.bearingY = static_cast<int16_t>(e.yoffset);
    g.xadvance = static_cast<int16_t>(e.xadvance);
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
  if (entry != config->chars.end()) {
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
