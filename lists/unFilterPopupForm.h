// The column filter popup: the small drop-down window in which the user
// states one condition on one column or quick-filter item (a text with its
// comparison mode, Yes or No, enumeration values, a number, date or time
// interval, referenced records or a table name, and for optional fields
// "empty" or "not empty").
//
// The caller builds it for a field (Initialize or one InitializeAs...),
// shows an existing filter in it (ShowFilterValues), drops it (Popup) and,
// on every OnFilterChange, reads a brand-new filter out of it
// (ApplyFilterValues) that replaces its previous one. Closing (Esc, a click
// outside) raises OnHiding and frees the form (deleteLater); the filters it
// returned outlive it.
//
// Ownership: the form owns its controls, the embedded grid and its two
// in-memory tables; ApplyFilterValues hands the new filter to the caller.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"
#include "lists/unFastFiltersBar.h"
#include "shell/base/unPopupForms.h"

#include <QDate>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class TAggregatedRefsTable;
class TButtonsControl;
class TCustomButtonsControl;
class TDifButton;
class TEnum;
class TEnumItem;
class TGridFilter;
class TGridSubForm;
class TQelDataBase;
class TQelField;
class TQelTable;
class TStyledPainter;
class TTableNamesTable;
struct TNodeClass;

class TCustomComEdit;
using TComEdit = TCustomComEdit;
using TFilterPopupFormNotifyEvent = std::function<void(TFilterPopupForm* ASender)>;

// The date-period presets the popup offers, in order: from 30 (no past),
// else 15 (with year folding), else 10, to 60 (no future), else 83 (with
// year folding), else 88; 29 and 31 only with both past and future.
std::vector<int> FilterDatePresetCodes(bool APast, bool AFuture, bool ADateOverYears);
// The grey hint of a preset on ADate ("" for a preset without one), made
// of the month names, their genitive forms and the short weekday names
// (Monday first) of the UI language.
QString FilterDatePresetHint(int ACode, const QDate& ADate, const QStringList& AMonthNames,
    const QStringList& AMonthNamesGenitive, const QStringList& AShortWeekDayNames);

class TFilterPopupForm : public TCustomPopupForm
{
    Q_OBJECT
public:
    // A form that drops down from AOwner (its owner for lifetime purposes:
    // it closes with it).
    explicit TFilterPopupForm(QWidget* AOwner);
    ~TFilterPopupForm() override;

    // -- Building (once per form)
    // By the first field of AFields (the others only matter for references).
    void Initialize(const std::vector<TQelField*>& AFields);
    void InitializeAsString(bool AAcceptEmptyValues);
    void InitializeAsBoolean();
    void InitializeAsEnum(TEnum* AEnum, bool AAcceptEmptyValues);
    void InitializeAsNumber(bool AAcceptEmptyValues);
    void InitializeAsRef(
        const std::vector<TQelField*>& ARefFields, bool AAcceptEmptyValues, bool AAcceptArrayMode);
    void InitializeAsDate(bool APast, bool AFuture, bool ADateOverYears, bool AAcceptEmptyValues);
    void InitializeAsTime(bool AAcceptEmptyValues);
    // The tables of ADataBase (nullptr: the user session's database) under
    // ARootTableClass (nullptr: every class).
    void InitializeAsTableName(
        const TNodeClass* ARootTableClass, bool AAcceptEmptyValues, TQelDataBase* ADataBase = nullptr);

    // Puts the filter's values into the controls without change events.
    void ShowFilterValues(TGridFilter* AFilter);
    // A new user filter without fields for the controls' state; nullptr when
    // they state no condition. The caller owns it.
    TGridFilter* ApplyFilterValues();
    // At the screen point, moved left and up to stay on the screen.
    void Popup(int AX, int AY) override;

    TFilterKind Kind() const { return FKind; }
    int TotalHeight() const { return FTotalHeight; }
    int MaxWidth() const { return FMaxWidth; }
    int DateFastFilter() const { return FDateFastFilter; }

    // -- Controls (tests reach them)
    TComEdit* ceText = nullptr;
    QWidget* pnInterval = nullptr;
    TComEdit* ceFrom = nullptr;
    QLabel* lbDash = nullptr;
    TComEdit* ceTo = nullptr;
    QWidget* pnRef = nullptr;
    TButtonsControl* bcItems = nullptr;
    TButtonsControl* bcArrayMode = nullptr;
    TButtonsControl* bcEmptyNotEmpty = nullptr;
    QWidget* pnTextOptions = nullptr;
    QCheckBox* cbCaseSensitive = nullptr;
    TButtonsControl* bcStringMode = nullptr;
    // The embedded grid of references and table names, nullptr otherwise.
    TGridSubForm* GridSubForm() const { return FGridSubForm.get(); }
    TQelTable* AggregatedRefsTable() const;
    TQelTable* TableNamesTable() const;
    // The preset code of an item button (0 when it is not a preset).
    static int PresetCode(TDifButton* AButton);

    TFilterPopupFormNotifyEvent OnFilterChange;
    TFilterPopupFormNotifyEvent OnHiding;

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void CreateControls();
    void BeginInitialize(TFilterKind AKind);
    void EndInitialize(bool AAcceptEmptyValues);
    // The client width the form will get.
    int TargetWidth() const;
    // Shows the control at the running height, AHeight high.
    void Place(QWidget* AControl, int AHeight);
    // A button bar, as high as its buttons.
    void PlaceBar(TButtonsControl* ABar);
    void PlaceInterval();
    void PlaceItems();
    void PlaceRefGrid();
    void CreateGrid(TQelTable* ATable);
    void ClearItems();

    // User actions.
    void EditChanged(TComEdit* ASender);
    // A date or time bound typed whole that is no date or time is refused
    // with the date or time editor's message (in the balloon: a message box
    // would close the popup); it counts as no bound. True when refused.
    bool RefuseWrongBound(TComEdit* AEdit);
    void InputChanged();
    void ItemClicked(TDifButton* AButton, Qt::KeyboardModifiers AModifiers);
    void EmptyNotEmptyClicked(TDifButton* AButton);
    void GridSelectionChanged();
    void DoFilterChange();
    void PutEmptyNotEmptyUp();
    void PutItemsUp();
    void ClearInputs();
    bool EmptyNotEmptyDown(int AIndex) const;
    // A preset button's hint for the program's day ("" for none).
    static QString PresetHint(TDifButton* AButton);
    void DrawPresetHint(TCustomButtonsControl* ASender, TDifButton* AButton, TCanvas* ACanvas);
    // The client width that shows every preset's caption whole with its
    // hint beside it, at the fonts they are drawn in.
    int DatePresetsWidth();

    TFilterKind FKind = fkCustom;
    int FTotalHeight = 0;
    int FMaxWidth = 0;
    int FDesignedWidth = 0;
    std::unique_ptr<TStyledPainter> FItemPainter;
    std::unique_ptr<TGridSubForm> FGridSubForm;
    int FDateFastFilter = 0;
    TOwnedPtr<TTableNamesTable> FTableNamesTable;
    TOwnedPtr<TAggregatedRefsTable> FAggregatedRefsTable;
    std::vector<TQelField*> FRefFields;
    TQelDataBase* FTableNamesDataBase = nullptr;
    int FLockCount = 0;
    bool FHidingRaised = false;
};
