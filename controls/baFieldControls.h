// The contract between the layout builder and the record card's field
// controls: a field control binds one table field to one control, and the
// card's set of field controls creates one for each pair of field class
// and control (Assoc). The card implements both; the kit only calls them.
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

#include "common/cuNode.h"
#include "common/cuVariant.h"
#include "engine/unQelFieldOptions.h"
#include "engine/unQelIDs.h"

#include <QWidget>
#include <functional>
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

class TFieldControl : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFieldControl"); }

    TQelField* Field() const { return FField; }
    QWidget* Control() const { return FControl; }
    TFieldControlOptions Options() const { return FOptions; }
    // The field's options as they were when the control was created.
    const TQelFieldOptions& FieldOptions() const { return FFieldOptions; }
    bool Changed() const { return FChanged; }

    // The control's current value (Null when empty).
    Variant AsVariant() { return GetAsVariant(); }
    void SetAsVariant(const Variant& AValue) { DoSetAsVariant(AValue); }

    // The table whose fields a formula may reference; the base ignores it.
    virtual void SetLinksTable(TQelCustomTable* ATable) { (void)ATable; }

    // The flag and a notification 1 to the listeners.
    void SetChanged();
    // Clears the flag without notification.
    void ResetChanged() { FChanged = false; }

protected:
    TFieldControl() = default;
    // Stores field, control and options and copies the field's options.
    void Init(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions);
    // Tells the listeners FieldControlFreeing, then frees the node.
    void BeforeDestruction() override;

    virtual Variant GetAsVariant() = 0;
    virtual void DoSetAsVariant(const Variant& AValue) = 0;

private:
    TQelField* FField = nullptr;
    QWidget* FControl = nullptr;
    TFieldControlOptions FOptions;
    TQelFieldOptions FFieldOptions;
    bool FChanged = false;
};

using TFieldControlArray = std::vector<TFieldControl*>;

// The set of field controls of one form. Every Assoc creates the field
// control for the pair, owns it, listens to it, fills the labels when given
// (caption: the field's ControlCaption; measure: its Measure) and returns
// it; the result is never nil.
class TFieldControls : public TNode
{
public:
    QString ClassName() const override { return QStringLiteral("TFieldControls"); }

    virtual TFieldControl* Assoc(TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelColorField* AField, TColorBox* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelCurrencyField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelFloatField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelIntegerField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelPercentField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelStringField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    // A phone field, edited as a string field.
    virtual TFieldControl* Assoc(TQelPhoneField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelDateField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelRefField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelFormulaField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelTimeField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelPricesField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions, const QString& APricesFormCaption) = 0;
    virtual TFieldControl* Assoc(TQelEnumField* AField, QComboBox* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelTableNameField* AField, TComboBoxEx* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelCustomStringField* AField, QPlainTextEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelRefsField* AField, TTreeViewEx* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;
    virtual TFieldControl* Assoc(TQelRefsField* AField, TRefsSubForm* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) = 0;

    // The field control already bound to the field (the first), or nil.
    virtual TFieldControl* FindByField(TQelField* AField) const;

protected:
    TFieldControls() = default;
};

// The reference-list editor the record card embeds in a row. This base is
// the least one: no list, no value, adding does nothing.
class TRefsSubForm : public QWidget
{
public:
    explicit TRefsSubForm(QWidget* AParent = nullptr);

    // Prepares the editor for the field (the rows pass no options, no item
    // class and no images).
    virtual void Initialize(TQelRefsField* AField, int AOptions, const void* AIDObjectClass,
        TCustomImageList* AImages);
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
