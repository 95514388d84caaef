// fuzz-library: quorvin_images
// Feeds arbitrary bytes to the universal image's reader (Targa, icon and
// cursor, and every format Qt's readers know, picked by content). Loading
// must either give frames within the size bound or raise one of the
// system's exceptions; it must never crash, hang or allocate without bound.
#include "controls/umGDIPlus.h"
#include "controls/umUniversalImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    static int argc = 1;
    static char name[] = "UniversalImageFuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    if (ASize > (1u << 20))
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TUniversalImage image;
    try {
        image.LoadFromStream(buffer);
    } catch (const Exception&) {
        return 0;
    }
    for (int i = 0; i < image.ImageCount(); ++i) {
        const QImage* frame = image.Images(i);
        if (!frame->isNull() && !IsValidFrameSize(frame->width(), frame->height())) {
            std::fprintf(stderr, "frame %d of %d x %d pixels\n", i, frame->width(), frame->height());
            std::abort();
        }
    }
    return 0;
}
