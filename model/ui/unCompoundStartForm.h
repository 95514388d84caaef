// The compaction prompt: asks whether to compact the database now,
// confirming itself about a minute later unless the user pays attention
// (a press on the form, its picture or its text, or "Дополнительно",
// which also shows the three options). The countdown is
// TCompoundStartCountdown's; the form drives it with its timer tm1.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "model/unCompoundStartCountdown.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TUserWinButton;

class TCompoundStartForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TCompoundStartForm(QWidget* AParent = nullptr);

    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    QLabel* im1 = nullptr;
    QLabel* lb3 = nullptr;
    QTimer* tm1 = nullptr;
    TUserWinButton* btMore = nullptr;
    QCheckBox* cbForceSaveAllDataFiles = nullptr;
    QCheckBox* cbKeepLastTransactions = nullptr;
    QCheckBox* cbAcceptFutureTransactions = nullptr;

    TCompoundStartCountdown& Countdown() { return FCountdown; }
    int Second() const { return FCountdown.Second(); }

    // Stops the countdown for good.
    void StopCountdown() { FCountdown.Stop(); }
    // "Дополнительно": stops the countdown, hides itself, shows the options.
    void btMoreClick();

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TCompoundStartCountdown FCountdown;
};

// Shows the prompt; True when it closed with OK, the two choices then
// copied back. The option to keep the last transactions is enabled only
// when AKeepLastDisabled is False. In a run without a display (NoDisplay)
// nothing is shown: the prompt is logged and confirms at once, the
// choices as they are.
bool CompoundStartFormExecute(
    bool AKeepLastDisabled, bool& AForceSaveAllDataFiles, bool& AAcceptFutureTransactions);

// Installs the prompt into the compaction's hooks (the program's start-up
// calls it).
void InstallCompoundStartForm();
