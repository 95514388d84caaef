// The open session forms: the record cards and other windows that belong to
// the user session and must close before it ends. Cards add themselves when
// shown and remove themselves when closed.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

class TQelTable;

// What a record card shows: the table and the record (empty for forms that
// are not cards).
struct TEditFormQuery
{
    TQelTable* Table = nullptr;
    TID RecordID;
};

struct TUserSessionForm
{
    TEditFormQuery Query;
    QPointer<QWidget> Form;
};

// A form that can be told to close at once, without a question and without
// applying anything (the record card). Found by dynamic_cast on the form.
class IForcedClose
{
public:
    virtual ~IForcedClose() = default;
    // The next close of the form is forced.
    virtual void SetForceClose(bool AValue) = 0;
};

// The event sent to every session form after the visual style changed.
constexpr QEvent::Type StyleChangedEvent = QEvent::Type(45145);

void AddUserSessionForm(QWidget* AForm);
void AddUserSessionForm(const TEditFormQuery& AQuery, QWidget* AForm);
// The form of the first entry with the same table and record, or nullptr.
QWidget* FindUserSessionForm(const TEditFormQuery& AQuery);
// Removes the first entry of the form.
void RemoveUserSessionForm(QWidget* AForm);
// The entries now (a copy).
std::vector<TUserSessionForm> UserSessionForms();
int UserSessionFormCount();

// Logs "CloseUserSessionForms " with the count and closes the forms from the
// last entry to the first. A form still listed after its close refused:
// without AForce the answer is false at once. With AForce every form closes
// without a question (a form offering IForcedClose is told first) and is off
// the list before the call returns. Entries of forms already destroyed are
// dropped.
bool CloseUserSessionForms(bool AForce);
// Logs "UpdateUserSessionFormsByStyleChange " with the count; every form
// gets StyleChangedEvent, posted when visible, sent otherwise.
void UpdateUserSessionFormsByStyleChange();
