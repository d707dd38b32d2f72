// Linked into every program of the sanitizer build (ZELKO_SANITIZE=ON).
//
// The leak checker records the bounds of each dynamic TLS block a thread
// asks for. This toolchain's runtime finds them from a header that the C
// library no longer writes in front of the block: when a block happens to
// start 16 bytes into a page, it reads the allocator's own chunk header in
// its place and records a range that is no memory at all (seen: "DTLS 18 at
// 0x16db-0x18000027dd"), and its stop-the-world tracer then faults at exit
// ("Tracer caught signal 11") after the program itself has passed. Whether
// it happens depends only on where allocations fall, so any change could
// make some test program fail this way every time.
//
// Without that interception the blocks are still scanned: they are heap
// blocks the C library allocates, reachable from the thread's descriptor.
// Options in ASAN_OPTIONS are read after these and win.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

// Libraries a program loads at run time stay loaded until it exits. The
// window library loads the GL driver (the software rasterizer,
// dri/swrast_dri.so, through the GL dispatch library) when the window
// opens and unloads it when the window closes, before the exit. The blocks
// the driver still points at from its own data were then reachable from
// nowhere, and the leak checker, which names a frame's module from the
// libraries loaded at the exit, showed their stacks as "<unknown module>":
// no suppression in tests/lsan.supp (which names the driver) could match
// them, and the window runs failed on memory of the driver's, not of the
// engine's. Kept loaded, the driver's data is scanned like any library's
// and its frames keep their names; a leak of the engine's is still
// reported with its whole stack. The engine itself never unloads a
// library.
extern "C" __attribute__((visibility("default"), used)) int dlclose(void*) { return 0; }
