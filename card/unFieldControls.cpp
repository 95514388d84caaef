/*
 * Binds the fields of a table record to the widgets of a card. Each control class pairs one field
 * type with one widget type: ShowValue puts the field's value into the widget, ApplyValue writes
 * the widget's value back into the field, CheckValue raises an exception for a bad or missing
 * value, and GetAsVariant/SetAsVariant move the widget's value as a variant without touching the
 * field. Every widget change signal goes through Guarded into ControlChange. TCardFieldControls
 * builds a control for each Assoc overload, either directly through Make or through a replaceable
 * factory table with a read-only placeholder as the fallback, then takes ownership of it in Adopt.
 */
#include "card/unFieldControls.h"

#include "card/unRefsSubForm.h"
#include "card/unStringFieldControl.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baStdControls.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMoney.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"
#include "shell/base/unDateEdits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <array>
#include <climits>

namespace {

// The text of the extra first item that colour boxes of non-required fields get, standing for "no
// colour".
inline constexpr TLocalizedText SNoColor { u"(none)", u"(не выбрано)" };
inline constexpr TLocalizedText SRefValueNotFound { u"No value for %1: %2",
    u"Значение для %1 не найдено: %2" };
inline constexpr TLocalizedText SFormulaError { u"Error in the formula. ", u"Ошибка в формуле. " };
inline constexpr TLocalizedText SValueTooSmall { u"The value \"%1\" must be at least %2",
    u"Значение \"%1\" должно быть не меньше %2" };
inline constexpr TLocalizedText SValueTooLarge { u"The value \"%1\" must be at most %2",
    u"Значение \"%1\" должно быть не больше %2" };

// The number of lines a drop-down shows before it scrolls; SetupComboBox applies it to colour,
// enumeration and table name boxes.
constexpr int ComboDropDownRows = 12;

// The date and time controls count a text with no digit at all as empty, so it clears the field
// instead of failing to parse.
bool HasDigit(const QString& AText)
{
    return std::any_of(AText.begin(), AText.end(), [](QChar c) { return c.isDigit(); });
}

// The common set-up of combo boxes and colour boxes.
void SetupComboBox(QComboBox* ABox, bool AReadOnly)
{
    IncControlFontSize(ABox);
    ABox->setEnabled(!AReadOnly);
    ABox->setMaxVisibleItems(ComboDropDownRows);
}

// "hh:nn" of the time of day.
QString TimeToHHNN(TDateTime ATime)
{
    // Seconds and milliseconds are dropped: 13:05:42 gives "13:05".
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(ATime, h, m, s, ms);
    return IntToStrZeroPad(h, 2) + u':' + IntToStrZeroPad(m, 2);
}

// "h:nn" or "h:nn:ss" with the default separator, blanks around the parts
// allowed; hours 0-23, minutes and seconds 0-59.
bool TryTextToTime(const QString& AText, TDateTime& ATime)
{
    // "9:5" splits into two parts and becomes 09:05:00, and "12:30:15" into three; "12" and
    // "1:2:3:4" fail here.
    const QStringList parts = AText.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    std::array<int, 3> values { 0, 0, 0 };
    for (int i = 0; i < parts.size(); ++i) {
        // Blanks around a part are allowed, so " 9 : 05" passes. Each part must be one or two
        // ASCII digits, so "123", "-1" and "1a" fail. The range of the values is left to
        // TryEncodeTime.
        const QString part = parts[i].trimmed();
        if (part.isEmpty() || part.size() > 2
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        // A text of only two parts leaves the seconds at 0.
        values[size_t(i)] = part.toInt();
    }
    return TryEncodeTime(values[0], values[1], values[2], 0, ATime);
}

// A date or time from a variant: a text is read as a date, anything else
// as the number of days.
TDateTime VariantToDateTime(const Variant& AValue)
{
    // Any other kind, such as a number or a date variant, is read as a day count, with the
    // fraction giving the time of day.
    if (AValue.Kind() == vkString)
        return TextToDate(AValue.AsString());
    return VariantToFloat(AValue);
}

TFieldControlFactory& Factory(TFieldControlKind AKind)
{
    // One factory for each TFieldControlKind, kept in a function-local static and empty until
    // SetFieldControlFactory fills it; at() throws for a kind outside the five slots.
    static std::array<TFieldControlFactory, 5> factories;
    return factories.at(size_t(AKind));
}

} // namespace

// ---------------------------------------------------------------------------
// TBooleanFieldControl

void TBooleanFieldControl::CreateEx(
    TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions)
{
    // The base CreateEx runs first because ReadOnly() depends on the options it stores.
    TFieldControl::CreateEx(AField, AControl, AOptions);
    AControl->setEnabled(!ReadOnly());
    // The toggled signal is also emitted when ShowValue or SetAsVariant calls setChecked, so
    // loading a value reaches ControlChange too.
    KeepConnection(QObject::connect(
        AControl, &QCheckBox::toggled, AControl, [this] { Guarded([this] { ControlChange(); }); }));
}

TQelBooleanField* TBooleanFieldControl::Field() const
{
    return static_cast<TQelBooleanField*>(TFieldControl::Field());
}

QCheckBox* TBooleanFieldControl::Control() const
{
    return static_cast<QCheckBox*>(TFieldControl::Control());
}

Variant TBooleanFieldControl::GetAsVariant()
{
    // Never null: an unchecked box gives false.
    return Variant(Control()->isChecked());
}

void TBooleanFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->setChecked(VariantToBool(AValue));
}

void TBooleanFieldControl::ApplyValue()
{
    Field()->SetValue(Control()->isChecked());
}

void TBooleanFieldControl::ShowValue(bool)
{
    // A null field shows whatever Value() returns for it, since this method does no null test.
    Control()->setChecked(Field()->Value());
}

// ---------------------------------------------------------------------------
// TCustomEditFieldControl

void TCustomEditFieldControl::CreateEdit(
    TQelField* AField, TComEdit* AControl, TFieldControlOptions AOptions, bool ARightAligned)
{
    // The common set-up of every line-edit control: base binding, font, alignment and read-only
    // state, and textChanged routed into ControlChange. Numeric controls pass true to align right.
    TFieldControl::CreateEx(AField, AControl, AOptions);
    IncControlFontSize(AControl);
    if (ARightAligned)
        AControl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AControl->setReadOnly(ReadOnly());
    KeepConnection(QObject::connect(
        AControl, &QLineEdit::textChanged, AControl, [this] { Guarded([this] { ControlChange(); }); }));
}

TComEdit* TCustomEditFieldControl::Control() const
{
    return static_cast<TComEdit*>(TFieldControl::Control());
}

bool TCustomEditFieldControl::IsEmptyText() const
{
    // A text of blanks only counts as empty.
    return Control()->Text().trimmed().isEmpty();
}

TQelCustomIntegerField* TCustomIntegerFieldControl::Field() const
{
    return static_cast<TQelCustomIntegerField*>(TFieldControl::Field());
}

// ---------------------------------------------------------------------------
// TIntegerFieldControl, TPercentFieldControl

void TIntegerFieldControl::CreateInteger(
    TQelCustomIntegerField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    // Integer and percent fields share this set-up; both run through TIntegerFieldControl's value
    // methods.
    CreateEdit(AField, AControl, AOptions, true);
}

void TIntegerFieldControl::CreateEx(
    TQelIntegerField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    CreateInteger(AField, AControl, AOptions);
}

void TPercentFieldControl::CreateEx(
    TQelPercentField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    CreateInteger(AField, AControl, AOptions);
}

Variant TIntegerFieldControl::GetAsVariant()
{
    int value = 0;
    // Text that does not parse gives null rather than an exception; ApplyValue and CheckValue use
    // TextToInt, which raises.
    if (TryTextToInt(Control()->Text(), value))
        return Variant(value);
    return Variant::Null();
}

void TIntegerFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetText(VariantToText(AValue));
}

void TIntegerFieldControl::ApplyValue()
{
    // An empty editor clears the field (null), not zero.
    if (IsEmptyText())
        Field()->Clear();
    else
        Field()->SetValue(TextToInt(Control()->Text()));
}

void TIntegerFieldControl::CheckValue()
{
    // An empty editor is an error only for a required field.
    if (IsEmptyText()) {
        RaiseIfRequired();
        return;
    }
    // The text is parsed before the ChecksRange test, so a bad number raises even when range
    // checks are off.
    const int value = TextToInt(Control()->Text());
    if (!ChecksRange())
        return;
    TQelCustomIntegerField* field = Field();
    // INT_MIN and INT_MAX mean "no bound". With MinValue 1 and the text "0", the message names the
    // field's caption and "1".
    if (field->MinValue() != INT_MIN && value < field->MinValue())
        throw Exception(
            FormatLocalizedString(SValueTooSmall, { field->Caption(), IntToStrGrouped(field->MinValue()) }));
    if (field->MaxValue() != INT_MAX && value > field->MaxValue())
        throw Exception(
            FormatLocalizedString(SValueTooLarge, { field->Caption(), IntToStrGrouped(field->MaxValue()) }));
}

void TIntegerFieldControl::ShowValue(bool)
{
    // dvoEditControl asks for the text in the form the editor can parse back.
    Control()->SetText(Field()->AsDisplayText({ dvoEditControl }));
}

// ---------------------------------------------------------------------------
// TFloatFieldControl

void TFloatFieldControl::CreateEx(TQelFloatField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    CreateEdit(AField, AControl, AOptions, true);
}

Variant TFloatFieldControl::GetAsVariant()
{
    double value = 0;
    if (TryTextToFloat(Control()->Text(), value))
        return Variant(value);
    return Variant::Null();
}

void TFloatFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetText(VariantToText(AValue));
}

void TFloatFieldControl::ApplyValue()
{
    // The cast is needed because Field() of this class gives the base field type.
    auto* field = static_cast<TQelCustomFloatField*>(Field());
    if (IsEmptyText())
        field->Clear();
    else
        field->SetValue(TextToFloat(Control()->Text()));
}

void TFloatFieldControl::CheckValue()
{
    // The parse result is thrown away: the call is made only so that bad text raises.
    if (IsEmptyText())
        RaiseIfRequired();
    else
        TextToFloat(Control()->Text());
}

void TFloatFieldControl::ShowValue(bool)
{
    Control()->SetText(Field()->AsDisplayText({ dvoEditControl }));
}

// ---------------------------------------------------------------------------
// TCurrencyFieldControl

void TCurrencyFieldControl::CreateEx(
    TQelCurrencyField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    CreateEdit(AField, AControl, AOptions, true);
}

TQelCurrencyField* TCurrencyFieldControl::Field() const
{
    return static_cast<TQelCurrencyField*>(TFieldControl::Field());
}

Variant TCurrencyFieldControl::GetAsVariant()
{
    // Text that does not parse gives null, as with the integer control.
    Currency value;
    if (TryTextToCurrency(Control()->Text(), value))
        return Variant(value);
    return Variant::Null();
}

void TCurrencyFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetText(VariantToText(AValue));
}

void TCurrencyFieldControl::ApplyValue()
{
    if (IsEmptyText())
        Field()->Clear();
    else
        Field()->SetValue(TextToCurrency(Control()->Text()));
}

void TCurrencyFieldControl::CheckValue()
{
    if (IsEmptyText())
        RaiseIfRequired();
    else
        TextToCurrency(Control()->Text());
}

void TCurrencyFieldControl::ShowValue(bool)
{
    Control()->SetText(Field()->AsDisplayText({ dvoEditControl }));
}

// ---------------------------------------------------------------------------
// TColorFieldControl

void TColorFieldControl::CreateEx(TQelColorField* AField, TColorBox* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    // This runs after the base CreateEx so that ReadOnly() reflects the options.
    SetupComboBox(AControl, ReadOnly());
    // A required field gets no "none" item, so nothing in the list stands for clNone.
    if (!Required()) {
        AControl->InsertNoneItem(GetLocalizedString(SNoColor));
        AControl->setCurrentIndex(0);
    }
    KeepConnection(QObject::connect(AControl, &QComboBox::currentIndexChanged, AControl,
        [this] { Guarded([this] { ControlChange(); }); }));
}

TColorBox* TColorFieldControl::Control() const
{
    return static_cast<TColorBox*>(TFieldControl::Control());
}

Variant TColorFieldControl::GetAsVariant()
{
    const TColor c = Control()->Selected();
    // clNone stands for null both ways: it is given out as Null, and SetAsVariant turns null or
    // empty into clNone.
    return c == clNone ? Variant::Null() : Variant(int(c));
}

void TColorFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetSelected(AValue.IsEmptyOrNull() ? clNone : TColor(VariantToInt(AValue)));
}

void TColorFieldControl::ApplyValue()
{
    const TColor c = Control()->Selected();
    // Choosing "none" clears the field rather than storing clNone as a colour.
    if (c == clNone)
        Field()->Clear();
    else
        static_cast<TQelColorField*>(Field())->SetValueColor(c);
}

void TColorFieldControl::CheckValue()
{
    if (Control()->Selected() == clNone)
        RaiseIfRequired();
}

void TColorFieldControl::ShowValue(bool)
{
    TQelColorField* field = static_cast<TQelColorField*>(Field());
    Control()->SetSelected(field->IsNull() ? clNone : field->ValueColor());
}

// ---------------------------------------------------------------------------
// TEnumFieldControl

TQelEnumField* TCustomEnumFieldControl::Field() const
{
    return static_cast<TQelEnumField*>(TFieldControl::Field());
}

void TEnumFieldControl::CreateEx(TQelEnumField* AField, QComboBox* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    SetupComboBox(AControl, ReadOnly());
    // The list is rebuilt from scratch on each CreateEx.
    AControl->clear();
    // A non-required field gets a blank first item whose data, EnumNoValue, stands for null.
    if (!Required())
        AControl->addItem(QString(), EnumNoValue);
    // Only active items that are not unions can be chosen; each item's ID is kept as its data.
    // With no enumeration, only the blank item, if any, is listed.
    if (TEnum* e = AField->Enum())
        for (const auto& item : e->Items())
            if (item->Active() && !item->IsUnion())
                AControl->addItem(item->Caption(), item->ID());
    // The first line is selected, which is the blank item for a non-required field or the first
    // enumeration item for a required one.
    AControl->setCurrentIndex(AControl->count() > 0 ? 0 : -1);
    KeepConnection(QObject::connect(AControl, &QComboBox::currentIndexChanged, AControl,
        [this] { Guarded([this] { ControlChange(); }); }));
}

QComboBox* TEnumFieldControl::Control() const
{
    return static_cast<QComboBox*>(TFieldControl::Control());
}

Variant TEnumFieldControl::GetAsVariant()
{
    const int index = Control()->currentIndex();
    // Both "no line selected" and the blank item give null.
    if (index < 0)
        return Variant::Null();
    const int id = Control()->itemData(index).toInt();
    return id == EnumNoValue ? Variant::Null() : Variant(id);
}

void TEnumFieldControl::SetAsVariant(const Variant& AValue)
{
    QComboBox* box = Control();
    int index = -1;
    // In a required box there is no EnumNoValue item, so null gives index -1, no selection; an ID
    // not in the list does the same.
    if (AValue.IsEmptyOrNull())
        index = box->findData(EnumNoValue);
    else
        index = box->findData(VariantToInt(AValue));
    if (box->currentIndex() == index)
        ControlChange(); // the box tells nothing of an unchanged line
    else
        box->setCurrentIndex(index);
}

void TEnumFieldControl::ApplyValue()
{
    Field()->SetAsVariant(GetAsVariant());
}

void TEnumFieldControl::CheckValue()
{
    if (GetAsVariant().IsNull())
        RaiseIfRequired();
}

void TEnumFieldControl::ShowValue(bool)
{
    // The first item is only displayed; the field stays null until ApplyValue writes it.
    if (Required() && Field()->IsNull()) {
        // A required enumeration always shows a value: its first item.
        if (Control()->count() > 0)
            Control()->setCurrentIndex(0);
        return;
    }
    SetAsVariant(Field()->AsVariant());
}

// ---------------------------------------------------------------------------
// TTableNameFieldControl

void TTableNameFieldControl::CreateEx(
    TQelTableNameField* AField, TComboBoxEx* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    SetupComboBox(AControl, ReadOnly());
    AControl->clear();
    // The blank item has null data, which SelectedTable reads as "no table".
    if (!Required())
        AControl->AddItem(QString(), -1, -1, -1, 0, nullptr);
    std::vector<TQelTable*> tables;
    // With no table or no database, the list holds only the blank item, if any.
    TQelDataBase* db = AField->Table() ? AField->Table()->DataBase() : nullptr;
    if (db) {
        // A null root class admits every active table; otherwise only tables that are instances of
        // it are listed.
        const TNodeClass* root = AField->RootTableClass();
        for (int i = 0; i < db->TableCount(); ++i) {
            TQelTable* t = db->Tables(i);
            if (t && t->Active() && (!root || root->IsInstance(t)))
                tables.push_back(t);
        }
    }
    // The sort is stable, so tables with equal captions keep the database's order.
    std::stable_sort(tables.begin(), tables.end(), [](TQelTable* a, TQelTable* b) {
        return a->TableCaption().localeAwareCompare(b->TableCaption()) < 0;
    });
    for (TQelTable* t : tables)
        AControl->AddItem(t->TableCaption(), t->ImageIndex(), t->ImageIndex(), -1, 0, t);
    AControl->setCurrentIndex(AControl->count() > 0 ? 0 : -1);
    KeepConnection(QObject::connect(AControl, &QComboBox::currentIndexChanged, AControl,
        [this] { Guarded([this] { ControlChange(); }); }));
}

TQelTableNameField* TTableNameFieldControl::Field() const
{
    return static_cast<TQelTableNameField*>(TFieldControl::Field());
}

TComboBoxEx* TTableNameFieldControl::Control() const
{
    return static_cast<TComboBoxEx*>(TFieldControl::Control());
}

TQelTable* TTableNameFieldControl::SelectedTable() const
{
    const int index = Control()->currentIndex();
    // With no selection, or on the blank item, the result is nullptr and GetAsVariant gives null.
    return index < 0 ? nullptr : static_cast<TQelTable*>(Control()->ItemData(index));
}

Variant TTableNameFieldControl::GetAsVariant()
{
    TQelTable* t = SelectedTable();
    return t ? Variant(t->TableName()) : Variant::Null();
}

void TTableNameFieldControl::SetAsVariant(const Variant& AValue)
{
    TComboBoxEx* box = Control();
    const QString name = VariantToText(AValue);
    TQelDataBase* db = Field()->Table() ? Field()->Table()->DataBase() : nullptr;
    // An empty name, or no database, leaves table null, so the search below looks only for the
    // blank item.
    TQelTable* table = db && !name.isEmpty() ? db->TableByName(name) : nullptr;
    // An unknown table, or one of another class, selects the line without
    // a table (none when required).
    int index = -1;
    // Pass 0 looks for the table's line and pass 1 for the line with null data. A table filtered
    // out by the root class fails pass 0 and lands on the blank item, or on -1 (no selection) when
    // the field is required and there is no blank item.
    for (int pass = 0; pass < 2 && index < 0; ++pass)
        for (int i = 0; i < box->count(); ++i)
            if (static_cast<TQelTable*>(box->ItemData(i)) == (pass == 0 ? table : nullptr)) {
                index = i;
                break;
            }
    // As in the enumeration box: setting the current index again emits no change signal, so
    // ControlChange is called directly.
    if (box->currentIndex() == index)
        ControlChange();
    else
        box->setCurrentIndex(index);
}

void TTableNameFieldControl::ApplyValue()
{
    Field()->SetAsVariant(GetAsVariant());
}

void TTableNameFieldControl::CheckValue()
{
    if (GetAsVariant().IsNull())
        RaiseIfRequired();
}

void TTableNameFieldControl::ShowValue(bool)
{
    SetAsVariant(Field()->AsVariant());
}

// ---------------------------------------------------------------------------
// TMaskDateFieldControl

TQelDateField* TCustomDateFieldControl::Field() const
{
    return static_cast<TQelDateField*>(TFieldControl::Field());
}

void TMaskDateFieldControl::CreateEx(TQelDateField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    // The date set-up runs before CreateEdit connects textChanged, so any text it sets raises no
    // ControlChange.
    SetupDateEdit(AControl, false);
    CreateEdit(AField, AControl, AOptions, false);
}

Variant TMaskDateFieldControl::GetAsVariant()
{
    TDateTime date = 0;
    // The date comes back as a date variant; text that does not parse gives null.
    if (TryTextToDate(Control()->Text(), date))
        return Variant::FromDate(date);
    return Variant::Null();
}

void TMaskDateFieldControl::SetAsVariant(const Variant& AValue)
{
    if (AValue.IsEmptyOrNull())
        Control()->SetText(QString());
    else
        Control()->SetText(DateToText(VariantToDateTime(AValue)));
}

void TMaskDateFieldControl::ApplyValue()
{
    const QString text = Control()->Text();
    // Text with any digit must parse (TextToDate raises otherwise); text without digits clears the
    // field.
    if (HasDigit(text))
        Field()->SetValueLocal(TextToDate(text));
    else
        Field()->Clear();
}

void TMaskDateFieldControl::CheckValue()
{
    const QString text = Control()->Text();
    if (HasDigit(text))
        TextToDate(text);
    else
        RaiseIfRequired();
}

void TMaskDateFieldControl::ShowValue(bool)
{
    if (Field()->HasValue())
        Control()->SetText(DateToText(Field()->ValueLocal()));
}

// ---------------------------------------------------------------------------
// TTimeFieldControl

void TTimeFieldControl::CreateEx(TQelTimeField* AField, TComEdit* AControl, TFieldControlOptions AOptions)
{
    // The time set-up also runs before the textChanged connection is made in CreateEdit.
    SetupTimeEdit(AControl, true);
    CreateEdit(AField, AControl, AOptions, false);
}

TQelTimeField* TTimeFieldControl::Field() const
{
    return static_cast<TQelTimeField*>(TFieldControl::Field());
}

Variant TTimeFieldControl::GetAsVariant()
{
    TDateTime time = 0;
    // The time of day comes back as a date variant holding only the day fraction.
    if (TryTextToTime(Control()->Text(), time))
        return Variant::FromDate(time);
    return Variant::Null();
}

void TTimeFieldControl::SetAsVariant(const Variant& AValue)
{
    if (AValue.IsEmptyOrNull())
        Control()->SetText(QString());
    else
        Control()->SetText(TimeToHHNN(VariantToDateTime(AValue)));
}

// These exported wrappers let other units parse, format and test time text by the same rules as
// this control.
bool TryTimeEditText(const QString& AText, TDateTime& ATime)
{
    return TryTextToTime(AText, ATime);
}

QString TimeEditText(TDateTime ATime)
{
    return TimeToHHNN(ATime);
}

bool TextHasDigit(const QString& AText)
{
    return HasDigit(AText);
}

void RaiseTimeEditError(const QString& AText)
{
    // The message text comes from TimeEditErrorText, and the error reaches the caller as an
    // Exception.
    throw Exception(TimeEditErrorText(AText));
}

void TTimeFieldControl::ApplyValue()
{
    const QString text = Control()->Text();
    // Text without digits clears the field, whether or not the field is required; CheckValue is
    // where a required field is refused.
    if (!HasDigit(text)) {
        Field()->Clear();
        return;
    }
    TDateTime time = 0;
    // Bad time text raises before the field is touched, so the field keeps its old value.
    if (!TryTextToTime(text, time))
        RaiseTimeEditError(text);
    Field()->SetValueLocal(time);
}

void TTimeFieldControl::CheckValue()
{
    const QString text = Control()->Text();
    if (!HasDigit(text)) {
        RaiseIfRequired();
        return;
    }
    TDateTime time = 0;
    if (!TryTextToTime(text, time))
        RaiseTimeEditError(text);
}

void TTimeFieldControl::ShowValue(bool)
{
    if (Field()->HasValue())
        Control()->SetText(TimeToHHNN(Field()->ValueLocal()));
}

// ---------------------------------------------------------------------------
// TEditStringFieldControl

TQelCustomStringField* TCustomStringFieldControl::Field() const
{
    return static_cast<TQelCustomStringField*>(TFieldControl::Field());
}

// ---------------------------------------------------------------------------
// TMemoFieldControl

void TMemoFieldControl::CreateEx(
    TQelCustomStringField* AField, QPlainTextEdit* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    // HTML memos get a fixed-width font; other memos get the usual larger font.
    if (FieldOptions().Contains(foMemoHTML))
        SetMonospacedFont(AControl);
    else
        IncControlFontSize(AControl);
    AControl->setReadOnly(ReadOnly());
    // Tab moves on to the next control: walking through the card with the
    // keyboard must not write tab characters into the text.
    AControl->setTabChangesFocus(true);
    KeepConnection(QObject::connect(
        AControl, &QPlainTextEdit::textChanged, AControl, [this] { Guarded([this] { ControlChange(); }); }));
    // This applies the field's letter-case option to any text the control already holds.
    UpdateByFieldOptions();
}

TQelCustomStringField* TMemoFieldControl::Field() const
{
    return static_cast<TQelCustomStringField*>(TFieldControl::Field());
}

QPlainTextEdit* TMemoFieldControl::Control() const
{
    return static_cast<QPlainTextEdit*>(TFieldControl::Control());
}

QString TMemoFieldControl::Text() const
{
    QString text = Control()->toPlainText();
    // The widget holds "\n" line ends, while the field and variants use "\r\n": "a\nb" becomes
    // "a\r\nb". SetText does the reverse.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void TMemoFieldControl::SetText(const QString& AText)
{
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Writing the same text again would reset the cursor and fire textChanged for nothing, so it
    // is skipped.
    if (Control()->toPlainText() != text)
        Control()->setPlainText(text);
}

void TMemoFieldControl::UpdateByFieldOptions()
{
    // The character case applies to the text already there too.
    const QString text = Control()->toPlainText();
    QString cased = text;
    if (FieldOptions().Contains(foUpperCase))
        cased = text.toUpper();
    else if (FieldOptions().Contains(foLowerCase))
        cased = text.toLower();
    if (cased == text)
        return;
    // setPlainText fires textChanged, which comes back into ControlChange; FCasing stops it from
    // recasing again or reporting a change while the text is rewritten.
    FCasing = true;
    // The cursor position is kept and clamped to the new length, so typing carries on where it was
    // after each keystroke is recased.
    const int position = Control()->textCursor().position();
    Control()->setPlainText(cased);
    QTextCursor cursor = Control()->textCursor();
    cursor.setPosition(std::min(position, int(cased.size())));
    Control()->setTextCursor(cursor);
    FCasing = false;
}

void TMemoFieldControl::ControlChange()
{
    // This ignores the textChanged fired by the recasing itself.
    if (FCasing)
        return;
    // The recasing happens before the base class is told of the change, so the base sees the cased
    // text.
    UpdateByFieldOptions();
    TFieldControl::ControlChange();
}

void TMemoFieldControl::ControlExit()
{
    // Only edited text runs through the field's TransformEditingString, and the widget is
    // rewritten only when the result differs, before the base exit handling runs.
    if (Changed()) {
        const QString text = Text();
        const QString transformed = Field()->TransformEditingString(text);
        if (transformed != text)
            SetText(transformed);
    }
    TFieldControl::ControlExit();
}

Variant TMemoFieldControl::GetAsVariant()
{
    const QString text = Text();
    // An empty memo gives null rather than an empty string.
    return text.isEmpty() ? Variant::Null() : Variant(text);
}

void TMemoFieldControl::SetAsVariant(const Variant& AValue)
{
    SetText(VariantToText(AValue));
}

void TMemoFieldControl::ApplyValue()
{
    Field()->SetValue(Text());
}

void TMemoFieldControl::CheckValue()
{
    // The raw widget text is tested; it is empty exactly when Text() is.
    if (Control()->toPlainText().isEmpty())
        RaiseIfRequired();
}

void TMemoFieldControl::ShowValue(bool)
{
    SetText(Field()->Value());
}

// ---------------------------------------------------------------------------
// TImageFieldControl

void TImageFieldControl::CreateEx(
    TQelImageField* AField, IImageFieldEditor* AEditor, TFieldControlOptions AOptions)
{
    // The editor's widget is bound as the control, while values pass through the editor interface
    // itself.
    TFieldControl::CreateEx(AField, AEditor->EditorWidget(), AOptions);
    FEditor = AEditor;
    AEditor->SetReadOnly(ReadOnly());
    // The editor's previous change handler is kept so that BeforeDestruction can put it back.
    FSavedOnChange = AEditor->OnChange();
    AEditor->SetOnChange([this] { Guarded([this] { ControlChange(); }); });
}

void TImageFieldControl::BeforeDestruction()
{
    // A control freed before its editor has nothing to give back.
    if (FEditor && TFieldControl::Control())
        FEditor->SetOnChange(FSavedOnChange);
    FEditor = nullptr;
    TFieldControl::BeforeDestruction();
}

TQelImageField* TImageFieldControl::Field() const
{
    return static_cast<TQelImageField*>(TFieldControl::Field());
}

Variant TImageFieldControl::GetAsVariant()
{
    // Image values are not exchanged as variants: getting always gives null and setting does
    // nothing.
    return Variant::Null();
}

void TImageFieldControl::SetAsVariant(const Variant&) { }

void TImageFieldControl::ApplyValue()
{
    // The editor writes its own values into the field, and ShowValues reads them back out of it.
    FEditor->ApplyValues(Field());
}

void TImageFieldControl::CheckValue()
{
    if (!FEditor->HasValue())
        RaiseIfRequired();
}

void TImageFieldControl::ShowValue(bool)
{
    FEditor->ShowValues(Field());
}

// ---------------------------------------------------------------------------
// The check messages of the reference and formula editors

QString RefValueNotFoundText(const QString& AFieldCaption, const QString& AText)
{
    // The message for a reference text that matches no value: the field's caption and the text
    // typed.
    return FormatLocalizedString(SRefValueNotFound, { AFieldCaption, AText });
}

QString FormulaErrorText(const QString& AError)
{
    // The localized prefix is followed by the formula engine's own error text.
    return GetLocalizedString(SFormulaError) + AError;
}

// ---------------------------------------------------------------------------
// TPlaceholderFieldControl and the factory table

TFieldControlFactory SetFieldControlFactory(TFieldControlKind AKind, TFieldControlFactory AFactory)
{
    // The previous factory is returned, so a caller can restore it or chain to it; an empty one
    // means the kind had none.
    TFieldControlFactory before = std::move(Factory(AKind));
    Factory(AKind) = std::move(AFactory);
    return before;
}

void TPlaceholderFieldControl::CreateEx(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions)
{
    // A placeholder is always read-only, whatever options the caller passed.
    AOptions.Include(fcoForceReadOnly);
    TFieldControl::CreateEx(AField, AControl, AOptions);
    // Line edits become read-only and keep their text readable, a references sub-form is set
    // read-only, and any other widget is disabled; a null widget is left alone.
    if (auto* edit = qobject_cast<QLineEdit*>(AControl)) {
        IncControlFontSize(edit);
        edit->setReadOnly(true);
    } else if (auto* refs = dynamic_cast<TRefsSubForm*>(AControl)) {
        refs->SetReadOnly(true);
    } else if (AControl) {
        AControl->setEnabled(false);
    }
}

Variant TPlaceholderFieldControl::GetAsVariant()
{
    // A placeholder holds no value: getting always gives null and setting does nothing.
    return Variant::Null();
}

void TPlaceholderFieldControl::SetAsVariant(const Variant&) { }

void TPlaceholderFieldControl::ShowValue(bool)
{
    // Only a TComEdit shows the field's display text; other widgets show nothing.
    if (auto* edit = dynamic_cast<TComEdit*>(Control()))
        edit->SetText(Field()->AsDisplayText({ dvoEditControl }));
}

// ---------------------------------------------------------------------------
// TCardFieldControls

TOwnedPtr<TCardFieldControls> TCardFieldControls::CreateEx(TDateTime AActualOnDate)
{
    // The object is created first and then set up through the base CreateEx with the date the card
    // is actual on.
    TOwnedPtr<TCardFieldControls> result = New<TCardFieldControls>();
    result->TFieldControls::CreateEx(AActualOnDate);
    return result;
}

TFieldControl* TCardFieldControls::Adopt(
    TOwnedPtr<TFieldControl> AFieldControl, QLabel* ACaptionLabel, QLabel* AMeasureLabel)
{
    // The raw pointer is taken before the move; it stays valid because AdoptSub makes this object
    // the owner.
    TFieldControl* fc = AFieldControl.get();
    AddFieldControl(AdoptSub(std::move(AFieldControl)));
    // A control with no field leaves both labels as they are.
    if (TQelField* field = fc->Field()) {
        if (ACaptionLabel)
            ACaptionLabel->setText(field->ControlCaption());
        if (AMeasureLabel)
            AMeasureLabel->setText(field->Measure());
    }
    return fc;
}

template <class TEditor, class TField, class TControl>
TFieldControl* TCardFieldControls::Make(TField* AField, TControl* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    // Each control is created, bound to its field, widget and options, and then handed to Adopt.
    // The release into a TOwnedPtr of the base type is needed because Adopt takes the base type.
    TOwnedPtr<TEditor> fc = New<TEditor>();
    fc->CreateEx(AField, AControl, AOptions);
    return Adopt(TOwnedPtr<TFieldControl>(fc.release()), ACaptionLabel, AMeasureLabel);
}

TFieldControl* TCardFieldControls::MakeByFactory(TFieldControlKind AKind, TQelField* AField,
    QWidget* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions,
    const QString& APricesFormCaption)
{
    TOwnedPtr<TFieldControl> fc;
    // A kind with no factory set, or a factory that returns null, falls through to the read-only
    // placeholder, so every call still gets a control.
    if (const TFieldControlFactory& factory = Factory(AKind)) {
        TFieldControlParams params;
        params.Controls = this;
        params.Field = AField;
        params.Control = AControl;
        params.Options = AOptions;
        params.PricesFormCaption = APricesFormCaption;
        fc = factory(params);
    }
    if (!fc) {
        TOwnedPtr<TPlaceholderFieldControl> placeholder = New<TPlaceholderFieldControl>();
        placeholder->CreateEx(AField, AControl, AOptions);
        fc.reset(placeholder.release());
    }
    // Controls made by a factory never get a measure label.
    return Adopt(std::move(fc), ACaptionLabel, nullptr);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions)
{
    // A check box has neither a caption label nor a measure label.
    return Make<TBooleanFieldControl>(AField, AControl, nullptr, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelColorField* AField, TColorBox* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TColorFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelCurrencyField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    return Make<TCurrencyFieldControl>(AField, AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelFloatField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    return Make<TFloatFieldControl>(AField, AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelIntegerField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    return Make<TIntegerFieldControl>(AField, AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelPercentField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    return Make<TPercentFieldControl>(AField, AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelStringField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    // Plain string fields and phone fields use the same line-edit control through their common
    // string base.
    return Make<TEditStringFieldControl>(
        static_cast<TQelCustomStringField*>(AField), AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelPhoneField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    QLabel* AMeasureLabel, TFieldControlOptions AOptions)
{
    return Make<TEditStringFieldControl>(
        static_cast<TQelCustomStringField*>(AField), AControl, ACaptionLabel, AMeasureLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelDateField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TMaskDateFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelRefField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    // Reference, formula, prices and both kinds of references controls are built only through the
    // factory table, so each works only once SetFieldControlFactory has been called for it.
    return MakeByFactory(fckRef, AField, AControl, ACaptionLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelFormulaField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return MakeByFactory(fckFormula, AField, AControl, ACaptionLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelTimeField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TTimeFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelPricesField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
    TFieldControlOptions AOptions, const QString& APricesFormCaption)
{
    // Only the prices control receives a caption for its form; the other factory kinds get an
    // empty one.
    return MakeByFactory(fckPrices, AField, AControl, ACaptionLabel, AOptions, APricesFormCaption);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelEnumField* AField, QComboBox* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TEnumFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelTableNameField* AField, TComboBoxEx* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TTableNameFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(TQelCustomStringField* AField, QPlainTextEdit* AControl,
    QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return Make<TMemoFieldControl>(AField, AControl, ACaptionLabel, nullptr, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelRefsField* AField, TTreeViewEx* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return MakeByFactory(fckCheckRefs, AField, AControl, ACaptionLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelRefsField* AField, TRefsSubForm* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    return MakeByFactory(fckRefSubForm, AField, AControl, ACaptionLabel, AOptions);
}

TFieldControl* TCardFieldControls::Assoc(
    TQelImageField* AField, IImageFieldEditor* AEditor, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
{
    // The image editor stands in for the widget; its EditorWidget becomes the bound control.
    return Make<TImageFieldControl>(AField, AEditor, ACaptionLabel, nullptr, AOptions);
}
