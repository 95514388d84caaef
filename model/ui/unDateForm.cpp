/*
 * Builds the date dialog and runs it. The constructor places the label, the date editor and the
 * two buttons at fixed positions, then FormCreate adds the font, icon, captions and the editor's
 * date setup. DateFormExecute fills in the caption, the text and the date, and reads the date back
 * only after OK.
 */
#include "model/ui/unDateForm.h"

#include "common/cuFormatSettings.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>

TDateForm::TDateForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("DateForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(361, 298);

    lb1 = new QLabel(this);
    lb1->setObjectName(QStringLiteral("lb1"));
    lb1->setGeometry(16, 8, 329, 49);
    lb1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lb1->setWordWrap(true);

    ceDate = new TComEdit(this);
    ceDate->setObjectName(QStringLiteral("ceDate"));
    ceDate->setGeometry(16, 64, 161, 21);

    btOK = new QPushButton(this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(88, 264, 89, 25);
    btOK->setDefault(true);
    btOK->setAutoDefault(true);

    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(184, 264, 89, 25);

    setTabOrder(ceDate, btOK);
    setTabOrder(btOK, btCancel);
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // Called last, once every widget it touches exists.
    FormCreate();
}

void TDateForm::FormCreate()
{
    setFont(QApplication::font());
    setWindowIcon(ImageIcon(KitGlobals().iml16(), Icon16::Date));
    btOK->setText(GetLocalizedString(SOK));
    btCancel->setText(GetLocalizedString(SCancel));
    IncControlFontSize(ceDate);
    SetupDateEdit(ceDate, false);
}

TDateTime TDateForm::Date() const
{
    return TextToDate(ceDate->Text());
}

void TDateForm::btOKClick()
{
    // The date is read only for its error: an invalid text raises before done is reached, and
    // RunGuarded handles the error, so the dialog stays open.
    RunGuarded([this] {
        (void)Date();
        done(mrOk);
    });
}

bool DateFormExecute(const QString& ACaption, const QString& ALabel, TDateTime& ADate)
{
    WriteLog(QStringLiteral("DateFormExecute.Begin"));
    bool result = false;
    {
        // The form lives inside this block so that it is destroyed before the closing log line.
        auto form = std::make_unique<TDateForm>(QApplication::activeWindow());
        form->setWindowTitle(ACaption);
        form->lb1->setText(ALabel);
        form->ceDate->SetText(DateToText(ADate));
        CenterOnOwner(form.get(), form->parentWidget());
        // Cancel or closing the window leaves ADate unchanged.
        result = form->exec() == mrOk;
        if (result)
            ADate = form->Date();
    }
    // Logs 1 or 0 for the result, together with the date after the call; on cancel this is the
    // unchanged input.
    WriteLog(QStringLiteral("DateFormExecute.End %1 %2")
                 .arg(result ? 1 : 0)
                 .arg(DateTimeToQDate(ADate).toString(FormatSettings().ShortDateFormat)));
    return result;
}
