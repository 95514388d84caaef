#include "engine/unQelTransactionNames.h"

#include "common/cuFileSystem.h"
#include "common/cuSysUtils.h"
#include "common/unDateTime.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TFixedClock : public IClockProvider
{
public:
    TDateTime Value = 0;
    TDateTime Now() override { return Value; }
    int64_t TickCount() override { return 0; }
};

// The program clock at UTC, so its GMT time is the provider's time.
class TUtcClock : public TDateTimeObject
{
protected:
    int UtcOffsetSeconds() const override { return 0; }
};

class TransactionNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClockProvider(&Clock);
        SetDateTimeObject(&ProgramClock);
        SetLastTransactionStamp(0);
    }
    void TearDown() override
    {
        SetDateTimeObject(nullptr);
        SetClockProvider(nullptr);
    }
    void SetTime(int y, int mo, int d, int h, int mi, int s, int ms)
    {
        Clock.Value = EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
    }
    // Writes only when the name is free, as the database's write does (in
    // the folder held open).
    QString Write(const QString& ACharNames, const QString& AMachineID = QStringLiteral("1A2"))
    {
        const std::unique_ptr<TOpenFolder> folder = DefaultFileSystem().OpenFolder(Dir.path(), QString());
        if (!folder)
            throw EInOutError(QStringLiteral("no folder ") + Dir.path());
        return WriteNewTransactionFile(ACharNames, AMachineID,
            [&](const QString& AName) { return folder->WriteFileNoReplace(AName, "x"); });
    }

    TFixedClock Clock;
    TUtcClock ProgramClock;
    QTemporaryDir Dir;
};

} // namespace

TEST_F(TransactionNamesTest, ExactNamesNeverGoBackNorReplace)
{
    SetTime(2024, 2, 9, 13, 45, 1, 7);
    EXPECT_EQ(Write(QStringLiteral("OO1")), QStringLiteral("20240209_134501007{OO1}1A2.ts"));
    // Same millisecond, same tables: the next millisecond, without waiting.
    EXPECT_EQ(Write(QStringLiteral("OO1")), QStringLiteral("20240209_134501008{OO1}1A2.ts"));
    // Other tables in the same millisecond still move on: names stay in order.
    EXPECT_EQ(Write(QString()), QStringLiteral("20240209_134501009{}1A2.ts"));
    // The clock is set back an hour: names keep going forward.
    SetTime(2024, 2, 9, 12, 45, 1, 7);
    EXPECT_EQ(Write(QStringLiteral("R")), QStringLiteral("20240209_134501010{R}1A2.ts"));

    // A name taken by another process with the same machine identifier (or
    // by a run before the clock was set back) is never replaced.
    SetTime(2024, 12, 31, 23, 59, 59, 999);
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("20241231_235959999{R}1A2.ts")), "other"));
    ASSERT_TRUE(WriteWholeFile(Dir.filePath(QStringLiteral("20250101_000000000{R}1A2.ts")), "other"));
    EXPECT_EQ(Write(QStringLiteral("R")), QStringLiteral("20250101_000000001{R}1A2.ts"));
    EXPECT_EQ(
        ReadWholeFile(Dir.filePath(QStringLiteral("20241231_235959999{R}1A2.ts"))), QByteArray("other"));
    // Another machine's name is another file.
    SetTime(2025, 1, 1, 0, 0, 0, 500);
    EXPECT_EQ(
        Write(QStringLiteral("R"), QStringLiteral("3f0")), QStringLiteral("20250101_000000500{R}3f0.ts"));

    const QStringList names = QDir(Dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), 8);
}

TEST_F(TransactionNamesTest, MachineIdentifierAndCharNamesAreChecked)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    for (const Case& c : { Case { "1A2", true }, Case { "3f0", true }, Case { "000", true },
             Case { "", false }, Case { "1A", false }, Case { "1A23", false }, Case { "G12", false },
             Case { "../", false }, Case { " 1A", false } })
        EXPECT_EQ(IsValidMachineID(QString::fromLatin1(c.id)), c.valid) << c.id;

    SetTime(2024, 2, 9, 13, 45, 1, 7);
    bool called = false;
    auto tryWrite = [&](const QString&) { return called = true; };
    EXPECT_THROW(
        WriteNewTransactionFile(QStringLiteral("O"), QStringLiteral("1/2"), tryWrite), EConvertError);
    EXPECT_THROW(
        WriteNewTransactionFile(QStringLiteral("O}x"), QStringLiteral("1A2"), tryWrite), EConvertError);
    EXPECT_FALSE(called);
    EXPECT_EQ(LastTransactionStamp(), 0);
}

TEST(TransactionNames, TimeStampFormat)
{
    EXPECT_EQ(FormatTransactionTimeStamp(DateTimeToMSecs(EncodeDate(2024, 2, 29) + EncodeTime(0, 0, 0, 1))),
        QStringLiteral("20240229_000000001"));
    EXPECT_EQ(
        FormatTransactionTimeStamp(DateTimeToMSecs(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999))),
        QStringLiteral("19991231_235959999"));
}
