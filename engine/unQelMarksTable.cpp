/*
 * Creates and runs the marks table of an owner table. CreateMarksTableEx puts the owner in
 * CreatingMarksFor for the time of creation, and Create takes it from there, since the owner's own
 * field is not set yet. CreatePeriodRecordFields adds the mark fields, plus the two employee-mark
 * lookups when an employees marks table with a display-name field exists. At run time the table
 * combines a record's marks into a display style, caches whether some mark is automatic (reset by
 * DataChanged), lists the marks for new records and narrows the write right.
 */
#include "engine/unQelMarksTable.h"

#include "common/cuLocalization.h"
#include "common/unImages.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"

#include <climits>

namespace {

inline constexpr TLocalizedText SMarksTableDescription {
    u"Use this table to mark the records in the base table, set them to different colors, and use a marks "
    u"filter.",
    u"С помощью этой таблицы можно помечать записи основной таблицы, задать им разные цвета, а также "
    u"использовать "
    u"фильтр по меткам."
};
inline constexpr TLocalizedText SKindCaption { u"Set mode", u"Способ назначения" };
inline constexpr TLocalizedText SKindManual { u"Manual", u"Ручной" };
inline constexpr TLocalizedText SKindAutomatic { u"Automatic", u"Автоматический" };
inline constexpr TLocalizedText SColorCaption { u"Color", u"Цвет" };
inline constexpr TLocalizedText SBoldCaption { u"Bold", u"Полужирный" };
inline constexpr TLocalizedText SItalicCaption { u"Italic", u"Курсив" };
inline constexpr TLocalizedText SPriorityCaption { u"Priority", u"Приоритет" };
inline constexpr TLocalizedText SPriorityDescription {
    u"Enter a number. If multiple marks are assigned to a record, the display style will be determined by "
    u"the mark "
    u"whose priority is greater.",
    u"Укажите число. Если для записи назначено несколько меток, то стиль отображения будет определяться по "
    u"той "
    u"метке, чей приоритет больше."
};
inline constexpr TLocalizedText SEnabledForNewCaption { u"Enable for new records",
    u"Включать для создаваемых записей" };
inline constexpr TLocalizedText SEnabledForNewDescription {
    u"When adding new records to the main table, automatically enable this mark for them.",
    u"При добавлении новых записей в основную таблицу автоматически включать у них эту метку."
};
inline constexpr TLocalizedText SFormulaCaption { u"Formula", u"Формула" };
// ИСТИНА is the formula language's word for true, the same in both.
inline constexpr TLocalizedText SFormulaDescription {
    u"The mark is switched on automatically when the result of the formula is ИСТИНА.",
    u"Метка будет включаться автоматически, если результат формулы - ИСТИНА."
};
inline constexpr TLocalizedText SWithMarkCaption { u"To change a record, this mark must be enabled",
    u"Для изменения обязательно наличие метки" };
inline constexpr TLocalizedText SWithMarkDescription {
    u"Enabling or disabling the mark is only available for users who have specified mark.",
    u"Включение или отключение метки доступно только для сотрудников, имеющих указанную метку."
};
inline constexpr TLocalizedText SWithoutMarkCaption { u"To change a record, this mark must be disabled",
    u"Для изменения обязательно отсутствие метки" };
inline constexpr TLocalizedText SWithoutMarkDescription {
    u"Enabling or disabling the mark is only available for users who have not specified mark.",
    u"Включение или отключение метки доступно только для сотрудников, не имеющих указанной метки."
};

constexpr int MarksImageIndex = Icon16::Marks;
constexpr int AutomaticMarkOverImageIndex = Icon16::BadgeAutomatic;

// The table whose marks table is being created right now (its own field
// is not set yet): the employees' marks table looks up into itself.
TQelCustomTable* CreatingMarksFor = nullptr;

} // namespace

// The previous CreatingMarksFor is saved and put back both on return and on an exception, so a
// marks table created while another one is being created leaves the outer owner in place. Without
// a database nothing is created and the result is null.
TMarksTable* TQelCustomTable::CreateMarksTableEx(const QString& AName, const QString& ACharName)
{
    if (!FDataBase)
        return nullptr;
    TQelCustomTable* saved = CreatingMarksFor;
    CreatingMarksFor = this;
    try {
        TMarksTable* result
            = FDataBase->CreateTable<TMarksTable>(ACharName, AName, { qtoAllowImport, qtoSmallDictionary });
        CreatingMarksFor = saved;
        return result;
    } catch (...) {
        CreatingMarksFor = saved;
        throw;
    }
}

// Copies only the aspects the style sets; the colour, bold and italic the style leaves unset stay
// as they were in AAttribs.
void TMarksStyle::ApplyFor(TQelTableColoringAttribs& AAttribs) const
{
    if (SetColor)
        AAttribs.FontColor = ColorValue;
    if (SetBold)
        AAttribs.SetBold = BoldValue;
    if (SetItalic)
        AAttribs.SetItalic = ItalicValue;
}

void TMarksTable::Create()
{
    // Taken before the inherited Create runs, so the owner is already known while that creation
    // runs; outside CreateMarksTableEx this is null.
    FOwnerTable = CreatingMarksFor;
    TQelTableWithNamedPeriodRecords::Create();
    FImageIndex = MarksImageIndex;
    FTableDescription = GetLocalizedString(SMarksTableDescription);
}

void TMarksTable::CreatePeriodRecordFields()
{
    TQelTableWithNamedPeriodRecords::CreatePeriodRecordFields();

    FKind = AddEnumField(
        QStringLiteral("Kind"), GetLocalizedString(SKindCaption), { foHideByDefault, foRequired });
    FKind->Enum()->Add(0, MarksImageIndex, GetLocalizedString(SKindManual));
    // Kind 1 is the automatic kind that HasAutomaticMarks looks for; its image is the marks image
    // with the automatic badge from GetImageIndexEx.
    FKind->Enum()->Add(1, GetImageIndexEx(1), GetLocalizedString(SKindAutomatic));

    FColor = AddColorField(QStringLiteral("Color"), GetLocalizedString(SColorCaption), { foReadOnly });
    FBold = AddBooleanField(QStringLiteral("Bold"), GetLocalizedString(SBoldCaption));
    FItalic = AddBooleanField(QStringLiteral("Italic"), GetLocalizedString(SItalicCaption));

    // The full int range. GetMarksStyle starts from INT_MIN and needs a strictly greater priority,
    // so a mark with priority INT_MIN never decides a style.
    FPriority = AddIntegerField(QStringLiteral("Priority"), GetLocalizedString(SPriorityCaption),
        { foNoDuplicate }, INT_MIN, INT_MAX);
    FPriority->SetDescription(GetLocalizedString(SPriorityDescription));

    FEnabledForNewRecords = AddBooleanField(
        QStringLiteral("EnabledForNewRecords"), GetLocalizedString(SEnabledForNewCaption), { foMinor });
    FEnabledForNewRecords->SetDescription(GetLocalizedString(SEnabledForNewDescription));

    // Created with no links table; SetOwnerTable later makes the owner table the formulas' links
    // table.
    FFormula = AddFormulaField(
        QStringLiteral("Formula"), GetLocalizedString(SFormulaCaption), nullptr, { foMinor, foWidthLonger });
    FFormula->SetDescription(GetLocalizedString(SFormulaDescription));

    // The employees' marks: the employees table is created first when
    // needed; while its own marks table is being made, that is this table.
    TQelTable* employees = TableHooks().EmployeesTable ? TableHooks().EmployeesTable(FDataBase) : nullptr;
    TQelCustomTable* employeeMarks = nullptr;
    if (employees)
        employeeMarks = employees == FOwnerTable ? this : employees->MarksTable();
    // Both lookups are added only when an employees marks table with a display-name field exists;
    // otherwise the two fields stay null.
    if (employeeMarks && employeeMarks->DisplayNameField()) {
        FWriteAccessWithMark = AddLookupField(QStringLiteral("WriteAccessWithMark"),
            GetLocalizedString(SWithMarkCaption), employeeMarks, { foMinor });
        FWriteAccessWithMark->Name()->SetDescription(GetLocalizedString(SWithMarkDescription));
        FWriteAccessWithoutMark = AddLookupField(QStringLiteral("WriteAccessWithoutMark"),
            GetLocalizedString(SWithoutMarkCaption), employeeMarks, { foMinor });
        FWriteAccessWithoutMark->Name()->SetDescription(GetLocalizedString(SWithoutMarkDescription));
    }
}

void TMarksTable::SetOwnerTable(TQelCustomTable* ATable)
{
    FOwnerTable = ATable;
    if (FFormula)
        FFormula->SetLinksTable(ATable);
}

// The first call scans the Kind values of every row and stops at the first row holding 1; the
// reference count is held during the scan. Later calls return the cached answer until DataChanged
// clears it.
bool TMarksTable::HasAutomaticMarks()
{
    if (FHasAutomaticMarksDefined)
        return FHasAutomaticMarks;
    IncRefCount();
    bool found = false;
    FKind->BeforeAllValuesAccess();
    const int count = RecordCount();
    for (int row = 0; row < count && !found; ++row)
        found = FKind->HasValueAt(row) && FKind->ValueAt(row) == 1;
    DecRefCount();
    FHasAutomaticMarks = found;
    FHasAutomaticMarksDefined = true;
    return found;
}

void TMarksTable::DataChanged()
{
    TQelTableWithNamedPeriodRecords::DataChanged();
    FHasAutomaticMarksDefined = false;
}

// Works on a copy that is written back at the end, so marks only add to what AStyle already holds,
// and a mark that is not bold or italic never clears those aspects. Example: A (priority 5, red),
// B (priority 7, bold), C (priority 7, blue) give blue from C and bold from B; a later mark with
// priority 7 and another colour would not win, because the test is strictly greater.
void TMarksTable::GetMarksStyle(const TIDs& AMarks, TMarksStyle& AStyle)
{
    const TDateTime today = ProgramClockDate();
    int colorPriority = INT_MIN;
    int boldPriority = INT_MIN;
    int italicPriority = INT_MIN;
    TMarksStyle style = AStyle;
    ForEachRead(AMarks,
        [&]() {
            // Marks whose period does not cover today's date are ignored.
            if (!CurrentIsActualOnDate(today, false))
                return;
            const int priority = FPriority->Value();
            const TColor color = FColor->ValueColor();
            // A mark with the colour clNone does not compete for the colour.
            if (color != clNone && priority > colorPriority) {
                style.SetColor = true;
                style.ColorValue = color;
                colorPriority = priority;
            }
            if (FBold->Value() && priority > boldPriority) {
                style.SetBold = true;
                style.BoldValue = true;
                boldPriority = priority;
            }
            if (FItalic->Value() && priority > italicPriority) {
                style.SetItalic = true;
                style.ItalicValue = true;
                italicPriority = priority;
            }
        },
        nullptr, { feoNoSetWaitCursor });
    AStyle = style;
}

int TMarksTable::GetImageIndexEx(int AKind)
{
    // Without the 16-pixel layer images, kind 1 also gets the plain marks image; every kind other
    // than 1 gets it too.
    if (AKind == 1)
        if (TLayerImages* images = LayerImages16())
            return images->AddWithOver16(MarksImageIndex, AutomaticMarkOverImageIndex, lopTopLeft, 0, 0)
                ->ResultImageIndex();
    return MarksImageIndex;
}

int TMarksTable::CurrentImageIndex()
{
    return GetImageIndexEx(FKind->Value());
}

TIDs TMarksTable::MarksForNewRecords(TDateTime ADate)
{
    TIDs result;
    ForEachRead(
        [&]() {
            if (FEnabledForNewRecords->Value())
                result.append(Cur());
        },
        { feoNoSetWaitCursor }, ADate);
    return result;
}

void TMarksTable::RefreshUserAccess()
{
    TQelTableWithNamedPeriodRecords::RefreshUserAccess();
    // An independent table keeps just the inherited rights.
    if (IsIndependent())
        return;
    FUserHasWriteAccess
        = FUserHasWriteAccess && CurrentUserSession().HasWriteAccess(QStringLiteral("GeneralValues"));
}
