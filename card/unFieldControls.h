// The record card's field editors: one editor class per field class, each
// binding a field to one kind of control (check box, edit, combo box, colour
// box, memo, image editor), and the concrete set of field controls that the
// layout builder and the cards associate them through.
//
// An editor shows the current record's value (ShowValue), checks the
// control (CheckValue, raising the message of the field class), writes it
// back (ApplyValue) and tracks changes through the control's signals, which
// fire for values the program puts too. Every editor gives back on destroy
// what it took over on its control, so the control outlives it.
//
// The text editor lives in card/unStringFieldControl. The editors of
// formulas, references, reference lists, check-box trees and tariffs
// (card/unStringFieldControl, card/unRefFieldControls) are made through a
// factory table (SetFieldControlFactory) that InstallCardHooks fills; until
// a factory is installed a read-only placeholder shows the field's text and
// applies nothing.
//
// User interface thread only.
#pragma once

#include "controls/baFieldControls.h"

#include <QString>
#include <functional>

class QWidget;
class TQelCustomIntegerField;
class TQelImageField;
class TQelMemoField;
class TQelTable;

// ---------------------------------------------------------------------------
// Check box

class TBooleanFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBooleanFieldControl"); }
    void CreateEx(TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions);
    TQelBooleanField* Field() const;
    QCheckBox* Control() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TBooleanFieldControl() = default;
};

// ---------------------------------------------------------------------------
// Numbers on a combo edit

// The base of the numeric editors on an edit: the common set-up (larger
// font, right-aligned, read-only as the editor) and the text change.
class TCustomEditFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomEditFieldControl"); }
    TComEdit* Control() const;
    // The control's text is empty (blanks only count as empty).
    bool IsEmptyText() const;

protected:
    TCustomEditFieldControl() = default;
    void CreateEdit(TQelField* AField, TComEdit* AControl, TFieldControlOptions AOptions, bool ARightAligned);
};

class TCustomIntegerFieldControl : public TCustomEditFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomIntegerFieldControl"); }
    TQelCustomIntegerField* Field() const;

protected:
    TCustomIntegerFieldControl() = default;
};

// An integer: the field's range is checked unless it is the type's whole
// range.
class TIntegerFieldControl : public TCustomIntegerFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TIntegerFieldControl"); }
    void CreateEx(TQelIntegerField* AField, TComEdit* AControl, TFieldControlOptions AOptions);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TIntegerFieldControl() = default;
    // Whether the field's range is checked.
    virtual bool ChecksRange() const { return true; }
    void CreateInteger(TQelCustomIntegerField* AField, TComEdit* AControl, TFieldControlOptions AOptions);
};

// A percent: as the integer editor, without range checks.
class TPercentFieldControl : public TIntegerFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPercentFieldControl"); }
    void CreateEx(TQelPercentField* AField, TComEdit* AControl, TFieldControlOptions AOptions);

protected:
    TPercentFieldControl() = default;
    bool ChecksRange() const override { return false; }
};

class TFloatFieldControl : public TCustomEditFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFloatFieldControl"); }
    void CreateEx(TQelFloatField* AField, TComEdit* AControl, TFieldControlOptions AOptions);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TFloatFieldControl() = default;
};

class TCurrencyFieldControl : public TCustomEditFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCurrencyFieldControl"); }
    void CreateEx(TQelCurrencyField* AField, TComEdit* AControl, TFieldControlOptions AOptions);
    TQelCurrencyField* Field() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TCurrencyFieldControl() = default;
};

// ---------------------------------------------------------------------------
// Lists

// A colour: not required, "(none)" ("(не выбрано)"; clNone, stored as Null) comes
// first and is selected at start.
class TColorFieldControl : public TCustomIntegerFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TColorFieldControl"); }
    void CreateEx(TQelColorField* AField, TColorBox* AControl, TFieldControlOptions AOptions);
    TColorBox* Control() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TColorFieldControl() = default;
};

class TCustomEnumFieldControl : public TCustomIntegerFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomEnumFieldControl"); }
    TQelEnumField* Field() const;

protected:
    TCustomEnumFieldControl() = default;
};

// The value of the empty line of an enumeration that is not required.
constexpr int EnumNoValue = 2147483647;

// An enumeration: the active items that are not unions, after an empty
// line when the field is not required.
class TEnumFieldControl : public TCustomEnumFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEnumFieldControl"); }
    void CreateEx(TQelEnumField* AField, QComboBox* AControl, TFieldControlOptions AOptions);
    QComboBox* Control() const;

    Variant GetAsVariant() override;
    // Selects the line (Null: the empty line, or none when required; an
    // unknown identifier: none), then runs the change handling once.
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    // A required field without a value shows its first item.
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TEnumFieldControl() = default;
};

// The name of a table of the database, chosen among the active tables of
// the field's root class, by caption.
class TTableNameFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTableNameFieldControl"); }
    void CreateEx(TQelTableNameField* AField, TComboBoxEx* AControl, TFieldControlOptions AOptions);
    TQelTableNameField* Field() const;
    TComboBoxEx* Control() const;
    // The table of the selected line, or nil.
    TQelTable* SelectedTable() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TTableNameFieldControl() = default;
};

// ---------------------------------------------------------------------------
// Dates and times

class TCustomDateFieldControl : public TCustomEditFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomDateFieldControl"); }
    TQelDateField* Field() const;

protected:
    TCustomDateFieldControl() = default;
};

// A date on a date editor ("dd.mm.yyyy"); the mask alone is empty.
class TMaskDateFieldControl : public TCustomDateFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMaskDateFieldControl"); }
    void CreateEx(TQelDateField* AField, TComEdit* AControl, TFieldControlOptions AOptions);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TMaskDateFieldControl() = default;
};

// A time of day on a time editor ("hh:nn", half-hour list); the mask
// alone is empty.
class TTimeFieldControl : public TCustomEditFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TTimeFieldControl"); }
    void CreateEx(TQelTimeField* AField, TComEdit* AControl, TFieldControlOptions AOptions);
    TQelTimeField* Field() const;

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TTimeFieldControl() = default;
};

// The time editor's reading and writing of a time text ("h:nn" or
// "h:nn:ss"; written "hh:nn") and its error, for other editors of times.
bool TryTimeEditText(const QString& AText, TDateTime& ATime);
QString TimeEditText(TDateTime ATime);
bool TextHasDigit(const QString& AText);
[[noreturn]] void RaiseTimeEditError(const QString& AText);

// ---------------------------------------------------------------------------
// Texts

class TCustomStringFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomStringFieldControl"); }
    TQelCustomStringField* Field() const;

protected:
    TCustomStringFieldControl() = default;
};

// The text and formula editors on a combo edit: card/unStringFieldControl.

// A text on a memo; lines are stored joined by "\r\n".
class TMemoFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMemoFieldControl"); }
    void CreateEx(TQelCustomStringField* AField, QPlainTextEdit* AControl, TFieldControlOptions AOptions);
    TQelCustomStringField* Field() const;
    QPlainTextEdit* Control() const;
    // The memo's text as stored ("\r\n" between lines).
    QString Text() const;

    void ControlChange() override;
    void ControlExit() override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void UpdateByFieldOptions() override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TMemoFieldControl() = default;

private:
    void SetText(const QString& AText);
    bool FCasing = false;
};

// ---------------------------------------------------------------------------
// Image

// What the image editor needs of the card's image sub-form.
class IImageFieldEditor
{
public:
    virtual ~IImageFieldEditor() = default;
    // The widget the editor is placed as.
    virtual QWidget* EditorWidget() = 0;
    virtual void ShowValues(TQelImageField* AField) = 0;
    virtual void ApplyValues(TQelImageField* AField) = 0;
    // Holds an image.
    virtual bool HasValue() const = 0;
    virtual void SetReadOnly(bool AValue) = 0;
    // The change event: called whenever the image changes.
    virtual std::function<void()> OnChange() const = 0;
    virtual void SetOnChange(std::function<void()> AHandler) = 0;
};

// An image: no variant goes in or out, so neither initial values nor new
// record defaults ever reach it.
class TImageFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TImageFieldControl"); }
    void CreateEx(TQelImageField* AField, IImageFieldEditor* AEditor, TFieldControlOptions AOptions);
    TQelImageField* Field() const;
    IImageFieldEditor* Editor() const { return FEditor; }

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ApplyValue() override;
    void CheckValue() override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TImageFieldControl() = default;
    void BeforeDestruction() override;

private:
    IImageFieldEditor* FEditor = nullptr;
};

// ---------------------------------------------------------------------------
// The check messages of the reference and formula editors (Russian only)

// "No value for <field caption>: <typed text>" ("Значение для <field
// caption> не найдено: <typed text>"), in the interface's language.
QString RefValueNotFoundText(const QString& AFieldCaption, const QString& AText);
// "Error in the formula. " ("Ошибка в формуле. ") followed by the
// formula's error text.
QString FormulaErrorText(const QString& AError);

// ---------------------------------------------------------------------------
// The editors made through the factory table

enum TFieldControlKind { fckFormula, fckRef, fckCheckRefs, fckRefSubForm, fckPrices };

struct TFieldControlParams
{
    TFieldControls* Controls = nullptr;
    TQelField* Field = nullptr;
    // A TComEdit (formula, reference, tariff), a TTreeViewEx (check-box
    // tree) or a TRefsSubForm (reference list).
    QWidget* Control = nullptr;
    TFieldControlOptions Options;
    QString PricesFormCaption;
};

// Makes the editor for the pair; the set adopts it.
using TFieldControlFactory = std::function<TOwnedPtr<TFieldControl>(const TFieldControlParams& AParams)>;
// Installs the factory of a kind (empty: the placeholder) and returns the
// one before.
TFieldControlFactory SetFieldControlFactory(TFieldControlKind AKind, TFieldControlFactory AFactory);

// Stands in for an editor that is not there yet: always read-only, shows
// the field's text for editing where the control has a text, applies
// nothing, no variant in or out.
class TPlaceholderFieldControl : public TFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPlaceholderFieldControl"); }
    void CreateEx(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions);

    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void ShowValue(bool AIsRecordCopy) override;

protected:
    TPlaceholderFieldControl() = default;
};

// ---------------------------------------------------------------------------
// The set

class TCardFieldControls : public TFieldControls
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFieldControls"); }

    // Makes the set (AActualOnDate 0: the clock's local date).
    static TOwnedPtr<TCardFieldControls> CreateEx(TDateTime AActualOnDate = 0);

    TFieldControl* Assoc(
        TQelBooleanField* AField, QCheckBox* AControl, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelColorField* AField, TColorBox* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelCurrencyField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelFloatField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelIntegerField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelPercentField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelStringField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelPhoneField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        QLabel* AMeasureLabel, TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelDateField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelRefField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelFormulaField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelTimeField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelPricesField* AField, TComEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions, const QString& APricesFormCaption) override;
    TFieldControl* Assoc(TQelEnumField* AField, QComboBox* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelTableNameField* AField, TComboBoxEx* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelCustomStringField* AField, QPlainTextEdit* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelRefsField* AField, TTreeViewEx* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    TFieldControl* Assoc(TQelRefsField* AField, TRefsSubForm* AControl, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions) override;
    // An image, on the card's image editor (no layout row makes one).
    TFieldControl* Assoc(TQelImageField* AField, IImageFieldEditor* AEditor, QLabel* ACaptionLabel,
        TFieldControlOptions AOptions);

protected:
    TCardFieldControls() = default;

private:
    template <class TEditor, class TField, class TControl>
    TFieldControl* Make(TField* AField, TControl* AControl, QLabel* ACaptionLabel, QLabel* AMeasureLabel,
        TFieldControlOptions AOptions);
    TFieldControl* MakeByFactory(TFieldControlKind AKind, TQelField* AField, QWidget* AControl,
        QLabel* ACaptionLabel, TFieldControlOptions AOptions, const QString& APricesFormCaption = QString());
    TFieldControl* Adopt(
        TOwnedPtr<TFieldControl> AFieldControl, QLabel* ACaptionLabel, QLabel* AMeasureLabel);
};
