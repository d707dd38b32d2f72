// SIGTERM and SIGINT as a request to end the run. The handler only records
// the signal; the frame drive reads it once per refresh and ends the run the
// way a quit record does (the application's exit hook, the loader stopped,
// files closed, status 0). A second signal, a quarter of a second or more
// after the first, takes its default action, so it still ends a process that
// no longer answers; one that comes sooner is the same request delivered
// twice (timeout(1) signals the program and then its whole process group)
// and is dropped.
//
// Catch them before anything (SDL, audio) might install handlers of its own.
// Main thread reads; the handler may run on any thread.
#pragma once

namespace zelko::platform {

// Installs the handlers for SIGTERM and SIGINT.
void catch_quit_signals();
// Gives both signals back their default action (the end of a run).
void release_quit_signals();
// True once after a signal came: the request is taken.
bool take_quit_signal();
// The last signal caught (0 when none).
int last_quit_signal();

}  // namespace zelko::platform
