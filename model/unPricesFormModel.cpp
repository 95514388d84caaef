/*
 * Backs a prices editing form. It keeps a date-sorted list of periods, and each period holds
 * either one value or seven weekday values, plus a list of rules. Periods come in through
 * ShowValues or Paste and are changed by the Add, Edit and Delete methods, which re-sort through
 * InsertPeriod and reset the rule selection through SelectPeriod. Periods leave through
 * CheckValues or PreApplyValues and then ApplyValues, as a packet of start dates and packed
 * strings. Dialogs, the clipboard and the clock are reached through optional Services callbacks,
 * and an unset callback makes the call fail or fall back. TPricesValueItemFormModel copies one
 * rule into form fields in Fill and writes them back in Apply only after all checks pass.
 */
#include "model/unPricesFormModel.h"

#include "common/cuFormatSettings.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuVariant.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelMoney.h"
#include "engine/unQelValueFormats.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Each text holds an English and a Russian form, and Text resolves it through GetLocalizedString.
const TLocalizedText ValueRequired { u"A value is required", u"Значение нужно задать" };
const TLocalizedText ValueInvalid { u"The value is not valid: ", u"Значение задано некорректно: " };
const TLocalizedText ClipboardFormatError { u"The clipboard holds no data of the required format",
    u"Буфер обмена не содержит данных в требуемом формате" };
const TLocalizedText SValue { u"Value", u"Значение" };
const TLocalizedText SValueFrom { u"Value for the period from %1", u"Значение на период с %1" };
const TLocalizedText SValueTo { u" to %1", u" по %1" };
const TLocalizedText SAddPeriodCaption { u"Adding a Period", u"Добавление периода" };
const TLocalizedText SAddPeriodPrompt { u"Choose the date from which the new value holds.",
    u"Выберите дату, начиная с которой будет действовать новое значение." };
const TLocalizedText SAddOneDayCaption { u"Adding", u"Добавление" };
const TLocalizedText SAddOneDayPrompt { u"Choose the day on which the value holds.",
    u"Выберите день, на который действует значение." };
const TLocalizedText SEditDateCaption { u"Changing the Date", u"Изменение даты" };
const TLocalizedText SEditDatePrompt { u"Choose the date from which the value holds.",
    u"Выберите дату, начиная с которой действует значение." };
// RuleText fills %1 with the piece count, %2 with PiecesWord of the form mode and %3 with the
// formatted rule value.
const TLocalizedText SRuleMoreThan { u"If the order has %1 or more %2, then %3",
    u"Если в заказе %1 или более %2, то %3" };
const TLocalizedText SRuleNextOnly { u" for the following %1", u" для последующих %1" };
const TLocalizedText SRuleThHour { u"If every %1-th hour of the order, then %2",
    u"Если каждый %1-й час заказа, то %2" };
const TLocalizedText SRuleThUnit { u"If every %1-th unit of the order, then %2",
    u"Если каждая %1-я единица заказа, то %2" };
const TLocalizedText SRuleThMonth { u"If every %1-th month of the order, then %2",
    u"Если каждый %1-й месяц заказа, то %2" };
const TLocalizedText SRuleThDay { u"If every %1-th day of the order, then %2",
    u"Если каждый %1-й день заказа, то %2" };
const TLocalizedText SRuleWeekDays { u"If the order has the days of the week %1, then %2",
    u"Если в заказе присутствуют дни недели %1, то %2" };
const TLocalizedText SRuleBreak { u", stop", u", прервать" };
const TLocalizedText SRuleContinue { u", continue", u", продолжить" };
const TLocalizedText SAddValueCaption { u"Adding a Value", u"Добавление значения" };
const TLocalizedText SEditValueCaption { u"Editing a Value", u"Правка значения" };
const TLocalizedText SSaveChanges { u"Save changes?", u"Сохранить изменения?" };
const TLocalizedText SPercentOfValue { u"% of the value", u"% от значения" };
const TLocalizedText SApplyAlways { u"In any case", u"В любом случае" };
const TLocalizedText SApplyIfLess { u"If it became less", u"Если стало меньше" };
const TLocalizedText SApplyIfGreater { u"If it became greater", u"Если стало больше" };
const TLocalizedText SNextBreak { u"Stop checking the following conditions",
    u"Прервать проверку следующих условий" };
const TLocalizedText SNextContinue { u"Go on checking the following conditions",
    u"Продолжить проверку следующих условий" };
const TLocalizedText SBadDayNumbers { u"The interval of day numbers is not valid",
    u"Интервал для номера дня задан некорректно" };
const TLocalizedText SBadHours { u"The time interval is not valid", u"Интервал времени задан некорректно" };
const TLocalizedText SNoWeekDays { u"Choose the days of the week", u"Нужно выбрать дни недели" };
QString Text(const TLocalizedText& AText)
{
    return GetLocalizedString(AText);
}

// Both refusals in ClipboardTextToPacket (a wrong root name and an item without a date) end here
// with the same message.
[[noreturn]] void RaiseClipboardFormat()
{
    throw Exception(Text(ClipboardFormatError));
}

// The number a value holds, when it has one.
bool ValueNumber(const TFormulaValue& AValue, double& ANumber)
{
    // A numeric value counts only when it is finite, so a stored NaN or infinity reads as no
    // number. Any other value is parsed from its plain text.
    if (AValue.IsNumeric()) {
        ANumber = AValue.NumericValue();
        return std::isfinite(ANumber);
    }
    return TryTextToFloat(AValue.PlainText(), ANumber);
}

// The piece word of the mode ("days" ...).
QString PiecesWord(TPriceFieldMode AMode)
{
    static const TLocalizedText words[4] = { { u"days", u"дней" }, { u"hours", u"часов" },
        { u"units", u"единиц" }, { u"months", u"месяцев" } };
    // Days mode and any mode other than hours, things or months all fall through to the word at
    // index 0.
    switch (AMode) {
    case pfmHours:
        return Text(words[1]);
    case pfmThings:
        return Text(words[2]);
    case pfmMonths:
        return Text(words[3]);
    default:
        return Text(words[0]);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Texts

QString PricesDateText(TDateTime ADate)
{
    // Builds "day month year" with the genitive month name. The month is decoded as 1..12 and used
    // as a 0-based index, so March takes the name at index 2.
    int year = 0, month = 0, day = 0;
    DecodeDate(ADate, year, month, day);
    return QStringLiteral("%1 %2 %3").arg(day).arg(MonthNamesGenitive().value(month - 1)).arg(year);
}

QString PriceValueText(const TFormulaValue& AValue, bool APercent)
{
    // An empty value shows as an empty string. A value that is not a number shows its own text, so
    // a bad entry stays visible in the field.
    if (AValue.IsEmpty())
        return QString();
    double number = 0;
    if (!ValueNumber(AValue, number))
        return AValue.PlainText();
    // Percents show as a plain number with the session decimal separator. Money goes through
    // CurrencyToText with both flags off, whereas PriceValueWithSuffix sets the first flag.
    if (APercent)
        return FormulaFloatToText(number, FormatSettings().DecimalSeparator);
    return CurrencyToText(Currency::FromDouble(number), false, false);
}

QString PriceValueWithSuffix(const TFormulaValue& AValue, bool APercent)
{
    // The '%' is added before any emptiness check, so an empty percent value yields "%" alone
    // while an empty money value yields an empty string.
    if (APercent)
        return PriceValueText(AValue, true) + u'%';
    if (AValue.IsEmpty())
        return QString();
    double number = 0;
    if (!ValueNumber(AValue, number))
        return AValue.PlainText();
    return CurrencyToText(Currency::FromDouble(number), true, false);
}

// Text that does not parse becomes Empty rather than an error. After WriteValues, CheckValues
// therefore reports such a field as "A value is required", not as invalid.
TFormulaValue PriceTextToValue(const QString& AText, bool APercent)
{
    if (APercent) {
        double number = 0;
        if (TryTextToFloat(AText, number))
            return TFormulaValue::FromReal(number);
        return TFormulaValue::Empty();
    }
    Currency amount;
    if (TryTextToCurrency(AText, amount))
        return TFormulaValue::FromCurrencyRaw(amount.Raw());
    return TFormulaValue::Empty();
}

// ---------------------------------------------------------------------------
// TPricesFormModel

TPricesFormModel::TPricesFormModel() = default;
TPricesFormModel::~TPricesFormModel() = default;

TDateTime TPricesFormModel::Today() const
{
    // Services.Today, when set, replaces the program clock. Flooring drops the time of day, so
    // comparisons against floored period starts in ShowValues work on whole days.
    return std::floor(Services.Today ? Services.Today() : ProgramClockDate());
}

void TPricesFormModel::Initialize(TPriceFieldMode AMode, const TQelFieldOptions& AOptions)
{
    WriteLog(QStringLiteral("PricesForm.Initialize.Begin"));
    FMode = AMode;
    FOptions = AOptions;
    // Seeds the date prompt of AskDate, so the first Add dialog opens on today.
    FLastAddDate = Today();
    WriteLog(QStringLiteral("PricesForm.Initialize.End"));
}

QString TPricesFormModel::Suffix() const
{
    return Percent() ? QStringLiteral("%") : SessionCurrencyString();
}

QString TPricesFormModel::AddItemCaption(int AIndex) const
{
    // Rows follow days, hours, units and months. Column 0 is the "N or more" entry and column 1
    // the "N-th" entry.
    static const TLocalizedText captions[4][2] = {
        { { u"If the order has N or more days...", u"Если в заказе N или более дней..." },
            { u"If the N-th day of the order...", u"Если N-й день заказа..." } },
        { { u"If the order has N or more hours...", u"Если в заказе N или более часов..." },
            { u"If the N-th hour of the order...", u"Если N-й час заказа..." } },
        { { u"If the order has N or more units...", u"Если в заказе N или более единиц..." },
            { u"If the N-th unit of the order...", u"Если N-я единица заказа..." } },
        { { u"If the order has N or more months...", u"Если в заказе N или более месяцев..." },
            { u"If the N-th month of the order...", u"Если N-й месяц заказа..." } },
    };
    // The numeric mode is clamped to 0..3 and AIndex to 0..1, so an out-of-range argument picks an
    // edge entry instead of reading past the table.
    const int mode = std::clamp(int(FMode), 0, 3);
    return Text(captions[mode][std::clamp(AIndex, 0, 1)]);
}

bool TPricesFormModel::AddWeekDaysItemVisible() const
{
    // The weekday rule is offered in every mode except hours and things.
    return FMode != pfmHours && FMode != pfmThings;
}

TOwnedPtr<TPricesTableDateItemEx> TPricesFormModel::NewPeriod(TDateTime AActualFrom) const
{
    // A fresh period carries only its start date and the item's default values.
    TOwnedPtr<TPricesTableDateItemEx> item = New<TPricesTableDateItemEx>();
    item->ActualFrom = AActualFrom;
    return item;
}

TOwnedPtr<TPricesTableDateItemEx> TPricesFormModel::CopyOf(
    const TPricesTableDateItemEx* AItem, TDateTime AActualFrom) const
{
    TOwnedPtr<TPricesTableDateItemEx> item = NewPeriod(AActualFrom);
    // Values and rules are copied through the packed-string form. The start date comes from
    // AActualFrom, which NewPeriod set first.
    item->SetAsPackedString(AItem->AsPackedString());
    return item;
}

int TPricesFormModel::InsertPeriod(TOwnedPtr<TPricesTableDateItemEx> AItem)
{
    const TDateTime date = AItem->ActualFrom;
    // Finds the first period starting strictly later and inserts before it, so the list stays
    // ascending and a duplicate date goes after the existing ones. Example: starts [1,5,9] plus a
    // new 5 gives index 2 and [1,5,5,9].
    auto at = std::find_if(FItems.begin(), FItems.end(),
        [date](const TOwnedPtr<TPricesTableDateItemEx>& AOther) { return AOther->ActualFrom > date; });
    const int index = int(at - FItems.begin());
    FItems.insert(at, std::move(AItem));
    return index;
}

void TPricesFormModel::ShowValues(const TPricePacket& APacket)
{
    WriteLog(QStringLiteral("PricesForm.ShowValues.Begin"));
    // Rebuilds the whole list. Packet order does not matter because InsertPeriod sorts each item
    // as it arrives.
    FItems.clear();
    FSelected = -1;
    for (const TPricePackItem& packItem : APacket) {
        TOwnedPtr<TPricesTableDateItemEx> item = NewPeriod(packItem.ActualFrom);
        item->SetAsPackedString(packItem.PeriodValues);
        InsertPeriod(std::move(item));
    }
    const TDateTime today = Today();
    // Selects the last period whose floored start is on or before today, that is, the one in
    // force, or the first period if all start later. Example: starts 10, 20 and 30 with today at
    // 25 selects index 1.
    int selected = FItems.empty() ? -1 : 0;
    for (int i = 0; i < PeriodCount(); ++i)
        if (std::floor(FItems[size_t(i)]->ActualFrom) <= today)
            selected = i;
    SelectPeriod(selected);
    WriteLog(QStringLiteral("PricesForm.ShowValues.End"));
}

void TPricesFormModel::PrepareShow()
{
    // An empty list gets one default period that is selected, with focus on the single value
    // field, so the form opens with something to edit.
    if (FItems.empty()) {
        InsertPeriod(NewPeriod(EncodeDate(2010, 1, 1)));
        SelectPeriod(0);
        FFocusRequest = pfcValueF;
    }
    // Runs after ShowValues, so neither the loading nor the default period counts as a change for
    // CloseQuery.
    FChanged = false;
}

TPricesTableDateItemEx* TPricesFormModel::Selected() const
{
    // Returns null when nothing is selected; most editing methods check this first and then
    // refuse.
    return FSelected >= 0 && FSelected < PeriodCount() ? FItems[size_t(FSelected)].get() : nullptr;
}

void TPricesFormModel::SelectPeriod(int AIndex)
{
    // Any out-of-range index becomes -1. The rule list collapses and the rule selection is
    // dropped, because rules belong to the period that was selected.
    FSelected = AIndex >= 0 && AIndex < PeriodCount() ? AIndex : -1;
    FRulesExpanded = false;
    FSelectedRule = -1;
}

QString TPricesFormModel::PeriodStartText(int AIndex) const
{
    return PricesDateText(Periods(AIndex)->ActualFrom);
}

QString TPricesFormModel::PeriodEndText(int AIndex) const
{
    // The last period is open-ended. Any other period ends the day before the next one starts: if
    // the next starts on day 20, this one ends on day 19.
    if (AIndex + 1 >= PeriodCount())
        return QStringLiteral("∞");
    return PricesDateText(Periods(AIndex + 1)->ActualFrom - 1);
}

QString TPricesFormModel::PeriodLine(int AIndex) const
{
    return PeriodStartText(AIndex) + QStringLiteral("  –  ") + PeriodEndText(AIndex);
}

QString TPricesFormModel::SelectedLabel() const
{
    if (!Selected())
        return Text(SValue);
    QString text = FormatLocalizedString(SValueFrom, { PeriodStartText(FSelected) });
    // The "to" part appears only when a later period exists, so the last period reads "from X"
    // alone.
    if (FSelected + 1 < PeriodCount())
        text += FormatLocalizedString(SValueTo, { PeriodEndText(FSelected) });
    return text;
}

TPricesShownValues TPricesFormModel::ShownValues() const
{
    TPricesShownValues values;
    // With nothing selected, the default-constructed values are returned unchanged.
    if (const TPricesTableDateItemEx* item = Selected()) {
        values.Week = item->Week;
        values.ValueF = PriceValueText(item->Value, Percent());
        for (size_t day = 0; day < 7; ++day)
            values.W[day] = PriceValueText(item->WeekValues[day], Percent());
    }
    return values;
}

TPricesRuleControls TPricesFormModel::RuleControls() const
{
    TPricesRuleControls controls;
    // Without the special-conditions option, both flags keep their defaults. Otherwise exactly one
    // of the rule list and the "more parameters" control is shown.
    if (!FOptions.Contains(foPriceSpecialConditions))
        return controls;
    const bool hasRules = RuleCount() > 0;
    // The list stays visible while rules exist, or once FRulesExpanded is set. SelectPeriod clears
    // FRulesExpanded.
    controls.ListVisible = hasRules || FRulesExpanded;
    controls.MoreParamsVisible = !controls.ListVisible;
    return controls;
}

TPricesMenuState TPricesFormModel::MenuState() const
{
    TPricesMenuState state;
    const bool selected = Selected() != nullptr;
    // Copy, Edit and Delete need a selected period. Adding a one-day value only needs some period
    // to exist.
    state.AddCopy = state.Edit = state.Delete = selected;
    state.AddOneDay = PeriodCount() > 0;
    const int rules = RuleCount();
    const bool rule = FSelectedRule >= 0 && FSelectedRule < rules;
    state.ItemEdit = state.ItemDelete = rule;
    // Up is refused for the first rule and Down for the last. Example: with 3 rules and rule 2
    // selected, only Up is enabled.
    state.ItemUp = rule && FSelectedRule > 0;
    state.ItemDown = rule && FSelectedRule < rules - 1;
    return state;
}

void TPricesFormModel::WriteValues(const TPricesShownValues& AValues)
{
    // While FLockCount is positive, writes from the view are ignored entirely and do not even mark
    // the form as changed.
    if (FLockCount > 0)
        return;
    // Set before the selection check, so input arriving with no period selected still marks the
    // form as changed.
    FChanged = true;
    TPricesTableDateItemEx* item = Selected();
    if (!item)
        return;
    item->Week = AValues.Week;
    // Each field text is parsed back by PriceTextToValue; unparseable text is stored as Empty.
    item->Value = PriceTextToValue(AValues.ValueF, Percent());
    for (size_t day = 0; day < 7; ++day)
        item->WeekValues[day] = PriceTextToValue(AValues.W[day], Percent());
}

bool TPricesFormModel::AskDate(const QString& ACaption, const QString& ALabel, TDateTime& ADate)
{
    // The dialog starts from the last accepted date. On cancel, or with no dialog service, this
    // returns false and FLastAddDate keeps its old value.
    ADate = FLastAddDate;
    if (!Services.DateFormExecute || !Services.DateFormExecute(ACaption, ALabel, ADate))
        return false;
    // Only the whole day is kept and remembered, so the next prompt opens on the date just chosen.
    ADate = std::floor(ADate);
    FLastAddDate = ADate;
    return true;
}

void TPricesFormModel::FocusAfterAdd()
{
    const TPricesTableDateItemEx* item = Selected();
    // A weekly period gets focus on its first weekday field; any other period gets focus on the
    // single value field.
    FFocusRequest = item && item->Week ? pfcW1 : pfcValueF;
}

bool TPricesFormModel::AddDateItem()
{
    TDateTime date = 0;
    if (!AskDate(Text(SAddPeriodCaption), Text(SAddPeriodPrompt), date))
        return false;
    // The new empty period is selected wherever the sort placed it.
    SelectPeriod(InsertPeriod(NewPeriod(date)));
    FChanged = true;
    FocusAfterAdd();
    return true;
}

bool TPricesFormModel::AddCopy()
{
    const TPricesTableDateItemEx* source = Selected();
    if (!source)
        return false;
    TDateTime date = 0;
    if (!AskDate(Text(SAddPeriodCaption), Text(SAddPeriodPrompt), date))
        return false;
    // CopyOf runs before the insert, so the source period is read before the list changes.
    SelectPeriod(InsertPeriod(CopyOf(source, date)));
    FChanged = true;
    FocusAfterAdd();
    return true;
}

bool TPricesFormModel::AddOneDay()
{
    if (FItems.empty())
        return false;
    TDateTime date = 0;
    if (!AskDate(Text(SAddOneDayCaption), Text(SAddOneDayPrompt), date))
        return false;
    // Because FItems is sorted, inForce ends as the last period starting on or before the chosen
    // day, which is the one whose values would otherwise apply there.
    const TPricesTableDateItemEx* inForce = nullptr;
    bool startsBefore = false;
    bool startsNextDay = false;
    for (const auto& item : FItems) {
        const TDateTime start = std::floor(item->ActualFrom);
        if (start < date)
            startsBefore = true;
        if (start <= date)
            inForce = item.get();
        if (start == date + 1)
            startsNextDay = true;
    }
    // A period starting the next day already ends the one-day value; a
    // copy there would shadow it.
    if (startsBefore && inForce && !startsNextDay)
        InsertPeriod(CopyOf(inForce, date + 1));
    // The one-day period is a fresh empty period, not a copy, and it is the one selected.
    SelectPeriod(InsertPeriod(NewPeriod(date)));
    FChanged = true;
    FocusAfterAdd();
    return true;
}

bool TPricesFormModel::EditDate()
{
    if (!Selected())
        return false;
    TDateTime date = 0;
    if (!AskDate(Text(SEditDateCaption), Text(SEditDatePrompt), date))
        return false;
    // The period is taken out of its slot and re-inserted, so a new date moves it to its sorted
    // place, and the selection follows it there.
    TOwnedPtr<TPricesTableDateItemEx> item = std::move(FItems[size_t(FSelected)]);
    FItems.erase(FItems.begin() + FSelected);
    item->ActualFrom = date;
    SelectPeriod(InsertPeriod(std::move(item)));
    FChanged = true;
    return true;
}

bool TPricesFormModel::DeletePeriod()
{
    if (!Selected())
        return false;
    // After deleting, the selection moves to the last period rather than to a neighbour. An
    // emptied list leaves nothing selected.
    FItems.erase(FItems.begin() + FSelected);
    SelectPeriod(PeriodCount() - 1);
    FChanged = true;
    return true;
}

// ---------------------------------------------------------------------------
// Rules

int TPricesFormModel::RuleCount() const
{
    const TPricesTableDateItemEx* item = Selected();
    // Rules are counted on the selected period only; with none selected the count is 0.
    return item ? item->ValueItemCount() : 0;
}

TPricesTableValueItem* TPricesFormModel::SelectedRuleItem() const
{
    const TPricesTableDateItemEx* item = Selected();
    if (!item || FSelectedRule < 0 || FSelectedRule >= item->ValueItemCount())
        return nullptr;
    return item->ValueItems(FSelectedRule);
}

QString TPricesFormModel::RuleText(const TPricesTableValueItem* AItem) const
{
    // A rule shows a percent when either its own flag or the field's Percent mode says so.
    const QString value = PriceValueWithSuffix(AItem->Value, AItem->ValueIsPercent || Percent());
    const QString pieces = QString::number(AItem->Pieces);
    switch (AItem->Kind) {
    case pikMoreThanPieces: {
        QString text = FormatLocalizedString(SRuleMoreThan, { pieces, PiecesWord(FMode), value });
        // The "for the following" clause is added only for rules marked NextPiecesOnly.
        if (AItem->NextPiecesOnly)
            text += FormatLocalizedString(SRuleNextOnly, { PiecesWord(FMode) });
        return text;
    }
    case pikThPiece:
        switch (FMode) {
        case pfmHours:
            return FormatLocalizedString(SRuleThHour, { pieces, value });
        case pfmThings:
            return FormatLocalizedString(SRuleThUnit, { pieces, value });
        case pfmMonths:
            return FormatLocalizedString(SRuleThMonth, { pieces, value });
        default:
            return FormatLocalizedString(SRuleThDay, { pieces, value });
        }
    case pikAllWeekDaysUsed: {
        QStringList days;
        // Weekdays are listed in index order 0..6 and joined by commas without spaces.
        for (size_t day = 0; day < 7; ++day)
            if (AItem->WeekDaysUsed[day])
                days << ShortWeekDayNames().value(int(day));
        return FormatLocalizedString(SRuleWeekDays, { days.join(u','), value });
    }
    case pikCustom:
        // A custom rule shows its formula text as written. A kind not handled here shows an empty
        // string.
        return AItem->Formula;
    default:
        return QString();
    }
}

QString TPricesFormModel::RuleLine(int AIndex) const
{
    const TPricesTableDateItemEx* item = Selected();
    if (!item || AIndex < 0 || AIndex >= item->ValueItemCount())
        return QString();
    const TPricesTableValueItem* rule = item->ValueItems(AIndex);
    // Rules are numbered from 1, so index 2 appears as "3. ...".
    QString line = QString::number(AIndex + 1) + QStringLiteral(". ") + RuleText(rule);
    // The stop or continue note is added only when another rule follows, since the last rule has
    // no later conditions to act on.
    if (AIndex + 1 < item->ValueItemCount()) {
        if (rule->NextItemsMode == pnimBreak)
            line += Text(SRuleBreak);
        else if (rule->NextItemsMode == pnimContinue)
            line += Text(SRuleContinue);
    }
    return line;
}

bool TPricesFormModel::AddValueItem(TPricesTableValueItemKind AKind)
{
    TPricesTableDateItemEx* period = Selected();
    if (!period)
        return false;
    // The rule is added to the period before the dialog opens, so the dialog edits the live item.
    TPricesTableValueItem* item = period->AddValueItem();
    item->Kind = AKind;
    bool done = false;
    try {
        done = Services.ValueItemFormExecute
            && Services.ValueItemFormExecute(Text(SAddValueCaption), FMode, item);
    } catch (...) {
        // On an exception the new rule is disposed of with FreeObject, the same call
        // DeleteValueItem uses, and the exception goes on to the caller.
        FreeObject(item);
        throw;
    }
    // A cancelled dialog or a missing dialog service also disposes of the new rule and leaves the
    // form unchanged.
    if (!done) {
        FreeObject(item);
        return false;
    }
    FChanged = true;
    // Selection moves to the last rule position.
    FSelectedRule = period->ValueItemCount() - 1;
    return true;
}

bool TPricesFormModel::EditValueItem()
{
    TPricesTableValueItem* item = SelectedRuleItem();
    // The dialog edits the selected rule in place, and FChanged is set only when the dialog
    // reports success.
    if (!item || !Services.ValueItemFormExecute
        || !Services.ValueItemFormExecute(Text(SEditValueCaption), FMode, item))
        return false;
    FChanged = true;
    return true;
}

bool TPricesFormModel::MoveValueItem(int ADelta)
{
    // A delta of -1 or +1 moves the selected rule one place; moving past either end is refused by
    // DragValueItem. Example: rule 0 with delta -1 gives a target of -1 and returns false.
    return DragValueItem(FSelectedRule, FSelectedRule + ADelta);
}

bool TPricesFormModel::DragValueItem(int AFrom, int ATo)
{
    TPricesTableDateItemEx* period = Selected();
    const int count = RuleCount();
    // Both positions must name existing rules and differ, otherwise nothing changes and the
    // selection stays put.
    if (!period || AFrom < 0 || AFrom >= count || ATo < 0 || ATo >= count || AFrom == ATo)
        return false;
    // The rule is moved to position ATo within its period, and the selection follows it.
    period->ValueItems(AFrom)->SetIndexInOwner(ATo);
    FSelectedRule = ATo;
    FChanged = true;
    return true;
}

bool TPricesFormModel::DeleteValueItem()
{
    TPricesTableValueItem* item = SelectedRuleItem();
    if (!item)
        return false;
    FreeObject(item);
    // The selection goes to the last remaining rule, or to -1 when none is left.
    FSelectedRule = RuleCount() - 1;
    FChanged = true;
    return true;
}

// ---------------------------------------------------------------------------
// Confirming

TPricesCheckResult TPricesFormModel::CheckValues()
{
    // Negative numbers pass only when the field options allow them.
    const bool allowNegative = FOptions.Contains(foPriceAllowNegative);
    // Periods are checked in date order and the first failure stops the walk. Later periods stay
    // unchecked.
    for (int index = 0; index < PeriodCount(); ++index) {
        TPricesTableDateItemEx* item = Periods(index);
        auto check = [&](TFormulaValue& AValue, TPricesFocus AFocus) -> TPricesCheckResult {
            TPricesCheckResult result;
            double number = 0;
            if (AValue.IsEmpty())
                result.Message = Text(ValueRequired);
            else if (!ValueNumber(AValue, number) || (number < 0 && !allowNegative))
                result.Message = Text(ValueInvalid) + AValue.PlainText();
            else {
                // A value that passes is stored back as a real number, so a currency or text entry
                // becomes plain numeric. This happens even if a later value in the same walk
                // fails.
                AValue = TFormulaValue::FromReal(number);
                return result;
            }
            // The failure records the period and which field to focus.
            result.Ok = false;
            result.Period = index;
            result.Focus = AFocus;
            return result;
        };
        TPricesCheckResult result;
        // A weekly period checks only its seven weekday values, and the first failing day sets the
        // focus. Any other period checks only its single Value.
        if (item->Week) {
            // The day loop depends on a default-constructed result counting as success, which the
            // final return also relies on.
            for (size_t day = 0; day < 7 && result.Ok; ++day)
                result = check(item->WeekValues[day], TPricesFocus(pfcW1 + int(day)));
        } else
            result = check(item->Value, pfcValueF);
        if (!result.Ok) {
            // The failing period is selected so the view shows the field the message is about.
            SelectPeriod(index);
            return result;
        }
    }
    return TPricesCheckResult();
}

void TPricesFormModel::PreApplyValues()
{
    // The result is kept in FLastCheck. On failure, a focus request is queued and the message is
    // thrown, so FApplyed stays false.
    WriteLog(QStringLiteral("PricesForm.PreApplyValues"));
    FLastCheck = CheckValues();
    if (!FLastCheck.Ok) {
        FFocusRequest = FLastCheck.Focus;
        throw Exception(FLastCheck.Message);
    }
    FApplyed = true;
}

QString TPricesFormModel::Summary() const
{
    // No periods gives an empty summary, and several periods give one '*' each, e.g. "***" for
    // three.
    if (FItems.empty())
        return QString();
    if (FItems.size() > 1)
        return QString(qsizetype(FItems.size()), u'*');
    const TPricesTableDateItemEx* item = Periods(0);
    // One '+' is appended for each rule of the single period.
    const QString rules(qsizetype(item->ValueItemCount()), u'+');
    if (!item->Week)
        return PriceValueWithSuffix(item->Value, Percent()) + rules;
    const TFormulaValue* low = nullptr;
    const TFormulaValue* high = nullptr;
    double lowNumber = 0, highNumber = 0;
    // Only weekday values that read as numbers are compared. On ties the first day found is kept.
    for (const TFormulaValue& value : item->WeekValues) {
        double number = 0;
        if (!ValueNumber(value, number))
            continue;
        if (!low || number < lowNumber) {
            low = &value;
            lowNumber = number;
        }
        if (!high || number > highNumber) {
            high = &value;
            highNumber = number;
        }
    }
    // If no weekday value is a number, the summary is just the '+' marks.
    if (!low)
        return rules;
    // Example: weekday values 100 to 150 give "100-150" with the suffix only after the high value,
    // then one '+' per rule.
    return PriceValueText(*low, Percent()) + u'-' + PriceValueWithSuffix(*high, Percent()) + rules;
}

void TPricesFormModel::ApplyValues(QString& ASummary, TPricePacket& APacket) const
{
    WriteLog(QStringLiteral("PricesForm.ApplyValues.Begin"));
    // Writes the periods in list order, which is ascending by start date. Nothing is validated
    // here.
    APacket.clear();
    for (const auto& item : FItems)
        APacket.push_back({ item->ActualFrom, item->AsPackedString() });
    ASummary = Summary();
    WriteLog(QStringLiteral("PricesForm.ApplyValues.End"));
}

TPricesCloseAnswer TPricesFormModel::CloseQuery(bool AOkEnabled)
{
    // An unchanged form, or one whose OK action is disabled, closes without asking.
    if (!FChanged || !AOkEnabled)
        return pcaClose;
    // With no prompt service the answer is taken as 2, which falls to pcaStay below.
    const int answer = Services.PromptSaveOnExit ? Services.PromptSaveOnExit(Text(SSaveChanges)) : 2;
    // An answer of 6 validates and applies. If PreApplyValues throws, the exception reaches the
    // caller instead of an answer.
    if (answer == 6) {
        PreApplyValues();
        return pcaApplied;
    }
    // An answer of 7 closes without saving; any other answer keeps the form open.
    return answer == 7 ? pcaClose : pcaStay;
}

// ---------------------------------------------------------------------------
// Clipboard

QString TPricesFormModel::PacketToClipboardText(const TPricePacket& APacket)
{
    // Writes a tree with root "Prices" and one "Item" child per period holding Date and Values,
    // the layout ClipboardTextToPacket reads back.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Prices"));
    knot->SetDynamicChildren();
    for (const TPricePackItem& item : APacket) {
        TKnot* child = knot->AddKnot(QStringLiteral("Item"));
        child->WriteDate(QStringLiteral("Date"), item.ActualFrom);
        child->WriteStr(QStringLiteral("Values"), item.PeriodValues);
    }
    return knot->AsText();
}

TPricePacket TPricesFormModel::ClipboardTextToPacket(const QString& AText)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetAsText(AText);
    // Only the root name is checked. Every child is read as a period whatever its own name.
    if (knot->Name() != QLatin1String("Prices"))
        RaiseClipboardFormat();
    TPricePacket packet;
    for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot()) {
        // A period without a valid first day would be stored as of
        // 30.12.1899: the whole text is refused instead.
        const TDateTime date = child->ReadDate(QStringLiteral("Date"), 0);
        if (date == 0)
            RaiseClipboardFormat();
        packet.push_back({ date, child->ReadStr(QStringLiteral("Values")) });
    }
    return packet;
}

void TPricesFormModel::Copy()
{
    WriteLog(QStringLiteral("PricesForm.Copy.Begin"));
    // Validates first, so only a list that passed CheckValues reaches the clipboard. The check may
    // also normalize values and change the selection.
    FLastCheck = CheckValues();
    if (!FLastCheck.Ok) {
        FFocusRequest = FLastCheck.Focus;
        throw Exception(FLastCheck.Message);
    }
    TPricePacket packet;
    for (const auto& item : FItems)
        packet.push_back({ item->ActualFrom, item->AsPackedString() });
    // Without a clipboard service the copy silently does nothing.
    if (Services.SetClipboardText)
        Services.SetClipboardText(PacketToClipboardText(packet));
    WriteLog(QStringLiteral("PricesForm.Copy.End"));
}

void TPricesFormModel::Paste()
{
    WriteLog(QStringLiteral("PricesForm.Paste.Begin"));
    // The packet is fully parsed before ShowValues runs, so refused clipboard text leaves the
    // current periods untouched.
    const TPricePacket packet
        = ClipboardTextToPacket(Services.GetClipboardText ? Services.GetClipboardText() : QString());
    ShowValues(packet);
    // Set after loading because ShowValues itself never marks the form as changed.
    FChanged = true;
    WriteLog(QStringLiteral("PricesForm.Paste.End"));
}

void TPricesFormModel::Clear()
{
    WriteLog(QStringLiteral("PricesForm.Clear.Begin"));
    // Leaves an empty list with no selection. Only PrepareShow seeds a default period.
    FItems.clear();
    SelectPeriod(-1);
    FChanged = true;
    WriteLog(QStringLiteral("PricesForm.Clear.End"));
}

TPricesFocus TPricesFormModel::TakeFocusRequest()
{
    // A focus request is handed out once; reading it resets it to pfcNone.
    const TPricesFocus focus = FFocusRequest;
    FFocusRequest = pfcNone;
    return focus;
}

// ---------------------------------------------------------------------------
// The rule editor

QStringList PricesValueModeItems()
{
    // Index 0 is money and index 1 is percent, matching how Fill and Apply map cbValueMode.
    return { SessionCurrencyString(), Text(SPercentOfValue) };
}

QStringList PricesApplyModeItems()
{
    // Fill and Apply copy cbApplyMode to and from ApplyMode without conversion, so a position here
    // is read as that mode value.
    return { Text(SApplyAlways), Text(SApplyIfLess), Text(SApplyIfGreater) };
}

QStringList PricesNextItems()
{
    // cbNext is likewise copied to and from NextItemsMode without conversion.
    return { Text(SNextBreak), Text(SNextContinue) };
}

void TPricesValueItemFormModel::Fill(TPriceFieldMode AMode, TPricesTableValueItem* AItem)
{
    FMode = AMode;
    // FItem is kept for Apply, which writes the edited fields back into this same rule.
    FItem = AItem;
    struct TModeTexts
    {
        TLocalizedText MoreThan2;
        TLocalizedText Th1;
        TLocalizedText Th2;
        TLocalizedText All;
        TLocalizedText Next;
    };
    static const TModeTexts texts[4] = {
        { { u"or more days,", u"или более дней," }, { u"If every", u"Если каждый" },
            { u"-th day of the order,", u"-й день заказа," },
            { u"for all days of the order", u"для всех дней заказа" },
            { u"for the following days", u"для последующих дней" } },
        { { u"or more hours,", u"или более часов," }, { u"If every", u"Если каждый" },
            { u"-th hour of the order,", u"-й час заказа," },
            { u"for all hours of the order", u"для всех часов заказа" },
            { u"for the following hours", u"для последующих часов" } },
        { { u"or more units,", u"или более единиц," }, { u"If every", u"Если каждая" },
            { u"-th unit of the order,", u"-я единица в заказе," },
            { u"for all units of the order", u"для всех единиц в заказе" },
            { u"for the following units", u"для последующих единиц" } },
        { { u"or more months,", u"или более месяцев," }, { u"If every", u"Если каждый" },
            { u"-th month of the order,", u"-й месяц заказа," },
            { u"for all months of the order", u"для всех месяцев заказа" },
            { u"for the following months", u"для последующих месяцев" } },
    };
    // Labels are chosen by mode, clamped to 0..3 as in AddItemCaption.
    const TModeTexts& t = texts[std::clamp(int(AMode), 0, 3)];
    lbMoreThanPieces2 = Text(t.MoreThan2);
    lbThPiece1 = Text(t.Th1);
    lbThPiece2 = Text(t.Th2);
    rbAllPieces = Text(t.All);
    rbNextPieces = Text(t.Next);
    // The weekday panel appears for days and hours, the day-index range only for days, and the
    // hour range only for hours.
    pnWeekDaysVisible = AMode == pfmDays || AMode == pfmHours;
    pnPieceIndexVisible = AMode == pfmDays;
    pnHoursVisible = AMode == pfmHours;
    FromHours.clear();
    ToHours.clear();
    if (AMode == pfmHours)
        for (int hour = 0; hour < 24; ++hour) {
            FromHours << QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
            ToHours << QStringLiteral("%1").arg(hour + 1, 2, 10, QLatin1Char('0'));
        }

    const int kind = AItem->Kind;
    pnMoreThanPiecesVisible = rbVisible = kind == pikMoreThanPieces;
    pnThPieceVisible = kind == pikThPiece;
    pnAWDUVisible = kind == pikAllWeekDaysUsed;
    pnCustomVisible = kind == pikCustom;
    pnValueVisible = kind != pikCustom;

    for (size_t day = 0; day < 7; ++day)
        cbWI[day] = !AItem->WeekDaysIgnored[day];
    // Zero shows as an empty field, and Apply reads an empty field back as zero, so an unset bound
    // stays unset.
    auto number = [](int AValue) { return AValue != 0 ? QString::number(AValue) : QString(); };
    cePieceIndexFrom = number(AItem->PieceIndexFrom);
    cePieceIndexTo = number(AItem->PieceIndexTo);
    cbFromHour.clear();
    cbToHour.clear();
    if (AMode == pfmHours) {
        auto hour = [](int AValue) {
            return AValue != 0 ? QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0')) : QString();
        };
        cbFromHour = hour(AItem->FromHour);
        cbToHour = hour(AItem->ToHour);
    }
    // Every kind's field is cleared first, so only the current kind's field carries text.
    edMoreThanPieces.clear();
    edThPiece.clear();
    ceFormula.clear();
    cbW = {};
    rbNextPiecesChecked = false;
    FirstFocus = pvfNone;
    switch (kind) {
    case pikMoreThanPieces:
        edMoreThanPieces = QString::number(AItem->Pieces);
        rbNextPiecesChecked = AItem->NextPiecesOnly;
        FirstFocus = pvfMoreThanPieces;
        break;
    case pikThPiece:
        edThPiece = QString::number(AItem->Pieces);
        FirstFocus = pvfThPiece;
        break;
    case pikAllWeekDaysUsed:
        cbW = AItem->WeekDaysUsed;
        FirstFocus = pvfAWDU;
        break;
    case pikCustom:
        ceFormula = AItem->Formula;
        FirstFocus = pvfFormula;
        break;
    default:
        break;
    }
    edValue = AItem->Value.PlainText();
    // The percent flag maps to combo index 1 and money to index 0.
    cbValueMode = AItem->ValueIsPercent ? 1 : 0;
    cbApplyMode = AItem->ApplyMode;
    cbNext = AItem->NextItemsMode;
}

void TPricesValueItemFormModel::Apply()
{
    FFailedFocus = pvfNone;
    // Records which field to focus and throws. Every check runs before any write, so a failure
    // leaves FItem unchanged.
    auto fail = [this](const QString& AMessage, TPricesValueItemFocus AFocus = pvfNone) {
        FFailedFocus = AFocus;
        throw Exception(AMessage);
    };
    // The text must parse as an integer above zero, so "0", "-2" or "abc" all fail.
    auto positive = [&fail](const QString& AText) {
        int value = 0;
        if (!TryTextToInt(AText, value) || value <= 0)
            fail(Text(ValueInvalid) + AText);
        return value;
    };
    const int kind = FItem->Kind;

    // The value.
    Currency amount;
    // Custom rules carry no value. For other kinds a blank value is required, and a negative
    // amount is refused whatever the field options say.
    if (kind != pikCustom) {
        if (edValue.trimmed().isEmpty())
            fail(Text(ValueRequired), pvfValue);
        if (!TryTextToCurrency(edValue, amount) || amount.Raw() < 0)
            fail(Text(ValueInvalid) + edValue, pvfValue);
    }
    // The ranges of the mode.
    int pieceFrom = 0, pieceTo = 0, fromHour = 0, toHour = 0;
    if (FMode == pfmDays) {
        if (!cePieceIndexFrom.isEmpty())
            pieceFrom = positive(cePieceIndexFrom);
        if (!cePieceIndexTo.isEmpty()) {
            pieceTo = positive(cePieceIndexTo);
            // Either bound may be empty (0), but when an upper bound is given it must exceed the
            // lower one. From 3 to 3 fails, and an empty lower bound with upper 5 passes.
            if (pieceFrom >= pieceTo)
                fail(Text(SBadDayNumbers));
        }
    } else if (FMode == pfmHours) {
        auto hour = [&fail](const QString& AText, int ALow, int AHigh) {
            int value = 0;
            if (!TryTextToInt(AText, value) || value < ALow || value > AHigh)
                fail(Text(ValueInvalid) + AText);
            return value;
        };
        if (!cbFromHour.isEmpty())
            fromHour = hour(cbFromHour, 0, 23);
        if (!cbToHour.isEmpty()) {
            toHour = hour(cbToHour, 1, 24);
            // From 10 to 10 fails. An empty start counts as hour 0, so any end from 01 to 24 then
            // passes.
            if (fromHour >= toHour)
                fail(Text(SBadHours));
        }
    }
    // The condition of the kind.
    int pieces = FItem->Pieces;
    switch (kind) {
    case pikMoreThanPieces:
        if (edMoreThanPieces.isEmpty())
            fail(Text(ValueRequired));
        pieces = positive(edMoreThanPieces);
        break;
    case pikThPiece:
        if (edThPiece.isEmpty())
            fail(Text(ValueRequired));
        pieces = positive(edThPiece);
        break;
    case pikAllWeekDaysUsed:
        if (std::none_of(cbW.begin(), cbW.end(), [](bool ADay) { return ADay; }))
            fail(Text(SNoWeekDays));
        break;
    case pikCustom:
        if (ceFormula.isEmpty())
            fail(Text(ValueRequired));
        // The formula is checked only when a FormulaError callback is set. A non-empty answer is
        // thrown as EFormula, leaving FFailedFocus at pvfNone.
        if (FormulaError) {
            const QString error = FormulaError(ceFormula);
            if (!error.isEmpty())
                throw EFormula(error);
        }
        break;
    default:
        break;
    }

    // Every check passed: the rule is written.
    switch (kind) {
    case pikMoreThanPieces:
        FItem->Pieces = pieces;
        FItem->NextPiecesOnly = rbNextPiecesChecked;
        break;
    case pikThPiece:
        FItem->Pieces = pieces;
        break;
    case pikAllWeekDaysUsed:
        FItem->WeekDaysUsed = cbW;
        break;
    case pikCustom:
        FItem->Formula = ceFormula;
        break;
    default:
        break;
    }
    // The mode ranges and weekday flags are written for every kind. In modes where their panels
    // are hidden they are written as 0 and all days used.
    FItem->PieceIndexFrom = pieceFrom;
    FItem->PieceIndexTo = pieceTo;
    FItem->FromHour = fromHour;
    FItem->ToHour = toHour;
    for (size_t day = 0; day < 7; ++day)
        FItem->WeekDaysIgnored[day] = !cbWI[day];
    if (kind != pikCustom) {
        // The amount is stored as a currency value even when cbValueMode marks it as a percent.
        FItem->Value = TFormulaValue::FromCurrencyRaw(amount.Raw());
        FItem->ValueIsPercent = cbValueMode == 1;
    }
    FItem->ApplyMode = cbApplyMode;
    FItem->NextItemsMode = cbNext;
}

// ---------------------------------------------------------------------------
// Editing a record's tariff

bool EditFieldPricesWith(const QString& ACaption, TQelTable* ATable, TQelField* AField, bool AReadOnly,
    const TQelFieldOptions& AFieldOptions, TPriceFieldMode AMode, const TID& ARecordID,
    const TPricesFormExecuteFunc& AExecute)
{
    // With this option, each Locate below throws when the record is missing instead of returning
    // quietly.
    const TQelTableLocateOptions raise { qtloRaiseException };
    // Rights first: nothing opens for a field or record the user may not
    // read.
    if (!AField->UserHasReadAccess())
        ATable->CheckReadAccess(true, true);
    bool writable = false;
    {
        TReadBracket bracket(ATable);
        ATable->Locate(ARecordID, raise);
        ATable->CurrentCheckReadAccess(true);
        // The write check does not raise; its result only makes the editor read-only.
        writable = ATable->CurrentCheckWriteAccess(false);
        bracket.End();
    }
    TPricePacket packet;
    LoadPricePacket(ATable, AField, ARecordID, packet);
    // Any one of the caller's flag, a read-only field, missing field write rights or missing
    // record write rights opens the editor read-only.
    const bool readOnly = AReadOnly || AField->ReadOnly() || !AField->UserHasWriteAccess() || !writable;
    QString summary;
    // A missing editor callback, or an editor that reports no change, stores nothing and returns
    // false.
    if (!AExecute || !AExecute(ACaption, AMode, AFieldOptions, summary, packet, readOnly))
        return false;

    TQelDataBase* dataBase = ATable->DataBase();
    // The packet and the summary are stored in one transaction. Any exception is caught so that
    // transaction.End runs before it is rethrown.
    TTransactionScope transaction(dataBase, qtpNormal);
    std::exception_ptr error;
    try {
        // The record may have gone while the editor was open: then no row
        // is stored, and no other record takes the summary.
        {
            TReadBracket bracket(ATable);
            ATable->Locate(ARecordID, raise);
            bracket.End();
        }
        StorePricePacket(ATable, AField, ARecordID, packet);
        TUpdateBracket bracket(ATable);
        {
            TEditGuard edit(ATable);
            ATable->Locate(ARecordID, raise);
            ATable->Edit();
            // A prices field takes the summary through its own setter; any other field receives it
            // as a variant.
            if (auto* prices = dynamic_cast<TQelPricesField*>(AField))
                prices->SetValueStr(summary);
            else
                AField->SetAsVariant(Variant(summary));
            ATable->Post();
        }
        bracket.End();
    } catch (...) {
        error = std::current_exception();
    }
    transaction.End();
    if (error)
        std::rethrow_exception(error);
    return true;
}
