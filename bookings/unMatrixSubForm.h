// The rooms booking chart: rooms down the left, days across, orders as
// bars. TMatrixNodeRoom is a room's row, TOrderLayer an order's bar,
// TOrderMatrixEx the chart with the rooms' rules (rows from the rooms
// table, bars from the orders table, row order, noon to noon periods, text
// limits up to the next bar, new orders from a dragged period) and
// TMatrixSubForm the page the main window shows in its pinned tab.
//
// An order the user may not read is still drawn in its state's colour (its
// room stays taken), without key, client names or notes.
//
// User interface thread only. No exception leaves an event handler.
#pragma once

#include "bookings/unOrderMatrixSubForm.h"
#include "shell/base/unTabForms.h"

class QAction;
class TItfObject;
class TOrdersTable;
class TPostProcTimer;
class TRoomsTable;
struct TFormClass;

class TMatrixNodeRoom : public TMatrixNodeWithActualPeriod
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMatrixNodeRoom"); }

protected:
    TMatrixNodeRoom() = default;
};

// How an order of a state is drawn: brush, pen (the brush darkened by 55)
// and image of the 16-pixel list (-1: none); cancelled orders are not drawn.
struct TOrderStateLook
{
    bool Drawn = true;
    TColor Brush = 0;
    TColor Pen = 0;
    int ImageIndex = -1;
};
TOrderStateLook OrderStateLook(int AState);

class TOrderLayer : public TCustomOrderLayer
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOrderLayer"); }

    QString FOrderKey;
    QString FClientNames;
    QString FNotes;

    // "• Order <key>       dd.mm.yyyy - dd.mm.yyyy" (in Russian "• Заказ ..."),
    // then "\n• <names>" and "\n\n<notes>" when there are any.
    QString GetHint() override;
    bool KeepTextVisible() override { return true; }
    // Brush, pen and image of the state.
    void ApplyState(int AState);

protected:
    TOrderLayer() = default;
};

class TOrderMatrixEx : public TFormOrderMatrix
{
public:
    // The rows' table of the page (the rooms) and the orders table of its
    // database; nullptr without a page or database.
    TRoomsTable* Rooms() const;
    TOrdersTable* Orders() const;

    // A new room by its caption (numbers by value); any other new row goes
    // first.
    int CompareNodes(TMatrixNode* ANode1, TMatrixNode* ANode2) override;
    // The date under the mouse at noon.
    TDateTime SnapDateTime(int AX) override;
    // Every bar's text may run on to one pixel before the next bar of its
    // row that starts at or after its end; $3FFFFFFF without one.
    void SetOrderTextRightLimits();

    // Every room actual on the date part of the chart's period, by name.
    void DoFillNodes(const QStringList& ACollapsedPaths) override;
    // The orders that are not cancelled and meet the chart's period, one bar
    // on each of their rooms that has a row; overlaps coloured, text limits
    // set.
    void DoFillLayers() override;
    // The order card of a new order on the dragged period and its room (a
    // modal card); after a save the bars are refilled and the new order's
    // bars selected (the card puts the table's position back, so the new
    // order is the record that was not there before). The period selection is always cleared.
    void SelectionFinished() override;
    // The card of the bar's order, or the one already open brought to the
    // front.
    void EditOrder(TCustomOrderLayer* ALayer) override;

    // After a card saved the order: the bars again, the range centred on
    // its check-in, its first room's row focused (its owners expanded) and
    // its bars selected when it has a row.
    void GoToOrder(const TID& AOrder);
    // The bars of one row whose periods overlap take the overlap colours
    // (as SetRedColorForIntersectedOrderLayers on each bar would).
    void ColorOverlaps(const std::vector<TOrderLayer*>& ABars);
    // The row of a node, -1 when not visible.
    int RowOfNode(TMatrixNode* ANode) const;
};

class TMatrixSubForm : public QWidget,
                       public ITabForm,
                       public ITabFormStatus,
                       public ITabFormSettings,
                       public ITabFormDateTimeChange
{
    Q_OBJECT
public:
    explicit TMatrixSubForm(QWidget* AParent = nullptr);
    // Hides the page first, then frees the embedded page.
    ~TMatrixSubForm() override;

    // -- Page interfaces
    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override;
    // "Order <key>" ("Заказ <key>") of the selected bar; empty without one.
    QString GetFormStatus() override;
    TPageNotifyEvent GetOnFormStatusChange() override { return FOnFormStatusChange; }
    void SetOnFormStatusChange(TPageNotifyEvent AEvent) override { FOnFormStatusChange = std::move(AEvent); }
    void SettingsChange() override;
    void DateChanged() override;
    void MinuteChanged() override;

    // -- Commands
    // "Добавить заказ...": a modal card of a new order from today to
    // tomorrow; a saved order is shown and selected.
    void AddOrder();
    // "Открыть...": the selected bar's order.
    void OpenSelected();
    // "Показать в таблице": the orders table in a new tab on the selected
    // order.
    void ShowSelectedInTable();
    // The cell menu's items follow the bar selection.
    void UpdateCellMenu();
    // Cell height = visible height of the client pane / rows, 20..60; a
    // changed height refills the chart when it fills from the data.
    void UpdateRowHeight();

    // -- Parts (tests and the host)
    TOrderMatrixSubForm* Form() const { return FForm; }
    TOrderMatrixEx* Matrix() const;
    QToolButton* AddOrderButton() const { return btAddOrder; }
    QMenu* CellMenu() const { return pmCell; }
    QAction* OpenItem() const { return miOpen; }
    QAction* ShowInTableItem() const { return miShowInTable; }
    // How many deferred refills ran: full ones and bars only (tests).
    int DeferredMatrixFills() const { return FDeferredMatrixFills; }
    int DeferredLayerFills() const { return FDeferredLayerFills; }

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;

private:
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void DeferredFillMatrix(TPostProcTimer* ASender);
    void DeferredFillLayers(TPostProcTimer* ASender);
    void StatusChanged();

    QWidget* tbAddOrder = nullptr;
    QToolButton* btAddOrder = nullptr;
    QMenu* pmCell = nullptr;
    QAction* miOpen = nullptr;
    QAction* miShowInTable = nullptr;
    TOrderMatrixSubForm* FForm = nullptr;
    bool FFormShowing = false;
    TPageNotifyEvent FOnFormStatusChange;
    // The tables referenced and listened to while shown (reverse order on
    // hiding).
    std::vector<TQelTable*> FListened;
    int FDeferredMatrixFills = 0;
    int FDeferredLayerFills = 0;
};

// The page's class object (name MatrixSubFormClassName); ProgramStartup
// registers it.
const TFormClass* MatrixSubFormClass();
