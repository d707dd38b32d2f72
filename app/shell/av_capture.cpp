#include "app/shell/av_capture.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/shell/shell.h"
#include "app/shell/sound.h"
#include "foundation/log.h"
#include "foundation/scripting/builders.h"
#include "platform/camera.h"
#include "platform/gl_context.h"
#include "platform/main_queue.h"
#include "platform/qr_image.h"
#include "platform/standin_config.h"
#include "platform/system_info.h"

namespace zelko::av {

namespace {

const char* kTag = "capture";

pAVCapture* g_instance = nullptr;
int g_sounds = 0;
int g_serial = 0;  // raised for each scanner opened

// The root view's size in points (pixels here): the main window's, or the
// default screen before one exists.
void root_view_size(int* w, int* h) {
  *w = 1334;
  *h = 750;
  if (platform::native_window* window = shell::main_native_window()) {
    *w = window->pixel_width();
    *h = window->pixel_height();
  }
}

// The notice sound "noticeMusic.wav" at the bundle's root, through the
// engine's sound effects (which keep and release the player).
void play_notice_sound() {
  ++g_sounds;
  playSound("noticeMusic.wav", false);
}

// The open scanner: its host, its camera session and its overlay.
class QRCodeReaderView {
 public:
  explicit QRCodeReaderView(pAVCapture* host) : host_(host), serial_(++g_serial) {
    int w = 0, h = 0;
    root_view_size(&w, &h);
    square_ = scan_square(static_cast<float>(w), static_cast<float>(h));
    crop_ = scan_crop(square_, static_cast<float>(w), static_cast<float>(h));
  }
  ~QRCodeReaderView() { stop(); }

  void tryStart() {
    platform::camera_scenario scenario = platform::camera_read_scenario();
    close_when_done_ = scenario.close_when_done;
    log_message(kTag, "auth status = %ld", scenario.authorized ? 3L : 2L);
    // The overlay, with its close button, comes first: a refused camera
    // still leaves the player a way out.
    setOverlayPickerView();
    if (scenario.authorized) {
      instanceDevice(scenario);
    } else {
      log_message(kTag, "Denied or Restricted");
      platform::show_alert("", "请开启相机权限", "取消 / 确定");
      if (close_when_done_) close_later();
    }
  }

  void stop() {
    if (session_) platform::camera_stop(session_);
    session_ = 0;
  }

  pAVCapture* host() const { return host_; }
  void forget_host() { host_ = nullptr; }

 private:
  void setOverlayPickerView() {
    log_message(kTag, "scanner overlay: square %.0fx%.0f at (%.0f, %.0f), close button", square_.width,
                square_.height, square_.x, square_.y);
  }

  void instanceDevice(const platform::camera_scenario& scenario) {
    session_ = platform::camera_start(
        scenario,
        [this](const platform::grey_image& frame) {
          // Only what lies inside the scan square is read.
          std::vector<std::string> codes = platform::scan_codes(
              platform::crop_grey(frame, crop_.x, crop_.y, crop_.width, crop_.height));
          if (codes.empty()) return;
          log_message(kTag, "get QRCode: %s", codes.front().c_str());
          stop();  // only the first code of the first frame that has one
          std::string text = codes.front();
          // The read ends the scan at once: a scan opened later in this
          // refresh would otherwise replace this view and drop the code.
          // Ends this view: nothing of it may be touched afterwards.
          deliver_result(serial_, text.c_str());
        },
        [this] {
          session_ = 0;
          if (close_when_done_) close_later();
        });
  }

  void close_later();

 public:
  int serial() const { return serial_; }
  static void deliver_result(int serial, const char* text);

 private:

  pAVCapture* host_;  // not owned; the host forgets the view when it ends
  int serial_;
  scan_rect square_{};
  scan_rect crop_{};  // the square in fractions of a camera frame
  int session_ = 0;
  bool close_when_done_ = true;
};

std::unique_ptr<QRCodeReaderView> g_view;

// The result handler: the open view ends, then the host hears the result.
// A view that was replaced or closed meanwhile reports nothing.
void QRCodeReaderView::deliver_result(int serial, const char* text) {
  if (!g_view || g_view->serial() != serial) return;
  pAVCapture* host = g_view->host();
  g_view.reset();
  if (text) play_notice_sound();
  if (host) host->onCaptureQRCode(text);
}

void QRCodeReaderView::close_later() {
  int serial = serial_;
  platform::post_to_main([serial] { deliver_result(serial, nullptr); });
}

}  // namespace

scan_rect scan_square(float w, float h) {
  float s = w * 100.0f / 320.0f;
  return {(w - s) / 2.0f, (h - s) / 2.0f, s, s};
}

scan_rect scan_crop(const scan_rect& square, float w, float h) {
  if (!(w > 0) || !(h > 0)) return {0, 0, 0, 0};
  return {(w - square.width) / 2 / w, (h - square.height) / 2 / h, square.width / w, square.height / h};
}

pAVCapture::pAVCapture() {
  if (g_instance) throw std::runtime_error("pAVCapture: the capture object exists already");
  g_instance = this;
}

pAVCapture::~pAVCapture() {
  if (g_view && g_view->host() == this) g_view->forget_host();
  if (g_instance == this) g_instance = nullptr;
}

pAVCapture* pAVCapture::instance() {
  if (!g_instance) {
    auto* made = new pAVCapture();
    made->add_ref();  // the platform's own count: kept for the whole run
  }
  return g_instance;
}

bool pAVCapture::captureQRCode() {
  if (g_view) {
    log_message(kTag, "a scanner is open; it closes without a result");
    g_view.reset();
  }
  g_view = std::make_unique<QRCodeReaderView>(this);
  g_view->tryStart();
  return true;
}

bool pAVCapture::genQRCodeImage(const char* name, const char* text) {
  log_message(kTag, "genQRCodeImage %s %s", name ? name : "(nil)", text ? text : "(nil)");
  if (!text || !name) return false;
  std::string path = platform::documents_file(kTag, name);
  if (path.empty()) return false;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    log_message(kTag, "file %s exits already", path.c_str());
    return true;
  }
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    log_message(kTag, "can't create file %s!", path.c_str());
    return false;
  }
  int w = 0, h = 0;
  root_view_size(&w, &h);
  std::string error;
  bool ok = platform::write_qr_png(path, text, w, h, &error);
  log_message(kTag, "write to path: %s, ret=%d, error=%s", path.c_str(), ok ? 1 : 0,
              ok ? "none" : error.c_str());
  return ok;
}

void pAVCapture::onCaptureQRCode(const char* text) {
  static script::proc_info* pi =
      script::detail::t_proc_info_impl("pAVCapture", "onCaptureQRCode", &pAVCapture::onCaptureQRCode);
  invoke_script(pi, nullptr, text);
}

bool press_scanner_close() {
  if (!g_view) return false;
  log_message(kTag, "scanner closed by the player");
  QRCodeReaderView::deliver_result(g_view->serial(), nullptr);
  return true;
}

bool scanner_open() { return static_cast<bool>(g_view); }

int notice_sounds_played() { return g_sounds; }

}  // namespace zelko::av
