// fuzz-library: quorvin_common
// Formula texts of any shape: tokenizing, parsing, checking and evaluating
// must end in a value or an EFormula, never in a crash, another exception,
// undefined behaviour or runaway recursion.
#include "common/cuFormatSettings.h"
#include "common/cuFormula.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = [] {
        SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
        return true;
    }();
    (void)initialized;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TOwnedPtr<TFormula> f = New<TFormula>();
    int token = 0;
    f->SetOnGetLinkByName([&](TFormula*, const QString& name, void*& link) {
        if (!name.isEmpty() && name.size() < 4)
            link = &token;
    });
    f->SetOnGetLinkValue([](TFormula*, void*, TFormulaValue& value) {
        value = TFormulaValue::FromText(QStringLiteral("12,5"));
    });
    f->SetFormula(text);
    try {
        (void)FormulaValueToText(f->CalcValue());
    } catch (const EFormula&) {
    }
    return 0;
}
