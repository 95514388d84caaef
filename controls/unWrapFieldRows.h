// The rows of the layout builder that hold an editor: check box, edit,
// memo, formula edit, combo boxes, colour box, check-box tree and the
// reference list. A row stands free (the caller reads and writes its
// value) or is bound to a table field through the card's TFieldControls
// (the Add... builders of TCustomWrapContainer).
//
// A change of a row's control first notifies the row's listeners with 1,
// then calls the row's OnChange (the check box: OnClick) with the row as
// sender. A row cuts its connections to its widgets when freed, since the
// widgets belong to the parent widget and may outlive it.
//
// User interface thread only.
#pragma once

#include "controls/baFieldControls.h"
#include "controls/unWrapper.h"

#include "controls/baEdits.h"
#include "controls/baStdControls.h"
#include "controls/baTreeViewEx.h"
#include "engine/unQelStringFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

class TUserWinButton;
class TQelCustomTable;

// A label as the rows make it: plain text ("&" shown as typed), sized to
// its text by the kit's measurer, shown.
QLabel* CreateWrapLabel(QWidget* AParent, const QString& ACaption);
// Sizes the label to its text (one line per line break).
void AutoSizeLabel(QLabel* ALabel);
// Keeps the label's width and sizes its height to its word-wrapped text.
void WrapSizeLabel(QLabel* ALabel);
// The options with woWidthFull added unless woWidthHalf or woWidthThird
// is given.
TWrapOptions WithFullWidth(TWrapOptions AOptions);

// A row with an optional word-wrapped description label under it.
class TCustomWrapWithDescription : public TCustomWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomWrapWithDescription"); }
    QLabel* DescriptionLabel() const { return FDescriptionLabel; }

    void FreeControls() override;
    void ApplyEnabled() override;
    void ApplyVisible() override;

protected:
    TCustomWrapWithDescription(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription);
    // Places the description under the row and advances the cursor.
    void PlaceDescription(const TRect& ARect, TWrapCursor& ACursor);
    // Frees the row's own controls (after the children and the description).
    virtual void FreeOwnControls() { }
    // Shows or enables a widget (nothing for nil).
    static void SetWidgetEnabled(QWidget* AWidget, bool AValue);
    static void SetWidgetVisible(QWidget* AWidget, bool AValue);

private:
    QPointer<QLabel> FDescriptionLabel;
};

class TCheckBoxWrap : public TCustomWrapWithDescription
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCheckBoxWrap"); }

    QCheckBox* CheckBox() const { return FCheckBox; }
    QString Caption() const;
    void SetCaption(const QString& AValue);
    bool Value() const;
    void SetValue(bool AValue);
    TWrapNotifyEvent OnClick;

    int GetHeight() override;
    int GetWidth() override;
    bool HasValue() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;
    void SetReadOnly(bool AValue) override;

    // Binds the row to a field control (made by the card).
    void BindFieldControl(TFieldControl* AFieldControl) { SetFieldControlRef(AFieldControl); }

protected:
    TCheckBoxWrap(
        QWidget* AParent, const QString& ACaption, TWrapOptions AOptions, const QString& ADescription);
    void FreeOwnControls() override;

private:
    QPointer<QCheckBox> FCheckBox;
};

// A row with a caption label (above the control, or left of it with
// woPrefixLabel) and a unit label after the control.
class TCustomLabeledEditWrap : public TCustomWrapWithDescription
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomLabeledEditWrap"); }

    QLabel* PreLabel() const { return FPreLabel; }
    QLabel* MeasureLabel() const { return FMeasureLabel; }
    bool HasPreLabel() const { return !FPreLabel.isNull(); }
    // Empty and ignored while the label does not exist.
    QString PreLabelCaption() const;
    void SetPreLabelCaption(const QString& AValue);
    QString MeasureLabelCaption() const;
    void SetMeasureLabelCaption(const QString& AValue);
    int PreLabelMinWidth() const { return FPreLabelMinWidth; }
    void SetPreLabelMinWidth(int AValue) { FPreLabelMinWidth = AValue; }

    // The editor widget of the row.
    virtual QWidget* EditWidget() const = 0;
    // Width and height of the control.
    virtual TSize GetEditSize();
    virtual void SetEditBounds(int ALeft, int ATop, int AWidth, int AHeight);

    int GetHeight() override;
    int GetWidth() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;
    void SetReadOnly(bool AValue) override;

    // The field width rule: scales ABaseWidth (the control's width when 0)
    // by the field control's first width option; nothing under a width
    // option of the row.
    void ApplyFieldWidth(int ABaseWidth);
    // Binds the row to a field control (made by the card).
    void BindFieldControl(TFieldControl* AFieldControl) { SetFieldControlRef(AFieldControl); }

protected:
    TCustomLabeledEditWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
        const QString& AMeasureLabel, const QString& ADescription);
    // Frees measure label, pre-label, then the editor.
    void FreeOwnControls() override;
    int LabelColumn() const;
    int MeasureColumn() const;

private:
    QPointer<QLabel> FPreLabel;
    QPointer<QLabel> FMeasureLabel;
    int FPreLabelMinWidth = 0;
};

class TCustomEditWrap : public TCustomLabeledEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomEditWrap"); }

    QString Hint() const;
    void SetHint(const QString& AValue);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool AValue);
    QString SelText() const;
    // The edit or memo.
    virtual QWidget* GetEditControl() const = 0;
    QWidget* EditWidget() const override { return GetEditControl(); }

    TWrapNotifyEvent OnChange;
    TWrapNotifyEvent OnEnter;
    TWrapNotifyEvent OnExit;

protected:
    TCustomEditWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
        const QString& AMeasureLabel, const QString& ADescription);
    // Notify 1, then OnChange.
    void Changed();
    // Passes the editor's focus changes to OnEnter and OnExit.
    void HookFocus(QWidget* AEdit);

private:
    class TFocusFilter;
    bool FShowHint = false;
    QString FHint;
    std::unique_ptr<TFocusFilter> FFocusFilter;
};

class TMemoWrap : public TCustomEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMemoWrap"); }

    QPlainTextEdit* Memo() const { return FMemo; }
    QWidget* GetEditControl() const override;
    int Height() const;
    void SetHeight(int AValue);
    QStringList Lines() const;
    QString Value() const;
    void SetValue(const QString& AValue);

    bool HasValue() override;
    void SetReadOnly(bool AValue) override;

protected:
    TMemoWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription);

private:
    QPointer<QPlainTextEdit> FMemo;
};

// A one-line combo edit with its labels.
class TEditWrap : public TCustomEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TEditWrap"); }

    TComEdit* Edit() const { return FEdit; }
    QWidget* GetEditControl() const override;
    QString EditMask() const;
    void SetEditMask(const QString& AValue);
    // The drop-down items.
    QStringList Items() const;
    void SetItems(const QStringList& AValue);
    int MaxLength() const;
    void SetMaxLength(int AValue);
    // The text shows as "*" while True.
    bool Password() const;
    void SetPassword(bool AValue);
    QString TextHint() const;
    void SetTextHint(const QString& AValue);
    // The text; written only when it differs, so an equal text fires
    // nothing.
    QString Value() const;
    void SetValue(const QString& AValue);
    int Width() const;
    void SetWidth(int AValue);
    TWrapNotifyEvent OnInitItems;

    // With an edit mask: the text holds a digit; else it is not empty.
    bool HasValue() override;
    void SetReadOnly(bool AValue) override;

protected:
    TEditWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& AMeasureLabel,
        const QString& ADescription);
    void BeforeDestruction() override;
    void FreeOwnControls() override;

private:
    void UnhookEdit();

    QPointer<TComEdit> FEdit;
};

// The edit of a formula: full width unless half or a third is asked for,
// no unit label, and the table its links point into follows the values of
// the field controls it depends on.
class TFormulaWrap : public TEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFormulaWrap"); }

    const TFieldControlArray& LinksTableDependentOnFields() const { return FLinksTableDependentOnFields; }
    // Leaves the previous field controls, follows these, then updates.
    void SetLinksTableDependent(
        const TFieldControlArray& AFieldControls, const TQelFormulaFieldGetLinksTableProc& AOnGetLinksTable);
    // Puts the table the procedure answers for the current values of the
    // field controls into the bound field control's LinksTable.
    void UpdateLinksTable();

    void UpdateEnabledVisible() override;
    // The edit keeps its own height.
    void SetEditBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    TFormulaWrap(
        QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription);
    void BeforeDestruction() override;

private:
    void LinksSourceNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void LeaveLinksSources();

    TFieldControlArray FLinksTableDependentOnFields;
    TQelFormulaFieldGetLinksTableProc FOnGetLinksTable;
};

// A check-box tree with its labels.
class TCheckListBoxWrap : public TCustomLabeledEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCheckListBoxWrap"); }

    TTreeViewEx* CheckListBox() const { return FCheckListBox; }
    QWidget* EditWidget() const override;
    int Height() const;
    void SetHeight(int AValue);
    // The number of tree nodes.
    int ItemCount() const;
    TWrapNotifyEvent OnChange;

    // At least one node checked.
    bool HasValue() override;

protected:
    TCheckListBoxWrap(
        QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription);
    void BeforeDestruction() override;
    void FreeOwnControls() override;

private:
    QPointer<TTreeViewEx> FCheckListBox;
};

class TCustomComboBoxWrap : public TCustomLabeledEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomComboBoxWrap"); }

    QComboBox* ComboBox() const { return FComboBox; }
    QWidget* EditWidget() const override;
    QStringList Items() const;
    void SetItems(const QStringList& AItems);
    int Width() const;
    void SetWidth(int AValue);
    TWrapNotifyEvent OnChange;

protected:
    TCustomComboBoxWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
        const QString& AMeasureLabel, const QString& ADescription, bool AEditable);

private:
    QPointer<QComboBox> FComboBox;
};

class TComboBoxFixedWrap : public TCustomComboBoxWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TComboBoxFixedWrap"); }
    int ItemIndex() const;
    void SetItemIndex(int AValue);

protected:
    TComboBoxFixedWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
        const QString& AMeasureLabel, const QString& ADescription)
        : TCustomComboBoxWrap(AParent, APreLabel, AOptions, AMeasureLabel, ADescription, false)
    {
    }
};

class TComboBoxFixedImagedWrap : public TCustomLabeledEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TComboBoxFixedImagedWrap"); }

    TComboBoxEx* ComboBox() const { return FComboBox; }
    QWidget* EditWidget() const override;
    QString Hint() const;
    void SetHint(const QString& AValue);
    void SetShowHint(bool AValue);
    int ItemIndex() const;
    void SetItemIndex(int AValue);
    QStringList Items() const;
    int Width() const;
    void SetWidth(int AValue);
    // An item with the caption, the image index as image, selected image
    // and overlay image, indent 0 and the data pointer.
    void AddItem(int AImageIndex, const QString& ACaption, void* AData);
    TWrapNotifyEvent OnChange;

protected:
    TComboBoxFixedImagedWrap(QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions,
        const QString& AMeasureLabel, const QString& ADescription);
    // Unhooks the change event and clears the items first.
    void FreeOwnControls() override;

private:
    QPointer<TComboBoxEx> FComboBox;
    QString FHint;
    bool FShowHint = false;
};

class TColorBoxWrap : public TCustomLabeledEditWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TColorBoxWrap"); }

    TColorBox* ColorBox() const { return FColorBox; }
    QWidget* EditWidget() const override;
    TColor Value() const;
    void SetValue(TColor AValue);
    bool HasValue() override;
    TWrapNotifyEvent OnChange;

protected:
    TColorBoxWrap(
        QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription);

private:
    QPointer<TColorBox> FColorBox;
};
