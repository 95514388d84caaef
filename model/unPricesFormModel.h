// What the tariff editor and the rule editor do, without widgets.
//
// TPricesFormModel holds the periods of one price field being edited (its
// own copies, TPricesTableDateItemEx, in date order), the selection, the
// flags of the editor and every operation of its buttons and menus; it
// gives the texts the form shows (period lines, the period label, rule
// lines, the summary) and the state of its controls. The date dialog, the
// rule editor, the clipboard, the save question and today's date come in
// through TPricesFormServices, so every operation runs headless.
//
// TPricesValueItemFormModel is the rule editor's state: the texts and
// panels by mode and kind, the values of its controls, and the checks of
// OK, which write the rule only when every check passed.
//
// Validation failures raise Exception with the editor's message after
// selecting the failing period and naming the control to focus.
//
// Not thread-safe: used on the user interface thread.
#pragma once

#include "common/cuDateUtils.h"
#include "engine/unQelFieldOptions.h"
#include "model/unPrices.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

// A period being edited: a period with its first day.
class TPricesTableDateItemEx : public TPricesTableDateItem
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPricesTableDateItemEx"); }

    TDateTime ActualFrom = 0;

protected:
    TPricesTableDateItemEx() = default;
};

// ---------------------------------------------------------------------------
// Texts shared by both editors

// "%d %s %d": day, genitive month name, year ("5 января 2024").
QString PricesDateText(TDateTime ADate);
// A value as its edit shows it, without suffix: empty for an empty value;
// in percent mode the number with the system's decimal separator;
// otherwise the amount without currency text.
QString PriceValueText(const TFormulaValue& AValue, bool APercent);
// The value with its suffix: the number + "%" in percent mode, otherwise
// the amount with the currency text.
QString PriceValueWithSuffix(const TFormulaValue& AValue, bool APercent);
// An edit's text as a value: in percent mode a real when it reads as a
// number, otherwise an amount when it reads as one; else empty.
TFormulaValue PriceTextToValue(const QString& AText, bool APercent);

// ---------------------------------------------------------------------------
// The tariff editor

// The services the editor calls; each empty one answers as cancelled
// (clipboard: empty text; today: the program clock's date).
struct TPricesFormServices
{
    // The date dialog: True with the chosen date in ADate.
    std::function<bool(const QString& ACaption, const QString& ALabel, TDateTime& ADate)> DateFormExecute;
    // The rule editor: True when the rule was written.
    std::function<bool(const QString& ACaption, TPriceFieldMode AMode, TPricesTableValueItem* AItem)>
        ValueItemFormExecute;
    std::function<QString()> GetClipboardText;
    std::function<void(const QString& AText)> SetClipboardText;
    // The save question on closing: 6 save, 7 do not save, 2 stay.
    std::function<int(const QString& AMessage)> PromptSaveOnExit;
    std::function<TDateTime()> Today;
};

// The control the editor asks to focus: the single value, a weekday value
// (Monday first) or none.
enum TPricesFocus { pfcNone, pfcValueF, pfcW1, pfcW2, pfcW3, pfcW4, pfcW5, pfcW6, pfcW7 };

// The first failing value found by PreApplyValues.
struct TPricesCheckResult
{
    bool Ok = true;
    int Period = -1;
    TPricesFocus Focus = pfcNone;
    QString Message;
};

// The values of the selected period as the edits show them.
struct TPricesShownValues
{
    bool Week = false;
    QString ValueF;
    std::array<QString, 7> W;
};

// The rule controls of the selected period.
struct TPricesRuleControls
{
    bool MoreParamsVisible = false; // btMoreParams
    bool ListVisible = false; // lbItems, lbxItems, btAddValueItem
};

// Which menu items are enabled.
struct TPricesMenuState
{
    bool AddCopy = false, AddOneDay = false, Edit = false, Delete = false; // pm1
    bool ItemEdit = false, ItemUp = false, ItemDown = false, ItemDelete = false; // pm2
};

// How closing without OK ends.
enum TPricesCloseAnswer { pcaClose, pcaStay, pcaApplied };

class TPricesFormModel
{
public:
    TPricesFormModel();
    ~TPricesFormModel();
    TPricesFormModel(const TPricesFormModel&) = delete;
    TPricesFormModel& operator=(const TPricesFormModel&) = delete;

    TPricesFormServices Services;

    // Stores the mode and options (log "PricesForm.Initialize.Begin"/".End").
    void Initialize(TPriceFieldMode AMode, const TQelFieldOptions& AOptions);
    // Replaces the periods by the packet's, each inserted after the periods
    // of the same date, and selects the last period starting on or before
    // today (else the first).
    void ShowValues(const TPricePacket& APacket);
    // On showing: no period gives one empty period from 1 January 2010,
    // selected, with the single value focused; FChanged is reset.
    void PrepareShow();

    TPriceFieldMode Mode() const { return FMode; }
    const TQelFieldOptions& Options() const { return FOptions; }
    bool Percent() const { return FOptions.Contains(foPriceIsPercent); }
    bool Changed() const { return FChanged; }
    void SetChanged(bool AValue) { FChanged = AValue; }
    bool Applyed() const { return FApplyed; }
    int LockCount() const { return FLockCount; }
    void Lock() { ++FLockCount; }
    void Unlock() { --FLockCount; }
    TDateTime LastAddDate() const { return FLastAddDate; }
    void SetLastAddDate(TDateTime AValue) { FLastAddDate = AValue; }

    // -- Texts of the mode and options
    // "%" or the currency text.
    QString Suffix() const;
    // The captions of the first two items of the rule menu.
    QString AddItemCaption(int AIndex) const;
    // The weekday rule item is hidden for hours and units.
    bool AddWeekDaysItemVisible() const;
    bool WeekEnabled() const { return !FOptions.Contains(foNoWeeksForPrice); }

    // -- Periods
    int PeriodCount() const { return int(FItems.size()); }
    TPricesTableDateItemEx* Periods(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    int SelectedPeriod() const { return FSelected; }
    TPricesTableDateItemEx* Selected() const;
    // Selects (-1: none) and resets the rule list to its folded state.
    void SelectPeriod(int AIndex);
    // The start, and the day before the next period's start or "∞".
    QString PeriodStartText(int AIndex) const;
    QString PeriodEndText(int AIndex) const;
    // The start, "  –  " and the end.
    QString PeriodLine(int AIndex) const;
    // lb1.
    QString SelectedLabel() const;
    TPricesShownValues ShownValues() const;
    TPricesRuleControls RuleControls() const;
    // btMoreParams pressed: the rule list shows.
    void ExpandRules() { FRulesExpanded = true; }
    TPricesMenuState MenuState() const;

    // The user turned cbWeek or changed an edit: unless locked, FChanged is
    // set and all values go into the selected period.
    void WriteValues(const TPricesShownValues& AValues);

    // Period operations; True when something changed (a cancelled date
    // dialog changes nothing).
    bool AddDateItem();
    bool AddCopy();
    bool AddOneDay();
    bool EditDate();
    bool DeletePeriod();

    // -- Rules of the selected period
    int SelectedRule() const { return FSelectedRule; }
    void SelectRule(int AIndex) { FSelectedRule = AIndex; }
    int RuleCount() const;
    // "N. text" and, unless last, ", stop" or ", continue" (", прервать",
    // ", продолжить").
    QString RuleLine(int AIndex) const;
    // The rule text by kind and mode.
    QString RuleText(const TPricesTableValueItem* AItem) const;
    // A new rule of the kind, opened in the rule editor; removed on cancel.
    bool AddValueItem(TPricesTableValueItemKind AKind);
    bool EditValueItem();
    bool MoveValueItem(int ADelta);
    // Moves the rule AFrom to the place of the rule ATo.
    bool DragValueItem(int AFrom, int ATo);
    bool DeleteValueItem();

    // -- Confirming
    // Checks every value in list order; a valid value is stored back as a
    // real. The first failure selects its period and is returned.
    TPricesCheckResult CheckValues();
    // CheckValues; a failure raises its message, success sets FApplyed.
    // The failure stays in LastCheck for the form's focus.
    void PreApplyValues();
    const TPricesCheckResult& LastCheck() const { return FLastCheck; }
    // The packet and the summary of the periods.
    void ApplyValues(QString& ASummary, TPricePacket& APacket) const;
    QString Summary() const;

    // Closing without OK: with changes and OK enabled, asks whether to save.
    TPricesCloseAnswer CloseQuery(bool AOkEnabled);

    // -- Clipboard
    void Copy();
    void Paste();
    void Clear();
    // The clipboard text of a packet, and the packet of a text (raises the
    // format error).
    static QString PacketToClipboardText(const TPricePacket& APacket);
    static TPricePacket ClipboardTextToPacket(const QString& AText);

    // The focus the last operation asks for; reading it clears it.
    TPricesFocus TakeFocusRequest();

private:
    // Inserts after the periods starting on or before ADate; returns the
    // index.
    int InsertPeriod(TOwnedPtr<TPricesTableDateItemEx> AItem);
    TOwnedPtr<TPricesTableDateItemEx> NewPeriod(TDateTime AActualFrom) const;
    TOwnedPtr<TPricesTableDateItemEx> CopyOf(
        const TPricesTableDateItemEx* AItem, TDateTime AActualFrom) const;
    bool AskDate(const QString& ACaption, const QString& ALabel, TDateTime& ADate);
    void FocusAfterAdd();
    TDateTime Today() const;
    TPricesTableValueItem* SelectedRuleItem() const;

    TPriceFieldMode FMode = pfmDays;
    TQelFieldOptions FOptions;
    bool FChanged = false;
    int FLockCount = 0;
    TDateTime FLastAddDate = 0;
    bool FApplyed = false;
    std::vector<TOwnedPtr<TPricesTableDateItemEx>> FItems;
    int FSelected = -1;
    int FSelectedRule = -1;
    bool FRulesExpanded = false;
    TPricesFocus FFocusRequest = pfcNone;
    TPricesCheckResult FLastCheck;
};

// ---------------------------------------------------------------------------
// The rule editor

// The controls of the rule editor the checks name.
enum TPricesValueItemFocus {
    pvfNone,
    pvfWeekDays,
    pvfPieceIndexFrom,
    pvfFromHour,
    pvfMoreThanPieces,
    pvfThPiece,
    pvfAWDU,
    pvfFormula,
    pvfValue
};

class TPricesValueItemFormModel
{
public:
    // The check of a formula rule's text: the formula's error, empty when
    // it parses and links. Empty function: every text passes.
    std::function<QString(const QString& AFormula)> FormulaError;

    // -- Filled by Fill: texts and panels
    QString lbMoreThanPieces2, lbThPiece1, lbThPiece2, rbAllPieces, rbNextPieces;
    bool pnWeekDaysVisible = true, pnPieceIndexVisible = true, pnHoursVisible = true;
    bool pnMoreThanPiecesVisible = false, pnThPieceVisible = false, pnAWDUVisible = false,
         pnCustomVisible = false;
    bool pnValueVisible = true, rbVisible = false;
    QStringList FromHours, ToHours; // hours mode only
    TPricesValueItemFocus FirstFocus = pvfNone;

    // -- The values of the controls
    std::array<bool, 7> cbWI {}; // ticked: the rule applies on that day
    QString cePieceIndexFrom, cePieceIndexTo, cbFromHour, cbToHour;
    QString edMoreThanPieces, edThPiece;
    bool rbNextPiecesChecked = false;
    std::array<bool, 7> cbW {};
    QString ceFormula, edValue;
    int cbValueMode = 0, cbApplyMode = 0, cbNext = 0;

    TPriceFieldMode Mode() const { return FMode; }
    TPricesTableValueItem* Item() const { return FItem; }

    // Fills texts, panels and values from the rule for the mode.
    void Fill(TPriceFieldMode AMode, TPricesTableValueItem* AItem);
    // OK's checks in order; the first failure raises its message (an
    // EFormula for a formula's error) and names its focus in FailedFocus;
    // nothing is written then. Success writes the rule.
    void Apply();
    TPricesValueItemFocus FailedFocus() const { return FFailedFocus; }

private:
    TPriceFieldMode FMode = pfmDays;
    TPricesTableValueItem* FItem = nullptr;
    TPricesValueItemFocus FFailedFocus = pvfNone;
};

// The texts of the rule editor's lists.
QStringList PricesValueModeItems(); // currency text, "% of the value"
QStringList PricesApplyModeItems();
QStringList PricesNextItems();

// ---------------------------------------------------------------------------
// Editing a record's tariff

// The editor's entry: True when the user confirmed; ASummary and APacket
// then hold the result.
using TPricesFormExecuteFunc = std::function<bool(const QString& ACaption, TPriceFieldMode AMode,
    const TQelFieldOptions& AFieldOptions, QString& ASummary, TPricePacket& APacket, bool AReadOnly)>;

// Edits the tariff of AField of the record ARecordID through AExecute and
// stores a confirmed result: in one transaction the record is located
// (raising "Record not found" when it is gone, before anything is
// written), the packet replaces the record's tariff and the field takes
// the summary. Opens nothing and raises when the field or the record may
// not be read; read-only when the field is read-only, the user may not
// change the field or the record, or AReadOnly. Returns whether the user
// confirmed.
bool EditFieldPricesWith(const QString& ACaption, TQelTable* ATable, TQelField* AField, bool AReadOnly,
    const TQelFieldOptions& AFieldOptions, TPriceFieldMode AMode, const TID& ARecordID,
    const TPricesFormExecuteFunc& AExecute);
