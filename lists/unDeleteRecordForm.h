// The delete dialog: before records are deleted from a list or a record
// card, asks whether to delete them or only to mark them as no longer
// current from a date on; deleting is offered only when nothing else
// refers to them (or in low-level mode). On request it lists every record
// of every table that refers to them. It changes nothing itself: the
// caller deletes or marks inside its own transaction.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuNode.h"
#include "engine/unQelIDs.h"
#include "engine/unQelTable.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class TCustomComEdit;
struct TGridNode;
class TQelDataBase;
class TQelIntegerField;
class TQelStringField;
class TQelTableNameField;
class TUserButton;

class TDeleteRecordForm : public QDialog
{
public:
    // The links found: one record per referring record and reference
    // field, sorted by the table's caption, then the record's name.
    class TLinksTable : public TQelTable
    {
        friend struct ::TObjectFactory;

    public:
        QString ClassName() const override { return QStringLiteral("TLinksTable"); }
        TQelIntegerField* RecImageIndex = nullptr;
        TQelTableNameField* Table = nullptr;
        TQelStringField* TableDisplayName = nullptr;
        TQelStringField* RecName = nullptr;
        // The database whose tables Table names.
        TQelDataBase* SourceDataBase = nullptr;
        int CurrentImageIndex() override;

    protected:
        TLinksTable() = default;
        void CreateFields() override;
    };

    explicit TDeleteRecordForm(QWidget* AOwner = nullptr);
    ~TDeleteRecordForm() override;

    // Stores the table and the records and evaluates the delete option.
    void Initialize(TQelTable* ATable, const TIDs& ARecords);
    // The question: one record named by its display name (the first
    // column the list shows), else the plain question.
    QString QuestionText();
    // Whether deleting may be offered: low-level mode, or nothing outside
    // the records refers to them (a progress window from 100 records).
    bool DeleteAllowed();
    // Enables "Delete" by DeleteAllowed (choosing "Treat as no longer
    // current" when it gets disabled) and the date by the choice.
    void UpdateDeleteOption();
    void UpdateDateEnabled();
    // The links table of the records: nullptr when the search was cancelled.
    TOwnedPtr<TLinksTable> CollectLinks();
    // Finds the links and shows them (btLinks); then evaluates again.
    void FindLinks();
    // The links window: the links table in the record list window, read
    // only, a row opening the referring record in its table's card.
    static void ShowLinks(TLinksTable* ALinks);
    // Opens the record of a row of the links window.
    static void OpenLink(TLinksTable* ALinks, TGridNode* ANode);
    // OK: the date is checked first (an error is shown, the dialog stays).
    void OKClick();

    TQelTable* Table() const { return FTable; }
    const TIDs& RecordsToDelete() const { return FRecordsToDelete; }
    // The date typed, valid after OK with "Treat as no longer current".
    TDateTime ActualTo() const { return FActualTo; }

    QLabel* lb1 = nullptr;
    QLabel* lb2 = nullptr;
    QLabel* lb4 = nullptr;
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QLabel* lb3 = nullptr;
    TCustomComEdit* ceDate = nullptr;
    TUserButton* btLinks = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    TQelTable* FTable = nullptr;
    TIDs FRecordsToDelete;
    TDateTime FActualTo = 0;
};

// True when the user confirmed with OK; ADelete is then True for "Delete";
// with "Treat as no longer current" AActualTo takes the date typed (else
// it is left untouched).
bool DeleteRecordFormExecute(TQelTable* ATable, const TIDs& AIDs, bool& ADelete, TDateTime& AActualTo);
