// The read-only card of one journal row: its details in a memo filling the
// one tab "Main", no tab strip, the action's image as icon and a caption
// made of the row's date and time, table and action.
//
// User interface thread only.
#pragma once

#include "card/unUniForm.h"

class QPlainTextEdit;

class TLogItemForm : public TSimpleEditForm
{
    Q_OBJECT
public:
    // A top-level card (the application owns it) for the journal table.
    static TLogItemForm* CreateEx(TQelTable* ALogTable);
    QPlainTextEdit* DetailsMemo() const { return FDetails; }

protected:
    explicit TLogItemForm(QWidget* AOwner = nullptr);
    void DoShowValues(bool AIsRecordCopy) override;

private:
    QPlainTextEdit* FDetails = nullptr;
};

// The caption of the journal card of the log table's current row.
QString LogItemCaption(TQelTable* ALogTable);
