// The leak checker at the end of a test program in which a library loaded
// with dlopen has thread-local variables (Qt's image plugins bring libjpeg,
// SANE brings libusb and libudev): wherever the heap puts a thread's block of
// such a library, the program ends with the leak check done, and what only
// that block holds is no leak (support/SanitizerDefaults.h).
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The block is placed 16 bytes into a page, where the sanitizer's runtime
// once took the heap's own header before it for the block's bounds and the
// leak check at exit died. Only the program's exit code shows that fault: the
// test itself passes either way.
TEST(LoadedLibraryTlsTest, ABlockSixteenBytesIntoAPageLeavesTheLeakCheckSound)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker runs in the sanitizer build only";
#else
    using TSlot = void** (*)();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    bool placed = false;
    // a thread makes its block of a library once: each attempt loads a copy
    // of its own (never unloaded, as the leak check at exit reads the block)
    for (int attempt = 0; attempt < 4 && !placed; ++attempt) {
        const QString path = dir.filePath(QStringLiteral("probe%1.so").arg(attempt));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TLS_PROBE_LIBRARY), path));
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW);
        ASSERT_TRUE(library) << dlerror();
        const auto slot = reinterpret_cast<TSlot>(dlsym(library, "TlsProbeSlot"));
        ASSERT_TRUE(slot);
        // Heap blocks of 8 bytes follow one another at a fixed step: take
        // them until the next one starts 16 bytes into a page, then let the
        // thread make its block of the library (8 bytes too).
        std::vector<void*> taken;
        taken.reserve(4096);
        taken.push_back(std::malloc(8));
        taken.push_back(std::malloc(8));
        while (taken.size() < 4096) {
            const auto last = reinterpret_cast<std::uintptr_t>(taken.back());
            const auto before = reinterpret_cast<std::uintptr_t>(taken[taken.size() - 2]);
            if ((last + (last - before)) % 4096 == 16)
                break;
            taken.push_back(std::malloc(8));
        }
        void** value = slot();
        placed = reinterpret_cast<std::uintptr_t>(value) % 4096 == 16;
        for (void* block : taken)
            std::free(block);
        if (placed)
            *value = std::malloc(24);
    }
    EXPECT_TRUE(placed) << "no block of the library was placed 16 bytes into a page";
#endif
}

} // namespace
