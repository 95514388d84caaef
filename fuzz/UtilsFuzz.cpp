// fuzz-library: quorvin_common
// Untrusted input through the general utilities: inflating data read from a
// shared folder (bounded; held whole and taken a piece at a time alike),
// Format with a pattern it does not expect, and
// the link search over arbitrary text. Nothing may crash, hang or allocate
// without bound; failures are exceptions of the system.
#include "common/cuUtils.h"

#include <QBuffer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0: {
        QByteArray input = bytes;
        QBuffer source(&input);
        source.open(QIODevice::ReadOnly);
        QBuffer dest;
        dest.open(QIODevice::ReadWrite);
        try {
            DecompressStream(source, dest, 1 << 20);
        } catch (const Exception&) {
        }
        // Inflated from memory and taken from an input a few bytes at a
        // time: the same text, or a failure both ways.
        const auto inflated = [&](bool AFromInput) {
            qsizetype at = 0;
            std::optional<TInflater> inflater;
            QByteArray out;
            try {
                if (AFromInput)
                    inflater.emplace(
                        [&](char* AData, qsizetype AMax) {
                            const qsizetype n = std::min<qsizetype>({ AMax, 3, bytes.size() - at });
                            std::memcpy(AData, bytes.constData() + at, size_t(n));
                            at += n;
                            return n;
                        },
                        1 << 20);
                else
                    inflater.emplace(QByteArrayView(bytes), 1 << 20);
                char buffer[4096];
                while (!inflater->AtEnd())
                    out.append(buffer, inflater->Read(buffer, sizeof buffer));
            } catch (const Exception&) {
                return QByteArray("<failed>");
            }
            return out;
        };
        if (!bytes.isEmpty() && inflated(false) != inflated(true))
            __builtin_trap();
        break;
    }
    case 1: {
        try {
            Format(QString::fromUtf8(bytes),
                { 42, -1.5, "text", Currency::FromRaw(12345), static_cast<long long>(-7) });
        } catch (const EConvertError&) {
        }
        break;
    }
    default: {
        int start = 0, length = 0, kind = 0;
        const QString text = QString::fromUtf8(bytes);
        if (FindLinkInText(text, lkWebAddress | lkEMailAddress, start, length, kind, loNoExistenceTest)) {
            if (start < 0 || length <= 0 || start + length > text.size())
                __builtin_trap();
        }
        IsEMailAddress(text);
        TColor color = 0;
        TextToColor(text, color);
        break;
    }
    }
    return 0;
}
