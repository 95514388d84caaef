#include "controls/baEditMasks.h"

#include "support/TestUtils.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct TMaskCase
{
    const char* Mask;
    const char* QtMask;
    bool SaveLiterals;
    const char* EmptyText;
    // Typed into a real edit, and the Text that reads back.
    const char* Typed;
    const char* TypedText;
};

// Separators chosen unlike the mask's own ":" and "/" so that their
// replacement shows.
const QChar DateSep = QLatin1Char('-');
const QChar TimeSep = QLatin1Char('.');

const TMaskCase MaskCases[] = {
    { "!00\\.00\\.0000;1;_", "99.99.9999;_", true, "  .  .    ", "01022024", "01.02.2024" },
    { "!90:00;1;_", "09.99;_", true, "  .  ", "1230", "12.30" },
    { "!\\(999\\)000-00-00;1;_", "(000)999-99-99;_", true, "(   )   -  -  ", "4951234567", "(495)123-45-67" },
    { "!\\+9\\(999\\)000-00-00;1;_", "+0(000)999-99-99;_", true, "+ (   )   -  -  ", "74951234567",
        "+7(495)123-45-67" },
    { "!\\+99\\(999\\)000-00-00;1;_", "+00(000)999-99-99;_", true, "+  (   )   -  -  ", "380441234567",
        "+38(044)123-45-67" },
    { "!\\+999\\(99\\)000-00-00;1;_", "+000(00)999-99-99;_", true, "+   (  )   -  -  ", "375291234567",
        "+375(29)123-45-67" },
    { "000\\-000\\-000 00;1;_", "999-999-999 99;_", true, "   -   -      ", "12345678901", "123-456-789 01" },
    // Escaped literals that a Qt mask reads as special keep their meaning.
    { "\\N\\X-\\9\\0\\D\\[0;1;*", "\\N\\X-\\9\\0\\D\\[9;*", true, "NX-90D[ ", "5", "NX-90D[5" },
    // Case switching and the literal blank.
    { ">L<l<>C_L;1;_", ">A<a!X A;_", true, "     ", "abcd", "Abc d" },
    // Literals left out of Text; the unfilled end is cut off.
    { "00/00;0;_", "99-99;_", false, "", "123", "123" },
    { "LL:00;0; ", "AA.99; ", false, "", "AB12", "AB12" },
    // Date separator from "/", optional digits.
    { "99/99;1;_", "00-00;_", true, "  -  ", "1", "1 -  " },
};

class baEditMasksTable : public ::testing::TestWithParam<TMaskCase>
{
};

} // namespace

TEST_P(baEditMasksTable, TranslatesAndReadsAsTheClassicEdit)
{
    const TMaskCase& c = GetParam();
    const TEditMaskInfo info = TranslateEditMask(QString::fromUtf8(c.Mask), DateSep, TimeSep);
    EXPECT_EQ(info.InputMask, QString::fromUtf8(c.QtMask));
    EXPECT_EQ(info.SaveLiterals, c.SaveLiterals);
    EXPECT_EQ(EditMaskTextFromDisplay(info, info.EmptyDisplay), QString::fromUtf8(c.EmptyText));

    // The same mask on a real edit: empty, then typed into.
    QLineEdit edit;
    edit.setInputMask(info.InputMask);
    EXPECT_EQ(edit.displayText(), info.EmptyDisplay);
    EXPECT_EQ(EditMaskTextFromDisplay(info, edit.displayText()), QString::fromUtf8(c.EmptyText));
    edit.setFocus();
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QString::fromUtf8(c.Typed));
    EXPECT_EQ(EditMaskTextFromDisplay(info, edit.displayText()), QString::fromUtf8(c.TypedText));

    // Text written back gives the same display.
    EXPECT_EQ(EditMaskDisplayFromText(info, QString::fromUtf8(c.TypedText)), edit.displayText());
}

INSTANTIATE_TEST_SUITE_P(Masks, baEditMasksTable, ::testing::ValuesIn(MaskCases));

TEST(baEditMasks, FieldsAndNoMask)
{
    // No mask at all: text passes unchanged.
    for (const char* m : { "", ";1;_", "!;0;_", "<>" }) {
        const TEditMaskInfo info = TranslateEditMask(QString::fromUtf8(m), DateSep, TimeSep);
        EXPECT_FALSE(info.IsMasked()) << m;
        EXPECT_EQ(EditMaskTextFromDisplay(info, QStringLiteral(" a ")), QStringLiteral(" a ")) << m;
    }
    // Defaults: literals kept, blank "_"; an escaped ";" stays in the mask
    // field but has no Qt form.
    TEditMaskInfo info = TranslateEditMask(QStringLiteral("00\\;00"), DateSep, TimeSep);
    EXPECT_EQ(info.InputMask, QStringLiteral("9999;_"));
    EXPECT_TRUE(info.SaveLiterals);
    EXPECT_EQ(info.Blank, QLatin1Char('_'));
    // An empty blank field keeps the default blank.
    info = TranslateEditMask(QStringLiteral("00;0;"), DateSep, TimeSep);
    EXPECT_EQ(info.InputMask, QStringLiteral("99;_"));
    EXPECT_FALSE(info.SaveLiterals);
    // The program's separators by default.
    EXPECT_EQ(TranslateEditMask(QStringLiteral("00:00")).InputMask.size(), 7);
}

TEST(baEditMasks, DisplayFromPartialText)
{
    const TEditMaskInfo info = TranslateEditMask(QStringLiteral("!\\(999\\)000-00-00;1;_"), DateSep, TimeSep);
    // Spaces and characters a position does not take stay blank; a text
    // without the literals runs along the input positions.
    EXPECT_EQ(
        EditMaskDisplayFromText(info, QStringLiteral("( 9 )12x-  -  ")), QStringLiteral("(_9_)12_-__-__"));
    EXPECT_EQ(EditMaskDisplayFromText(info, QStringLiteral("495")), QStringLiteral("(495)___-__-__"));
    const TEditMaskInfo noSave = TranslateEditMask(QStringLiteral("00-00;0;_"), DateSep, TimeSep);
    EXPECT_EQ(EditMaskDisplayFromText(noSave, QStringLiteral("12 4")), QStringLiteral("12-_4"));
    EXPECT_EQ(EditMaskTextFromDisplay(noSave, QStringLiteral("12-_4")), QStringLiteral("12 4"));
}
