// Built into every program of a sanitizer build: the options AddressSanitizer
// starts from (ASAN_OPTIONS from the environment still overrides them).
//
// intercept_tls_get_addr=0: the runtime keeps its own record of the
// thread-local blocks of libraries loaded at run time (the GL driver's, the
// audio back-ends'), and guesses a block's bounds from the 16 bytes before it
// whenever the block starts 16 bytes into a page. A block from the sanitizer's
// own allocator has the allocator's chunk header there, so the record gets a
// small made-up address, and the leak check at exit scans it: its tracer
// crashes ("Tracer caught signal 11: addr=0x31f0"), the same way on every run
// of a program whose allocations fall so. Without the record the blocks are
// still scanned, as heap chunks reachable from their threads.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
