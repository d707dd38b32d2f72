// One 256 x 256-pixel block of a map's picture: the file
// "map:%04d/%04d_%04d.kxb" (map id, row, column), a sequence of tagged
// chunks (image "GEPJ" with a JPEG, alpha "HPLA" with one bit per pixel, end
// " DNE"). A block decodes on a loader worker into CPU pixels, uploads on the
// main thread into an RGBA8 render texture, draws itself under the scene's
// children, and lives in the world's texture cache, which may unload it.
//
// Block files are outside input: every chunk size is checked against the
// bytes left, and an image that is not 256 x 256 RGBA, an alpha chunk that
// is short or comes before the image, or an unknown chunk never writes out
// of bounds. A block whose file is missing or damaged shows transparent.
//
// Ownership: counted; the process-wide block registry holds every block
// until clearRegistry (the application's teardown). The load task keeps the
// pixel buffer it writes alive by itself, so it never touches the block.
// Threads: main thread, except parse_map_block and the task's run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/fcounter.h"
#include "foundation/io/loader.h"
#include "foundation/ref.h"
#include "render/render_server.h"
#include "world/cache.h"
#include "world/render_queue.h"

namespace zelko::render {
class codec;
}

namespace zelko::world {

constexpr uint32_t block_tag_image = 0x4A504547;  // "GEPJ"
constexpr uint32_t block_tag_alpha = 0x414C5048;  // "HPLA"
constexpr uint32_t block_tag_end = 0x454E4420;    // " DNE"
constexpr int block_side = 256;
constexpr size_t block_bytes = block_side * block_side * 4;
constexpr size_t block_alpha_bytes = block_side * block_side / 8;

// Parses a block file into out (block_bytes of RGBA8, top row first). True
// when a 256 x 256 image was decoded and copied; false leaves out as it was.
bool parse_map_block(const uint8_t* data, size_t size, render::codec* jpg, uint8_t* out);

// The registry key of a block, or false when the map id, row or column do
// not fit it (they would alias another block's key).
bool map_block_key(uint32_t map_id, int column, int row, uint32_t* key);

class pMapBlock : public pRef, public pTaskEmployer, public pRenderItem, public pCacheItem {
 public:
  class load_task : public pTask {
   public:
    load_task(pMapBlock* block);
    void run() override;
    bool isDone() override { return true; }
    const char* getName() override { return file.c_str(); }

    std::string file;
    pPtr<render::pTextureData> source;  // kept alive while the task runs
    uint8_t* pixels = nullptr;
    std::atomic<bool> parsed{false};
  };

  pMapBlock(uint32_t map_id, int column, int row);
  ~pMapBlock() override;

  // The registered block of key (null when none).
  static pMapBlock* find(uint32_t key);
  static void enter(pMapBlock* block);
  static size_t registrySize();
  // Drops every block (teardown, tests).
  static void clearRegistry();

  const char* className() { return "pMapBlock"; }
  bool draw(pRenderQueue* queue, void* param) override;
  void load();
  void unload() override;
  bool isLoaded();
  bool isLoading() { return task_ != nullptr; }
  void taskReady(pTask* task) override;

  void reload() override { load(); }
  void refresh() override {}
  bool isUnloadable() override { return isLoaded(); }

  uint32_t key() const { return key_; }
  const std::string& fileName() const { return file_; }
  int column() const { return column_; }
  int row() const { return row_; }
  render::pRenderTexture* renderTexture() const { return texture_.get(); }

 private:
  fcounter_of<pMapBlock> counter_;
  int column_, row_;
  int width_ = block_side, height_ = block_side;
  uint32_t key_ = 0;
  pPtr<render::pRenderTexture> texture_;
  pPtr<render::pTextureData> source_;
  uint8_t* locked_ = nullptr;
  std::string file_;
  std::atomic<bool> loaded_{false};
  uint32_t map_id_;
  load_task* task_ = nullptr;
};

}  // namespace zelko::world
