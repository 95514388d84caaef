// The text editor on a combo edit (TEditStringFieldControl) and the formula
// editor built on it (TFormulaFieldControl).
//
// Besides moving the text in and out, the text editor drops down the
// field's predefined values, opens web addresses, picks countries, regions
// and cities from the built-in dictionaries through the record choice
// dialog, capitalises words while typing and shows input suggestions while
// the user types: the lookup runs on a background task (TSuggestionsFiller)
// and choosing a suggestion fills the other parts of the same address.
// A country is shown by its name in the interface's language and stored by
// its Russian name, so computers in either language read the same value.
//
// User interface thread only.
#pragma once

#include "card/unFieldControls.h"
#include "controls/baEdits.h"

#include <memory>

class QObject;
class TEditStringEventFilter;
class TQelFormulaField;
class TSuggestionsFiller;
class TSuggestionItem;

// Opens a web address found in data: the trimmed text through the shell
// only as an http, https or mailto link; a text without a scheme opens as
// "https://" + the text. Any other scheme or a local path opens nothing and
// writes a log line. False when nothing was opened.
bool OpenWebAddress(const QString& AText);
// The address OpenWebAddress would open (empty: none).
QString WebAddressToOpen(const QString& AText);

class TEditStringFieldControl : public TCustomStringFieldControl
{
    friend struct ::TObjectFactory;
    friend class TEditStringEventFilter;

public:
    QString ClassName() const override { return QStringLiteral("TEditStringFieldControl"); }
    // A string or phone field (any custom string field).
    void CreateEx(TQelCustomStringField* AField, TComEdit* AControl, TFieldControlOptions AOptions);
    TComEdit* Control() const;

    void ControlExit() override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    void UpdateByFieldOptions() override;
    void ApplyValue() override;
    void CheckValue() override;
    // A copy's display-name field shows "Копия " and the source's text.
    void ShowValue(bool AIsRecordCopy) override;

    // The edits of the Country, Region and City members of the field's
    // address group that the same set holds (nullptr when absent or not
    // on an edit).
    TComEdit* CountryEdit() const;
    TComEdit* RegionEdit() const;
    TComEdit* CityEdit() const;

    // What a double click does: the web address, then the dictionary pick
    // of the field's kind (without predefined values).
    void DoubleClick();
    // The dictionary pick of the field's kind; True when one ran and the
    // user chose.
    bool PickFromDictionary();
    // The running suggestion task (nullptr without suggestions).
    TSuggestionsFiller* FillTask() const { return FFillTask.get(); }
    // Fills the sibling editors from a chosen suggestion item.
    void FillByItem(const TSuggestionItem* AItem);

protected:
    TEditStringFieldControl();
    ~TEditStringFieldControl() override;
    void BeforeDestruction() override;
    // The control's own double-click behaviour runs after the editor's.
    bool HasPredefinedValues() const;

private:
    // A country or document type field shows its name in the interface's
    // language and stores the Russian name (FieldNameToShow,
    // FieldNameToStore); other texts go in and out unchanged.
    QString TextToStore() const;
    QString TextToShow(const QString& AStored) const;
    TComEdit* SiblingEdit(int APart) const;
    // True when the key press was replaced by its capital.
    bool KeyPress(QKeyEvent* AEvent);
    void SetupSuggestions();
    void DrawSuggestion(int AIndex, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState AState);

    std::unique_ptr<TSuggestionsFiller> FFillTask;
    std::unique_ptr<TEditStringEventFilter> FFilter;
    TComEditNotifyEvent FSavedOnDelayedTyping;
    TComEditItemSelectedEvent FSavedOnDropDownItemSelected;
    TComEditDrawItemEvent FSavedOnDropDownDrawItem;
    TComEditMeasureListEvent FSavedOnDropDownMeasureList;
    bool FTakenOver = false;
};

// A formula on a combo edit: a monospaced font, an ellipsis button without
// an action of its own; the check compiles the text on the links table.
class TFormulaFieldControl : public TEditStringFieldControl
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TFormulaFieldControl"); }
    void CreateEx(TQelFormulaField* AField, TComEdit* AControl, TFieldControlOptions AOptions);
    TQelFormulaField* Field() const;
    TQelCustomTable* LinksTable() const { return FLinksTable; }
    void SetLinksTable(TQelCustomTable* ATable) override { FLinksTable = ATable; }

    // The text check, then a non-empty formula is compiled: "Ошибка в
    // формуле. " and the compile error when it fails.
    void CheckValue() override;

protected:
    TFormulaFieldControl() = default;

private:
    TQelCustomTable* FLinksTable = nullptr;
};
