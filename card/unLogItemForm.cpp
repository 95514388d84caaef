/*
 * Builds the read-only card of one journal row. CreateEx initializes the form on the journal
 * table, adds a single memo tab and hides the tab strip. DoShowValues fills the memo from the
 * row's Details after the base form shows its values. LogItemCaption assembles the card's caption
 * from the journal table's current row.
 */
#include "card/unLogItemForm.h"

#include "common/cuLocalization.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "model/unLog.h"

#include <QPlainTextEdit>

namespace {

inline constexpr TLocalizedText SLogItemMainTab { u"Main", u"Основное" };
// The caption's word between the date and the time, and the mark of an undone action.
inline constexpr TLocalizedText SLogItemAt { u" at ", u" в " };
inline constexpr TLocalizedText SLogItemUndone { u" (undone)", u" (отменено)" };

} // namespace

TLogItemForm::TLogItemForm(QWidget* AOwner)
    : TSimpleEditForm(AOwner)
{
}

TLogItemForm* TLogItemForm::CreateEx(TQelTable* ALogTable)
{
    auto* form = new TLogItemForm(nullptr);
    form->Initialize(ALogTable, TEditFormViewParams::Create({ efoNoHistory, efoHeightSmall }, 0));
    // The memo has no parent until AddTab places it on the form.
    form->FDetails = new QPlainTextEdit;
    form->FDetails->setReadOnly(true);
    form->AddTab(GetLocalizedString(SLogItemMainTab), form->FDetails);
    form->SetTabsVisible(false);
    form->SetReadOnly();
    return form;
}

void TLogItemForm::DoShowValues(bool AIsRecordCopy)
{
    TSimpleEditForm::DoShowValues(AIsRecordCopy);
    // For a table that is not the journal, the memo keeps its previous text.
    if (auto* log = dynamic_cast<TLogTable*>(Table()))
        FDetails->setPlainText(log->Details->Value());
}

QString LogItemCaption(TQelTable* ALogTable)
{
    auto* log = dynamic_cast<TLogTable*>(ALogTable);
    if (!log)
        return QString();
    // The result looks like "date at time, table, action (undone)". The table part appears only
    // when the row names a table, and the action part only when the enum knows the action.
    QString caption = log->CreateDateTime()->Date()->AsDisplayText() + GetLocalizedString(SLogItemAt)
        + log->CreateDateTime()->Time()->AsDisplayText();
    if (!log->Table->GetStringValue().isEmpty())
        caption += QStringLiteral(", ") + log->TableDisplayName->Value();
    const TEnumItem* action = log->UserAction->Enum()->ItemByID(log->UserAction->Value());
    if (action)
        caption += QStringLiteral(", ") + action->Caption();
    if (log->Cancelled->Value())
        caption += GetLocalizedString(SLogItemUndone);
    return caption;
}
