/*
 * The dialog that sets one field to a single new value in a set of records. Initialize must come
 * before exec: it keeps the IDs, shows their count, loads the last ID's values into the subform
 * and sizes the dialog. accept checks and applies the value and keeps the refused IDs.
 * FillByValueFormExecute runs the dialog modally and then warns with the display names of the
 * refused records.
 */
#include "card/unFillByValueForm.h"

#include "card/unFillByValueSubForm.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/unWrapper.h"
#include "engine/unQelField.h"
#include "engine/unQelTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr TLocalizedText SOnlySelectedChanged { u"Only the values in the selected rows (%1) are changed.",
    u"Будут изменены значения только в выделенных строках (%1)." };
constexpr TLocalizedText SFillRefused { u"These records were not changed: you may not change them: ",
    u"Эти записи не изменены, так как у вас нет права их изменять: " };

constexpr int FormWidth = 520;
constexpr int EditorHeight = 220;
constexpr int TallEditorHeight = 360;

} // namespace

// Groups the digits by threes from the right with spaces: a space goes before index i when the
// digits left from i number a multiple of three, so 1234567 gives "1 234 567" and 123 gives "123".
QString GroupedCount(qsizetype ACount)
{
    QString digits = QString::number(ACount);
    QString result;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += u' ';
        result += digits.at(i);
    }
    return result;
}

TFillByValueForm::TFillByValueForm(QWidget* AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FillByValueForm"));
    setFont(QApplication::font());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    btInfo = new QLabel(this);
    btInfo->setObjectName(QStringLiteral("btInfo"));
    btInfo->setTextFormat(Qt::PlainText);
    btInfo->setWordWrap(true);
    layout->addWidget(btInfo);
    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    auto* panel = new QVBoxLayout(pn1);
    panel->setContentsMargins(0, 0, 0, 0);
    SubForm = new TFillByValueSubForm(pn1);
    panel->addWidget(SubForm);
    layout->addWidget(pn1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    AddOKCancelButtons(this, buttons, btOK, btCancel);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFillByValueForm::~TFillByValueForm() = default;

void TFillByValueForm::Initialize(TQelField* AField, const TIDs& AIDs)
{
    FIDs = AIDs;
    btInfo->setText(FormatLocalizedString(SOnlySelectedChanged, { GroupedCount(AIDs.size()) }));
    // With no IDs the subform is shown an empty TID.
    SubForm->ShowValues(AField, AIDs.isEmpty() ? TID() : AIDs.last());
    // NewValueWrap may be null, which gives the normal height.
    const bool tall = SubForm->NewValueWrap() && SubForm->NewValueWrap()->Options().Contains(woHeightFull);
    SubForm->setMinimumHeight(tall ? TallEditorHeight : EditorHeight);
    // The height follows the layout only after the editor's minimum height has been set above.
    resize(FormWidth, sizeHint().height());
    CenterOnOwner(this, parentWidget());
}

void TFillByValueForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (QWidget* editor = SubForm->ValueEditorWidget())
        editor->setFocus();
}

void TFillByValueForm::accept()
{
    // If CheckValues or ApplyValues raises, QDialog::accept is never reached, so the dialog stays
    // open and FRefused is not replaced.
    RunGuarded([this] {
        SubForm->CheckValues();
        FRefused = SubForm->ApplyValues(FIDs);
        QDialog::accept();
    });
}

bool FillByValueFormExecute(const QString& ACaption, TQelField* AField, const TIDs& AIDs)
{
    WriteLog(QStringLiteral("FillByValueFormExecute ") + AField->FieldName() + u' '
        + QStringList(AIDs.begin(), AIDs.end()).join(u','));
    TIDs refused;
    {
        TFillByValueForm form(QApplication::activeWindow());
        form.setWindowTitle(ACaption);
        form.Initialize(AField, AIDs);
        // Values are applied only in accept, so a cancelled dialog changes nothing and returns
        // false.
        if (form.exec() != QDialog::Accepted)
            return false;
        refused = form.RefusedIDs();
    }
    if (!refused.isEmpty())
        ShowMessageBox(GetLocalizedString(SFillRefused)
                + AField->Table()->DisplayNameByIDs(refused, QStringLiteral(", ")),
            QString(), MB_OK | MB_ICONWARNING);
    return true;
}
