// BMFont-style font descriptions from outside bytes (fonts may come with a
// download): reading one never throws, aborts or reads outside the text,
// whatever the JSON and the kinds and sizes of its members. A description
// that is taken becomes a font whose glyphs, advances and UVs are made for
// its own chars and for codes it lacks, and which lays out a line of those
// chars in a text node, so zero, negative and huge numbers reach the font's
// and the layout's arithmetic. Every UV is finite.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "render/bmp_font2.h"
#include "render/font_mgr.h"
#include "world/object.h"
#include "world/text.h"

namespace {

int saved_stdout = -1;

// The font traces every glyph and UV on standard output: sent to /dev/null
// while fuzzing, given back at exit so the replay driver's summary shows.
void restore_stdout() {
  std::fflush(stdout);
  if (saved_stdout >= 0) dup2(saved_stdout, STDOUT_FILENO);
}

void append_utf8(std::string& out, uint16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelko::log_set_sink([](const char*, void*) {}, nullptr);  // skipped chars are expected
  std::fflush(stdout);
  saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  std::atexit(restore_stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* mgr = new zelko::render::pFontMgr(nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  zelko::pPtr<zelko::render::pBmpFontConfig> config(new zelko::render::pBmpFontConfig());
  if (!config->readDescription(text.c_str(), "fuzz")) return 0;

  // The description's own chars (a few), codes it lacks, and the extremes.
  std::vector<uint16_t> codes = {0, ' ', 'A', 0xffff};
  for (const auto& [code, entry] : config->chars) {
    if (codes.size() >= 40) break;
    codes.push_back(code);
  }
  zelko::pPtr<zelko::render::pBmpFont2> font(new zelko::render::pBmpFont2(config, nullptr));
  for (uint16_t code : codes) {
    zelko::render::pFontBase::glyph* g = font->getGlyph(code, true);
    if (!g || g->code != code) std::abort();
    font->getAdvance(g);
    const float* uv = font->getGlyphUV(code);
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(uv[i])) std::abort();
    if (font->getGlyphUV(code) != uv) std::abort();  // made once
  }
  if (font->getTexture()) std::abort();  // no image behind this font

  // A line of those chars in a text node, wrapped at a width the description
  // picks, so the layout meets the font's metrics.
  std::string line;
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i] == 0) continue;
    append_utf8(line, codes[i]);
    if (i % 3 == 0) line += ' ';
  }
  mgr->addFont("BmFuzz", font.get());
  zelko::world::pText::setWordMode(size & 1);
  zelko::pPtr<zelko::world::pObject> parent(new zelko::world::pObject());
  parent->setSize(static_cast<float>(size % 97), 100);
  zelko::pPtr<zelko::world::pText> t(new zelko::world::pText());
  t->setFont("BmFuzz", 16, 0);
  t->setAutoBreakLine(true);
  parent->addChild(t.get());
  t->setText(line.c_str());
  size_t glyphs = 0;
  for (auto& l : t->lines()) glyphs += l.size();
  if (glyphs != static_cast<size_t>(t->glyphCount())) std::abort();
  if (t->lines().size() != t->lineWidths().size()) std::abort();
  t->getWidth();
  t->getHeight();
  parent->delChild(t.get());
  zelko::world::pObject::flushReleaseList();
  return 0;
}
