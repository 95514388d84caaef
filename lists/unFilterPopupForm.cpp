/*
 * Builds a popup for editing the filter of one grid column. Initialize picks a filter kind from
 * the field: a user-defined field's configured kind, a reference, or the field's class. It then
 * stacks only the controls that kind needs, through Place and PlaceBar, between BeginInitialize
 * and EndInitialize. ShowFilterValues puts an existing filter into the controls, and
 * ApplyFilterValues builds a new filter from them, or null when nothing is set. User actions keep
 * "Empty"/"Not empty" and the value inputs apart and report each change through OnFilterChange;
 * while FLockCount is above zero, control events are ignored.
 */
#include "lists/unFilterPopupForm.h"

#include "common/cuCounterLock.h"
#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baButtonsControl.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baScreen.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "lists/unGridFilters.h"
#include "lists/unGridSubForm.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "shell/base/unDateEdits.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// In-memory tables of the embedded grid

// One table of the database per record.
class TTableNamesTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTableNamesTable"); }
    // The table's name as filters store it; the shown name may be its caption instead.
    TQelStringField* TargetTableName = nullptr;
    TQelIntegerField* TargetTableImageIndex = nullptr;
    // -1 when no image index was stored for the row.
    int CurrentImageIndex() override
    {
        return TargetTableImageIndex->IsNull() ? -1 : TargetTableImageIndex->Value();
    }

protected:
    TTableNamesTable() = default;
    void CreateFields() override
    {
        TQelStringField* name = AddNameField();
        TargetTableName
            = AddStringField(QStringLiteral("TargetTableName"), QStringLiteral("TargetTableName"));
        TargetTableImageIndex = AddIntegerField(QStringLiteral("TargetTableImageIndex"),
            QStringLiteral("TargetTableImageIndex"), {}, -1, 1000000);
        // Rows sort by the shown name unless the grid asks otherwise.
        SetSortFieldsByDefault({ name });
    }
};

// The records several reference fields refer to, one per identifier.
class TAggregatedRefsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TAggregatedRefsTable"); }
    // Index into RefFields of the field through which this identifier was first found;
    // CurrentMarksStyle uses it to reach that field's referenced table.
    TQelIntegerField* ValueFieldIndex = nullptr;
    // Copy of the referenced record's image index, or -1 for a row whose record was not found.
    TQelIntegerField* RecordImageIndex = nullptr;
    // Copy of the referenced record's marks, read back in CurrentMarksStyle.
    TQelRefsField* RecordMarks = nullptr;
    // The reference fields aggregated, by ValueFieldIndex.
    std::vector<TQelField*> RefFields;

    int CurrentImageIndex() override { return RecordImageIndex->IsNull() ? -1 : RecordImageIndex->Value(); }
    // The marks style of the marks table of the record's field's referenced
    // table.
    TMarksStyle CurrentMarksStyle() override
    {
        // An empty style comes back when the index is null or out of range, the marks are null, or
        // the referenced table's marks table is not a TMarksTable.
        TMarksStyle style;
        const int index = ValueFieldIndex->IsNull() ? -1 : ValueFieldIndex->Value();
        if (index < 0 || index >= int(RefFields.size()) || RecordMarks->IsNull())
            return style;
        auto* ref = dynamic_cast<TQelCustomRefField*>(RefFields[size_t(index)]);
        auto* marks = ref && ref->RefTo() ? dynamic_cast<TMarksTable*>(ref->RefTo()->MarksTable()) : nullptr;
        if (marks)
            marks->GetMarksStyle(RecordMarks->Value(), style);
        return style;
    }

protected:
    TAggregatedRefsTable() = default;
    void CreateFields() override
    {
        // Period fields so the ActualFrom and ActualTo of the referenced records can be copied in.
        AddActualPeriodFields();
        TQelStringField* name = AddNameField();
        ValueFieldIndex = AddIntegerField(
            QStringLiteral("ValueFieldIndex"), QStringLiteral("ValueFieldIndex"), {}, 0, 1000000);
        RecordImageIndex = AddIntegerField(
            QStringLiteral("RecordImageIndex"), QStringLiteral("RecordImageIndex"), {}, -1, 1000000);
        RecordMarks = AddRefsField(QStringLiteral("RecordMarks"), QStringLiteral("RecordMarks"), nullptr);
        SetSortFieldsByDefault({ name });
    }
};

namespace {

// Each text has an English and a Russian form; GetLocalizedString picks one when the controls are
// built.
const TLocalizedText SMinimumValue { u"Minimum value", u"Минимальное значение" };
const TLocalizedText SMaximumValue { u"Maximum value", u"Максимальное значение" };
const TLocalizedText SValuesCompareMode { u"Values compare mode", u"Режим сравнения значений" };
const TLocalizedText SInclude { u"Include", u"Содержит" };
const TLocalizedText SIncludeAll { u"Include all", u"Содержит все" };
const TLocalizedText SEqual { u"Equal", u"Равно" };
const TLocalizedText SExclude { u"Exclude", u"Не содержит" };
const TLocalizedText SExcludeAll { u"Exclude all", u"Не содержит все" };
const TLocalizedText SEmpty { u"Empty", u"Пусто" };
const TLocalizedText SNotEmpty { u"Not empty", u"Задано" };
const TLocalizedText SYes { u"Yes", u"Да" };
const TLocalizedText SNo { u"No", u"Нет" };
const TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };
const TLocalizedText SCaseSensitive { u"Match case", u"С учетом регистра" };
const TLocalizedText SCaseSensitiveHint { u"Tell capital and small letters apart",
    u"Различать заглавные и строчные буквы" };
const TLocalizedText SContainsText { u"Contains the text", u"Содержит искомый текст" };
const TLocalizedText SMatchesWhole { u"Matches exactly", u"Полностью совпадает" };
const TLocalizedText SContainsAllWords { u"Contains all the words", u"Содержит все искомые слова" };
const TLocalizedText SContainsAnyWord { u"Contains any of the words", u"Содержит любое из искомых слов" };
const TLocalizedText SValueCompareMode { u"Value compare mode", u"Режим сравнения значения" };

// Space above and below each stacked control: Place at FTotalHeight 0 with height 24 puts the
// control at y 4 and leaves FTotalHeight at 32.
constexpr int Margin = 4;
// The popup's width while no kind has asked for one through FMaxWidth.
constexpr int DesignedClientWidth = 280;
// Height of each bar button; PlaceBar sums it per visible button to size vertical bars.
constexpr int ItemHeight = 26;
constexpr int EditWidth = 120;
// Fixed height of the panel holding the embedded grid.
constexpr int RefGridHeight = 300;
constexpr int TextImageIndex = Icon16::Search;
constexpr int TodayImageIndex = Icon16::Date;

// The modes of the mode bar in button order.
const TArrayGridFilterMode ArrayModes[]
    = { agfmInclude, agfmIncludeAll, agfmEqual, agfmExclude, agfmExcludeAll };

// Item buttons carry what they stand for in their tag: an enumeration item,
// a preset code, or 1 / 0 for Yes / No.
enum TItemKind { ikNone, ikEnum, ikPreset, ikBoolean };

// Null without a global object; callers hand the result on unchecked.
TCustomImageList* Images16()
{
    TGlobal* global = Global();
    return global ? global->iml16() : nullptr;
}

// Null without a global object, in which case the bar gets no painter.
TPainter* BarPainter()
{
    TGlobal* global = Global();
    return global ? global->StdButtonPainter() : nullptr;
}

// The painter of the item buttons: the standard button look with the
// 16-pixel images, captions from the left so that a preset's hint on the
// right stays clear of them.
std::unique_ptr<TStyledPainter> NewItemPainter()
{
    auto painter = std::make_unique<TStyledPainter>();
    TGlobal* global = Global();
    // Without a global object the painter keeps its own defaults: no styler and no images.
    if (!global)
        return painter;
    painter->SetStyler(global->StdButtonStyler());
    if (TCustomImageList* images = global->iml16()) {
        painter->SetImages(images);
        painter->SetImagesWidth(images->Width());
        painter->SetImagesHeight(images->Height());
    }
    painter->SetAlignKind(akBegin);
    painter->SetOptions({ poEndEllipsis });
    painter->Padding().SetBounds(6, 2, 6, 2);
    return painter;
}

// Vertical bars stretch their buttons across the width; every bar starts hidden, and only a Place
// call shows it.
TButtonsControl* NewBar(QWidget* AParent, const char* AName, TButtonsDirection ADirection, TPainter* APainter)
{
    auto* bar = new TButtonsControl(AParent);
    bar->setObjectName(QLatin1String(AName));
    bar->SetDirection(ADirection);
    bar->SetPainter(APainter);
    bar->SetOptions(ADirection == bdVert ? TButtonsControlOptions { bcoAutoHeight, bcoButtonsStretched }
                                         : TButtonsControlOptions { bcoAutoHeight });
    bar->hide();
    return bar;
}

// Every button gets the fixed ItemHeight, which PlaceBar relies on when it computes the bar's
// height.
TDifButton* AddBarButton(TButtonsControl* ABar, const QString& ACaption, int AGroupIndex, bool AAllowAllUp)
{
    TDifButton* button = ABar->Buttons().Add();
    button->SetCaption(ACaption);
    button->SetHeight(ItemHeight);
    button->SetGroupIndex(AGroupIndex);
    button->SetAllowAllUp(AAllowAllUp);
    return button;
}

// Index of the first visible checked button, or -1; hidden buttons are skipped, so a mode button
// hidden by InitializeAsRef never counts.
int DownIndex(TButtonsControl* ABar)
{
    TDifButtons& buttons = ABar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        if (buttons[i]->Visible() && buttons[i]->Checked())
            return i;
    return -1;
}

// Checks only the button at AIndex and does not itself uncheck the others; an index out of range
// unchecks every button, so -1 on a bar of four leaves all four up.
void SetDownIndex(TButtonsControl* ABar, int AIndex)
{
    TDifButtons& buttons = ABar->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        if (i == AIndex)
            buttons[i]->SetChecked(true);
    if (AIndex < 0 || AIndex >= buttons.Count())
        for (int i = 0; i < buttons.Count(); ++i)
            buttons[i]->SetChecked(false);
}

// A masked text can hold its separators with nothing typed, so there only a digit counts as
// content; without a mask any character does.
bool EditHasText(TComEdit* AEdit)
{
    if (!AEdit->EditMask().isEmpty())
        return ContainsDigits(AEdit->Text());
    return !AEdit->Text().isEmpty();
}

// Keeps only the fraction of a day and rounds it to whole minutes, wrapping a full day to zero:
// 0.75 gives 1080 minutes, "18:00", while 0.9999 rounds to 1440 and the modulo makes it "00:00".
QString TimeText(double AValue)
{
    double fraction = AValue - std::floor(AValue);
    int minutes = int(std::nearbyint(fraction * 24 * 60)) % (24 * 60);
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A time bound: read by the system's time format (or as "h:mm", "h:mm:ss")
// only when it holds a digit; its time of day as a fraction of a day. False
// when missing or unreadable, as a half-typed "1_:__" or "10:3_" is while
// the user types.
bool ReadTime(const QString& AText, double& AValue)
{
    if (!ContainsDigits(AText))
        return false;
    const QString text = AText.trimmed();
    // The minutes take both their digits.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon + 2 >= text.size() || !text.at(colon + 1).isDigit()
        || !text.at(colon + 2).isDigit())
        return false;
    // The system's short time format is tried first, then each fixed format only while the time is
    // still invalid.
    QTime time = QTime::fromString(text, FormatSettings().ShortTimeFormat);
    for (const char* format : { "H:mm", "H:mm:ss" })
        if (!time.isValid())
            time = QTime::fromString(text, QLatin1String(format));
    if (!time.isValid())
        return false;
    // Milliseconds over a day's 86400000: 12:00 gives 43200000 / 86400000 = 0.5.
    AValue = time.msecsSinceStartOfDay() / 86400000.0;
    return true;
}

} // namespace

namespace {

// A bound as the user would type it, with the decimal separator of the
// settings.
QString NumberText(const Variant& AValue)
{
    return FloatToStr(VariantToFloat(AValue), FormatSettings().DecimalSeparator);
}

// The user may read the current record of the field's table.
bool CurrentReadable(TQelTable* ATable)
{
    return ATable->CurrentCheckReadAccess(false);
}

} // namespace

// ---------------------------------------------------------------------------
// Date presets

std::vector<int> FilterDatePresetCodes(bool APast, bool AFuture, bool ADateOverYears)
{
    // Codes are kept in a window of PeriodKinds: without past the window starts at 30, without
    // future it ends at 60. For past only, without the over-years option, it spans 10 to 60, and
    // codes 29 and 31 are dropped because both directions are needed for them.
    const int first = !APast ? 30 : (ADateOverYears ? 15 : 10);
    const int last = !AFuture ? 60 : (ADateOverYears ? 83 : 88);
    std::vector<int> result;
    for (int code : PeriodKinds()) {
        if (code < first || code > last)
            continue;
        if ((code == 29 || code == 31) && !(APast && AFuture))
            continue;
        // A code without a caption gets no button.
        if (PeriodKindCaption(code).isEmpty())
            continue;
        result.push_back(code);
    }
    return result;
}

// Only seven codes have a hint; every other code gives an empty text, which DrawPresetHint and
// DatePresetsWidth treat as no hint.
QString FilterDatePresetHint(int ACode, const QDate& ADate, const QStringList& AMonthNames,
    const QStringList& AMonthNamesGenitive, const QStringList& AShortWeekDayNames)
{
    // Month names are indexed from 0, so a day in the third month reads index 2;
    // QStringList::value gives an empty text for a missing index.
    auto month = [&](const QDate& ADay) { return AMonthNames.value(ADay.month() - 1); };
    switch (ACode) {
    case 10:
        return QString::number(ADate.year() - 1);
    case 15:
        return month(ADate.addMonths(-1));
    case 30:
        // Day number, genitive month name and short weekday name, in that order.
        return QStringLiteral("%1 %2, %3")
            .arg(ADate.day())
            .arg(AMonthNamesGenitive.value(ADate.month() - 1),
                AShortWeekDayNames.value(ADate.dayOfWeek() - 1));
    case 50:
        return month(ADate);
    case 60:
        return QString::number(ADate.year());
    case 83:
        return month(ADate.addMonths(1));
    case 88:
        return QString::number(ADate.year() + 1);
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------
// TFilterPopupForm

namespace {

// Remembers the keyboard modifiers of the last press on an item bar.
class TModifiersWatcher : public QObject
{
public:
    using QObject::QObject;
    // Set on every mouse press and release and every key press, so the bar's click handler sees
    // the modifiers held at that click.
    Qt::KeyboardModifiers Modifiers;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::MouseButtonRelease)
            Modifiers = static_cast<QMouseEvent*>(AEvent)->modifiers();
        else if (AEvent->type() == QEvent::KeyPress)
            Modifiers = static_cast<QKeyEvent*>(AEvent)->modifiers();
        // The event is never consumed; the bar still gets it.
        return QObject::eventFilter(AObject, AEvent);
    }
};

} // namespace

TFilterPopupForm::TFilterPopupForm(QWidget* AOwner)
    : TCustomPopupForm(AOwner)
{
    setObjectName(QStringLiteral("FilterPopupForm"));
    FDesignedWidth = DesignedClientWidth;
    // The item painter has to exist before CreateControls hands it to bcItems.
    FItemPainter = NewItemPainter();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TColorToQColor(DarkenColor(StyleColorToRGB(clBtnFace), -15)));
    setPalette(palette);
    setAutoFillBackground(true);
    CreateControls();
    // The height is only a start; each EndInitialize sets a fixed size.
    resize(FDesignedWidth, 40);
}

TFilterPopupForm::~TFilterPopupForm()
{
    // The grid goes before the tables it shows, the item buttons before
    // their painter.
    FGridSubForm.reset();
    // bcItems is a child of the form and would otherwise be deleted with the base widget, after
    // the member FItemPainter it paints with is gone.
    delete bcItems;
    bcItems = nullptr;
}

TQelTable* TFilterPopupForm::AggregatedRefsTable() const
{
    return FAggregatedRefsTable.get();
}

TQelTable* TFilterPopupForm::TableNamesTable() const
{
    return FTableNamesTable.get();
}

// 0 for any button not on a bar whose ItemKind property is ikPreset, so enum and boolean tags
// never pass as preset codes.
int TFilterPopupForm::PresetCode(TDifButton* AButton)
{
    return AButton && AButton->Collection() && AButton->ButtonsControl()
            && AButton->ButtonsControl()->property("ItemKind").toInt() == ikPreset
        ? int(AButton->Tag())
        : 0;
}

// Creates every control once and hidden; the Initialize methods later place and show only those a
// kind needs.
void TFilterPopupForm::CreateControls()
{
    ceText = new TComEdit(this);
    ceText->setObjectName(QStringLiteral("ceText"));
    ceText->SetImages(Images16());
    ceText->SetImageIndex(TextImageIndex);
    TComEditOptions options = ceText->Options();
    options.Include(eoImageRight);
    ceText->SetOptions(options);
    ceText->hide();
    // textEdited fires only when the user types, not on SetText, so filling ceText from a filter
    // reports nothing even without the lock.
    connect(ceText, &QLineEdit::textEdited, this, [this] { RunGuarded([this] { EditChanged(ceText); }); });

    pnInterval = new QWidget(this);
    pnInterval->setObjectName(QStringLiteral("pnInterval"));
    pnInterval->hide();
    ceFrom = new TComEdit(pnInterval);
    ceFrom->setObjectName(QStringLiteral("ceFrom"));
    ceFrom->setToolTip(GetLocalizedString(SMinimumValue));
    lbDash = new QLabel(QStringLiteral("—"), pnInterval);
    lbDash->setAlignment(Qt::AlignCenter);
    ceTo = new TComEdit(pnInterval);
    ceTo->setObjectName(QStringLiteral("ceTo"));
    ceTo->setToolTip(GetLocalizedString(SMaximumValue));
    // textChanged also fires when code sets a bound, which is why ItemClicked and ShowFilterValues
    // write the bounds under FLockCount.
    for (TComEdit* edit : { ceFrom, ceTo })
        connect(edit, &QLineEdit::textChanged, this,
            [this, edit] { RunGuarded([this, edit] { EditChanged(edit); }); });

    pnRef = new QWidget(this);
    pnRef->setObjectName(QStringLiteral("pnRef"));
    pnRef->hide();

    bcItems = NewBar(this, "bcItems", bdVert, FItemPainter.get());
    // The watcher is a child of the bar and lives as long as it; its last modifiers let
    // ItemClicked tell a Ctrl-click.
    auto* watcher = new TModifiersWatcher(bcItems);
    bcItems->installEventFilter(watcher);
    bcItems->OnButtonClick = [this, watcher](TCustomButtonsControl*, TDifButton* AButton) {
        ItemClicked(AButton, watcher->Modifiers);
    };
    bcItems->OnAfterDraw = [this](TCustomButtonsControl* ASender, TDifButton* AButton, TCanvas* ACanvas) {
        DrawPresetHint(ASender, AButton, ACanvas);
    };

    bcArrayMode = NewBar(this, "bcArrayMode", bdHorzAllStretched, BarPainter());
    // Five buttons in the order of ArrayModes and in one group, so a button's index maps straight
    // to its mode.
    for (const TLocalizedText* text : { &SInclude, &SIncludeAll, &SEqual, &SExclude, &SExcludeAll }) {
        TDifButton* button = AddBarButton(bcArrayMode, GetLocalizedString(*text), 1, false);
        button->SetHint(GetLocalizedString(SValuesCompareMode));
    }
    bcArrayMode->Buttons()[0]->SetChecked(true);
    // Choosing a compare mode puts Empty and Not empty up, since a value filter and an emptiness
    // filter exclude each other.
    bcArrayMode->OnButtonClick = [this](TCustomButtonsControl*, TDifButton*) {
        if (FLockCount > 0)
            return;
        PutEmptyNotEmptyUp();
        DoFilterChange();
    };

    // Placed only when EndInitialize accepts empty values; ApplyFilterValues checks it before any
    // kind's inputs.
    bcEmptyNotEmpty = NewBar(this, "bcEmptyNotEmpty", bdHorzAllStretched, BarPainter());
    AddBarButton(bcEmptyNotEmpty, GetLocalizedString(SEmpty), 1, true);
    AddBarButton(bcEmptyNotEmpty, GetLocalizedString(SNotEmpty), 1, true);
    bcEmptyNotEmpty->OnButtonClick
        = [this](TCustomButtonsControl*, TDifButton* AButton) { EmptyNotEmptyClicked(AButton); };

    pnTextOptions = new QWidget(this);
    pnTextOptions->setObjectName(QStringLiteral("pnTextOptions"));
    pnTextOptions->hide();
    cbCaseSensitive = new QCheckBox(GetLocalizedString(SCaseSensitive), pnTextOptions);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    cbCaseSensitive->setToolTip(GetLocalizedString(SCaseSensitiveHint));
    connect(cbCaseSensitive, &QCheckBox::clicked, this, [this] {
        RunGuarded([this] {
            if (FLockCount > 0)
                return;
            DoFilterChange();
        });
    });
    // The bar shows with its parent panel, which stays hidden until InitializeAsString places it.
    bcStringMode = NewBar(pnTextOptions, "bcStringMode", bdVert, BarPainter());
    // Indices 0 to 3 map in ShowFilterValues and ApplyFilterValues to no option, full value, all
    // words and any word.
    for (const TLocalizedText* text :
        { &SContainsText, &SMatchesWhole, &SContainsAllWords, &SContainsAnyWord }) {
        TDifButton* button = AddBarButton(bcStringMode, GetLocalizedString(*text), 1, false);
        button->SetHint(GetLocalizedString(SValueCompareMode));
    }
    bcStringMode->Buttons()[0]->SetChecked(true);
    bcStringMode->show();
    bcStringMode->OnButtonClick = [this](TCustomButtonsControl*, TDifButton*) {
        if (FLockCount > 0)
            return;
        PutEmptyNotEmptyUp();
        DoFilterChange();
    };
}

// ---------------------------------------------------------------------------
// Layout

void TFilterPopupForm::BeginInitialize(TFilterKind AKind)
{
    // Starts a layout: the stacked height and the widest demand go back to 0, every control is
    // hidden, and FLockCount stays raised until EndInitialize, so events raised while building
    // trigger nothing. Each call needs its EndInitialize.
    FKind = AKind;
    FTotalHeight = 0;
    FMaxWidth = 0;
    ++FLockCount;
    for (QWidget* control :
        { static_cast<QWidget*>(ceText), pnInterval, pnRef, static_cast<QWidget*>(bcItems),
            static_cast<QWidget*>(bcArrayMode), static_cast<QWidget*>(bcEmptyNotEmpty), pnTextOptions })
        control->hide();
}

int TFilterPopupForm::TargetWidth() const
{
    return FMaxWidth > 0 ? FMaxWidth : FDesignedWidth;
}

// Stacks AControl under what is placed so far: at FTotalHeight 32 a height of 24 puts it at y 36
// and leaves FTotalHeight at 64.
void TFilterPopupForm::Place(QWidget* AControl, int AHeight)
{
    AControl->setGeometry(Margin, FTotalHeight + Margin, TargetWidth() - 2 * Margin, AHeight);
    AControl->show();
    FTotalHeight += Margin + AHeight + Margin;
}

void TFilterPopupForm::PlaceBar(TButtonsControl* ABar)
{
    // A provisional height of 10 lets Rearrange lay the buttons out at the target width; Rearrange
    // runs again once the real height is set.
    ABar->setGeometry(Margin, FTotalHeight + Margin, TargetWidth() - 2 * Margin, 10);
    ABar->Rearrange();
    int height = 0;
    TDifButtons& buttons = ABar->Buttons();
    // ItemHeight per visible button and 8 per separator: five buttons and one separator give 138.
    // A horizontal bar takes one row.
    if (IsVertDirection(ABar->Direction())) {
        for (int i = 0; i < buttons.Count(); ++i)
            if (buttons[i]->Visible())
                height += buttons[i]->Style() == bsSeparator ? 8 : ItemHeight;
    } else {
        height = ItemHeight;
    }
    // At least 1, so a bar with no visible buttons still gets a valid height.
    Place(ABar, std::max(height, 1));
    ABar->Rearrange();
}

void TFilterPopupForm::EndInitialize(bool AAcceptEmptyValues)
{
    // The Empty/Not empty bar always goes last, under the kind's own controls.
    if (AAcceptEmptyValues)
        PlaceBar(bcEmptyNotEmpty);
    --FLockCount;
    // Read after every Place call, since those calls may have raised FMaxWidth.
    const int width = TargetWidth();
    // Every control spans the final width.
    for (QWidget* control : { static_cast<QWidget*>(ceText), pnRef, static_cast<QWidget*>(bcItems),
             static_cast<QWidget*>(bcArrayMode), static_cast<QWidget*>(bcEmptyNotEmpty), pnTextOptions })
        if (!control->isHidden())
            control->resize(width - 2 * Margin, control->height());
    if (!pnInterval->isHidden())
        pnInterval->resize(width - 2 * Margin, pnInterval->height());
    if (FGridSubForm)
        FGridSubForm->setGeometry(0, 0, pnRef->width(), pnRef->height());
    // A fixed size, at least 1 high even when nothing was placed.
    setFixedSize(width, std::max(FTotalHeight, 1));
}

// Two EditWidth edits around a 20-pixel dash, 260 pixels in all.
void TFilterPopupForm::PlaceInterval()
{
    IncControlFontSize(ceFrom);
    IncControlFontSize(ceTo);
    const int height = std::max(ceFrom->sizeHint().height(), 24);
    ceFrom->setGeometry(0, 0, EditWidth, height);
    lbDash->setGeometry(EditWidth, 0, 20, height);
    ceTo->setGeometry(EditWidth + 20, 0, EditWidth, height);
    pnInterval->resize(ceTo->geometry().right() + 1, height);
    // The right edge of ceTo plus the left margin of ceFrom.
    const int right = Margin + ceTo->x() + ceTo->width();
    // Here 264 + 4 + 0 = 268, which then replaces the designed 280 as the target width when
    // nothing asks for more.
    FMaxWidth = std::max(FMaxWidth, right + Margin + ceFrom->x());
    Place(pnInterval, height);
}

// Removes every item and marks the bar as holding no kind, so PresetCode gives 0 until a kind sets
// ItemKind again.
void TFilterPopupForm::ClearItems()
{
    bcItems->Buttons().Clear();
    bcItems->setProperty("ItemKind", int(ikNone));
}

// Replaces any earlier grid. Only the table's display-name column is shown, read-only, with every
// command, filter, header and footer part hidden.
void TFilterPopupForm::CreateGrid(TQelTable* ATable)
{
    FGridSubForm = std::make_unique<TGridSubForm>(pnRef);
    FGridSubForm->setObjectName(QStringLiteral("GridSubForm"));
    TGridFormOptions options { gfoHideAddButton, gfoHideEditButton, gfoHideDeleteButton,
        gfoHideMoreCommandsButton, gfoHideShowMinorFieldsButton, gfoHideLoadArchivesButton,
        gfoHideAddCopyButton, gfoHideImportButton, gfoHideSearchBox, gfoHideFastFilters, gfoHideHeaderFilters,
        gfoHideFooter, gfoWaitForRecordsFilled, gfoNoInitialSelected, gfoDisablePrint, gfoColumnAutoWidth,
        gfoHideHeader };
    TQelField* shown = ATable->DisplayNameField();
    FGridSubForm->Initialize(
        ATable, options, [shown](TQelField* AField, bool& AShow) { AShow = AField == shown; });
    FGridSubForm->SetReadOnly(true);
    // Nothing of the grid's top panel is offered here.
    if (QWidget* panel = FGridSubForm->TopPanel())
        panel->hide();
    FGridSubForm->SetSkipSelectRecordOnFirstShowing(true);
    QPalette palette = FGridSubForm->TreeList->palette();
    palette.setColor(QPalette::Base, TColorToQColor(DarkenColor(StyleColorToRGB(clWindow), -15)));
    palette.setColor(QPalette::Base, palette.color(QPalette::Base).lighter(103));
    FGridSubForm->TreeList->setPalette(palette);
    // Every selection change goes through GridSelectionChanged, which ignores it while FLockCount
    // is raised.
    FGridSubForm->OnSelect = [this](TGridSubForm*) { GridSelectionChanged(); };
}

void TFilterPopupForm::PlaceRefGrid()
{
    Place(pnRef, RefGridHeight);
    // The grid fills the panel that Place has just sized.
    FGridSubForm->setGeometry(0, 0, pnRef->width(), pnRef->height());
    FGridSubForm->show();
    FGridSubForm->SetFormShowing(true);
}

// ---------------------------------------------------------------------------
// Building by kind

void TFilterPopupForm::Initialize(const std::vector<TQelField*>& AFields)
{
    // Nothing is built for an empty list or a null first field; the form keeps its earlier layout.
    // The first field alone decides the kind and whether empty values are offered.
    if (AFields.empty() || !AFields.front())
        return;
    TQelField* field = AFields.front();
    const bool acceptEmpty = !field->HasOption(foRequired);
    TQelTable* table = field->Table();
    // A user-defined field: its configured kind.
    TQelUserDataFields* userData = table ? table->UserDataFields() : nullptr;
    TQelDataBase* db = table ? table->DataBase() : nullptr;
    if (userData && db) {
        // Looks for the field among the user-data fields; its index selects the configured kind in
        // the metadata read from the general values table.
        for (int i = 0; i < QelUserDataFieldCount; ++i) {
            if (userData->Fields(i) != field)
                continue;
            auto* general = dynamic_cast<TGeneralValuesTable*>(db->Table(&GeneralValuesTableSlot));
            if (!general)
                break;
            QString text;
            {
                TReadBracket read(general);
                text = general->GetValues(userData->GeneralValuesMeta());
                read.End();
            }
            TQelUserDataFieldsMeta meta;
            ReadUserDataFieldsMeta(meta, text);
            // Kinds 1, 3 and 6 get the number interval, 4 yes/no, 7 a date interval with past and
            // future, and 8 a time interval; any other kind falls through to the checks below.
            switch (meta.Items[size_t(i)].Kind) {
            case 1:
            case 3:
            case 6:
                InitializeAsNumber(acceptEmpty);
                return;
            case 4:
                InitializeAsBoolean();
                return;
            case 7:
                InitializeAsDate(true, true, false, acceptEmpty);
                return;
            case 8:
                InitializeAsTime(acceptEmpty);
                return;
            default:
                break;
            }
            break;
        }
    }
    // References.
    if (dynamic_cast<TQelCustomRefField*>(field)) {
        InitializeAsRef(AFields, acceptEmpty, true);
        return;
    }
    // By the field's class.
    if (dynamic_cast<TQelBooleanField*>(field)) {
        InitializeAsBoolean();
    } else if (auto* enumField = dynamic_cast<TQelEnumField*>(field)) {
        InitializeAsEnum(enumField->Enum(), acceptEmpty);
    } else if (dynamic_cast<TQelIntegerField*>(field) || dynamic_cast<TQelPercentField*>(field)
        || dynamic_cast<TQelCustomFloatField*>(field) || dynamic_cast<TQelCurrencyField*>(field)) {
        InitializeAsNumber(acceptEmpty);
    } else if (dynamic_cast<TQelDateField*>(field)) {
        // The past is offered unless foDateNotPast is set, the future only with foDateFuture.
        InitializeAsDate(!field->HasOption(foDateNotPast), field->HasOption(foDateFuture),
            field->HasOption(foDateOverYears), acceptEmpty);
    } else if (dynamic_cast<TQelTimeField*>(field)) {
        InitializeAsTime(acceptEmpty);
    } else if (auto* nameField = dynamic_cast<TQelTableNameField*>(field)) {
        InitializeAsTableName(nameField->RootTableClass(), acceptEmpty, db);
    } else {
        InitializeAsString(acceptEmpty);
    }
}

void TFilterPopupForm::InitializeAsString(bool AAcceptEmptyValues)
{
    BeginInitialize(fkString);
    Place(ceText, std::max(ceText->sizeHint().height(), 24));
    // The check box and the four-mode bar are sized from FDesignedWidth, not from the target
    // width; the panel is as tall as the bar's bottom edge.
    cbCaseSensitive->setGeometry(0, 0, FDesignedWidth - 2 * Margin, cbCaseSensitive->sizeHint().height());
    bcStringMode->setGeometry(
        0, cbCaseSensitive->height() + Margin, FDesignedWidth - 2 * Margin, 4 * ItemHeight);
    bcStringMode->Rearrange();
    Place(pnTextOptions, bcStringMode->y() + bcStringMode->height());
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsBoolean()
{
    BeginInitialize(fkBoolean);
    ClearItems();
    bcItems->setProperty("ItemKind", int(ikBoolean));
    // Yes is tagged 1 and No 0; ShowFilterValues and ApplyFilterValues rely on Yes being button 0.
    TDifButton* yes = AddBarButton(bcItems, GetLocalizedString(SYes), 1, true);
    yes->SetTag(1);
    TDifButton* no = AddBarButton(bcItems, GetLocalizedString(SNo), 1, true);
    no->SetTag(0);
    // With FMaxWidth still 0 here, the popup becomes 100 wide rather than the designed 280.
    FMaxWidth = std::max(FMaxWidth, 100);
    PlaceBar(bcItems);
    // No Empty/Not empty bar for yes/no, whether the field is required or not.
    EndInitialize(false);
}

void TFilterPopupForm::InitializeAsEnum(TEnum* AEnum, bool AAcceptEmptyValues)
{
    BeginInitialize(fkEnum);
    ClearItems();
    bcItems->setProperty("ItemKind", int(ikEnum));
    if (AEnum) {
        int group = 1;
        for (const auto& item : AEnum->Items()) {
            // Inactive and deprecated items get no button.
            if (!item->Active() || (item->Options() & EnumItemOption(cioDeprecated)))
                continue;
            // A separator is added only when some button is already on the bar, never as the first
            // entry.
            if ((item->Options() & EnumItemOption(cioSeparatorBefore)) && bcItems->Buttons().Count() > 0)
                bcItems->Buttons().AddSeparator();
            // Each item its own group: up or down on its own.
            TDifButton* button = AddBarButton(bcItems, item->Caption(), group++, true);
            button->SetImageIndex(item->ImageIndex());
            // The tag holds the item's address, which ShowFilterValues and ApplyFilterValues cast
            // back, so the enumeration's items must outlive the buttons.
            button->SetTag(reinterpret_cast<qintptr>(item.get()));
        }
    }
    PlaceBar(bcItems);
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsNumber(bool AAcceptEmptyValues)
{
    BeginInitialize(fkNumber);
    PlaceInterval();
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsTime(bool AAcceptEmptyValues)
{
    BeginInitialize(fkTime);
    SetupTimeEdit(ceFrom, true);
    SetupTimeEdit(ceTo, true);
    PlaceInterval();
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsDate(
    bool APast, bool AFuture, bool ADateOverYears, bool AAcceptEmptyValues)
{
    BeginInitialize(fkDate);
    SetupDateEdit(ceFrom, false);
    SetupDateEdit(ceTo, false);
    PlaceInterval();
    ClearItems();
    // Marks the tags as preset codes for PresetCode.
    bcItems->setProperty("ItemKind", int(ikPreset));
    for (int code : FilterDatePresetCodes(APast, AFuture, ADateOverYears)) {
        // Separators go before codes 30 and 70, unless that code comes first.
        if ((code == 30 || code == 70) && bcItems->Buttons().Count() > 0)
            bcItems->Buttons().AddSeparator();
        TDifButton* button = AddBarButton(bcItems, PeriodKindCaption(code), 1, true);
        button->SetTag(code);
        if (code == 30)
            button->SetImageIndex(TodayImageIndex);
    }
    // Measured after the buttons exist, since the width adds each caption and its hint.
    FMaxWidth = std::max(FMaxWidth, DatePresetsWidth());
    PlaceBar(bcItems);
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsRef(
    const std::vector<TQelField*>& ARefFields, bool AAcceptEmptyValues, bool AAcceptArrayMode)
{
    BeginInitialize(fkRef);
    FRefFields = ARefFields;
    // At least 440 wide for the grid.
    FMaxWidth = std::max(FMaxWidth, 440);
    auto* first = ARefFields.empty() ? nullptr : dynamic_cast<TQelCustomRefField*>(ARefFields.front());
    // One field with a referenced table: the grid shows that table itself, limited to the records
    // referred to.
    if (ARefFields.size() == 1 && first && first->RefTo()) {
        // Only the records referred to at all.
        TQelTable* own = first->Table();
        TQelTable* refTo = first->RefTo();
        TIDs ids;
        TReadBracket readOwn(own);
        TReadBracket readRef(refTo);
        // The own table is scanned for a list field, a reference into its own table, or when it
        // has fewer records. Otherwise each referenced record is located in the own table: with
        // 5000 own records and 100 referenced ones, 100 lookups are made.
        if (dynamic_cast<TQelRefsField*>(first) || refTo == own
            || own->RecordCount() < refTo->RecordCount()) {
            own->ForEachRead(
                [&] {
                    // Records the user may not read add no identifier.
                    if (!CurrentReadable(own))
                        return;
                    for (const TID& id : first->GetIDs())
                        if (!id.isEmpty())
                            IDsInclude(ids, id);
                },
                { feoNoSetWaitCursor });
        } else {
            refTo->ForEachRead(
                [&] {
                    const TID id = refTo->ID()->Value();
                    if (own->Locate1(first, Variant(id), { qtloNoChangeCurrentRecordIndex }))
                        ids.push_back(id);
                },
                { feoNoSetWaitCursor });
        }
        // The brackets end in the reverse order of opening.
        readRef.End();
        readOwn.End();
        CreateGrid(refTo);
        // The referred identifiers become an internal include filter of the grid, kept apart from
        // user filters.
        FGridSubForm->GridFilters()->AddIDs(ids, gfkInternal, agfmInclude, false);
    } else {
        // Several fields: one record per identifier referred to.
        FAggregatedRefsTable = TQelTable::CreateIndependent<TAggregatedRefsTable>();
        TAggregatedRefsTable* agg = FAggregatedRefsTable.get();
        agg->RefFields = ARefFields;
        TUpdateBracket update(agg);
        TIDs seen;
        for (size_t index = 0; index < ARefFields.size(); ++index) {
            auto* ref = dynamic_cast<TQelCustomRefField*>(ARefFields[index]);
            if (!ref || !ref->Active() || !ref->RefTo())
                continue;
            TQelTable* own = ref->Table();
            TQelTable* refTo = ref->RefTo();
            TIDs ids;
            own->ForEachRead(
                [&] {
                    if (!CurrentReadable(own))
                        return;
                    for (const TID& id : ref->GetIDs())
                        if (!id.isEmpty() && !IDsContains(seen, id)) {
                            ids.push_back(id);
                            seen.push_back(id);
                        }
                },
                { feoNoSetWaitCursor });
            auto append = [&](const TID& AID) {
                agg->AppendWithID(AID);
                agg->ValueFieldIndex->SetValue(int(index));
            };
            // Found records get their name, period, image and marks copied; an identifier with no
            // record gets a "record not found" row with no image.
            refTo->ForEachRead(
                ids,
                [&] {
                    append(refTo->ID()->Value());
                    agg->Name()->SetValue(refTo->CurrentDisplayName());
                    if (refTo->ActualFrom() && !refTo->ActualFrom()->IsNull())
                        agg->ActualFrom()->SetValue(refTo->ActualFrom()->Value());
                    if (refTo->ActualTo() && !refTo->ActualTo()->IsNull())
                        agg->ActualTo()->SetValue(refTo->ActualTo()->Value());
                    agg->RecordImageIndex->SetValue(refTo->CurrentImageIndex());
                    if (refTo->Marks() && !refTo->Marks()->IsNull())
                        agg->RecordMarks->SetValue(refTo->Marks()->Value());
                    agg->Post();
                },
                [&](const TID& AID) {
                    append(AID);
                    agg->Name()->SetValue(GetLocalizedString(SRecordNotFound));
                    agg->RecordImageIndex->SetValue(-1);
                    agg->Post();
                },
                { feoNoSetWaitCursor });
        }
        update.End();
        CreateGrid(agg);
    }
    PlaceRefGrid();
    // Include and Exclude always stay; Include all, Equal and Exclude all, buttons 1, 2 and 4,
    // show only when the first field is a list of references.
    if (AAcceptArrayMode) {
        const bool list = dynamic_cast<TQelRefsField*>(first) != nullptr;
        TDifButtons& modes = bcArrayMode->Buttons();
        modes[1]->SetVisible(list);
        modes[2]->SetVisible(list);
        modes[4]->SetVisible(list);
        PlaceBar(bcArrayMode);
    }
    EndInitialize(AAcceptEmptyValues);
}

void TFilterPopupForm::InitializeAsTableName(
    const TNodeClass* ARootTableClass, bool AAcceptEmptyValues, TQelDataBase* ADataBase)
{
    BeginInitialize(fkTableName);
    FMaxWidth = std::max(FMaxWidth, 440);
    // Without a database passed in, the current session's database is used.
    TQelDataBase* db = ADataBase ? ADataBase : CurrentUserSession().DataBase();
    FTableNamesDataBase = db;
    FTableNamesTable = TQelTable::CreateIndependent<TTableNamesTable>();
    TTableNamesTable* names = FTableNamesTable.get();
    if (db) {
        TQelTable* general = db->Table(&GeneralValuesTableSlot);
        TUpdateBracket update(names);
        for (int i = 0; i < db->TableCount(); ++i) {
            // Skips missing and inactive tables, tables that do not log changes, and general
            // values tables. With a root class, only its instances are kept.
            TQelTable* table = db->Tables(i);
            if (!table || !table->Active() || !table->LogChanges() || table == general
                || dynamic_cast<TGeneralValuesTable*>(table))
                continue;
            if (ARootTableClass && !ARootTableClass->IsInstance(table))
                continue;
            // Row identifiers are the 1-based table index as text; ApplyFilterValues maps a
            // selected row back through TargetTableName.
            names->AppendWithID(QString::number(i + 1));
            names->Name()->SetValue(
                table->TableCaption().isEmpty() ? table->TableName() : table->TableCaption());
            names->TargetTableName->SetValue(table->TableName());
            names->TargetTableImageIndex->SetValue(table->ImageIndex());
            names->Post();
        }
        update.End();
    }
    CreateGrid(names);
    PlaceRefGrid();
    EndInitialize(AAcceptEmptyValues);
}

// ---------------------------------------------------------------------------
// Showing and reading filters

void TFilterPopupForm::ShowFilterValues(TGridFilter* AFilter)
{
    if (!AFilter)
        return;
    // Every control event raised while filling in is ignored for this scope, so showing a filter
    // reports no change.
    const TCounterLock lock(FLockCount);
    if (dynamic_cast<TEmptyGridFilter*>(AFilter)) {
        bcEmptyNotEmpty->Buttons()[0]->SetChecked(true);
    } else if (dynamic_cast<TNotEmptyGridFilter*>(AFilter)) {
        bcEmptyNotEmpty->Buttons()[1]->SetChecked(true);
    } else {
        switch (FKind) {
        case fkString:
            if (auto* f = dynamic_cast<TStringGridFilter*>(AFilter)) {
                ceText->SetText(f->Text());
                cbCaseSensitive->setChecked(f->Options().Contains(sgfoCaseSensitive));
                const TStringGridFilterOptions& o = f->Options();
                // Any word wins over all words, which wins over full value; with none of them,
                // button 0 goes down.
                SetDownIndex(bcStringMode,
                    o.Contains(sgfoContainsAnyWords)       ? 3
                        : o.Contains(sgfoContainsAllWords) ? 2
                        : o.Contains(sgfoFullValue)        ? 1
                                                           : 0);
            }
            break;
        case fkBoolean:
            if (auto* f = dynamic_cast<TBooleanGridFilter*>(AFilter))
                bcItems->Buttons()[f->Value() ? 0 : 1]->SetChecked(true);
            break;
        case fkEnum:
            if (auto* f = dynamic_cast<TEnumGridFilter*>(AFilter)) {
                const std::vector<int>& values = f->Values();
                auto has = [&](int AValue) {
                    return std::find(values.begin(), values.end(), AValue) != values.end();
                };
                TDifButtons& buttons = bcItems->Buttons();
                for (int i = 0; i < buttons.Count(); ++i) {
                    auto* item = reinterpret_cast<TEnumItem*>(buttons[i]->Tag());
                    if (!item)
                        continue;
                    bool down = false;
                    // A union item is down only when the filter holds every one of its
                    // identifiers, and an empty union never is: a union of 2 and 3 stays up for
                    // values holding only 2.
                    if (item->IsUnion()) {
                        down = !item->UnionIDs().isEmpty();
                        for (int id : item->UnionIDs())
                            down = down && has(id);
                    } else {
                        down = has(item->ID());
                    }
                    buttons[i]->SetChecked(down);
                }
            }
            break;
        case fkNumber:
            if (auto* f = dynamic_cast<TCustomIntervalGridFilter*>(AFilter)) {
                if (!f->ValueFrom().IsEmptyOrNull())
                    ceFrom->SetText(NumberText(f->ValueFrom()));
                if (!f->ValueTo().IsEmptyOrNull())
                    ceTo->SetText(NumberText(f->ValueTo()));
            }
            break;
        case fkTime:
            if (auto* f = dynamic_cast<TCustomIntervalGridFilter*>(AFilter)) {
                if (!f->ValueFrom().IsEmptyOrNull())
                    ceFrom->SetText(TimeText(VariantToFloat(f->ValueFrom())));
                if (!f->ValueTo().IsEmptyOrNull())
                    ceTo->SetText(TimeText(VariantToFloat(f->ValueTo())));
            }
            break;
        case fkDate:
            if (auto* f = dynamic_cast<TDateGridFilter*>(AFilter)) {
                const TDatePeriod& period = f->Period();
                // A bound of 0 means none, so its edit is left as it was.
                if (period.Start != 0)
                    ceFrom->SetText(DateToText(period.Start));
                if (period.Finish != 0)
                    ceTo->SetText(DateToText(period.Finish));
                // The stored preset code; the non-separator button tagged with it goes down.
                FDateFastFilter = f->DateFastFilter();
                TDifButtons& buttons = bcItems->Buttons();
                for (int i = 0; i < buttons.Count(); ++i)
                    if (buttons[i]->Style() != bsSeparator && int(buttons[i]->Tag()) == FDateFastFilter)
                        buttons[i]->SetChecked(true);
            }
            break;
        case fkRef:
            if (auto* f = dynamic_cast<TRefGridFilter*>(AFilter)) {
                if (FGridSubForm)
                    FGridSubForm->SetSelectedIDs(f->IDs());
                // The mode's position in ArrayModes picks the mode button.
                for (int i = 0; i < 5; ++i)
                    if (ArrayModes[i] == f->Mode())
                        SetDownIndex(bcArrayMode, i);
            }
            break;
        case fkTableName:
            if (auto* f = dynamic_cast<TStringGridFilter*>(AFilter)) {
                // Only the first word is the table name, since ApplyFilterValues may append a
                // second one.
                const QString name = f->Text().section(QLatin1Char(' '), 0, 0);
                TTableNamesTable* names = FTableNamesTable.get();
                TID id;
                {
                    TReadBracket read(names);
                    if (names->Locate1(names->TargetTableName, Variant(name)))
                        id = names->ID()->Value();
                    read.End();
                }
                if (!id.isEmpty() && FGridSubForm)
                    FGridSubForm->SetSelectedIDs({ id });
            }
            break;
        case fkCustom:
            break;
        }
    }
}

bool TFilterPopupForm::EmptyNotEmptyDown(int AIndex) const
{
    // Counts only while the bar is shown, so a hidden bar's leftover state never yields an
    // emptiness filter.
    return !bcEmptyNotEmpty->isHidden() && bcEmptyNotEmpty->Buttons()[AIndex]->Checked();
}

// The caller owns the filter it gets; null means no filter. Empty and Not empty take precedence
// over every kind's inputs.
TGridFilter* TFilterPopupForm::ApplyFilterValues()
{
    if (EmptyNotEmptyDown(0))
        return TGridFilter::CreateEx<TEmptyGridFilter>(gfkUser).release();
    if (EmptyNotEmptyDown(1))
        return TGridFilter::CreateEx<TNotEmptyGridFilter>(gfkUser).release();
    switch (FKind) {
    case fkString: {
        // An empty text gives no filter, whatever the options say.
        if (ceText->Text().isEmpty())
            return nullptr;
        auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
        filter->SetText(ceText->Text());
        TStringGridFilterOptions options;
        if (cbCaseSensitive->isChecked())
            options.Include(sgfoCaseSensitive);
        switch (DownIndex(bcStringMode)) {
        case 3:
            options.Include(sgfoContainsAnyWords);
            break;
        case 2:
            options.Include(sgfoContainsAllWords);
            break;
        case 1:
            options.Include(sgfoFullValue);
            break;
        default:
            break;
        }
        filter->SetOptions(options);
        return filter.release();
    }
    case fkBoolean: {
        const int down = DownIndex(bcItems);
        if (down < 0)
            return nullptr;
        auto filter = TGridFilter::CreateEx<TBooleanGridFilter>(gfkUser);
        filter->SetValue(down == 0);
        return filter.release();
    }
    case fkEnum: {
        std::vector<int> values;
        // Duplicates are dropped, since a union item can share identifiers with other checked
        // items.
        auto add = [&](int AValue) {
            if (std::find(values.begin(), values.end(), AValue) == values.end())
                values.push_back(AValue);
        };
        TDifButtons& buttons = bcItems->Buttons();
        for (int i = 0; i < buttons.Count(); ++i) {
            auto* item = reinterpret_cast<TEnumItem*>(buttons[i]->Tag());
            if (!item || !buttons[i]->Checked())
                continue;
            if (item->IsUnion())
                for (int id : item->UnionIDs())
                    add(id);
            else
                add(item->ID());
        }
        if (values.empty())
            return nullptr;
        auto filter = TGridFilter::CreateEx<TEnumGridFilter>(gfkUser);
        filter->SetValues(values);
        return filter.release();
    }
    case fkNumber: {
        // An unreadable bound counts as none: "5" and "abc" give an interval with only a lower
        // bound.
        auto read = [](TComEdit* AEdit) {
            double value = 0;
            return TryTextToFloat(AEdit->Text(), value) ? Variant(value) : Variant::Null();
        };
        const Variant from = read(ceFrom);
        const Variant to = read(ceTo);
        if (from.IsNull() && to.IsNull())
            return nullptr;
        auto filter = TGridFilter::CreateEx<TValueIntervalGridFilter>(gfkUser);
        filter->SetValueFrom(from);
        filter->SetValueTo(to);
        return filter.release();
    }
    case fkRef: {
        const TIDs ids = FGridSubForm ? FGridSubForm->SelectedIDs() : TIDs();
        if (ids.empty())
            return nullptr;
        auto filter = TGridFilter::CreateEx<TRefGridFilter>(gfkUser);
        filter->SetIDs(ids);
        // A hidden mode bar, or none down, means Include.
        const int down = bcArrayMode->isHidden() ? -1 : DownIndex(bcArrayMode);
        filter->SetMode(down >= 0 ? ArrayModes[down] : agfmInclude);
        return filter.release();
    }
    case fkDate: {
        auto read = [](TComEdit* AEdit) -> TDateTime {
            // Without a digit, or when the text does not parse, the bound is 0, meaning none.
            if (!ContainsDigits(AEdit->Text()))
                return 0;
            TDateTime date = 0;
            return TryTextToDate(AEdit->Text().trimmed(), date) ? date : 0;
        };
        const TDateTime from = read(ceFrom);
        const TDateTime to = read(ceTo);
        // A held preset takes precedence over the typed bounds; the bounds make a custom period
        // only when no preset is held.
        if (from == 0 && to == 0 && FDateFastFilter == 0)
            return nullptr;
        auto filter = TGridFilter::CreateEx<TDateGridFilter>(gfkUser);
        if (FDateFastFilter != 0)
            filter->SetDateFastFilter(FDateFastFilter);
        else
            filter->SetCustomPeriod(MakeDatePeriod(from, to));
        return filter.release();
    }
    case fkTime: {
        double from = 0;
        double to = 0;
        const bool hasFrom = ReadTime(ceFrom->Text(), from);
        const bool hasTo = ReadTime(ceTo->Text(), to);
        if (!hasFrom && !hasTo)
            return nullptr;
        auto filter = TGridFilter::CreateEx<TTimeGridFilter>(gfkUser);
        // The day fractions from ReadTime become date values.
        filter->SetValueFrom(hasFrom ? Variant::FromDate(from) : Variant::Null());
        filter->SetValueTo(hasTo ? Variant::FromDate(to) : Variant::Null());
        return filter.release();
    }
    case fkTableName: {
        const TIDs ids = FGridSubForm ? FGridSubForm->SelectedIDs() : TIDs();
        if (ids.empty())
            return nullptr;
        TTableNamesTable* names = FTableNamesTable.get();
        QString name;
        {
            TReadBracket read(names);
            // Only the first selected row is used.
            if (names->Locate(ids.front()))
                name = names->TargetTableName->Value();
            read.End();
        }
        if (name.isEmpty())
            return nullptr;
        auto filter = TGridFilter::CreateEx<TStringGridFilter>(gfkUser);
        TQelTable* settings = FTableNamesDataBase ? FTableNamesDataBase->Table(&GenTableSlot) : nullptr;
        TQelTable* values
            = FTableNamesDataBase ? FTableNamesDataBase->Table(&GeneralValuesTableSlot) : nullptr;
        // For the settings table of GenTableSlot, both its name and the general values table's
        // name are searched as any word. Every other table needs a full, case-sensitive match.
        if (settings && values && settings->TableName() == name) {
            // Records of both general tables pass.
            filter->SetText(name + QLatin1Char(' ') + values->TableName());
            filter->SetOptions({ sgfoCaseSensitive, sgfoContainsAnyWords, sgfoNoEE });
        } else {
            filter->SetText(name);
            filter->SetOptions({ sgfoCaseSensitive, sgfoFullValue, sgfoNoEE });
        }
        return filter.release();
    }
    case fkCustom:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// User actions

void TFilterPopupForm::DoFilterChange()
{
    if (OnFilterChange)
        OnFilterChange(this);
}

void TFilterPopupForm::PutEmptyNotEmptyUp()
{
    TDifButtons& buttons = bcEmptyNotEmpty->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        buttons[i]->SetChecked(false);
}

void TFilterPopupForm::PutItemsUp()
{
    TDifButtons& buttons = bcItems->Buttons();
    for (int i = 0; i < buttons.Count(); ++i)
        buttons[i]->SetChecked(false);
}

void TFilterPopupForm::EditChanged(TComEdit* ASender)
{
    if (FLockCount > 0)
        return;
    // A typed bound puts items, presets and Empty/Not empty up; emptying an edit leaves them as
    // they are.
    if (EditHasText(ASender)) {
        PutItemsUp();
        PutEmptyNotEmptyUp();
    }
    // A typed bound makes the period a custom one.
    if (FKind == fkDate && ASender != ceText)
        FDateFastFilter = 0;
    // The refusal only shows a message; the change is still reported below.
    if (ASender == ceFrom || ASender == ceTo)
        RefuseWrongBound(ASender);
    DoFilterChange();
}

bool TFilterPopupForm::RefuseWrongBound(TComEdit* AEdit)
{
    // Only a text with every position of its mask typed: a half-typed
    // bound says nothing yet.
    if ((FKind != fkDate && FKind != fkTime) || AEdit->EditMask().isEmpty() || !AEdit->hasAcceptableInput())
        return false;
    const QString text = AEdit->Text().trimmed();
    QString message;
    if (FKind == fkTime) {
        double time = 0;
        if (!ReadTime(text, time))
            message = TimeEditErrorText(text);
    } else {
        TDateTime date = 0;
        // The text TryTextToDate rejects is parsed again by TextToDate for the message of the
        // exception it raises.
        if (!TryTextToDate(text, date)) {
            try {
                TextToDate(text);
            } catch (const Exception& e) {
                message = e.Message();
            }
        }
    }
    if (message.isEmpty())
        return false;
    // True means the bound was refused and the message shown.
    ShowBalloonMessage(message);
    return true;
}

void TFilterPopupForm::ItemClicked(TDifButton* AButton, Qt::KeyboardModifiers AModifiers)
{
    if (FLockCount > 0)
        return;
    // Without Ctrl an enum click leaves only that item down; with Ctrl each item toggles on its
    // own, since each has its own group.
    if (FKind == fkEnum && !(AModifiers & Qt::ControlModifier)) {
        // Single choice: the clicked item alone is down.
        TDifButtons& buttons = bcItems->Buttons();
        for (int i = 0; i < buttons.Count(); ++i)
            buttons[i]->SetChecked(buttons[i] == AButton);
    }
    if (AButton->Checked())
        PutEmptyNotEmptyUp();
    if (FKind == fkDate) {
        // The lock keeps the textChanged from the bound SetText calls out of EditChanged, which
        // would reset FDateFastFilter to 0.
        const TCounterLock lock(FLockCount);
        if (AButton->Checked()) {
            FDateFastFilter = int(AButton->Tag());
            TDatePeriod period;
            // The preset's period fills the bounds; a zero bound leaves its edit empty.
            PeriodKindToPeriod(FDateFastFilter, true, TDatePeriod(), period);
            ceFrom->SetText(period.Start != 0 ? DateToText(period.Start) : QString());
            ceTo->SetText(period.Finish != 0 ? DateToText(period.Finish) : QString());
            ceFrom->setFocus();
            ceFrom->selectAll();
        } else {
            // A preset clicked up holds no preset; the bounds shown stay as typed bounds.
            FDateFastFilter = 0;
            ceFrom->setFocus();
        }
    }
    DoFilterChange();
}

void TFilterPopupForm::EmptyNotEmptyClicked(TDifButton* AButton)
{
    if (FLockCount > 0)
        return;
    if (AButton->Checked()) {
        {
            // The lock keeps the cleared inputs, such as the grid's emptied selection, from
            // reporting back and putting this button up again.
            const TCounterLock lock(FLockCount);
            ClearInputs();
        }
        // Focus leaves any control inside the popup.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
    }
    DoFilterChange();
}

void TFilterPopupForm::ClearInputs()
{
    switch (FKind) {
    case fkString:
        ceText->SetText(QString());
        // Case sensitivity goes back to unchecked, and the mode to Contains.
        cbCaseSensitive->setChecked(false);
        SetDownIndex(bcStringMode, 0);
        break;
    case fkBoolean:
    case fkEnum:
        PutItemsUp();
        break;
    case fkNumber:
    case fkTime:
        ceFrom->SetText(QString());
        ceTo->SetText(QString());
        break;
    case fkDate:
        ceFrom->SetText(QString());
        ceTo->SetText(QString());
        PutItemsUp();
        FDateFastFilter = 0;
        break;
    case fkRef:
    case fkTableName:
        if (FGridSubForm)
            FGridSubForm->SetSelectedIDs({});
        break;
    case fkCustom:
        break;
    }
}

void TFilterPopupForm::GridSelectionChanged()
{
    if (FLockCount > 0)
        return;
    // Selecting records puts Empty and Not empty up.
    PutEmptyNotEmptyUp();
    DoFilterChange();
}

QString TFilterPopupForm::PresetHint(TDifButton* AButton)
{
    if (AButton->Style() == bsSeparator)
        return QString();
    // Hints follow the program clock's date, so code 60 shows the current year.
    return FilterDatePresetHint(int(AButton->Tag()), DateTimeToQDate(ProgramClockDate()), MonthNames(),
        MonthNamesGenitive(), ShortWeekDayNames());
}

void TFilterPopupForm::DrawPresetHint(TCustomButtonsControl* ASender, TDifButton* AButton, TCanvas* ACanvas)
{
    if (FKind != fkDate)
        return;
    const QString hint = PresetHint(AButton);
    if (hint.isEmpty())
        return;
    // 4 pixels from the right edge unless the painter has its own padding.
    int right = 4;
    if (auto* painter = dynamic_cast<TStyledPainter*>(ASender->Painter()))
        right = painter->Padding().Right();
    const TRect& r = AButton->BoundsRect();
    QPainter& p = ACanvas->Painter();
    p.save();
    // The caption's font, which DatePresetsWidth measures the hint in.
    p.setFont(ACanvas->Font().ToQFont());
    p.setPen(TColorToQColor(StyleColorToRGB(clGrayText)));
    // Right-aligned inside the button, clear of its right padding, in grey text.
    p.drawText(QRect(r.Left, r.Top, r.Width() - right, r.Height()), Qt::AlignRight | Qt::AlignVCenter, hint);
    p.restore();
}

int TFilterPopupForm::DatePresetsWidth()
{
    // The hint is drawn in the font the painter gives the caption.
    QFont font = bcItems->font();
    if (FItemPainter->Styler())
        font = FItemPainter->Styler()->Font().ToQFont();
    const QFontMetrics metrics(font);
    // Room between a caption's end and its hint: a blank of the font.
    const int gap = 2 * metrics.horizontalAdvance(u' ');
    int widest = 0;
    TDifButtons& buttons = bcItems->Buttons();
    for (int i = 0; i < buttons.Count(); ++i) {
        TDifButton* button = buttons[i];
        if (button->Style() == bsSeparator)
            continue;
        // The padding, the image and the caption whole.
        int width = bcItems->GetButtonSize(button).X;
        if (const QString hint = PresetHint(button); !hint.isEmpty())
            width += gap + metrics.horizontalAdvance(hint);
        widest = std::max(widest, width);
    }
    const TPadding& padding = bcItems->Padding();
    const QMargins frame = bcItems->contentsMargins();
    // The widest button plus the bar's padding, its frame and the popup margins on both sides.
    return widest + padding.Left() + padding.Right() + frame.left() + frame.right() + 2 * Margin;
}

// ---------------------------------------------------------------------------
// Window

void TFilterPopupForm::Popup(int AX, int AY)
{
    // Showing and focusing the embedded grid reports a selection: no change
    // of the user's (it would put a shown "Empty" up and drop the filter).
    const TCounterLock lock(FLockCount);
    TCustomPopupForm::Popup(AX, AY);
    const QRect screen = ScreenService()->MonitorRect(QPoint(AX, AY));
    // Keeps the popup on the monitor of the point: with the monitor's right edge at 1919 and a
    // width of 280, an AX of 1800 becomes 1640.
    const int left = std::min(AX, screen.right() + 1 - width());
    const int top = std::min(AY, screen.bottom() + 1 - height());
    move(left, top);
    show();
    // The first control: focused unless it is a button bar.
    QWidget* first = nullptr;
    int firstTop = INT_MAX;
    // The visible control placed highest is taken as the first.
    for (QWidget* control :
        { static_cast<QWidget*>(ceText), pnInterval, pnRef, static_cast<QWidget*>(bcItems),
            static_cast<QWidget*>(bcArrayMode), static_cast<QWidget*>(bcEmptyNotEmpty), pnTextOptions })
        if (!control->isHidden() && control->y() < firstTop) {
            first = control;
            firstTop = control->y();
        }
    // A panel is replaced by the control inside it that can take focus.
    if (first == pnInterval)
        first = ceFrom;
    else if (first == pnRef && FGridSubForm)
        first = FGridSubForm->TreeList;
    // Button bars are not focused.
    if (first && !dynamic_cast<TCustomButtonsControl*>(first))
        first->setFocus(Qt::PopupFocusReason);
}

void TFilterPopupForm::closeEvent(QCloseEvent* AEvent)
{
    TCustomPopupForm::closeEvent(AEvent);
    // OnHiding fires at most once per form, since nothing in this code resets FHidingRaised.
    if (!FHidingRaised) {
        FHidingRaised = true;
        // The handler runs from a local copy, even if it changes OnHiding.
        TFilterPopupFormNotifyEvent hiding = OnHiding;
        if (hiding)
            RunGuarded([&] { hiding(this); });
    }
}

void TFilterPopupForm::keyPressEvent(QKeyEvent* AEvent)
{
    TCustomPopupForm::keyPressEvent(AEvent);
}

void TFilterPopupForm::paintEvent(QPaintEvent* AEvent)
{
    TCustomPopupForm::paintEvent(AEvent);
    // A thin border only without a visual style.
    if (Style() == 0) {
        QPainter painter(this);
        painter.setPen(TColorToQColor(StyleColorToRGB(clBtnShadow)));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
