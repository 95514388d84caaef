// The history tab of a record card: the journal rows that added, edited,
// deleted or undid the card's records, read-only, opening a row's journal
// card on double click and undoing selected rows through the journal's
// undo (TLogView::UndoActions).
//
// User interface thread only.
#pragma once

#include "card/unEditFormPanels.h"
#include "engine/unQelTable.h"

class TGridSubForm;
class TPostProcTimer;
class TQelBooleanField;
class TQelDateTimeFields;
class TQelEnumField;
class TQelStringField;

// The rows of the history: an independent table (not in the database),
// each row keyed by the identifier of the journal row it copies.
class THistoryTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("THistoryTable"); }

    TQelDateTimeFields* DateTime = nullptr;
    TQelEnumField* UserAction = nullptr;
    TQelBooleanField* Cancelled = nullptr;
    TQelStringField* Details = nullptr;
    TQelStringField* Transaction = nullptr;

    // The journal's image of the row's action.
    int CurrentImageIndex() override;
    // A cancelled row: tclDeleted.
    TQelTableColoring CurrentColoring(TQelField* AField) override;

protected:
    THistoryTable() = default;
    void CreateFields() override;
};

class TCardHistorySubForm : public THistorySubForm
{
public:
    TCardHistorySubForm(QWidget* AParent, const THistorySubFormParams& AParams);
    ~TCardHistorySubForm() override;

    // True: the grid on first use, shown, refilled 55 ms later unless the
    // journal is unchanged since the last fill. False: the grid hidden.
    void SetFormShowing(bool AValue) override;
    bool FormShowing() const { return FFormShowing; }
    // Refills the history now (only while showing).
    void Fill();
    // Undoes the selected rows.
    void Undo();
    // Opens the journal card of a row (or brings it to the front).
    void OpenRow(const TID& AID);

    THistoryTable* History() const { return FHistory.get(); }
    TGridSubForm* GridSubForm() const { return FGridSubForm; }
    int DataVersion() const { return FDataVersion; }

private:
    void DeferredFill(TPostProcTimer* ASender);

    TQelTable* FTable = nullptr;
    TIDs FRecords;
    TOwnedPtr<THistoryTable> FHistory;
    TGridSubForm* FGridSubForm = nullptr;
    bool FFormShowing = false;
    int FDataVersion = -1;
    std::function<void()> FOnBeforeUndo;
    std::function<void()> FOnUndo;
};

// The message shown after an undo when the card has no undo handler.
QString HistoryUndoNoHandlerMessage();
