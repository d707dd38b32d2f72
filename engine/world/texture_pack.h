// Texture packs: atlases of many small pictures in one image, each listed by
// name in a JSON description. Scripts register packs with the one manager;
// a picture that asks for an image by name first looks for a frame of that
// name in the registered packs and draws that region of the shared atlas.
//
// Description file: only the root's "frames" array is read. Each element is
// an object with "filename" (string), "rotated" and "trimmed" (truth
// values), "frame" and "spriteSourceSize" ({"x", "y", "w", "h"}) and
// "sourceSize" ({"w", "h"}); missing members read as 0 or false. An element
// with a member of the wrong kind (a non-string "filename", a "frame" that
// is not an object, a text where a number belongs) or a number beyond the
// largest image side (8192, either sign) is skipped; the other frames stay,
// and one log line counts the skipped ones. Descriptions may come from a
// downloaded update: one that is not valid JSON is not used at all.
//
// Ownership: counted. The manager holds its packs, a pack its frames and its
// atlas texture, a frame the atlas texture too (a frame a picture keeps
// keeps the atlas alive). The manager is a process-wide singleton that
// destroyInstance ends.
// Threads: main thread only. Units: atlas pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/math.h"
#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/texture.h"

namespace zelko::world {

// One frame of a pack.
class pSubTexture : public pRef {
 public:
  bool rotated = false;   // stored a quarter turn round in the atlas
  bool trimmed = false;   // transparent borders were cut away
  std::string name;
  pRect frame;            // region in the atlas; w, h of the unturned frame
  pRect source;           // where the trimmed frame lies in the whole picture
  float source_width = 0, source_height = 0;
  pPtr<pTexture> texture;  // the pack's atlas
};

class pTexturePack : public pRef {
 public:
  // Loads the atlas texture of image and reads the description at path.
  pTexturePack(const char* image, const char* description);
  ~pTexturePack() override;

  virtual const char* className() { return "pTexturePack"; }

  // The frame of name, or null. The name is read as a virtual path: the part
  // after "mount:" when there is one, backslashes as slashes, without a
  // leading slash.
  pPtr<pSubTexture> getSubTexture(const char* name);
  // Reads the atlas again and replaces the frames by those of description.
  void reload(const char* description);

  // Adds the frames of a description's text (NUL-terminated); description
  // names it in log lines.
  void readDescription(const char* text, const char* description);

  pTexture* getTexture() const { return texture_.get(); }
  size_t frameCount() const { return frames_.size(); }

  // The key of a frame name as lookups compute it.
  static uint32_t frameKey(const char* name);

 private:
  void loadDescription(const char* description);

  std::map<uint32_t, pPtr<pSubTexture>> frames_;
  pPtr<pTexture> texture_;
  std::string image_;
  fcounter_of<pTexturePack> counter_;
};

class pTexturePackMgr : public script::pScriptable {
 public:
  // The manager, made on first use. Scripts get it without a share of
  // ownership.
  static pTexturePackMgr* instance();
  // Ends the manager and its packs; a later instance() makes a new one.
  static void destroyInstance();

  virtual const char* className() { return "pTexturePackMgr"; }

  // Registers a pack under image; an image already registered keeps its
  // pack (the description is not read again).
  void addTexturePack(const char* image, const char* description);
  // The registered pack of image reads atlas and description again;
  // nothing when none is registered.
  void reloadTexturePack(const char* image, const char* description);
  // The frame's w or h in that pack; 0 when pack or frame is missing.
  float getImgWidth(const char* image, const char* frame);
  float getImgHeight(const char* image, const char* frame);

  // The first frame of that name, packs taken in ascending key order.
  pPtr<pSubTexture> getSubTexture(const char* name);
  pPtr<pTexturePack> getPack(const char* image);
  size_t packCount() const { return packs_.size(); }

 private:
  std::map<uint32_t, pPtr<pTexturePack>> packs_;
  fcounter_of<pTexturePackMgr> counter_;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pTexturePackMgr, void)
