/*
 * Checks the About page in two ways: which text rows it builds under different settings, and how
 * it renders again and holds tables while shown. Rows flattens the page's wrapper into strings, so
 * each case compares one list. The fixture sets US English before each test. Afterwards it puts
 * back the help host, the main-form-parts hooks and the web-links flag, so later tests start from
 * defaults.
 */
#include "shell/unAboutSheetSubForm.h"

#include "PagesTestSupport.h"

#include "common/cuDeferCall.h"
#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuUiServices.h"
#include "common/unApplicationSession.h"
#include "controls/baUserButtons.h"
#include "controls/unWrapButtonRows.h"
#include "controls/unWrapFreeRows.h"
#include "controls/unWrapper.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "shell/unMainFormParts.h"

#include "common/cuIniFiles.h"
#include "common/ui/cuStyleColors.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The rows as text: a label's caption, "<link>" for a hyperlink, "~h" for
// a space of height h; a row that continues the one before joins it
// with " ".
QStringList Rows(TWrapper* AWrapper)
{
    // Hyperlinks are written as their button's tooltip, which holds the address. A node of any
    // other type adds an empty string, so it still shows in the list.
    QStringList rows;
    for (TNode* node = AWrapper->FirstSub(); node; node = node->NextSibling()) {
        QString text;
        bool continues = false;
        if (auto* hyperlink = dynamic_cast<THyperlinkWrap*>(node)) {
            text = QStringLiteral("<") + hyperlink->Button()->toolTip() + QStringLiteral(">");
            continues = hyperlink->Options().Contains(woContinuesRow);
        } else if (auto* label = dynamic_cast<TLabelWrap*>(node)) {
            text = label->LabelCaption();
        } else if (auto* space = dynamic_cast<TSpaceWrap*>(node)) {
            text = QStringLiteral("~%1").arg(space->Height());
        }
        // A continuing node joins the previous row. If no row exists yet it starts one, so a
        // leading hyperlink is not lost.
        if (continues && !rows.isEmpty())
            rows.last() += QStringLiteral(" ") + text;
        else
            rows << text;
    }
    return rows;
}

class AboutPageTest : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        // English is set so that captions such as "Version 8.01" can be compared with literal
        // strings.
        Localization().SetActiveLanguage(LangEnglishUS);
    }
    void TearDown() override
    {
        Page.reset();
        Localization().SetActiveLanguage(LangNone);
        SetHelpHost(QString());
        ResetMainFormPartsHooks();
        Session->SetShowWebLinks(true);
        PagesFixture::TearDown();
    }
    // The data module again, with a support address in its settings file.
    void ConfigureSupport(const QString& AAddress)
    {
        // The old data module is destroyed before the settings file is written and a new one is
        // created, so the new TGlobal reads the new address. The clock and session are then set
        // again, as in the fixture's SetUp.
        GlobalModule.reset();
        TIniFile(QDir(Work.path()).filePath(QStringLiteral("Quorvin.ini")))
            .WriteString(QStringLiteral("Settings"), QStringLiteral("SupportEMail"), AAddress);
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + Work.path() };
        GlobalModule = std::make_unique<TGlobal>(std::move(params));
        SetDateTimeObject(&ProgramClock);
        SetApplicationSession(Session.get());
    }
    // Each call replaces the previous page, so the rows always reflect the settings current at
    // that moment.
    TAboutSheetSubForm* Show()
    {
        Page = std::make_unique<TAboutSheetSubForm>();
        Page->resize(800, 600);
        Page->SetFormShowing(true);
        return Page.get();
    }

    std::unique_ptr<TAboutSheetSubForm> Page;
};

TEST_F(AboutPageTest, RowsWithAndWithoutWebLinks)
{
    // These trailing rows are the same in every case below; only the rows before them change.
    const QStringList tail { QStringLiteral("~22"), QStringLiteral("Device identifier: 1A2"),
        QStringLiteral("~22"), GetLocalizedString(SAboutIconsCredit), GetLocalizedString(SAboutRights) };
    const QString title = ApplicationTitle();

    // nothing configured: no link rows
    EXPECT_EQ(Rows(Show()->Wrapper()),
        QStringList({ title, QStringLiteral("Version 8.01"), QStringLiteral("~22"), QStringLiteral("~22") })
            + tail);
    // The padding is checked only once, because no settings change below affects it.
    EXPECT_EQ(Page->Wrapper()->PaddingLeft(), 144);
    EXPECT_EQ(Page->Wrapper()->PaddingTop(), 40);

    // every address configured
    ConfigureSupport(QStringLiteral("support@quorvin.example.com"));
    SetHelpHost(QStringLiteral("help.example.org"));
    EXPECT_EQ(Rows(Show()->Wrapper()),
        QStringList({ title, QStringLiteral("Version 8.01"), QStringLiteral("~22"),
            QStringLiteral("Program page: <https://help.example.org/applications/quorvin/>"),
            QStringLiteral("Help: <https://help.example.org/applications/quorvin/help/>"),
            QStringLiteral("Support: <support@quorvin.example.com>"), QStringLiteral("~22") })
            + tail);
    Page->grab().save(ScreenshotPath(QStringLiteral("AboutPage-style0.png")));
    // Style 3 needs an explicit RenderPage before the second screenshot. Style 0 is restored
    // afterwards so the later cases compare rows under the default style.
    SetActiveStyle(3);
    Page->RenderPage();
    Page->grab().save(ScreenshotPath(QStringLiteral("AboutPage-style3.png")));
    SetActiveStyle(0);

    // the program page alone (its hook), then web links off
    SetHelpHost(QString());
    ConfigureSupport(QString());
    MainFormPartsHooks().ProgramPageURL = [] { return QStringLiteral("https://quorvin.example.com/"); };
    // With only the program page set, that link is row 3 and a 22-high space follows it as row 4.
    EXPECT_EQ(Rows(Show()->Wrapper()).mid(3, 2),
        QStringList(
            { QStringLiteral("Program page: <https://quorvin.example.com/>"), QStringLiteral("~22") }));
    // With web links off, the link rows and the second spacer both go, leaving one "~22" where the
    // first case had two.
    Session->SetShowWebLinks(false);
    EXPECT_EQ(Rows(Show()->Wrapper()),
        QStringList({ title, QStringLiteral("Version 8.01"), QStringLiteral("~22") }) + tail);
}

TEST_F(AboutPageTest, SettingsChangeRendersOnceLaterAndHiddenPageLetsTablesGo)
{
    auto* values = static_cast<TGeneralValuesTable*>(Db->Table(&GeneralValuesTableSlot));
    TQelTable* gen = Db->Table(&GenTableSlot);
    // These reference counts are the baseline, so the checks below can see the page take one
    // reference on each table and later give it back.
    const int valuesRefs = values->RefCount(), genRefs = gen->RefCount();
    Show();
    EXPECT_EQ(Page->HeldTables().size(), 2u);
    EXPECT_EQ(values->RefCount(), valuesRefs + 1);
    EXPECT_EQ(gen->RefCount(), genRefs + 1);
    const int rendered = Page->RenderCount();

    // Two changes in a row test that renders are merged rather than made one per change.
    for (const QString& value : { QStringLiteral("a"), QStringLiteral("b") }) {
        values->BeginUpdate();
        values->SetValues(QStringLiteral("4242"), value);
        values->EndUpdate();
    }
    // Nothing is rendered yet: each change only starts the page's post-processing timer.
    EXPECT_EQ(Page->RenderCount(), rendered);
    const QList<TPostProcTimer*> timers = Page->findChildren<TPostProcTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->Enabled());
    EXPECT_EQ(timers[0]->Interval(), 55);
    // The test waits up to 2000 ms for the timer to fire and switch itself off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timers[0]->Enabled(); }, 2000));
    // Exactly one render follows the two changes.
    EXPECT_EQ(Page->RenderCount(), rendered + 1);

    // Hiding the page releases both tables and brings their counts back to the baseline.
    Page->SetFormShowing(false);
    EXPECT_TRUE(Page->HeldTables().empty());
    EXPECT_EQ(values->RefCount(), valuesRefs);
    EXPECT_EQ(gen->RefCount(), genRefs);
    // hidden, a change renders nothing
    values->BeginUpdate();
    values->SetValues(QStringLiteral("4242"), QStringLiteral("c"));
    values->EndUpdate();
    // While hidden, a change does not start the timer, so no render is pending.
    EXPECT_FALSE(timers[0]->Enabled());
}

} // namespace
