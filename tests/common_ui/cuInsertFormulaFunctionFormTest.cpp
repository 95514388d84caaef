// The function picker: signatures, help texts with live sample results,
// inserted text and caret, and the picker's list and OK rule.
#include "common/ui/cuInsertFormulaFunctionForm.h"

#include "common/cuLocalization.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TFaFunctionClass ClassNamed(const QString& AName)
{
    for (TFaFunctionClass cls : PickableFormulaFunctions())
        if (cls->Data().Name == AName)
            return cls;
    // Returns nullptr when no pickable class has that name; each caller asserts on it with the
    // name printed, so a renamed or dropped function fails at that case rather than crashing.
    return nullptr;
}

} // namespace

TEST(cuInsertFormulaFunctionForm, Signatures)
{
    // Each case pairs a function with its expected signature. Optional arguments are bracketed, an
    // open-ended list ends in "...", ПИ takes no parentheses, and "+" is written infix as "A + B".
    const struct
    {
        const char16_t* Name;
        const char16_t* Signature;
    } cases[] = {
        { u"ЕСЛИ", u"ЕСЛИ( A; B; [C] )" },
        { u"И", u"И( A; B; [C; D; ...] )" },
        { u"СРЗНАЧ", u"СРЗНАЧ( A; [B; C; ...] )" },
        { u"ОКРУГЛ", u"ОКРУГЛ( A; [B] )" },
        { u"ПИ", u"ПИ" },
        { u"+", u"A + B" },
    };
    // The name is streamed into every assertion, so a failure names the function whose signature
    // differs.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        TFaFunctionClass cls = ClassNamed(name);
        ASSERT_NE(cls, nullptr) << name.toStdString();
        EXPECT_EQ(FormulaFunctionSignature(cls), QString::fromUtf16(c.Signature)) << name.toStdString();
    }
}

// Sign-kind classes must never be listed, yet "+" and "-" must each appear exactly once, so the
// operators stay pickable under their own kind.
TEST(cuInsertFormulaFunctionForm, SignsAreLeftOutOfTheList)
{
    int plus = 0, minus = 0;
    for (TFaFunctionClass cls : PickableFormulaFunctions()) {
        EXPECT_NE(cls->Kind(), fmkSign);
        plus += cls->Data().Name == QLatin1String("+");
        minus += cls->Data().Name == QLatin1String("-");
    }
    EXPECT_EQ(plus, 1);
    EXPECT_EQ(minus, 1);
}

TEST(cuInsertFormulaFunctionForm, SampleResultsAndHelpText)
{
    // Worked case: -7 = 5 * (-1) + (-2), so the expected remainder keeps the dividend's sign.
    EXPECT_EQ(FormulaSampleResult(QStringLiteral("ОСТАТ(-7;5)")), QStringLiteral("-2"));
    // An evaluation error is shown as the result.
    const QString error = FormulaSampleResult(QStringLiteral("ЗНАЧЕН(\"\")"));
    // An evaluation error only needs to show as some text other than a plain zero result.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("0"));
    // A sample that does not parse shows its stored error.
    TFormula broken;
    // The parse error of the same text is taken from a TFormula, so the picker must show exactly
    // the message the formula stores.
    broken.SetFormula(QStringLiteral("1+"));
    EXPECT_EQ(FormulaSampleResult(QStringLiteral("1+")), broken.Error());

    TFaFunctionClass mod = ClassNamed(QStringLiteral("ОСТАТ"));
    ASSERT_NE(mod, nullptr);
    // The help in the interface's language (the function's name and its
    // samples are the formula language's own).
    const struct
    {
        uint16_t Language;
        const char* Function;
        const char* Description;
        const char* Example;
        const char* Result;
    } languages[] = {
        { LangRussian, "Функция: ", "Возвращает остаток от деления одного числа на другое.",
            "Пример: ", "Результат: " },
        { LangEnglishUS, "Function: ", "Returns the remainder of dividing one number by another.",
            "Example: ", "Result: " },
    };
    // The active language is switched per case and restored afterwards, so tests that run later
    // see the language they started with.
    const uint16_t before = Localization().ActiveLanguage();
    for (const auto& l : languages) {
        Localization().SetActiveLanguage(l.Language);
        // The help must begin with the localized "Function: " label, the signature, a blank line
        // and the localized description, in that order.
        const QString help = FormulaFunctionHelpText(mod);
        EXPECT_TRUE(help.startsWith(QString::fromUtf8(l.Function) + FormulaFunctionSignature(mod)
            + QStringLiteral("\n\n") + QString::fromUtf8(l.Description)))
            << help.toStdString();
        // Every stored sample must appear as its own paragraph with an "Example" line and a
        // "Result" line. The result is recomputed here with FormulaSampleResult, so the help text
        // must carry live results, not stored ones.
        for (const QString& sample : mod->Data().Examples)
            EXPECT_TRUE(help.contains(QStringLiteral("\n\n") + QString::fromUtf8(l.Example) + sample + u'\n'
                + QString::fromUtf8(l.Result) + FormulaSampleResult(sample)))
                << help.toStdString();
    }
    Localization().SetActiveLanguage(before);
    // No class gives an empty help text.
    EXPECT_EQ(FormulaFunctionHelpText(nullptr), QString());
}

TEST(cuInsertFormulaFunctionForm, InsertedTextAndCaret)
{
    // With parentheses the caret sits just after "(". "ОСТАТ" is 5 letters, so caret 6;
    // "СУММАПРОПИСЬЮ" is 13, so 14. Without parentheses the caret sits at the end of the text (7,
    // 6 and 1).
    const struct
    {
        const char16_t* Name;
        const char16_t* Text;
        int Caret;
    } cases[] = {
        { u"ОСТАТ", u"ОСТАТ(;)", 6 },
        { u"СУММАПРОПИСЬЮ", u"СУММАПРОПИСЬЮ()", 14 },
        { u"СЕГОДНЯ", u"СЕГОДНЯ", 7 },
        { u"ИСТИНА", u"ИСТИНА", 6 },
        { u"+", u"+", 1 },
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        TFaFunctionClass cls = ClassNamed(name);
        ASSERT_NE(cls, nullptr) << name.toStdString();
        // Starting at -1 makes a call that never sets the caret fail the comparison.
        int caret = -1;
        EXPECT_EQ(FormulaFunctionInsertText(cls, caret), QString::fromUtf16(c.Text)) << name.toStdString();
        EXPECT_EQ(caret, c.Caret) << name.toStdString();
    }
}

// A 10 ms timer drives the modal picker from inside its own event loop. The first tick clicks OK
// with nothing selected. The second tick selects ОСТАТ and clicks OK again.
TEST(cuInsertFormulaFunctionForm, PickerClosesWithOkOnlyWithASelection)
{
    bool okWithoutSelection = false;
    QString shown;
    auto* timer = new QTimer(qApp);
    int step = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto* form = qobject_cast<TInsertFormulaFunctionForm*>(QApplication::activeModalWidget());
        // Ticks that fire before the picker is the modal widget do nothing.
        if (!form)
            return;
        if (step++ == 0) {
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Вставка функции"));
            QStringList names;
            for (int i = 0; i < form->tv1->topLevelItemCount(); ++i)
                names << form->tv1->topLevelItem(i)->text(0);
            QStringList sorted = names;
            sorted.sort();
            // The list must already be in sorted order.
            EXPECT_EQ(names, sorted);
            form->tv1->clearSelection();
            form->btOK->click();
            // Records whether OK closed the form with nothing selected; the test requires that it
            // did not.
            okWithoutSelection = !form->isVisible();
            return;
        }
        ASSERT_TRUE(form->SelectByName(QStringLiteral("ОСТАТ")));
        shown = form->mmDescription->toPlainText();
        // The timer stops before the final click so no later tick touches another modal widget. It
        // is deleted with deleteLater because this code runs inside the timer's own slot.
        timer->stop();
        timer->deleteLater();
        form->btOK->click();
    });
    timer->start(10);
    TFaFunctionClass chosen = nullptr;
    EXPECT_TRUE(InsertFormulaFunctionFormExecute(QStringLiteral("Вставка функции"), chosen));
    EXPECT_FALSE(okWithoutSelection);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Data().Name, QStringLiteral("ОСТАТ"));
    // The description pane must show the same help text that FormulaFunctionHelpText builds for
    // the chosen class.
    EXPECT_EQ(shown, FormulaFunctionHelpText(chosen));
}
