// The network's one libevent event base, shared by every connection in the
// process.
//
// The base is counted: each user (the world, each socket and client
// connection) acquires it and releases it when done; the first acquire makes
// it, the last release frees it. So a second world neither makes nor frees
// another base, and the base outlives every socket that still uses it.
// Threads: main thread only; every callback runs inside poll_event_base.
#pragma once

struct event_base;

namespace zelko::net {

// Takes a reference to the base, making it (with malloc, realloc and free
// as libevent's allocator) when none exists. Never null unless libevent
// cannot make a base, which is logged.
event_base* acquire_event_base();
// Drops a reference; the last one frees the base.
void release_event_base();
// The base if one exists, else null (no reference taken).
event_base* current_event_base();
// Runs every ready callback once without blocking; nothing without a base.
void poll_event_base();
// References held now (for tests).
int event_base_users();

}  // namespace zelko::net
