// Work handed to the main loop. Platform stand-ins (store, channel SDK,
// camera) answer a request here, so the answer runs on a later turn of the
// main loop and never inside the call that asked, as a device's services do.
// The shell runs the queue once per display refresh; tests run it directly.
// post() may be called from any thread; run_main_queue() only from the main
// thread.
#pragma once

#include <functional>

namespace zelko::platform {

// Queues fn to run on the next run_main_queue().
void post_to_main(std::function<void()> fn);

// Runs what was queued before this call, in order; work queued while it runs
// waits for the next call. Returns how many ran.
int run_main_queue();

// Whether anything waits.
bool main_queue_pending();

// Drops everything waiting without running it (tests, teardown).
void clear_main_queue();

}  // namespace zelko::platform
