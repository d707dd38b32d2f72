#include "world/texture_pack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/log.h"

namespace zelko::world {

namespace {

// The frame-name part of a lookup name: after "mount:" when the text splits
// at exactly one colon, backslashes as slashes, no leading slash.
std::string frame_path(const char* name) {
  std::string text = name ? name : "";
  size_t colon = text.find(':');
  if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos)
    text.erase(0, colon + 1);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (!text.empty() && text[0] == '/') text.erase(0, 1);
  return text;
}

// The largest side of an image the renderer takes (max_image_pixels is its
// square): no position or size in an atlas lies beyond it.
constexpr float max_atlas_side = 8192;

// A member that must be a number (or a truth value, or missing: 0), finite
// and within the largest image side either way.
float number_of(const pValue& object, const char* key) {
  const pValue& v = object[key];
  if (v.isString() || (!v.isNull() && (v.type() == arrayValue || v.type() == objectValue)))
    throw std::runtime_error(std::string("\"") + key + "\" is not a number");
  const float f = v.asFloat();
  if (!(std::fabs(f) <= max_atlas_side)) {
    char message[96];
    std::snprintf(message, sizeof message, "\"%s\" is %g, beyond the image limit of %g", key, static_cast<double>(f),
                  static_cast<double>(max_atlas_side));
    throw std::runtime_error(message);
  }
  return f;
}

// A member that must be an object (or missing: an empty one).
const pValue& object_of(const pValue& object, const char* key) {
  const pValue& v = object[key];
  if (!v.isNull() && v.type() != objectValue)
    throw std::runtime_error(std::string("\"") + key + "\" is not an object");
  return v;
}

// A frame from one element of "frames"; throws on a member of the wrong kind.
pPtr<pSubTexture> read_frame(const pValue& element, pTexture* texture) {
  if (element.type() != objectValue) throw std::runtime_error("the frame is not an object");
  const pValue& filename = element["filename"];
  if (!filename.isString()) throw std::runtime_error("\"filename\" is not a string");
  pPtr<pSubTexture> sub(new pSubTexture);
  sub->name = filename.asString();
  sub->rotated = element["rotated"].asBool();
  sub->trimmed = element["trimmed"].asBool();
  const pValue& frame = object_of(element, "frame");
  sub->frame = pRect(number_of(frame, "x"), number_of(frame, "y"), number_of(frame, "w"),
                     number_of(frame, "h"));
  const pValue& source = object_of(element, "spriteSourceSize");
  sub->source = pRect(number_of(source, "x"), number_of(source, "y"), number_of(source, "w"),
                      number_of(source, "h"));
  const pValue& size = object_of(element, "sourceSize");
  sub->source_width = number_of(size, "w");
  sub->source_height = number_of(size, "h");
  sub->texture = texture;
  return sub;
}

pPtr<pTexturePackMgr>& the_manager() {
  static pPtr<pTexturePackMgr> manager;
  return manager;
}

}  // namespace

// ---- pack ------------------------------------------------------------------

pTexturePack::pTexturePack(const char* image, const char* description)
    : texture_(pTexture::loadTexture(image)), image_(image ? image : "") {
  loadDescription(description);
  console_print("pTexturePack %s %s\n", image ? image : "", description ? description : "");
}

pTexturePack::~pTexturePack() = default;

uint32_t pTexturePack::frameKey(const char* name) {
  std::string path = frame_path(name);
  return hash_string(path.c_str(), 0);
}

pPtr<pSubTexture> pTexturePack::getSubTexture(const char* name) {
  if (!name) return nullptr;
  auto it = frames_.find(frameKey(name));
  return it == frames_.end() ? nullptr : it->second;
}

void pTexturePack::reload(const char* description) {
  // The atlas is asked for by name again, as a script asking for it would:
  // one whose last read failed (a file replaced part way through an update)
  // is read again too, instead of staying empty for the rest of the run.
  if (pPtr<pTexture> again = pTexture::loadTexture(image_.c_str())) texture_ = again;
  if (texture_) {
    texture_->unload();
    texture_->reload();
  }
  frames_.clear();
  loadDescription(description);
}

void pTexturePack::loadDescription(const char* description) {
  io::pIOServer* io = engine_context().ioServer();
  if (!io || !description || !*description) return;
  pPtr<pBuffer> file = io->open(description);
  if (!file) {
    log_message("pTexturePack", "[%s] cannot open the description %s", image_.c_str(), description);
    return;
  }
  readDescription(file->getData(), description);
}

void pTexturePack::readDescription(const char* text, const char* description) {
  pValue root;
  if (!text) text = "";
  // A description the reader stops in (cut short, NaN, a stray byte) is not
  // used at all: its last frame may be half read.
  Reader reader;
  if (!reader.parse(text, text + std::strlen(text), root, false)) {
    const Reader::ErrorInfo& error = reader.errors().front();
    log_message("pTexturePack", "[%s] %s: the description is not valid JSON (%s at byte %td); no frames read",
                image_.c_str(), description, error.message_.c_str(), error.token_.start_ - text);
    return;
  }
  if (root.type() != objectValue) {
    log_message("pTexturePack", "[%s] %s: the description is not a JSON object", image_.c_str(),
                description);
    return;
  }
  const pValue& frames = root["frames"];
  if (frames.type() != arrayValue) {
    if (!frames.isNull())
      log_message("pTexturePack", "[%s] %s: \"frames\" is not an array", image_.c_str(), description);
    return;
  }
  // Bad frames are skipped and summed up in one log line, the first named.
  unsigned skipped = 0, first = 0;
  std::string first_reason;
  for (unsigned i = 0; i < frames.size(); ++i) {
    try {
      pPtr<pSubTexture> sub = read_frame(frames[static_cast<int>(i)], texture_.get());
      // A later frame of the same key replaces an earlier one.
      frames_[hash_string(sub->name.c_str(), 0)] = sub;
    } catch (const std::exception& e) {
      if (!skipped++) {
        first = i;
        first_reason = e.what();
      }
    }
  }
  if (skipped) {
    log_message("pTexturePack", "[%s] %s: %u of %u frames skipped; frame %u: %s", image_.c_str(), description,
                skipped, frames.size(), first, first_reason.c_str());
  }
}

// ---- manager ---------------------------------------------------------------

pTexturePackMgr* pTexturePackMgr::instance() {
  if (pTexturePackMgr* m = engine_context().texturePackMgr()) return m;
  pPtr<pTexturePackMgr>& m = the_manager();
  m = new pTexturePackMgr;
  engine_context().setTexturePackMgr(m.get());
  return m.get();
}

void pTexturePackMgr::destroyInstance() {
  engine_context().setTexturePackMgr(nullptr);
  the_manager() = nullptr;
}

void pTexturePackMgr::addTexturePack(const char* image, const char* description) {
  if (!image) return;
  uint32_t key = hash_string(image, 0);
  if (packs_.count(key)) return;
  packs_[key] = new pTexturePack(image, description);
}

void pTexturePackMgr::reloadTexturePack(const char* image, const char* description) {
  if (pPtr<pTexturePack> pack = getPack(image)) pack->reload(description);
}

pPtr<pTexturePack> pTexturePackMgr::getPack(const char* image) {
  if (!image) return nullptr;
  auto it = packs_.find(hash_string(image, 0));
  return it == packs_.end() ? nullptr : it->second;
}

float pTexturePackMgr::getImgWidth(const char* image, const char* frame) {
  pPtr<pTexturePack> pack = getPack(image);
  pPtr<pSubTexture> sub = pack ? pack->getSubTexture(frame) : nullptr;
  return sub ? sub->frame.w : 0;
}

float pTexturePackMgr::getImgHeight(const char* image, const char* frame) {
  pPtr<pTexturePack> pack = getPack(image);
  pPtr<pSubTexture> sub = pack ? pack->getSubTexture(frame) : nullptr;
  return sub ? sub->frame.h : 0;
}

pPtr<pSubTexture> pTexturePackMgr::getSubTexture(const char* name) {
  for (auto& [key, pack] : packs_) {
    if (pPtr<pSubTexture> sub = pack->getSubTexture(name)) return sub;
  }
  return nullptr;
}

}  // namespace zelko::world
