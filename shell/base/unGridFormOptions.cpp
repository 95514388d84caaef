/*
 * Turns a grid option set into five stored bytes and back, one bit per option ordinal, plus a
 * small choose-between helper. Example: gfoWaitForRecordsFilled (13) is bit 5 of byte 1.
 */
#include "shell/base/unGridFormOptions.h"

TGridFormOptions IfThenGridFormOptions(bool AIf, const TGridFormOptions& AThen, const TGridFormOptions& AElse)
{
    return AIf ? AThen : AElse;
}

QByteArray GridFormOptionsToBytes(const TGridFormOptions& AOptions)
{
    // Five zero bytes give 40 bits for the 35 options, so the bits past the last option stay zero.
    QByteArray bytes(5, '\0');
    for (int i = 0; i < GridFormOptionCount; ++i)
        if (AOptions.Contains(TGridFormOption(i)))
            bytes[i / 8] = char(quint8(bytes[i / 8]) | (1u << (i % 8)));
    return bytes;
}

TGridFormOptions GridFormOptionsFromBytes(const QByteArray& ABytes)
{
    TGridFormOptions options;
    // A shorter array stops the loop early, so options whose byte is missing come back excluded.
    for (int i = 0; i < GridFormOptionCount && i / 8 < ABytes.size(); ++i)
        if (quint8(ABytes[i / 8]) & (1u << (i % 8)))
            options.Include(TGridFormOption(i));
    return options;
}
