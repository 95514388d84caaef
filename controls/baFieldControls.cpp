/*
 * Binds table fields to form controls and runs the record card's passes over them. A TFieldControl
 * keeps its field, its control and a copy of the field's options. It puts a focus-out filter on
 * the control and keeps the signal connections it makes, so it can give them back when freed.
 * TFieldControls owns the editors as child nodes and listens for their change notification to keep
 * its own Changed flag. Its passes (NewRecord, ShowValues, CheckValues, ApplyValues) go over a
 * snapshot of the children in order, wrapping the work in read or update brackets on the extra
 * tables the editors name. A replaceable factory makes the reference-list sub-form.
 */
#include "controls/baFieldControls.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/ui/cuBaseForm.h"
#include "common/unDateTime.h"
#include "engine/unQelField.h"
#include "engine/unQelTable.h"

#include <QEvent>
#include <algorithm>
#include <exception>

TFieldControlOptions ForceReadOnlyOption(bool AReadOnly)
{
    return AReadOnly ? TFieldControlOptions { fcoForceReadOnly } : TFieldControlOptions {};
}

namespace {

inline constexpr TLocalizedText SValueIsRequired { u"Value is required: %1", u"Значение нужно задать: %1" };

// Uses the shared clock when DateTimeObject() returns one; otherwise it falls back to a
// function-local clock, so callers always get a usable reference.
TDateTimeObject& FieldControlsClock()
{
    if (TDateTimeObject* clock = DateTimeObject())
        return *clock;
    static TDateTimeObject localClock;
    return localClock;
}

} // namespace

// Puts ControlExit on the control's focus-out. A plain filter object: when
// it is freed Qt forgets it, so the control keeps working after the editor
// is gone.
class TFieldControlExitFilter : public QObject
{
public:
    explicit TFieldControlExitFilter(TFieldControl* AOwner)
        : FOwner(AOwner)
    {
    }

    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // The base eventFilter is still returned, so the focus-out goes on to the control and its
        // own handlers. A throwing ControlExit is caught by Guarded.
        if (AEvent->type() == QEvent::FocusOut)
            TFieldControl::Guarded([this] { FOwner->ControlExit(); });
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TFieldControl* FOwner;
};

TFieldControl::TFieldControl() = default;

TFieldControl::~TFieldControl() = default;

void TFieldControl::CreateEx(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions)
{
    FField = AField;
    FControl = AControl;
    FOptions = AOptions;
    // Without a field, a default-constructed option set is kept, so FieldOptions() is always
    // valid.
    FFieldOptions = AField ? AField->Options() : TQelFieldOptions();
    if (!AControl)
        return;
    // The filter's lifetime is tied to the editor through the unique_ptr. Because the filter is
    // also the context object of the destroyed connection, freeing the filter drops that lambda,
    // and it can no longer touch a freed editor.
    FExitFilter = std::make_unique<TFieldControlExitFilter>(this);
    AControl->installEventFilter(FExitFilter.get());
    // The filter goes with the control should the control be freed first.
    KeepConnection(
        QObject::connect(AControl, &QObject::destroyed, FExitFilter.get(), [this] { FControl = nullptr; }));
    if (AField && !AField->Description().isEmpty())
        AControl->setToolTip(AField->Description());
}

void TFieldControl::SetFieldOptions(const TQelFieldOptions& AValue)
{
    if (FFieldOptions == AValue)
        return;
    FFieldOptions = AValue;
    UpdateByFieldOptions();
}

bool TFieldControl::ReadOnly() const
{
    // A field control with no field counts as read-only.
    return !FField || !FField->IsDataField() || !FField->UserHasWriteAccess()
        || FOptions.Contains(fcoForceReadOnly);
}

bool TFieldControl::Required() const
{
    return (FField && FField->Required()) || FOptions.Contains(fcoForceRequired);
}

void TFieldControl::RaiseIfRequired() const
{
    // Without a field, the message is formatted with no caption.
    if (Required())
        throw Exception(FormatLocalizedString(SValueIsRequired, { FField ? FField->Caption() : QString() }));
}

void TFieldControl::NewRecord()
{
    if (!FField)
        return;
    TQelCustomTable* table = FField->Table();
    if (!table)
        return;
    TDateTimeObject& clock = FieldControlsClock();
    Variant value;
    // The table computes the new-record value from the field and both the GMT and the local "now"
    // of the same clock.
    table->GetNewRecordFieldValue(FField, value, clock.GMTDateTime(), clock.LocalDateTime());
    // An empty or Null result leaves the control as it is. Since SetAsVariant is not called here,
    // this path does not by itself mark the editor changed.
    if (!value.IsEmptyOrNull())
        SetAsVariant(value);
}

void TFieldControl::SetChanged()
{
    FChanged = true;
    // TFieldControls::FieldControlNotify reacts to this code by setting the set's own flag.
    Notify(FieldControlChanged, 0, 0);
}

void TFieldControl::ControlChange()
{
    SetChanged();
    if (FSavedOnChange)
        FSavedOnChange();
}

void TFieldControl::ControlExit()
{
    if (FSavedOnExit)
        FSavedOnExit();
}

void TFieldControl::KeepConnection(const QMetaObject::Connection& AConnection)
{
    FConnections.push_back(AConnection);
}

void TFieldControl::Guarded(const std::function<void()>& AWork)
{
    RunGuarded(AWork);
}

void TFieldControl::BeforeDestruction()
{
    // The notification goes first, while the editor is still whole, so listeners can drop it
    // before anything is taken apart.
    Notify(FieldControlFreeing, 0, 0);
    for (const QMetaObject::Connection& c : FConnections)
        QObject::disconnect(c);
    FConnections.clear();
    // FControl is cleared by the destroyed connection when the control was freed first, so the
    // filter is only removed from a living control.
    if (FControl && FExitFilter)
        FControl->removeEventFilter(FExitFilter.get());
    FExitFilter.reset();
    TNode::BeforeDestruction();
}

// ---------------------------------------------------------------------------

TFieldControl* TFieldControls::FindByField(TQelField* AField) const
{
    // Children are searched in association order, so the first editor bound to the field wins.
    // Children that are not field controls are skipped.
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* fc = dynamic_cast<TFieldControl*>(n); fc && fc->Field() == AField)
            return fc;
    return nullptr;
}

void TFieldControls::CreateEx(TDateTime AActualOnDate)
{
    // A zero date means today: the clock's local date-time truncated to its date part.
    FActualOnDate = AActualOnDate == 0 ? Trunc(FieldControlsClock().LocalDateTime()) : AActualOnDate;
}

TFieldControl* TFieldControls::FieldControls(int AIndex) const
{
    // Returns null when the child at the index is not a field control.
    return dynamic_cast<TFieldControl*>(GetSub(AIndex));
}

TFieldControlArray TFieldControls::Editors() const
{
    // The passes walk this copied vector rather than the live child list.
    TFieldControlArray result;
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* fc = dynamic_cast<TFieldControl*>(n))
            result.push_back(fc);
    return result;
}

void TFieldControls::AddFieldControl(TFieldControl* AFieldControl)
{
    AFieldControl->SetOwner(this);
    AFieldControl->RegisterListener(MakeNotifyEvent(this, &TFieldControls::FieldControlNotify));
}

void TFieldControls::FieldControlNotify(TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
{
    if (ANotify == FieldControlChanged)
        FChanged = true;
}

void TFieldControls::Clear()
{
    // A listener equal to the one AddFieldControl registered is built here, so it can be removed
    // before each child is freed. The child's FieldControlFreeing notification then no longer
    // reaches the set.
    const TItfNotifyEvent listener = MakeNotifyEvent(this, &TFieldControls::FieldControlNotify);
    while (TNode* last = LastSub()) {
        last->UnregisterListener(listener);
        FreeObject(last);
    }
}

void TFieldControls::BeforeDestruction()
{
    Clear();
    TNode::BeforeDestruction();
}

void TFieldControls::ResetChanged()
{
    for (TFieldControl* fc : Editors())
        fc->ResetChanged();
    FChanged = false;
}

void TFieldControls::NewRecord()
{
    WriteLog(QStringLiteral("FieldControls.NewRecord.Begin"));
    for (TFieldControl* fc : Editors())
        fc->NewRecord();
    WriteLog(QStringLiteral("FieldControls.NewRecord.End"));
}

std::vector<TQelTable*> TFieldControls::AdditEditingTables(const TFieldControlArray& AFieldControls) const
{
    std::vector<TQelTable*> result;
    // Duplicates and nulls are dropped while first-seen order is kept. For example, editors naming
    // [A, B] and [B, C] give [A, B, C].
    for (TFieldControl* fc : AFieldControls) {
        std::vector<TQelTable*> tables;
        fc->GetAdditEditingTables(tables);
        for (TQelTable* t : tables)
            if (t && std::find(result.begin(), result.end(), t) == result.end())
                result.push_back(t);
    }
    return result;
}

void TFieldControls::ShowValues(bool AIsRecordCopy)
{
    WriteLog(QStringLiteral("FieldControls.ShowValues.Begin"));
    const TFieldControlArray editors = Editors();
    const std::vector<TQelTable*> tables = AdditEditingTables(editors);
    std::vector<std::unique_ptr<TReadBracket>> brackets;
    brackets.reserve(tables.size());
    try {
        for (TQelTable* t : tables)
            brackets.push_back(std::make_unique<TReadBracket>(t));
        // On a record copy, editors with foNoDuplicate show the new-record value instead of the
        // copied one.
        for (TFieldControl* fc : editors)
            if (AIsRecordCopy && fc->FieldOptions().Contains(foNoDuplicate))
                fc->NewRecord();
            else
                fc->ShowValue(AIsRecordCopy);
    } catch (...) {
        // The brackets close last first while unwinding.
        while (!brackets.empty())
            brackets.pop_back();
        throw;
    }
    // On success each bracket is ended and then freed, newest first, reversing the order they were
    // opened.
    while (!brackets.empty()) {
        brackets.back()->End();
        brackets.pop_back();
    }
    WriteLog(QStringLiteral("FieldControls.ShowValues.End"));
}

void TFieldControls::CheckValues()
{
    WriteLog(QStringLiteral("FieldControls.CheckValues.Begin"));
    // The first exception from CheckValue stops the loop and reaches the caller.
    for (TFieldControl* fc : Editors())
        if (!fc->ReadOnly())
            fc->CheckValue();
    WriteLog(QStringLiteral("FieldControls.CheckValues.End"));
}

void TFieldControls::ApplyValues(bool AAppending)
{
    TFieldControlArray toApply;
    for (TFieldControl* fc : Editors()) {
        TQelField* field = fc->Field();
        if (!field || !field->IsDataField())
            continue;
        // A stored record gets only what the user changed, and never a
        // field the user may not write; a new record gets every value,
        // defaults and initial values of read-only editors included.
        if (AAppending || (fc->Changed() && field->UserHasWriteAccess()))
            toApply.push_back(fc);
    }
    const std::vector<TQelTable*> tables = AdditEditingTables(toApply);
    // Counts only the tables whose BeginUpdate succeeded, so closeTables closes exactly those, in
    // reverse order.
    size_t opened = 0;
    auto closeTables = [&](bool ARaise) {
        // For each table both EndUpdate and UnlockLogging are attempted even if one throws. Only
        // the first exception is kept.
        std::exception_ptr first;
        while (opened > 0) {
            TQelTable* t = tables[--opened];
            try {
                t->EndUpdate();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
            try {
                t->UnlockLogging(5, TID(), QString());
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        // On the failure path ARaise is false, so the exception from the apply loop is the one
        // that propagates, not a closing one.
        if (first && ARaise)
            std::rethrow_exception(first);
    };
    try {
        for (TQelTable* t : tables) {
            t->LockLogging();
            try {
                // When BeginUpdate throws, the journal lock just taken is released here. Because
                // opened is not incremented, closeTables leaves this table alone.
                t->BeginUpdate();
            } catch (...) {
                t->UnlockLogging();
                throw;
            }
            ++opened;
        }
        for (TFieldControl* fc : toApply)
            fc->ApplyValue();
    } catch (...) {
        closeTables(false);
        throw;
    }
    closeTables(true);
}

TRefsSubForm::TRefsSubForm(QWidget* AParent)
    : QWidget(AParent)
{
}

// The base editor ignores its setup, and AddUI below does nothing.
void TRefsSubForm::Initialize(TQelRefsField*, int, const void*, TCustomImageList*) { }

void TRefsSubForm::AddUI(bool) { }

namespace {
TRefsSubFormFactory& RefsFactory()
{
    static TRefsSubFormFactory factory;
    return factory;
}
} // namespace

TRefsSubFormFactory SetRefsSubFormFactory(TRefsSubFormFactory AFactory)
{
    // The previous factory is moved out before the new one is stored, so the caller can restore it
    // later.
    TRefsSubFormFactory before = std::move(RefsFactory());
    RefsFactory() = std::move(AFactory);
    return before;
}

TRefsSubForm* CreateRefsSubForm(QWidget* AParent)
{
    // When no factory is installed, or the factory returns null, the base editor is made.
    if (RefsFactory())
        if (TRefsSubForm* form = RefsFactory()(AParent))
            return form;
    return new TRefsSubForm(AParent);
}
