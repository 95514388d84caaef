// The fixture of the record card tests: a real database folder in a
// temporary folder with the model's tables and a card test table, a
// session with every right (switchable), the message box and the save
// question scripted, and a card factory with one layout page.
#pragma once

#include "card/unCardHooks.h"
#include "card/unEditForm.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baEdits.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unLog.h"
#include "shell_base/ShellTestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <memory>

// A table the card tests edit: a name shown in the caption, a note and an
// extra text without editors unless a test adds them, the actuality
// period, user-defined fields and attached files.
class TCardTestTable : public TQelTable
{
    // The constructor is protected; the factory creates the table for CreateTable<TCardTestTable>.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCardTestTable"); }

    // Set by CreateFields; null until the table has built its fields.
    TQelStringField* Name = nullptr;
    TQelStringField* Note = nullptr;
    TQelStringField* Extra = nullptr;
    TQelStringField* Code = nullptr;

protected:
    TCardTestTable() = default;
    // Name is flagged for the card caption and Code as required, which is why AddRecord always
    // fills a code.
    void CreateFields() override
    {
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"), { foShowInEditFormCaption });
        Note = AddStringField(QStringLiteral("Note"), QStringLiteral("Note"));
        Extra = AddStringField(QStringLiteral("Extra"), QStringLiteral("Extra"));
        Code = AddStringField(QStringLiteral("Code"), QStringLiteral("Code"), { foRequired });
        AddActualPeriodFields();
        // The user-defined fields use the "CardTestUD" name.
        AddUserDataFields(QStringLiteral("CardTestUD"));
    }
};

// Every right; reading, writing and the file server switchable.
class TCardTestSession : public TTestUserSession
{
public:
    bool Read = true;
    bool Write = true;
    bool FileServer = false;
    using TTestUserSession::HasReadAccess;
    using TTestUserSession::HasWriteAccess;
    // Clearing Read denies reading even where the base session would allow it.
    bool HasReadAccess(TQelCustomTable* ATable) const override
    {
        return Read && TTestUserSession::HasReadAccess(ATable);
    }
    // Writing depends only on Write, whatever the table.
    bool HasWriteAccess(TQelCustomTable*) const override { return Write; }
    // Of the named items only "FileServer" can be granted, and only while FileServer is set.
    bool HasReadAccess(const QString& AItemName) const override
    {
        return FileServer && AItemName == QLatin1String("FileServer");
    }
};

class CardFixture : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last; the language and the save-prompt
        // hook are saved here and restored in TearDown.
        ModelDataBaseFixture::SetUp();
        FLanguageBefore = Localization().ActiveLanguage();
        Localization().SetActiveLanguage(LangEnglishUS);
        InstallModelTableHooks();
        InstallModelTestHooks(&UserSession);
        InstallCardHooks();
        // Records each save question and answers with PromptAnswer instead of asking.
        FPromptBefore = SetPromptSaveOnExitHook([this](const QString& AMessage) {
            Prompts.push_back(AMessage);
            return PromptAnswer;
        });
    }
    void TearDown() override
    {
        CloseUserSessionForms(true);
        // Deferred deletes run here, while the hook, the language and the database are still in
        // place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetPromptSaveOnExitHook(FPromptBefore);
        Localization().SetActiveLanguage(FLanguageBefore);
        // The table pointer is cleared before the database that owns it is freed.
        Table = nullptr;
        DataBase.reset();
        ModelDataBaseFixture::TearDown();
    }

    void OpenDataBase()
    {
        // Reopening drops the old table pointer and database first, so Table never points into a
        // freed database.
        Table = nullptr;
        DataBase.reset();
        DataBase = Open();
        Table = DataBase->CreateTable<TCardTestTable>(
            QStringLiteral("K"), QStringLiteral("CardTest"), { qtoAttachedFiles });
        Table->IncRefCount();
    }

    // A record stored directly.
    TID AddRecord(
        const QString& AName, const QString& ANote = QString(), const QString& ACode = QStringLiteral("c"))
    {
        TUpdateBracket update(Table);
        Table->Append();
        Table->Name->SetAsVariant(AName);
        Table->Note->SetAsVariant(ANote);
        Table->Code->SetAsVariant(ACode);
        Table->Post();
        // The id is read before the bracket ends, while the posted record is still current.
        const TID id = Table->Cur();
        update.End();
        return id;
    }

    QString FieldOf(const TID& AID, TQelField* AField)
    {
        TReadBracket read(Table);
        QString text;
        // An empty string means either that no record has this id or that the field is empty or
        // null.
        if (Table->Locate(AID))
            text = AField->AsVariant().IsEmptyOrNull() ? QString() : AField->AsVariant().ToFileText();
        read.End();
        return text;
    }

    // The journal entries written into transaction files.
    int LogCount() { return int(AllActions().count(QStringLiteral("Log.Add"))); }

    // The action names of every transaction file, in file order.
    QStringList AllActions()
    {
        QStringList names;
        for (const QString& file : DataFiles()) {
            TQelTransaction transaction;
            transaction.LoadFromFile(DataPath() + file);
            // Only the top-level knots of each transaction are read, in their order in the file.
            for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
                names.append(action->Name());
        }
        return names;
    }
    // The same for the card test table only.
    QStringList Actions() { return AllActions().filter(QRegularExpression(QStringLiteral("^CardTest\\."))); }

    // A card with one layout page holding the name and code editors.
    TEditForm* MakeCard(TEditFormViewParams AParams = {})
    {
        auto* card = new TEditForm();
        // The callbacks count new records, record whether the card was shown as a copy, throw from
        // check, apply or after-apply when the matching flag is set, and count finished
        // transactions.
        card->Initialize(
            nullptr, Table, [this](TEditForm*) { ++NewRecordCount; },
            [this](TEditForm*, bool AIsCopy) { ShownAsCopy.push_back(AIsCopy); },
            [this](TEditForm*) {
                if (CheckError)
                    throw Exception(QStringLiteral("check failed"));
            },
            [this](TEditForm*) {
                if (ApplyError)
                    throw Exception(QStringLiteral("apply failed"));
            },
            [this](TEditForm*) {
                if (AfterApplyError)
                    throw Exception(QStringLiteral("after apply failed"));
            },
            [this](TEditForm*) { ++AfterTransactionCount; }, AParams);
        card->AddWrapper(QStringLiteral("Main"));
        // The name and code line edits are kept so tests can type into them.
        NameEdit = static_cast<TEditWrap*>(card->Wrapper()->AddEdit(Table->Name))->Edit();
        CodeEdit = static_cast<TEditWrap*>(card->Wrapper()->AddEdit(Table->Code))->Edit();
        return card;
    }

    TEditForm* AddCard(TAddFormParams AParams = {}, TEditFormViewParams AView = {})
    {
        // Without a table in the parameters, the card test table is used.
        if (!AParams.Table)
            AParams.Table = Table;
        TEditForm* card = MakeCard(AView);
        card->ExecuteAdd(AParams, QStringLiteral("Card"));
        return card;
    }

    TEditForm* EditCard(const TID& AID, TEditFormViewParams AView = {})
    {
        TEditForm* card = MakeCard(AView);
        card->ExecuteEdit(TEditFormParams::Create(Table, AID), QStringLiteral("Card"));
        return card;
    }

    // Lets posted calls (the close) and deferred deletes run.
    static void Settle()
    {
        // Three rounds, so a posted call that schedules a deletion in one round is followed by
        // that deletion in the next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static void Type(QLineEdit* AEdit, const QString& AText)
    {
        AEdit->setFocus();
        // Selects everything first, so the typed text replaces the old contents.
        AEdit->selectAll();
        QTest::keyClicks(AEdit, AText);
    }

    TCardTestSession UserSession;
    std::unique_ptr<TQelDataBase> DataBase;
    TCardTestTable* Table = nullptr;
    TRecordingMessageBox MessageBox;
    std::vector<QString> Prompts;
    // By default every save question is answered with cancel.
    int PromptAnswer = IDCANCEL;
    QLineEdit* NameEdit = nullptr;
    QLineEdit* CodeEdit = nullptr;
    int NewRecordCount = 0;
    int AfterTransactionCount = 0;
    std::vector<bool> ShownAsCopy;
    bool CheckError = false;
    bool ApplyError = false;
    bool AfterApplyError = false;

private:
    // The save-prompt hook that was installed before SetUp, put back in TearDown.
    TPromptSaveOnExitProc FPromptBefore;
    uint16_t FLanguageBefore = 0;
};
