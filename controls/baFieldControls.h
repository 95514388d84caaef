// The contract between the layout builder and the record card's field
// controls: a field control binds one table field to one control, and the
// card's set of field controls creates one for each pair of field class
// and control (Assoc). The kit's layout builder only calls Assoc; the card
// makes the concrete set and the editors, and drives the passes (show,
// check, apply) that this base runs over them.
//
// A field control tells its listeners notification 1 (FieldControlChanged)
// whenever the user changes its value, and FieldControlFreeing while it is
// being freed (so that rows listening to it drop it).
//
// Also here: the reference-list sub-form the card supplies through a
// factory hook (TRefsSubForm), with an empty default.
//
// Ownership: the set owns its field controls; a field control never owns
// its control.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuNode.h"
#include "common/cuVariant.h"
#include "engine/unQelFieldOptions.h"
#include "engine/unQelIDs.h"

#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QListWidget;
class TColorBox;
class TComboBoxEx;
class TCustomComEdit;
using TComEdit = TCustomComEdit;
class TTreeViewEx;
class TRefsSubForm;
class TCustomImageList;
class TQelBooleanField;
class TQelColorField;
class TQelCurrencyField;
class TQelCustomStringField;
class TQelCustomTable;
class TQelDateField;
class TQelEnumField;
class TQelField;
class TQelFloatField;
class TQelFormulaField;
class TQelIntegerField;
class TQelPercentField;
class TQelPhoneField;
class TQelPricesField;
class TQelRefField;
class TQelRefsField;
class TQelStringField;
class TQelTableNameField;
class TQelTimeField;

// The user changed the value (notification 1).
constexpr intptr_t FieldControlChanged = 1;
// The object is being freed; listeners must forget it. Sent by field
// controls and by layout rows to their listeners.
constexpr intptr_t FieldControlFreeing = 0x46524545; // "FREE"

enum TFieldControlOption { fcoForceReadOnly, fcoForceRequired };
using TFieldControlOptions = TSet<TFieldControlOption, 8>;

// [fcoForceReadOnly] when the flag is set, else the empty set.
TFieldControlOptions ForceReadOnlyOption(bool AReadOnly);

class TQelTable;
class TFieldControlExitFilter;

// One field of a table bound to one control of a form. The editors of the
// field classes (the record card's) derive from it; the set (TFieldControls)
// owns them.
//
// The control is never owned and outlives the editor: whatever the editor
// took over on it (signal connections, event properties, the focus-out
// filter) is given back when the editor is freed.
class TFieldControl : public TNode
{
    friend struct ::TObjectFactory;
    friend class TFieldControlExitFilter;

public:
    QString ClassName() const override { return QStringLiteral("TFieldControl"); }

    TQelField* Field() const { return FField; }
    QWidget* Control() const { return FControl; }
    TFieldControlOptions Options() const { return FOptions; }
    // The editor's own copy of the field's options, taken at creation;
    // editors read this copy, not the field's set.
    const TQelFieldOptions& FieldOptions() const { return FFieldOptions; }
    // Stores a set that differs from the current one and calls
    // UpdateByFieldOptions; nothing for the same set.
    void SetFieldOptions(const TQelFieldOptions& AValue);
    bool Changed() const { return FChanged; }

    // The control's current value (Null when empty).
    Variant AsVariant() { return GetAsVariant(); }

    // Not a data field, no write right on the field, or fcoForceReadOnly.
    bool ReadOnly() const;
    // The field is required, or fcoForceRequired.
    bool Required() const;
    // When Required: raises "Value is required: %1" with the field caption.
    // Editors call it from CheckValue when their control is empty.
    void RaiseIfRequired() const;
    // The field's value in a new record (the table's
    // GetNewRecordFieldValue with the clock's local and GMT now) put into
    // the control; a Null value puts nothing.
    void NewRecord();

    // The table whose fields a formula may reference; the base ignores it.
    virtual void SetLinksTable(TQelCustomTable* ATable) { (void)ATable; }

    // The flag and a notification 1 to the listeners.
    void SetChanged();
    // Clears the flag without notification.
    void ResetChanged() { FChanged = false; }

    // The virtual operations, in the design's slot order.
    // SetChanged, then the control's own change handler (FSavedOnChange).
    virtual void ControlChange();
    // The control's own exit handler (FSavedOnExit).
    virtual void ControlExit();
    // The control's value as a variant (Null when empty).
    virtual Variant GetAsVariant() = 0;
    // Puts a variant into the control.
    virtual void SetAsVariant(const Variant& AValue) = 0;
    // Applies FieldOptions to the control; nothing here.
    virtual void UpdateByFieldOptions() { }
    // Writes the control's value into the field of the current record;
    // nothing here.
    virtual void ApplyValue() { }
    // Raises when the control's value is not acceptable; nothing here.
    virtual void CheckValue() { }
    // Appends the other tables the editor writes; nothing here.
    virtual void GetAdditEditingTables(std::vector<TQelTable*>& ATables) { (void)ATables; }
    // Shows the field's value of the current record; nothing here.
    virtual void ShowValue(bool AIsRecordCopy) { (void)AIsRecordCopy; }

protected:
    TFieldControl();
    ~TFieldControl() override;
    // Stores field, control and options, copies the field's options; puts
    // ControlExit on the control's focus-out (the control's own handlers
    // keep running) and, when the field has a description, makes it the
    // control's tooltip.
    void CreateEx(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions);
    // Tells the listeners FieldControlFreeing, gives back what was taken
    // over on the control, then frees the node.
    void BeforeDestruction() override;

    // Keeps a connection to a signal of the control (or of a part of it);
    // every kept connection is disconnected when the editor is freed.
    void KeepConnection(const QMetaObject::Connection& AConnection);
    // Runs a handler's work guarded: no exception leaves a Qt handler.
    static void Guarded(const std::function<void()>& AWork);

    // The control's own handlers, called after the editor's; an editor that
    // takes over an event property stores the control's handler here and
    // puts it back when freed.
    std::function<void()> FSavedOnChange;
    std::function<void()> FSavedOnExit;

private:
    TQelField* FField = nullptr;
    QWidget* FControl = nullptr;
    TFieldControlOptions FOptions;
    TQelFieldOptions FFieldOptions;
    bool FChanged = false;
    std::vector<QMetaObject::Connection> FConnections;
    std::unique_ptr<TFieldControlExitFilter> FExitFilter;
};

using TFieldControlArray = std::vector<TFieldControl*>;

// The set of field controls of one form; its children are the editors in
// the order they were associated. Every Assoc creates the field control for
// the pair, owns it, listens to it, fills the labels when given (caption:
// the field's ControlCaption; measure: its Measure) and returns it; the
// result is never nil. The record card drives the passes.
class TFieldControls : public TNode
{
public:
    QString ClassName() const override { return QStringLiteral("TFieldControls"); }

    virtual TFieldControl* Assoc(TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelColorField* AField, TColorBox* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelCurrencyField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelFloatField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelIntegerField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelPercentField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelStringField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    // A phone field, edited as a string field.
    virtual TFieldControl* Assoc(TQelPhoneField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelDateField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelRefField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelFormulaField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelTimeField* AField, TComEdit* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelPricesField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions, const QString& APricesFormCaption)
        = 0;
    virtual TFieldControl* Assoc(
        TQelEnumField* AField, QComboBox* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(TQelTableNameField* AField, TComboBoxEx* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions)
        = 0;
    // Any custom string field on a memo.
    virtual TFieldControl* Assoc(TQelCustomStringField* AField, QPlainTextEdit* AControl,
        QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelRefsField* AField, TTreeViewEx* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;
    virtual TFieldControl* Assoc(
        TQelRefsField* AField, TRefsSubForm* AControl, QLabel* ACaptionLabel, TFieldControlOptions AOptions)
        = 0;

    // The field control already bound to the field (the first), or nil.
    virtual TFieldControl* FindByField(TQelField* AField) const;

    // The date on which references and periods are judged.
    TDateTime ActualOnDate() const { return FActualOnDate; }
    // Set and read by the card only.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool Changed() const { return FChanged; }
    int Count() const { return SubCount(); }
    TFieldControl* FieldControls(int AIndex) const;

    // Frees every editor, last first, after removing the set's listener
    // from it.
    void Clear();
    // Every editor's flag and the set's cleared, without notification.
    void ResetChanged();
    // The set's flag only (never an editor's).
    void SetChanged() { FChanged = true; }

    // The passes of the card (NewRecord, ShowValues and CheckValues log
    // "FieldControls.<pass>.Begin" and ".End"):
    // every editor's NewRecord, in order;
    void NewRecord();
    // every editor's ShowValue (a copy shows the new-record value of the
    // editors with foNoDuplicate) inside one read bracket on each table the
    // editors name, closed last first also on failure;
    void ShowValues(bool AIsRecordCopy);
    // CheckValue of every editor that is not read-only, in order; the
    // first exception stops the check and passes on;
    void CheckValues();
    // ApplyValue of the changed editors of data fields (every editor of a
    // data field when appending), with the journal locked and an update
    // bracket open on each table the applied editors name; afterwards, last
    // table first and also after a failure, EndUpdate and UnlockLogging
    // with one "edit" entry. An editor whose field the user may not write
    // is never applied to an existing record. The record of the card's
    // table must be in insert or edit state.
    void ApplyValues(bool AAppending);

protected:
    TFieldControls() = default;
    // The date (0: the clock's local date).
    void CreateEx(TDateTime AActualOnDate);
    // Makes the editor a child of the set and listens to it.
    void AddFieldControl(TFieldControl* AFieldControl);
    void BeforeDestruction() override;

private:
    void FieldControlNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    std::vector<TQelTable*> AdditEditingTables(const TFieldControlArray& AFieldControls) const;
    TFieldControlArray Editors() const;

    TDateTime FActualOnDate = 0;
    bool FReadOnly = false;
    bool FChanged = false;
};

// The reference-list editor the record card embeds in a row. This base is
// the least one: no list, no value, adding does nothing.
class TRefsSubForm : public QWidget
{
public:
    explicit TRefsSubForm(QWidget* AParent = nullptr);

    // Prepares the editor for the field (the rows pass no options, no item
    // class and no images).
    virtual void Initialize(
        TQelRefsField* AField, int AOptions, const void* AIDObjectClass, TCustomImageList* AImages);
    // Lets the user pick records to add.
    virtual void AddUI(bool AReplacing);
    // The references in list order; empty for no value.
    virtual TIDs Value() const { return {}; }
    virtual void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool ReadOnly() const { return FReadOnly; }
    // The list box the row enables and disables; nil in the base.
    virtual QWidget* lbx1() const { return nullptr; }
    // Least height the editor accepts (Constraints.MinHeight).
    int MinHeight() const { return minimumHeight(); }

private:
    bool FReadOnly = false;
};

// Makes the reference-list editor, parented to AParent.
using TRefsSubFormFactory = std::function<TRefsSubForm*(QWidget* AParent)>;
// Installs the factory (empty: the base editor) and returns the one before.
TRefsSubFormFactory SetRefsSubFormFactory(TRefsSubFormFactory AFactory);
TRefsSubForm* CreateRefsSubForm(QWidget* AParent);
