#include "world/texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "foundation/buffer.h"
#include "foundation/codec/codec.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"

namespace zelko::world {

namespace {

// Never destroyed: no texture may outlive the render server at process exit
// through a static destructor; the application's shutdown empties it.
std::map<std::string, pPtr<pTexture>>& table() {
  static auto* t = new std::map<std::string, pPtr<pTexture>>;
  return *t;
}

bool is_http(const std::string& name) { return name.compare(0, 4, "http") == 0; }

int32_t clamp_bytes(int64_t bytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- load task ----

pTexture::load_task::load_task(pTexture* texture) : pTask(texture, 0) { try_limit = 3; }

pTexture* pTexture::load_task::texture() {
  pTaskEmployer* e = employer.load();
  return e ? static_cast<pTexture*>(e) : nullptr;
}

void pTexture::load_task::run() {
  pTexture* t = texture();
  if (!t) return;
  ran = true;
  // A retry starts over: frames of an earlier, failed try are dropped.
  t->dropFrames();
  header.reset();
  io::pIOServer* io = engine_context().ioServer();
  pPtr<pBuffer> bytes = io ? io->open(t->name_.c_str()) : nullptr;
  if (!bytes) {
    console_print("load texture:can not open file %s\n", t->name_.c_str());
    return;
  }
  // The reader's failure lines name the file through its buffer.
  bytes->setName(t->name_.c_str());
  // The header and frame table stay in the task until the texture takes them
  // over on the main thread: drawables may read the texture's frame table for
  // geometry while a reload runs.
  pImageFile::contents read = pImageFile::read(bytes);
  t->buildFrames(read);
  done = read.ok;
  header = std::move(read.header);
  // Bytes that were read but do not decode read no better on a retry: the
  // load comes back failed at once.
  if (!done) try_limit = tries;
}

// ---- texture ----

pTexture::pTexture(const char* name) : name_(name ? name : "") { reload(); }

pTexture::~pTexture() {
  // A load under way holds a reference, so none is pending here unless the
  // object is torn down by other means; never leave a link behind.
  if (task_) task_->employer.store(nullptr);
  task_ = nullptr;
  if (download_) download_->setListener(nullptr);
  download_.release();
}

render::pRenderServer* pTexture::renderServer() { return engine_context().renderServer(); }

pPtr<pTexture> pTexture::loadTexture(const char* name, int) {
  if (!name || !*name) return nullptr;
  const std::string key = name;
  // A web address is downloaded, never read through a mount: asking the
  // I/O server about it only logs its colon as a refused path (the bundle
  // root is mounted under the empty name), once on every request.
  io::pIOServer* io = engine_context().ioServer();
  const bool exists = is_http(key) || (io && io->exist(name, 0, false));
  if (!exists) {
    console_print("texture:%s not exist\n", name);
    return nullptr;
  }
  auto found = table().find(key);
  if (found != table().end()) {
    // Asked for anew: a load that gave nothing, or frames the device
    // refused, may be tried again (the file may have changed).
    pTexture* t = found->second.get();
    t->empty_ = false;
    if (t->hasRefusedFrame()) t->unload();
    return found->second;
  }
  pPtr<pTexture> texture(new pTexture(name));
  table()[key] = texture;
  if (pCache* cache = engine_context().textureCache()) texture->attachCache(cache);
  return texture;
}

void pTexture::clear() {
  log_message("tex", "clear texture ");
  // Moved out first: a texture that ends here must find the table settled.
  std::map<std::string, pPtr<pTexture>> dropped;
  dropped.swap(table());
  if (pCache* cache = engine_context().textureCache()) cache->clear();
  dropped.clear();
}

void pTexture::clearFileCache(const char* name) {
  if (!name) return;
  auto found = table().find(name);
  if (found == table().end()) return;
  pPtr<pTexture> dropped = std::move(found->second);
  table().erase(found);
}

pTexture* pTexture::find(const char* name) {
  if (!name) return nullptr;
  auto found = table().find(name);
  return found == table().end() ? nullptr : found->second.get();
}

size_t pTexture::tableSize() { return table().size(); }

void pTexture::setLock(bool locked) { locked_ = locked; }

bool pTexture::isExpired() { return !locked_ && pCacheItem::isExpired(); }

bool pTexture::isLoaded() {
  // The lists belong to the loader while a load is pending: ask that first.
  return !isPending() && (!render_textures_.empty() || !texture_data_.empty());
}

void pTexture::reload() {
  // Drawables call this on every draw of a texture that is not loaded: a
  // load that gave no frames is not started again from there.
  if (isLoaded() || isPending() || empty_) return;
  server_ = renderServer();
  // A load handed back unrun (the loader stopping) must not charge the
  // cache again with the bytes of frames an earlier load made.
  loaded_bytes_ = 0;
  // Kept alive until the load comes back, even when everybody drops it.
  add_ref();
  if (!is_http(name_)) {
    task_ = new load_task(this);
    al_push(task_);
  } else {
    download_ = new io::pHttpDownloader();
    download_->setListener(this);
    download_->downloadUrl(name_.c_str());
  }
}

void pTexture::unload() {
  if (isPending()) return;
  render_textures_.clear();
  texture_data_.clear();
  refused_.clear();
  setCacheSize(0);
}

bool pTexture::hasRefusedFrame() const {
  // The list belongs to the load while one is pending.
  return !isPending() && std::find(refused_.begin(), refused_.end(), true) != refused_.end();
}

void pTexture::dropFrames() {
  texture_data_.clear();
  render_textures_.clear();
  loaded_bytes_ = 0;
}

void pTexture::buildFrames(const pImageFile::contents& read) {
  const std::vector<frame_rect>& rects = read.header.rects;
  for (size_t i = 0; i < read.frames.size() && i < rects.size(); ++i)
    buildFrame(rects[i], static_cast<int>(i), read.frames[i]);
}

void pTexture::buildFrame(const frame_rect& rect, int index, const frame_source& frame) {
  const int32_t format = frame.format;
  frame_data_unpaker* unpacker = frame.pixels.get();
  if (!unpacker) return;
  const int w = std::max(rect.w, 0), h = std::max(rect.h, 0);
  loaded_bytes_ += static_cast<int64_t>(w) * h * 4;
  pPtr<render::pTextureData> data;
  if (format == render::pf_dxt5) {
    // Decompressed here, off the main thread, into RGBA8 frames.
    const uint64_t block_bytes = render::imageByteSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 1,
                                                       render::pf_dxt5);
    std::vector<uint8_t> blocks(std::max<uint64_t>(block_bytes, unpacker->bytes()), 0);
    unpacker->unpack(blocks.data(), 0);
    render::codec* dds = render::codec::find("dds");
    pPtr<pBuffer> rgba = dds && w > 0 && h > 0 ? render::decompressDXT(render::pf_dxt5, blocks.data(), w, h)
                                               : nullptr;
    if (!dds) log_message("pImageFile", "load %s: no \"dds\" codec to decompress frame %d", name_.c_str(), index);
    data = server_ ? server_->new_texture_data(w, h, render::pf_rgba8) : nullptr;
    render::lock_record lock;
    if (data && rgba && data->lock(&lock)) {
      const size_t row = static_cast<size_t>(w) * 4;
      for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.bits) + static_cast<size_t>(lock.pitch) * y,
                    rgba->getData() + row * y, row);
      data->unlock();
    }
  } else {
    data = server_ ? server_->new_texture_data(w, h, format) : nullptr;
    // A decoded image larger than its frame would be written past the
    // frame's pixels: such a frame stays empty.
    auto* raw = dynamic_cast<raw_unpaker*>(unpacker);
    const bool fits = !raw || (raw->image.width <= static_cast<uint32_t>(w) &&
                               raw->image.height <= static_cast<uint32_t>(h));
    if (!fits)
      log_message("pImageFile", "load %s: frame %d decodes to %ux%u, larger than its %dx%d rectangle",
                  name_.c_str(), index, raw->image.width, raw->image.height, w, h);
    render::lock_record lock;
    if (data && fits && data->lock(&lock)) {
      unpacker->unpack(lock.bits, static_cast<uint32_t>(lock.pitch));
      data->unlock();
    }
  }
  if (!data) log_message("pImageFile", "load %s: no render server to hold frame %d", name_.c_str(), index);
  texture_data_.push_back(data);
  render_textures_.emplace_back();
}

void pTexture::dataReady(pTask*, pPtr<pBuffer> data) {
  if (!download_) return;
  download_->setListener(nullptr);
  download_.release();
  dropFrames();
  bool loaded = false;
  if (data && data->size() > 0) {
    data->setName(name_.c_str());
    pImageFile::contents read = pImageFile::read(data);
    buildFrames(read);
    static_cast<frame_pack_header&>(*this) = std::move(read.header);
    loaded = read.ok;
  }
  finishLoad(true, loaded);
}

void pTexture::taskReady(pTask* task) {
  if (task != task_) return;  // not this texture's load
  task_ = nullptr;
  task->employer.store(nullptr);
  // The header read on the worker replaces the texture's whole.
  if (auto* t = static_cast<load_task*>(task); t->header)
    static_cast<frame_pack_header&>(*this) = std::move(*t->header);
  // A load handed back unrun (the loader stopping) says nothing of the file.
  finishLoad(true, task->isDone(), static_cast<load_task*>(task)->ran);
}

void pTexture::finishLoad(bool had_task, bool succeeded, bool attempted) {
  // Set here, on the main thread, for the frames this load made: the load
  // itself (possibly on a worker) leaves it alone.
  refused_.assign(render_textures_.size(), false);
  if (!texture_data_.empty()) {
    format = texture_data_.front() ? texture_data_.front()->format() : format;
    render::pRenderServer* server = renderServer();
    render_textures_.resize(texture_data_.size());
    refused_.resize(texture_data_.size(), false);
    for (size_t i = 0; i < texture_data_.size(); ++i) {
      render::pTextureData* data = texture_data_[i].get();
      bool ok = false;
      if (data && server) {
        render_textures_[i] = server->new_texture(static_cast<int>(data->width()),
                                                  static_cast<int>(data->height()), data->format());
        ok = render_textures_[i] && render_textures_[i]->update(data, nullptr, 0, 0);
      }
      refused_[i] = !ok;
      log_message("pImageFile", ok ? "upload texture %s success" : "upload texture %s failed", name_.c_str());
    }
    texture_data_.clear();
  }
  empty_ = attempted && render_textures_.empty();
  setCacheSize(clamp_bytes(loaded_bytes_));
  touch();
  const std::string name = name_;
  // The reference taken when the load started; this may end the texture.
  release_ref();
  if (had_task) log_message("pImageFile", "loaded %s %s", name.c_str(), succeeded ? "success" : "failed");
}

int pTexture::wrapIndex(int index) const {
  const int64_t count = static_cast<int64_t>(frame_count);
  if (count <= 0) return 0;
  // The usual case, an index inside the frames, needs no division.
  if (index >= 0 && index < count) return index;
  int64_t i = index;
  if (i < 0) i += ((-i + count - 1) / count) * count;
  return static_cast<int>(i % count);
}

void pTexture::getFrameRect(int index, int* width, int* height, int* x, int* y, bool with_key_point) {
  int w = 0, h = 0, ox = 0, oy = 0;
  if (frame_count > 0 && !rects.empty()) {
    const size_t i = static_cast<size_t>(wrapIndex(index));
    if (i < rects.size()) {
      const frame_rect& r = rects[i];
      const float s = scale == 0.0f ? 1.0f : scale;
      w = static_cast<int>(static_cast<float>(r.w) / s);
      h = static_cast<int>(static_cast<float>(r.h) / s);
      ox = static_cast<int>(-static_cast<float>(r.x) / s);
      oy = static_cast<int>(-static_cast<float>(r.y) / s);
      if (with_key_point) {
        ox += keyx;
        oy += keyy;
      }
    }
  }
  if (width) *width = w;
  if (height) *height = h;
  if (x) *x = ox;
  if (y) *y = oy;
}

void pTexture::getFrameTexture(int index, render::pRenderTexture** out) {
  if (!out || !isLoaded()) return;
  touch();
  const size_t i = static_cast<size_t>(wrapIndex(index));
  render::pRenderTexture* texture = i < render_textures_.size() ? render_textures_[i].get() : nullptr;
  if (texture && texture->is_content_lost() && !(i < refused_.size() && refused_[i])) {
    // The graphics context was made anew: read the file again. A frame whose
    // upload failed stays as it is: its texture never held content.
    unload();
    reload();
    *out = nullptr;
    return;
  }
  *out = texture;
}

pPtr<render::pRenderTexture> pTexture::getRenderTexture(int index) {
  if (!isLoaded()) {
    reload();
    return nullptr;
  }
  render::pRenderTexture* texture = nullptr;
  getFrameTexture(index, &texture);
  return texture;
}

}  // namespace zelko::world
