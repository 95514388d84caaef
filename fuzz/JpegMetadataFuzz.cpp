// fuzz-library: quorvin_card_base
// Feeds arbitrary bytes to the bounded JPEG segment and EXIF readers of the
// attached-file store. They must answer (False for anything malformed)
// without crashing, looping or reading past the bytes given.
#include "card/base/unFiles.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize > (1u << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    bool hasExif = false;
    int orientation = 0;
    ReadJpegExif(bytes, hasExif, orientation);
    QByteArray stripped;
    if (RemoveJpegMetadata(bytes, stripped)) {
        // Stripping never grows a picture and leaves nothing to strip.
        if (stripped.size() > bytes.size())
            __builtin_trap();
        QByteArray again;
        if (!RemoveJpegMetadata(stripped, again) || again != stripped)
            __builtin_trap();
    }
    return 0;
}
