// The editor of filling one field of many records: the fill mode, the
// source field, the substring, the new value (the record card's editor of
// the field) and the numbers, each row shown only in the modes that use it;
// and the fill itself over the records of a list of identifiers, in that
// order, as one transaction.
//
// User interface thread only.
#pragma once

#include "common/cuClasses.h"
#include "engine/unQelIDs.h"
#include "lists/unFillByValue.h"

#include <QWidget>
#include <array>
#include <vector>

class TCardFieldControls;
class TCheckBoxWrap;
class TComboBoxFixedImagedWrap;
class TComboBoxFixedWrap;
class TCustomWrap;
class TEditWrap;
class TFieldControl;
class TQelField;
class TQelTable;
class TWrapper;

class TFillByValueSubForm : public QWidget
{
public:
    explicit TFillByValueSubForm(QWidget* AParent = nullptr);
    ~TFillByValueSubForm() override;

    // Builds the rows for the field and shows the record's value in the
    // value editor (never a password's), marked changed.
    void ShowValues(TQelField* AField, const TID& ARecord);
    // The editors' checks; the copy mode needs a source field.
    void CheckValues();
    // Fills the field of the records of AIDs in their order inside one
    // update bracket. Answers the records left unchanged because the user
    // may not change them. Numbers that cannot be read raise before any
    // record changes; a cancel in the progress window stops after the
    // current record (what was posted stays).
    TIDs ApplyValues(const TIDs& AIDs);

    // The chosen mode; the entry of a mode in the mode list (-1: not
    // offered).
    TFillByValueFillMode Mode() const;
    int ModeIndex(TFillByValueFillMode AMode) const { return FModeIndexes.at(size_t(AMode)); }
    void SetMode(TFillByValueFillMode AMode);
    // The source fields offered, in list order.
    const std::vector<TQelField*>& SourceFields() const { return FSourceFields; }
    // The parameters as the rows hold them now (the new value as text).
    void GetData(TFillByValueData* AData) const;

    TQelField* Field() const { return FField; }
    TWrapper* Wrapper() const { return FWrapper.get(); }
    TCardFieldControls* FieldControls() const { return FFieldControls.get(); }
    // The value editor's field control and row (nullptr for a field
    // without a card editor).
    TFieldControl* ValueControl() const;
    TCustomWrap* NewValueWrap() const { return FNewValue; }
    // The widget that takes the focus first: the value editor's control.
    QWidget* ValueEditorWidget() const;

    TComboBoxFixedWrap* FFillMode = nullptr;
    TComboBoxFixedImagedWrap* FCopyFromField = nullptr;
    TEditWrap* FSearchSubStr = nullptr;
    TCheckBoxWrap* FSearchSubStrCaseSensitive = nullptr;
    TCustomWrap* FNewValue = nullptr;
    TEditWrap* FNumberDelta = nullptr;
    TEditWrap* FIncrementStep = nullptr;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void BuildSourceFields();
    TQelField* ChosenSourceField() const;
    TIDs ProtectedMarks() const;
    void ChangeRecord(TFillByValueFillMode AMode, TQelField* ASource, double ADelta, double& ANumber,
        double AStep, const TIDs& AProtected);

    TQelTable* FTable = nullptr;
    TQelField* FField = nullptr;
    TOwnedPtr<TCardFieldControls> FFieldControls;
    TOwnedPtr<TWrapper> FWrapper;
    std::vector<TQelField*> FSourceFields;
    std::array<int, 8> FModeIndexes {};
};
