/*
 * Tests the record-list dialog in its select-one, select-many and plain list modes against a small
 * in-memory table with marks, notes and an actual period. Each test usually queues a script with
 * OnDialog that drives the form once it is shown, then calls an entry function such as
 * SelectRecordFormExecute and checks the answer, the identifiers passed back and the lines a
 * TTestLog collected. Other tests build a TGridForm directly with Initialize and read its layout,
 * sizes and column state without showing it modally. The fixture opens a fresh database per test,
 * installs the model and list hooks with its own user session, and resets the application settings
 * before and after.
 */
#include "lists/unGridForm.h"

#include "common/cuLocalization.h"
#include "common/cuScheduler.h"
#include "common/cuStdRES.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridCommands.h"
#include "lists/unGridFilters.h"
#include "lists/unListHooks.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unClients.h"
#include "shell/base/unSettings.h"
#include "support/DialogScript.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Converts to std::string so that failing EXPECT_EQ checks print the text itself, which matters
// for the Cyrillic and joined log strings compared below.
std::string S(const QString& AText)
{
    return AText.toStdString();
}

// A list with two major-name fields, notes, marks and an actual period;
// a record titled "unreadable" is refused to the user.
class TGridFormTestTable : public TQelTable
{
    // Lets the object factory reach the protected constructor, so the table is only made through
    // Db->CreateTable.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TGridFormTestTable"); }

    // Both pointers are set in CreateFields. Alias is a major-name field, so text typed into the
    // search box also becomes its initial value when a record is created from the dialog.
    TQelStringField* Alias = nullptr;
    TQelStringField* Extra = nullptr;

    // Refuses read access only when the current record's name is the string "unreadable", and
    // otherwise defers to the base check. The marks and notes test relies on this to show that
    // such a record does not make those columns appear.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled) override
    {
        if (Name()->AsVariant().Kind() == vkString && Name()->AsVariant().AsString() == u"unreadable")
            return false;
        return TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }

protected:
    TGridFormTestTable() = default;
    // Extra asks to be shown in select forms, so a select form over this table has the name column
    // plus Extra, unless a FieldToShow callback says otherwise.
    void CreateFields() override
    {
        AddNameField();
        Alias = AddStringField(QStringLiteral("Alias"), QStringLiteral("Alias"), { foIsMajorName });
        Extra = AddStringField(QStringLiteral("Extra"), QStringLiteral("Extra"), { foShowInSelectForm });
        AddNotesField();
        // Gives the ActualFrom and ActualTo fields that Add fills and that the marks and notes
        // test uses to make records ended or future.
        AddActualPeriodFields();
        // The marks column may show in a select form.
        if (MarkNames())
            MarkNames()->SetOptions(MarkNames()->Options() + TQelFieldOptions { foShowInSelectForm }
                - TQelFieldOptions { foMinor });
    }
};

// A table none of whose fields asks to be shown in a select form.
class TPlainListTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPlainListTable"); }
    TQelStringField* Title = nullptr;

protected:
    TPlainListTable() = default;
    // Title has no options, so no field qualifies for a select form and the dialog's model ends up
    // with zero columns.
    void CreateFields() override { Title = AddStringField(QStringLiteral("Title"), QStringLiteral("Title")); }
};

// Every right, writing only while Write is set.
class TGridFormSession : public TTestUserSession
{
public:
    // Starts true. CreateNewRecordButton clears it and then calls Db->UserDefined() before
    // building a read-only form.
    bool Write = true;
    bool HasWriteAccess(TQelCustomTable*) const override { return Write; }
};

class GridFormTest : public ModelDataBaseFixture
{
protected:
    // The order matters. Hooks are installed with this fixture's session before the database is
    // opened, and the table is created with a marks table before UserDefined runs.
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        InstallListHooks();
        Db = Open();
        Table = Db->CreateTable<TGridFormTestTable>(
            QStringLiteral("GF"), QStringLiteral("GridForm"), { qtoUseMarksTable });
        Db->UserDefined();
        // Keeps the table alive for the whole test. The matching DecRefCount in TearDown runs
        // before the database is reset.
        Table->IncRefCount();
    }
    void TearDown() override
    {
        Table->DecRefCount();
        Db.reset();
        ResetAppSettings();
        ModelDataBaseFixture::TearDown();
    }
    // Appends and posts one record inside an update bracket. Empty notes, an empty mark and a zero
    // date are left unset, so Add(id, name) gives a record with no marks, notes or period.
    void Add(const TID& AID, const QString& AName, const QString& ANotes = QString(),
        const TID& AMark = TID(), TDateTime AFrom = 0, TDateTime ATo = 0)
    {
        TUpdateBracket update(Table);
        Table->AppendWithID(AID);
        Table->Name()->SetValue(AName);
        if (!ANotes.isEmpty())
            Table->Notes()->SetValue(ANotes);
        if (!AMark.isEmpty())
            Table->Marks()->SetValue(TIDs { AMark });
        if (AFrom != 0)
            Table->ActualFrom()->SetValue(AFrom);
        if (ATo != 0)
            Table->ActualTo()->SetValue(ATo);
        Table->Post();
        update.End();
    }
    // Creates ids r0, r1, ... with names padded to three digits. For example, i = 7 gives "Record
    // 007", so the name order matches the index order and r0 comes first.
    void AddMany(int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            Add(QStringLiteral("r%1").arg(i), QStringLiteral("Record %1").arg(i, 3, 10, QLatin1Char('0')));
    }
    // The lines of the entry functions.
    static QStringList FlowLines(const TTestLog& ALog)
    {
        // Keeps only the entry-function lines of the log and cuts their first two characters, so
        // they can be compared with the plain expected texts in SelectionFlows.
        QStringList result;
        for (const QString& line : ALog.Lines())
            if (line.contains(QStringLiteral("FormExecute")))
                result << line.mid(2);
        return result;
    }
    // An add hook that appends the record with the initial values; the
    // last params seen are kept.
    TAddFormExecute AddingHook(bool AApply)
    {
        // Always stores the params in LastAdd. When AApply is false it returns false without
        // touching the table, which the dialog reports as a cancelled create. Otherwise it appends
        // a record with id "new", copies the initial values into their fields, posts, and answers
        // true.
        return [this, AApply](const TAddFormParams& AParams) {
            LastAdd = AParams;
            if (!AApply)
                return false;
            TQelTable* table = AParams.Table;
            table->BeginUpdate();
            table->AppendWithID(QStringLiteral("new"));
            // InitialValuesFields and InitialValues are parallel: entry i of one goes with entry i
            // of the other.
            for (size_t i = 0; i < AParams.InitialValuesFields.size(); ++i)
                AParams.InitialValuesFields[i]->SetAsVariant(AParams.InitialValues[i]);
            table->Post();
            table->EndUpdate(false);
            return true;
        };
    }
    // "field=value" of the initial values of the last add.
    QStringList LastInitialValues() const
    {
        // Booleans print as 0 or 1, and any other value prints as its string. For example, a
        // company flag set to true gives "IsCompany=1".
        QStringList result;
        for (size_t i = 0; i < LastAdd.InitialValuesFields.size(); ++i) {
            const Variant& value = LastAdd.InitialValues[i];
            result << LastAdd.InitialValuesFields[i]->FieldName() + u'='
                    + (value.Kind() == vkBoolean ? QString::number(int(value.AsBoolean()))
                                                 : value.AsString());
        }
        return result;
    }

    TGridFormSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TGridFormTestTable* Table = nullptr;
    TAddFormParams LastAdd;
};

TEST_F(GridFormTest, DataInitialisers)
{
    // The option set a select form starts with. Include adds to it, exclude removes from it, and
    // single selection also adds gfoNoMultiSelect.
    const TGridFormOptions select { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
        gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideFooter, gfoColumnAutoWidth,
        gfoSelectForm, gfoAutoHideMarksColumn, gfoAutoHideNotesColumn };
    // Single selection with gfoAllowNoselected added and gfoHideFooter taken away gives the base
    // set plus gfoNoMultiSelect and gfoAllowNoselected, minus gfoHideFooter, and it gets no info
    // text.
    const TGridFormData single
        = TGridFormData::CreateForSelectForm(false, { gfoAllowNoselected }, { gfoHideFooter });
    EXPECT_EQ(single.Options,
        (select + TGridFormOptions { gfoNoMultiSelect, gfoAllowNoselected }
            - TGridFormOptions { gfoHideFooter }));
    EXPECT_EQ(single.Info, QString());
    // Multi selection with no changes keeps exactly the base set and gets the Ctrl/Shift hint in
    // the active interface language.
    const TGridFormData multi = TGridFormData::CreateForSelectForm(true, {}, {});
    EXPECT_EQ(multi.Options, select);
    EXPECT_EQ(multi.Info,
        Localization().ActiveLanguage() == LangEnglishUS
            ? QStringLiteral("You can select several records by pressing Ctrl or Shift.")
            : QStringLiteral("Можно выбрать несколько записей, удерживая Ctrl или Shift."));
    // A plain grid form gets exactly the options passed, a zero MinWidth and no add hook.
    const TGridFormData grid = TGridFormData::CreateForGridForm({ gfoHideHeader });
    EXPECT_EQ(grid.Options, TGridFormOptions { gfoHideHeader });
    EXPECT_EQ(grid.MinWidth, 0);
    EXPECT_FALSE(bool(grid.AddFormExecute));
}

// Every way out of the two selectors, with the answer, the identifiers
// afterwards and the log lines.
TEST_F(GridFormTest, SelectionFlows)
{
    // Three records whose ids a, b and c are used by the cases below.
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    Add(QStringLiteral("b"), QStringLiteral("Beta"));
    Add(QStringLiteral("c"), QStringLiteral("Gamma"));
    enum TAction {
        acOK,
        acOKNone,
        acCancel,
        acEsc,
        acCloseWindow,
        acClose,
        acCreate,
        acCreateLegal,
        acCreateCancelled
    };
    struct TCase
    {
        const char* Name;
        bool Multi;
        TAction Action;
        TGridFormOptions Include;
        bool Result;
        TIDs After; // AID / AIDs after the call (before: "z")
        QStringList Log;
    };
    // The opening log line of each entry function. The multi-select name is spelled exactly as the
    // log writes it.
    const QString b = QStringLiteral("SelectRecordFormExecute.Begin GridForm");
    const QString bs = QStringLiteral("SelectRecordFormExecutes.Begin GridForm");
    const QStringList add
        = { QStringLiteral("AddRecordFormExecute.Begin"), QStringLiteral("AddRecordFormExecute.End 1") };
    const QStringList addNo
        = { QStringLiteral("AddRecordFormExecute.Begin"), QStringLiteral("AddRecordFormExecute.End 0") };
    // Each case starts from "z" except the none-allowed cases, which start empty together with
    // gfoNoInitialSelected so nothing is selected. "%1" in the multi OK case is replaced by the
    // ids in the grid's order.
    const TCase cases[] = {
        { "ok", false, acOK, {}, true, { "b" },
            { b, "SelectRecordFormExecute.Result b", "SelectRecordFormExecute.End" } },
        { "ok none allowed", false, acOKNone, { gfoAllowNoselected, gfoNoInitialSelected }, true, { "" },
            { b, "SelectRecordFormExecute.Result ", "SelectRecordFormExecute.End" } },
        { "cancel", false, acCancel, {}, false, { "z" },
            { b, "SelectRecordFormExecute.None", "SelectRecordFormExecute.End" } },
        { "esc", false, acEsc, {}, false, { "z" },
            { b, "SelectRecordFormExecute.None", "SelectRecordFormExecute.End" } },
        { "window closed", false, acCloseWindow, {}, false, { "z" },
            { b, "SelectRecordFormExecute.None", "SelectRecordFormExecute.End" } },
        { "create", false, acCreate, {}, true, { "new" },
            QStringList { b, "SelectRecordFormExecute.AddNew" } + add
                + QStringList { "SelectRecordFormExecute.End" } },
        { "create cancelled", false, acCreateCancelled, {}, false, { "z" },
            QStringList { b, "SelectRecordFormExecute.AddNew" } + addNo
                + QStringList { "SelectRecordFormExecute.End" } },
        { "multi ok", true, acOK, {}, true, { "a", "c" },
            { bs, "SelectRecordsFormExecute.Result %1", "SelectRecordsFormExecute.End" } },
        { "multi ok none allowed", true, acOKNone, { gfoAllowNoselected, gfoNoInitialSelected }, true, {},
            { bs, "SelectRecordsFormExecute.Result ", "SelectRecordsFormExecute.End" } },
        { "multi cancel", true, acCancel, {}, false, { "z" },
            { bs, "SelectRecordsFormExecute.None", "SelectRecordsFormExecute.End" } },
        { "multi esc", true, acEsc, {}, false, { "z" },
            { bs, "SelectRecordsFormExecute.None", "SelectRecordsFormExecute.End" } },
        { "multi window closed", true, acCloseWindow, {}, false, { "z" },
            { bs, "SelectRecordsFormExecute.None", "SelectRecordsFormExecute.End" } },
        { "multi create", true, acCreate, {}, true, { "new" },
            QStringList { bs, "SelectRecordsFormExecute.AddNew" } + add
                + QStringList { "SelectRecordsFormExecute.End" } },
        { "multi create cancelled", true, acCreateCancelled, {}, false, { "z" },
            QStringList { bs, "SelectRecordsFormExecute.AddNew" } + addNo
                + QStringList { "SelectRecordsFormExecute.End" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A create case leaves a record "new" behind. It is deleted so the next create case can
        // append it again.
        if (Table->Locate(QStringLiteral("new"))) {
            TUpdateBracket update(Table);
            Table->DeleteRecords({ QStringLiteral("new") });
            update.End();
        }
        const bool creating = c.Action == acCreate || c.Action == acCreateCancelled;
        // The hook appends a record only when the case does not expect the create to be cancelled.
        Table->SetAddFormExecute(AddingHook(c.Action != acCreateCancelled));
        LastAdd = TAddFormParams();
        TGridFormData data = TGridFormData::CreateForSelectForm(c.Multi, c.Include, {});
        // Starts as the expected ids. The OK case then replaces it with what the grid actually
        // reports, so the order check below follows the grid.
        TIDs chosen = c.After;
        OnDialog<TGridForm>([&](TGridForm* AForm) {
            TGridSubForm* grid = AForm->GridSubForm();
            switch (c.Action) {
            case acOK:
                // For the multi case this selects a and c. Reading the selection back gives the
                // order in which the entry function should return them.
                grid->SetSelectedIDs(c.After);
                chosen = grid->SelectedIDs();
                EXPECT_TRUE(AForm->btOK->isEnabled());
                QTest::mouseClick(AForm->btOK, Qt::LeftButton);
                break;
            case acOKNone:
                EXPECT_EQ(grid->SelectedCount(), 0);
                EXPECT_TRUE(AForm->btOK->isEnabled());
                QTest::mouseClick(AForm->btOK, Qt::LeftButton);
                break;
            case acCancel:
                // The cancel-style cases select "a" first, to show that a selection made before
                // leaving is discarded and the caller's "z" stays.
                grid->SetSelectedIDs({ QStringLiteral("a") });
                QTest::mouseClick(AForm->btCancel, Qt::LeftButton);
                break;
            case acEsc:
                grid->SetSelectedIDs({ QStringLiteral("a") });
                QTest::keyClick(grid->TreeList, Qt::Key_Escape);
                break;
            case acCloseWindow:
                grid->SetSelectedIDs({ QStringLiteral("a") });
                AForm->close();
                break;
            case acCreate:
            case acCreateCancelled:
                // The create button is expected because the table has an add hook and the data
                // does not exclude creating.
                EXPECT_TRUE(AForm->btNew->isVisibleTo(AForm));
                // Typed (keyClicks knows only Latin letters).
                for (const QChar ch : QStringLiteral("  Иванов "))
                    QTest::sendKeyEvent(
                        QTest::Click, grid->SearchBox(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
                // The search text, with its spaces, goes to the add hook as initial values. See
                // the check on LastInitialValues below.
                QTest::mouseClick(AForm->btNew, Qt::LeftButton);
                break;
            case acClose:
            case acCreateLegal:
                break;
            }
        });
        TTestLog log;
        bool result;
        TIDs after;
        // The none-allowed case passes an empty identifier, so the single select starts with
        // nothing and the multi select starts with an empty list.
        const TID before = c.Action == acOKNone ? TID() : QStringLiteral("z");
        if (c.Multi) {
            TIDs ids;
            if (!before.isEmpty())
                ids << before;
            result = SelectRecordsFormExecute(QStringLiteral("Pick"), Table, ids, false, &data);
            after = ids;
        } else {
            TID id = before;
            result = SelectRecordFormExecute(QStringLiteral("Pick"), Table, id, &data);
            // The single answer is wrapped in a list, so both branches compare the same way; an
            // empty answer becomes { "" }.
            after = { id };
        }
        EXPECT_EQ(result, c.Result);
        // Several records come in the grid's selection order.
        EXPECT_EQ(S(IDsToCommaText(after)), S(IDsToCommaText(chosen)));
        // Compares as sets, so it checks the contents independently of the ordered comparison
        // above.
        EXPECT_EQ(QSet<TID>(after.begin(), after.end()), QSet<TID>(c.After.begin(), c.After.end()));
        EXPECT_EQ(S(FlowLines(log).join(u'|')),
            S(c.Log.join(u'|').replace(QStringLiteral("%1"), IDsToCommaText(chosen))));
        // The typed text arrives trimmed of its spaces and fills both major-name fields, Name and
        // Alias, and the add form is asked to run modally.
        if (creating) {
            EXPECT_EQ(S(LastInitialValues().join(u'|')), "Name=Иванов|Alias=Иванов");
            EXPECT_TRUE(LastAdd.ModalMode);
        }
        // After each case no dialog is left among the top-level windows, so the next OnDialog
        // script meets a fresh form.
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                      [](QWidget* AWidget) { return qobject_cast<TGridForm*>(AWidget) != nullptr; }),
            0);
    }
}

// A select form over a table without select-form fields shows no column:
// choosing still works, and nothing asks the model for a cell it lacks.
TEST_F(GridFormTest, ATableWithoutSelectFormFieldsHasNoColumnsButSelects)
{
    // Made with its own reference count, which is released at the end of the test.
    auto* plain = Db->CreateTable<TPlainListTable>(QStringLiteral("PL"), QStringLiteral("PlainList"));
    plain->IncRefCount();
    for (const char* id : { "p1", "p2" }) {
        TUpdateBracket update(plain);
        plain->AppendWithID(QString::fromLatin1(id));
        plain->Title->SetValue(QString::fromLatin1(id));
        plain->Post();
        update.End();
    }
    bool shown = false;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        shown = true;
        // With no qualifying field the model has no column, yet OK can still be clicked with p2
        // preselected.
        EXPECT_EQ(AForm->GridSubForm()->Model()->columnCount(), 0);
        QTest::mouseClick(AForm->btOK, Qt::LeftButton);
    });
    TID id = QStringLiteral("p2");
    SelectRecordFormExecute(QStringLiteral("Pick"), plain, id);
    EXPECT_TRUE(shown);
    plain->DecRefCount();
}

// The plain list mode shows only Close, hides the tools panel and uses the caption as the window
// title.
TEST_F(GridFormTest, GridFormShowsRecordsWithClose)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    bool checked = false;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        EXPECT_TRUE(AForm->btClose->isVisibleTo(AForm));
        EXPECT_FALSE(AForm->btOK->isVisibleTo(AForm));
        EXPECT_FALSE(AForm->btCancel->isVisibleTo(AForm));
        EXPECT_FALSE(AForm->pnTools->isVisibleTo(AForm));
        EXPECT_EQ(AForm->GridSubForm()->NodeCount(), 1);
        EXPECT_EQ(AForm->windowTitle(), QStringLiteral("All"));
        // Close keeps to the right edge, and the search box ends as far
        // short of it as the grid keeps from the left edge.
        EXPECT_EQ(AForm->btClose->geometry().right(), AForm->pn1->width() - 8 - 1);
        QWidget* top = AForm->GridSubForm()->TopPanel();
        EXPECT_EQ(AForm->GridSubForm()->SearchBox()->geometry().right(), top->width() - 8 - 1);
        checked = true;
        QTest::mouseClick(AForm->btClose, Qt::LeftButton);
    });
    TTestLog log;
    GridFormExecute(QStringLiteral("All"), Table);
    EXPECT_TRUE(checked);
    // Close on a data without the select option answers false too.
    TGridFormData data = TGridFormData::CreateForGridForm({});
    OnDialog<TGridForm>([&](TGridForm* AForm) { QTest::mouseClick(AForm->btClose, Qt::LeftButton); });
    TID id = QStringLiteral("z");
    EXPECT_FALSE(SelectRecordFormExecute(QStringLiteral("Pick"), Table, id, &data));
    EXPECT_EQ(id, QStringLiteral("z"));
}

// "Create new record": offered only when creating is allowed, enabled only
// with write access; the default button while OK is disabled.
TEST_F(GridFormTest, CreateNewRecordButton)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    struct TCase
    {
        const char* Name;
        bool Hook;
        bool Write;
        TGridFormOptions Include;
        bool Visible;
        bool Enabled;
    };
    // Visibility needs both an add hook on the table and no gfoSelectFormWithoutCreateRecords.
    // Enabling also needs write access, which is tested after the loop.
    const TCase cases[] = {
        { "table hook", true, true, {}, true, true },
        { "without create", true, true, { gfoSelectFormWithoutCreateRecords }, false, false },
        { "no hook", false, true, {}, false, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Table->SetAddFormExecute(c.Hook ? AddingHook(false) : TAddFormExecute());
        // gfoNoInitialSelected keeps OK disabled at the start, which is what makes New the default
        // button.
        TGridFormData data = TGridFormData::CreateForSelectForm(
            false, c.Include + TGridFormOptions { gfoNoInitialSelected }, {});
        OnDialog<TGridForm>([&](TGridForm* AForm) {
            EXPECT_EQ(AForm->btNew->isVisibleTo(AForm), c.Visible);
            if (c.Visible) {
                EXPECT_EQ(AForm->btNew->isEnabled(), c.Enabled);
                EXPECT_FALSE(AForm->btOK->isEnabled());
                EXPECT_TRUE(AForm->btNew->isDefault());
                // The search box leaves room for the tools at the right.
                EXPECT_LE(
                    AForm->GridSubForm()->SearchBox()->geometry().right(), AForm->pnTools->geometry().left());
                // The tools panel reaches the right edge of the top panel, since a widget's
                // right() is its width minus one.
                EXPECT_EQ(AForm->pnTools->geometry().right(), AForm->GridSubForm()->TopPanel()->width() - 1);
                // OK and Cancel stay centred.
                EXPECT_LE(std::abs(AForm->btOK->geometry().left() + AForm->btCancel->geometry().right() + 1
                              - AForm->pn1->width()),
                    1);
                // Once a record is selected, OK is enabled and takes over the default role from
                // New.
                AForm->GridSubForm()->SetSelectedIDs({ QStringLiteral("a") });
                EXPECT_TRUE(AForm->btOK->isEnabled());
                EXPECT_FALSE(AForm->btNew->isDefault());
                EXPECT_TRUE(AForm->btOK->isDefault());
            }
            AForm->done(mrCancel);
        });
        TID id;
        SelectRecordFormExecute(QStringLiteral("Pick"), Table, id, &data);
    }
    // Without write access the dialog still shows the button, disabled.
    TGridForm form;
    TGridFormData data = TGridFormData::CreateForSelectForm();
    Table->SetAddFormExecute(AddingHook(false));
    data.AddFormExecute = AddingHook(false);
    form.Initialize(QStringLiteral("Pick"), Table, data, false, true);
    EXPECT_TRUE(form.btNew->isVisibleTo(&form));
    EXPECT_TRUE(form.btNew->isEnabled());
    // Write access is taken away and the user definitions are refreshed before the second form is
    // built. Only that form should show New disabled.
    UserSession.Write = false;
    Db->UserDefined();
    TGridForm readOnly;
    readOnly.Initialize(QStringLiteral("Pick"), Table, data, false, true);
    EXPECT_TRUE(readOnly.btNew->isVisibleTo(&readOnly));
    EXPECT_FALSE(readOnly.btNew->isEnabled());
}

// A search that leaves out the record selected before selects its first
// match, so OK is enabled; Enter in the search box chooses it, also before
// the search has waited for its timer.
TEST_F(GridFormTest, ASearchSelectsItsFirstMatchAndEnterChoosesIt)
{
    // Timers only fire on Advance, so a case can press Enter either before or after the delayed
    // search refill has run.
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    Add(QStringLiteral("b"), QStringLiteral("Beta"));
    Add(QStringLiteral("c"), QStringLiteral("Gamma"));
    struct TCase
    {
        const char* Name;
        bool WaitForRefill;
        QString Typed;
        TID Chosen;
    };
    const TCase cases[] = {
        { "after the refill", true, QStringLiteral("Gam"), QStringLiteral("c") },
        { "before the refill", false, QStringLiteral("Bet"), QStringLiteral("b") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool shown = false;
        OnDialog<TGridForm>([&](TGridForm* AForm) {
            shown = true;
            TGridSubForm* grid = AForm->GridSubForm();
            // The caller's "a" is preselected when the dialog opens.
            EXPECT_EQ(grid->SelectedIDs(), TIDs { QStringLiteral("a") });
            TCustomComEdit* box = grid->SearchBox();
            box->setFocus();
            const int fills = grid->FillCount();
            QTest::keyClicks(box, c.Typed);
            // Advancing 1000 runs the pending refill exactly once. That leaves one matching node,
            // which becomes selected even though "a" was selected before, and OK becomes enabled.
            if (c.WaitForRefill) {
                timers.Advance(1000);
                EXPECT_EQ(grid->FillCount(), fills + 1);
                EXPECT_EQ(grid->NodeCount(), 1);
                EXPECT_EQ(grid->SelectedIDs(), TIDs { c.Chosen });
                EXPECT_TRUE(AForm->btOK->isEnabled());
            }
            // In the "before the refill" case the timer never ran, yet Enter still yields the
            // match for the typed text.
            QTest::keyClick(box, Qt::Key_Return);
        });
        TID id = QStringLiteral("a");
        EXPECT_TRUE(SelectRecordFormExecute(QStringLiteral("Pick"), Table, id));
        EXPECT_TRUE(shown);
        EXPECT_EQ(id, c.Chosen);
    }
}

// Individual/Legal only for a person-or-organisation table with the
// organisations module; "Legal" filters and creates an organisation.
TEST_F(GridFormTest, CompanyChoice)
{
    // The fixture table is not a person-or-organisation table, so no radio buttons appear. The
    // tools panel is then exactly as tall as the create button's bottom edge plus one.
    TGridForm plain;
    plain.Initialize(QStringLiteral("Pick"), Table, TGridFormData::CreateForSelectForm(), false, true);
    EXPECT_FALSE(plain.rb1->isVisibleTo(&plain));
    EXPECT_EQ(plain.pnTools->height(), plain.btNew->geometry().bottom() + 1);

    for (const bool module : { false, true }) {
        SCOPED_TRACE(module);
        // Only the second pass adds 8192 to the enabled modules. The radio buttons are expected
        // exactly then.
        Db->SetEnabledModules(module ? QList<int> { ModuleClients, 8192 } : QList<int> { ModuleClients });
        auto* clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
        clients->IncRefCount();
        {
            TUpdateBracket update(clients);
            clients->AppendWithID(QStringLiteral("p1"));
            clients->Name()->SetValue(QStringLiteral("Person"));
            clients->Post();
            clients->AppendWithID(QStringLiteral("o1"));
            clients->Name()->SetValue(QStringLiteral("Firm"));
            clients->IsCompany->SetValue(true);
            clients->Post();
            update.End();
        }
        clients->SetAddFormExecute(AddingHook(true));
        OnDialog<TGridForm>([&](TGridForm* AForm) {
            EXPECT_EQ(AForm->rb1->isVisibleTo(AForm), module);
            EXPECT_EQ(AForm->rb2->isVisibleTo(AForm), module);
            if (!module) {
                AForm->done(mrCancel);
                return;
            }
            // Individual is checked at the start, and the radio row makes the tools panel 57
            // pixels tall.
            EXPECT_TRUE(AForm->rb1->isChecked());
            EXPECT_EQ(AForm->pnTools->height(), 57);
            // Choosing Legal installs a user filter on IsCompany with the value true. Switching
            // back flips that same filter to false rather than adding a second one, so there is
            // still one user filter.
            QTest::mouseClick(AForm->rb2, Qt::LeftButton);
            auto* filter = dynamic_cast<TBooleanGridFilter*>(
                AForm->GridSubForm()->GridFilters()->Find(clients->IsCompany, { gfkUser }));
            ASSERT_NE(filter, nullptr);
            EXPECT_TRUE(filter->Value());
            QTest::mouseClick(AForm->rb1, Qt::LeftButton);
            EXPECT_FALSE(filter->Value());
            EXPECT_EQ(AForm->GridSubForm()->GridFilters()->UserFilterCount(), 1);
            QTest::mouseClick(AForm->rb2, Qt::LeftButton);
            // Creating with Legal chosen passes only IsCompany=true as an initial value, since
            // nothing was typed, and the new record's id becomes the answer.
            QTest::mouseClick(AForm->btNew, Qt::LeftButton);
        });
        TID id;
        const bool result = SelectRecordFormExecute(QStringLiteral("Pick"), clients, id);
        if (module) {
            EXPECT_TRUE(result);
            EXPECT_EQ(id, QStringLiteral("new"));
            EXPECT_EQ(S(LastInitialValues().join(u'|')), "IsCompany=1");
            ASSERT_TRUE(clients->Locate(QStringLiteral("new")));
            EXPECT_TRUE(clients->IsCompany->Value());
        }
        clients->DecRefCount();
    }
}

// The size rules: width from the columns, the info line and the tools,
// limited by MaxWidth and MinWidth; height by records and the top panel.
TEST_F(GridFormTest, SizeRules)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    struct TCase
    {
        const char* Name;
        int Records;
        bool Multi;
        bool Tools;
        bool HideTopPanel;
        int MinWidth;
        int MaxWidth;
        bool Wide; // Extra and Notes shown too
        int Width; // -1: the info text rule
        int Height;
    };
    // Name 180 (+ Extra 180 + Notes 380), + 30; the tools panel 241 wide.
    const TCase cases[] = {
        { "one column, min", 3, false, false, true, 0, 0, false, 460, 420 },
        { "three columns, many records", 9, false, false, true, 0, 2000, true, 770, 560 },
        { "own min", 3, false, false, true, 600, 0, false, 600, 420 },
        { "own max", 3, false, false, false, 0, 500, true, 500, 560 },
        { "tools", 3, false, true, false, 0, 2000, false, 723, 560 },
        { "info", 3, true, false, true, 0, 2000, false, -1, 420 },
        { "five sixths", 3, false, true, false, 0, 0, false,
            std::max(460, std::min(723, screenWidth * 5 / 6)), 560 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Brings the table to the case's record count by adding records named "R" with a note, or
        // by deleting the last record.
        while (Table->RecordCount() < c.Records)
            Add(QStringLiteral("r%1").arg(Table->RecordCount()), QStringLiteral("R"), QStringLiteral("note"));
        while (Table->RecordCount() > c.Records) {
            TUpdateBracket update(Table);
            Table->SetCurrentRecordIndex(Table->RecordCount() - 1);
            Table->DeleteRecords({ Table->Cur() });
            update.End();
        }
        TGridFormData data = TGridFormData::CreateForSelectForm(c.Multi, {}, {});
        if (c.Multi)
            data.Info
                += QStringLiteral(" A long line of information that is wider than the smallest dialog.");
        data.MinWidth = c.MinWidth;
        data.MaxWidth = c.MaxWidth;
        // Extra and Notes are shown only for the wide cases. Every other field keeps its own
        // choice.
        data.FieldToShow = [&](TQelField* AField, bool& AShow) {
            if (AField == Table->Extra || AField == Table->Notes())
                AShow = c.Wide;
        };
        // Without search box, quick filters and commands the grid shows no top panel.
        if (c.HideTopPanel)
            data.Options
                += TGridFormOptions { gfoHideSearchBox, gfoHideFastFilters, gfoHideLoadArchivesButton };
        Table->SetAddFormExecute(AddingHook(false));
        TGridForm form;
        form.Initialize(QStringLiteral("Pick"), Table, data, false, c.Tools);
        int width = c.Width;
        // The info rule is the info bar's text advance plus 80, but at least 460. The check below
        // makes sure the text really was the deciding part.
        if (width < 0) {
            auto* info = static_cast<QPushButton*>(form.GridSubForm()->InfoBar());
            width = std::max(460, info->fontMetrics().horizontalAdvance(info->text()) + 80);
            EXPECT_GT(width, 460);
        }
        // The computed size is also the size the form takes when shown.
        EXPECT_EQ(form.CalcShowSize(), QSize(width, c.Height));
        form.show();
        EXPECT_EQ(form.size(), QSize(width, c.Height));
    }
}

// Column headers only with two or more visible columns.
TEST_F(GridFormTest, HeaderOnlyWithTwoColumns)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    for (const bool notes : { false, true }) {
        SCOPED_TRACE(notes);
        // Auto-hiding notes is switched off so that FieldToShow alone decides the notes column.
        // Together with Extra hidden, that gives one or two columns.
        TGridFormData data = TGridFormData::CreateForSelectForm(false, {}, { gfoAutoHideNotesColumn });
        data.FieldToShow = [&](TQelField* AField, bool& AShow) {
            if (AField == Table->Notes())
                AShow = notes;
            if (AField == Table->Extra)
                AShow = false;
        };
        TGridForm form;
        form.Initialize(QStringLiteral("Pick"), Table, data, false, false);
        EXPECT_EQ(form.GridSubForm()->TreeList->isHeaderHidden(), !notes);
        // Select forms are read-only unless gfoForceEditing is given.
        EXPECT_TRUE(form.GridSubForm()->ReadOnly());
    }
    TGridForm editing;
    editing.Initialize(QStringLiteral("Pick"), Table,
        TGridFormData::CreateForSelectForm(false, { gfoForceEditing }, {}), false, false);
    EXPECT_FALSE(editing.GridSubForm()->ReadOnly());
}

// The marks and notes columns show only when a readable record actual
// today has marks or notes.
TEST_F(GridFormTest, MarksAndNotesColumnsFollowQualifyingRecords)
{
    // Periods are set relative to the clock's date, so "ended" finished yesterday and "future"
    // starts tomorrow.
    const TDateTime today = DateOf(Clock.Value);
    struct TCase
    {
        const char* Name;
        QString Title;
        TDateTime From;
        TDateTime To;
        bool ShowDeleted;
        bool Shown;
    };
    const TCase cases[] = {
        { "none", QString(), 0, 0, false, false },
        { "plain", QStringLiteral("x"), 0, 0, false, true },
        { "unreadable", QStringLiteral("unreadable"), 0, 0, false, false },
        { "ended", QStringLiteral("x"), today - 10, today - 1, false, false },
        { "ended, deleted shown", QStringLiteral("x"), today - 10, today - 1, true, true },
        { "future", QStringLiteral("x"), today + 1, 0, false, false },
    };
    {
        // Mark m1 must exist before the "marked" records refer to it.
        TUpdateBracket update(Table->MarksTable());
        Table->MarksTable()->AppendWithID(QStringLiteral("m1"));
        Table->MarksTable()->FieldByName(QStringLiteral("Name"))->SetAsVariant(QStringLiteral("Mark"));
        Table->MarksTable()->Post();
        update.End();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TUpdateBracket update(Table);
            Table->DeleteRecords(Table->CollectAll());
            update.End();
        }
        // The plain record never has marks or notes, so it alone must never show the columns. The
        // "none" case relies on this.
        Add(QStringLiteral("plain"), QStringLiteral("plain"));
        if (!c.Title.isEmpty()) {
            Add(QStringLiteral("marked"), c.Title, QString(), QStringLiteral("m1"), c.From, c.To);
            Add(QStringLiteral("noted"), c.Title, QStringLiteral("note"), TID(), c.From, c.To);
        }
        // Showing deleted records lets records that are no longer actual count, which is the only
        // difference between the two "ended" cases.
        AppSettings().ShowDeletedRecords = c.ShowDeleted;
        TGridForm form;
        form.Initialize(QStringLiteral("Pick"), Table, TGridFormData::CreateForSelectForm(), false, false);
        EXPECT_EQ(form.MarksColumnVisible(), c.Shown);
        EXPECT_EQ(form.NotesColumnVisible(), c.Shown);
        TGridColumn* marks = form.GridSubForm()->FieldToColumn(Table->MarkNames());
        TGridColumn* notes = form.GridSubForm()->FieldToColumn(Table->Notes());
        // A column may not exist at all, so a null pointer counts as not shown.
        EXPECT_EQ(marks && marks->Visible, c.Shown);
        EXPECT_EQ(notes && notes->Visible, c.Shown);
    }
    // Without the options the columns stay.
    TGridForm form;
    // The last loop case leaves only future records. The columns stay anyway because both
    // auto-hide options are removed.
    form.Initialize(QStringLiteral("Pick"), Table,
        TGridFormData::CreateForSelectForm(false, {}, { gfoAutoHideMarksColumn, gfoAutoHideNotesColumn }),
        false, false);
    EXPECT_TRUE(form.MarksColumnVisible());
    EXPECT_TRUE(form.NotesColumnVisible());
}

// Esc cancels the grid's insert, else clears the focused search box, else
// closes the dialog with 2.
TEST_F(GridFormTest, EscapeRules)
{
    Add(QStringLiteral("a"), QStringLiteral("Alpha"));
    QStringList steps;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        TGridSubForm* grid = AForm->GridSubForm();
        // Starts an unposted insert while the dialog is open.
        Table->AppendWithID(QStringLiteral("i"));
        ASSERT_TRUE(Table->IsInserting());
        // The first Esc only cancels the insert, and the form stays visible.
        QTest::keyClick(grid->TreeList, Qt::Key_Escape);
        steps << QStringLiteral("insert %1 %2").arg(Table->IsInserting()).arg(AForm->isVisible());
        // Focus is given back to the dialog before typing into its search box.
        AForm->activateWindow();
        grid->SearchBox()->setFocus();
        QTest::keyClicks(grid->SearchBox(), QStringLiteral("Al"));
        // With text in the box, Esc clears it and the form stays open. Only the next Esc, on the
        // empty box, closes it with result 2.
        QTest::keyClick(grid->SearchBox(), Qt::Key_Escape);
        steps << QStringLiteral("search '%1' %2").arg(grid->SearchBox()->text()).arg(AForm->isVisible());
        QTest::keyClick(grid->SearchBox(), Qt::Key_Escape);
        steps << QStringLiteral("closed %1 %2").arg(AForm->isVisible()).arg(AForm->result());
    });
    TID id = QStringLiteral("z");
    EXPECT_FALSE(SelectRecordFormExecute(QStringLiteral("Pick"), Table, id));
    EXPECT_EQ(S(steps.join(u'|')), "insert 0 1|search '' 1|closed 0 2");
    // The cancelled insert was never posted, so no record "i" exists.
    EXPECT_FALSE(Table->Locate(QStringLiteral("i")));
}

// "Select All" is a button of the grid's command bar; the count label follows.
TEST_F(GridFormTest, SelectAllAndCount)
{
    AddMany(5);
    bool checked = false;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        TGridSubForm* grid = AForm->GridSubForm();
        // Multi selection gives the grid exactly one command, Select All.
        ASSERT_EQ(grid->Commands().size(), 1u);
        const TCommand& command = grid->Commands().front();
        EXPECT_EQ(command.Caption, GetLocalizedString(SSelectAll));
        // the texts of the interface's language
        const bool english = Localization().ActiveLanguage() == LangEnglishUS;
        const QString selectAllHint
            = english ? QStringLiteral("Select all records") : QStringLiteral("Выделить все записи");
        const auto selected = [english](const QString& ACount) {
            return english ? ACount + QStringLiteral(" selected") : QStringLiteral("Выбрано: ") + ACount;
        };
        EXPECT_EQ(command.Hint, selectAllHint);
        EXPECT_EQ(command.ImageIndex, 97);
        EXPECT_EQ(command.Place, cpBeforeAdd);
        EXPECT_TRUE(command.Options.IsEmpty());
        EXPECT_TRUE(AForm->lbSelectedCount->isVisibleTo(AForm));
        // The label starts at 2 because r1 and r3 are preselected by the caller below.
        EXPECT_EQ(AForm->lbSelectedCount->text(), selected(QStringLiteral("2")));
        // Clicked through the bar, where the grid put its button.
        TButtonsControl* bar = grid->GridCommands()->CommandBar();
        TDifButton* button = grid->GridCommands()->CommandButton(0);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(button->Caption(), GetLocalizedString(SSelectAll));
        // The button's hint adds the command's shortcut to the command's own hint.
        EXPECT_EQ(button->Hint(), selectAllHint + QStringLiteral(" (Ctrl+G)"));
        EXPECT_TRUE(button->Visible() && button->Enabled());
        const QRect bounds = button->BoundsRect().ToQRect();
        QTest::mouseMove(bar, bounds.center());
        // The click goes to the bar at the button's bounds, the way a user would press it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bounds.center());
        EXPECT_EQ(grid->SelectedCount(), 5);
        EXPECT_EQ(AForm->lbSelectedCount->text(), selected(QStringLiteral("5")));
        // Large counts are written with grouped digits, so 1234 shows as "1 234".
        EXPECT_EQ(AForm->GetSelectedCountText(1234), selected(QStringLiteral("1 234")));
        checked = true;
        QTest::mouseClick(AForm->btOK, Qt::LeftButton);
    });
    TIDs ids { QStringLiteral("r1"), QStringLiteral("r3") };
    EXPECT_TRUE(SelectRecordsFormExecute(QStringLiteral("Pick"), Table, ids, true));
    EXPECT_TRUE(checked);
    // All five records come back after OK, replacing the two passed in.
    EXPECT_EQ(ids.size(), 5);
    // Single select: no label, no command, no bar.
    TGridForm single;
    single.Initialize(QStringLiteral("Pick"), Table, TGridFormData::CreateForSelectForm(), false, false);
    EXPECT_FALSE(single.lbSelectedCount->isVisibleTo(&single));
    EXPECT_TRUE(single.GridSubForm()->Commands().empty());
    EXPECT_EQ(single.GridSubForm()->GridCommands()->CommandBar()->Buttons().Count(), 0);
}

// Preselection of one identifier, a missing one and a double click.
TEST_F(GridFormTest, PreselectionAndDoubleClick)
{
    AddMany(3);
    // An existing id is preselected and returned. A missing id falls back to the first record, r0.
    for (const QString& wanted : { QStringLiteral("r2"), QStringLiteral("missing") }) {
        SCOPED_TRACE(qPrintable(wanted));
        bool clicked = false;
        OnDialog<TGridForm>([&](TGridForm* AForm) {
            // A double click on the focused row's cell, through the grid.
            TGridSubForm* grid = AForm->GridSubForm();
            // Column 0 of the focused node gives a real cell, so the double click lands on a row.
            const QModelIndex index = grid->Model()->IndexOf(grid->FocusedNode(), 0);
            const QRect cell = grid->TreeList->visualRect(index);
            ASSERT_TRUE(cell.isValid());
            QTest::mouseDClick(grid->TreeList->viewport(), Qt::LeftButton, {}, cell.center());
            // Read inside the script, because the double click itself must set the result to OK.
            clicked = AForm->result() == mrOk;
        });
        TID id = wanted;
        EXPECT_TRUE(SelectRecordFormExecute(QStringLiteral("Pick"), Table, id));
        EXPECT_EQ(id, wanted == u"r2" ? QStringLiteral("r2") : QStringLiteral("r0"));
        EXPECT_TRUE(clicked) << "the double click clicked OK";
    }
    // The first record on show when asked.
    TGridForm form;
    form.Initialize(QStringLiteral("Pick"), Table, TGridFormData::CreateForSelectForm(), false, false);
    form.GridSubForm()->SetSelectedIDs({ QStringLiteral("r2") });
    // Selecting the first record on show overrides the r2 selected just before.
    form.SetSelectFirstRecord(true);
    form.show();
    EXPECT_EQ(form.GridSubForm()->SelectedIDs(), TIDs { QStringLiteral("r0") });
}

// The engine's selection hook opens the dialog.
TEST_F(GridFormTest, EngineHook)
{
    AddMany(2);
    // ASSERT stops the test here if the hook is not set, instead of calling an empty function.
    ASSERT_TRUE(bool(SelectRecordFormExecuteHook));
    TQelGridFormData data = TQelGridFormData::CreateForSelectForm();
    // MinWidth 780 is above the 460 minimum, so it becomes the dialog's width.
    data.MinWidth = 780;
    OnDialog<TGridForm>([&](TGridForm* AForm) {
        EXPECT_EQ(AForm->width(), 780);
        // Data for a single select form, passed through the engine hook, keeps gfoNoMultiSelect.
        EXPECT_TRUE(AForm->GridFormData().Options.Contains(gfoNoMultiSelect));
        AForm->GridSubForm()->SetSelectedIDs({ QStringLiteral("r1") });
        QTest::mouseClick(AForm->btOK, Qt::LeftButton);
    });
    TID id;
    EXPECT_TRUE(SelectRecordFormExecuteHook(QStringLiteral("Pick"), Table, id, data));
    EXPECT_EQ(id, QStringLiteral("r1"));
}

} // namespace
