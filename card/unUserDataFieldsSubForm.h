// A tab of user-defined fields in the record card: the active items of one
// configured tab, ordered by sort weight and index, each a row by its kind
// (4 check box, 5 memo, 7 date, 8 time, any other a combo edit); values
// are stored as texts. Check box, date and time rows are shown, checked
// and applied here; memo and combo rows are bound to their fields through
// the card's field controls.
//
// User interface thread only.
#pragma once

#include "card/unEditFormPanels.h"

#include <array>

class TCustomComEdit;
class TCustomWrap;
class TWrapper;

class TCardUserDataFieldsSubForm : public TUserDataFieldsSubForm
{
public:
    explicit TCardUserDataFieldsSubForm(QWidget* AParent);
    ~TCardUserDataFieldsSubForm() override;

    void Initialize(TFieldControls* AFieldControls, TQelUserDataFields* AFields, int ATabIndex,
        const TQelUserDataFieldsMeta& AMeta) override;
    void ShowValues(bool AIsRecordCopy) override;
    void CheckValues() override;
    void ApplyValues(bool AAppending) override;

    TWrapper* Wrapper() const { return FWrapper.get(); }
    // The row of item AIndex (nullptr when the tab has none).
    TCustomWrap* Wraps(int AIndex) const { return FWraps.at(size_t(AIndex)); }
    // The order key of an item: the sort weight as a sort text
    // ("0000000000" without one; a text that is no number counts as 0), "-"
    // and the index as a sort text.
    static QString OrderKey(const QString& ASortWeight, int AIndex);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    bool RowReadOnly(int AIndex) const;
    void FillDistinctValues(int AIndex, TCustomComEdit* AEdit);

    TFieldControls* FFieldControls = nullptr;
    TOwnedPtr<TWrapper> FWrapper;
    TQelUserDataFieldsMeta FMeta;
    std::array<TCustomWrap*, QelUserDataFieldCount> FWraps {};
    std::array<TQelStringField*, QelUserDataFieldCount> FFields {};
    std::array<bool, QelUserDataFieldCount> FValuesFilled {};
};
