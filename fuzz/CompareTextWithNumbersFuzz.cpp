// fuzz-library: quorvin_engine
// CompareTextWithNumbers must be a strict weak order on any texts: three
// texts cut from the input are checked for antisymmetry and transitivity,
// and a list of them is sorted and checked to be in order.
#include "common/cuFormatSettings.h"
#include "engine/unQelValueFormats.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    return 0;
}

namespace {

void Check(bool ACondition)
{
    if (!ACondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    // Texts separated by 0xFF bytes; each byte pair is one UTF-16 code unit,
    // a lone byte a Latin-1 character.
    std::vector<QString> texts(1);
    for (size_t i = 0; i < ASize && texts.size() <= 16; ++i) {
        if (AData[i] == 0xFF) {
            texts.emplace_back();
        } else if (AData[i] >= 0xF0 && i + 1 < ASize) {
            texts.back().append(QChar(char16_t(((AData[i] & 0x0F) << 8) | AData[i + 1]) + 0x0300));
            ++i;
        } else {
            texts.back().append(QChar(AData[i]));
        }
    }
    const size_t n = texts.size();
    for (size_t a = 0; a < n; ++a) {
        Check(CompareTextWithNumbers(texts[a], texts[a]) == 0);
        for (size_t b = 0; b < n; ++b) {
            const int ab = CompareTextWithNumbers(texts[a], texts[b]);
            Check(ab == -CompareTextWithNumbers(texts[b], texts[a]));
            for (size_t c = 0; c < n; ++c) {
                const int bc = CompareTextWithNumbers(texts[b], texts[c]);
                const int ac = CompareTextWithNumbers(texts[a], texts[c]);
                if (ab <= 0 && bc <= 0)
                    Check(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)));
            }
        }
    }
    std::sort(texts.begin(), texts.end(),
        [](const QString& x, const QString& y) { return CompareTextWithNumbers(x, y) < 0; });
    for (size_t i = 0; i + 1 < n; ++i)
        Check(CompareTextWithNumbers(texts[i], texts[i + 1]) <= 0);
    return 0;
}
