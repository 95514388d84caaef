/*
 * Keeps the session form entries in one process-wide vector of query and QPointer pairs. A
 * QPointer turns null when its form is destroyed, and DropDestroyed removes such entries before
 * the bulk operations. Lookups match the pointer, or the table and record, and take the first
 * entry that matches.
 */
#include "shell/base/unSessionForms.h"

#include "common/cuLog.h"

#include <QCoreApplication>

namespace {

std::vector<TUserSessionForm>& List()
{
    static std::vector<TUserSessionForm> list;
    return list;
}

int IndexOfForm(const QWidget* AForm)
{
    const auto& list = List();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Form == AForm)
            return int(i);
    return -1;
}

void DropDestroyed()
{
    auto& list = List();
    std::erase_if(list, [](const TUserSessionForm& AEntry) { return AEntry.Form.isNull(); });
}

} // namespace

void AddUserSessionForm(QWidget* AForm)
{
    // The entry gets a default query: a null table and a default-constructed record ID.
    AddUserSessionForm(TEditFormQuery(), AForm);
}

void AddUserSessionForm(const TEditFormQuery& AQuery, QWidget* AForm)
{
    List().push_back({ AQuery, AForm });
}

QWidget* FindUserSessionForm(const TEditFormQuery& AQuery)
{
    // Entries whose form is already destroyed are skipped, so a destroyed card is not returned.
    for (const TUserSessionForm& entry : List())
        if (entry.Query.Table == AQuery.Table && entry.Query.RecordID == AQuery.RecordID && entry.Form)
            return entry.Form;
    return nullptr;
}

void RemoveUserSessionForm(QWidget* AForm)
{
    const int index = IndexOfForm(AForm);
    if (index >= 0)
        List().erase(List().begin() + index);
}

std::vector<TUserSessionForm> UserSessionForms()
{
    return List();
}

int UserSessionFormCount()
{
    return int(List().size());
}

bool CloseUserSessionForms(bool AForce)
{
    DropDestroyed();
    WriteLog(QStringLiteral("CloseUserSessionForms ") + QString::number(List().size()));
    // The walk goes by index from the end because each close may remove its own entry, or more
    // than that, from this same vector.
    for (int i = int(List().size()) - 1; i >= 0; --i) {
        if (i >= int(List().size()))
            continue; // a close took more than its own entry
        // The form is copied into a QPointer, so a form that its close destroys reads as null
        // below.
        const QPointer<QWidget> form = List()[i].Form;
        if (form) {
            if (AForce)
                if (auto* forced = dynamic_cast<IForcedClose*>(form.data()))
                    forced->SetForceClose(true);
            form->close();
        }
        // With AForce, a form that refused is still listed, so it is removed here by hand. Without
        // AForce the walk stops at that form, and the entries before it stay open.
        if (form && IndexOfForm(form) >= 0) {
            if (!AForce)
                return false;
            RemoveUserSessionForm(form);
        }
        DropDestroyed();
    }
    return true;
}

void UpdateUserSessionFormsByStyleChange()
{
    DropDestroyed();
    // The walk runs over a copy, so forms that add or remove entries while handling the event do
    // not disturb it.
    const std::vector<TUserSessionForm> forms = List();
    WriteLog(QStringLiteral("UpdateUserSessionFormsByStyleChange ") + QString::number(forms.size()));
    for (const TUserSessionForm& entry : forms) {
        if (!entry.Form)
            continue;
        if (entry.Form->isVisible())
            QCoreApplication::postEvent(entry.Form, new QEvent(StyleChangedEvent));
        else {
            QEvent event(StyleChangedEvent);
            QCoreApplication::sendEvent(entry.Form, &event);
        }
    }
}
