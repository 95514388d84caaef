#include "engine/unQelTableFiles.h"

#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

class QelTableFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    void Touch(const QString& AName) { ASSERT_TRUE(WriteWholeFile(FDir.path() + u'/' + AName, "x")); }
};

} // namespace

TEST_F(QelTableFilesTest, KnotFileDescriptions)
{
    TQelTableFiles files;
    TQelTableFile* main = files.Add(FDir.path(), QStringLiteral("Orders"));
    TQelTableFile* arch = files.Add(FDir.path() + u'/', QStringLiteral("OrdersArch"));
    files.Add(FDir.path(), QStringLiteral("OrdersArch2"));
    EXPECT_EQ(main->LocalFileName(), FDir.path() + QStringLiteral("/Orders.dat"));
    EXPECT_EQ(arch->LocalFileName(), FDir.path() + QStringLiteral("/OrdersArch.dat"));
    EXPECT_EQ(arch->ServerFileName(), QStringLiteral("OrdersArch.dat"));
    EXPECT_EQ(main->ArchiveIndex(), 0);
    EXPECT_EQ(files.Files(2)->ArchiveIndex(), 2);
    EXPECT_FALSE(main->IsArchive());
    EXPECT_TRUE(arch->IsArchive());
    EXPECT_FALSE(files.IsAnyLoaded());
    main->SetLoaded(true);
    EXPECT_TRUE(files.IsAnyLoaded());
    EXPECT_FALSE(files.IsAllLoaded());
    EXPECT_FALSE(files.ArchiveFilesExist());
    Touch(QStringLiteral("OrdersArch2.dat"));
    EXPECT_TRUE(files.ArchiveFilesExist());
}

TEST_F(QelTableFilesTest, PeriodFilesAreScannedSortedAndFiltered)
{
    for (const char* name : { "Orders20240101.dax", "Orders.dax", "Orders20230101.dax",
             "OrdersArch20240101.dax", "Orders2024013.dax", "Orders20241301.dax", "orders20220101.DAX",
             "Orders20240101.dat", "Rooms.dax" })
        Touch(QString::fromLatin1(name));
    TQelDataFiles files(nullptr, FDir.path(), QStringLiteral("Orders"));
    ASSERT_EQ(files.Count(), 4);
    EXPECT_EQ(files.Files(0)->From(), 0);
    EXPECT_EQ(files.Files(1)->From(), EncodeDate(2022, 1, 1));
    EXPECT_EQ(files.Files(2)->From(), EncodeDate(2023, 1, 1));
    EXPECT_EQ(files.Files(3)->From(), EncodeDate(2024, 1, 1));
    EXPECT_EQ(files.Files(2)->Period().Start, EncodeDate(2023, 1, 1));
    EXPECT_EQ(files.Files(2)->Period().Finish, EncodeDate(2023, 12, 31));
    EXPECT_EQ(files.Files(3)->Period().Finish, 0);
    EXPECT_EQ(files.Files(0)->Period().Finish, EncodeDate(2021, 12, 31));
    EXPECT_EQ(files.Files(3)->LocalFileName(), FDir.path() + QStringLiteral("/Orders20240101.dax"));
    EXPECT_EQ(files.Files(0)->NameForINI(), QStringLiteral("Orders.dax"));
}

TEST_F(QelTableFilesTest, PeriodListSortsAtOnceOrAtEndUpdate)
{
    TQelDataFiles files(nullptr, QString(), QStringLiteral("Orders"));
    EXPECT_EQ(files.Count(), 0);
    EXPECT_EQ(files.GenerateFileName(EncodeDate(2024, 2, 9)), QStringLiteral("Orders20240209.dax"));
    files.Add(EncodeDate(2024, 1, 1));
    files.Add(EncodeDate(2023, 1, 1));
    EXPECT_EQ(files.Files(0)->From(), EncodeDate(2023, 1, 1));
    files.BeginUpdate();
    files.Insert(0, EncodeDate(2025, 1, 1));
    EXPECT_EQ(files.Files(0)->From(), EncodeDate(2025, 1, 1));
    files.EndUpdate();
    EXPECT_EQ(files.Files(2)->From(), EncodeDate(2025, 1, 1));
    files.Clear();
    EXPECT_EQ(files.Count(), 0);
}

TEST_F(QelTableFilesTest, LoadOptionsMarkChangesOnlyWhileUpdating)
{
    TQelTableLoadOptions options(nullptr);
    options.SetSkipLoad(true);
    EXPECT_FALSE(options.IsChanged());
    options.BeginUpdate();
    options.SetSkipLoad(true);
    EXPECT_FALSE(options.IsChanged());
    options.SetArchives(true);
    EXPECT_TRUE(options.IsChanged());
    options.EndUpdate();
    EXPECT_TRUE(options.SkipLoad());
}

TEST_F(QelTableFilesTest, InitialValuesAndBackupNames)
{
    const uint16_t saved = Localization().ActiveLanguage();
    Localization().SetActiveLanguage(LangEnglishUS);
    TQelTableInitialValues values = TQelTableInitialValues::Create();
    EXPECT_EQ(values.DataBaseCaption, QStringLiteral("My Data Base"));
    EXPECT_EQ(values.EmployeeName, QStringLiteral("Smith J."));
    EXPECT_EQ(values.Modules, QStringLiteral("Recommended"));
    EXPECT_EQ(values.UserID, QStringLiteral("1"));
    EXPECT_EQ(values.Login.size(), 1);
    SetInitialCredentials(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(TQelTableInitialValues::Create().Password, QStringLiteral("b"));
    SetInitialCredentials(QStringLiteral("1"), QStringLiteral("1"));
    Localization().SetActiveLanguage(saved);

    EXPECT_EQ(DataFileBackupName(QStringLiteral("Orders"), EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7),
                  QStringLiteral(".dat")),
        QStringLiteral("Orders_20240209_1345.dat"));
}

TEST_F(QelTableFilesTest, FirstUserCredentialsComeFromTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Quorvin.ini"));
    const QByteArray text("[settings]\r\nfirstuserlogin = \"admin\"\r\nStyle=2\r\n");
    ASSERT_TRUE(WriteWholeFile(path, text));
    TIniFile settings(path);
    ReadInitialCredentials(settings);
    // The names match without regard to case; a missing key keeps the default.
    EXPECT_EQ(TQelTableInitialValues::Create().Login, QStringLiteral("admin"));
    EXPECT_EQ(TQelTableInitialValues::Create().Password, QStringLiteral("1"));
    // Read only: the file is never written.
    EXPECT_EQ(ReadWholeFile(path), text);
    // Without a settings file the defaults hold.
    TIniFile missing(dir.filePath(QStringLiteral("none.ini")));
    ReadInitialCredentials(missing);
    EXPECT_EQ(InitialLogin(), QStringLiteral("1"));
    EXPECT_EQ(InitialPassword(), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.ini"))));
}
