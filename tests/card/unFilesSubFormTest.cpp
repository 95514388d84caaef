#include "card/FilesTestSupport.h"

#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "card/unImageForm.h"
#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuProgress.h"
#include "common/cuScheduler.h"
#include "common/net/cuWeb.h"
#include "common/ui/cuMemoForm.h"
#include "common/ui/cuShellUtils.h"
#include "controls/baButtonsControl.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "support/ActiveLanguage.h"
#include "support/CaseFoldingFileSystem.h"
#include "support/FolderExchange.h"
#include "support/GroupMembers.h"
#include "support/RightsHeld.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class FilesSubFormTest : public FilesFixture, public ::testing::WithParamInterface<int>
{
protected:
    // ACall is refused as adding a file outside the database folder is,
    // naming the path that ends with ALast.
    static void ExpectOutside(const std::function<void()>& ACall, const QString& ALast)
    {
        try {
            ACall();
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& E) {
            const QString message = ExceptionMessage(E);
            EXPECT_TRUE(message.startsWith(QStringLiteral("The file "))
                && message.endsWith(ALast + QStringLiteral(" lies outside the database folder")))
                << message.toStdString();
        }
    }

    // One of the panel's actions that change its folder, the k-th time.
    struct TStoreAction
    {
        const char* Name;
        std::function<void(int)> SetUp; // while every folder is in its place
        std::function<void(int)> Act;
    };
    // Delete, "New folder", rename, move (onto the folder line "box") and
    // add: ASeed puts a file (a path below the store folder) into the store,
    // and wherever else the test keeps its like, before the list is filled.
    std::vector<TStoreAction> StoreActions(
        const std::function<void(const QString&, const QByteArray&)>& ASeed)
    {
        const QString source = Source(QStringLiteral("added.txt"), "added");
        return {
            { "delete",
                [=, this](int AK) {
                    ASeed(Prefix() + QStringLiteral("d%1.txt").arg(AK), "d");
                    ASeed(Prefix() + QStringLiteral("dd%1/in.txt").arg(AK), "in");
                    Panel->Fill();
                    SelectCaptions({ QStringLiteral("d%1.txt").arg(AK), QStringLiteral("dd%1").arg(AK) });
                },
                [this](int) {
                    MessageBox.Answer = IDYES;
                    Panel->DeleteExecute();
                } },
            { "New folder", {},
                [this](int AK) {
                    TStringDialogScript script({ QStringLiteral("N%1").arg(AK) });
                    Panel->CreateDirExecute();
                } },
            { "rename",
                [=, this](int AK) {
                    ASeed(Prefix() + QStringLiteral("r%1.txt").arg(AK), "r");
                    Panel->Fill();
                    SelectCaptions({ QStringLiteral("r%1.txt").arg(AK) });
                },
                [this](int AK) {
                    TStringDialogScript script({ QStringLiteral("q%1").arg(AK) });
                    Panel->RenameExecute();
                } },
            { "move",
                [=, this](int AK) {
                    ASeed(Prefix() + QStringLiteral("m%1.txt").arg(AK), "m");
                    Panel->Fill();
                },
                [this](int AK) {
                    Panel->MoveFilesToFolder({ StoreFolder() + Prefix() + QStringLiteral("m%1.txt").arg(AK) },
                        Panel->RowOfCaption(QStringLiteral("box")));
                } },
            { "add", {},
                [=, this](int AK) {
                    const QStringList names { QStringLiteral("a%1.txt").arg(AK) };
                    Panel->AddFiles({ source }, &names, nullptr, false);
                } },
        };
    }
    // Puts the file AName (a path below AFolder) into AFolder.
    static void Seed(const QString& AFolder, const QString& AName, const QByteArray& AData)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(AFolder + AName).path()));
        ASSERT_TRUE(WriteWholeFile(AFolder + AName, AData));
    }
};

// Both store modes: 0 encoded, 1 plain.
INSTANTIATE_TEST_SUITE_P(StoreModes, FilesSubFormTest, ::testing::Values(0, 1));

TEST_P(FilesSubFormTest, CellsComeFirstAndAFilledCellKeepsItsCaption)
{
    SetStoreMode(GetParam());
    Stored(Prefix() + QStringLiteral("b.txt"), "b");
    Stored(Prefix() + QStringLiteral("10.txt"), "a");
    Stored(Prefix() + QStringLiteral("9.txt"), "a");
    Stored(QStringLiteral("OTHER-x.txt"), "not ours");
    Stored(QStringLiteral(".qvstage-1A2-1-abc"), "being written");
    MakePanel({ QStringLiteral("Passport"), QStringLiteral("Contract") });
    EXPECT_EQ(Captions(), (QStringList { "Passport", "Contract", "9.txt", "10.txt", "b.txt" }));
    EXPECT_TRUE(Panel->Model()->Item(0)->IsEmptyFileCell());

    // a file added into the second cell fills that line under its caption
    Panel->AddFile(Source(QStringLiteral("scan.pdf"), "pdf"), QStringLiteral("CellFile-2-scan.pdf"));
    EXPECT_EQ(Captions(), (QStringList { "Passport", "Contract", "9.txt", "10.txt", "b.txt" }));
    const TFileItem* cell = Panel->Model()->Item(1);
    EXPECT_EQ(cell->FileCellIndex, 1);
    EXPECT_EQ(cell->RealName, Prefix() + QStringLiteral("CellFile-2-scan.pdf"));
    EXPECT_EQ(Panel->SelectedRows(), QList<int> { 1 });
    EXPECT_EQ(Content(cell->RealName), QByteArray("pdf"));
    EXPECT_EQ(IsEncodedFile(StoreFolder() + cell->RealName), GetParam() == 0);
}

TEST_P(FilesSubFormTest, AddingTwoFilesOfWhichOneExistsAsksOnce)
{
    SetStoreMode(GetParam());
    Stored(Prefix() + QStringLiteral("old.txt"), "old");
    MakePanel();
    const QStringList files { Source(QStringLiteral("old.txt"), "new"),
        Source(QStringLiteral("fresh.txt"), "fresh") };

    MessageBox.Answer = IDNO;
    Panel->AddFiles(files, nullptr, nullptr, true);
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_EQ(MessageBox.Texts[0],
        QStringLiteral("Next files are already exist. Replace?\r\n\r\n%1old.txt\r\n\r\nYes – replace.\r\nNo "
                       "– skip these "
                       "files.\r\nCancel – abort operation.")
            .arg(Prefix()));
    EXPECT_EQ(MessageBox.Captions[0], QStringLiteral("Warning"));
    EXPECT_EQ(MessageBox.Flags[0], MB_YESNOCANCEL | MB_ICONWARNING);
    EXPECT_EQ(Content(Prefix() + QStringLiteral("old.txt")), QByteArray("old"));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("fresh.txt")), QByteArray("fresh"));
    EXPECT_EQ(Panel->SelectedItems().size(), 1);
    EXPECT_EQ(Panel->SelectedItems().value(0)->Caption, QStringLiteral("fresh.txt"));

    MessageBox.Answer = IDCANCEL;
    Panel->AddFiles(files, nullptr, nullptr, true);
    EXPECT_EQ(Content(Prefix() + QStringLiteral("old.txt")), QByteArray("old"));

    MessageBox.Answer = IDYES;
    Panel->AddFiles(files, nullptr, nullptr, true);
    EXPECT_EQ(Content(Prefix() + QStringLiteral("old.txt")), QByteArray("new"));
    EXPECT_EQ(Panel->SelectedItems().size(), 2);
    EXPECT_GE(BeforeChangeCount, 3);
}

TEST_F(FilesSubFormTest, AddWithoutReplacingFailsOnANameTakenMeanwhileAndCollectsErrors)
{
    MakePanel();
    // the name appears after the question (another computer): not replaced
    const QString source = Source(QStringLiteral("late.txt"), "mine");
    Stored(Prefix() + QStringLiteral("late.txt"), "theirs");
    QStringList errors;
    Panel->AddFiles({ source, Source(QStringLiteral("ok.txt"), "ok") }, nullptr, &errors, false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(Prefix() + QStringLiteral("late.txt ")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral(": Item ")));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("late.txt")), QByteArray("theirs"));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("ok.txt")), QByteArray("ok"));
    // without an error list the failure is raised
    EXPECT_THROW(Panel->AddFiles({ source }, nullptr, nullptr, false), std::exception);
}

TEST_F(FilesSubFormTest, ModelStaysConsistentThroughFillsSortsAndViews)
{
    for (int i = 0; i < 12; ++i)
        Stored(Prefix() + QStringLiteral("f%1.%2").arg(i).arg(i % 3 == 0 ? "png" : "txt"),
            i % 3 == 0 ? Png(10 + i, 8) : QByteArray(i * 10, 'x'));
    QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("folder"));
    MakePanel({ QStringLiteral("Passport") }, false);
    QAbstractItemModelTester tester(Panel->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Panel->show();
    Panel->SetFormShowing(true);
    ASSERT_EQ(Panel->Model()->Count(), 14);
    EXPECT_EQ(Captions().value(0), QStringLiteral("folder"));
    EXPECT_EQ(Captions().value(1), QStringLiteral("Passport"));
    for (TFilesSubFormIconSize size : { fis16, fis104, fis52 }) {
        Panel->SetIconSize(size);
        for (int column = 0; column < 4; ++column)
            for (bool reverse : { false, true }) {
                Panel->Sort(column, reverse);
                // folders first, reversed with the order
                EXPECT_EQ(Panel->Model()->Item(reverse ? Panel->Model()->Count() - 1 : 0)->IsDirectory, true);
            }
    }
    Panel->Sort(3, false);
    qint64 last = -1;
    for (int row = 1; row < Panel->Model()->Count(); ++row) {
        EXPECT_GE(Panel->Model()->Item(row)->Size(), last);
        last = Panel->Model()->Item(row)->Size();
    }
    Stored(Prefix() + QStringLiteral("new.txt"), "n");
    Panel->Fill();
    EXPECT_EQ(Panel->Model()->Count(), 15);
}

TEST_F(FilesSubFormTest, SelectionIsKeptByKeyThroughARefill)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    Stored(Prefix() + QStringLiteral("b.txt"), "b");
    MakePanel();
    SelectCaptions({ QStringLiteral("b.txt") });
    Stored(Prefix() + QStringLiteral("0.txt"), "0");
    Panel->Fill();
    ASSERT_EQ(Panel->SelectedItems().size(), 1);
    EXPECT_EQ(Panel->SelectedItems()[0]->Caption, QStringLiteral("b.txt"));
}

TEST_F(FilesSubFormTest, ViewsShowTheirPicturesAndTheIconSizeIsUsed)
{
    Stored(Prefix() + QStringLiteral("photo.png"), Png(300, 200));
    Stored(Prefix() + QStringLiteral("letter.txt"), "text");
    MakePanel({ QStringLiteral("Passport") });
    Panel->SetIconSize(fis104);
    EXPECT_EQ(Panel->IconView()->iconSize(), QSize(104, 104));
    EXPECT_TRUE(Panel->IconView()->isVisible());
    const int photo = Panel->RowOfCaption(QStringLiteral("photo.png"));
    const TFileItem* item = Panel->Model()->Item(photo);
    // the thumbnail fits the list size less 4 pixels
    EXPECT_EQ(item->Thumbnails[fis104].size(), QSize(100, 100));
    Panel->SetIconSize(fis16);
    EXPECT_TRUE(Panel->TableView()->isVisible());
    // an empty cell has no picture in the table
    EXPECT_FALSE(Panel->Model()->data(Panel->Model()->index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_EQ(
        Panel->Model()->data(Panel->Model()->index(Panel->RowOfCaption("letter.txt"), 2)).toString(), "TXT");
}

// The action states: may change = not read-only and the write right.
TEST_F(FilesSubFormTest, ActionStatesFollowRightsSelectionAndPath)
{
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    Stored(Prefix() + QStringLiteral("a.docx"), "d");
    Stored(Prefix() + QStringLiteral("b.png"), Png(4, 4));
    QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("sub"));
    AppSettings().FilesFromScanner = true;
    MakePanel({ QStringLiteral("Passport") });
    AppSettings().FilesFromScanner = false;
    struct TCase
    {
        const char* Name;
        bool ReadOnly;
        bool Write;
        QStringList Selection;
        QString Path;
        // create dir, add, paste, download, rename, edit, reduce, pdf, delete, scan
        QString Expected;
    };
    const QString base = QStringLiteral("CardTestFiles/");
    const TCase cases[] = {
        { "nothing selected", false, true, {}, base, "1110000001" },
        { "one docx", false, true, { "a.docx" }, base, "1111111111" },
        { "read-only", true, true, { "a.docx" }, base, "0001000000" },
        { "no write right", false, false, { "a.docx" }, base, "0001000000" },
        { "empty cell", false, true, { "Passport" }, base, "1110000001" },
        { "folder", false, true, { "sub" }, base, "1110110011" },
        { "two files", false, true, { "a.docx", "b.png" }, base, "1111101011" },
        { "no path", false, true, {}, QString(), "0000000001" },
        { "templates root", false, true, {}, QStringLiteral("Templates/"), "0000000001" },
        { "template folder", false, true, {}, QStringLiteral("Templates/Letters/"), "1100000001" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel->SetPath(c.Path);
        Panel->SetReadOnly(c.ReadOnly);
        Files.FileWrite = c.Write;
        Panel->Fill();
        SelectCaptions(c.Selection);
        QString states;
        for (QAction* action : { Panel->acCreateDir, Panel->acAddFiles, Panel->acPaste, Panel->acDownload,
                 Panel->acRename, Panel->acEdit, Panel->acImageReduceSize, Panel->acMakePDFCopy,
                 Panel->acDelete, Panel->acScan })
            states += action->isEnabled() ? u'1' : u'0';
        EXPECT_EQ(states, c.Expected);
    }
    Panel->SetPath(base);
    // the states follow a selection change after 55 ms
    Panel->SetReadOnly(false);
    Files.FileWrite = true;
    Panel->Fill();
    Panel->SelectRows({ Panel->RowOfCaption(QStringLiteral("a.docx")) });
    EXPECT_FALSE(Panel->acRename->isEnabled());
    timers.Advance(54);
    EXPECT_FALSE(Panel->acRename->isEnabled());
    timers.Advance(1);
    EXPECT_TRUE(Panel->acRename->isEnabled());
}

TEST_F(FilesSubFormTest, MenusHoldTheirActionsInOrder)
{
    MakePanel();
    auto names = [](QMenu* AMenu) {
        QStringList list;
        for (QAction* action : AMenu->actions())
            list.append(action->menu() ? action->menu()->objectName() : action->objectName());
        return list;
    };
    EXPECT_EQ(names(Panel->ContextMenu()),
        (QStringList { "acUpload", "acDownload", "acCopy", "acRename", "acEdit", "acDelete", "acCreateDir",
            "acPaste", "pmView" }));
    EXPECT_EQ(Panel->ContextMenu()->defaultAction(), Panel->acDownload);
    EXPECT_EQ(names(Panel->MoreMenu()),
        (QStringList { "acAddFromWeb", "acEdit", "acImageReduceSize", "acImageResetMetadata", "acMakePDFCopy",
            "pmView", "acDisableFileRefreshing" }));
    EXPECT_EQ(names(Panel->CellMenu()), (QStringList { "acEmptyFileCellAdd", "acEmptyFileCellScan" }));
    EXPECT_FALSE(Panel->acDisableFileRefreshing->isVisible());
    EXPECT_FALSE(Panel->acDisableFileRefreshing->isEnabled());
    EXPECT_FALSE(Panel->acUpload->isVisible());
    EXPECT_EQ(Panel->acDownload->text(), QStringLiteral("  Download  "));
    EXPECT_EQ(Panel->acDownload->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_EQ(Panel->acMakePDFCopy->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    // without a selection: create folder, paste and the view menu
    Panel->PrepareContextMenu();
    EXPECT_FALSE(Panel->acDownload->isVisible());
    EXPECT_TRUE(Panel->acPaste->isVisible());
}

// The View sub-menu reads in the interface's language, never the actions'
// names.
TEST_F(FilesSubFormTest, TheViewMenuReadsInEitherLanguage)
{
    const struct
    {
        uint16_t Language;
        const char* Title;
        QStringList Texts;
    } cases[] = {
        { LangEnglishUS, "&View", { "Large Icons", "Icons", "Table" } },
        { LangRussian, "&Вид", { "Крупные значки", "Значки", "Таблица" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const TActiveLanguage language(c.Language);
        Panel.reset();
        MakePanel();
        QMenu* view = Panel->findChild<QMenu*>(QStringLiteral("pmView"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->title(), QString::fromUtf8(c.Title));
        QStringList texts;
        for (QAction* action : view->actions())
            texts << action->text();
        EXPECT_EQ(texts, c.Texts);
    }
}

TEST_F(FilesSubFormTest, EnteringAFolderAndLevelUpWithThePathBarBelowTheRecordLevel)
{
    Stored(Prefix() + QStringLiteral("inner.txt"), "i", Prefix() + QStringLiteral("docs/"));
    MakePanel({ QStringLiteral("Passport") });
    EXPECT_FALSE(Panel->PathBar()->isVisible());
    Panel->OpenItem(Panel->RowOfCaption(QStringLiteral("docs")));
    EXPECT_EQ(Panel->Path(), QStringLiteral("CardTestFiles/%1docs/").arg(Prefix()));
    EXPECT_TRUE(Panel->PathBar()->isVisible());
    // no cells below the record level
    EXPECT_EQ(Captions(), QStringList { "inner.txt" });
    QTest::mouseClick(Panel->LevelUpButton(), Qt::LeftButton);
    EXPECT_EQ(Panel->Path(), QStringLiteral("CardTestFiles/"));
    EXPECT_FALSE(Panel->PathBar()->isVisible());
    EXPECT_EQ(Captions(), (QStringList { "docs", "Passport" }));
}

TEST_F(FilesSubFormTest, TheStoreRootListsTheTablesThatKeepFiles)
{
    MakePanel();
    Panel->SetPath(QString());
    ASSERT_GE(Panel->Model()->Count(), 1);
    const int row = Panel->RowOfCaption(Table->TableCaption());
    ASSERT_GE(row, 0);
    EXPECT_EQ(Panel->Model()->Item(row)->RealName, QStringLiteral("CardTestFiles"));
    Panel->SetPrefixOnly(QString());
    Stored(QStringLiteral("x.txt"), "x");
    Panel->OpenItem(row);
    EXPECT_EQ(Panel->Path(), QStringLiteral("CardTestFiles/"));
}

TEST_F(FilesSubFormTest, RenameChecksTheName)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    Stored(Prefix() + QStringLiteral("taken.txt"), "t");
    MakePanel();
    struct TCase
    {
        const char* Name;
        QString Typed;
        QString Message;
    };
    const TCase cases[] = {
        { "empty", "", "Value is needed." },
        { "too long", QString(181, u'n'), "This name is too long." },
        { "folder part", "../x", "This name contains invalid characters." },
        { "slash", "a/b", "This name contains invalid characters." },
        { "dots", "..", "This name contains invalid characters." },
        { "control", QStringLiteral("a\tb"), "This name contains invalid characters." },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MessageBox.Texts.clear();
        SelectCaptions({ QStringLiteral("a.txt") });
        // the bad name, then the input shown again and cancelled
        TStringDialogScript script({ c.Typed, std::nullopt });
        Panel->RenameExecute();
        ASSERT_EQ(MessageBox.Texts.size(), 1u);
        EXPECT_EQ(MessageBox.Texts[0], c.Message);
        EXPECT_EQ(MessageBox.Captions.back(), QStringLiteral("Error"));
        ASSERT_EQ(script.Seen.size(), 2);
        EXPECT_EQ(script.Seen[1], QStringLiteral("Rename|New name|") + c.Typed);
    }
    EXPECT_TRUE(StoreNames().contains(Prefix() + QStringLiteral("a.txt")));

    // a taken name raises; a good one keeps the extension
    SelectCaptions({ QStringLiteral("a.txt") });
    {
        TStringDialogScript script({ QStringLiteral("taken") });
        EXPECT_THROW(Panel->RenameExecute(), EInOutError);
    }
    {
        TStringDialogScript script({ QStringLiteral("report") });
        Panel->RenameExecute();
        EXPECT_EQ(script.Seen.value(0), QStringLiteral("Rename|New name|a.txt"));
    }
    EXPECT_TRUE(StoreNames().contains(Prefix() + QStringLiteral("report.txt")));
    EXPECT_EQ(Panel->SelectedItems().value(0)->Caption, QStringLiteral("report.txt"));
}

// A name that differs in case alone is taken as a rename (on a folder that
// tells case apart, and on one that does not), never over another file.
TEST_F(FilesSubFormTest, ARenameOfTheCaseAloneReplacesNoOtherFile)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "small a");
    Stored(Prefix() + QStringLiteral("b.txt"), "small b");
    Stored(Prefix() + QStringLiteral("B.txt"), "capital B");
    MakePanel();
    SelectCaptions({ QStringLiteral("a.txt") });
    {
        TStringDialogScript script({ QStringLiteral("A") });
        Panel->RenameExecute();
    }
    EXPECT_EQ(Content(Prefix() + QStringLiteral("A.txt")), QByteArray("small a"));
    // Another file holds the name: it exists, and nothing is renamed, not
    // even for a moment.
    SelectCaptions({ QStringLiteral("b.txt") });
    {
        TPosixFileSystem posix;
        TFaultFileSystem fault(posix);
        int renames = 0;
        fault.SetStepHook([&](const QString& AOperation, const QString&) {
            if (AOperation == u"RenameFileNoReplace")
                ++renames;
        });
        TFileSystemInstaller installer(&fault);
        TStringDialogScript script({ QStringLiteral("B") });
        try {
            Panel->RenameExecute();
            ADD_FAILURE() << "renamed over another file";
        } catch (const EInOutError& E) {
            EXPECT_EQ(E.Message(), QStringLiteral("Item %1B.txt is already exist").arg(Prefix()));
        }
        EXPECT_EQ(renames, 0);
    }
    EXPECT_EQ(Content(Prefix() + QStringLiteral("b.txt")), QByteArray("small b"));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("B.txt")), QByteArray("capital B"));
    EXPECT_EQ(StoreNames().size(), 3) << StoreNames().join(u'|').toStdString();
}

// Where the folder does not tell case apart (a Windows share), a name that
// differs in case alone is the file itself: it is renamed through a name of
// its own. When the step to the new name fails, the file goes back under
// its name; when even that fails, the user is told the name it lies under,
// which the panel lists.
TEST_F(FilesSubFormTest, ARenameOfTheCaseAloneWhereCaseIsNotToldApartEndsUnderANameThePanelShows)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "small a");
    Stored(Prefix() + QStringLiteral("c.txt"), "small c");
    MakePanel();
    TCaseFoldingFileSystem folding;
    TFaultFileSystem fault(folding);
    TFileSystemInstaller installer(&fault);
    SelectCaptions({ QStringLiteral("a.txt") });
    {
        TStringDialogScript script({ QStringLiteral("A") });
        Panel->RenameExecute();
    }
    EXPECT_EQ(StoreNames(),
        (QStringList { Prefix() + QStringLiteral("A.txt"), Prefix() + QStringLiteral("c.txt") }));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("A.txt")), QByteArray("small a"));

    for (const bool backFails : { false, true }) {
        SCOPED_TRACE(backFails);
        // The step to the new name fails (the first try of the name is no
        // step: it finds the name taken, by the file itself), and with it
        // the step back.
        int tries = 0;
        fault.SetStepHook([&](const QString& AOperation, const QString& ATarget) {
            if (AOperation != u"RenameFileNoReplace")
                return;
            if ((ATarget.endsWith(u'/' + Prefix() + QStringLiteral("C.txt")) && ++tries == 2)
                || (backFails && ATarget.endsWith(u'/' + Prefix() + QStringLiteral("c.txt"))))
                throw EInOutError(QStringLiteral("Cannot rename file to \"%1\": injected").arg(ATarget));
        });
        SelectCaptions({ QStringLiteral("c.txt") });
        QString message;
        {
            TStringDialogScript script({ QStringLiteral("C") });
            try {
                Panel->RenameExecute();
            } catch (const EInOutError& E) {
                message = E.Message();
            }
        }
        fault.SetStepHook({});
        const QStringList names = StoreNames();
        ASSERT_EQ(names.size(), 2) << names.join(u'|').toStdString();
        EXPECT_EQ(names[0], Prefix() + QStringLiteral("A.txt"));
        if (!backFails) {
            EXPECT_EQ(message, QStringLiteral("Cannot rename %1c.txt").arg(Prefix()));
            EXPECT_EQ(names[1], Prefix() + QStringLiteral("c.txt"));
            continue;
        }
        ASSERT_TRUE(names[1].startsWith(Prefix() + QStringLiteral("c.txt.renaming-")))
            << names[1].toStdString();
        EXPECT_EQ(message,
            QStringLiteral("Cannot rename %1c.txt: the item is left under the name %2")
                .arg(Prefix(), names[1]));
        EXPECT_TRUE(Captions().contains(names[1].mid(Prefix().size())))
            << Captions().join(u'|').toStdString();
        EXPECT_EQ(Content(names[1]), QByteArray("small c"));
    }
}

TEST_F(FilesSubFormTest, FoldersAreMadeRenamedAndDeletedInsideThePanelsFolder)
{
    MakePanel();
    int dirsChanged = 0;
    Panel->FOnDirsChange = [&] { ++dirsChanged; };
    {
        TStringDialogScript script({ QStringLiteral("../escape"), QStringLiteral("Scans") });
        Panel->CreateDirExecute();
        EXPECT_EQ(script.Seen.value(0), QStringLiteral("Create directory|Directory name|New Folder"));
    }
    EXPECT_EQ(MessageBox.Texts, std::vector<QString> { "This name contains invalid characters." });
    EXPECT_TRUE(QFileInfo(StoreFolder() + Prefix() + QStringLiteral("Scans")).isDir());
    EXPECT_FALSE(QFileInfo::exists(DataBase->Path() + QStringLiteral("/escape")));
    EXPECT_EQ(Panel->SelectedItems().value(0)->Caption, QStringLiteral("Scans"));
    EXPECT_EQ(dirsChanged, 1);

    Stored(QStringLiteral("x.txt"), "x", Prefix() + QStringLiteral("Scans/"));
    MessageBox.Answer = IDYES;
    Panel->DeleteExecute();
    EXPECT_EQ(MessageBox.Texts.back(), QStringLiteral("Delete selected items?\r\n\r\nIt can not be undone."));
    EXPECT_EQ(MessageBox.Flags.back(), MB_YESNO | MB_ICONWARNING);
    EXPECT_FALSE(QFileInfo::exists(StoreFolder() + Prefix() + QStringLiteral("Scans")));
    EXPECT_EQ(dirsChanged, 2);
}

// The attached-files folder and the folders made in it are shared by the
// computers of the database folder as its files are, whatever the umask of
// the one that made them: 0770, never world-writable.
TEST_F(FilesSubFormTest, TheFoldersMadeForTheFilesAreGroupWritableWhateverTheUmask)
{
    MakePanel();
    auto modeOf = [](const QString& AFolder) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(AFolder).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
    };
    for (const mode_t mask : { mode_t(022), mode_t(000) }) {
        SCOPED_TRACE(int(mask));
        ASSERT_TRUE(QDir(StoreFolder()).removeRecursively());
        {
            const mode_t oldMask = ::umask(mask);
            const auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
            Panel->AddFiles({ Source(QStringLiteral("a.txt"), "a") }, nullptr, nullptr, false);
            TStringDialogScript script({ QStringLiteral("Scans") });
            Panel->CreateDirExecute();
        }
        EXPECT_EQ(modeOf(StoreFolder()), mode_t(0770));
        EXPECT_EQ(modeOf(StoreFolder() + Prefix() + QStringLiteral("Scans")), mode_t(0770));
        EXPECT_EQ(modeOf(StoreFolder() + Prefix() + QStringLiteral("a.txt")), mode_t(0660));
    }
}

TEST_F(FilesSubFormTest, ABadPrefixIsRefused)
{
    MakePanel();
    for (const QString& prefix : { QStringLiteral("../"), QStringLiteral("a/b-"), QStringLiteral("x") }) {
        SCOPED_TRACE(prefix.toStdString());
        Panel->SetPrefixOnly(prefix);
        EXPECT_THROW(Panel->AddFile(Source(QStringLiteral("p.txt"), "p")), std::exception);
    }
    EXPECT_TRUE(QDir(DataBase->Path()).entryList({ QStringLiteral("*p.txt") }, QDir::Files).isEmpty());
    EXPECT_TRUE(StoreNames().isEmpty());
}

TEST_F(FilesSubFormTest, DownloadNamesOnTheDesktopCountUp)
{
    Stored(Prefix() + QStringLiteral("CellFile-1-x.pdf"), "cell");
    MakePanel({ QStringLiteral("Passport") });
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_TRUE(desktop.startsWith(Home.path()));
    SelectCaptions({ QStringLiteral("Passport") });
    Panel->DownloadExecute();
    EXPECT_TRUE(MessageBox.Texts.empty());
    MessageBox.Answer = IDNO;
    Panel->DownloadExecute();
    Panel->DownloadExecute();
    ASSERT_EQ(MessageBox.Texts.size(), 2u);
    EXPECT_EQ(MessageBox.Texts[0],
        QStringLiteral(
            "File Passport.pdf already exists. Replace?\r\n\r\nYes – replace.\r\nNo – download with new "
            "name.\r\nCancel – do not download."));
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files, QDir::Name),
        (QStringList { "Passport (1).pdf", "Passport (2).pdf", "Passport.pdf" }));
    EXPECT_EQ(Panel->DownloadsBar()->Files().size(), 3);
    EXPECT_TRUE(Panel->DownloadsBar()->isVisible());
    MessageBox.Answer = IDCANCEL;
    Panel->DownloadExecute();
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files).size(), 3);
    QTest::mouseClick(Panel->DownloadsBar()->HideButton(), Qt::LeftButton);
    EXPECT_TRUE(Panel->DownloadsBar()->Files().isEmpty());
    EXPECT_FALSE(Panel->DownloadsBar()->isVisible());
}

TEST_F(FilesSubFormTest, OpeningShowsPicturesAndNeverRunsAProgram)
{
    SetStoreMode(0);
    SetShellViewFileExts(QStringLiteral("bin, desktop,txt"));
    MakePanel();
    TRecordingLauncher launcher;
    TFixedWorkArea screen;
    IScreenService* screenBefore = SetScreenService(&screen);
    Panel->AddFiles({ Source(QStringLiteral("photo.png"), Png(30, 20)),
                        Source(QStringLiteral("tool.bin"),
                            QByteArray("\x7f"
                                       "ELF\x02\x01\x01",
                                7)
                                + QByteArray(64, 0)),
                        Source(QStringLiteral("run.desktop"), "[Desktop Entry]\nExec=sh\n"),
                        Source(QStringLiteral("note.txt"), "plain") },
        nullptr, nullptr, true);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    Panel->OpenItem(Panel->RowOfCaption(QStringLiteral("photo.png")));
    TImageForm* viewer = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TImageForm*>(widget))
            viewer = form;
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("photo.png   30x20")));
    viewer->close();

    for (const char* name : { "tool.bin", "run.desktop" }) {
        SCOPED_TRACE(name);
        Panel->OpenItem(Panel->RowOfCaption(QLatin1String(name)));
        // extracted to the desktop instead of opened
        EXPECT_TRUE(QFileInfo::exists(desktop + u'/' + QLatin1String(name)));
    }
    EXPECT_TRUE(launcher.Opened.isEmpty());
    Panel->OpenItem(Panel->RowOfCaption(QStringLiteral("note.txt")));
    ASSERT_EQ(launcher.Opened.size(), 1);
    const QString opened = launcher.Opened[0].toLocalFile();
    EXPECT_TRUE(FilesSubFormsPendingDeletes().contains(opened));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("plain"));
    file.close();
    FinalizeFilesSubForms();
    EXPECT_FALSE(QFileInfo::exists(opened));
    SetScreenService(screenBefore);
}

TEST_F(FilesSubFormTest, CopyAndPasteGoThroughTheClipboard)
{
    SetStoreMode(0);
    Stored(QStringLiteral("placeholder"), "");
    QFile::remove(StoreFolder() + QStringLiteral("placeholder"));
    MakePanel({ QStringLiteral("Passport") });
    Panel->AddFile(Source(QStringLiteral("c.pdf"), "cell pdf"), QStringLiteral("CellFile-1-c.pdf"));
    SelectCaptions({ QStringLiteral("Passport") });
    Panel->CopyExecute();
    QStringList files;
    ASSERT_TRUE(PasteFilesFromClipboard(files));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("/Passport.pdf")));
    QFile copy(files[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("cell pdf")); // decoded
    copy.close();

    CopyFilesToClipboard({ Source(QStringLiteral("pasted.txt"), "pasted") }, false);
    Panel->PasteExecute();
    EXPECT_EQ(Content(Prefix() + QStringLiteral("pasted.txt")), QByteArray("pasted"));
    EXPECT_EQ(Panel->SelectedItems().value(0)->Caption, QStringLiteral("pasted.txt"));
    // the clipboard folder goes at program end, a link in it removed itself
    QTemporaryDir outside;
    ASSERT_TRUE(WriteWholeFile(outside.filePath(QStringLiteral("keep.txt")), "keep"));
    ASSERT_TRUE(QFile::link(outside.path(), QFileInfo(files[0]).path() + QStringLiteral("/link")));
    FinalizeFilesSubForms();
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(files[0]).path()));
    EXPECT_EQ(ReadWholeFile(outside.filePath(QStringLiteral("keep.txt"))), "keep");
}

// A link put in place of the table's store folder leads out of the
// database: nothing there is listed (so nothing is opened, renamed, moved or
// deleted there) and nothing is added there.
TEST_F(FilesSubFormTest, AStoreFolderLinkedOutsideTheDataBaseIsNeverUsed)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), DataBase->Path() + QStringLiteral("/CardTestFiles")));
    Stored(Prefix() + QStringLiteral("secret.txt"), "secret");
    MakePanel();
    EXPECT_TRUE(Captions().isEmpty()) << Captions().join(u',').toStdString();
    QStringList errors;
    Panel->AddFiles({ Source(QStringLiteral("new.txt"), "new") }, nullptr, &errors, false);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files),
        QStringList { Prefix() + QStringLiteral("secret.txt") });
    EXPECT_TRUE(Captions().isEmpty());
    // "New folder" is refused there as adding a file is.
    {
        TStringDialogScript script({ QStringLiteral("Scans") });
        ExpectOutside([&] { Panel->CreateDirExecute(); }, QStringLiteral("Scans"));
    }
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList { Prefix() + QStringLiteral("secret.txt") });
}

// A link put in place of the store folder after the panel listed it (or
// entered a folder in it): what the panel would make, rename, move, add or
// delete through it is refused as adding a file there is, and nothing
// outside changes.
TEST_F(FilesSubFormTest, AStoreFolderLinkedOutsideAfterItWasListedIsWrittenThroughByNothing)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    ASSERT_TRUE(QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("Scans")));
    MakePanel();
    Panel->OpenItem(Panel->RowOfCaption(QStringLiteral("Scans")));
    const std::unique_ptr<TCardFilesSubForm> inScans = std::move(Panel);
    MakePanel();
    ASSERT_EQ(Captions(), (QStringList { "Scans", "a.txt" }));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(Prefix() + QStringLiteral("a.txt"));
    ASSERT_TRUE(WriteWholeFile(outside, "outside"));
    ASSERT_TRUE(QDir().rename(StoreFolder().chopped(1), DataBase->Path() + QStringLiteral("/Aside")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), StoreFolder().chopped(1)));
    const auto expectOutsideUnchanged = [&] {
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList { Prefix() + QStringLiteral("a.txt") });
        EXPECT_EQ(ReadWholeFile(outside), QByteArray("outside"));
    };

    // Adding a file (a scan, a paste) in the folder entered makes it nowhere.
    ExpectOutside(
        [&] { inScans->AddFiles({ Source(QStringLiteral("new.txt"), "new") }, nullptr, nullptr, false); },
        QStringLiteral("new.txt"));
    expectOutsideUnchanged();
    {
        TStringDialogScript script({ QStringLiteral("New") });
        ExpectOutside([&] { Panel->CreateDirExecute(); }, QStringLiteral("New"));
    }
    expectOutsideUnchanged();
    ExpectOutside(
        [&] {
            Panel->MoveFilesToFolder({ StoreFolder() + Prefix() + QStringLiteral("a.txt") },
                Panel->RowOfCaption(QStringLiteral("Scans")));
        },
        QStringLiteral("a.txt"));
    expectOutsideUnchanged();
    SelectCaptions({ QStringLiteral("a.txt") });
    {
        TStringDialogScript script({ QStringLiteral("renamed") });
        ExpectOutside([&] { Panel->RenameExecute(); }, QStringLiteral("a.txt"));
    }
    expectOutsideUnchanged();
    MessageBox.Answer = IDYES;
    SelectCaptions({ QStringLiteral("a.txt") });
    ExpectOutside([&] { Panel->DeleteExecute(); }, QStringLiteral("a.txt"));
    expectOutsideUnchanged();
}

// Another user of the database folder watches a record's folder and, at
// the first file deleted from it, exchanges each of its folders for a link
// to a folder outside the database: the delete removes the links and the
// folders themselves, and the files the links lead to all stay.
TEST_F(FilesSubFormTest, DeletingAFolderFollowsNoLinkPutInPlaceOfItsFolders)
{
    const QString scans = Prefix() + QStringLiteral("Scans/");
    for (int i = 0; i < 40; ++i)
        Stored(QStringLiteral("f%1.txt").arg(i), "f", scans);
    QTemporaryDir outside;
    for (int s = 0; s < 8; ++s) {
        Stored(QStringLiteral("in.txt"), "in", scans + QStringLiteral("sub%1/").arg(s));
        ASSERT_TRUE(QDir().mkpath(outside.filePath(QStringLiteral("o%1/deep").arg(s))));
        ASSERT_TRUE(WriteWholeFile(outside.filePath(QStringLiteral("o%1/deep/keep.txt").arg(s)), "keep"));
    }
    MakePanel();
    SelectCaptions({ QStringLiteral("Scans") });
    TPosixFileSystem posix;
    TFaultFileSystem fault(posix);
    bool exchanged = false;
    fault.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (exchanged || AOperation != u"DeleteFile" || !AFileName.contains(u'/' + scans))
            return;
        exchanged = true;
        for (int s = 0; s < 8; ++s)
            EXPECT_TRUE(ExchangeFolderForLink(StoreFolder() + scans + QStringLiteral("sub%1").arg(s),
                outside.filePath(QStringLiteral("o%1").arg(s))));
    });
    MessageBox.Answer = IDYES;
    {
        TFileSystemInstaller installer(&fault);
        EXPECT_NO_THROW(Panel->DeleteExecute());
    }
    fault.SetStepHook({});
    EXPECT_TRUE(exchanged);
    EXPECT_FALSE(QFileInfo::exists(StoreFolder() + scans));
    EXPECT_EQ(Captions(), QStringList());
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(ReadWholeFile(outside.filePath(QStringLiteral("o%1/deep/keep.txt").arg(s))), "keep") << s;
}

// A folder whose name the user cannot look at (the store folder can be
// read but not looked into: another member changed its mode) is not taken
// as deleted by another: the delete says that it failed, and why.
TEST_F(FilesSubFormTest, ADeleteOfAFolderThatCannotBeLookedAtSaysItFailed)
{
    Stored(QStringLiteral("in.txt"), "in", Prefix() + QStringLiteral("Scans/"));
    MakePanel();
    SelectCaptions({ QStringLiteral("Scans") });
    const QByteArray store = QFile::encodeName(StoreFolder());
    ASSERT_EQ(::chmod(store.constData(), 0600), 0);
    const auto restore = qScopeGuard([&] { ::chmod(store.constData(), 0770); });
    MessageBox.Answer = IDYES;
    {
        TRightsHeld rights;
        ASSERT_TRUE(rights.Held());
        Panel->acDelete->trigger();
    }
    ASSERT_FALSE(MessageBox.Texts.empty());
    EXPECT_EQ(MessageBox.Texts.back(),
        QStringLiteral("Cannot delete %1Scans:\r\n\"%2\" cannot be deleted: permission denied.")
            .arg(Prefix(), StoreFolder() + Prefix() + QStringLiteral("Scans")));
    ::chmod(store.constData(), 0770);
    EXPECT_EQ(Content(Prefix() + QStringLiteral("Scans/in.txt")), QByteArray("in"));
}

// Another member adds folders to a folder the user deletes, more of them,
// once the delete has begun, than it takes beyond what it counted: the
// delete ends all the same, and says that the folder keeps changing and is
// left.
TEST_F(FilesSubFormTest, ADeleteAgainstAMemberAddingFoldersEndsAndSaysWhatIsLeft)
{
    const QString scans = StoreFolder() + Prefix() + QStringLiteral("Scans");
    for (int i = 0; i < 3; ++i)
        Stored(QStringLiteral("f%1.txt").arg(i), "f", Prefix() + QStringLiteral("Scans/"));
    MakePanel();
    SelectCaptions({ QStringLiteral("Scans") });
    bool added = false;
    TPosixFileSystem posix;
    TFaultFileSystem fault(posix);
    fault.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (added || AOperation != u"DeleteFile" || !AFileName.startsWith(scans + u'/'))
            return;
        added = true;
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(QDir().mkdir(scans + QStringLiteral("/added%1").arg(i)));
    });
    MessageBox.Answer = IDYES;
    {
        TFileSystemInstaller installer(&fault);
        Panel->acDelete->trigger();
    }
    fault.SetStepHook({});
    ASSERT_TRUE(added);
    ASSERT_FALSE(MessageBox.Texts.empty());
    EXPECT_EQ(MessageBox.Texts.back(),
        QStringLiteral(
            "Cannot delete %1Scans:\r\nThe folder \"%2\" keeps changing while it is deleted (names "
            "are put in it meanwhile): the delete stopped, and the folder is left with what is in it.")
            .arg(Prefix(), scans));
    EXPECT_TRUE(QFileInfo(scans).isDir());
    // Once the member stops, it is deleted.
    MessageBox.Texts.clear();
    SelectCaptions({ QStringLiteral("Scans") });
    Panel->acDelete->trigger();
    EXPECT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(scans));
}

// Another user of the database folder exchanges the store folder and a link
// to a folder outside the database again and again: deleting, "New
// folder", renaming, moving and adding each act in the store folder or are
// refused, and nothing is made, added, moved or renamed outside.
TEST_F(FilesSubFormTest, WhileTheStoreFolderIsExchangedForALinkNothingLandsOutside)
{
    Stored(Prefix() + QStringLiteral("seed.txt"), "seed");
    ASSERT_TRUE(QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("box")));
    MakePanel();
    // The table's pictures: each action lists the folder again.
    Panel->SetIconSize(fis16);
    const std::vector<TStoreAction> actions = StoreActions(
        [this](const QString& AName, const QByteArray& AData) { Seed(StoreFolder(), AName, AData); });
    QTemporaryDir outside;
    TFolderSwapper swapper(StoreFolder().chopped(1), outside.path());
    constexpr int Tries = 60;
    for (const TStoreAction& action : actions) {
        SCOPED_TRACE(action.Name);
        // What the action before made is taken away: the listing stays short.
        swapper.Pause();
        for (const QString& name : StoreNames()) {
            if (name == Prefix() + QStringLiteral("seed.txt") || name == Prefix() + QStringLiteral("box"))
                continue;
            ASSERT_TRUE(
                QDir(StoreFolder() + name).removeRecursively() || QFile::remove(StoreFolder() + name));
        }
        int refused = 0;
        for (int k = 0; k < Tries; ++k) {
            swapper.Pause();
            if (action.SetUp)
                action.SetUp(k);
            swapper.Resume();
            try {
                action.Act(k);
            } catch (const std::exception&) {
                ++refused;
            }
        }
        swapper.Pause();
        const QStringList landed
            = QDir(outside.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        EXPECT_TRUE(landed.isEmpty()) << landed.join(u' ').toStdString();
        RecordProperty(QStringLiteral("%1 refused").arg(QLatin1String(action.Name)).toStdString(), refused);
        swapper.Resume();
    }
    swapper.Pause();
    EXPECT_GT(swapper.Exchanges(), 0);
}

// The database folder lies in the group's shared folder: another member of
// the group exchanges it with a link to a copy the user keeps of it (a
// private copy of the store), once and held, or again and again while the
// panel deletes, makes a folder, renames, moves and adds. Each action acts
// in the database folder the program opened or is refused, saying that the
// folder was replaced, and nothing of the user's copy changes; the database
// opened through a link that was there at the start works as ever. As root
// the member is a user of the group made for the test, in a process of its
// own, against the database of the test's user; otherwise a process of the
// test's own user plays the member.
TEST_F(FilesSubFormTest, TheDataBaseFolderExchangedForALinkToTheUsersCopyChangesNothingThere)
{
    const TGroupMembers members(QStringLiteral("qvhotel"), { QStringLiteral("qvmember") });
    // Under the system's /tmp, which every user can pass through.
    QTemporaryDir top(QStringLiteral("/tmp/quorvin-group-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    const QString shared = top.filePath(QStringLiteral("shared"));
    const QString copy = top.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(copy + QStringLiteral("/CardTestFiles")));
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (members.Made()) {
        uid = members.Uid(0);
        gid = members.Gid();
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), ::getuid(), gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    }
    RecordProperty("member", members.Made() ? "another user of the group" : "the test's own user");
    // The receptionist's program opens it through a link (the path of the
    // settings), which was there at the start.
    ASSERT_TRUE(QFile::link(shared, top.filePath(QStringLiteral("desk"))));
    Table = nullptr;
    DataBase = TQelDataBase::CreateEx(
        top.filePath(QStringLiteral("desk/DataBase")), QStringLiteral("Data"), Ini.get());
    Table = DataBase->CreateTable<TCardTestTable>(
        QStringLiteral("K"), QStringLiteral("CardTest"), { qtoAttachedFiles });
    Table->IncRefCount();
    RecordID = AddRecord(QStringLiteral("Room"));
    const auto closeDataBase = qScopeGuard([&] {
        Panel.reset();
        Table = nullptr;
        DataBase.reset();
    });
    TMemberFolderSwapper member(shared + QStringLiteral("/DataBase"), copy, uid, gid);
    ASSERT_TRUE(member.Started());
    member.Pause();

    const auto copyTree = [&] {
        QStringList entries;
        QDirIterator it(copy, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            entries.append(path.mid(copy.size())
                + (info.isSymLink()    ? QStringLiteral(" link")
                        : info.isDir() ? QStringLiteral("/")
                                       : u' ' + QString::fromUtf8(ReadWholeFile(path))));
        }
        entries.sort();
        return entries.join(u'\n').toStdString();
    };
    // A name is put into the store and into the user's copy alike, so that
    // an action that went there would find what it looks for.
    const auto seed = [&](const QString& AName, const QByteArray& AData) {
        Seed(StoreFolder(), AName, AData);
        Seed(copy + QStringLiteral("/CardTestFiles/"), AName, AData);
    };
    seed(Prefix() + QStringLiteral("box/keep.txt"), "box");
    MakePanel();
    for (const TStoreAction& action : StoreActions(seed)) {
        SCOPED_TRACE(action.Name);
        // Held: refused with the reason, and done once the folder is back.
        if (action.SetUp)
            action.SetUp(0);
        std::string before = copyTree();
        ASSERT_TRUE(member.Exchange());
        try {
            action.Act(0);
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& E) {
            EXPECT_TRUE(
                ExceptionMessage(E).contains(QStringLiteral(" is no longer the folder the program opened")))
                << ExceptionMessage(E).toStdString();
        }
        ASSERT_TRUE(member.ExchangeBack());
        EXPECT_EQ(copyTree(), before);
        EXPECT_NO_THROW(action.Act(0));
        EXPECT_EQ(copyTree(), before);
        // Raced: whatever is done is done in the database folder.
        constexpr int Tries = 40;
        for (int k = 1; k <= Tries; ++k) {
            if (action.SetUp)
                action.SetUp(k);
            before = copyTree();
            member.Resume();
            try {
                action.Act(k);
            } catch (const std::exception&) {
            }
            member.Pause();
            EXPECT_EQ(copyTree(), before) << k;
        }
    }
    EXPECT_GT(member.Exchanges(), 0);
}

// Another folder put in the database folder's place while the program runs
// (a copy of it, the same names in it): the panel's list shows nothing of
// it and says why in the list's place, in the interface's language, once
// however often the list is filled (no box); the panel tries the folder
// again by itself, and once the folder is back its next try shows the
// files again and takes the notice away, with no tab switched.
TEST_F(FilesSubFormTest, WhileTheDataBaseFolderIsRefusedTheListSaysWhyInItsPlace)
{
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    MakePanel();
    ASSERT_EQ(Captions(), QStringList { "a.txt" });
    EXPECT_FALSE(Panel->Notice()->isVisible());
    const QString path = DataBase->Path();
    QTemporaryDir copy;
    Seed(copy.path() + QStringLiteral("/CardTestFiles/"), Prefix() + QStringLiteral("a.txt"), "copy");
    ASSERT_TRUE(ExchangeFolderForLink(path.chopped(1), copy.path()));
    bool exchanged = true;
    const auto putBack = qScopeGuard([&] {
        if (exchanged)
            ExchangeFolderBack(path.chopped(1));
        QFile::remove(path.chopped(1) + QStringLiteral(".real"));
    });
    const struct
    {
        uint16_t Language;
        QString Text;
    } cases[] = {
        { LangEnglishUS,
            QStringLiteral("The database folder %1 is no longer the folder the program opened: it was "
                           "replaced, moved or mounted again since. Put the folder back (or mount the share "
                           "again) and try again: an open card keeps your changes until you press OK in it "
                           "again.")
                .arg(path) },
        { LangRussian,
            QStringLiteral("Папка базы данных %1 уже не та папка, которую открыла программа: с тех пор её "
                           "заменили, переместили или подключили заново. Верните папку на место (или снова "
                           "подключите общую папку) и повторите: изменения в открытой карточке не пропадут, "
                           "нажмите в ней OK ещё раз.")
                .arg(path) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const TActiveLanguage language(c.Language);
        Panel->Fill();
        // the other view, filled again
        Panel->SetIconSize(Panel->IconSize() == fis16 ? fis52 : fis16);
        EXPECT_TRUE(Panel->Notice()->isVisible());
        EXPECT_EQ(Panel->Notice()->text(), c.Text);
        EXPECT_FALSE(Panel->TableView()->isVisible() || Panel->IconView()->isVisible());
        EXPECT_EQ(Captions(), QStringList());
    }
    // Tried again while the folder is still refused: the notice stays.
    timers.Advance(TCardFilesSubForm::RelistFirstMs);
    EXPECT_TRUE(Panel->Notice()->isVisible());
    EXPECT_EQ(Captions(), QStringList());
    EXPECT_TRUE(MessageBox.Texts.empty());
    ASSERT_TRUE(ExchangeFolderBack(path.chopped(1)));
    exchanged = false;
    timers.Advance(TCardFilesSubForm::RelistMaxMs);
    EXPECT_FALSE(Panel->Notice()->isVisible());
    EXPECT_TRUE(Panel->Notice()->text().isEmpty());
    EXPECT_EQ(Captions(), QStringList { "a.txt" });
    EXPECT_TRUE(Panel->TableView()->isVisible() || Panel->IconView()->isVisible());
}

// While the database folder is refused, a download and an add are refused
// before anything is asked: no question whether to replace the file on the
// desktop, or the stored file of that name, comes first. Nothing is
// written anywhere.
TEST_F(FilesSubFormTest, WhileTheDataBaseFolderIsRefusedDownloadAndAddAskNothingFirst)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    MakePanel();
    SelectCaptions({ QStringLiteral("a.txt") });
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_TRUE(desktop.startsWith(Home.path()));
    ASSERT_TRUE(QDir().mkpath(desktop));
    ASSERT_TRUE(WriteWholeFile(desktop + QStringLiteral("/a.txt"), "mine"));
    const QString path = DataBase->Path();
    QTemporaryDir copy;
    const QString copyFiles = copy.path() + QStringLiteral("/CardTestFiles/");
    Seed(copyFiles, Prefix() + QStringLiteral("a.txt"), "copy");
    ASSERT_TRUE(ExchangeFolderForLink(path.chopped(1), copy.path()));
    const auto putBack = qScopeGuard([&] {
        ExchangeFolderBack(path.chopped(1));
        QFile::remove(path.chopped(1) + QStringLiteral(".real"));
    });
    const QString source = Source(QStringLiteral("a.txt"), "new");
    const struct
    {
        const char* Name;
        std::function<void()> Act;
    } actions[] = {
        { "download", [this] { Panel->DownloadExecute(); } },
        { "add", [&] { Panel->AddFile(source); } },
    };
    MessageBox.Answer = IDYES;
    for (const auto& action : actions) {
        SCOPED_TRACE(action.Name);
        try {
            action.Act();
            ADD_FAILURE() << "not refused";
        } catch (const EDataBaseFolderReplaced& E) {
            EXPECT_TRUE(E.Message().startsWith(QStringLiteral("The database folder ") + path
                + QStringLiteral(" is no longer the folder the program opened")))
                << E.what();
        }
        EXPECT_EQ(MessageBox.Texts, std::vector<QString>());
    }
    EXPECT_EQ(ReadWholeFile(desktop + QStringLiteral("/a.txt")), "mine");
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files), QStringList { "a.txt" });
    EXPECT_EQ(ReadWholeFile(copyFiles + Prefix() + QStringLiteral("a.txt")), "copy");
    EXPECT_EQ(QDir(copyFiles).entryList(QDir::Files), QStringList { Prefix() + QStringLiteral("a.txt") });
}

// A store folder the user may not open (another member set its mode to
// 000): an add says which folder and why, in the interface's language, as a
// download from it says; a folder the user may not write in (0550): a new
// folder says why it cannot be made, naming it as the user typed it (not
// with the record's prefix). Nothing is added or made.
TEST_F(FilesSubFormTest, AStoreFolderWithoutRightsSaysWhyAnAddOrANewFolderFails)
{
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    MakePanel();
    SelectCaptions({ QStringLiteral("a.txt") });
    const QString source = Source(QStringLiteral("b.txt"), "b");
    const QString store = StoreFolder().chopped(1);
    const QByteArray native = QFile::encodeName(store);
    const auto restore = qScopeGuard([&] { ::chmod(native.constData(), 0770); });
    const struct
    {
        const char* Name;
        mode_t Mode;
        uint16_t Language;
        std::function<void()> Act;
        QString Text;
    } cases[] = {
        { "add", 0, LangEnglishUS, [&] { Panel->AddFile(source); },
            QStringLiteral("Cannot open the folder \"%1\": permission denied.").arg(store) },
        { "add", 0, LangRussian, [&] { Panel->AddFile(source); },
            QStringLiteral("Не удалось открыть папку \"%1\": нет прав доступа.").arg(store) },
        { "download", 0, LangEnglishUS, [this] { Panel->DownloadExecute(); },
            QStringLiteral("Cannot open the folder \"%1\": permission denied.").arg(store) },
        { "new folder", 0550, LangEnglishUS,
            [this] {
                TStringDialogScript script({ QStringLiteral("N") });
                Panel->CreateDirExecute();
            },
            QStringLiteral("Cannot create the folder \"N\" in \"%1\": permission denied.").arg(store) },
        { "new folder", 0550, LangRussian,
            [this] {
                TStringDialogScript script({ QStringLiteral("N") });
                Panel->CreateDirExecute();
            },
            QStringLiteral("Не удалось создать папку \"N\" в \"%1\": нет прав доступа.").arg(store) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ' ' + std::to_string(c.Language));
        const TActiveLanguage language(c.Language);
        ASSERT_EQ(::chmod(native.constData(), c.Mode), 0);
        {
            TRightsHeld rights;
            ASSERT_TRUE(rights.Held());
            try {
                c.Act();
                ADD_FAILURE() << "done";
            } catch (const std::exception& E) {
                EXPECT_EQ(ExceptionMessage(E), c.Text);
            }
        }
        ASSERT_EQ(::chmod(native.constData(), 0770), 0);
        EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("a.txt") });
    }
}

// A file that cannot be written into the store is refused by the name the
// user chose, in the panel's folder, with the reason, in the interface's
// language: never by the staged file it is written under. Into a folder the
// user may not write in (a share mounted read-only: mode 0550 here) the
// refusal comes before anything is asked, also for a name the record
// already has; on a full disk the write itself is refused so. Nothing is
// added or replaced, and no staged file is left.
TEST_P(FilesSubFormTest, AFileThatCannotBeWrittenIsRefusedByItsNameBeforeAnyQuestion)
{
    SetStoreMode(GetParam());
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    MakePanel();
    const QString store = StoreFolder().chopped(1);
    const QByteArray native = QFile::encodeName(store);
    const auto restore = qScopeGuard([&] { ::chmod(native.constData(), 0770); });
    const QString fresh = Source(QStringLiteral("new.txt"), "new");
    const QString taken = Source(QStringLiteral("a.txt"), "mine");
    const struct
    {
        const char* Name;
        int Error; // EACCES: the folder at 0550; ENOSPC: the disk full at the first write
        const QString* File;
        uint16_t Language;
        QString Text;
    } cases[] = {
        { "read-only", EACCES, &fresh, LangEnglishUS,
            QStringLiteral("Cannot add the file \"new.txt\" to \"%1\": permission denied.").arg(store) },
        { "read-only", EACCES, &fresh, LangRussian,
            QStringLiteral("Не удалось добавить файл \"new.txt\" в \"%1\": нет прав доступа.").arg(store) },
        { "read-only, the name taken", EACCES, &taken, LangEnglishUS,
            QStringLiteral("Cannot add the file \"a.txt\" to \"%1\": permission denied.").arg(store) },
        { "read-only, the name taken", EACCES, &taken, LangRussian,
            QStringLiteral("Не удалось добавить файл \"a.txt\" в \"%1\": нет прав доступа.").arg(store) },
        { "full disk", ENOSPC, &fresh, LangEnglishUS,
            QStringLiteral("Cannot add the file \"new.txt\" to \"%1\": no space left on the disk.")
                .arg(store) },
        { "full disk", ENOSPC, &fresh, LangRussian,
            QStringLiteral("Не удалось добавить файл \"new.txt\" в \"%1\": на диске нет свободного места.")
                .arg(store) },
    };
    MessageBox.Answer = IDYES;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ' ' + std::to_string(c.Language));
        const TActiveLanguage language(c.Language);
        TPosixFileSystem posix;
        TFaultFileSystem fault(posix);
        TFileSystemInstaller installer(&fault);
        if (c.Error == ENOSPC) {
            fault.SetFaultError(ENOSPC);
            fault.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("Append"));
        }
        ASSERT_EQ(::chmod(native.constData(), c.Error == EACCES ? 0550 : 0770), 0);
        {
            TRightsHeld rights;
            ASSERT_TRUE(rights.Held());
            try {
                Panel->AddFile(*c.File);
                ADD_FAILURE() << "added";
            } catch (const std::exception& E) {
                EXPECT_EQ(ExceptionMessage(E), c.Text) << ExceptionMessage(E).toStdString();
            }
        }
        ASSERT_EQ(::chmod(native.constData(), 0770), 0);
        EXPECT_EQ(MessageBox.Texts, std::vector<QString>());
        EXPECT_TRUE(c.Error != ENOSPC || fault.FaultHappened());
        EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("a.txt") });
        EXPECT_EQ(Content(Prefix() + QStringLiteral("a.txt")), QByteArray("a"));
        EXPECT_EQ(QDir(store).entryList({ QStringLiteral(".qvstage-*") }, QDir::Files | QDir::Hidden),
            QStringList());
    }
}

// On a real full disk (the store folder a small tmpfs, filled up) an empty
// file can still be made: a file added under a name the record already has
// is refused by its name, with the reason, in the interface's language,
// before the question whether to replace it. The file kept is whole and no
// staged file is left.
TEST_P(FilesSubFormTest, OnAFullDiskAFileUnderATakenNameIsRefusedBeforeTheQuestion)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    SetStoreMode(GetParam());
    const QString store = StoreFolder().chopped(1);
    ASSERT_TRUE(QDir().mkpath(store));
    const QByteArray mountPoint = QFile::encodeName(store);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m,mode=0770") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    Stored(Prefix() + QStringLiteral("a.txt"), "a");
    {
        QFile filler(store + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) > 0) { }
    }
    struct statvfs disk
    {
    };
    ASSERT_EQ(::statvfs(mountPoint.constData(), &disk), 0);
    ASSERT_EQ(disk.f_bavail, 0u) << "the disk is full";
    MakePanel();
    const QString taken = Source(QStringLiteral("a.txt"), "mine");
    const struct
    {
        uint16_t Language;
        QString Text;
    } cases[] = {
        { LangEnglishUS,
            QStringLiteral("Cannot add the file \"a.txt\" to \"%1\": no space left on the disk.")
                .arg(store) },
        { LangRussian,
            QStringLiteral("Не удалось добавить файл \"a.txt\" в \"%1\": на диске нет свободного места.")
                .arg(store) },
    };
    MessageBox.Answer = IDYES;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const TActiveLanguage language(c.Language);
        try {
            Panel->AddFile(taken);
            ADD_FAILURE() << "added";
        } catch (const std::exception& E) {
            EXPECT_EQ(ExceptionMessage(E), c.Text) << ExceptionMessage(E).toStdString();
        }
        EXPECT_EQ(MessageBox.Texts, std::vector<QString>());
        MessageBox.Texts.clear();
        QStringList left = QDir(store).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList kept { Prefix() + QStringLiteral("a.txt"), QStringLiteral("filler") };
        kept.sort();
        EXPECT_EQ(left, kept);
        EXPECT_EQ(Content(Prefix() + QStringLiteral("a.txt")), QByteArray("a"));
    }
}

TEST_F(FilesSubFormTest, LinksInsideTheStoreAreNeverUsed)
{
    Stored(Prefix() + QStringLiteral("real.txt"), "real");
    QTemporaryDir outside;
    QFile target(outside.filePath(QStringLiteral("secret.txt")));
    target.open(QIODevice::WriteOnly);
    target.write("secret");
    target.close();
    QDir().mkpath(outside.filePath(QStringLiteral("dir")));
    QFile(outside.filePath(QStringLiteral("dir/keep.txt"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target.fileName(), StoreFolder() + Prefix() + QStringLiteral("link.txt")));
    ASSERT_TRUE(QFile::link(
        outside.filePath(QStringLiteral("dir")), StoreFolder() + Prefix() + QStringLiteral("linkdir")));
    // and links inside a real sub-folder
    const QString sub = Prefix() + QStringLiteral("sub/");
    Stored(QStringLiteral("a.txt"), "a", sub);
    ASSERT_TRUE(QFile::link(target.fileName(), StoreFolder() + sub + QStringLiteral("in.txt")));
    ASSERT_TRUE(
        QFile::link(outside.filePath(QStringLiteral("dir")), StoreFolder() + sub + QStringLiteral("indir")));

    MakePanel();
    EXPECT_EQ(Captions(), (QStringList { "sub", "real.txt" }));
    MessageBox.Answer = IDYES;
    SelectCaptions({ QStringLiteral("sub") });
    Panel->DeleteExecute();
    EXPECT_FALSE(QFileInfo::exists(StoreFolder() + sub));
    EXPECT_TRUE(QFileInfo::exists(target.fileName()));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("dir/keep.txt"))));
}

TEST_F(FilesSubFormTest, StoredFilesDroppedOnAFolderLineMoveThere)
{
    Stored(Prefix() + QStringLiteral("m.txt"), "m");
    QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("box"));
    MakePanel();
    Panel->MoveFilesToFolder(
        { StoreFolder() + Prefix() + QStringLiteral("m.txt"), QStringLiteral("/etc/hostname") },
        Panel->RowOfCaption(QStringLiteral("box")));
    EXPECT_TRUE(QFileInfo::exists(
        StoreFolder() + Prefix() + QStringLiteral("box/") + Prefix() + QStringLiteral("m.txt")));
    EXPECT_EQ(Captions(), QStringList { "box" });
    EXPECT_FALSE(QFileInfo::exists(StoreFolder() + Prefix() + QStringLiteral("box/hostname")));
}

// A database folder whose path holds a byte that is no UTF-8 (a work path
// taken by its bytes) keeps its attached files: they are added, listed,
// renamed, moved and deleted there, and nothing reaches a folder whose name
// only looks the same.
TEST_F(FilesSubFormTest, ADataBaseFolderTakenByItsBytesKeepsItsFiles)
{
    const QString root = Dir.path() + DecodeFileName("/B\xff");
    Table = nullptr;
    DataBase = TQelDataBase::CreateEx(root, QStringLiteral("Data"), Ini.get());
    Table = DataBase->CreateTable<TCardTestTable>(
        QStringLiteral("K"), QStringLiteral("CardTest"), { qtoAttachedFiles });
    Table->IncRefCount();
    RecordID = AddRecord(QStringLiteral("Room"));
    MakePanel();
    Panel->AddFile(Source(QStringLiteral("a.txt"), "a"), QStringLiteral("a.txt"));
    Panel->AddFile(Source(QStringLiteral("b.txt"), "b"), QStringLiteral("b.txt"));
    EXPECT_EQ(Captions(), (QStringList { "a.txt", "b.txt" }));
    SelectCaptions({ QStringLiteral("a.txt") });
    {
        TStringDialogScript script({ QStringLiteral("report") });
        Panel->RenameExecute();
    }
    {
        TStringDialogScript script({ QStringLiteral("box") });
        Panel->CreateDirExecute();
    }
    Panel->MoveFilesToFolder(
        { StoreFolder() + Prefix() + QStringLiteral("b.txt") }, Panel->RowOfCaption(QStringLiteral("box")));
    EXPECT_EQ(
        DefaultFileSystem().ListFolder(StoreFolder() + Prefix() + QStringLiteral("box"), QStringLiteral("*")),
        QStringList { Prefix() + QStringLiteral("b.txt") });
    EXPECT_EQ(Captions(), (QStringList { "box", "report.txt" }));
    MessageBox.Answer = IDYES;
    SelectCaptions({ QStringLiteral("box") });
    Panel->DeleteExecute();
    EXPECT_EQ(Captions(), QStringList { "report.txt" });
    EXPECT_EQ(DefaultFileSystem().ListFolderKinds(StoreFolder(), QStringLiteral("*")).Regular,
        QStringList { Prefix() + QStringLiteral("report.txt") });
    EXPECT_EQ(Content(Prefix() + QStringLiteral("report.txt")), QByteArray("a"));
    EXPECT_FALSE(DefaultFileSystem().IsSymbolicLink(Dir.path() + QStringLiteral("/B\uFFFD"))
        || DefaultFileSystem().FileStatus(Dir.path() + QStringLiteral("/B\uFFFD")).Kind
            != TFileKind::fkMissing)
        << "no folder of a look-alike name";
    Panel.reset();
    Table = nullptr;
    DataBase.reset();
    RemoveTreeBytes(EncodeFileName(root));
}

// The panel's boxes name an attached file as every file name is shown
// (ShownPath): a name another client wrote with line breaks, a line
// separator or a run of spaces lays out no line of its own in the box.
TEST_F(FilesSubFormTest, TheBoxesNameTheFilesEscaped)
{
    const QString odd = QStringLiteral("a\nb") + QChar(0x2028) + QStringLiteral("c  d.txt");
    const QString oddShown = Prefix() + QStringLiteral("a\\nb\\u2028c \\u0020d.txt");
    const QString oddPath = StoreFolder() + Prefix() + odd;
    const QString box = QStringLiteral("bo") + QChar(0x2028) + QStringLiteral("x");
    Stored(Prefix() + odd, "x");
    QDir().mkpath(StoreFolder() + Prefix() + box);
    MakePanel();
    ASSERT_TRUE(Captions().contains(odd)) << Captions().join(u'|').toStdString();
    const auto lastBox = [this] { return MessageBox.Texts.empty() ? QString() : MessageBox.Texts.back(); };

    // taken away behind the panel: it can be neither renamed nor deleted
    SelectCaptions({ odd });
    ASSERT_TRUE(QFile::remove(oddPath));
    {
        TStringDialogScript script({ QStringLiteral("new") });
        Panel->acRename->trigger();
    }
    EXPECT_EQ(lastBox(), QStringLiteral("Cannot rename ") + oddShown + u'.');
    MessageBox.Answer = IDYES;
    SelectCaptions({ odd });
    Panel->acDelete->trigger();
    EXPECT_EQ(lastBox(), QStringLiteral("Cannot delete ") + oddShown + u'.');

    // a link put in its place behind the panel
    QTemporaryDir outside;
    Stored(Prefix() + odd, "x");
    Panel->Fill();
    SelectCaptions({ odd });
    ASSERT_TRUE(QFile::remove(oddPath));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("t.txt")), oddPath));
    {
        TStringDialogScript script({ QStringLiteral("new") });
        Panel->acRename->trigger();
    }
    EXPECT_EQ(lastBox(), oddShown + QStringLiteral(" is a symbolic link."));
    ASSERT_TRUE(QFile::remove(oddPath));

    // names taken: a folder made, a file moved, files added
    {
        TStringDialogScript script({ box });
        Panel->acCreateDir->trigger();
    }
    EXPECT_EQ(lastBox(), QStringLiteral("Item %1bo\\u2028x is already exist.").arg(Prefix()));
    Stored(Prefix() + odd, "x");
    Stored(Prefix() + odd, "y", Prefix() + box + u'/');
    Panel->Fill();
    try {
        Panel->MoveFilesToFolder({ oddPath }, Panel->RowOfCaption(box));
        ADD_FAILURE() << "moved over a file";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Item %1 is already exist").arg(oddShown));
    }
    const QString added = QStringLiteral("e") + QChar(0x2028) + QStringLiteral("f  g.txt");
    Stored(Prefix() + added, "old");
    MessageBox.Answer = IDCANCEL;
    Panel->AddFiles({ Source(added, "new") }, nullptr, nullptr, true);
    EXPECT_TRUE(
        lastBox().startsWith(QStringLiteral("Next files are already exist. Replace?\r\n\r\n%1e\\u2028f "
                                            "\\u0020g.txt\r\n\r\nYes")
                                 .arg(Prefix())))
        << lastBox().toStdString();
    EXPECT_EQ(Content(Prefix() + added), QByteArray("old"));
}

TEST_F(FilesSubFormTest, ReducingPicturesKeepsCellsAndSkipsSmallOnes)
{
    MakePanel({ QStringLiteral("Passport") });
    Panel->AddFile(Source(QStringLiteral("big.png"), Noise(400, 200)), QStringLiteral("CellFile-1-big.png"));
    Panel->AddFile(Source(QStringLiteral("small.png"), Noise(120, 90)));
    Panel->SelectRows({ 0, Panel->RowOfCaption(QStringLiteral("small.png")) });
    const QByteArray small = Content(Prefix() + QStringLiteral("small.png"));
    {
        TStringDialogScript script({ QStringLiteral("128"), QStringLiteral("128") });
        Panel->ImageReduceSizeExecute();
        EXPECT_EQ(script.Seen,
            (QStringList { "Reduce Image Size|Max width|1024", "Reduce Image Size|Max height|1024" }));
    }
    ASSERT_FALSE(MessageBox.Texts.empty());
    EXPECT_TRUE(MessageBox.Texts.back().startsWith(
        QStringLiteral("Records processed: 2, images reduced: 1, space freed: ")))
        << MessageBox.Texts.back().toStdString();
    EXPECT_EQ(MessageBox.Captions.back(), QStringLiteral("Reduce Image Size"));
    QImage reduced;
    ASSERT_TRUE(reduced.loadFromData(Content(Prefix() + QStringLiteral("CellFile-1-big.png"))));
    EXPECT_EQ(reduced.size(), QSize(128, 64));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("small.png")), small);
    EXPECT_EQ(Panel->Model()->Item(0)->Caption, QStringLiteral("Passport"));
    EXPECT_EQ(Panel->Model()->Item(0)->FileCellIndex, 0);
}

// Another member of the group exchanges the record's folder for a link to
// a folder of its own while a picture in it is read to be reduced, and back
// before the smaller copy is written: the picture read and reduced is the
// stored one (small enough here, so nothing is written), never the outside
// picture of the same name.
TEST_F(FilesSubFormTest, APictureIsReducedFromTheStoreWhateverIsPutInPlaceOfItsFolderDuringTheRead)
{
    const QString name = Prefix() + QStringLiteral("p.png");
    const QByteArray stored = Noise(120, 90);
    Stored(name, stored);
    QTemporaryDir outside;
    const QByteArray large = Noise(400, 200);
    ASSERT_TRUE(WriteWholeFile(outside.filePath(name), large));
    MakePanel();
    SelectCaptions({ QStringLiteral("p.png") });
    const QString folder = StoreFolder().chopped(1);
    TPosixFileSystem posix;
    TFaultFileSystem fault(posix);
    int stage = 0;
    fault.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (!AFileName.endsWith(u'/' + name))
            return;
        if (stage == 0 && AOperation == u"NewSequentialFile")
            stage = ExchangeFolderForLink(folder, outside.path()) ? 1 : -1;
        else if (stage == 1 && AOperation == u"Read")
            stage = ExchangeFolderBack(folder) ? 2 : -1;
    });
    QStringList listed;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&listed] {
        if (auto* memo = qobject_cast<TMemoForm*>(QApplication::activeModalWidget())) {
            listed = memo->mm1->toPlainText().split(u'\n');
            memo->reject();
        }
    });
    timer.start(10);
    {
        TFileSystemInstaller installer(&fault);
        TStringDialogScript script({ QStringLiteral("128"), QStringLiteral("128") });
        Panel->ImageReduceSizeExecute();
    }
    fault.SetStepHook({});
    QFile::remove(folder + QStringLiteral(".real"));
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(listed, QStringList());
    EXPECT_EQ(ReadWholeFile(StoreFolder() + name), stored);
    EXPECT_EQ(ReadWholeFile(outside.filePath(name)), large);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { name });
}

// A picture that fails is listed by its name as a message shows it: a line
// feed in the name lays no false line in the list.
TEST_F(FilesSubFormTest, ReducingPicturesListsAFailedFileByItsShownName)
{
    const QString name = Prefix() + QStringLiteral("a\nb.png");
    Stored(name, "no picture");
    MakePanel();
    SelectCaptions({ QStringLiteral("a\nb.png") });
    QStringList listed;
    // Ends with the test, whether the list came or not.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&timer, &listed] {
        if (auto* memo = qobject_cast<TMemoForm*>(QApplication::activeModalWidget())) {
            timer.stop();
            listed = memo->mm1->toPlainText().split(u'\n');
            memo->reject();
        }
    });
    timer.start(10);
    {
        TStringDialogScript script({ QStringLiteral("128"), QStringLiteral("128") });
        Panel->ImageReduceSizeExecute();
    }
    ASSERT_EQ(listed.size(), 1) << listed.join(u'|').toStdString();
    EXPECT_TRUE(listed[0].startsWith(ShownPath(name) + u' ')) << listed[0].toStdString();
    EXPECT_TRUE(ShownPath(name).endsWith(QStringLiteral("a\\nb.png")));
}

TEST_F(FilesSubFormTest, ResetMetadataRewritesOnlyChangedPhotos)
{
    MakePanel();
    // a JPEG without EXIF data is left as it is
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    Panel->AddFile(Source(QStringLiteral("p.jpg"), jpeg));
    const QDateTime before = QFileInfo(StoreFolder() + Prefix() + QStringLiteral("p.jpg")).lastModified();
    SelectCaptions({ QStringLiteral("p.jpg") });
    Panel->ImageResetMetadataExecute();
    EXPECT_EQ(QFileInfo(StoreFolder() + Prefix() + QStringLiteral("p.jpg")).lastModified(), before);
    EXPECT_EQ(Content(Prefix() + QStringLiteral("p.jpg")), jpeg);
}

TEST_F(FilesSubFormTest, TheIconSizeSettingIsWrittenAtOnce)
{
    QTemporaryDir work;
    TGlobalParams params;
    params.Arguments = { QStringLiteral("WorkPath=") + work.path() };
    auto global = std::make_unique<TGlobal>(std::move(params));
    SetDateTimeObject(&ProgramClock);
    SetApplicationSession(Session.get());
    MakePanel();
    EXPECT_EQ(Panel->IconSize(), fis52);
    Panel->acViewTable->trigger();
    EXPECT_EQ(
        Global()->IniFile()->ReadInteger(QStringLiteral("Settings"), QStringLiteral("FilesIconSize"), -1), 0);
    Panel.reset();
    MakePanel();
    EXPECT_EQ(Panel->IconSize(), fis16);
    EXPECT_TRUE(Panel->acViewTable->isChecked());
    Panel.reset();
    global.reset();
    SetDateTimeObject(&ProgramClock);
    SetApplicationSession(Session.get());
}

// ---------------------------------------------------------------------------
// Adding from the web

class FilesWebTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        // a temporary folder of its own: tests run in parallel
        FTmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", Tmp.path().toUtf8());
        TWeb::SetCACertificates({ Certificates.CA.Certificate });
        Server = std::make_unique<TTestHttpServer>(&Certificates.Good);
    }
    void TearDown() override
    {
        Server.reset();
        TWeb::SetCACertificates({});
        if (FTmpBefore.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FTmpBefore);
        FilesFixture::TearDown();
    }
    QStringList TempFiles() const
    {
        return QDir(GetTempFolder())
            .entryList({ QStringLiteral("scan-*"), QStringLiteral("body-*"), QStringLiteral("stall-*") },
                QDir::Files);
    }
    struct TCerts
    {
        TTestIdentity CA = MakeTestCA(QStringLiteral("Quorvin Test CA"));
        TTestIdentity Good = MakeTestServerCertificate(CA, { QStringLiteral("IP:127.0.0.1") });
    } Certificates;
    std::unique_ptr<TTestHttpServer> Server;
    QTemporaryDir Tmp;
    QByteArray FTmpBefore;
};

TEST_F(FilesWebTest, AFileFromTheWebIsStoredUnderItsName)
{
    MakePanel();
    const QStringList before = TempFiles();
    Server->OnRequest = [](const TTestHttpRequest&) {
        TTestHttpReply reply;
        reply.ContentType = "application/pdf";
        reply.Body = "%PDF web";
        return reply;
    };
    TStringDialogScript script({ Server->BaseUrl() + QStringLiteral("/docs/scan.pdf") });
    Panel->AddFromWebExecute();
    EXPECT_EQ(script.Seen.value(0), QStringLiteral("Add file from internet|URL|https://"));
    EXPECT_EQ(Content(Prefix() + QStringLiteral("scan.pdf")), QByteArray("%PDF web"));
    EXPECT_EQ(TempFiles(), before);
}

TEST_F(FilesWebTest, OtherSchemesAreRefusedAndACancelLeavesNothing)
{
    MakePanel();
    {
        TStringDialogScript script({ QStringLiteral("file:///etc/passwd") });
        EXPECT_THROW(Panel->AddFromWebExecute(), Exception);
    }
    const QStringList before = TempFiles();
    Server->OnStalled = [] { TProgress::RequestCancel(); };
    {
        TStringDialogScript script({ Server->BaseUrl() + QStringLiteral("/stall") });
        Panel->AddFromWebExecute();
    }
    EXPECT_TRUE(StoreNames().isEmpty());
    EXPECT_EQ(TempFiles(), before);
}

// ---------------------------------------------------------------------------
// The card

class FilesCardTest : public FilesFixture
{
};

TEST_F(FilesCardTest, ADroppedFileListLandsInTheFilesTab)
{
    UserSession.FileServer = true;
    TEditForm* card = EditCard(RecordID);
    card->resize(700, 500);
    card->show();
    ASSERT_NE(card->FilesTab(), nullptr);
    const QString file = Source(QStringLiteral("dropped.txt"), "dropped");
    auto drop = [&] {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(file) });
        const QPoint pos(100, 100);
        QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &enter);
        QDropEvent dropEvent(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &dropEvent);
        return enter.isAccepted();
    };
    Files.FileWrite = false;
    EXPECT_FALSE(drop());
    EXPECT_TRUE(StoreNames().isEmpty());
    EXPECT_EQ(card->ActiveTab(), card->FilesTab());

    Files.FileWrite = true;
    EXPECT_TRUE(drop());
    EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("dropped.txt") });
    auto* panel = dynamic_cast<TCardFilesSubForm*>(card->FilesSubForm());
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(panel->RowOfCaption(QStringLiteral("dropped.txt")), 0);
    card->close();
}

TEST_F(FilesCardTest, TheFilesTabNeedsTheReadRight)
{
    Files.FileRead = false;
    TEditForm* card = EditCard(RecordID);
    EXPECT_EQ(card->FilesTab(), nullptr);
    card->close();
    Settle();
    Files.FileRead = true;
    card = EditCard(RecordID);
    EXPECT_NE(card->FilesTab(), nullptr);
    card->close();
}

// ---------------------------------------------------------------------------
// Pictures for a person to look at

TEST_F(FilesCardTest, Pictures)
{
    Stored(Prefix() + QStringLiteral("photo.png"), Png(400, 300, Qt::darkGreen));
    Stored(Prefix() + QStringLiteral("contract.docx"), "d");
    Stored(Prefix() + QStringLiteral("notes.txt"), "n");
    Stored(Prefix() + QStringLiteral("CellFile-2-passport.jpg"), Png(200, 300, Qt::darkBlue));
    QDir().mkpath(StoreFolder() + Prefix() + QStringLiteral("Archive"));
    MakePanel({ QStringLiteral("Passport"), QStringLiteral("Visa") });
    Panel->resize(720, 420);
    const std::pair<TFilesSubFormIconSize, const char*> views[]
        = { { fis104, "files-large-icons.png" }, { fis52, "files-icons.png" }, { fis16, "files-table.png" } };
    for (const auto& [size, name] : views) {
        Panel->SetIconSize(size);
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveShot(Panel->grab().toImage(), QLatin1String(name)));
    }
    SelectCaptions({ QStringLiteral("notes.txt") });
    Panel->DownloadExecute();
    SelectCaptions({ QStringLiteral("contract.docx") });
    Panel->DownloadExecute();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveShot(Panel->DownloadsBar()->grab().toImage(), QStringLiteral("files-downloads-bar.png")));
    EXPECT_TRUE(SaveShot(Panel->grab().toImage(), QStringLiteral("files-with-downloads.png")));
}

} // namespace
