#include "card/unRefFieldControls.h"

#include "card/unRefsSubForm.h"
#include "card/unStringFieldControl.h"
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
#include <QTreeWidgetItem>
#include <algorithm>

namespace {

inline constexpr TLocalizedText SRecordNotFound { u"(record not found)", u"(запись не найдена)" };

// Delphi's comma text: items holding a blank, a quote or a comma quoted.
QString ToCommaText(const QStringList& AItems)
{
    QStringList parts;
    for (const QString& item : AItems) {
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
    return QVariant::fromValue(quintptr(APointer));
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
// TCustomRefFieldControl

TCustomRefFieldControl::TCustomRefFieldControl() = default;
TCustomRefFieldControl::~TCustomRefFieldControl() = default;

void TCustomRefFieldControl::CreateRef(
    TQelCustomRefField* AField, TComEdit* AControl, TFieldControlOptions AOptions, TDateTime AActualOnDate)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    FActualOnDate = AActualOnDate;
    IncControlFontSize(AControl);
    AControl->SetEditKind(ekEllipsis);
    TQelTable* table = AField->RefTo();
    AControl->SetImages(table && table->Images24() ? table->Images24() : KitGlobals().iml16());
    FSavedOnButtonClick = AControl->OnButtonClick;
    AControl->OnButtonClick = [this](TCustomComEdit*) { Guarded([this] { OpenOrChoose(); }); };
    FDoubleClickFilter = std::make_unique<TRefEditDoubleClickFilter>([this] { Choose(); });
    AControl->installEventFilter(FDoubleClickFilter.get());
    SelectFormData = TGridFormData::CreateForSelectForm();
    AControl->setReadOnly(ReadOnly());
    KeepConnection(QObject::connect(AControl, &QLineEdit::textChanged, AControl, [this] {
        Guarded([this] { ControlChange(); });
    }));
    if (table) {
        FListenedTable = table;
        table->RegisterListener(MakeNotifyEvent(this, &TCustomRefFieldControl::TableNotify));
    }
}

void TCustomRefFieldControl::BeforeDestruction()
{
    if (FListenedTable) {
        FListenedTable->UnregisterListener(MakeNotifyEvent(this, &TCustomRefFieldControl::TableNotify));
        FListenedTable = nullptr;
    }
    if (TComEdit* edit = Control()) {
        edit->OnButtonClick = FSavedOnButtonClick;
        if (FDoubleClickFilter)
            edit->removeEventFilter(FDoubleClickFilter.get());
    }
    FDoubleClickFilter.reset();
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
    ++FValueSetting;
    try {
        RebuildText();
    } catch (...) {
        --FValueSetting;
        throw;
    }
    --FValueSetting;
}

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
        text = names.size() == 1 ? names.first() : ToCommaText(names);
    } else if (!FSelectedRecords.isEmpty()) {
        text = GetLocalizedString(SRecordNotFound);
    }
    edit->SetImageIndex(image);
    if (edit->Text() != text)
        edit->SetText(text);
}

void TCustomRefFieldControl::TableNotify(TItfObject*, intptr_t ANotify, intptr_t AParam1, intptr_t)
{
    if (ANotify != QelNotifyTableChanged || FSelectedRecords.isEmpty())
        return;
    const TQelTableChanges changes = TQelTableChanges::FromBits(quint64(AParam1));
    if (!changes.Contains(qtcRecordCount) && !changes.Contains(qtcCurrentRecordData) && !changes.Contains(qtcData))
        return;
    Guarded([this] {
        ++FValueSetting;
        try {
            RebuildText();
        } catch (...) {
            --FValueSetting;
            throw;
        }
        --FValueSetting;
    });
}

void TCustomRefFieldControl::SelectByText()
{
    TQelTable* table = RefTable();
    const QString text = Control()->Text();
    TIDs ids;
    int image = -1;
    if (table && !text.isEmpty()) {
        TStringListWithNumSort* names = table->NamesAll();
        const bool caseSensitive = names->CaseSensitive();
        names->SetCaseSensitive(true);
        const int index = names->IndexOf(text);
        names->SetCaseSensitive(caseSensitive);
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
    if (FValueSetting == 0)
        SelectByText();
    TFieldControl::ControlChange();
}

void TCustomRefFieldControl::OpenOrChoose()
{
    TQelTable* table = RefTable();
    if (!FSelectedRecords.isEmpty() && table && table->EditFormExecute()) {
        EditFormExecuteOrActivate(table->EditFormExecute(), TEditFormParams::Create(table, FSelectedRecords.first()));
        return;
    }
    Choose();
}

void TCustomRefFieldControl::Choose()
{
    TQelTable* table = RefTable();
    if (ReadOnly() || !table)
        return;
    TID id = FSelectedRecords.isEmpty() ? TID() : FSelectedRecords.first();
    bool chosen = false;
    if (table->SelectRecordFormExecute())
        chosen = table->SelectRecordFormExecute()(Field()->Caption(), id);
    else
        chosen = ::SelectRecordFormExecute(Field()->Caption(), table, id, &SelectFormData);
    if (!chosen)
        return;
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

Variant TRefFieldControl::GetAsVariant()
{
    const TID id = SelectedRecord();
    return id.isEmpty() ? Variant::Null() : Variant(id);
}

void TRefFieldControl::SetAsVariant(const Variant& AValue)
{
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
    if (text.isEmpty() || text == GetLocalizedString(SRecordNotFound))
        return;
    TQelTable* table = RefTable();
    bool found = false;
    if (table) {
        TStringListWithNumSort* names = table->NamesAll();
        const bool caseSensitive = names->CaseSensitive();
        names->SetCaseSensitive(true);
        found = names->IndexOf(text) >= 0;
        names->SetCaseSensitive(caseSensitive);
    }
    if (!found)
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
    AControl->setEnabled(!ReadOnly());
    FSavedOnClickCheck = AControl->OnClickCheck;
    AControl->OnClickCheck = [this](TTreeViewEx*, QTreeWidgetItem* ANode) {
        Guarded([this, ANode] { ClickCheck(ANode); });
    };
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
                  ADraw.FontColor = Global() ? Global()->StyleForDeleted().TextColor : clGrayText;
                  ADraw.Font.setStrikeOut(true);
              }
          };
    FillNodes();
}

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
    return ANode ? reinterpret_cast<TCheckRefIDObject*>(ANode->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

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
        if (marks && marks->Kind()->Value() == 1)
            continue;
        TDatePeriod period;
        if (table->ActualFrom())
            period.Start = table->ActualFrom()->Value();
        if (table->ActualTo())
            period.Finish = table->ActualTo()->Value();
        if (FActualOnDate != 0 && period.Finish != 0 && period.Finish < FActualOnDate)
            continue;
        TOwnedPtr<TCheckRefIDObject> object = New<TCheckRefIDObject>(table->Cur());
        object->ActualPeriod = period;
        if (table->MarksTable() && table->Marks() && !table->Marks()->IsNull())
            object->MarksStyle = table->CurrentMarksStyle();
        if (marks)
            object->UserHasWriteAccess = session.HasAccessByMarks(
                marks->WriteAccessWithMark()->ID()->Value(), marks->WriteAccessWithoutMark()->ID()->Value());
        rows.push_back({ table->CurrentDisplayName(), object.get() });
        FObjects.push_back(std::move(object));
    }
    read.End();
    std::stable_sort(rows.begin(), rows.end(),
        [](const TRow& A, const TRow& B) { return CompareTextWithNumbers(A.Name, B.Name) < 0; });
    TTreeViewEx* tree = Control();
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
    ++FValueSetting;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const TCheckRefIDObject* object = NodeObject(node);
        tree->SetNodeChecked(node, object && AIDs.contains(object->ID()));
    }
    --FValueSetting;
}

void TCheckRefsFieldControl::ClickCheck(QTreeWidgetItem* ANode)
{
    TTreeViewEx* tree = Control();
    TIDs ids;
    for (QTreeWidgetItem* node : tree->AllNodes())
        if (tree->NodeChecked(node))
            if (const TCheckRefIDObject* object = NodeObject(node))
                ids.append(object->ID());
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
    if (FControlValue.isEmpty())
        return Variant::Null();
    std::vector<Variant> items;
    for (const TID& id : FControlValue)
        items.emplace_back(id);
    return Variant::FromArray(items);
}

void TCheckRefsFieldControl::SetAsVariant(const Variant& AValue)
{
    TIDs ids;
    if (AValue.IsArray()) {
        for (const Variant& item : AValue.AsArray())
            if (!item.IsEmptyOrNull())
                ids.append(VariantToText(item));
    } else if (!AValue.IsEmptyOrNull()) {
        ids = CommaTextToIDs(VariantToText(AValue));
    }
    SetControlValue(ids);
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

void TRefSubFormFieldControl::CreateEx(TQelRefsField* AField, TCardRefsSubForm* AControl, TFieldControlOptions AOptions)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    AControl->SetReadOnly(ReadOnly());
    FSavedOnChanged = AControl->OnChanged;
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
    const TIDs ids = Control()->Value();
    if (ids.isEmpty())
        return Variant::Null();
    std::vector<Variant> items;
    for (const TID& id : ids)
        items.emplace_back(id);
    return Variant::FromArray(items);
}

void TRefSubFormFieldControl::SetAsVariant(const Variant& AValue)
{
    TIDs ids;
    if (AValue.IsArray()) {
        for (const Variant& item : AValue.AsArray())
            if (!item.IsEmptyOrNull())
                ids.append(VariantToText(item));
    } else if (!AValue.IsEmptyOrNull()) {
        ids = CommaTextToIDs(VariantToText(AValue));
    }
    Control()->SetValue(ids);
}

void TRefSubFormFieldControl::ApplyValue()
{
    Field()->SetValue(Control()->Value());
}

void TRefSubFormFieldControl::CheckValue()
{
    if (Control()->Count() == 0)
        RaiseIfRequired();
}

void TRefSubFormFieldControl::ShowValue(bool)
{
    Control()->SetValue(Field()->Value());
}

// ---------------------------------------------------------------------------
// TPriceFieldControl

void TPriceFieldControl::CreateEx(
    TQelPricesField* AField, TComEdit* AControl, TFieldControlOptions AOptions, const QString& APricesFormCaption)
{
    TFieldControl::CreateEx(AField, AControl, AOptions);
    FPricesFormCaption = APricesFormCaption;
    IncControlFontSize(AControl);
    AControl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AControl->SetEditKind(ekEllipsis);
    AControl->setReadOnly(true);
    FSavedOnButtonClick = AControl->OnButtonClick;
    AControl->OnButtonClick = [this](TCustomComEdit*) { Guarded([this] { EditPrices(); }); };
    FDoubleClickFilter = std::make_unique<TRefEditDoubleClickFilter>([this] { EditPrices(); });
    AControl->installEventFilter(FDoubleClickFilter.get());
}

void TPriceFieldControl::BeforeDestruction()
{
    if (TComEdit* edit = Control()) {
        edit->OnButtonClick = FSavedOnButtonClick;
        if (FDoubleClickFilter)
            edit->removeEventFilter(FDoubleClickFilter.get());
    }
    FDoubleClickFilter.reset();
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

TQelTable* TPriceFieldControl::PricesTable() const
{
    TQelTable* table = Field()->Table();
    TQelDataBase* db = table ? table->DataBase() : nullptr;
    return db ? db->TableByName(QStringLiteral("Prices")) : nullptr;
}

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
    SetChanged();
}

Variant TPriceFieldControl::GetAsVariant()
{
    return Variant::Null();
}

void TPriceFieldControl::SetAsVariant(const Variant&)
{
}

void TPriceFieldControl::ApplyValue()
{
    Field()->SetValueStr(Control()->Text());
    TQelTable* table = Field()->Table();
    TQelTable* prices = PricesTable();
    if (!prices)
        return;
    TUpdateBracket update(prices);
    StorePricePacket(table, Field(), table->Cur(), FPricePacket);
    update.End();
}

void TPriceFieldControl::GetAdditEditingTables(std::vector<TQelTable*>& ATables)
{
    if (TQelTable* prices = PricesTable())
        ATables.push_back(prices);
}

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

void InstallRefFieldControls()
{
    SetFieldControlFactory(fckRef, [](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* edit = dynamic_cast<TComEdit*>(AParams.Control);
        auto* field = dynamic_cast<TQelRefField*>(AParams.Field);
        if (!edit || !field)
            return nullptr;
        TOwnedPtr<TRefFieldControl> fc = New<TRefFieldControl>();
        fc->CreateEx(field, edit, AParams.Options, AParams.Controls ? AParams.Controls->ActualOnDate() : 0);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    SetFieldControlFactory(fckCheckRefs, [](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* tree = dynamic_cast<TTreeViewEx*>(AParams.Control);
        auto* field = dynamic_cast<TQelRefsField*>(AParams.Field);
        if (!tree || !field)
            return nullptr;
        TOwnedPtr<TCheckRefsFieldControl> fc = New<TCheckRefsFieldControl>();
        fc->CreateEx(field, tree, AParams.Options, AParams.Controls ? AParams.Controls->ActualOnDate() : 0);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    SetFieldControlFactory(fckRefSubForm, [](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* form = dynamic_cast<TCardRefsSubForm*>(AParams.Control);
        auto* field = dynamic_cast<TQelRefsField*>(AParams.Field);
        if (!form || !field)
            return nullptr;
        TOwnedPtr<TRefSubFormFieldControl> fc = New<TRefSubFormFieldControl>();
        fc->CreateEx(field, form, AParams.Options);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    SetFieldControlFactory(fckPrices, [](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* edit = dynamic_cast<TComEdit*>(AParams.Control);
        auto* field = dynamic_cast<TQelPricesField*>(AParams.Field);
        if (!edit || !field)
            return nullptr;
        TOwnedPtr<TPriceFieldControl> fc = New<TPriceFieldControl>();
        fc->CreateEx(field, edit, AParams.Options, AParams.PricesFormCaption);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
    SetFieldControlFactory(fckFormula, [](const TFieldControlParams& AParams) -> TOwnedPtr<TFieldControl> {
        auto* edit = dynamic_cast<TComEdit*>(AParams.Control);
        auto* field = dynamic_cast<TQelFormulaField*>(AParams.Field);
        if (!edit || !field)
            return nullptr;
        TOwnedPtr<TFormulaFieldControl> fc = New<TFormulaFieldControl>();
        fc->CreateEx(field, edit, AParams.Options);
        return TOwnedPtr<TFieldControl>(fc.release());
    });
}
