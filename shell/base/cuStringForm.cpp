/*
 * Builds a fixed-size modal dialog with a prompt label, one line edit and OK and Cancel buttons,
 * and uses it to ask the user for text. StringFormExecute creates the dialog on the stack and
 * fills its caption, prompt, icon, font and text from its arguments. It then runs the dialog
 * modally and copies the edit's text back only on OK. StringInputQuery and IntegerInputQuery both
 * call it with the edit's font one point larger. The integer query turns its value into text and
 * parses it back, asking again until the text is a number within range.
 */
#include "shell/base/cuStringForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "engine/unQelValueFormats.h"
#include "shell/base/unUtils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const TLocalizedText SNotANumber { u"The value must be a number", u"Значение должно быть числом" };
const TLocalizedText STooSmall { u"The value must be greater than or equal to %1",
    u"Значение должно быть больше или равно %1" };
const TLocalizedText STooLarge { u"The value must be less than or equal to %1",
    u"Значение должно быть меньше или равно %1" };

} // namespace

TStringForm::TStringForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    // The dialog uses the system's general font, and the edit's font in StringFormExecute starts
    // from it unless a font is passed in.
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    setFixedSize(394, 137);
    lb1 = new QLabel(this);
    lb1->setGeometry(16, 14, 361, 20);
    ed1 = new QLineEdit(this);
    ed1->setGeometry(16, 40, 361, 24);
    btOK = new QPushButton(GetLocalizedString(SOK), this);
    btOK->setGeometry(192, 96, 89, 25);
    // OK is the default button, so pressing Enter in the edit accepts the dialog.
    btOK->setDefault(true);
    btCancel = new QPushButton(GetLocalizedString(SCancel), this);
    btCancel->setGeometry(288, 96, 89, 25);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool StringFormExecute(
    const QString& ACaption, const QString& APrompt, QString& AValue, const TStringFormParams& AParams)
{
    // The dialog's parent is whichever window is active, which may be none, and the dialog is
    // centred on that parent below.
    TStringForm form(QApplication::activeWindow());
    form.setWindowTitle(ACaption);
    form.lb1->setText(APrompt);
    if (AParams.Images && AParams.CaptionImageIndex >= 0)
        form.setWindowIcon(ImageListIcon(AParams.Images, AParams.CaptionImageIndex));
    QFont font = AParams.Font ? *AParams.Font : form.ed1->font();
    // Qt reports pointSize as -1 for pixel-sized fonts, so the increase is applied only to
    // point-sized ones.
    if (AParams.FontSizeIncreaze != 0 && font.pointSize() > 0)
        font.setPointSize(font.pointSize() + AParams.FontSizeIncreaze);
    form.ed1->setFont(font);
    form.ed1->setText(AValue);
    // The whole starting text is selected so that typing replaces it.
    form.ed1->selectAll();
    CenterOnOwner(&form, form.parentWidget());
    if (form.exec() != QDialog::Accepted)
        return false;
    AValue = form.ed1->text();
    return true;
}

bool StringInputQuery(const QString& ACaption, const QString& APrompt, QString& AValue)
{
    WriteLog(QStringLiteral("StringInputQuery.Begin"));
    TStringFormParams params;
    params.FontSizeIncreaze = 1;
    const bool result = StringFormExecute(ACaption, APrompt, AValue, params);
    WriteLog(QStringLiteral("StringInputQuery.End ") + (result ? u'1' : u'0'));
    return result;
}

bool IntegerInputQuery(const QString& ACaption, const QString& APrompt, int& AValue, int AMin, int AMax)
{
    WriteLog(QStringLiteral("IntegerInputQuery.Begin"));
    TStringFormParams params;
    params.FontSizeIncreaze = 1;
    QString text = QString::number(AValue);
    // Each round shows the text as last typed, so a rejected entry comes back for correction.
    // Cancel returns false and leaves AValue untouched. Example with AMin 1 and AMax 10: typing 15
    // parses, fails value > AMax, and reports the grouped maximum 10 before asking again.
    while (StringFormExecute(ACaption, APrompt, text, params)) {
        int value = 0;
        QString message;
        if (!TryTextToInt(text, value))
            message = GetLocalizedString(SNotANumber);
        else if (value < AMin)
            message = FormatLocalizedString(STooSmall, { IntToStrGrouped(AMin) });
        else if (value > AMax)
            message = FormatLocalizedString(STooLarge, { IntToStrGrouped(AMax) });
        if (message.isEmpty()) {
            AValue = value;
            WriteLog(QStringLiteral("IntegerInputQuery.End 1"));
            return true;
        }
        ShowMessageBox(message, QString(), MB_OK | MB_ICONINFORMATION);
    }
    return false;
}
