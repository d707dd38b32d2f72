// The scripts' capture object: scans QR codes and barcodes with the camera
// (on this platform the camera stand-in, platform/camera.h) and writes QR
// images into the Documents folder.
//
// At most one scanner is open; opening another closes the first without a
// report. A scanner ends at the first code read (reported once, with the
// notice sound) or when the player presses its close button (reported as
// nil, no sound); either way the host's script method "onCaptureQRCode"
// runs on a main-loop turn after the call that opened it.
//
// One capture object exists at a time: instance() makes it on first use
// (kept for the whole run); a script may construct it once, and a second
// construction is a script error. Main thread only.
#pragma once

#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"

namespace zelko::av {

// The scan square in points of a W x H screen: side W * 100 / 320, centred.
struct scan_rect {
  float x, y, width, height;
};
scan_rect scan_square(float screen_width, float screen_height);
// The square as the camera's rectangle of interest: fractions of a frame's
// width and height, (x, y, width, height) = ((W - S) / 2 / W,
// (H - S) / 2 / H, S / W, S / H). Codes are read only inside it.
scan_rect scan_crop(const scan_rect& square, float screen_width, float screen_height);

class pAVCapture : public script::pScriptable {
 public:
  // Throws std::runtime_error when a capture object exists already.
  pAVCapture();
  ~pAVCapture() override;

  static pAVCapture* instance();

  // Opens the scanner (closing one that is open). Always true.
  bool captureQRCode();
  // Writes a QR image of text as Documents/name (sub-folders allowed).
  // True when written or when the file exists already (left as it is);
  // false for a nil text, a name that leaves the Documents folder, or a
  // failed write.
  bool genQRCodeImage(const char* name, const char* text);

  void onCaptureQRCode(const char* text);
};

// The scanner's close button: ends the open scanner with a nil report.
// False when no scanner is open.
bool press_scanner_close();
// Whether a scanner is open, and whether it shows its overlay (always, even
// with the camera refused, so the player can close it).
bool scanner_open();
// Notice sounds played by scanners so far (tests).
int notice_sounds_played();

}  // namespace zelko::av

ZELKO_SCRIPT_CLASS(zelko::av::pAVCapture, void)
