/*
 * Binds the reference and price fields of a record card to their controls. A single reference goes
 * to an ellipsis edit that shows the display name of the referenced record. A list of references
 * goes to a check-box tree or a sub-form, a tariff goes to a read-only edit that opens the prices
 * dialog, and a formula field is also registered here. Each editor keeps its value apart from the
 * control (FSelectedRecords, FControlValue, FPricePacket): ShowValue loads it from the field,
 * GetAsVariant and SetAsVariant exchange it, CheckValue validates it and ApplyValue writes it
 * back. Editors that replace a control's handlers save the previous ones on creation and restore
 * them in BeforeDestruction, which therefore has to run while the control still exists.
 */
#include "card/unRefFieldControls.h"

#include "card/unRefsSubForm.h"
#include "card/unStringFieldControl.h"
#include "common/cuCounterLock.h"
#include "common/cuLocalization.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelMarksTable.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "engine/unQelVariants.h"
#include "lists/unGridForm.h"
#include "model/ui/unPricesForm.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSet>
#include <QTreeWidgetItem>
#include <algorithm>

namespace {

// Shown in place of an identifier the referenced table cannot locate; CheckValue lets this exact
// text pass.
inline constexpr TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };

// Delphi's comma text: items holding a blank, a quote or a comma quoted.
QString ToCommaText(const QStringList& AItems)
{
    // For example, the items A B, C and 5" give "A B",C,"5""" : the first is quoted for its blank,
    // the last for its quote, which is doubled.
    QStringList parts;
    for (const QString& item : AItems) {
        // An empty item is never quoted, so it leaves an empty slot between commas; any character
        // at or below the blank, control characters included, forces quotes.
        const bool quote = item.isEmpty() ? false : std::any_of(item.begin(), item.end(), [](QChar c) {
            return c <= QChar(u' ') || c == u'"' || c == u',';
        });
        if (quote) {
            QString inner = item;
            inner.replace(u'"', QStringLiteral("\"\""));
            parts << u'"' + inner + u'"';
        } else {
            parts << item;
        }
    }
    return parts.join(u',');
}

// A pointer kept as item data.
QVariant PointerData(const void* APointer)
{
    // Only the address is stored as an integer; NodeObject casts it back, so the object has to
    // outlive the tree item that carries it.
    return QVariant::fromValue(quintptr(APointer));
}

// The index in the table's names of exactly this display name (case
// counts), or -1.
int IndexOfExactName(TQelTable* ATable, const QString& AText)
{
    // The names list is shared with the table, so its case setting is switched only for this
    // lookup and put back at once.
    TStringListWithNumSort* names = ATable->NamesAll();
    const bool caseSensitive = names->CaseSensitive();
    names->SetCaseSensitive(true);
    const int index = names->IndexOf(AText);
    names->SetCaseSensitive(caseSensitive);
    return index;
}

// The identifiers of an array variant (empty items left out), or of a
// comma text.
TIDs ArrayOrCommaTextToIDs(const Variant& AValue)
{
    // An empty or null value gives an empty list; an array drops its empty items; any other value
    // is parsed as comma text.
    TIDs ids;
    if (AValue.IsArray()) {
        for (const Variant& item : AValue.AsArray())
            if (!item.IsEmptyOrNull())
                ids.append(VariantToText(item));
    } else if (!AValue.IsEmptyOrNull()) {
        ids = CommaTextToIDs(VariantToText(AValue));
    }
    return ids;
}

} // namespace

// Runs the editor's action on a double click of its control; the control
// keeps its own handling.
class TRefEditDoubleClickFilter : public QObject
{
public:
    explicit TRefEditDoubleClickFilter(std::function<void()> AAction)
        : FAction(std::move(AAction))
    {
    }
    // The action runs first, and then the event still reaches the control, because the base filter
    // consumes nothing.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton)
            RunGuarded(FAction);
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FAction;
};

// ---------------------------------------------------------------------------
// TComEditActionsHook

TComEditActionsHook::TComEditActionsHook() = default;
TComEditActionsHook::~TComEditActionsHook() = default;

void TComEditActionsHook::Install(
    TComEdit* AEdit, std::function<void()> AButtonAction, std::function<void()> ADoubleClickAction)
{
    // Keeps the control's previous button handler so that Uninstall can restore it.
    FSavedOnButtonClick = AEdit->OnButtonClick;
    AEdit->OnButtonClick = [AButtonAction = std::move(AButtonAction)](TCustomComEdit*) { AButtonAction(); };
    // The hook, not the edit, owns the filter object, so it has to be removed from the edit before
    // it is destroyed.
    FDoubleClickFilter = std::make_unique<TRefEditDoubleClickFilter>(std::move(ADoubleClickAction));
    AEdit->installEventFilter(FDoubleClickFilter.get());
}

// With a null edit, only the filter object is dropped; no handler is restored.
void TComEditActionsHook::Uninstall(TComEdit* AEdit)
{
    if (AEdit) {
        AEdit->OnButtonClick = FSavedOnButtonClick;
        if (FDoubleClickFilter)
            AEdit->removeEventFilter(FDoubleClickFilter.get());
    }
    FDoubleClickFilter.reset();
}

// ---------------------------------------------------------------------------
// TCustomRefFieldControl

TCustomRefFieldControl::TCustomRefFieldControl() = default;
TCustomRefFieldControl::~TCustomRefFieldControl() = default;

// Must be called once, before any other member; the base CreateEx has to come first, because
// ReadOnly() below depends on it.
void TCustomRefFieldControl::CreateRef(
    TQelCustomRefField* AField, TComEdit* AControl, TFieldControlOptions AOptions, TDateTime AActualOnDate)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    FActualOnDate = AActualOnDate;
    IncControlFontSize(AControl);
    AControl->SetEditKind(ekEllipsis);
    TQelTable* table = AField->RefTo();
    // Uses the referenced table's 24-pixel images when it has them, otherwise the common 16-pixel
    // list.
    AControl->SetImages(table && table->Images24() ? table->Images24() : KitGlobals().iml16());
    // The button opens the selected record's card, or the chooser when that is not possible; a
    // double click always goes to the chooser.
    FEditActions.Install(
        AControl, [this] { Guarded([this] { OpenOrChoose(); }); }, [this] { Choose(); });
    SelectFormData = TGridFormData::CreateForSelectForm();
    // A read-only edit keeps its button, so OpenOrChoose can still open the card; Choose itself
    // refuses when read-only.
    AControl->setReadOnly(ReadOnly());
    // Fires both for typing and for the text that RebuildText sets; the counters FValueSetting and
    // FTextRebuilding tell these apart in ControlChange.
    KeepConnection(QObject::connect(
        AControl, &QLineEdit::textChanged, AControl, [this] { Guarded([this] { ControlChange(); }); }));
    if (table) {
        FListenedTable = table;
        // Lets a rename or deletion in the referenced table update the shown text;
        // BeforeDestruction unregisters with an equal notify event.
        table->RegisterListener(MakeNotifyEvent(this, &TCustomRefFieldControl::TableNotify));
    }
}

// Must run before the control and the referenced table are destroyed.
void TCustomRefFieldControl::BeforeDestruction()
{
    if (FListenedTable) {
        FListenedTable->UnregisterListener(MakeNotifyEvent(this, &TCustomRefFieldControl::TableNotify));
        FListenedTable = nullptr;
    }
    FEditActions.Uninstall(Control());
    TFieldControl::BeforeDestruction();
}

TComEdit* TCustomRefFieldControl::Control() const
{
    return static_cast<TComEdit*>(TFieldControl::Control());
}

TQelCustomRefField* TCustomRefFieldControl::Field() const
{
    return static_cast<TQelCustomRefField*>(TFieldControl::Field());
}

TQelTable* TCustomRefFieldControl::RefTable() const
{
    return Field()->RefTo();
}

void TCustomRefFieldControl::SetSelectedRecords(const TIDs& AIDs)
{
    if (AIDs == FSelectedRecords)
        return;
    FSelectedRecords = AIDs;
    // Held while the text is rebuilt, so that ControlChange does not select by text again;
    // otherwise several identifiers, or a not-found text, would collapse into an empty selection.
    TCounterLock setting(FValueSetting);
    RebuildText();
}

// Example: identifiers A and B, where B cannot be located, give the names Alpha and (record not
// found), shown as Alpha,"(record not found)". The image comes from the first identifier only and
// stays -1 if that one is missing.
void TCustomRefFieldControl::RebuildText()
{
    TComEdit* edit = Control();
    TQelTable* table = RefTable();
    QString text;
    int image = -1;
    if (table && !FSelectedRecords.isEmpty()) {
        TReadBracket read(table);
        QStringList names;
        for (int i = 0; i < FSelectedRecords.size(); ++i) {
            if (table->Locate(FSelectedRecords[i])) {
                names << table->CurrentDisplayName();
                if (i == 0)
                    image = table->CurrentImageIndex();
            } else {
                names << GetLocalizedString(SRecordNotFound);
            }
        }
        read.End();
        // One name is shown as it stands, even when it holds a comma or a blank; only two or more
        // names are joined as comma text.
        text = names.size() == 1 ? names.first() : ToCommaText(names);
    } else if (!FSelectedRecords.isEmpty()) {
        text = GetLocalizedString(SRecordNotFound);
    }
    edit->SetImageIndex(image);
    // The text is set only when it differs, so an unchanged name raises no textChanged.
    if (edit->Text() != text)
        edit->SetText(text);
}

// Reacts only while something is selected, and only to changes of record count, current record
// data or data.
void TCustomRefFieldControl::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    if (ANotify != QelNotifyTableChanged || FSelectedRecords.isEmpty())
        return;
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    if (!changes.Contains(qtcRecordCount) && !changes.Contains(qtcCurrentRecordData)
        && !changes.Contains(qtcData))
        return;
    Guarded([this] {
        TCounterLock setting(FValueSetting);
        // With FTextRebuilding held, ControlChange only forwards to the saved handler, so a rename
        // elsewhere does not mark this card as changed.
        TCounterLock renaming(FTextRebuilding);
        RebuildText();
    });
}

// Turns typed text back into a selection. Only an exact, case-sensitive display name that has a
// record object selects that record. Any other text, including lowercase alpha for Alpha or a
// comma list of several names, clears the selection and the image.
void TCustomRefFieldControl::SelectByText()
{
    TQelTable* table = RefTable();
    const QString text = Control()->Text();
    TIDs ids;
    int image = -1;
    if (table && !text.isEmpty()) {
        const int index = IndexOfExactName(table, text);
        TStringListWithNumSort* names = table->NamesAll();
        if (index >= 0 && names->Objects(index)) {
            ids.append(names->Objects(index)->ID());
            TReadBracket read(table);
            if (table->Locate(ids.first()))
                image = table->CurrentImageIndex();
            read.End();
        }
    }
    FSelectedRecords = ids;
    Control()->SetImageIndex(image);
}

void TCustomRefFieldControl::ControlChange()
{
    // A referenced record renamed is no change of the editor's value.
    if (FTextRebuilding > 0) {
        if (FSavedOnChange)
            FSavedOnChange();
        return;
    }
    // FValueSetting above zero means the editor set the text itself, and its selection is already
    // right.
    if (FValueSetting == 0)
        SelectByText();
    TFieldControl::ControlChange();
}

// With several identifiers selected, only the first one's card opens; without a selection or a
// card hook on the table, the chooser opens instead.
void TCustomRefFieldControl::OpenOrChoose()
{
    TQelTable* table = RefTable();
    if (!FSelectedRecords.isEmpty() && table && table->EditFormExecute()) {
        EditFormExecuteOrActivate(
            table->EditFormExecute(), TEditFormParams::Create(table, FSelectedRecords.first()));
        return;
    }
    Choose();
}

void TCustomRefFieldControl::Choose()
{
    TQelTable* table = RefTable();
    if (ReadOnly() || !table)
        return;
    // id goes in as the current choice and comes back as the chosen record; an empty TID means
    // nothing is preselected.
    TID id = FSelectedRecords.isEmpty() ? TID() : FSelectedRecords.first();
    bool chosen = false;
    // The table's own select hook takes priority over the general select form, which reuses
    // SelectFormData between calls.
    if (table->SelectRecordFormExecute())
        chosen = table->SelectRecordFormExecute()(Field()->Caption(), id);
    else
        chosen = ::SelectRecordFormExecute(Field()->Caption(), table, id, &SelectFormData);
    if (!chosen)
        return;
    // When the new text differs, the textChanged path already reports the change through
    // ControlChange.
    const TIDs before = FSelectedRecords;
    SetSelectedRecords(IDsFromID(id));
    // A record of the same name as the one before changes no text.
    if (FSelectedRecords != before && !Changed())
        TFieldControl::ControlChange();
}

// ---------------------------------------------------------------------------
// TRefFieldControl

void TRefFieldControl::CreateEx(
    TQelRefField* AField, TComEdit* AControl, TFieldControlOptions AOptions, TDateTime AActualOnDate)
{
    CreateRef(AField, AControl, AOptions, AActualOnDate);
}

TQelRefField* TRefFieldControl::Field() const
{
    return static_cast<TQelRefField*>(TFieldControl::Field());
}

TID TRefFieldControl::SelectedRecord() const
{
    return FSelectedRecords.isEmpty() ? TID() : FSelectedRecords.first();
}

void TRefFieldControl::SetSelectedRecord(const TID& AID)
{
    SetSelectedRecords(IDsFromID(AID));
}

// No selection is given as Null rather than as an empty identifier.
Variant TRefFieldControl::GetAsVariant()
{
    const TID id = SelectedRecord();
    return id.isEmpty() ? Variant::Null() : Variant(id);
}

void TRefFieldControl::SetAsVariant(const Variant& AValue)
{
    // Any non-empty value is taken as the text of a single identifier.
    SetSelectedRecord(AValue.IsEmptyOrNull() ? TID() : VariantToText(AValue));
}

void TRefFieldControl::ApplyValue()
{
    Field()->SetValue(SelectedRecord());
}

void TRefFieldControl::CheckValue()
{
    if (FSelectedRecords.isEmpty())
        RaiseIfRequired();
    const QString text = Control()->Text();
    // An empty text, or the not-found text shown for a vanished record, needs no name check.
    if (text.isEmpty() || text == GetLocalizedString(SRecordNotFound))
        return;
    TQelTable* table = RefTable();
    // Typed text that is not an exact, case-sensitive display name raises, even when the field is
    // not required.
    if (!table || IndexOfExactName(table, text) < 0)
        throw Exception(RefValueNotFoundText(Field()->Caption(), text));
}

void TRefFieldControl::ShowValue(bool)
{
    SetSelectedRecord(Field()->Value());
}

// ---------------------------------------------------------------------------
// TCheckRefsFieldControl

void TCheckRefsFieldControl::CreateEx(
    TQelRefsField* AField, TTreeViewEx* AControl, TFieldControlOptions AOptions, TDateTime AActualOnDate)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    FActualOnDate = AActualOnDate;
    IncControlFontSize(AControl);
    AControl->SetCheckboxes(true);
    AControl->SetMultiSelect(true);
    AControl->setRootIsDecorated(false);
    // Read-only disables the whole tree, so no box can be ticked.
    AControl->setEnabled(!ReadOnly());
    FSavedOnClickCheck = AControl->OnClickCheck;
    AControl->OnClickCheck
        = [this](TTreeViewEx*, QTreeWidgetItem* ANode) { Guarded([this, ANode] { ClickCheck(ANode); }); };
    // Applies the record's marks style first; a record whose actual period does not contain
    // FActualOnDate is then drawn struck out, in the deleted style colour.
    AControl->OnAdvancedCustomDrawItem
        = [this](TTreeViewEx*, QTreeWidgetItem* ANode, TCustomDrawState, TTreeNodeCustomDraw& ADraw) {
              const TCheckRefIDObject* object = NodeObject(ANode);
              if (!object)
                  return;
              const TMarksStyle& style = object->MarksStyle;
              if (style.SetColor && style.ColorValue != clNone)
                  ADraw.FontColor = style.ColorValue;
              if (style.SetBold)
                  ADraw.Font.setBold(style.BoldValue);
              if (style.SetItalic)
                  ADraw.Font.setItalic(style.ItalicValue);
              if (FActualOnDate != 0 && !object->ActualPeriod.Contains(FActualOnDate)) {
                  // Without Global(), the system grey text colour is used.
                  ADraw.FontColor = Global() ? Global()->StyleForDeleted().TextColor : clGrayText;
                  ADraw.Font.setStrikeOut(true);
              }
          };
    FillNodes();
}

// The tree items hold raw pointers into FObjects, so the items are cleared before the objects are
// freed.
void TCheckRefsFieldControl::BeforeDestruction()
{
    if (TTreeViewEx* tree = Control()) {
        tree->OnClickCheck = FSavedOnClickCheck;
        tree->OnAdvancedCustomDrawItem = nullptr;
        tree->clear();
    }
    FObjects.clear();
    TFieldControl::BeforeDestruction();
}

TQelRefsField* TCheckRefsFieldControl::Field() const
{
    return static_cast<TQelRefsField*>(TFieldControl::Field());
}

TTreeViewEx* TCheckRefsFieldControl::Control() const
{
    return static_cast<TTreeViewEx*>(TFieldControl::Control());
}

TCheckRefIDObject* TCheckRefsFieldControl::NodeObject(const QTreeWidgetItem* ANode) const
{
    return ANode ? reinterpret_cast<TCheckRefIDObject*>(ANode->data(0, Qt::UserRole).value<quintptr>())
                 : nullptr;
}

// Called once, from CreateEx; the objects are kept in FObjects in table order, while the nodes
// follow the sorted names.
void TCheckRefsFieldControl::FillNodes()
{
    TQelTable* table = Field()->RefTo();
    if (!table)
        return;
    struct TRow
    {
        QString Name;
        TCheckRefIDObject* Object;
    };
    std::vector<TRow> rows;
    auto* marks = dynamic_cast<TMarksTable*>(table);
    const IQelUserSession& session = CurrentUserSession();
    TReadBracket read(table);
    for (table->First(); !table->Eof(); table->Next()) {
        // Marks whose Kind is 1 get no node; ClickCheck keeps them in the value unchanged.
        if (marks && marks->Kind()->Value() == 1)
            continue;
        TDatePeriod period;
        if (table->ActualFrom())
            period.Start = table->ActualFrom()->Value();
        if (table->ActualTo())
            period.Finish = table->ActualTo()->Value();
        // Skips only records that ended before the date. A record that has not started yet still
        // gets a node, drawn struck out. A date of 0 skips nothing.
        if (FActualOnDate != 0 && period.Finish != 0 && period.Finish < FActualOnDate)
            continue;
        TOwnedPtr<TCheckRefIDObject> object = New<TCheckRefIDObject>(table->Cur());
        object->ActualPeriod = period;
        if (table->MarksTable() && table->Marks() && !table->Marks()->IsNull())
            object->MarksStyle = table->CurrentMarksStyle();
        // UserHasWriteAccess is set only for a marks table; for other tables, the object's own
        // default stands.
        if (marks)
            object->UserHasWriteAccess = session.HasAccessByMarks(
                marks->WriteAccessWithMark()->ID()->Value(), marks->WriteAccessWithoutMark()->ID()->Value());
        rows.push_back({ table->CurrentDisplayName(), object.get() });
        FObjects.push_back(std::move(object));
    }
    read.End();
    // A stable sort, so records with equal names keep their table order.
    std::stable_sort(rows.begin(), rows.end(),
        [](const TRow& A, const TRow& B) { return CompareTextWithNumbers(A.Name, B.Name) < 0; });
    TTreeViewEx* tree = Control();
    // Painting is held off while the nodes are added and disabled.
    tree->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(qsizetype(rows.size()));
    for (const TRow& row : rows) {
        auto* node = new QTreeWidgetItem(QStringList { row.Name });
        node->setData(0, Qt::UserRole, PointerData(row.Object));
        nodes.append(node);
    }
    tree->addTopLevelItems(nodes);
    for (int i = 0; i < nodes.size(); ++i)
        if (!rows[size_t(i)].Object->UserHasWriteAccess)
            tree->SetNodeEnabled(nodes[i], false);
    tree->setUpdatesEnabled(true);
}

void TCheckRefsFieldControl::SetControlValue(const TIDs& AIDs)
{
    if (AIDs == FControlValue)
        return;
    FControlValue = AIDs;
    TTreeViewEx* tree = Control();
    // Raised around the ticking, so the editor's own check changes are distinguishable from the
    // user's.
    ++FValueSetting;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const TCheckRefIDObject* object = NodeObject(node);
        tree->SetNodeChecked(node, object && AIDs.contains(object->ID()));
    }
    --FValueSetting;
}

// Rebuilds the value from the ticked nodes in tree order, then appends the previous identifiers
// that have no node.
void TCheckRefsFieldControl::ClickCheck(QTreeWidgetItem* ANode)
{
    TTreeViewEx* tree = Control();
    TIDs ids;
    for (QTreeWidgetItem* node : tree->AllNodes())
        if (tree->NodeChecked(node))
            if (const TCheckRefIDObject* object = NodeObject(node))
                ids.append(object->ID());
    // The records the tree leaves out (automatic marks, ended or missing
    // records) cannot be ticked or cleared here: they stay in the value.
    QSet<TID> nodeIDs;
    for (const TOwnedPtr<TCheckRefIDObject>& object : FObjects)
        nodeIDs.insert(object->ID());
    // Example: with the value {A, X}, where X has no node, ticking B gives {A, B, X}.
    for (const TID& id : std::as_const(FControlValue))
        if (!nodeIDs.contains(id))
            ids.append(id);
    // Stored directly rather than through SetControlValue, because the ticks already match the new
    // value.
    FControlValue = ids;
    SetChanged();
    if (FSavedOnClickCheck)
        FSavedOnClickCheck(tree, ANode);
}

void TCheckRefsFieldControl::ControlExit()
{
    Control()->clearSelection();
    TFieldControl::ControlExit();
}

Variant TCheckRefsFieldControl::GetAsVariant()
{
    return IDsToVariant(FControlValue);
}

void TCheckRefsFieldControl::SetAsVariant(const Variant& AValue)
{
    SetControlValue(ArrayOrCommaTextToIDs(AValue));
}

void TCheckRefsFieldControl::ApplyValue()
{
    Field()->SetValue(FControlValue);
}

void TCheckRefsFieldControl::CheckValue()
{
    if (FControlValue.isEmpty())
        RaiseIfRequired();
}

void TCheckRefsFieldControl::ShowValue(bool)
{
    SetControlValue(Field()->Value());
}

// ---------------------------------------------------------------------------
// TRefSubFormFieldControl

void TRefSubFormFieldControl::CreateEx(
    TQelRefsField* AField, TCardRefsSubForm* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    AControl->SetReadOnly(ReadOnly());
    FSavedOnChanged = AControl->OnChanged;
    // Marks the card changed, then passes the event on to the handler the sub-form had before.
    AControl->OnChanged = [this](TCardRefsSubForm* ASender) {
        Guarded([this] { SetChanged(); });
        if (FSavedOnChanged)
            FSavedOnChanged(ASender);
    };
}

void TRefSubFormFieldControl::BeforeDestruction()
{
    if (TCardRefsSubForm* form = Control())
        form->OnChanged = FSavedOnChanged;
    TFieldControl::BeforeDestruction();
}

TQelRefsField* TRefSubFormFieldControl::Field() const
{
    return static_cast<TQelRefsField*>(TFieldControl::Field());
}

TCardRefsSubForm* TRefSubFormFieldControl::Control() const
{
    return static_cast<TCardRefsSubForm*>(TFieldControl::Control());
}

Variant TRefSubFormFieldControl::GetAsVariant()
{
    return IDsToVariant(Control()->Value());
}

void TRefSubFormFieldControl::SetAsVariant(const Variant& AValue)
{
    Control()->SetValue(ArrayOrCommaTextToIDs(AValue));
}

void TRefSubFormFieldControl::ApplyValue()
{
    Field()->SetValue(Control()->Value());
}

void TRefSubFormFieldControl::CheckValue()
{
    // Checks the sub-form's own count, not a stored copy of its value.
    if (Control()->Count() == 0)
        RaiseIfRequired();
}

void TRefSubFormFieldControl::ShowValue(bool)
{
    Control()->SetValue(Field()->Value());
}

// ---------------------------------------------------------------------------
// TPriceFieldControl

void TPriceFieldControl::CreateEx(TQelPricesField* AField, TComEdit* AControl, TFieldControlOptions AOptions,
    const QString& APricesFormCaption)
{
    // The edit is always read-only; the tariff changes only through the prices dialog.
    TFieldControl::CreateEx(AField, AControl, AOptions);
    FPricesFormCaption = APricesFormCaption;
    IncControlFontSize(AControl);
    AControl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AControl->SetEditKind(ekEllipsis);
    AControl->setReadOnly(true);
    // The double click ignores the result of EditPrices.
    FEditActions.Install(
        AControl, [this] { Guarded([this] { EditPrices(); }); }, [this] { EditPrices(); });
}

void TPriceFieldControl::BeforeDestruction()
{
    FEditActions.Uninstall(Control());
    TFieldControl::BeforeDestruction();
}

TQelPricesField* TPriceFieldControl::Field() const
{
    return static_cast<TQelPricesField*>(TFieldControl::Field());
}

TComEdit* TPriceFieldControl::Control() const
{
    return static_cast<TComEdit*>(TFieldControl::Control());
}

// The table named Prices in the database of the field's table, or null when either is missing.
TQelTable* TPriceFieldControl::PricesTable() const
{
    TQelTable* table = Field()->Table();
    TQelDataBase* db = table ? table->DataBase() : nullptr;
    return db ? db->TableByName(QStringLiteral("Prices")) : nullptr;
}

// The dialog works on copies; Cancel leaves the shown summary and FPricePacket as they were and
// returns false.
bool TPriceFieldControl::EditPrices()
{
    const QString caption = FPricesFormCaption.isEmpty() ? Field()->Caption() : FPricesFormCaption;
    QString summary = Control()->Text();
    TPricePacket packet = FPricePacket;
    if (!PricesFormExecuteEx(caption, Field()->Mode(), FieldOptions(), summary, packet, ReadOnly()))
        return false;
    SetPrices(summary, packet);
    return true;
}

void TPriceFieldControl::SetPrices(const QString& ASummary, const TPricePacket& APacket)
{
    FPricePacket = APacket;
    if (Control()->Text() != ASummary)
        Control()->SetText(ASummary);
    // Marks the card changed even when the dialog returned the same packet; ApplyValue later skips
    // the write if it equals the stored one.
    SetChanged();
}

// The price editor exchanges nothing through variants: it reads as Null and ignores any value set.
Variant TPriceFieldControl::GetAsVariant()
{
    return Variant::Null();
}

void TPriceFieldControl::SetAsVariant(const Variant&) { }

void TPriceFieldControl::ApplyValue()
{
    Field()->SetValueStr(Control()->Text());
    TQelTable* table = Field()->Table();
    TQelTable* prices = PricesTable();
    if (!prices)
        return;
    // A tariff stored as it is already (a new record without one) writes
    // nothing, not even a journal entry.
    TPricePacket stored;
    // Loads the packet of the field's table's current record, so that record has to be current
    // when ApplyValue runs.
    LoadPricePacket(table, Field(), table->Cur(), stored);
    if (stored == FPricePacket)
        return;
    TUpdateBracket update(prices);
    StorePricePacket(table, Field(), table->Cur(), FPricePacket);
    update.End();
}

// Adds the prices table, when there is one, to the tables the card edits.
void TPriceFieldControl::GetAdditEditingTables(std::vector<TQelTable*>& ATables)
{
    if (TQelTable* prices = PricesTable())
        ATables.push_back(prices);
}

// Without a prices table, FPricePacket stays empty and ApplyValue writes only the summary text.
void TPriceFieldControl::ShowValue(bool)
{
    Control()->SetText(Field()->ValueStr());
    FPricePacket.clear();
    TQelTable* table = Field()->Table();
    if (TQelTable* prices = PricesTable()) {
        TReadBracket read(prices);
        LoadPricePacket(table, Field(), table->Cur(), FPricePacket);
        read.End();
    }
}

// ---------------------------------------------------------------------------
// The factory table

namespace {

// The factory of a TEditor for a TField on a TControl: nothing for another
// pair; ACreate sets the editor up (editor, field, control, parameters).
template <class TEditor, class TField, class TControl, class TCreate>
TFieldControlFactory EditorFactory(TCreate ACreate)
{
    // Both casts must succeed, or the factory returns nothing; ownership then passes to the base
    // pointer.
    return [ACreate](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* control = dynamic_cast<TControl*>(AParams.Control);
        auto* field = dynamic_cast<TField*>(AParams.Field);
        if (!control || !field)
            return nullptr;
        TOwnedPtr<TEditor> fc = New<TEditor>();
        ACreate(fc.get(), field, control, AParams);
        return TOwnedPtr<TFieldControl>(fc.release());
    };
}

// 0 when the parameters have no Controls; in the check tree, 0 turns off both the date filter and
// the strike-out.
TDateTime ActualOnDate(const TFieldControlParams& AParams)
{
    return AParams.Controls ? AParams.Controls->ActualOnDate() : 0;
}

} // namespace

// Registers one factory per field kind: reference, check-box references, reference sub-form,
// prices and formula.
void InstallRefFieldControls()
{
    SetFieldControlFactory(fckRef,
        EditorFactory<TRefFieldControl, TQelRefField, TComEdit>(
            [](auto* AEditor, auto* AField, auto* AEdit, const TFieldControlParams& AParams) {
                AEditor->CreateEx(AField, AEdit, AParams.Options, ActualOnDate(AParams));
            }));
    SetFieldControlFactory(fckCheckRefs,
        EditorFactory<TCheckRefsFieldControl, TQelRefsField, TTreeViewEx>(
            [](auto* AEditor, auto* AField, auto* ATree, const TFieldControlParams& AParams) {
                AEditor->CreateEx(AField, ATree, AParams.Options, ActualOnDate(AParams));
            }));
    SetFieldControlFactory(fckRefSubForm,
        EditorFactory<TRefSubFormFieldControl, TQelRefsField, TCardRefsSubForm>(
            [](auto* AEditor, auto* AField, auto* AForm, const TFieldControlParams& AParams) {
                AEditor->CreateEx(AField, AForm, AParams.Options);
            }));
    SetFieldControlFactory(fckPrices,
        EditorFactory<TPriceFieldControl, TQelPricesField, TComEdit>(
            [](auto* AEditor, auto* AField, auto* AEdit, const TFieldControlParams& AParams) {
                AEditor->CreateEx(AField, AEdit, AParams.Options, AParams.PricesFormCaption);
            }));
    SetFieldControlFactory(fckFormula,
        EditorFactory<TFormulaFieldControl, TQelFormulaField, TComEdit>(
            [](auto* AEditor, auto* AField, auto* AEdit, const TFieldControlParams& AParams) {
                AEditor->CreateEx(AField, AEdit, AParams.Options);
            }));
}
