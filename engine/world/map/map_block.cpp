/*
 * Loads, uploads and draws one map block. draw calls load while the block has no usable texture.
 * load creates CPU texture data, locks it and queues a load_task whose run reads and parses the
 * file into the locked pixels off the main thread. taskReady then unlocks the data, uploads it
 * into a new render texture and marks the block loaded. The cache may unload the texture, and a
 * lost texture drops back to loading on the next draw; blocks are found by a packed key in a
 * registry shared by the process.
 */
#include "world/map/map_block.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/codec/codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "world/object.h"
#include "world/quad_mesh.h"

namespace zelko::world {

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::unordered_map<uint32_t, pPtr<pMapBlock>>& registry() {
  // Created on first use and never deleted; it starts with 100 buckets.
  static auto* r = new std::unordered_map<uint32_t, pPtr<pMapBlock>>(100);
  return *r;
}

}  // namespace

bool parse_map_block(const uint8_t* data, size_t size, render::codec* jpg, uint8_t* out) {
  if (!data || !out) return false;
  render::image_data image;
  bool have_image = false;
  size_t pos = 0;
  for (;;) {
    // pos never passes size, so size - pos cannot wrap.
    if (size - pos < 8) {
      // A cut chunk header: the file is damaged, nothing is copied. The
      // end of the bytes right after a whole chunk ends the block.
      if (pos == size) break;
      return false;
    }
    uint32_t tag = le32(data + pos), length = le32(data + pos + 4);
    pos += 8;
    // Comparing with the bytes left, rather than forming pos + length, keeps a huge length from
    // overflowing the sum.
    if (length > size - pos) return false;  // a chunk larger than the file
    const uint8_t* payload = data + pos;
    pos += length;
    if (tag == block_tag_end) break;
    if (tag == block_tag_image) {
      // A new image chunk drops any earlier one, so a later chunk that fails to decode or has the
      // wrong size leaves no image.
      have_image = false;
      if (!jpg) continue;
      // Only a 256 x 256 image fills the block: any other is skipped from
      // its header, before its pixels are decoded (a few hundred bytes may
      // declare 8192 x 8192, seconds of decoding and 256 MiB each).
      uint64_t declared_w = 0, declared_h = 0;
      if (!jpg->declaredSize(payload, static_cast<int>(length), &declared_w, &declared_h) ||
          declared_w != block_side || declared_h != block_side)
        continue;
      image = jpg->decode(payload, static_cast<int>(length), false);
      // Only a 256 x 256 RGBA8 image fills the block's pixels.
      have_image = !image.empty() && image.width == block_side && image.height == block_side &&
                   image.format == render::pf_rgba8 && image.pitch == block_side * 4 && image.data &&
                   static_cast<size_t>(image.data->size()) >= block_bytes;
    } else if (tag == block_tag_alpha) {
      // The mask goes into decoded pixels: without an image before it, or
      // with fewer bits than pixels, it is skipped.
      if (!have_image || length < block_alpha_bytes) continue;
      auto* pixels = reinterpret_cast<uint8_t*>(image.data->getData());
      for (int y = 0; y < block_side; ++y) {
        for (int x = 0; x < block_side; ++x) {
          // Each row has 32 mask bytes, lowest bit first: pixel x = 10 of row 2 is bit 2 of byte
          // 65. A set bit makes the pixel's alpha 0 and a clear bit makes it 255.
          bool transparent = payload[y * (block_side / 8) + x / 8] >> (x & 7) & 1;
          pixels[(static_cast<size_t>(y) * block_side + x) * 4 + 3] = transparent ? 0 : 255;
        }
      }
    }
    if (pos == size) break;
  }
  if (!have_image) return false;
  std::memcpy(out, image.data->getData(), block_bytes);
  return true;
}

bool map_block_key(uint32_t map_id, int column, int row, uint32_t* key) {
  // The map id takes bits 16 and up, the row bits 8-15 and the column bits 0-7; map 3, row 2,
  // column 5 gives 0x00030205.
  if (map_id > 0xFFFF || column < 0 || row < 0 || column > 0xFF || row > 0xFF) return false;
  *key = map_id << 16 | static_cast<uint32_t>(row) << 8 | static_cast<uint32_t>(column);
  return true;
}

// ---- load task --------------------------------------------------------------

pMapBlock::load_task::load_task(pMapBlock* block)
    : pTask(block, 105), file(block->file_), source(block->source_), pixels(block->locked_) {
  try_limit = 3;
  depends.emplace_back(file.c_str());
}

void pMapBlock::load_task::run() {
  io::pIOServer* io = engine_context().ioServer();
  // Any early return leaves parsed false and the locked pixels as new_texture_data left them.
  if (!io || !pixels || !io->exist(file.c_str(), 0, false)) return;
  pPtr<pBuffer> buf = io->open(file.c_str());
  if (!buf || buf->size() <= 0) return;
  render::codec* jpg = render::codec::find("jpg");
  if (parse_map_block(reinterpret_cast<const uint8_t*>(buf->getData()),
                      static_cast<size_t>(buf->size()), jpg, pixels)) {
    parsed.store(true);
  }
}

// ---- block -------------------------------------------------------------------

pMapBlock::pMapBlock(uint32_t map_id, int column, int row)
    : column_(column), row_(row), map_id_(map_id) {
  // When the ids do not fit, key_ stays 0.
  map_block_key(map_id, column, row, &key_);
  char name[64];
  std::snprintf(name, sizeof(name), "map:%04u/%04d_%04d.kxb", map_id, row, column);
  file_ = name;
}

pMapBlock::~pMapBlock() {
  // The task may still be queued; its employer link is cleared so it no longer points at this
  // block.
  if (task_) task_->employer = nullptr;
}

pMapBlock* pMapBlock::find(uint32_t key) {
  auto it = registry().find(key);
  return it == registry().end() ? nullptr : it->second.get();
}

void pMapBlock::enter(pMapBlock* block) { registry()[block->key()] = block; }
size_t pMapBlock::registrySize() { return registry().size(); }
void pMapBlock::clearRegistry() { registry().clear(); }

// Loaded needs the flag, a texture and no CPU pixels still locked.
bool pMapBlock::isLoaded() { return loaded_.load() && texture_ && !locked_; }

void pMapBlock::load() {
  if (isLoaded() || isLoading()) return;
  render::pRenderServer* server = engine_context().renderServer();
  try {
    if (!server) throw std::runtime_error("no render server");
    source_ = server->new_texture_data(width_, height_, render::pf_rgba8);
    if (!source_) throw std::runtime_error("no texture data");
  } catch (const std::exception&) {
    log_message("MAP", "pMapBlock::load createTexture failed!");
    source_ = nullptr;
    return;
  }
  render::lock_record rec;
  // parse_map_block writes packed rows of 1024 bytes, so any other pitch is refused.
  if (!source_->lock(&rec) || !rec.bits || rec.pitch != width_ * 4) {
    log_message("MAP", "pMapBlock::load createTexture failed!");
    source_ = nullptr;
    return;
  }
  locked_ = static_cast<uint8_t*>(rec.bits);
  // 256 x 256 x 4 = 262,144 bytes.
  setCacheSize(width_ * height_ * 4);
  task_ = new load_task(this);
  al_push(task_);
}

void pMapBlock::taskReady(pTask* task) {
  // A task other than the current one is ignored.
  if (task != task_) return;
  task_ = nullptr;
  // The upload happens whether or not parsing succeeded, and the block counts as loaded either
  // way.
  if (source_) source_->unlock();
  render::pRenderServer* server = engine_context().renderServer();
  if (server && source_) {
    texture_ = server->new_texture(width_, height_, render::pf_rgba8);
    if (texture_) texture_->update(source_.get(), nullptr, 0, 0);
  }
  locked_ = nullptr;
  source_ = nullptr;
  loaded_.store(true);
}

void pMapBlock::unload() {
  texture_ = nullptr;
  loaded_.store(false);
  setCacheSize(0);
}

bool pMapBlock::draw(pRenderQueue* queue, void* param) {
  auto* node = static_cast<pObject*>(param);
  if (isLoaded() && node) {
    // A lost texture is dropped, and this draw falls through to load, which starts loading again.
    if (texture_->is_content_lost()) {
      texture_ = nullptr;
      loaded_.store(false);
    } else {
      touch();
      pMatrix m = rect_matrix(static_cast<float>(column_ * width_), static_cast<float>(row_ * height_),
                              static_cast<float>(width_), static_cast<float>(height_));
      m = matrix_multiply(matrix_multiply(m, node->worldMatrix()), queue->getProjection());
      const hsv_tint tint = hsv_tint_of(node);
      queue->drawMesh(m, nullptr, texture_.get(), node->getColor(), nullptr, tint.mul, tint.add);
      return true;
    }
  }
  // Until a texture is ready, nothing is drawn and false is returned.
  load();
  return false;
}

}  // namespace zelko::world
