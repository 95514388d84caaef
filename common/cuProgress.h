// The progress state of long operations on the user interface thread and
// the interface of the progress window that the user interface installs.
//
// A run is opened by TProgress::Show and closed by one TProgress::Hide. The
// operation reports with SetProgress or Ping; once the window is shown these
// pump the message loop, so the user can cancel: the first report after the
// window appears, then a report that comes at least 50 ms (the clock's
// ticks) after the last pump. A report that comes sooner only sets the
// window's numbers and text, so work may report every step; a cancel is
// heard at the next pump. The window appears only
// when the operation lasts: not before 200 ms have passed since Show and,
// without poShowImmediately, only while the operation is at most 30 % done.
// Without an installed window factory nothing is shown; the state and the
// cancelled flag still work, so headless code and tests run unchanged.
//
// Runs nest: an inner Show reuses the outer run (and its window), changes
// the caption and clears the status; the options of the outer run stay; only
// the outermost Hide closes the window and tells the user of a cancellation.
//
// Thread-safety: everything runs on the user interface thread, except Ping
// (answers true off that thread without touching anything) and Cancelled.
#pragma once

#include "common/cuTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

enum TProgressOption {
    poAllowCancel, // the user may cancel (Esc or the window's close button)
    poNoInformCancelled, // Hide does not tell the user that the operation was cancelled
    poShowInTaskBar, // the window gets its own task-bar button
    poShowImmediately, // the window may appear at any percentage once 200 ms have passed
};
using TProgressOptions = TSet<TProgressOption, 4>;

// The user interface's image list; opaque here, resolved by the window.
class TCustomImageList;

// The progress window as TProgress drives it (TProgressForm in the user
// interface). Destroying it closes the window: the windows it disabled are
// enabled again, the window active before it is reactivated when it still
// exists, and the focus is restored.
class IProgressWindow
{
public:
    virtual ~IProgressWindow() = default;
    // An empty caption gives the window's default caption.
    virtual void SetCaption(const QString& caption) = 0;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    // Shows or hides the bar (the label's bottom margin follows).
    virtual void SetProgressBarMode(bool visible) = 0;
    // The bar's range and value as last set, 1 and 0 before that.
    virtual int Max() const = 0;
    virtual int Position() const = 0;
    // Maximum AMax, bar value APosition + 1.
    virtual void SetBarPosition(int position, int max) = 0;
};

class TProgressData;

// Makes the progress window; installed by the user interface at start-up.
class IProgressWindowFactory
{
public:
    virtual ~IProgressWindowFactory() = default;
    // Shows the window of the run modeless, disables every other window of
    // the program and makes the window the focused one. Never throws.
    virtual std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData& data) = 0;
    // Processes pending events of the user interface thread, except the
    // user's input (mouse, keys, shortcuts, context menus, drag and drop) to any window
    // but the progress window, which is dropped: no command of the user runs
    // in the middle of the work that reports progress, while the progress
    // window's Cancel stays live. Deferred calls (common/cuDeferCall) that
    // fall due meanwhile wait until the pumping ends.
    virtual void ProcessMessages() = 0;
};

// Installs the factory (not owned); nullptr removes it.
void SetProgressWindowFactory(IProgressWindowFactory* factory);

// The state of the open progress run (one per process).
class TProgressData
{
public:
    QString Caption;
    TProgressOptions Options;
    const TCustomImageList* Images = nullptr; // not owned
    int CaptionImageIndex = -1;
    uint32_t SavedTickCount = 0;
    // nullptr until the window is shown. The window itself keeps what it
    // changed when it appeared (the active window, the focus, the windows it
    // disabled) and restores it when it is destroyed.
    std::unique_ptr<IProgressWindow> Form;
    // Nesting: 1 for the outermost run; the captions of the outer runs.
    int Depth = 1;
    QStringList OuterCaptions;
};

class TProgress
{
public:
    // Opens a run: a busy-cursor bracket, "cancelled" cleared (by the
    // outermost Show only), the run data with the current tick count. No
    // window yet.
    static void Show(const QString& caption = {}, TProgressOptions options = {},
        const TCustomImageList* images = nullptr, int captionImageIndex = -1);
    // Reports progress: nothing when max is 0 or position >= max; may show
    // the window (see the file comment); sets the bar and the label (the
    // status, else the percentage and "%") and processes pending messages
    // when the pump interval has passed (see the file comment).
    static void SetProgress(const QString& status, int position, int max);
    static void SetProgress(int position, int max);
    // Text only: shows the window at once, hides the bar, sets the label,
    // and processes pending messages as the other reports do.
    static void SetProgress(const QString& status);
    // On the user interface thread with a run open: processes pending
    // messages when the window is shown and the pump interval has passed,
    // and answers !Cancelled(). Anywhere
    // else: true.
    static bool Ping();
    // Stays set after Hide until the next outermost Show.
    static bool Cancelled();
    // A run is open.
    static bool Visible();
    // How many progress reports are processing pending messages right now:
    // above 0, whatever runs is a handler called from inside a long
    // operation (as from a nested event loop).
    static int PumpDepth();
    // Processes pending events as a progress report does, at once (no pump
    // interval; the next report counts from here): for code that
    // waits on the user interface thread while a run is open (a scan). The
    // user's input to other windows is held back and deferred calls wait
    // (see IProgressWindowFactory::ProcessMessages). Nothing without a
    // factory.
    static void ProcessMessages();
    // Closes the run (see the file comment). The outermost Hide tells the
    // user "Operation cancelled" when the run was cancelled, unless
    // poNoInformCancelled. Without an open run: logged, nothing else.
    static void Hide();

    // For the window's handlers: sets "cancelled" when a run is open and
    // its options allow cancelling. Answers whether it did.
    static bool RequestCancel();
    // The open run, nullptr when none.
    static const TProgressData* Data();
};

// Show in the constructor, Hide in the destructor (also during unwinding).
class TProgressRun
{
public:
    explicit TProgressRun(const QString& caption = {}, TProgressOptions options = {},
        const TCustomImageList* images = nullptr, int captionImageIndex = -1)
    {
        TProgress::Show(caption, options, images, captionImageIndex);
    }
    ~TProgressRun() { TProgress::Hide(); }
    TProgressRun(const TProgressRun&) = delete;
    TProgressRun& operator=(const TProgressRun&) = delete;
};
