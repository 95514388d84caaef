// The sanitizers' default options of every test program (included once, by
// its main). Options given in ASAN_OPTIONS, LSAN_OPTIONS or TSAN_OPTIONS
// still win.
//
// intercept_tls_get_addr=0: the runtime of GCC 12 (the sanitizer builds'
// compiler) looks at each dynamic thread-local block a thread first touches
// (a library with thread-local variables loaded with dlopen: Qt's image
// plugins bring libjpeg, SANE brings libusb and libudev) and, when the block
// starts 16 bytes into a page, takes the two words before it for the block's
// start and size, a layout no glibc since 2.25 has. Those words are the
// allocator's own header of the block, so the leak checker scans a range of
// gigabytes at process exit and dies ("Tracer caught signal 11 ... DTLS"),
// depending only on where the heap puts an 8-byte block. Every other block
// is recorded with a size of 0 and never scanned, so the interceptor adds
// nothing here: the blocks are heap blocks that glibc's table of each thread
// reaches, and the leak checker follows them as any other heap block.
// ThreadSanitizer's runtime would clear its shadow over that same range.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
