// The import wizard: the first page describes the file the table takes
// and offers a sample; Next asks for the file (a workbook is converted to
// CSV first) and shows its text; Next reads the records into a temporary
// table shown in an editable grid with the remarks; Finish adds them to
// the table in one transaction.
//
// User interface thread only.
#pragma once

#include "lists/unImportUtils.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TGridSubForm;
class TWizard;
class TWizardPage;

class TImportForm : public QDialog
{
    Q_OBJECT

public:
    explicit TImportForm(const TImportFormParams& AParams, QWidget* AOwner = nullptr);
    ~TImportForm() override;

    const TImportFormParams& Params() const { return FParams; }
    TQelTable* TempTable() const { return FTempTable; }
    TGridSubForm* TempGridSubForm() const { return FTempGridSubForm; }
    // Every record added so far (a second Finish adds only what is left).
    const TIDs& AddedRecords() const { return FAddedRecords; }
    bool NeedLoadRecords() const { return FNeedLoadRecords; }

    // Page steps, as the buttons run them (errors raise; EAbort is the
    // silent abort).
    void ReadFile();
    void ReadRecords();
    void Finish();
    void SaveExample();

    TWizard* Wizard = nullptr;
    TWizardPage* wp1 = nullptr;
    TWizardPage* wpFileContent = nullptr;
    TWizardPage* wpRecords = nullptr;
    QLabel* lb1 = nullptr;
    QLabel* lbExample = nullptr;
    QPushButton* btSaveExample = nullptr;
    QPushButton* btHelp = nullptr;
    QPlainTextEdit* mmFileContent = nullptr;
    QWidget* pn1 = nullptr;
    QWidget* pnErrors = nullptr;
    QLabel* lbErrors = nullptr;
    QPlainTextEdit* mmErrors = nullptr;

    // The width a page's subtitle needs to show whole (the window opens at
    // least this wide).
    int SubCaptionWidth(TWizardPage* APage) const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // The pages follow the window; their parts follow the pages.
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void CreatePages();
    void CreateTempTable();
    void LayoutRecordsPage();
    void LayoutPages();
    // A button click: the step, EAbort silent, any other error shown.
    void RunStep(void (TWizard::*AStep)());

    TImportFormParams FParams;
    TQelTable* FTempTable = nullptr;
    TOwnedPtr<TQelTable> FOwnTempTable;
    TGridSubForm* FTempGridSubForm = nullptr;
    bool FNeedLoadRecords = false;
    TIDs FAddedRecords;
    QString FText;
    QStringList FLines;
    TImportReadResult FReadResult;
    bool FButtonsHooked = false;
};

// The files a workbook or CSV file may be: True and the name when chosen.
class TCSVTableLoader
{
public:
    static bool AskFileName(QString& AFileName);
};

// Runs the wizard; True when it ended with Finish. AAdded receives every
// record added, also when the wizard was cancelled after a failed Finish.
bool ImportFormExecute(const TImportFormParams& AParams, TIDs& AAdded);
