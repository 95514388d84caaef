// Shared helpers of the formula tests: a fixture with fixed format settings
// and clock, and an evaluator that renders a result or an error as text.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuFormatSettings.h"
#include "common/cuFormula.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

// A clock fixed at a given moment.
class TFixedClock : public IClockProvider
{
public:
    explicit TFixedClock(TDateTime now)
        : FNow(now)
    {
    }
    TDateTime Now() override { return FNow; }
    int64_t TickCount() override { return 0; }

private:
    TDateTime FNow;
};

// Russian format settings (decimal ",", no-break space grouping,
// dd.MM.yyyy) and the clock at 5 March 2024 14:30 (day 45356).
class FormulaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
        SetClockProvider(&FClock);
    }
    void TearDown() override
    {
        SetClockProvider(nullptr);
        ResetFormatSettings();
    }

    TFixedClock FClock { 45356.0 + 14.5 / 24 };
};

// The value of the formula as its text, or "!" followed by the error.
inline QString EvalText(const QString& text)
{
    TOwnedPtr<TFormula> f = New<TFormula>();
    f->SetFormula(text);
    try {
        return FormulaValueToText(f->CalcValue());
    } catch (const EFormula& e) {
        return QStringLiteral("!") + e.Message();
    }
}

// The value of the formula (raises its error).
inline TFormulaValue Eval(const QString& text)
{
    TOwnedPtr<TFormula> f = New<TFormula>();
    f->SetFormula(text);
    return f->CalcValue();
}
