/*
 * Reads skeleton and texture-atlas XML through the engine's I/O server, parses it, and stores the
 * results in the base factory's maps under a caller-given name. It also supplies the engine
 * objects that the base factory's build calls back for: armature, slot and image display.
 * instance() creates the factory once and registers it with the engine context, and releaseAll
 * disposes everything stored through that instance. An atlas needs its texture loaded before
 * armatures that use it are built, because generateDisplay returns null for an atlas without one.
 */
#include "armature/armature_factory.h"

#include "armature/animation.h"
#include "armature/armature_node.h"
#include "armature/armature_slot.h"
#include "armature/event_dispatcher.h"
#include "armature/xml_data_parser.h"
#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"

namespace zelko::armature {

pTextureAtlas::pTextureAtlas(dragonBones::TextureAtlasData* data, const std::string& path)
    : textureAtlasData(data), imagePath(path) {}

pTextureAtlas::~pTextureAtlas() { pTextureAtlas::dispose(); }

// BaseFactory::dispose calls dispose and then deletes the atlas, so dispose runs again from the
// destructor; nulling the pointers makes that second run delete nothing.
void pTextureAtlas::dispose() {
  delete textureAtlasData;
  textureAtlasData = nullptr;
  texture = nullptr;
}

pArmatureFactory& pArmatureFactory::instance() {
  if (pArmatureFactory* f = engine_context().armatureFactory()) return *f;
  // Made on first use and kept to the end; its textures are released by
  // releaseAll while the render server still exists.
  auto* factory = new pArmatureFactory();
  engine_context().setArmatureFactory(factory);
  return *factory;
}

void pArmatureFactory::releaseAll() { instance().dispose(true); }

namespace {
pPtr<pBuffer> read_file(const char* path) {
  io::pIOServer* io = engine_context().ioServer();
  if (!io || !path) return nullptr;
  return io->open(path);
}
}  // namespace

dragonBones::DragonBonesData* pArmatureFactory::loadSkeleton(const char* path, const char* name) {
  // A null name gives an empty key, which the maps never hold because addSkeletonData refuses
  // empty keys. A nameless load therefore always parses the file, and if the data's own name is
  // already stored, the add throws and the parsed copy is deleted.
  const std::string key = name ? name : "";
  if (dragonBones::DragonBonesData* stored = getSkeletonData(key)) return stored;
  pPtr<pBuffer> bytes = read_file(path);
  if (!bytes) return nullptr;
  dragonBones::XMLDataParser parser;
  dragonBones::DragonBonesData* data =
      parser.parseSkeletonText(static_cast<const char*>(bytes->getData()), static_cast<size_t>(bytes->size()), path);
  if (!data) return nullptr;
  // addSkeletonData throws on an empty key or a duplicate without taking the data, so it is
  // deleted here.
  try {
    addSkeletonData(data, key);
  } catch (const std::exception& e) {
    log_message("armature", "[loadSkeleton] %s not stored: %s", path, e.what());
    delete data;
    return nullptr;
  }
  return data;
}

pTextureAtlas* pArmatureFactory::loadTextureAtlas(const char* xmlPath, const char* imagePath, const char* name) {
  const std::string key = name ? name : "";
  const std::string image = imagePath ? imagePath : "";
  // An atlas stored under key that is not a pTextureAtlas counts as absent; the new one then fails
  // to add because the key is taken, and null is returned.
  auto* atlas = dynamic_cast<pTextureAtlas*>(getTextureAtlas(key));
  if (!atlas) {
    pPtr<pBuffer> bytes = read_file(xmlPath);
    if (!bytes) return nullptr;
    dragonBones::XMLDataParser parser;
    dragonBones::TextureAtlasData* data = parser.parseTextureAtlasText(
        static_cast<const char*>(bytes->getData()), static_cast<size_t>(bytes->size()), xmlPath);
    if (!data) return nullptr;
    atlas = new pTextureAtlas(data, image);
    try {
      addTextureAtlas(atlas, key);
    } catch (const std::exception& e) {
      log_message("armature", "[loadTextureAtlas] %s not stored: %s", xmlPath, e.what());
      delete atlas;
      return nullptr;
    }
  }
  // This runs for found and new atlases alike, so loading again under the same name with another
  // image path swaps the image and replaces the texture handle.
  atlas->imagePath = image;
  atlas->texture = world::pTexture::loadTexture(image.c_str(), 0);
  return atlas;
}

pArmature* pArmatureFactory::build(const std::string& armatureName) {
  dragonBones::Armature* armature = buildArmature(armatureName);
  return static_cast<pArmature*>(armature);
}

dragonBones::Armature* pArmatureFactory::generateArmature(const dragonBones::ArmatureData* armatureData) {
  pPtr<world::pObject> container(new pArmatureContainer());
  // The base hands over const data, but the pArmature constructor takes a non-const pointer.
  return new pArmature(const_cast<dragonBones::ArmatureData*>(armatureData), new dragonBones::Animation(),
                       new pEventDispatcher(), container.get());
}

dragonBones::Slot* pArmatureFactory::generateSlot(const dragonBones::SlotData*) { return new pSlot(); }

void* pArmatureFactory::generateDisplay(const dragonBones::ITextureAtlas* textureAtlas,
                                        const dragonBones::TextureData* textureData,
                                        const dragonBones::DisplayData* displayData) {
  auto* atlas = dynamic_cast<const pTextureAtlas*>(textureAtlas);
  if (!atlas || !textureData || !atlas->texture) return nullptr;
  const dragonBones::Rectangle& r = textureData->region;
  auto* node = new pArmatureNode(atlas->texture.get(), r.x, r.y, r.width, r.height);
  // The pivot comes from the display data and is shifted by the texture's frame position when
  // there is one: pivot (10,20) with frame x=-3, y=-4 gives (7,16).
  if (displayData) {
    node->pivotX = displayData->pivot.x;
    node->pivotY = displayData->pivot.y;
    if (textureData->frame) {
      node->pivotX += textureData->frame->x;
      node->pivotY += textureData->frame->y;
    }
  }
  // The display list's reference.
  node->add_ref();
  // The pointer is cast to the pObject base before it becomes void*, because pSlot casts display
  // entries back to world::pObject*.
  return static_cast<world::pObject*>(node);
}

}  // namespace zelko::armature
