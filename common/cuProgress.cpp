#include "common/cuProgress.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace {

constexpr uint32_t kShowDelayMs = 200;
constexpr int kShowMaxPercent = 30;
constexpr int kMessageBoxWarning = 0x30; // MB_ICONWARNING | MB_OK
// The least time between two pumps of a report: a pump costs far more than
// the work between two reports, so work may report every step.
constexpr int64_t kPumpIntervalMs = 50;

IProgressWindowFactory* gFactory = nullptr;
std::unique_ptr<TProgressData> gData;
std::atomic<bool> gCancelled { false };
// How many ProcessMessages calls are running (they nest when a handler run
// from one reports progress itself).
int gPumpDepth = 0;
// When a report last pumped (the clock's ticks); none yet in this run.
bool gReportPumped = false;
int64_t gLastReportPump = 0;

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

uint32_t Tick32()
{
    return static_cast<uint32_t>(GetTickCount64());
}

void ProcessMessages()
{
    if (!gFactory)
        return;
    struct TPumping
    {
        TPumping() { ++gPumpDepth; }
        ~TPumping() { --gPumpDepth; }
    } pumping;
    gFactory->ProcessMessages();
}

// A report's pump: the first after the window shows, then once the pump
// interval has passed since the last. A report that comes sooner only
// leaves its numbers; a cancel is heard at the next pump.
void ReportProcessMessages()
{
    const int64_t now = GetTickCount64();
    if (gReportPumped && now - gLastReportPump < kPumpIntervalMs)
        return;
    gReportPumped = true;
    gLastReportPump = now;
    ProcessMessages();
}

// Shows the window of the open run once; false without a factory.
bool ShowForm()
{
    if (gData->Form)
        return true;
    if (!gFactory)
        return false;
    gData->Form = gFactory->CreateProgressWindow(*gData);
    return gData->Form != nullptr;
}

void SetFormText(const QString& text)
{
    if (gData->Form->Text() != text)
        gData->Form->SetText(text);
}

} // namespace

void SetProgressWindowFactory(IProgressWindowFactory* factory)
{
    gFactory = factory;
}

void TProgress::Show(
    const QString& caption, TProgressOptions options, const TCustomImageList* images, int captionImageIndex)
{
    BeginBusyCursor();
    if (gData) {
        // A nested run: the outer run, its options and its window stay.
        gData->OuterCaptions.append(gData->Caption);
        ++gData->Depth;
        gData->Caption = caption;
        if (gData->Form) {
            gData->Form->SetCaption(caption);
            gData->Form->SetText(QString());
        }
        return;
    }
    gCancelled.store(false);
    gReportPumped = false;
    auto data = std::make_unique<TProgressData>();
    data->Caption = caption;
    data->Options = options;
    data->Images = images;
    data->CaptionImageIndex = captionImageIndex;
    data->SavedTickCount = Tick32();
    gData = std::move(data);
}

void TProgress::SetProgress(const QString& status, int position, int max)
{
    if (!gData || max == 0 || position >= max)
        return;
    const int percent = MulDiv(position + 1, 100, max);
    if (!gData->Form) {
        const bool immediately = gData->Options.Contains(poShowImmediately);
        if (immediately || (percent <= kShowMaxPercent && position % 4 == 0)) {
            if (Tick32() - gData->SavedTickCount >= kShowDelayMs)
                ShowForm();
        }
    }
    if (!gData->Form)
        return;
    gData->Form->SetProgressBarMode(true);
    if (gData->Form->Position() != position || gData->Form->Max() != max)
        gData->Form->SetBarPosition(position, max);
    SetFormText(status.isEmpty() ? QString::number(percent) + QLatin1Char('%') : status);
    ReportProcessMessages();
}

void TProgress::SetProgress(int position, int max)
{
    SetProgress(QString(), position, max);
}

void TProgress::SetProgress(const QString& status)
{
    if (!gData || !ShowForm())
        return;
    gData->Form->SetProgressBarMode(false);
    SetFormText(status);
    ReportProcessMessages();
}

bool TProgress::Ping()
{
    if (!OnMainThread() || !gData)
        return true;
    if (gData->Form)
        ReportProcessMessages();
    return !gCancelled.load();
}

bool TProgress::Cancelled()
{
    return gCancelled.load();
}

bool TProgress::Visible()
{
    return OnMainThread() && gData != nullptr;
}

void TProgress::ProcessMessages()
{
    gReportPumped = true;
    gLastReportPump = GetTickCount64();
    ::ProcessMessages();
}

int TProgress::PumpDepth()
{
    return gPumpDepth;
}

bool TProgress::RequestCancel()
{
    if (!gData || !gData->Options.Contains(poAllowCancel))
        return false;
    gCancelled.store(true);
    return true;
}

const TProgressData* TProgress::Data()
{
    return gData.get();
}

void TProgress::Hide()
{
    if (!gData) {
        WriteLogError(QStringLiteral("Progress.Hide without Show"));
        return;
    }
    EndBusyCursor();
    if (gData->Depth > 1) {
        --gData->Depth;
        gData->Caption = gData->OuterCaptions.takeLast();
        if (gData->Form) {
            gData->Form->SetCaption(gData->Caption);
            gData->Form->SetText(QString());
        }
        return;
    }
    const TProgressOptions options = gData->Options;
    std::unique_ptr<TProgressData> data = std::move(gData);
    data->Form.reset(); // re-enables the other windows and restores the focus
    data.reset();
    if (!options.Contains(poNoInformCancelled) && gCancelled.load()) {
        try {
            ShowMessageBox(
                PickLocalizedString(SOperationCancelled), PickLocalizedString(SWarning), kMessageBoxWarning);
        } catch (const std::exception& e) {
            WriteLogError(QStringLiteral("Progress.Hide, ") + QString::fromUtf8(e.what()));
        }
    }
}
