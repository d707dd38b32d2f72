// The camera, as a local stand-in: frames are image files named by the
// scenario file "camera.json" in the Documents folder (docs/camera.md),
// read with FreeImage and turned to 8-bit grey. A session delivers one
// frame per main-loop turn, never inside the call that opened it.
// Also the code reader: zbar, limited to QR, EAN-13, EAN-8 and Code 128.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelko::platform {

struct grey_image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height bytes, top row first
};

// Reads an image file of any format FreeImage knows into grey; false (and a
// log line under "camera") when it cannot.
bool load_grey_image(const std::string& path, grey_image* out);

// The texts of the codes zbar finds in the image, in the order it reports
// them (empty when none).
std::vector<std::string> scan_codes(const grey_image& image);

// The part of image inside the rectangle (x, y, width, height) given in
// fractions of the image's size (0..1; clamped to the image), whole pixels
// taken outward. Empty when nothing is left.
grey_image crop_grey(const grey_image& image, float x, float y, float width, float height);

struct camera_scenario {
  bool authorized = true;        // "authorized": the player allows the camera
  std::vector<std::string> frames;  // "frames": files below Documents, in order
  bool close_when_done = true;   // "close_when_done": the player closes the
                                 // scanner once the frames are used up
};

// Reads the scenario; names that leave the Documents folder are dropped and
// logged. Without a file: authorised, no frames, closed when done.
camera_scenario camera_read_scenario();

using camera_frame_fn = std::function<void(const grey_image& frame)>;
using camera_end_fn = std::function<void()>;

// Starts a session over the scenario's frames: each main-loop turn reads the
// next frame and gives it to on_frame; after the last one on_end runs. Returns
// the session's id.
int camera_start(const camera_scenario& scenario, camera_frame_fn on_frame, camera_end_fn on_end);
// Stops a session: no frame or end reaches its handlers any more.
void camera_stop(int session);
bool camera_running(int session);

}  // namespace zelko::platform
