// The local settings dialog: the settings of the work settings file that a
// user may change (display, grids, printing, invoices, files). It edits the
// settings variables; the file is written at the end of the run.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "common/ui/cuBaseForm.h"

#include <QPushButton>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTabWidget;

// A colour box: shows its colour; a click lets the user choose another.
class TSettingsColorBox : public QPushButton
{
    Q_OBJECT
public:
    explicit TSettingsColorBox(const QString& ACaption, QWidget* AParent = nullptr);
    TColor Color() const { return FColor; }
    // Sets the colour without telling anyone.
    void SetColor(TColor AValue);
    // The user chose a colour (ChooseColor, the click).
    void ChooseColor(TColor AValue);
    // Told of the user's choices only.
    std::function<void(TSettingsColorBox*)> OnChange;

private:
    TColor FColor = clNone;
};

// The page "Дополнительно", whose controls apply nothing.
class TSettingsCtrlsForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSettingsCtrlsForm(QWidget* AParent = nullptr);
    void Apply() { }
};

class TSettingsForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* AParent = nullptr);

    // Every control from its setting, the first page active.
    void Fill();
    // Every control's value to its setting, the extra page, then the main
    // window's SettingsChange.
    void Apply();
    // Every page but "Печать" hidden.
    void ShowPrintPageOnly();
    // Moves the pages of the extra form into the dialog.
    void AddExtraPages();

    QTabWidget* Pages;
    QWidget *tsMain, *tsTables, *tsPrint, *tsInvoices, *tsFiles;
    QCheckBox *cbFormImage, *cbExitConfirm;
    QRadioButton *rbGridThemeStandard, *rbGridThemeCustom;
    TSettingsColorBox *cbReadOnlyColor, *cbImportantColor, *cbBackColor;
    QCheckBox *cbGridDarkSort, *cbGridHorzGroupedLines, *cbSettingsGridDateWeeks, *cbGridFiltersResetConfirm;
    QRadioButton* rbPrintEngine[3];
    QRadioButton* rbPrintView[2];
    QRadioButton *rbPrintFontDefault, *rbPrintFontNamed;
    QComboBox* cbxPrintFontName;
    QRadioButton* rbPrintFontSize[3];
    QRadioButton* rbPrintCurrencyMode[3];
    QRadioButton* rbPrintConfirm[2];
    QRadioButton* rbPrintExcelFastMode[2];
    QCheckBox *cbPrintInvoiceItemsDetailed, *cbPrintInvoiceCents;
    QRadioButton* rbPrintInvoicePriceMode[2];
    QCheckBox* cbFilesFromScanner;
    QLabel* lbInfo;
    QPushButton *btOK, *btCancel, *btApply;
    TSettingsCtrlsForm* Extra;

private:
    void UpdateFontEnabled();
};

// The main window's reaction to changed settings; nothing by default.
using TSettingsChangeProc = std::function<void()>;
void SetSettingsChangeHook(TSettingsChangeProc AProc);

// Logs "SettingsFormExecuteEx", makes the dialog, fills it under the busy
// cursor, shows it modally and frees it. With APrintOnly only the page
// "Печать" shows; otherwise the extra pages join. True when closed with OK.
bool SettingsFormExecuteEx(bool APrintOnly);
// SettingsFormExecuteEx(true): how the print selection dialog opens it.
bool PrintSettingsFormExecute();
