// The tariff editor: the periods of one price field of one record, each
// with one value or seven weekday values and, where the field allows it,
// its special rules. The behaviour is TPricesFormModel's; the form lays
// out the controls, shows the model's state and hands the user's actions
// to it. The editor works on copies and hands back a price packet and the
// summary text of the price field.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "engine/unQelIDs.h"
#include "model/unPricesFormModel.h"

#include <array>

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QVBoxLayout;
class QWidget;
class TQelField;
class TQelTable;
class TUserWinButton;

class TPricesForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TPricesForm(QWidget* AParent = nullptr);
    ~TPricesForm() override;

    TUserWinButton* btInfo = nullptr;
    TUserWinButton* btMore = nullptr;
    QListWidget* lbxPeriods = nullptr;
    QPushButton* btAddDateItem = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    QWidget* pn1 = nullptr;
    QLabel* lb1 = nullptr;
    QCheckBox* cbWeek = nullptr;
    QWidget* pnF = nullptr;
    QLineEdit* edValueF = nullptr;
    QLabel* lbSuffixF = nullptr;
    QWidget* pnW = nullptr;
    std::array<QLineEdit*, 7> edW {};
    QLabel* lbSuffixW = nullptr;
    TUserWinButton* btMoreParams = nullptr;
    QLabel* lbItems = nullptr;
    QListWidget* lbxItems = nullptr;
    QPushButton* btAddValueItem = nullptr;

    QMenu* pm1 = nullptr;
    QAction* miAdd = nullptr;
    QAction* miAddCopy = nullptr;
    QAction* miAddOneDay = nullptr;
    QAction* miEdit = nullptr;
    QAction* miDelete = nullptr;
    QMenu* pm2 = nullptr;
    QAction* miItemEdit = nullptr;
    QAction* miItemUp = nullptr;
    QAction* miItemDown = nullptr;
    QAction* miItemDelete = nullptr;
    QMenu* pmAddValueItem = nullptr;
    std::array<QAction*, 4> miAddValueItem {}; // by kind
    QMenu* pmMore = nullptr;
    QAction* miCopy = nullptr;
    QAction* miPaste = nullptr;
    QAction* miClear = nullptr;

    TPricesFormModel& Model() { return FModel; }

    void Initialize(TPriceFieldMode AMode, const TQelFieldOptions& AOptions);
    void ShowValues(const TPricePacket& APacket);
    // Shows the model's state (edits written under the lock).
    void Refresh();
    // Runs an action of the user: errors are shown, the form then shows
    // the model's state and the focus the model asks for.
    void Act(const std::function<void()>& AAction);

    // OK validates; closing otherwise after changes, while OK is enabled,
    // asks whether to save.
    void done(int AResult) override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // The model's dialogs and the clipboard.
    void ConnectModelServices();
    // The hint over the form and the button of the more menu.
    QHBoxLayout* CreateInfoBar();
    // The periods on the left and the button that adds one.
    QVBoxLayout* CreatePeriodList();
    // The values of the chosen period on the right: one value or one per
    // week day, then the special tariffs and offers.
    QWidget* CreateValuePanel();
    void CreateValueEditors(QVBoxLayout* APanel);
    // The context menus of the two lists, the add menu of the special
    // tariffs and the more menu.
    void CreateMenus();
    void ConnectActions();

    void ValuesEdited();
    void UpdateMenus();
    void ApplyFocus();
    void PeriodSelected();

    TPricesFormModel FModel;
    bool FShownOnce = false;
    int FDragFrom = -1;
};

// Opens the editor on the packet; True when the user confirmed, ASummary
// and APacket then hold the result.
bool PricesFormExecuteEx(const QString& ACaption, TPriceFieldMode AMode,
    const TQelFieldOptions& AFieldOptions, QString& ASummary, TPricePacket& APacket, bool AReadOnly);

// Edits and stores the tariff of AField of the record ARecordID (see
// EditFieldPricesWith); True when the user confirmed.
bool EditFieldPrices(const QString& ACaption, TQelTable* ATable, TQelField* AField, bool AReadOnly,
    const TQelFieldOptions& AFieldOptions, TPriceFieldMode AMode, const TID& ARecordID);
