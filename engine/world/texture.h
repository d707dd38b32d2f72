// The world's shared, named image: one object per virtual path (or URL),
// holding an image file's frames as GPU textures. Every drawable gets its
// image through loadTexture and draws the frame textures it hands out.
//
// Loading is asynchronous. A file name is read and decoded by a loader task
// on a worker thread into CPU texture data (DXT5 frame packs decompressed to
// RGBA8 there); a name that begins with "http" is fetched by an HTTP
// downloader and decoded on the main thread. The frames are uploaded on the
// main thread when the task comes back. A load that gives no frames, or a
// frame the device refuses to take, is remembered: the file is read again
// only once loadTexture is asked for it anew (or the texture is unloaded).
// Each texture is a member of the world's texture cache: it counts 4 bytes
// per pixel there, may be unloaded when it has gone unused, and loads itself
// again on its next use or after the graphics context lost its content.
//
// Ownership: counted. The texture table holds one reference to every texture
// loadTexture made until clear or clearFileCache drops it; a texture holds
// one reference to itself while a load is under way. Its render textures
// belong to the render server in use and must be gone before that server
// ends (the application's shutdown calls clear first).
// Threads: main thread, except load_task::run and the frames it makes for
// file names, which run on a loader worker while nothing on the main thread reads the
// texture (isLoaded is false until the upload).
// Units: frame geometry in image pixels, scaled to design units by
// getFrameRect; cache sizes in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/fcounter.h"
#include "foundation/image_file.h"
#include "foundation/io/http_downloader.h"
#include "foundation/io/loader.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "render/frame_image.h"
#include "render/render_server.h"
#include "world/cache.h"

namespace zelko::world {

class pTexture : public script::pScriptable,
                 public pImageFile,
                 public pTaskEmployer,
                 public pCacheItem,
                 public render::pFrameImage {
 public:
  // One count, shared by every handle kind (pFrameImage's forward to it).
  void add_ref() override { pRef::add_ref(); }
  void release_ref() override { pRef::release_ref(); }

  // Reads and decodes the texture's file on a loader worker.
  class load_task : public pTask {
   public:
    explicit load_task(pTexture* texture);
    void run() override;
    bool isDone() override { return done; }
    const char* getName() override { return ""; }

    bool done = false;
    // The worker took it up (false for a load handed back unrun).
    bool ran = false;
    // The header and frame table read by run, handed to the texture on the
    // main thread; empty when the file could not be opened.
    std::optional<frame_pack_header> header;

   private:
    // The texture, reached through the employer link while it is set.
    pTexture* texture();
  };

  explicit pTexture(const char* name);
  ~pTexture() override;

  // The shared texture of name, made (and its loading started) on first
  // use; null for an empty name or a local file that does not exist. The
  // second value is accepted for scripts and not used.
  static pPtr<pTexture> loadTexture(const char* name, int unused = 0);
  // Empties the texture table and makes the world forget its texture-cache
  // list; textures held elsewhere live on.
  static void clear();
  // Drops name from the texture table (nothing when absent).
  static void clearFileCache(const char* name);
  // The listed texture of name, or null (no reference added).
  static pTexture* find(const char* name);
  // Number of textures in the table.
  static size_t tableSize();

  // The render server uploads go to: the engine context's. Main thread.
  static render::pRenderServer* renderServer();

  // A locked texture never expires from the cache.
  void setLock(bool locked);
  bool isLocked() const { return locked_; }

  const char* className() { return "pTexture"; }
  const char* getClassName() const override { return "pTexture"; }
  // Starts a load unless one is under way, the frames are present or the
  // last load gave none (see empty_).
  void reload() override;
  // Frees the frames (not while a load is under way); the frame table stays.
  void unload() override;
  bool isExpired() override;
  // Frames present and nothing pending.
  bool isLoaded();
  bool isUnloadable() override { return isLoaded(); }
  // Upload of the decoded frames (main thread).
  void taskReady(pTask* task) override;
  // The body fetched by the downloader (main thread).
  void dataReady(pTask* task, pPtr<pBuffer> data) override;

  // Frame geometry in design units: size, and the offset of the frame's top
  // left from the drawing point (plus the key point when asked). All 0
  // without a frame table.
  void getFrameRect(int index, int* width, int* height, int* x, int* y, bool with_key_point);
  // The frame's render texture, not counted; out is left as it is while the
  // texture is not loaded, and set to null after a content loss (the texture
  // then loads itself again).
  void getFrameTexture(int index, render::pRenderTexture** out);
  // As getFrameTexture, counted; while not loaded it starts a load and
  // returns null.
  pPtr<render::pRenderTexture> getRenderTexture(int index) override;
  const char* getName() const { return name_.c_str(); }

  size_t renderTextureCount() const { return render_textures_.size(); }
  // Some frame of the last load was refused by the device (false while a
  // load is pending).
  bool hasRefusedFrame() const;
  bool isPending() const { return task_ != nullptr || download_; }

 private:
  friend class load_task;

  // Drops the frames of an earlier, failed try before a load starts over
  // (the thread running the load).
  void dropFrames();
  // Makes the texture data of every frame read, in order, for the frame
  // rectangles read with them (loader worker for files, main thread for
  // downloads).
  void buildFrames(const pImageFile::contents& read);
  void buildFrame(const frame_pack_header::frame_rect& rect, int index, const frame_source& frame);
  // Uploads the decoded frames and ends the load; had_task logs the outcome;
  // attempted: the file was read or fetched (a load that gave no frames then
  // is not started again from a draw).
  void finishLoad(bool had_task, bool succeeded, bool attempted = true);
  int wrapIndex(int index) const;

  fcounter_of<pTexture> counter_;
  load_task* task_ = nullptr;              // employer link points back here
  pPtr<io::pHttpDownloader> download_;     // listener link points back here
  std::string name_;
  std::vector<pPtr<render::pRenderTexture>> render_textures_;
  std::vector<pPtr<render::pTextureData>> texture_data_;
  // Per render texture: its upload failed (a frame larger than the device
  // takes, a 0 x 0 frame). Such a texture reports its content lost for good;
  // that is no lost graphics context, and reading the file again would give
  // the same refusal on every draw. Main thread only.
  std::vector<bool> refused_;
  bool locked_ = false;
  // The last load gave no frames (the file failed to read or decode, or is a
  // pack without frames): reload does nothing until loadTexture is asked for
  // the name again, so a broken file is not read again on every draw.
  bool empty_ = false;
  // Filled by the load (worker thread), charged to the cache on the main
  // thread when the load comes back.
  int64_t loaded_bytes_ = 0;
  // The server uploads go to, taken on the main thread when a load starts
  // (the worker makes texture data through it).
  render::pRenderServer* server_ = nullptr;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pTexture, void)
