/*
 * Checks the parts that describe and name a table's files, rather than the loading itself. It
 * compares a record's written length with the length a table works out without writing. It checks
 * the main and archive file list for its names, indices and load flags, and scans period data
 * files from the fixture's folder, filtered and kept sorted by start date. It checks when load
 * options count as changed, and ends with the defaults a new data base starts from, the first
 * user's credentials and backup file names. Tests that change the language or the credentials set
 * them back before they end.
 */
#include "engine/unQelTableFiles.h"

#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "tests/support/TestUtils.h"

#include <QScopeGuard>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Each test gets its own temporary folder, which is removed with the fixture.
class QelTableFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    // Writes a one-byte file of the given name into the folder. The tests that call it only need
    // the file to exist.
    void Touch(const QString& AName) { ASSERT_TRUE(WriteWholeFile(FDir.path() + u'/' + AName, "x")); }
};

// A field of each class a record's length is told from, given its longest
// written forms.
class TLengthsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLengthsTable"); }

    // Appends one record and gives every field the value the class comment calls its longest
    // written form, then posts it. The ID and the text are built from quotes, ampersands and angle
    // brackets, and the text adds two control characters and a space at each end.
    void AddLongest()
    {
        AppendWithID(QStringLiteral("\"&<>\"&<>"));
        FieldByName(QStringLiteral("Text"))->SetAsVariant(QStringLiteral(" \"\"&<>\x01\x1f\"\" "));
        static_cast<TQelRefsField*>(FieldByName(QStringLiteral("Refs")))
            ->SetValue(TIDs { QStringLiteral("\"a\""), QStringLiteral("<b>") });
        static_cast<TQelBooleanField*>(FieldByName(QStringLiteral("Flag")))->SetValue(true);
        // The 32-bit minimum is written as eleven characters with its sign, one more than the
        // maximum.
        static_cast<TQelIntegerField*>(FieldByName(QStringLiteral("Num")))
            ->SetValue(std::numeric_limits<int32_t>::min());
        // Seventeen significant digits and a signed three-digit exponent.
        static_cast<TQelFloatField*>(FieldByName(QStringLiteral("Ratio")))
            ->SetValue(-1.2345678901234567e-300);
        // Sets the raw value one above the 64-bit minimum.
        static_cast<TQelCurrencyField*>(FieldByName(QStringLiteral("Amount")))
            ->SetValue(Currency::FromRaw(std::numeric_limits<int64_t>::min() + 1));
        // The last day of year 9999 and the last millisecond of the day give the date and time
        // parts their largest values.
        static_cast<TQelDateField*>(FieldByName(QStringLiteral("Day")))->SetValue(EncodeDate(9999, 12, 31));
        static_cast<TQelTimeField*>(FieldByName(QStringLiteral("Hour")))
            ->SetValue(EncodeTime(23, 59, 59, 999));
        static_cast<TQelImageField*>(FieldByName(QStringLiteral("Photo")))
            ->SetAsStream(QByteArray("\x89PNG\0\x01\xff", 7));
        Post();
    }

protected:
    TLengthsTable() = default;
    // Declares one field of each kind whose written length the test measures. Hour takes
    // foTimeFieldUseSeconds.
    void CreateFields() override
    {
        AddStringField(QStringLiteral("Text"), QString());
        AddRefsField(QStringLiteral("Refs"), QString(), nullptr);
        AddBooleanField(QStringLiteral("Flag"), QString());
        TQelField::CreateEx<TQelIntegerField>(this, QStringLiteral("Num"));
        AddFloatField(QStringLiteral("Ratio"), QString());
        AddCurrencyField(QStringLiteral("Amount"), QString());
        AddDateField(QStringLiteral("Day"), QString());
        AddTimeField(QStringLiteral("Hour"), QString(), { foTimeFieldUseSeconds });
        AddImageField(QStringLiteral("Photo"), QString(), 100, 80);
    }
};

} // namespace

// A commit is refused by what a record takes in a table file: its length
// is what writing it as a table file does takes, and what is told from its
// values without writing it is never less; once that passes the readers'
// bound the record is written to be measured.
TEST_F(QelTableFilesTest, ARecordsLengthIsThatOfItsWrittenTextAndItsBoundNeverLess)
{
    auto table = TQelTable::CreateIndependent<TLengthsTable>();
    table->AddLongest();
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Lengths"));
    // Writes each record as a child knot of root, so the first child holds the one record added
    // above.
    table->SaveToKnot(root.get(), 0);
    // Without indents, the child's text is the record alone and can be compared character for
    // character with the length the table reports.
    root->SetTreeStyle(nsNoIndents);
    ASSERT_NE(root->FirstKnot(), nullptr);
    const QString text = root->FirstKnot()->AsText();
    // The record must be a single self-closing element followed by CR LF.
    ASSERT_TRUE(text.endsWith(QStringLiteral("/>\r\n"))) << text.toStdString();
    ASSERT_TRUE(table->Locate(QStringLiteral("\"&<>\"&<>")));
    const qsizetype written = table->CurrentRecordKnotLength();
    // The measured length leaves out the CR LF. For example, a 250-character text gives 248.
    EXPECT_EQ(written, text.size() - 2) << text.toStdString();
    EXPECT_GE(table->CurrentRecordKnotLengthAtBound(), written);
    // Puts the step bound back to 0 when the test leaves, even when an assertion ends it early.
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    // The bound is set one below the written length, and the estimate is never less than that
    // length, so the estimate is past the bound. The table must then write the record and return
    // exactly the measured length.
    SetKnotStepBound(written - 1);
    EXPECT_EQ(table->CurrentRecordKnotLengthAtBound(), written);
}

TEST_F(QelTableFilesTest, KnotFileDescriptions)
{
    TQelTableFiles files;
    // The first file added is the main one, with archive index 0. Each later file is an archive
    // indexed by its position.
    TQelTableFile* main = files.Add(FDir.path(), QStringLiteral("Orders"));
    // A folder given with or without a trailing slash yields a single slash in the local name.
    TQelTableFile* arch = files.Add(FDir.path() + u'/', QStringLiteral("OrdersArch"));
    files.Add(FDir.path(), QStringLiteral("OrdersArch2"));
    EXPECT_EQ(main->LocalFileName(), FDir.path() + QStringLiteral("/Orders.dat"));
    EXPECT_EQ(arch->LocalFileName(), FDir.path() + QStringLiteral("/OrdersArch.dat"));
    // The server name is the bare file name with no folder.
    EXPECT_EQ(arch->ServerFileName(), QStringLiteral("OrdersArch.dat"));
    EXPECT_EQ(main->ArchiveIndex(), 0);
    EXPECT_EQ(files.Files(2)->ArchiveIndex(), 2);
    EXPECT_FALSE(main->IsArchive());
    EXPECT_TRUE(arch->IsArchive());
    EXPECT_FALSE(files.IsAnyLoaded());
    // One loaded file makes IsAnyLoaded true, but IsAllLoaded stays false while the two archives
    // are not loaded.
    main->SetLoaded(true);
    EXPECT_TRUE(files.IsAnyLoaded());
    EXPECT_FALSE(files.IsAllLoaded());
    EXPECT_FALSE(files.ArchiveFilesExist());
    // Only the second archive's file is created. That is enough for ArchiveFilesExist, even though
    // OrdersArch.dat is still absent.
    Touch(QStringLiteral("OrdersArch2.dat"));
    EXPECT_TRUE(files.ArchiveFilesExist());
}

TEST_F(QelTableFilesTest, PeriodFilesAreScannedSortedAndFiltered)
{
    // Of these nine names, four are expected to be kept. OrdersArch, a seven-digit date, month 13,
    // the .dat extension and another table's name are each left out. The lower-case name with an
    // upper-case extension is kept.
    for (const char* name : { "Orders20240101.dax", "Orders.dax", "Orders20230101.dax",
             "OrdersArch20240101.dax", "Orders2024013.dax", "Orders20241301.dax", "orders20220101.DAX",
             "Orders20240101.dat", "Rooms.dax" })
        Touch(QString::fromLatin1(name));
    TQelDataFiles files(nullptr, FDir.path(), QStringLiteral("Orders"));
    // The files come out sorted by From. The file without a date starts at 0 and so comes first.
    ASSERT_EQ(files.Count(), 4);
    EXPECT_EQ(files.Files(0)->From(), 0);
    EXPECT_EQ(files.Files(1)->From(), EncodeDate(2022, 1, 1));
    EXPECT_EQ(files.Files(2)->From(), EncodeDate(2023, 1, 1));
    EXPECT_EQ(files.Files(3)->From(), EncodeDate(2024, 1, 1));
    EXPECT_EQ(files.Files(2)->Period().Start, EncodeDate(2023, 1, 1));
    // A period ends the day before the next file starts: the 2023 file ends on 2023-12-31, the day
    // before 2024-01-01.
    EXPECT_EQ(files.Files(2)->Period().Finish, EncodeDate(2023, 12, 31));
    // The latest file is open-ended, with Finish 0.
    EXPECT_EQ(files.Files(3)->Period().Finish, 0);
    // The undated file runs up to the day before the first dated one, 2022-01-01.
    EXPECT_EQ(files.Files(0)->Period().Finish, EncodeDate(2021, 12, 31));
    EXPECT_EQ(files.Files(3)->LocalFileName(), FDir.path() + QStringLiteral("/Orders20240101.dax"));
    // NameForINI is the file name without its folder.
    EXPECT_EQ(files.Files(0)->NameForINI(), QStringLiteral("Orders.dax"));
}

TEST_F(QelTableFilesTest, PeriodListSortsAtOnceOrAtEndUpdate)
{
    // With an empty folder nothing is scanned, so the list starts empty.
    TQelDataFiles files(nullptr, QString(), QStringLiteral("Orders"));
    EXPECT_EQ(files.Count(), 0);
    // A period file name is the table name, the start date as yyyymmdd, and .dax.
    EXPECT_EQ(files.GenerateFileName(EncodeDate(2024, 2, 9)), QStringLiteral("Orders20240209.dax"));
    files.Add(EncodeDate(2024, 1, 1));
    files.Add(EncodeDate(2023, 1, 1));
    // Outside an update, each Add re-sorts at once, so the 2023 file moves ahead of the 2024 one.
    EXPECT_EQ(files.Files(0)->From(), EncodeDate(2023, 1, 1));
    files.BeginUpdate();
    files.Insert(0, EncodeDate(2025, 1, 1));
    // Between BeginUpdate and EndUpdate, Insert keeps the given position and nothing is sorted.
    EXPECT_EQ(files.Files(0)->From(), EncodeDate(2025, 1, 1));
    files.EndUpdate();
    // EndUpdate sorts the list, moving 2025 behind 2023 and 2024 to index 2.
    EXPECT_EQ(files.Files(2)->From(), EncodeDate(2025, 1, 1));
    files.Clear();
    EXPECT_EQ(files.Count(), 0);
}

TEST_F(QelTableFilesTest, LoadOptionsMarkChangesOnlyWhileUpdating)
{
    TQelTableLoadOptions options(nullptr);
    options.SetSkipLoad(true);
    // Outside an update, setting a value marks no change.
    EXPECT_FALSE(options.IsChanged());
    options.BeginUpdate();
    options.SetSkipLoad(true);
    // Setting a value that is already held is not a change, even during an update.
    EXPECT_FALSE(options.IsChanged());
    options.SetArchives(true);
    // A value that differs, set during an update, marks the options changed.
    EXPECT_TRUE(options.IsChanged());
    options.EndUpdate();
    // EndUpdate keeps the values set before and during the update.
    EXPECT_TRUE(options.SkipLoad());
}

TEST_F(QelTableFilesTest, InitialValuesAndBackupNames)
{
    const uint16_t saved = Localization().ActiveLanguage();
    // The defaults are checked in their US English form, so the language is fixed for these checks
    // and restored afterwards.
    Localization().SetActiveLanguage(LangEnglishUS);
    TQelTableInitialValues values = TQelTableInitialValues::Create();
    EXPECT_EQ(values.DataBaseCaption, QStringLiteral("My Data Base"));
    EXPECT_EQ(values.EmployeeName, QStringLiteral("Smith J."));
    EXPECT_EQ(values.Modules, QStringLiteral("Recommended"));
    EXPECT_EQ(values.UserID, QStringLiteral("1"));
    EXPECT_EQ(values.Login.size(), 1);
    // The credentials set here are what later Create calls return.
    SetInitialCredentials(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(TQelTableInitialValues::Create().Password, QStringLiteral("b"));
    // Puts back the "1"/"1" defaults so later tests see them.
    SetInitialCredentials(QStringLiteral("1"), QStringLiteral("1"));
    Localization().SetActiveLanguage(saved);

    // The backup name is the table name, the date as yyyymmdd and the time as hhmm, then the
    // extension. In 13:45:01.007 the seconds and milliseconds are dropped, giving 1345.
    EXPECT_EQ(DataFileBackupName(QStringLiteral("Orders"), EncodeDate(2024, 2, 9) + EncodeTime(13, 45, 1, 7),
                  QStringLiteral(".dat")),
        QStringLiteral("Orders_20240209_1345.dat"));
}

TEST_F(QelTableFilesTest, FirstUserCredentialsComeFromTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Quorvin.ini"));
    // The login key is in lower case and quoted, the password key has nothing after the equals
    // sign, and Style is a key the credentials do not use.
    const QByteArray text("[settings]\r\nfirstuserlogin = \"admin\"\r\nFirstUserPassword=\r\nStyle=2\r\n");
    ASSERT_TRUE(WriteWholeFile(path, text));
    TIniFile settings(path);
    ReadInitialCredentials(settings);
    // The names match without regard to case; an empty key keeps the
    // default, as the start-up takes it.
    EXPECT_EQ(TQelTableInitialValues::Create().Login, QStringLiteral("admin"));
    EXPECT_EQ(TQelTableInitialValues::Create().Password, QStringLiteral("1"));
    // Read only: the file is never written.
    EXPECT_EQ(ReadWholeFile(path), text);
    // Without a settings file the defaults hold.
    TIniFile missing(dir.filePath(QStringLiteral("none.ini")));
    // Reading a file without the keys brings both values back to the default "1". This also undoes
    // the admin login read above for later tests.
    ReadInitialCredentials(missing);
    EXPECT_EQ(InitialLogin(), QStringLiteral("1"));
    EXPECT_EQ(InitialPassword(), QStringLiteral("1"));
    // Opening a missing settings file for reading does not create it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.ini"))));
}
