#include "common/ui/cuQtTranslation.h"

#include "common/cuLocalization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class QtTranslationTest : public ::testing::Test
{
protected:
    void SetUp() override { FLanguageBefore = Localization().ActiveLanguage(); }
    void TearDown() override
    {
        UninstallQtTranslation();
        Localization().SetActiveLanguage(FLanguageBefore);
    }

    static QString CancelText()
    {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

private:
    uint16_t FLanguageBefore = 0;
};

} // namespace

// Qt's standard buttons follow the interface language, at start and after
// a change; English needs no translation.
TEST_F(QtTranslationTest, StandardButtonsFollowTheInterfaceLanguage)
{
    EXPECT_EQ(QtTranslationName(LangRussian), QStringLiteral("qt_ru"));
    EXPECT_EQ(QtTranslationName(LangEnglishUS), QString());

    Localization().SetActiveLanguage(LangRussian);
    InstallQtTranslation();
    EXPECT_EQ(CancelText(), QStringLiteral("Отмена"));

    Localization().SetActiveLanguage(LangEnglishUS);
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));

    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(CancelText(), QStringLiteral("Отмена"));

    UninstallQtTranslation();
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
}
