// The network's one libevent event base, shared by every connection in the
// process.
//
// The base is counted: each user (the world, each socket and client
// connection) acquires it and releases it when done; the first acquire makes
// it, the last release frees it. So a second world neither makes nor frees
// another base, and the base outlives every socket that still uses it.
// Threads: main thread only; every callback runs inside poll_event_base.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct event_base;

namespace zelko::net {

// Takes a reference to the base, making it (with malloc, realloc and free
// as libevent's allocator) when none exists. Null, with a log line, when no
// base can be made (no file descriptors left for it); the reference still
// counts and is released as usual.
event_base* acquire_event_base();
// Drops a reference; the last one frees the base.
void release_event_base();
// The base, else null (no reference taken). While references are held but
// no base could be made when they were taken, this tries again.
event_base* current_event_base();
// Runs, without blocking, the work left over from the previous poll, then
// every ready callback; nothing without a base. Connections keep to their
// share of one poll (tcp_connection), so a poll ends whatever peers send.
void poll_event_base();
// Calls fn at the start of the next poll, unless it expired by then: a
// connection that used its share of this poll takes the rest of its input
// then.
void at_next_poll(std::weak_ptr<std::function<void()>> fn);
// Counts the polls run so far; shares of work are counted per poll.
uint64_t poll_serial();
// Whether a poll is under way (the caller runs inside one of its callbacks).
bool polling();
// References held now (for tests).
int event_base_users();

}  // namespace zelko::net
