// The main window. pWidgetBase is its platform half: it owns the window
// flipper that presents frames, fits the design size to the screen, takes
// every input record from the shell and carries the keyboard size.
// zelko::world::widget (app/widget.h) is the class the scripts create: it
// holds the world context, steps it into the flipper's target every frame
// and hands it the input records.
//
// The window is a singleton: the first one made is the main window until it
// goes (instance()). The shell gives it the native window to draw into
// (setNativeWindow) before the start script runs.
// Ownership: counted (scripts hold it); the flipper is counted here; the
// native window belongs to the shell. Threads: main thread only. Units:
// design units for sizes and keyboard, pixels for fitDesignSize's input.
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "foundation/scriptable.h"
#include "foundation/scripting/proc_info.h"
#include "world/input_record.h"

namespace zelko::render {
class render_window_fliper;
}
namespace zelko::platform {
class native_window;
}

namespace zelko::sys {

class pWidgetBase : public script::pScriptable {
 public:
  using event = input_record;

  // Records the object as the main window; the destructor clears it. The
  // design limits follow the portrait flag of the configuration.
  pWidgetBase();
  ~pWidgetBase() override;

  // The main window, or null while none exists.
  static pWidgetBase* instance();
  // The native window create() draws into (set by the shell; null: none).
  static void setNativeWindow(platform::native_window* window);
  static platform::native_window* nativeWindow();

  // Virtual operations.
  virtual void reserved1() {}
  // One logic step (dt in seconds): clears the target to opaque magenta.
  virtual void step(float dt);
  virtual void onImagePicked(const char*) {}
  // Input entry; the base ignores records.
  virtual void onEvent(const event& record);
  virtual void onResize(unsigned int, unsigned int) {}
  virtual void onInitDone(bool) {}
  virtual void reinit() {}
  virtual void on_close();
  virtual void on_dropfile(const char* path, unsigned int x, unsigned int y);
  virtual void on_pos_changed(int a, int b, int c, int d, int e, int f, int g);
  virtual void on_size_changed(int width, int height);
  virtual void on_exit_sizemove(int a, int b);
  virtual void on_active(bool on);

  // Makes the flipper on the native window, fits the design size and
  // reports "onInitDone"(true). The arguments are not used.
  bool create(int width, int height, pWidgetBase* parent);
  // Releases the flipper and forgets the native window (script "destroy";
  // the name destroy itself ends a counted object).
  void destroyWindow();
  float getWidth() { return static_cast<float>(width_); }
  float getHeight() { return static_cast<float>(height_); }
  // The content scale multiplies the fit scale (it does not compound).
  void setContentScale(float s);
  float get_keyboard_width() { return keyboard_w_; }
  float get_keyboard_height() { return keyboard_h_; }
  void openAppPage();
  void setTitle(const char*) {}
  void setPosition(int, int) {}
  void show(bool) {}
  void enableResize(bool) {}
  void showSystemCursor(bool) {}
  void showPhotoLibrary() {}
  void takePhoto() {}
  void saveScreen() {}

  // Fits the design size to a drawable of width x height pixels. A zero
  // side (a minimised window) leaves the fit as it was.
  void fitDesignSize(unsigned int width, unsigned int height);
  // Keeps the largest keyboard size seen.
  void noteKeyboardSize(float width, float height);
  void showKeyboard(bool show, bool password, const char* content, int max_length);
  // Shows the frame through the flipper; nothing without one.
  virtual void present();

  render::render_window_fliper* getFliper() const { return fliper_.get(); }
  void setFliper(render::render_window_fliper* fliper);
  float getScaleX() const { return scale_x_; }
  float getScaleY() const { return scale_y_; }
  float getFitScale() const { return fit_scale_; }
  int32_t designWidth() const { return width_; }
  int32_t designHeight() const { return height_; }

 protected:
  platform::native_window* native_ = nullptr;
  int32_t width_ = -1;
  int32_t height_ = -1;
  int32_t min_w_, min_h_, max_w_, max_h_;
  int32_t min_ctx_w_ = 0, min_ctx_h_ = 0;
  int32_t max_ctx_w_ = 10000, max_ctx_h_ = 10000;
  pPtr<render::render_window_fliper> fliper_;
  float scale_x_ = 1, scale_y_ = 1;
  float content_scale_ = 1;
  float fit_scale_ = 1;
  float keyboard_w_ = 0, keyboard_h_ = 0;
};

// The root view controller create() made (null before).
void* getRootViewController();

}  // namespace zelko::sys

namespace zelko::world {
class widget;
}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::sys::pWidgetBase, void)
ZELKO_SCRIPT_CLASS(zelko::world::widget, void)
