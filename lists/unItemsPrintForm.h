// The print selection dialog: before a list is printed the user checks the
// items (for a grid: the columns) that go into the printout. The choice can
// be remembered per list under a store name in the section "ItemsPrint" of
// the database's State.ini.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "engine/unQelTable.h"

#include <QString>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;
class TGridSubForm;
class TQelBooleanField;
class TQelIntegerField;
class TUserWinButton;

// One item offered for printing: its text and the caller's object.
struct TItemsPrintItem
{
    QString Text;
    void* Object = nullptr;
};
using TItemsPrintItems = std::vector<TItemsPrintItem>;

// The items of the dialog: an independent in-memory table sorted by the
// sort weight (the items' order).
class TModulesFormTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TModulesFormTable"); }
    // The item's position in the caller's list (stands for its object).
    TQelIntegerField* Data = nullptr;
    TQelBooleanField* Checked = nullptr;

    static TOwnedPtr<TModulesFormTable> CreateForItems();

protected:
    TModulesFormTable() = default;
    void CreateFields() override;
};

class TItemsPrintForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TItemsPrintForm(QWidget* AOwner = nullptr);
    ~TItemsPrintForm() override;

    // Opening: the store name, captions, the optional rows and the items
    // (checked when their object is among the chosen ones).
    void Initialize(const QString& AStoreName, const QString& ACaption, const QString& AListCaption,
        bool APrintImmediately, const TItemsPrintItems& AItems, const TItemsPrintItems& AChosenItems,
        bool AShowPrintImmediately, bool AShowInfo);

    // The checked items in the caller's order, whatever the list's sort
    // (objects of the caller's list).
    TItemsPrintItems CheckedItems() const;
    // Checks, unchecks or inverts every item, then updates OK.
    void SetAllChecked(bool AValue);
    void InvertChecked();
    // Toggles the item of the focused row.
    void ToggleFocused();
    // Writes the checked names under the store name.
    void RememberChoice();
    // OK is enabled while an item is checked.
    void UpdateOK();

    TModulesFormTable* Table() const { return FTable.get(); }
    TGridSubForm* GridSubForm() const { return FGridSubForm; }
    const QString& StoreName() const { return FStoreName; }

    QLabel* lb1 = nullptr;
    TUserWinButton* btInfo = nullptr;
    QWidget* pnGrid = nullptr;
    QCheckBox* cbForcePrint = nullptr;
    TUserWinButton* btMore = nullptr;
    QMenu* pmMore = nullptr;
    QAction* miClear = nullptr;
    QAction* miInvert = nullptr;
    QAction* miSelectAll = nullptr;
    QAction* miRemember = nullptr;
    QAction* miPrintSettings = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    // The remembered choice replaces the caller's (a non-empty value).
    void LoadChoice();
    // Sets Checked of every record by APredicate(name, checked before).
    template <class F> void SetEachChecked(F APredicate);

    TOwnedPtr<TModulesFormTable> FTable;
    TGridSubForm* FGridSubForm = nullptr;
    QString FStoreName;
    TItemsPrintItems FItems;
    bool FChoiceLoaded = false;
};

// Runs the dialog. On OK AChosenItems is refilled with the checked items in
// the order of AItems and APrintImmediately takes the check box; True then.
bool ItemsPrintFormExecute(const QString& AStoreName, const QString& ACaption, const QString& AListCaption,
    bool& APrintImmediately, const TItemsPrintItems& AItems, TItemsPrintItems& AChosenItems,
    bool AShowPrintImmediately, bool AShowInfo);
