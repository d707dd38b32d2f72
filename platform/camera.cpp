#include "platform/camera.h"

#include <FreeImage.h>
#include <zbar.h>

#include <cmath>

#include <memory>
#include <set>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "foundation/shared_library.h"
#include "platform/main_queue.h"
#include "platform/standin_config.h"

namespace zelko::platform {

namespace {

const char* kTag = "camera";

// Ids of live sessions; a session runs exactly while its id is here.
std::set<int> g_running;
// Starts at 1 and goes up by one per camera_start, so ids are not handed out twice.
int g_next_session = 1;

struct bitmap_deleter {
  void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

// The scenario is shared through a pointer, so each step's lambda copies a pointer rather than the
// list of frame paths.
void next_frame(int session, std::shared_ptr<const camera_scenario> scenario, size_t index,
                camera_frame_fn on_frame, camera_end_fn on_end) {
  post_to_main([=] {
    if (!g_running.count(session)) return;
    // The id is erased before on_end runs, so on_end sees camera_running false and may start a new
    // session.
    if (index >= scenario->frames.size()) {
      g_running.erase(session);
      if (on_end) on_end();
      return;
    }
    grey_image frame;
    // A frame that fails to load (load_grey_image logs why) is skipped, and the session moves on
    // to the next one.
    if (load_grey_image(scenario->frames[index], &frame) && on_frame) on_frame(frame);
    // Checked again because on_frame may have called camera_stop.
    if (g_running.count(session)) next_frame(session, scenario, index + 1, on_frame, on_end);
  });
}

}  // namespace

bool load_grey_image(const std::string& path, grey_image* out) {
  // FreeImage opens the file by its name and would wait for ever on a FIFO.
  if (!regular_file_or_missing(path.c_str(), kTag)) return false;
  // The format is judged from the file's contents first, and from its name only when the contents
  // say nothing.
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
    log_message(kTag, "[%s] not an image this camera reads", path.c_str());
    return false;
  }
  bitmap_ptr image(FreeImage_Load(fif, path.c_str(), 0));
  if (!image) {
    log_message(kTag, "[%s] cannot be read", path.c_str());
    return false;
  }
  bitmap_ptr grey(FreeImage_ConvertToGreyscale(image.get()));
  if (!grey) {
    log_message(kTag, "[%s] cannot be turned to grey", path.c_str());
    return false;
  }
  int w = static_cast<int>(FreeImage_GetWidth(grey.get()));
  int h = static_cast<int>(FreeImage_GetHeight(grey.get()));
  out->width = w;
  out->height = h;
  // Multiplied as size_t so a large width times height cannot overflow int.
  out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // FreeImage keeps the bottom row first.
    const BYTE* row = FreeImage_GetScanLine(grey.get(), h - 1 - y);
    std::copy(row, row + w, out->pixels.begin() + static_cast<long>(y) * w);
  }
  return true;
}

grey_image crop_grey(const grey_image& image, float x, float y, float width, float height) {
  grey_image out;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return out;
  }
  // Turns a fraction into a pixel edge, rounding outward and clamping to 0..size. With width 10, x
  // 0.25 and width 0.5: x0 = floor(2.5) = 2 and x1 = ceil(7.5) = 8, which keeps 6 columns.
  auto edge = [](float fraction, int size, bool up) {
    double v = static_cast<double>(fraction) * size;
    v = up ? std::ceil(v) : std::floor(v);
    if (!(v >= 0)) return 0;  // NaN too
    return v > size ? size : static_cast<int>(v);
  };
  const int x0 = edge(x, image.width, false), x1 = edge(x + width, image.width, true);
  const int y0 = edge(y, image.height, false), y1 = edge(y + height, image.height, true);
  // A rectangle with no area, or one lying wholly outside the image, gives the empty image.
  if (x1 <= x0 || y1 <= y0) return out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int row = 0; row < out.height; ++row) {
    const uint8_t* from = image.pixels.data() + static_cast<size_t>(y0 + row) * image.width + x0;
    std::copy(from, from + out.width, out.pixels.begin() + static_cast<long>(row) * out.width);
  }
  return out;
}

namespace {

// libzbar, loaded by the first scan rather than with the engine: only the
// scanner uses it, and loading it (with the video and message-bus libraries
// it brings) at process start delayed every run's first frame.
struct zbar_calls {
  decltype(&zbar::zbar_image_scanner_create) image_scanner_create;
  decltype(&zbar::zbar_image_scanner_set_config) image_scanner_set_config;
  decltype(&zbar::zbar_image_scanner_destroy) image_scanner_destroy;
  decltype(&zbar::zbar_image_create) image_create;
  decltype(&zbar::zbar_image_set_format) image_set_format;
  decltype(&zbar::zbar_image_set_size) image_set_size;
  decltype(&zbar::zbar_image_set_data) image_set_data;
  decltype(&zbar::zbar_image_destroy) image_destroy;
  decltype(&zbar::zbar_scan_image) scan_image;
  decltype(&zbar::zbar_image_first_symbol) image_first_symbol;
  decltype(&zbar::zbar_symbol_next) symbol_next;
  decltype(&zbar::zbar_symbol_get_data) symbol_get_data;
  decltype(&zbar::zbar_symbol_get_data_length) symbol_get_data_length;
};

template <class F>
bool find_call(void* lib, const char* name, F& out) {
  return find_symbol(lib, name, "camera", "libzbar", out);
}

// False when the library cannot be loaded (the same failure is logged
// once); a library that loads stays loaded.
bool load_zbar(zbar_calls& c) {
  void* lib = open_library("libzbar.so.0", "camera", "libzbar", "no codes are read");
  if (!lib) return false;
  // The && chain stops at the first symbol it cannot find and then returns false.
  return find_call(lib, "zbar_image_scanner_create", c.image_scanner_create) &&
            find_call(lib, "zbar_image_scanner_set_config", c.image_scanner_set_config) &&
            find_call(lib, "zbar_image_scanner_destroy", c.image_scanner_destroy) &&
            find_call(lib, "zbar_image_create", c.image_create) &&
            find_call(lib, "zbar_image_set_format", c.image_set_format) &&
            find_call(lib, "zbar_image_set_size", c.image_set_size) &&
            find_call(lib, "zbar_image_set_data", c.image_set_data) &&
            find_call(lib, "zbar_image_destroy", c.image_destroy) &&
            find_call(lib, "zbar_scan_image", c.scan_image) &&
            find_call(lib, "zbar_image_first_symbol", c.image_first_symbol) &&
            find_call(lib, "zbar_symbol_next", c.symbol_next) &&
            find_call(lib, "zbar_symbol_get_data", c.symbol_get_data) &&
            find_call(lib, "zbar_symbol_get_data_length", c.symbol_get_data_length);
}

// Codes are read again once a passing load failure has passed.
const zbar_calls* zbar_lib() { return loaded_calls(load_zbar); }

}  // namespace

std::vector<std::string> scan_codes(const grey_image& image) {
  using namespace zbar;  // the C interface, which zbar.h puts in a namespace for C++
  std::vector<std::string> texts;
  // The image is checked before the library is loaded, so a bad image never triggers the load.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return texts;
  }
  const zbar_calls* z = zbar_lib();
  if (!z) return texts;
  zbar_image_scanner_t* scanner = z->image_scanner_create();
  // Only the four kinds the scanner is meant for.
  z->image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  for (zbar_symbol_type_t kind : {ZBAR_QRCODE, ZBAR_EAN13, ZBAR_EAN8, ZBAR_CODE128}) {
    z->image_scanner_set_config(scanner, kind, ZBAR_CFG_ENABLE, 1);
  }
  zbar_image_t* img = z->image_create();
  // Y800 is zbar's 8-bit grey layout, one byte per pixel, which matches grey_image.
  z->image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
  z->image_set_size(img, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
  // With no cleanup handler, zbar does not free the pixels; they stay owned by image, which
  // outlives img.
  z->image_set_data(img, image.pixels.data(), image.pixels.size(), nullptr);
  // The count is above 0 only when codes were found; 0 (none) and negative results both leave
  // texts empty.
  if (z->scan_image(scanner, img) > 0) {
    for (const zbar_symbol_t* s = z->image_first_symbol(img); s; s = z->symbol_next(s)) {
      const char* data = z->symbol_get_data(s);
      // The length is passed explicitly, so data holding zero bytes is kept whole.
      texts.emplace_back(data, z->symbol_get_data_length(s));
    }
  }
  z->image_destroy(img);
  z->image_scanner_destroy(scanner);
  return texts;
}

camera_scenario camera_read_scenario() {
  camera_scenario s;
  pValue root;
  // Without a readable file the defaults stand: authorised, no frames, closed when done.
  if (!read_standin_file(kTag, "camera.json", root)) return s;
  s.authorized = member_bool(root, "authorized", true);
  s.close_when_done = member_bool(root, "close_when_done", true);
  const pValue& frames = root["frames"];
  if (frames.type() == arrayValue) {
    for (unsigned i = 0; i < frames.size(); ++i) {
      const pValue& f = frames[static_cast<int>(i)];
      // Entries that are not strings, and names that documents_file turns down with an empty path,
      // are dropped.
      std::string path = f.isString() ? documents_file(kTag, f.asString()) : "";
      if (!path.empty()) s.frames.push_back(path);
    }
  }
  return s;
}

int camera_start(const camera_scenario& scenario, camera_frame_fn on_frame, camera_end_fn on_end) {
  int session = g_next_session++;
  g_running.insert(session);
  log_message(kTag, "[session %d] started over %zu frames", session, scenario.frames.size());
  // The scenario is copied into a shared const object, so the caller's own copy may change or go
  // away afterwards.
  next_frame(session, std::make_shared<const camera_scenario>(scenario), 0, std::move(on_frame),
             std::move(on_end));
  return session;
}

void camera_stop(int session) {
  // erase returns 0 for an unknown or already finished session, so only a live session's stop is
  // logged.
  if (g_running.erase(session)) log_message(kTag, "[session %d] stopped", session);
}

bool camera_running(int session) { return g_running.count(session) > 0; }

}  // namespace zelko::platform
