// The modal dialog of filling a column of the selected records with a
// value: an information line with the number of records, the editor
// (TFillByValueSubForm) and OK and Cancel. OK checks, fills and closes;
// a failed check or fill keeps the dialog open with the message shown.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;
class TFillByValueSubForm;
class TQelField;

class TFillByValueForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFillByValueForm(QWidget* AOwner = nullptr);
    ~TFillByValueForm() override;

    // Stores the identifiers, shows their number and builds the editor for
    // the last identifier's record.
    void Initialize(TQelField* AField, const TIDs& AIDs);
    const TIDs& IDs() const { return FIDs; }
    // The records the fill left unchanged for want of the write right.
    const TIDs& RefusedIDs() const { return FRefused; }

    QLabel* btInfo = nullptr;
    QWidget* pn1 = nullptr;
    TFillByValueSubForm* SubForm = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

    void accept() override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TIDs FIDs;
    TIDs FRefused;
};

// The number written with a blank between groups of three digits.
QString GroupedCount(qsizetype ACount);

// The dialog for the field and the selected records (in selection order):
// True when the user confirmed and the fill ran. Records the user may not
// change are left as they were and named in a message afterwards.
bool FillByValueFormExecute(const QString& ACaption, TQelField* AField, const TIDs& AIDs);
