// A library with a thread-local variable of its own, for the tests of the
// leak checker's handling of the thread-local blocks of libraries loaded with
// dlopen (support/SanitizerDefaults.h): each thread's block of it is a heap
// block of 8 bytes, made when the thread first asks for the variable.
namespace {

thread_local void* GValue = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) void** TlsProbeSlot()
{
    return &GValue;
}
