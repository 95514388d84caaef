// The main window's tabs, title bar, actions, styles, timers, banners and
// status bar. Until they are built, each keeps only what the life cycle
// needs of it: its log lines and the plain window parts.
#include "shell/unMainForm.h"

#include "common/cuLog.h"
#include "common/cuUtils.h"

#include <QApplication>
#include <QStatusBar>

void TMainForm::CreateWindowParts()
{
    statusBar()->hide();
}

void TMainForm::UpdateTitle()
{
    setWindowTitle(QApplication::applicationDisplayName());
}

void TMainForm::UpdateTitleBarColors() { }

void TMainForm::UpdateNavigationButtons() { }

void TMainForm::CloseAllTabs(bool) { }

void TMainForm::AddPinnedTabs() { }

void TMainForm::InitActions()
{
    statusBar()->show();
}

void TMainForm::StartWorkTimers() { }

void TMainForm::StopWorkTimers() { }

void TMainForm::ShowModulesBanner(bool) { }

void TMainForm::SwitchServiceModeOff() { }

void TMainForm::LayoutWindow() { }

QWidget* TMainForm::ActiveTabForm() const
{
    return nullptr;
}

void TMainForm::ApplicationActivate() { }

void TMainForm::ApplicationDeactivate() { }

void TMainForm::DestroyWindowParts() { }

void TMainForm::AddWhatsNewTab()
{
    if (MainFormHooks().WhatsNew)
        MainFormHooks().WhatsNew();
}
