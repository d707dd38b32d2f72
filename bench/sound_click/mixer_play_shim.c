// Preloaded into the program the click bench runs (LD_PRELOAD): notes when
// the mixer is asked to start a sound, for the bench's Lua script to read
// through LuaJIT's ffi in the same process. SDL_mixer 2.6 has two entry
// points that start a chunk (Mix_PlayChannel is a function of its own there,
// no longer a macro for Mix_PlayChannelTimed), so both are wrapped; each
// passes the call on to the library's own function (dlsym RTLD_NEXT). A
// mixer whose Mix_PlayChannel calls Mix_PlayChannelTimed through its
// exported name still lists the call once.
//
// Each call, in the order they came: its CLOCK_MONOTONIC time in
// milliseconds and the byte length of the chunk it was asked to play (which
// tells a short click from a long effect). The count is written last, once
// the entry is complete. Calls come from the main thread only (the engine
// starts its sounds there), where the script reads them too; past
// CLICKBENCH_CALLS calls the entries wrap around.
#define _GNU_SOURCE
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <time.h>

#define CLICKBENCH_CALLS 4096
#define CLICKBENCH_EXPORT __attribute__((visibility("default")))

CLICKBENCH_EXPORT int clickbench_play_count = 0;
CLICKBENCH_EXPORT double clickbench_play_ms[CLICKBENCH_CALLS];
CLICKBENCH_EXPORT unsigned clickbench_play_bytes[CLICKBENCH_CALLS];

static void note_call(const Mix_Chunk* chunk) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const int at = __atomic_load_n(&clickbench_play_count, __ATOMIC_RELAXED) % CLICKBENCH_CALLS;
  clickbench_play_ms[at] = (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
  clickbench_play_bytes[at] = chunk ? chunk->alen : 0;
  __atomic_add_fetch(&clickbench_play_count, 1, __ATOMIC_RELEASE);
}

// Set while a wrapped call is passed on, on the calling thread.
static __thread int passing_on = 0;

typedef int (*play_timed_fn)(int, Mix_Chunk*, int, int);
typedef int (*play_fn)(int, Mix_Chunk*, int);

CLICKBENCH_EXPORT int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  if (!passing_on) note_call(chunk);
  static play_timed_fn real = 0;
  if (!real) real = (play_timed_fn)dlsym(RTLD_NEXT, "Mix_PlayChannelTimed");
  return real ? real(channel, chunk, loops, ticks) : -1;
}

CLICKBENCH_EXPORT int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
  note_call(chunk);
  static play_fn real = 0;
  if (!real) real = (play_fn)dlsym(RTLD_NEXT, "Mix_PlayChannel");
  ++passing_on;
  const int played = real ? real(channel, chunk, loops) : -1;
  --passing_on;
  return played;
}
