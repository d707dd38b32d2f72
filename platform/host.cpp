/*
 * Base of both hosts. Constructing one makes the process-wide choices for its kind: quit signals,
 * GL backend, audio driver and web address mode. Destroying it closes the audio device, returns
 * the backend and address mode to the headless defaults, and releases the quit signals last, since
 * they were caught first. poll_events adds a pending quit signal after the subclass's window
 * events, and create_host picks the subclass.
 */
#include "platform/host.h"

#include "foundation/log.h"
#include "platform/audio_player.h"
#include "platform/gl_context.h"
#include "platform/headless/headless_host.h"
#include "platform/quit_signal.h"
#include "platform/sdl/sdl_host.h"
#include "platform/system_info.h"

namespace zelko::platform {

host::host(host_kind kind) : kind_(kind) {
  // Caught before the window system or the audio device could claim them.
  catch_quit_signals();
  const bool headless = kind == host_kind::headless;
  select_gl_backend(headless ? gl_backend::headless : gl_backend::sdl);
  audio_set_headless(headless);
  // Web addresses go to the desktop only when there is one.
  set_url_open_mode(headless ? url_open_mode::record : url_open_mode::spawn);
}

host::~host() {
  audio_close();
  select_gl_backend(gl_backend::headless);
  set_url_open_mode(url_open_mode::record);
  release_quit_signals();
}

const char* host::name() const { return kind_ == host_kind::headless ? "headless" : "sdl"; }

void host::poll_events(std::vector<input_event>& out) {
  poll_window_events(out);
  // The quit record goes after the window events, so it is the last input of this poll.
  if (take_quit_signal()) {
    log_message("host", "[signal %d] the run ends", last_quit_signal());
    input_event quit;
    quit.kind = input_kind::quit;
    out.push_back(quit);
  }
}

std::unique_ptr<host> create_host(host_kind kind) {
  if (kind == host_kind::sdl) return create_sdl_host();
  return create_headless_host();
}

}  // namespace zelko::platform
