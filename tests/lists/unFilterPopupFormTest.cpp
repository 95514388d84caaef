/*
 * Tests the filter popup form, which edits one grid filter over a list of fields. The tests cover
 * the kind chosen from the first field, the controls that kind shows, the date presets and their
 * hints, how typed bounds are read, the filters the form builds and shows back, and its use from
 * the fast filters bar and a grid header. The fixture opens a model database with a rooms table of
 * three records and a test table with one field of each class, and fixes Russian formats, the
 * program clock and a temporary work folder. Form is a QPointer, so a popup that frees itself on
 * close leaves it null. Most tests build a popup with Make, drive it with real clicks and keys,
 * and compare what ApplyFilterValues returns or the saved knot text.
 */
#include "lists/unFilterPopupForm.h"

#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuScheduler.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baButtonsControl.h"
#include "controls/baEdits.h"
#include "controls/baScreen.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unFastFiltersBar.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"
#include "model/ModelDataBaseSupport.h"
#include "model/ModelTestTables.h"
#include "model/unGen.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"
#include "support/ActiveLanguage.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using TFltRoomsTable = TNamesTestTable;

// One field of every class the popup tells apart.
class TFltTestTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFltTestTable"); }
    // Static so that CreateFields, which runs while the table is being created, can see the rooms
    // table. The fixture sets it before creating the test table.
    static inline TQelTable* RoomsTable = nullptr;

    TQelStringField* Text = nullptr;
    TQelStringField* Code = nullptr;
    TQelBooleanField* Flag = nullptr;
    TQelEnumField* Kind = nullptr;
    TQelIntegerField* Count = nullptr;
    TQelFloatField* Ratio = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelPercentField* Share = nullptr;
    TQelDateField* Day = nullptr;
    TQelDateField* Due = nullptr;
    TQelDateField* Birthday = nullptr;
    TQelTimeField* Hour = nullptr;
    TQelTableNameField* Target = nullptr;
    TQelRefField* RoomA = nullptr;
    TQelRefField* RoomB = nullptr;
    TQelRefsField* Rooms = nullptr;
    TQelRefField* Parent = nullptr;
    TQelUserDataFields* UserData = nullptr;
    TQelDateField* From = nullptr;
    TQelDateField* To = nullptr;

    // The period filter the grid told the table during the last fill.
    static inline const void* SeenPeriod = nullptr;
    // Stores the period filter at every read access check. The last test sets SeenPeriod to a
    // non-null marker first, so a null afterwards shows the check ran and saw no period.
    bool CurrentCheckReadAccess(bool ARaiseException, bool AForceDisabled) override
    {
        SeenPeriod = PeriodGridFilter();
        return TQelTable::CurrentCheckReadAccess(ARaiseException, AForceDisabled);
    }

protected:
    TFltTestTable() = default;
    void CreateFields() override
    {
        Text = AddStringField(QStringLiteral("Text"), QStringLiteral("Text"));
        Code = AddStringField(QStringLiteral("Code"), QStringLiteral("Code"), { foRequired });
        Flag = AddBooleanField(QStringLiteral("Flag"), QStringLiteral("Flag"));
        Kind = AddEnumField(QStringLiteral("Kind"), QStringLiteral("Kind"));
        Kind->Enum()->Add(1, 3, QStringLiteral("One"));
        Kind->Enum()->Add(2, -1, QStringLiteral("Two"), EnumItemOption(cioSeparatorBefore));
        Kind->Enum()->Add(3, -1, QStringLiteral("Old"), EnumItemOption(cioDeprecated));
        // Item 3 is marked deprecated and item 4 inactive, and the expected item bar
        // "One|-|Two|Five|-|Two or five" shows neither.
        Kind->Enum()->Add(4, -1, QStringLiteral("Off"))->SetActive(false);
        Kind->Enum()->Add(5, -1, QStringLiteral("Five"));
        // The union item has code 0 and stands for items 2 and 5.
        Kind->Enum()
            ->Add(0, -1, QStringLiteral("Two or five"), EnumItemOption(cioSeparatorBefore))
            ->SetUnion({ 2, 5 });
        // A separator on the first button is dropped.
        Count = AddIntegerField(QStringLiteral("Count"), QStringLiteral("Count"), {}, -100000, 100000000);
        Ratio = AddFloatField(QStringLiteral("Ratio"), QStringLiteral("Ratio"));
        Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Price"));
        Share = AddPercentField(QStringLiteral("Share"), QStringLiteral("Share"));
        // These date options choose the presets: Day allows the future, Due is not-past, future
        // and required, and Birthday folds over years.
        Day = AddDateField(QStringLiteral("Day"), QStringLiteral("Day"), { foDateFuture });
        Due = AddDateField(
            QStringLiteral("Due"), QStringLiteral("Due"), { foDateNotPast, foDateFuture, foRequired });
        Birthday = AddDateField(QStringLiteral("Birthday"), QStringLiteral("Birthday"), { foDateOverYears });
        Hour = AddTimeField(QStringLiteral("Hour"), QStringLiteral("Hour"));
        Target = AddTableNameField(QStringLiteral("Target"), QStringLiteral("Target"), nullptr);
        RoomA = AddRefField(QStringLiteral("RoomA"), QStringLiteral("Room A"), RoomsTable);
        RoomB = AddRefField(QStringLiteral("RoomB"), QStringLiteral("Room B"), RoomsTable);
        Rooms = AddRefsField(QStringLiteral("Rooms"), QStringLiteral("Rooms"), RoomsTable);
        // Parent refers back to the test table itself.
        Parent = AddRefField(QStringLiteral("Parent"), QStringLiteral("Parent"), this);
        UserData = AddUserDataFields(QStringLiteral("FltUD"));
        From
            = AddDateField(QStringLiteral("From"), QStringLiteral("From"), { foFilter, foDateIsPeriodStart });
        To = AddDateField(
            QStringLiteral("To"), QStringLiteral("To"), { foFilter, foDateIsPeriodFinish, foDateFuture });
        SetSortFieldsByDefault({ Code });
    }
};

// The text of the UI language.
QString L(const char16_t* AEnglish, const char16_t* ARussian)
{
    // Expected texts go through the same lookup as the program, so the checks hold in whichever UI
    // language is active.
    return GetLocalizedString({ AEnglish, ARussian });
}

// The captions of preset codes joined by "|", "-" for 0.
QString Presets(const std::vector<int>& ACodes)
{
    // For example, {30, 0, 70} gives the caption of 30, then "-", then the caption of 70.
    QStringList parts;
    for (int code : ACodes)
        parts << (code == 0 ? QStringLiteral("-") : PeriodKindCaption(code));
    return parts.join(u'|');
}

// Joins the captions of visible buttons with "|", writing "-" for each separator; hidden buttons
// are left out.
QString Captions(TButtonsControl* ABar)
{
    QStringList parts;
    TDifButtons& buttons = ABar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        if (buttons[i]->Visible())
            parts << (buttons[i]->Style() == bsSeparator ? QStringLiteral("-") : buttons[i]->Caption());
    return parts.join(u'|');
}

// Joins the captions of checked buttons, visible or not.
QString Down(TButtonsControl* ABar)
{
    QStringList parts;
    TDifButtons& buttons = ABar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        if (buttons[i]->Checked())
            parts << buttons[i]->Caption();
    return parts.join(u'|');
}

// Returns the first button with that caption, or null; ClickButton then fails its assertion
// instead of clicking nowhere.
TDifButton* ButtonByCaption(TButtonsControl* ABar, const QString& ACaption)
{
    TDifButtons& buttons = ABar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        if (buttons[i]->Caption() == ACaption)
            return buttons[i];
    return nullptr;
}

// A click in the middle of a button, as the user makes it.
void ClickButton(TButtonsControl* ABar, TDifButton* AButton, Qt::KeyboardModifiers AModifiers = {})
{
    // ASSERT in a void helper only leaves the helper, so the calling test goes on after a failure
    // here.
    ASSERT_NE(AButton, nullptr);
    const TRect& r = AButton->BoundsRect();
    QTest::mouseClick(
        ABar, Qt::LeftButton, AModifiers, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// A click on the row of the record AID in a shown grid, as the user makes it.
void ClickRow(TGridSubForm* AGrid, const TID& AID)
{
    TGridTreeList* tree = AGrid->TreeList;
    auto* model = static_cast<TGridModel*>(tree->model());
    int column = 0;
    // Skips leading hidden columns so the click lands on a visible cell. An empty cell rectangle
    // fails the test.
    while (column < model->columnCount() && tree->isColumnHidden(column))
        ++column;
    for (TGridNode* node : AGrid->AllNodes())
        if (AGrid->NodeID(node) == AID) {
            const QRect r = tree->visualRect(model->IndexOf(node, column));
            ASSERT_FALSE(r.isEmpty());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
            return;
        }
    // Reached only when no node carries the identifier.
    FAIL() << "no row for " << AID.toStdString();
}

// Types AText key by key (any characters, unlike QTest::keyClicks).
void Type(QWidget* AWidget, const QString& AText)
{
    for (const QChar c : AText)
        QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The Russian number and date formats: decimal comma, no-break space
// between thousands.
TFormatSettings RussianFormats()
{
    return TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
}

// Each test gets a fresh database, global module and Russian formats. TearDown frees Form and Grid
// before the tables' extra references are dropped and the database is closed.
class FilterPopupFormTest : public ModelDataBaseFixture
{
protected:
    void SetUp() override
    {
        ModelDataBaseFixture::SetUp();
        ASSERT_TRUE(Work.isValid());
        // One typed text gives one value on every computer.
        SetFormatSettings(RussianFormats());
        TGlobalParams params;
        params.Arguments = { QStringLiteral("WorkPath=") + Work.path() };
        GlobalModule = std::make_unique<TGlobal>(std::move(params));
        // Dates follow ProgramClock, whose day is 9 February 2024. The expected 01.02.2024 to
        // 29.02.2024 and the hint "9 February, Fri" both follow from it.
        SetDateTimeObject(&ProgramClock);
        SetApplicationSession(Session.get());
        ResetAppSettings();
        InstallModelTestHooks(&UserSession);
        Db = Open();
        Rooms = Db->CreateTable<TFltRoomsTable>(QStringLiteral("FR"), QStringLiteral("FltRooms"));
        // Must come before the test table is created, because its CreateFields reads it for the
        // three room references.
        TFltTestTable::RoomsTable = Rooms;
        Table = Db->CreateTable<TFltTestTable>(QStringLiteral("FT"), QStringLiteral("FltTest"));
        Db->UserDefined();
        // The extra reference on each table is dropped in TearDown before the database is reset.
        Rooms->IncRefCount();
        Table->IncRefCount();
        // The rooms are named "Room R1" to "Room R3", the names the reference tests compare
        // against.
        for (const char* id : { "R1", "R2", "R3" }) {
            Rooms->BeginUpdate();
            Rooms->AppendWithID(QLatin1String(id));
            Rooms->Name()->SetValue(QStringLiteral("Room ") + QLatin1String(id));
            Rooms->Post();
            Rooms->EndUpdate();
        }
    }
    void TearDown() override
    {
        // Deleting through the QPointer does nothing when the popup has already freed itself.
        delete Form.data();
        // The grid is freed before the tables and the database it shows.
        Grid.reset();
        Rooms->DecRefCount();
        Table->DecRefCount();
        Db.reset();
        ResetAppSettings();
        GlobalModule.reset();
        ResetFormatSettings();
        ModelDataBaseFixture::TearDown();
    }
    // Code is set to the identifier so the required field always has a value. Empty room arguments
    // leave those references unset.
    void Add(const TID& AID, const TID& ARoomA, const TID& ARoomB = TID(), const TIDs& ARooms = {})
    {
        Table->BeginUpdate();
        Table->AppendWithID(AID);
        Table->Code->SetValue(AID);
        if (!ARoomA.isEmpty())
            Table->RoomA->SetValue(ARoomA);
        if (!ARoomB.isEmpty())
            Table->RoomB->SetValue(ARoomB);
        if (!ARooms.empty())
            Table->Rooms->SetValue(ARooms);
        Table->Post();
        Table->EndUpdate();
    }
    // Keeps the popup in Form so TearDown frees it when a test does not. A test that deletes it
    // itself leaves Form null.
    TFilterPopupForm* Make(const std::vector<TQelField*>& AFields)
    {
        Form = new TFilterPopupForm(nullptr);
        Form->Initialize(AFields);
        return Form;
    }
    // The display names the embedded grid lists, sorted.
    QStringList GridNames()
    {
        QStringList names;
        TGridSubForm* grid = Form->GridSubForm();
        TQelTable* table = grid->Table();
        for (TGridNode* node : grid->AllNodes()) {
            TReadBracket read(table);
            if (table->Locate(grid->NodeID(node)))
                names << table->CurrentDisplayName();
            read.End();
        }
        names.sort();
        return names;
    }
    // Every change the popup reports.
    int Changes = 0;
    void Count(TFilterPopupForm* AForm)
    {
        // Replaces any earlier handler, so each form counts into the shared Changes field.
        AForm->OnFilterChange = [this](TFilterPopupForm*) { ++Changes; };
    }

    QTemporaryDir Work;
    std::unique_ptr<TGlobal> GlobalModule;
    TTestUserSession UserSession;
    std::unique_ptr<TQelDataBase> Db;
    TFltRoomsTable* Rooms = nullptr;
    TFltTestTable* Table = nullptr;
    QPointer<TFilterPopupForm> Form;
    std::unique_ptr<TGridSubForm> Grid;
};

TEST_F(FilterPopupFormTest, TheFirstFieldChoosesTheKindAndItsControls)
{
    // The user data fields take their kinds from this meta in the general values table. The last
    // five cases expect number, boolean, date, time and string popups for them.
    auto* general = static_cast<TGeneralValuesTable*>(Db->CheckTableCreated(&GeneralValuesTableSlot));
    ASSERT_NE(general, nullptr);
    general->SetValues(QStringLiteral("FltUD"),
        QStringLiteral("<UserDataMeta><Item1 Kind=\"3\" Caption=\"A\"/><Item2 Kind=\"4\" Caption=\"B\"/>"
                       "<Item3 Kind=\"7\" Caption=\"C\"/><Item4 Kind=\"8\" Caption=\"D\"/>"
                       "<Item5 Kind=\"0\" Caption=\"E\"/></UserDataMeta>"));
    // One record referring to R1, so the reference popups have something to list.
    Add(QStringLiteral("a"), QStringLiteral("R1"));
    struct TCase
    {
        TQelField* Field;
        TFilterKind Kind;
        bool EmptyBar;
        QString Items; // the item bar's captions when shown
    };
    // The required fields, Code and Due, and the boolean fields show no Empty / Not empty bar. The
    // enumeration shows only its active, non-deprecated items with their separators.
    const TCase cases[] = {
        { Table->Text, fkString, true, QString() },
        { Table->Code, fkString, false, QString() },
        { Table->Flag, fkBoolean, false, L(u"Yes|No", u"Да|Нет") },
        { Table->Kind, fkEnum, true, QStringLiteral("One|-|Two|Five|-|Two or five") },
        { Table->Count, fkNumber, true, QString() },
        { Table->Ratio, fkNumber, true, QString() },
        { Table->Price, fkNumber, true, QString() },
        { Table->Share, fkNumber, true, QString() },
        { Table->Day, fkDate, true, QString() },
        { Table->Due, fkDate, false, QString() },
        { Table->Hour, fkTime, true, QString() },
        { Table->Target, fkTableName, true, QString() },
        { Table->RoomA, fkRef, true, QString() },
        { Table->Rooms, fkRef, true, QString() },
        { Table->UserData->Fields(0), fkNumber, true, QString() },
        { Table->UserData->Fields(1), fkBoolean, false, L(u"Yes|No", u"Да|Нет") },
        { Table->UserData->Fields(2), fkDate, true, QString() },
        { Table->UserData->Fields(3), fkTime, true, QString() },
        { Table->UserData->Fields(4), fkString, true, QString() },
    };
    for (const TCase& c : cases) {
        TFilterPopupForm* form = Make({ c.Field });
        const QString name = c.Field->FieldName();
        EXPECT_EQ(form->Kind(), c.Kind) << name.toStdString();
        EXPECT_EQ(!form->bcEmptyNotEmpty->isHidden(), c.EmptyBar) << name.toStdString();
        if (!c.Items.isEmpty()) {
            EXPECT_EQ(Captions(form->bcItems), c.Items) << name.toStdString();
        }
        // Empty / Not empty is always the last control.
        if (c.EmptyBar) {
            // bottom() + 5 equal to the height leaves a 4-pixel margin below the empty bar.
            EXPECT_EQ(form->bcEmptyNotEmpty->geometry().bottom() + 5, form->height()) << name.toStdString();
        }
        // The form's height always equals the TotalHeight it computes.
        EXPECT_EQ(form->height(), form->TotalHeight()) << name.toStdString();
        switch (c.Kind) {
        case fkString:
            EXPECT_FALSE(form->ceText->isHidden());
            EXPECT_FALSE(form->pnTextOptions->isHidden());
            EXPECT_EQ(form->width(), 280);
            // String popups open in the contains mode.
            EXPECT_EQ(Down(form->bcStringMode), QStringLiteral("Содержит искомый текст"));
            break;
        case fkBoolean:
            EXPECT_GE(form->width(), 100);
            break;
        case fkNumber:
        case fkTime:
        case fkDate:
            EXPECT_FALSE(form->pnInterval->isHidden());
            // The bound editors use a font one point larger than their panel.
            EXPECT_EQ(form->ceFrom->font().pointSize(), form->pnInterval->font().pointSize() + 1);
            // Interval popups take their MaxWidth, which is wide enough to show the To editor
            // whole.
            EXPECT_EQ(form->width(), form->MaxWidth());
            EXPECT_GE(form->width(), form->pnInterval->x() + form->ceTo->geometry().right() + 1);
            break;
        case fkRef:
        case fkTableName:
            // Reference and table-name popups embed a read-only grid and are at least 440 wide.
            EXPECT_GE(form->width(), 440);
            ASSERT_NE(form->GridSubForm(), nullptr);
            EXPECT_TRUE(form->GridSubForm()->ReadOnly());
            break;
        default:
            break;
        }
        // Deleting directly also leaves Form null through the QPointer.
        delete form;
    }
    // Dates take their presets from the options; a user date has past and
    // future without year folding.
    EXPECT_EQ(
        Captions(Make({ Table->UserData->Fields(2) })->bcItems).split(u'|').first(), PeriodKindCaption(10));
    delete Form.data();
    // The mode bar shows the list-only modes for a reference list only.
    Make({ Table->RoomA });
    EXPECT_EQ(Captions(Form->bcArrayMode), L(u"Include|Exclude", u"Содержит|Не содержит"));
    delete Form.data();
    Make({ Table->Rooms });
    EXPECT_EQ(Captions(Form->bcArrayMode),
        L(u"Include|Include all|Equal|Exclude|Exclude all",
            u"Содержит|Содержит все|Равно|Не содержит|Не содержит все"));
}

TEST_F(FilterPopupFormTest, DatePresetsFollowPastFutureAndYearFolding)
{
    struct TCase
    {
        bool Past, Future, Folding;
        int First, Last;
        bool Around; // 29 and 31
    };
    // Past adds the codes before 30, future adds those after 60, and year folding moves the ends
    // from 10 and 88 to 15 and 83. 29 and 31 appear only when both are allowed.
    const TCase cases[] = {
        { true, true, false, 10, 88, true },
        { true, true, true, 15, 83, true },
        { false, true, false, 30, 88, false },
        { false, true, true, 30, 83, false },
        { true, false, false, 10, 60, false },
        { true, false, true, 15, 60, false },
        { false, false, false, 30, 60, false },
        { false, false, true, 30, 60, false },
    };
    for (const TCase& c : cases) {
        const std::vector<int> codes = FilterDatePresetCodes(c.Past, c.Future, c.Folding);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), c.First) << c.Past << c.Future << c.Folding;
        EXPECT_EQ(codes.back(), c.Last) << c.Past << c.Future << c.Folding;
        const bool around = std::find(codes.begin(), codes.end(), 29) != codes.end()
            || std::find(codes.begin(), codes.end(), 31) != codes.end();
        EXPECT_EQ(around, c.Around) << c.Past << c.Future << c.Folding;
    }
    // Not past: from "Today" on; separators before 30 (never first) and 70;
    // "Today" shows image 62.
    TFilterPopupForm* form = Make({ Table->Due });
    EXPECT_EQ(Captions(form->bcItems), Presets({ 30, 40, 50, 60, 0, 70, 71, 72, 73, 74, 78, 80, 83, 88 }));
    ASSERT_NE(ButtonByCaption(form->bcItems, PeriodKindCaption(30)), nullptr);
    EXPECT_EQ(ButtonByCaption(form->bcItems, PeriodKindCaption(30))->ImageIndex(), 62);
    // Item buttons draw their images from the 16-pixel list.
    auto* painter = dynamic_cast<TStyledPainter*>(form->bcItems->Painter());
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->Images(), GlobalModule->iml16());
    delete form;
    // Day allows past and future without folding, so it gets the full list from 10 to 88, with 29
    // and 31 on either side of 30.
    form = Make({ Table->Day });
    EXPECT_EQ(Captions(form->bcItems),
        Presets({ 10, 15, 18, 20, 24, 25, 26, 27, 28, 29, 0, 30, 31, 40, 50, 60, 0, 70, 71, 72, 73, 74, 78,
            80, 83, 88 }));
}

// Each preset shows its caption whole with its hint beside it, in either
// language: the popup is as wide as its longest line needs at the fonts
// they are drawn in.
TEST_F(FilterPopupFormTest, PresetCaptionsShowWholeBesideTheirHints)
{
    for (const uint16_t lang : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(lang);
        // Switches the UI language for this iteration only.
        const TActiveLanguage language(lang);
        TFilterPopupForm* form = Make({ Table->Day });
        form->show();
        auto* painter = dynamic_cast<TStyledPainter*>(form->bcItems->Painter());
        ASSERT_NE(painter, nullptr);
        ASSERT_NE(painter->Styler(), nullptr);
        // Widths are measured with the styler's font, the one the captions are drawn in.
        const QFontMetrics metrics(painter->Styler()->Font().ToQFont());
        TDifButtons& buttons = form->bcItems->Buttons();
        int checked = 0;
        for (int i = 0; i < buttons.Count(); ++i) {
            TDifButton* button = buttons[i];
            if (button->Style() == bsSeparator)
                continue;
            // The hint is built for the program's date with the program's own month and weekday
            // names.
            const QString hint = FilterDatePresetHint(int(button->Tag()), DateTimeToQDate(ProgramClockDate()),
                MonthNames(), MonthNamesGenitive(), ShortWeekDayNames());
            // The button's own size holds its padding, image and caption.
            const int needed = form->bcItems->GetButtonSize(button).X
                + (hint.isEmpty() ? 0 : metrics.horizontalAdvance(u' ') + metrics.horizontalAdvance(hint));
            EXPECT_GE(button->BoundsRect().Width(), needed) << button->Caption().toStdString();
            // The button must also end inside the control's contents, so room made for the hint
            // never runs past the bar.
            EXPECT_LE(button->BoundsRect().Right, form->bcItems->contentsRect().width());
            ++checked;
        }
        // The Day list has 26 entries, 2 of them separators, which leaves 24 buttons to check.
        EXPECT_EQ(checked, 24);
        // The form keeps a 4-pixel margin to the right of the item bar.
        EXPECT_EQ(form->bcItems->geometry().right() + 1 + 4, form->width());
        // When QUORVIN_PICTURES is set, it names a folder that receives a picture of each
        // language's popup.
        if (!qEnvironmentVariableIsEmpty("QUORVIN_PICTURES"))
            form->grab().save(QStringLiteral("%1/date-presets-%2.png")
                                  .arg(qEnvironmentVariable("QUORVIN_PICTURES"))
                                  .arg(lang));
        delete form;
    }
}

TEST_F(FilterPopupFormTest, PresetHintsNameTheDayInBothLanguages)
{
    const QDate day(2024, 2, 9); // a Friday
    const QStringList enMonths = QStringLiteral("January February March April May June July August September "
                                                "October November December")
                                     .split(u' ');
    // The English genitive names equal the plain ones; the Russian ones differ, which the day hint
    // shows.
    const QStringList enGenitive
        = QStringLiteral("January February March April May June July August September "
                         "October November December")
              .split(u' ');
    const QStringList enDays = QStringLiteral("Mon Tue Wed Thu Fri Sat Sun").split(u' ');
    const QStringList ruMonths = QStringLiteral("Январь Февраль Март Апрель Май Июнь Июль Август Сентябрь "
                                                "Октябрь Ноябрь Декабрь")
                                     .split(u' ');
    const QStringList ruGenitive
        = QStringLiteral("января февраля марта апреля мая июня июля августа сентября "
                         "октября ноября декабря")
              .split(u' ');
    const QStringList ruDays = QStringLiteral("Пн Вт Ср Чт Пт Сб Вс").split(u' ');
    struct TCase
    {
        int Code;
        const char16_t* English;
        const char16_t* Russian;
    };
    // Every expected hint is derived from 9 February 2024: a year, a month name, or the day with
    // its genitive month and short weekday. An empty expectation means no hint.
    const TCase cases[] = {
        { 10, u"2023", u"2023" },
        { 15, u"January", u"Январь" },
        { 30, u"9 February, Fri", u"9 февраля, Пт" },
        { 50, u"February", u"Февраль" },
        { 60, u"2024", u"2024" },
        { 83, u"March", u"Март" },
        { 88, u"2025", u"2025" },
        { 18, u"", u"" },
    };
    for (const TCase& c : cases) {
        // The lists passed in decide the language: the same code and day give the English or the
        // Russian text.
        EXPECT_EQ(
            FilterDatePresetHint(c.Code, day, enMonths, enGenitive, enDays), QString::fromUtf16(c.English));
        EXPECT_EQ(
            FilterDatePresetHint(c.Code, day, ruMonths, ruGenitive, ruDays), QString::fromUtf16(c.Russian));
    }
    // The program's own lists give the same text for the program's day.
    EXPECT_EQ(FilterDatePresetHint(30, DateTimeToQDate(ProgramClockDate()), MonthNames(),
                  MonthNamesGenitive(), ShortWeekDayNames()),
        GetLocalizedString({ u"9 February, Fri", u"9 февраля, Пт" }));
}

TEST_F(FilterPopupFormTest, BoundsReadAsTheProgramReadsTypedValues)
{
    // A number bound is read as every typed number of the program: blanks,
    // no-break spaces and the thousands separator of the settings go, "."
    // and "," both stand before the decimals; anything else is no bound.
    struct TCase
    {
        bool Russian;
        const char16_t* Text;
        bool Read;
        double Value;
    };
    // Under English settings the comma is the thousands separator and is dropped, so "1234,5"
    // reads as 12345. Under Russian settings "12,345" keeps the comma as the decimal sign and
    // reads as 12.345.
    const TCase cases[] = {
        { true, u"1 234,5", true, 1234.5 },
        { true, u"1234.5", true, 1234.5 },
        { true, u"1\u00a0234,5", true, 1234.5 },
        { true, u"-7", true, -7 },
        { true, u"0,0001", true, 0.0001 },
        { true, u"12,345", true, 12.345 },
        { true, u"1,234.5", false, 0 },
        { true, u"1.2.3", false, 0 },
        { true, u"abc", false, 0 },
        { true, u"12 руб.", false, 0 },
        { true, u"   ", false, 0 },
        { false, u"1,234.5", true, 1234.5 },
        { false, u"1 234.5", true, 1234.5 },
        { false, u"1234,5", true, 12345 },
        { false, u"-0.25", true, -0.25 },
    };
    const TFormatSettings english
        = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        SetFormatSettings(c.Russian ? RussianFormats() : english);
        // A fresh popup for each case, so no earlier text stays in the editor.
        TFilterPopupForm* form = Make({ Table->Ratio });
        form->show();
        // Typed key by key so the no-break space reaches the editor.
        Type(form->ceFrom, text);
        ASSERT_EQ(form->ceFrom->Text(), text);
        // The returned filter belongs to the caller. It is null when no bound reads.
        std::unique_ptr<TGridFilter> filter(form->ApplyFilterValues());
        auto* interval = dynamic_cast<TValueIntervalGridFilter*>(filter.get());
        EXPECT_EQ(interval != nullptr, c.Read) << text.toStdString() << (c.Russian ? " ru" : " en");
        if (interval && c.Read) {
            EXPECT_DOUBLE_EQ(interval->ValueFrom().AsDouble(), c.Value) << text.toStdString();
            EXPECT_TRUE(interval->ValueTo().IsEmptyOrNull());
        }
        // A shown bound is written as the user types it and reads back.
        if (interval) {
            delete form;
            form = Make({ Table->Ratio });
            // Showing the read filter in a fresh popup and reading it again must give the same
            // From value, so the shown text parses back under the same settings.
            form->ShowFilterValues(interval);
            std::unique_ptr<TGridFilter> again(form->ApplyFilterValues());
            auto* read = dynamic_cast<TValueIntervalGridFilter*>(again.get());
            ASSERT_NE(read, nullptr) << form->ceFrom->Text().toStdString();
            EXPECT_DOUBLE_EQ(read->ValueFrom().AsDouble(), interval->ValueFrom().AsDouble());
        }
        delete form;
    }
    // Russian settings are restored for the rest of the test, since the loop ends on an English
    // case.
    SetFormatSettings(RussianFormats());

    // Integer, float and money fields take the same interval; the bounds
    // hold on both ends, amounts compare in currency units.
    Table->BeginUpdate();
    struct TRecord
    {
        const char* ID;
        int Count;
        double Value;
    };
    // Three records around 1234.5: low below it, in on it, and high 0.01 above it. Their counts
    // are 1233, 1234 and 1235.
    for (const TRecord& r : { TRecord { "low", 1233, 1234.0 }, TRecord { "in", 1234, 1234.5 },
             TRecord { "high", 1235, 1234.51 } }) {
        const double value = r.Value;
        Table->AppendWithID(QLatin1String(r.ID));
        Table->Code->SetValue(QLatin1String(r.ID));
        Table->Count->SetAsVariant(Variant(r.Count));
        Table->Ratio->SetAsVariant(Variant(value));
        Table->Price->SetAsVariant(Variant(value));
        Table->Post();
    }
    Table->EndUpdate();
    struct TFieldCase
    {
        TQelField* Field;
        const char16_t* From;
        const char16_t* To;
        const char* Passing;
    };
    // From 1 233,5 on Count passes 1234 and 1235 but not 1233. To 1 234,50 on Price keeps 1234.0
    // and 1234.5. From 1234,505 passes only 1234.51, so the fourth decimal counts.
    const TFieldCase fieldCases[] = {
        { Table->Count, u"1 234", u"1234", "in" },
        { Table->Count, u"1 233,5", u"", "in high" },
        { Table->Ratio, u"1 234,5", u"1234.5", "in" },
        { Table->Price, u"1 234,5", u"1234.5", "in" },
        { Table->Price, u"", u"1 234,50", "low in" },
        { Table->Price, u"1234,505", u"", "high" },
    };
    for (const TFieldCase& c : fieldCases) {
        TFilterPopupForm* form = Make({ c.Field });
        ASSERT_EQ(form->Kind(), fkNumber);
        form->show();
        Type(form->ceFrom, QString::fromUtf16(c.From));
        Type(form->ceTo, QString::fromUtf16(c.To));
        TOwnedPtr<TGridFilter> filter(form->ApplyFilterValues());
        ASSERT_NE(filter, nullptr);
        // The popup's filter carries no fields, so the field is bound before the filter goes into
        // a list.
        filter->SetField(c.Field);
        TOwnedPtr<TGridFilters> filters = New<TGridFilters>();
        filters->SetTable(Table);
        filters->Append(std::move(filter));
        QStringList passing;
        TReadBracket read(Table);
        for (const char* id : { "low", "in", "high" })
            if (Table->Locate(QLatin1String(id)) && filters->CurrentAccepted())
                passing << QLatin1String(id);
        read.End();
        EXPECT_EQ(passing.join(u' '), QLatin1String(c.Passing))
            << c.Field->FieldName().toStdString() << " " << QString::fromUtf16(c.From).toStdString();
        delete form;
    }

    // A time bound counts only once it reads as a time: a half-typed one
    // is no bound (and no error on the way).
    TFilterPopupForm* form = Make({ Table->Hour });
    form->show();
    // One digit in the masked time editor is not yet a time. Reading it must neither throw nor
    // give a bound.
    QTest::keyClicks(form->ceFrom, QStringLiteral("1"));
    std::unique_ptr<TGridFilter> time;
    EXPECT_NO_THROW(time.reset(form->ApplyFilterValues()));
    EXPECT_EQ(time, nullptr) << form->ceFrom->Text().toStdString();
    // With 1030 typed the text reads as 10:30, which is 10.5 / 24 of a day.
    QTest::keyClicks(form->ceFrom, QStringLiteral("030"));
    time.reset(form->ApplyFilterValues());
    auto* interval = dynamic_cast<TTimeGridFilter*>(time.get());
    ASSERT_NE(interval, nullptr) << form->ceFrom->Text().toStdString();
    EXPECT_DOUBLE_EQ(interval->ValueFrom().AsDouble(), 10.5 / 24);
    EXPECT_TRUE(interval->ValueTo().IsEmptyOrNull());
    // A single digit in To gives no upper bound, while From stays as it was.
    QTest::keyClicks(form->ceTo, QStringLiteral("9"));
    time.reset(form->ApplyFilterValues());
    interval = dynamic_cast<TTimeGridFilter*>(time.get());
    ASSERT_NE(interval, nullptr);
    EXPECT_TRUE(interval->ValueTo().IsEmptyOrNull());
    // Nor is a minute with one digit left ("10:3_" is not 10:03).
    form->ceFrom->SetText(QStringLiteral("10:3"));
    // The mask pads the short minute with a space, and that must not be read as 10:03.
    ASSERT_EQ(form->ceFrom->Text(), QStringLiteral("10:3 "));
    time.reset(form->ApplyFilterValues());
    interval = dynamic_cast<TTimeGridFilter*>(time.get());
    EXPECT_TRUE(interval == nullptr || interval->ValueFrom().IsEmptyOrNull())
        << interval->ValueFrom().AsDouble() * 24 * 60 << " minutes";
}

// A time typed whole that is no time ("25:99") is refused with the time
// editor's message, as a date typed whole that is no date is with the date
// editor's; neither counts as a bound, and a half-typed one says nothing.
TEST_F(FilterPopupFormTest, AWrongTimeOrDateTypedWholeIsRefusedWithItsMessage)
{
    struct TCase
    {
        uint16_t Language;
        TQelField* Field;
        const char* Typed;
        const char16_t* Message;
    };
    const TCase cases[] = {
        { LangEnglishUS, Table->Hour, "2599", u"The time is not valid: \"25:99\"." },
        { LangRussian, Table->Hour, "2599", u"Некорректный ввод времени: \"25:99\"." },
        { LangEnglishUS, Table->Day, "32132025", u"\"32.13.2025\" is not a date." },
        { LangRussian, Table->Day, "32132025", u"Не удается преобразовать текст \"32.13.2025\" в дату." },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const TActiveLanguage language(c.Language);
        TFilterPopupForm* form = Make({ c.Field });
        form->show();
        // The cursor goes to the start so the digits fill the mask from its first position.
        form->ceFrom->setFocus();
        form->ceFrom->setCursorPosition(0);
        // The balloon is cleared first, so the checks below see only what this typing shows.
        MessageBalloonHint()->ShowMessage(QString(), QString());
        const QString typed = QString::fromLatin1(c.Typed);
        // Half-typed: nothing said yet.
        QTest::keyClicks(form->ceFrom, typed.left(1));
        EXPECT_TRUE(MessageBalloonHint()->Text().trimmed().isEmpty())
            << MessageBalloonHint()->Text().toStdString();
        // The remaining digits complete the mask, and only then is the text checked and refused.
        QTest::keyClicks(form->ceFrom, typed.mid(1));
        EXPECT_EQ(
            MessageBalloonHint()->Text().trimmed().toStdString(), QString::fromUtf16(c.Message).toStdString())
            << form->ceFrom->Text().toStdString();
        std::unique_ptr<TGridFilter> filter(form->ApplyFilterValues());
        EXPECT_EQ(filter, nullptr) << "no bound";
        // A right one is taken without a word.
        MessageBalloonHint()->ShowMessage(QString(), QString());
        form->ceFrom->SetText(
            c.Field == Table->Hour ? QStringLiteral("10:30") : QStringLiteral("12.03.2025"));
        EXPECT_TRUE(MessageBalloonHint()->Text().trimmed().isEmpty());
        // Hidden so the balloon does not carry over into the next case.
        MessageBalloonHint()->hide();
        filter.reset(form->ApplyFilterValues());
        EXPECT_NE(filter, nullptr);
        delete form;
    }
    // The case box's hint names capital and small letters.
    const TActiveLanguage russian(LangRussian);
    TFilterPopupForm* form = Make({ Table->Text });
    EXPECT_EQ(form->cbCaseSensitive->toolTip().toStdString(), "Различать заглавные и строчные буквы");
}

TEST_F(FilterPopupFormTest, UserActionsFollowTheRules)
{
    // Enumerations: a plain click leaves one item down, Ctrl adds.
    TFilterPopupForm* form = Make({ Table->Kind });
    Count(form);
    form->show();
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, QStringLiteral("One")));
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, QStringLiteral("Two")));
    EXPECT_EQ(Down(form->bcItems), QStringLiteral("Two"));
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, QStringLiteral("Five")), Qt::ControlModifier);
    EXPECT_EQ(Down(form->bcItems), QStringLiteral("Two|Five"));
    // Three clicks, three reported changes: each click reports once, including the one that put
    // Two down in place of One.
    EXPECT_EQ(Changes, 3);
    // Empty clears the items; an item puts Empty up again.
    ClickButton(form->bcEmptyNotEmpty, form->bcEmptyNotEmpty->Buttons()[0]);
    EXPECT_EQ(Down(form->bcItems), QString());
    std::unique_ptr<TGridFilter> filter(form->ApplyFilterValues());
    EXPECT_NE(dynamic_cast<TEmptyGridFilter*>(filter.get()), nullptr);
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, QStringLiteral("One")));
    EXPECT_EQ(Down(form->bcEmptyNotEmpty), QString());
    delete form;

    // Dates: a preset writes both bounds; typing makes the period custom.
    form = Make({ Table->Day });
    form->show();
    // On 9 February 2024 preset 50 fills both bounds with the first and last days of February, the
    // 29th in this leap year.
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, PeriodKindCaption(50)));
    EXPECT_EQ(form->DateFastFilter(), 50);
    EXPECT_EQ(form->ceFrom->Text(), QStringLiteral("01.02.2024"));
    EXPECT_EQ(form->ceTo->Text(), QStringLiteral("29.02.2024"));
    filter.reset(form->ApplyFilterValues());
    auto* date = dynamic_cast<TDateGridFilter*>(filter.get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->DateFastFilter(), 50);
    form->ceTo->selectAll();
    // Typing an end date drops the preset: DateFastFilter falls to 0, no preset stays down, and
    // the filter carries a custom period.
    QTest::keyClicks(form->ceTo, QStringLiteral("15022024"));
    EXPECT_EQ(form->DateFastFilter(), 0);
    EXPECT_EQ(Down(form->bcItems), QString());
    filter.reset(form->ApplyFilterValues());
    date = dynamic_cast<TDateGridFilter*>(filter.get());
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->DateFastFilter(), 0);
    EXPECT_EQ(date->Period().Start, EncodeDate(2024, 2, 1));
    EXPECT_EQ(date->Period().Finish, EncodeDate(2024, 2, 15));
    // An open bound stays empty; a preset going up forgets it.
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, PeriodKindCaption(31)));
    EXPECT_EQ(form->ceFrom->Text(), QStringLiteral("09.02.2024"));
    EXPECT_FALSE(ContainsDigits(form->ceTo->Text()));
    // A second click on the preset that is down raises it, and the preset is forgotten.
    ClickButton(form->bcItems, ButtonByCaption(form->bcItems, PeriodKindCaption(31)));
    EXPECT_EQ(form->DateFastFilter(), 0);
    // Clearing every input gives no filter.
    form->ceFrom->SetText(QString());
    form->ceTo->SetText(QString());
    EXPECT_EQ(form->ApplyFilterValues(), nullptr);
    delete form;

    // Numbers: blanks and either separator read the same.
    form = Make({ Table->Price });
    form->show();
    QTest::keyClicks(form->ceFrom, QStringLiteral("1 234,5"));
    QTest::keyClicks(form->ceTo, QStringLiteral("1234.5"));
    filter.reset(form->ApplyFilterValues());
    auto* interval = dynamic_cast<TValueIntervalGridFilter*>(filter.get());
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->ValueFrom().AsDouble(), 1234.5);
    EXPECT_EQ(interval->ValueTo().AsDouble(), 1234.5);
    // "Not empty" clears the bounds and takes the focus away.
    form->ceFrom->setFocus();
    ClickButton(form->bcEmptyNotEmpty, form->bcEmptyNotEmpty->Buttons()[1]);
    EXPECT_TRUE(form->ceFrom->Text().isEmpty());
    EXPECT_FALSE(form->ceFrom->hasFocus());
    filter.reset(form->ApplyFilterValues());
    EXPECT_NE(dynamic_cast<TNotEmptyGridFilter*>(filter.get()), nullptr);
    // Typing puts Empty / Not empty up again; unreadable bounds give none.
    QTest::keyClicks(form->ceFrom, QStringLiteral("abc"));
    EXPECT_EQ(Down(form->bcEmptyNotEmpty), QString());
    EXPECT_EQ(form->ApplyFilterValues(), nullptr);
    delete form;

    // Text: Esc closes, raising OnHiding once, and the form frees itself.
    form = Make({ Table->Text });
    int hidings = 0;
    form->OnHiding = [&](TFilterPopupForm*) { ++hidings; };
    // Popup shows the form at the given screen point. Focus goes to the text editor unless the
    // platform gives focus to no widget at all.
    form->Popup(10, 10);
    EXPECT_TRUE(form->ceText->hasFocus() || QApplication::focusWidget() == nullptr);
    QTest::keyClick(form, Qt::Key_Escape);
    // The popup frees itself through a deferred delete, so posted deletes are processed before
    // OnHiding and Form are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(hidings, 1);
    EXPECT_TRUE(Form.isNull());
}

TEST_F(FilterPopupFormTest, ShownFiltersReadBackUnchanged)
{
    // Record a refers to R1 and lists R1 and R2, b refers to R2 and lists R3, and c sets only
    // RoomB, to R3.
    Add(QStringLiteral("a"), QStringLiteral("R1"), QString(), { QStringLiteral("R1"), QStringLiteral("R2") });
    Add(QStringLiteral("b"), QStringLiteral("R2"), QString(), { QStringLiteral("R3") });
    Add(QStringLiteral("c"), QString(), QStringLiteral("R3"));
    // Rooms logs changes so that it counts among the tables the table-name popup lists.
    Rooms->SetLogChanges(true);
    // The general settings table stands for itself and the general values
    // table (when it is listed at all: only tables that log changes are).
    TQelTable* gen = Db->CheckTableCreated(&GenTableSlot);
    TQelTable* values = Db->CheckTableCreated(&GeneralValuesTableSlot);
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(values, nullptr);
    gen->SetLogChanges(true);
    // The expected text for the general settings case: both table names separated by a space.
    const QString general = gen->TableName() + u' ' + values->TableName();
    struct TCase
    {
        const char* Name;
        std::vector<TQelField*> Fields;
        std::function<TGridFilter*()> Make;
    };
    // Builds a string filter with the given options; the caller owns the result.
    auto text = [](const QString& AText, TStringGridFilterOptions AOptions) {
        auto f = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
        f->SetText(AText);
        f->SetOptions(AOptions);
        return f.release();
    };
    // Builds a reference filter in the given mode; the caller owns the result.
    auto refs = [](const TIDs& AIDs, TArrayGridFilterMode AMode) {
        auto f = TGridFilter::CreateEx<TRefGridFilter>(gfkUser);
        f->SetIDs(AIDs);
        f->SetMode(AMode);
        return f.release();
    };
    const TCase cases[] = {
        { "text", { Table->Text },
            [&] {
                return text(QStringLiteral("ab cd"), { sgfoCaseSensitive, sgfoContainsAllWords });
            } },
        { "any words", { Table->Text }, [&] { return text(QStringLiteral("x"), { sgfoContainsAnyWords }); } },
        { "full", { Table->Text }, [&] { return text(QStringLiteral("x"), { sgfoFullValue }); } },
        { "empty", { Table->Text },
            [] { return TGridFilter::CreateEx<TEmptyGridFilter>(gfkUser).release(); } },
        { "not empty", { Table->Day },
            [] { return TGridFilter::CreateEx<TNotEmptyGridFilter>(gfkUser).release(); } },
        { "no", { Table->Flag },
            [] {
                auto f = TGridFilter::CreateEx<TBooleanGridFilter>(gfkUser);
                f->SetValue(false);
                return f.release();
            } },
        { "yes", { Table->Flag },
            [] {
                auto f = TGridFilter::CreateEx<TBooleanGridFilter>(gfkUser);
                f->SetValue(true);
                return f.release();
            } },
        { "enum with union", { Table->Kind },
            [] {
                auto f = TGridFilter::CreateEx<TEnumGridFilter>(gfkUser);
                f->SetValues({ 1, 2, 5 });
                return f.release();
            } },
        { "number", { Table->Ratio },
            [] {
                auto f = TGridFilter::CreateEx<TValueIntervalGridFilter>(gfkUser);
                f->SetValueFrom(Variant(-2.5));
                return f.release();
            } },
        { "integer", { Table->Count },
            [] {
                auto f = TGridFilter::CreateEx<TValueIntervalGridFilter>(gfkUser);
                f->SetValueFrom(Variant(10.0));
                f->SetValueTo(Variant(1234567.0));
                return f.release();
            } },
        { "money", { Table->Price },
            [] {
                auto f = TGridFilter::CreateEx<TValueIntervalGridFilter>(gfkUser);
                f->SetValueTo(Variant(0.0005));
                return f.release();
            } },
        { "preset", { Table->Day },
            [] {
                auto f = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
                f->SetDateFastFilter(27);
                return f.release();
            } },
        { "period", { Table->Day },
            [] {
                auto f = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
                // A zero bound is open. Here the period has no finish, and the "date up to" case
                // below has no start.
                f->SetCustomPeriod(MakeDatePeriod(EncodeDate(2023, 12, 31), 0));
                return f.release();
            } },
        { "time", { Table->Hour },
            [] {
                auto f = TGridFilter::CreateEx<TTimeGridFilter>(gfkUser);
                // Times are fractions of a day: 9.5 / 24 is 09:30 and 18.0 / 24 is 18:00.
                f->SetValueFrom(Variant::FromDate(9.5 / 24));
                f->SetValueTo(Variant::FromDate(18.0 / 24));
                return f.release();
            } },
        { "reference", { Table->RoomA },
            [] {
                auto f = TGridFilter::CreateEx<TRefGridFilter>(gfkUser);
                f->SetIDs({ QStringLiteral("R2") });
                f->SetMode(agfmExclude);
                return f.release();
            } },
        { "reference list", { Table->Rooms },
            [] {
                auto f = TGridFilter::CreateEx<TRefGridFilter>(gfkUser);
                f->SetIDs({ QStringLiteral("R1"), QStringLiteral("R3") });
                f->SetMode(agfmIncludeAll);
                return f.release();
            } },
        { "reference include", { Table->RoomA },
            [&] { return refs({ QStringLiteral("R1") }, agfmInclude); } },
        { "reference list include", { Table->Rooms },
            [&] { return refs({ QStringLiteral("R2") }, agfmInclude); } },
        { "reference list equal", { Table->Rooms },
            [&] {
                return refs({ QStringLiteral("R1"), QStringLiteral("R2") }, agfmEqual);
            } },
        { "reference list exclude", { Table->Rooms },
            [&] { return refs({ QStringLiteral("R3") }, agfmExclude); } },
        { "reference list exclude all", { Table->Rooms },
            [&] {
                return refs({ QStringLiteral("R1"), QStringLiteral("R2") }, agfmExcludeAll);
            } },
        { "several references", { Table->RoomA, Table->RoomB },
            [&] {
                return refs({ QStringLiteral("R2"), QStringLiteral("R3") }, agfmExclude);
            } },
        { "references not empty", { Table->RoomA },
            [] { return TGridFilter::CreateEx<TNotEmptyGridFilter>(gfkUser).release(); } },
        { "enum one", { Table->Kind },
            [] {
                auto f = TGridFilter::CreateEx<TEnumGridFilter>(gfkUser);
                f->SetValues({ 2 });
                return f.release();
            } },
        { "enum empty", { Table->Kind },
            [] { return TGridFilter::CreateEx<TEmptyGridFilter>(gfkUser).release(); } },
        { "both dates", { Table->Day },
            [] {
                auto f = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
                f->SetCustomPeriod(MakeDatePeriod(EncodeDate(2024, 2, 29), EncodeDate(2025, 1, 1)));
                return f.release();
            } },
        { "date up to", { Table->Day },
            [] {
                auto f = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
                f->SetCustomPeriod(MakeDatePeriod(0, EncodeDate(2024, 3, 1)));
                return f.release();
            } },
        { "open preset", { Table->Day },
            [] {
                auto f = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
                f->SetDateFastFilter(31);
                return f.release();
            } },
        { "time up to", { Table->Hour },
            [] {
                auto f = TGridFilter::CreateEx<TTimeGridFilter>(gfkUser);
                f->SetValueTo(Variant::FromDate(23.5 / 24));
                return f.release();
            } },
        { "table name", { Table->Target },
            [&] {
                return text(QStringLiteral("FltRooms"), { sgfoCaseSensitive, sgfoFullValue, sgfoNoEE });
            } },
        { "general settings", { Table->Target },
            [&] {
                return text(general, { sgfoCaseSensitive, sgfoContainsAnyWords, sgfoNoEE });
            } },
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TGridFilter> shown(c.Make());
        TFilterPopupForm* form = Make(c.Fields);
        form->show();
        int changes = 0;
        form->OnFilterChange = [&](TFilterPopupForm*) { ++changes; };
        form->ShowFilterValues(shown.get());
        // Showing a filter is no change of the user's, so OnFilterChange must not fire.
        EXPECT_EQ(changes, 0) << c.Name;
        std::unique_ptr<TGridFilter> read(form->ApplyFilterValues());
        ASSERT_NE(read, nullptr) << c.Name;
        EXPECT_EQ(read->ClassName(), shown->ClassName()) << c.Name;
        EXPECT_EQ(read->Kind(), gfkUser) << c.Name;
        // The read filter carries no fields, just as the bounds test binds one with SetField
        // before use.
        EXPECT_TRUE(read->Fields().empty()) << c.Name;
        // Identifiers compare as sets.
        if (auto* ref = dynamic_cast<TRefGridFilter*>(read.get())) {
            TIDs ids = ref->IDs();
            std::sort(ids.begin(), ids.end());
            ref->SetIDs({});
            ref->SetIDs(ids);
        }
        // Both filters are saved under the same root name, so equal texts mean equal settings.
        TOwnedPtr<TKnot> a = TKnot::CreateEx(QStringLiteral("F"));
        TOwnedPtr<TKnot> b = TKnot::CreateEx(QStringLiteral("F"));
        shown->Save(a.get());
        read->Save(b.get());
        EXPECT_EQ(b->AsText(), a->AsText()) << c.Name;
        delete form;
    }
}

TEST_F(FilterPopupFormTest, DroppingThePopupKeepsTheShownFilter)
{
    // The callers show the filter, bind OnFilterChange, then drop the
    // popup: focusing the embedded grid is no change of the user's, and an
    // "Empty" shown stays down.
    Add(QStringLiteral("a"), QStringLiteral("R1"), QStringLiteral("R3"));
    Add(QStringLiteral("b"), QStringLiteral("R2"));
    Rooms->SetLogChanges(true);
    auto empty = [] { return TGridFilter::CreateEx<TEmptyGridFilter>(gfkUser).release(); };
    auto room = [] {
        auto f = TGridFilter::CreateEx<TRefGridFilter>(gfkUser);
        f->SetIDs({ QStringLiteral("R2") });
        return f.release();
    };
    struct TCase
    {
        const char* Name;
        std::vector<TQelField*> Fields;
        std::function<TGridFilter*()> Make;
    };
    const TCase cases[] = {
        { "reference, empty", { Table->RoomA }, empty },
        { "reference, a room", { Table->RoomA }, room },
        { "several references, empty", { Table->RoomA, Table->RoomB }, empty },
        { "several references, a room", { Table->RoomA, Table->RoomB }, room },
        { "table name, empty", { Table->Target }, empty },
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TGridFilter> shown(c.Make());
        TFilterPopupForm* form = Make(c.Fields);
        form->ShowFilterValues(shown.get());
        Changes = 0;
        Count(form);
        form->Popup(10, 10);
        // Processing events lets focus move into the embedded grid, and the count must still be 0
        // afterwards.
        QApplication::processEvents();
        EXPECT_EQ(Changes, 0) << c.Name;
        std::unique_ptr<TGridFilter> read(form->ApplyFilterValues());
        ASSERT_NE(read, nullptr) << c.Name;
        // Comparing classes is enough to show that a shown Empty filter still reads as Empty with
        // the popup up.
        EXPECT_EQ(read->ClassName(), shown->ClassName()) << c.Name;
        delete form;
    }
}

TEST_F(FilterPopupFormTest, ReferencesListOnlyReferredRecords)
{
    // R3 is referred to by nobody; "gone" does not exist.
    Add(QStringLiteral("a"), QStringLiteral("R1"), QStringLiteral("gone"));
    Add(QStringLiteral("b"), QStringLiteral("R2"), QStringLiteral("R1"));
    Make({ Table->RoomA });
    // Only rooms that RoomA refers to are listed; R3 and the missing "gone" are left out.
    EXPECT_EQ(GridNames(), (QStringList { "Room R1", "Room R2" }));
    // Shown, it chooses nothing by itself.
    Form->Popup(0, 0);
    EXPECT_TRUE(Form->GridSubForm()->SelectedIDs().empty());
    EXPECT_EQ(Form->ApplyFilterValues(), nullptr);
    EXPECT_EQ(Form->GridSubForm()->Table(), Rooms);
    EXPECT_TRUE(Form->GridSubForm()->ReadOnly());
    delete Form.data();
    // The referenced table walked (it is smaller than the referring one).
    for (int i = 0; i < 4; ++i)
        Add(QStringLiteral("c%1").arg(i), QStringLiteral("R2"));
    // Four more records referring to R2 make the referring table larger than the rooms table, and
    // the list stays the same.
    Make({ Table->RoomA });
    EXPECT_EQ(GridNames(), (QStringList { "Room R1", "Room R2" }));
    delete Form.data();
    // One field: a missing record is not listed.
    Make({ Table->RoomB });
    EXPECT_EQ(GridNames(), (QStringList { "Room R1" }));
    delete Form.data();
    // Several fields: one record per identifier, a missing one named so.
    Make({ Table->RoomA, Table->RoomB });
    // With more than one field the popup lists an aggregated table instead of the rooms table.
    ASSERT_NE(Form->AggregatedRefsTable(), nullptr);
    // Across both fields a and b refer to R1, "gone", R2 and R1 again; the repeated R1 gives one
    // row.
    EXPECT_EQ(GridNames(),
        (QStringList { L(u"(record not found)", u"(запись не найдена)"), "Room R1", "Room R2" }));
    // Choosing a row states the filter; the mode bar shows Include.
    Form->show();
    Count(Form);
    // Choosing the missing identifier still makes a filter, and the choice counts as exactly one
    // change.
    Form->GridSubForm()->SetSelectedIDs({ QStringLiteral("gone") });
    EXPECT_EQ(Changes, 1);
    std::unique_ptr<TGridFilter> filter(Form->ApplyFilterValues());
    auto* ref = dynamic_cast<TRefGridFilter*>(filter.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->IDs(), TIDs { QStringLiteral("gone") });
    EXPECT_EQ(ref->Mode(), agfmInclude);
}

TEST_F(FilterPopupFormTest, EveryKindDrawsItself)
{
    Add(QStringLiteral("a"), QStringLiteral("R1"));
    // QUORVIN_GRAB_DIR keeps the pictures for a person to look at.
    const QString folder = qEnvironmentVariableIsSet("QUORVIN_GRAB_DIR")
        ? qEnvironmentVariable("QUORVIN_GRAB_DIR")
        : Work.filePath(QStringLiteral("grabs"));
    QDir().mkpath(folder);
    for (TQelField* field : std::vector<TQelField*> { Table->Text, Table->Flag, Table->Kind, Table->Price,
             Table->Day, Table->Hour, Table->RoomA, Table->Target }) {
        TFilterPopupForm* form = Make({ field });
        // Each popup is shown, grabbed, saved under its field name and closed; closing frees it
        // once deferred deletes run.
        form->Popup(0, 0);
        const QImage image = form->grab().toImage();
        EXPECT_EQ(image.size(), form->size()) << field->FieldName().toStdString();
        EXPECT_TRUE(image.save(folder + u'/' + field->FieldName() + QStringLiteral(".png")));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(Form.isNull());
    }

    // The face colour lightened by 15; a thin border only without a visual
    // style.
    const QColor face = TColorToQColor(DarkenColor(StyleColorToRGB(clBtnFace), -15));
    // The current style is saved here and restored after the loop, so later tests see it
    // unchanged.
    const uint8_t style = Style();
    for (const uint8_t s : { uint8_t(0), uint8_t(1) }) {
        SetStyle(s);
        TFilterPopupForm* form = Make({ Table->Flag });
        form->Popup(0, 0);
        const QImage image = form->grab().toImage();
        EXPECT_EQ(form->palette().color(QPalette::Window), face);
        const QColor corner = image.pixelColor(0, 0);
        // The corner pixel tells the two apart: shadow colour for style 0, face colour for style
        // 1.
        if (s == 0) {
            EXPECT_EQ(corner, TColorToQColor(StyleColorToRGB(clBtnShadow)));
        } else {
            EXPECT_EQ(corner, face);
        }
        delete form;
    }
    SetStyle(style);
}

TEST_F(FilterPopupFormTest, TheGridHeaderButtonFiltersItsColumn)
{
    // The manual scheduler replaces the timers, so the delayed refill runs only when the test
    // advances time.
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    Add(QStringLiteral("a"), QStringLiteral("R1"));
    Add(QStringLiteral("b"), QStringLiteral("R2"));
    Add(QStringLiteral("c"), QStringLiteral("R1"));
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(900, 500);
    Grid->Initialize(Table, { gfoWaitForRecordsFilled });
    Grid->show();
    Grid->SetFormShowing(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get()));
    TGridColumn* column = Grid->FieldToColumn(Table->RoomA);
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(column->Visible);
    const int logical = Grid->ColumnIndex(column);
    QHeaderView* header = Grid->Header();
    // right is the column's right edge in viewport coordinates; the clicks below are measured back
    // from it.
    const int right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
    const int y = header->height() / 2;
    EXPECT_EQ(Grid->NodeCount(), 3);

    // A click at R-10 drops the popup below the header at the button.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(right - 10, y));
    auto* form = qobject_cast<TFilterPopupForm*>(Grid->FilterPopupForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Grid->FilterPopupColumn(), column);
    EXPECT_EQ(form->Kind(), fkRef);
    // The popup's corner is 22 pixels left of the column's right edge at the header's bottom,
    // clamped to the monitor like the bar's popup.
    const QPoint at = header->viewport()->mapToGlobal(QPoint(right - 22, header->height()));
    const QRect screen = ScreenService()->MonitorRect(at);
    EXPECT_EQ(form->pos(), QPoint(std::min(at.x(), screen.right() + 1 - form->width()), at.y()));

    // Choosing a value replaces the column's filter; one refill 550 ms on.
    const int fills = Grid->FillCount();
    ClickRow(form->GridSubForm(), QStringLiteral("R1"));
    TGridFilter* filter = Grid->ColumnUserFilter(column);
    ASSERT_NE(dynamic_cast<TRefGridFilter*>(filter), nullptr);
    EXPECT_EQ(filter->Fields(), std::vector<TQelField*> { Table->RoomA });
    // No refill at 549 ms. Advancing past 550 ms refills once, and only the two records referring
    // to R1 remain.
    EXPECT_EQ(Grid->FillCount(), fills);
    timers.Advance(549);
    EXPECT_EQ(Grid->FillCount(), fills);
    timers.Advance(1000);
    EXPECT_EQ(Grid->FillCount(), fills + 1);
    EXPECT_EQ(Grid->NodeCount(), 2);

    // Closing the popup detaches it.
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Grid->FilterPopupForm(), nullptr);
    EXPECT_EQ(Grid->FilterPopupColumn(), nullptr);

    // With a filter R-30 opens the popup showing it; R-10 resets at once.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(right - 30, y));
    form = qobject_cast<TFilterPopupForm*>(Grid->FilterPopupForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GridSubForm()->SelectedIDs(), TIDs { QStringLiteral("R1") });
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(right - 10, y));
    // The click at R-10 resets the column filter at once, and the grid shows all three records
    // again without any timer being advanced.
    EXPECT_EQ(Grid->ColumnUserFilter(column), nullptr);
    EXPECT_EQ(Grid->NodeCount(), 3);
}

TEST_F(FilterPopupFormTest, AnEmptiedPeriodPopupLeavesTheGridWithoutAPeriodFilter)
{
    TManualScheduler timers;
    TSchedulerInstaller installed(&timers);
    Add(QStringLiteral("a"), QStringLiteral("R1"));
    Grid = std::make_unique<TGridSubForm>();
    Grid->resize(900, 500);
    Grid->Initialize(Table, { gfoWaitForRecordsFilled });
    Grid->show();
    Grid->SetFormShowing(true);
    // Takes the last special item on the grid's bar as its period item.
    TFastFiltersBar* bar = Grid->FastFiltersBar();
    TSpecialPopItem* period = nullptr;
    for (int i = 0; i < bar->Count(); ++i)
        if (auto* special = dynamic_cast<TSpecialPopItem*>(bar->Items(i)))
            period = special;
    ASSERT_NE(period, nullptr);
    ASSERT_NE(period->Button(), nullptr);

    // A preset in the period popup becomes the grid's period filter.
    const TRect& r = period->Button()->BoundsRect();
    QTest::mouseClick(
        bar->ButtonsControl(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    TFilterPopupForm* form = period->FilterPopupForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Kind(), fkDate);
    TDifButton* today = ButtonByCaption(form->bcItems, PeriodKindCaption(30));
    ClickButton(form->bcItems, today);
    // The preset becomes the grid's period filter, the very object the item holds.
    ASSERT_NE(Grid->PeriodGridFilter(), nullptr);
    EXPECT_EQ(Grid->PeriodGridFilter(), period->GridFilter());
    int fills = Grid->FillCount();
    // After the delayed refill, the table's read check saw exactly this filter.
    timers.Advance(1000);
    EXPECT_EQ(Grid->FillCount(), fills + 1);
    EXPECT_EQ(TFltTestTable::SeenPeriod, Grid->PeriodGridFilter());

    // Emptying both bounds frees the filter without OnReset: the grid
    // forgets it and the next fill tells the table no period.
    TFltTestTable::SeenPeriod = this;
    // A second click on Today raises it, so the bounds stay filled but no preset applies.
    ClickButton(form->bcItems, today);
    EXPECT_EQ(form->DateFastFilter(), 0);
    ASSERT_NE(period->GridFilter(), nullptr);
    form->ceFrom->SetText(QString());
    form->ceTo->SetText(QString());
    EXPECT_EQ(period->GridFilter(), nullptr);
    EXPECT_EQ(Grid->PeriodGridFilter(), nullptr);
    fills = Grid->FillCount();
    timers.Advance(1000);
    EXPECT_EQ(Grid->FillCount(), fills + 1);
    EXPECT_EQ(TFltTestTable::SeenPeriod, nullptr);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
