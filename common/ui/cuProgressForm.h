// The progress window of TProgress (common/cuProgress.h): a small modeless
// window with a centred label and a progress bar, built in code.
//
// User interface thread only.
#pragma once

#include "common/cuProgress.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QIcon;
class QLabel;
class QProgressBar;

class TProgressForm : public QWidget, public IProgressWindow
{
    Q_OBJECT
public:
    // The window of a run: owned by `owner` when given (centred on it),
    // else a top-level window centred on the screen. With poShowInTaskBar
    // it is always a top-level window of its own.
    TProgressForm(QWidget* owner, TProgressOptions options);
    // Closes the window: enables the windows disabled by ShowDisabling,
    // reactivates the window active before and restores the focus.
    ~TProgressForm() override;

    // Shows the window modeless, disables every other visible window of the
    // program and makes this the active window.
    void ShowDisabling();

    void SetCaption(const QString& caption) override;
    QString Text() const override;
    void SetText(const QString& text) override;
    void SetProgressBarMode(bool visible) override;
    int Max() const override { return FMax; }
    int Position() const override { return FPosition; }
    void SetBarPosition(int position, int max) override;

    TProgressOptions Options() const { return FOptions; }
    QLabel* Label() const { return FLabel; }
    QProgressBar* ProgressBar() const { return FProgressBar; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TProgressOptions FOptions;
    QLabel* FLabel = nullptr;
    QProgressBar* FProgressBar = nullptr;
    int FMax = 1;
    int FPosition = 0;
    QPointer<QWidget> FSavedActiveWindow;
    QPointer<QWidget> FSavedFocusWidget;
    QList<QPointer<QWidget>> FWindowList;
};

// Resolves the window icon of a run from its image list and index; the
// image-list owner installs it. Without one the window keeps its default icon.
using TProgressIconFunc = QIcon (*)(const TCustomImageList* images, int index);
void SetProgressIconFunc(TProgressIconFunc func);

// Installs the progress window factory (TProgressForm) for TProgress.
void InstallProgressWindow();
