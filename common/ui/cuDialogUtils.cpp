/*
 * Holds the replaceable question asked before an editor with unsaved changes closes, and the
 * set-up of link, help and OK/Cancel buttons. The question goes through one function object kept
 * in a function-local static. While that object is empty, PromptSaveOnExit falls back to a
 * yes/no/cancel message box. SetupHelpButton builds on SetupLinkButton, which stores the address
 * in the button's tooltip and reads it back on every click, so a tooltip changed later also
 * changes what opens.
 */
#include "common/ui/cuDialogUtils.h"

#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPushButton>
#include <QUrl>

namespace {

TPromptSaveOnExitProc& PromptHook()
{
    // Starts empty, so the default message box answers until a hook is installed.
    static TPromptSaveOnExitProc hook;
    return hook;
}

int DefaultPromptSaveOnExit(const QString& AMessage)
{
    const int answer
        = ShowMessageBox(AMessage, GetLocalizedString(SWarning), MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDYES)
        return IDYES;
    if (answer == IDNO)
        return IDNO;
    // Any other answer, such as closing the box, counts as cancel and the editor stays open.
    return IDCANCEL;
}

} // namespace

TPromptSaveOnExitProc SetPromptSaveOnExitHook(TPromptSaveOnExitProc AProc)
{
    // The previous hook is handed back so the caller can reinstall it later; passing an empty
    // function restores the default.
    TPromptSaveOnExitProc before = std::move(PromptHook());
    PromptHook() = std::move(AProc);
    return before;
}

int PromptSaveOnExit(const QString& AMessage)
{
    if (PromptHook())
        return PromptHook()(AMessage);
    return DefaultPromptSaveOnExit(AMessage);
}

void SetupLinkButton(QAbstractButton* AButton, const QString& AURL, const QString& ACaption)
{
    if (!AButton)
        return;
    AButton->setText(ACaption.isEmpty() ? AURL : ACaption);
    AButton->setToolTip(AURL);
    AButton->setCursor(Qt::PointingHandCursor);
    // One handler however often the button is set up.
    QObject::disconnect(AButton, &QAbstractButton::clicked, nullptr, nullptr);
    // The address is read from the tooltip at click time, and the shell call runs inside
    // RunGuarded. Because the button is the context object, Qt drops the connection when the
    // button is destroyed.
    QObject::connect(AButton, &QAbstractButton::clicked, AButton,
        [AButton] { RunGuarded([AButton] { ShellOpen(AButton->toolTip()); }); });
}

void SetupHelpButton(QAbstractButton* AButton, const QString& APage, const QString& ACaption)
{
    if (!AButton)
        return;
    const QString url = HelpPageURL(APage);
    const QString scheme = QUrl(url).scheme().toLower();
    // An empty address, or a scheme such as "file", leaves web false: the button is still set up
    // but is hidden.
    const bool web = !url.isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    SetupLinkButton(AButton, url, ACaption);
    if (!web)
        AButton->setVisible(false);
}

void AddOKCancelButtons(QWidget* ADialog, QBoxLayout* ARow, QPushButton*& AOK, QPushButton*& ACancel)
{
    // Both buttons are parented to the dialog, which owns and deletes them; the row only arranges
    // them.
    AOK = new QPushButton(GetLocalizedString(SOK), ADialog);
    AOK->setObjectName(QStringLiteral("btOK"));
    AOK->setDefault(true);
    ACancel = new QPushButton(GetLocalizedString(SCancel), ADialog);
    ACancel->setObjectName(QStringLiteral("btCancel"));
    ARow->addWidget(AOK);
    ARow->addWidget(ACancel);
}
