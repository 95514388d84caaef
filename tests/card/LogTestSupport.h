// The journal tests' fixture: the card fixture with the log table loaded,
// a session with the undo rights and god mode switchable, and a fixed UTC
// offset of three hours.
#pragma once

#include "CardTestSupport.h"
#include "card/unLogView.h"
#include "common/cuFileSystem.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTableHooks.h"
#include "model/unLog.h"
#include "support/PathRoutedFileSystem.h"
#include "support/TestChildProcess.h"
#include "support/ViewRegistry.h"

#include <QProcess>
#include <optional>

// The card session with the two undo rights and god mode switchable.
class TLogTestSession : public TCardTestSession
{
public:
    bool UndoOwn = true;
    bool UndoOther = true;
    bool God = false;
    bool GodMode() const override { return God; }
    using TCardTestSession::HasWriteAccess;
    bool HasWriteAccess(const QString& AItemName) const override
    {
        return (AItemName == u"All.UndoOwn" && UndoOwn) || (AItemName == u"All.UndoOther" && UndoOther);
    }
    // The extra conditions of every table's write right (none by default).
    std::optional<TAccessItemAddits> WriteAddits;
    const TAccessItemAddits* GetWriteAccessItemAddits(TQelCustomTable*) const override
    {
        return WriteAddits ? &*WriteAddits : nullptr;
    }
};

// Fails the deletion of the second transaction file.
class TSecondDeleteFails : public TPathRoutedFileSystem
{
public:
    int Deletes = 0;
    bool DeleteFile(const QString& AFileName) override
    {
        if (AFileName.endsWith(QLatin1String(".ts")) && ++Deletes == 2)
            throw EInOutError(QStringLiteral("Cannot delete file \"%1\": injected").arg(AFileName));
        return TPosixFileSystem::DeleteFile(AFileName);
    }
};

// Another computer: this test program run as the child test
// LogViewTest.DISABLED_Child in the role given (see unLogViewProcessTest.cpp),
// with a machine identifier and a runtime folder of its own.
inline std::unique_ptr<QProcess> StartLogChild(const QString& ARole, const QString& AFolder,
    const QString& AMachineID, const QString& AStep = QString(), const QString& AAction = QString())
{
    return StartTestChild({ .TestName = QStringLiteral("LogViewTest.DISABLED_Child"),
        .VariablePrefix = QStringLiteral("QUORVIN_LOG_"),
        .Role = ARole,
        .Folder = AFolder,
        .MachineID = AMachineID,
        .MoreVariables = { { QStringLiteral("STEP"), AStep }, { QStringLiteral("ACTION"), AAction } } });
}

inline QString ChildResult(QProcess& AProcess)
{
    return TestChildResult(AProcess, true);
}

class LogViewTest : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        InstallModelTestHooks(&Session2);
        SetQelUtcOffsetHook([] { return 3 * 3600; });
        OpenDataBase();
        Log = LogTableOf(DataBase.get());
        ASSERT_NE(Log, nullptr);
        Log->IncRefCount();
    }
    void TearDown() override
    {
        if (Log)
            Log->DecRefCount();
        Log = nullptr;
        SetQelUtcOffsetHook(nullptr);
        CardFixture::TearDown();
    }
    // The journal row of a record's change (the last one).
    TID LogRowOf(const TID& ARecord)
    {
        TID result;
        TReadBracket read(Log);
        for (Log->First(); !Log->Eof(); Log->Next())
            if (Log->ChangedRecord->Value() == ARecord && !Log->Cancelled->Value())
                result = Log->Cur();
        read.End();
        return result;
    }
    QString TransactionOf(const TID& ARow)
    {
        TReadBracket read(Log);
        Log->Locate(ARow);
        const QString name = Log->Transaction->Value();
        read.End();
        return name;
    }
    void SetLogField(const TID& ARow, const std::function<void()>& ASet)
    {
        TUpdateBracket update(Log);
        Log->Locate(ARow);
        Log->Edit();
        ASet();
        Log->Post();
        update.End();
    }
    int LogRecords()
    {
        TReadBracket read(Log);
        const int count = Log->RecordCount();
        read.End();
        return count;
    }
    // An undo that must be refused with AMessage, changing nothing.
    void ExpectRefused(const TIDs& ARows, const QString& AMessage)
    {
        const QStringList files = DataFiles();
        const int records = LogRecords();
        const size_t questions = MessageBox.Texts.size();
        try {
            TLogView::UndoActions(ARows);
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), AMessage.toStdString());
        }
        EXPECT_EQ(DataFiles(), files);
        EXPECT_EQ(LogRecords(), records);
        EXPECT_EQ(MessageBox.Texts.size(), questions);
    }
    QString TimeOf(const TID& ARow)
    {
        TReadBracket read(Log);
        Log->Locate(ARow);
        const QString text = Log->CreateDateTime()->AsDisplayText();
        read.End();
        return text;
    }
    // Lets the user write only the records created in the last 29 days.
    void KeepWritesToRecentRecords()
    {
        Session2.WriteAddits.emplace();
        Session2.WriteAddits->SetCreateDateOnly(1);
        Table->RefreshUserAccess();
    }
    // The refusal an undo of ARow meets on an older record named ADisplayName.
    QString RefusedAsTooOld(const TID& ARow, const QString& ADisplayName)
    {
        const TLocalizedText refused { u"Cannot undo %1. Record \"%2\" of \"%3\": %4", u"" };
        return FormatLocalizedString(refused,
            { TimeOf(ARow), ADisplayName, Table->TableCaption(),
                QStringLiteral("You do not have access to change records created earlier than a "
                               "certain period of time") });
    }

    // What another computer reads back: the test table's names, sorted,
    // and the number of cancelled journal rows.
    QString ReadBack()
    {
        QStringList names;
        {
            TReadBracket read(Table);
            for (Table->First(); !Table->Eof(); Table->Next())
                names << Table->Name->Value();
            read.End();
        }
        names.sort();
        int cancelled = 0;
        {
            TReadBracket read(Log);
            for (Log->First(); !Log->Eof(); Log->Next())
                cancelled += Log->Cancelled->Value();
            read.End();
        }
        return names.join(u',') + u'|' + QString::number(cancelled);
    }

    // The views the program had before, again after the test.
    TViewRegistryRestorer ViewsBefore;
    TLogTestSession Session2;
    TLogTable* Log = nullptr;
};
