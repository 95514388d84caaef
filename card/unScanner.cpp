/*
 * Scans pages through a SANE library loaded at run time and hands each page to the caller as a
 * QImage. One process-wide TScanner holds the resolved entry points, the chosen device, the owner
 * of the current scan and a busy flag. ScanPages loads the library, lets the user pick a device
 * and then options in two dialogs, opens the device, and runs a TScanWorker thread that reads
 * frames, turns them into images and queues them. While the user interface thread waits on the
 * worker, each event the worker posts makes DeliverPages pass the queued pages to the callback in
 * order. FreeScanner and SetScannerLibrary drop the object only while no scan runs.
 */
#include "card/unScanner.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/umGDIPlus.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <sane/sane.h>
#include <sane/saneopts.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

inline constexpr TLocalizedText SScanDeviceCaption { u"Select Scanner", u"Выбор сканера" };
inline constexpr TLocalizedText SScanNoLibrary { u"Cannot connect to the scanner driver",
    u"Не удается подключиться к драйверу сканера" };
inline constexpr TLocalizedText SScanNoDevice { u"No scanner driver is found", u"Не найден драйвер сканера" };
inline constexpr TLocalizedText SScanOptionsCaption { u"Scan", u"Сканирование" };
inline constexpr TLocalizedText SScanMode { u"Mode", u"Режим" };
inline constexpr TLocalizedText SScanResolution { u"Resolution, dpi", u"Разрешение, dpi" };
inline constexpr TLocalizedText SScanSource { u"Source", u"Источник" };
inline constexpr TLocalizedText SScanProgress { u"Scanning...", u"Сканирование..." };
inline constexpr TLocalizedText SScanPageTooLarge { u"The scanned page is too large",
    u"Отсканированная страница слишком велика" };
inline constexpr TLocalizedText SScanFailed { u"Scanning failed: %1", u"Ошибка сканирования: %1" };
inline constexpr TLocalizedText SScanShortLines { u"the scanner's lines of %1 bytes cannot hold %2 pixels",
    u"строки сканера в %1 байт не вмещают %2 точек" };
inline constexpr TLocalizedText SScanPlanesDiffer { u"the scanner's colour planes differ from the first one",
    u"цветовые плоскости сканера отличаются от первой" };

// Upper bound, in pixels or lines, for either side of a page; it is checked on the announced
// parameters and again on the lines actually read.
constexpr int MaxPageSide = 30000;
// At most 512 MiB of raw bytes per frame, both as announced (lines times bytes_per_line) and as
// accumulated while reading.
constexpr qint64 MaxPageBytes = qint64(512) * 1024 * 1024;

// True when a page of the lines read (or announced) makes a picture of no
// more pixels than any picture may have: its image takes a byte a pixel
// (grey) or four (colour), however few bits a pixel its lines take.
bool PagePixelsFit(const SANE_Parameters& AFrame, qint64 ALines)
{
    // An unknown height of -1 passes both tests, so only the lines actually read are limited. For
    // example, 3000 lines of 2500 pixels make 7.5 million pixels, which are compared with
    // kMaxFramePixels.
    return ALines <= MaxPageSide && ALines * AFrame.pixels_per_line <= kMaxFramePixels;
}

// SANE and its backends keep allocations of their own past sane_exit (and
// are unloaded by then): under the leak checker of a sanitizer build they
// are not ours to report. Allocations made on this thread while a scope
// lives are ignored by the checker; elsewhere this does nothing.
#if defined(__SANITIZE_ADDRESS__)
class TSaneAllocations
{
public:
    // Disabling is counted per thread, so nested scopes on one thread pair up; the destructor's
    // enable ends this scope's share.
    TSaneAllocations() { __lsan_disable(); }
    ~TSaneAllocations() { __lsan_enable(); }
    TSaneAllocations(const TSaneAllocations&) = delete;
    TSaneAllocations& operator=(const TSaneAllocations&) = delete;
};
#else
class TSaneAllocations
{
public:
    // user-provided, so that a scope of it does not count as an unused variable
    TSaneAllocations() { }
};
#endif

// The entry points of the library.
struct TSaneApi
{
    // Load fills each pointer through dlsym; all are null until then, and Load refuses the library
    // unless every one resolved.
    SANE_Status (*Init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
    void (*Exit)() = nullptr;
    SANE_Status (*GetDevices)(const SANE_Device***, SANE_Bool) = nullptr;
    SANE_Status (*Open)(SANE_String_Const, SANE_Handle*) = nullptr;
    void (*Close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor* (*GetOptionDescriptor)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*ControlOption)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
    SANE_Status (*GetParameters)(SANE_Handle, SANE_Parameters*) = nullptr;
    SANE_Status (*Start)(SANE_Handle) = nullptr;
    SANE_Status (*Read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
    void (*Cancel)(SANE_Handle) = nullptr;
    SANE_String_Const (*StrStatus)(SANE_Status) = nullptr;
};

class EScanError : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EScanError"); }
};

// The process-wide scanner object.
class TScanner
{
public:
    // Ends SANE and unloads the library when FreeScanner resets the object or the static pointer
    // is destroyed at exit.
    ~TScanner() { Unload(); }

    // Loads the library and starts SANE; False when the library is missing.
    bool Load()
    {
        // Once sane_init has succeeded, further calls return at once, so ScanPages can call this
        // on every scan.
        if (FInitialized)
            return true;
        TSaneAllocations scope;
        // An empty FLibraryName, the default, falls back to the usual soname; SetScannerLibrary
        // can name another library.
        const QString name = FLibraryName.isEmpty() ? QStringLiteral("libsane.so.1") : FLibraryName;
        // RTLD_NOW makes unresolved symbols of the library fail here rather than at a later call;
        // RTLD_LOCAL keeps its symbols out of the global namespace.
        FLibrary = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!FLibrary) {
            WriteLogWarning(QStringLiteral("Scanner.Load ") + QString::fromLocal8Bit(dlerror()));
            return false;
        }
        bool ok = true;
        // Casts the dlsym result to the exact pointer type of the field passed and folds any
        // missing symbol into ok, so all twelve names are tried before one check.
        auto resolve = [&](auto& AEntry, const char* AName) {
            AEntry = reinterpret_cast<std::remove_reference_t<decltype(AEntry)>>(dlsym(FLibrary, AName));
            ok = ok && AEntry;
        };
        resolve(Api.Init, "sane_init");
        resolve(Api.Exit, "sane_exit");
        resolve(Api.GetDevices, "sane_get_devices");
        resolve(Api.Open, "sane_open");
        resolve(Api.Close, "sane_close");
        resolve(Api.GetOptionDescriptor, "sane_get_option_descriptor");
        resolve(Api.ControlOption, "sane_control_option");
        resolve(Api.GetParameters, "sane_get_parameters");
        resolve(Api.Start, "sane_start");
        resolve(Api.Read, "sane_read");
        resolve(Api.Cancel, "sane_cancel");
        resolve(Api.StrStatus, "sane_strstatus");
        SANE_Int version = 0;
        // Init is called only when every symbol resolved; on any failure the library is closed
        // again, so a later Load starts from nothing.
        if (!ok || Api.Init(&version, nullptr) != SANE_STATUS_GOOD) {
            WriteLogWarning(QStringLiteral("Scanner.Load: not a usable SANE library"));
            dlclose(FLibrary);
            FLibrary = nullptr;
            return false;
        }
        FInitialized = true;
        return true;
    }

    // Calls sane_exit only after a successful sane_init and dlclose only on an open handle; both
    // fields are reset, so repeated calls do nothing more.
    void Unload()
    {
        TSaneAllocations scope;
        if (FInitialized)
            Api.Exit();
        FInitialized = false;
        if (FLibrary)
            dlclose(FLibrary);
        FLibrary = nullptr;
    }

    // Valid only after a successful Load, since StrStatus is null before.
    QString StatusText(SANE_Status AStatus) const { return QString::fromLocal8Bit(Api.StrStatus(AStatus)); }

    TSaneApi Api;
    // Library path set by SetScannerLibrary; empty means the default soname.
    QString FLibraryName;
    // SANE name of the last chosen device; while it is among the devices found, the device dialog
    // is skipped.
    QString FDevice;
    // Receiver of the current scan's pages; the QPointer turns null when that object is destroyed,
    // and DetachScannerPages clears it too.
    QPointer<QObject> FOwner;
    // True while ScanPages runs; it refuses nested scans and keeps FreeScanner from dropping the
    // object.
    bool FBusy = false;

private:
    void* FLibrary = nullptr;
    bool FInitialized = false;
};

std::unique_ptr<TScanner>& ScannerObject()
{
    // Created lazily by Scanner; callers that must not create it (ScannerDevice,
    // DetachScannerPages, FreeScanner) test this pointer instead.
    static std::unique_ptr<TScanner> scanner;
    return scanner;
}

TScanner& Scanner()
{
    if (!ScannerObject())
        ScannerObject() = std::make_unique<TScanner>();
    return *ScannerObject();
}

void ShowScanError(const QString& AText)
{
    ShowMessageBox(AText, GetLocalizedString(SError), MB_OK | MB_ICONERROR);
}

// The index of the option with that name, -1 when absent.
int FindOption(TScanner& AScanner, SANE_Handle AHandle, const char* AName)
{
    TSaneAllocations scope;
    SANE_Int count = 0;
    // Option 0 of a SANE device holds the option count, so the search starts at 1; the cap of 1000
    // bounds a bogus count.
    if (AScanner.Api.ControlOption(AHandle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (int i = 1; i < count && i < 1000; ++i) {
        const SANE_Option_Descriptor* option = AScanner.Api.GetOptionDescriptor(AHandle, i);
        // Only an option that is both active and settable counts, so an inactive one reads as
        // absent (-1).
        if (option && option->name && qstrcmp(option->name, AName) == 0 && SANE_OPTION_IS_ACTIVE(option->cap)
            && SANE_OPTION_IS_SETTABLE(option->cap))
            return i;
    }
    return -1;
}

QStringList StringChoices(const SANE_Option_Descriptor* AOption)
{
    QStringList list;
    // Only a string-list constraint yields choices; any other gives an empty list, and the caller
    // then disables the combo box. The list ends at its null entry or at 100 items.
    if (AOption->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* item = AOption->constraint.string_list;
             item && *item && list.size() < 100; ++item)
            list.append(QString::fromUtf8(*item));
    return list;
}

QList<int> ResolutionChoices(const SANE_Option_Descriptor* AOption)
{
    QList<int> list;
    const bool fixed = AOption->type == SANE_TYPE_FIXED;
    // FIXED values are unfixed and truncated to whole dpi; integer values are taken as they are.
    auto value = [fixed](SANE_Word AWord) { return fixed ? int(SANE_UNFIX(AWord)) : int(AWord); };
    if (AOption->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* words = AOption->constraint.word_list;
        // A word list holds its length in words[0], so entries run from 1 to words[0], at most 99
        // of them.
        for (int i = 1; words && i <= words[0] && i < 100; ++i)
            list.append(value(words[i]));
    } else if (AOption->constraint_type == SANE_CONSTRAINT_RANGE) {
        const int low = value(AOption->constraint.range->min);
        const int high = value(AOption->constraint.range->max);
        // A range yields only the common resolutions inside it; for example, 100..600 gives 100,
        // 150, 200, 300 and 600, and the range's step is not consulted.
        for (int dpi : { 50, 75, 100, 150, 200, 300, 600, 1200 })
            if (dpi >= low && dpi <= high)
                list.append(dpi);
    }
    return list;
}

// One frame's bytes as read.
struct TFrame
{
    // As returned by sane_get_parameters for this frame.
    SANE_Parameters Parameters {};
    // Raw bytes, cut to whole lines by ReadPages, so its size is a multiple of bytes_per_line.
    QByteArray Data;
};

// The sample at a pixel of a frame plane (channel 0 for one-channel frames).
inline int Sample(const TFrame& AFrame, int AX, int AY, int AChannel, int AChannels)
{
    const SANE_Parameters& p = AFrame.Parameters;
    const uchar* line
        = reinterpret_cast<const uchar*>(AFrame.Data.constData()) + qint64(AY) * p.bytes_per_line;
    // Example: in a 1-bit RGB frame, pixel 5 channel 2 is bit index 17, read from byte 2 at bit 7
    // - 1 = 6, counting from the most significant bit.
    const int index = AX * AChannels + AChannel;
    if (p.depth == 1) {
        const bool set = (line[index / 8] >> (7 - index % 8)) & 1;
        return set ? 0 : 255; // a set bit is black
    }
    if (p.depth == 16) {
        // Copied with memcpy because the line may be unaligned; the sample is read in host byte
        // order and only its high byte is kept.
        quint16 value;
        memcpy(&value, line + index * 2, 2);
        return value >> 8;
    }
    return line[index];
}

bool IsPlane(SANE_Frame AFormat)
{
    return AFormat == SANE_FRAME_RED || AFormat == SANE_FRAME_GREEN || AFormat == SANE_FRAME_BLUE;
}

// Refuses a frame whose description cannot be read safely: lines too short
// for their pixels at their depth (the backend, perhaps a remote one through
// the network backend, says both), or a colour plane that differs from the
// first plane of its page (AFirst; nullptr for the first frame).
void CheckFrame(const SANE_Parameters& AFrame, const SANE_Parameters* AFirst)
{
    const int channels = AFrame.format == SANE_FRAME_RGB ? 3 : 1;
    // Example: 2551 pixels of 1-bit grey need (2551 + 7) / 8 = 319 bytes, and an RGB line of 100
    // pixels at 16 bits needs 600.
    const qint64 bytes = (qint64(AFrame.pixels_per_line) * channels * AFrame.depth + 7) / 8;
    if (AFrame.bytes_per_line < bytes)
        throw EScanError(FormatLocalizedString(SScanShortLines,
            { QString::number(AFrame.bytes_per_line), QString::number(AFrame.pixels_per_line) }));
    // Each frame after the first must be a colour plane, like the first, with the same geometry,
    // so FramesToImage can read every plane with the first plane's width and line length.
    if (AFirst
        && (!IsPlane(AFirst->format) || !IsPlane(AFrame.format)
            || AFrame.pixels_per_line != AFirst->pixels_per_line
            || AFrame.bytes_per_line != AFirst->bytes_per_line || AFrame.depth != AFirst->depth
            || AFrame.lines != AFirst->lines))
        throw EScanError(GetLocalizedString(SScanPlanesDiffer));
}

// The page of the frames read (one frame, or red, green and blue), each
// passed by CheckFrame.
QImage FramesToImage(const std::vector<TFrame>& AFrames)
{
    if (AFrames.empty())
        return {};
    const SANE_Parameters& first = AFrames.front().Parameters;
    const int width = first.pixels_per_line;
    // Height comes from the bytes read, not from the announced lines, so a page of unknown height
    // (lines -1) gets its real height.
    const int height = int(AFrames.front().Data.size() / std::max(1, first.bytes_per_line));
    if (width <= 0 || height <= 0)
        return {};
    // Grey and RGB pages use only the first frame.
    if (first.format == SANE_FRAME_GRAY) {
        QImage image(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = uchar(Sample(AFrames.front(), x, y, 0, 1));
        }
        return image;
    }
    // Every format other than grey is built as RGB32; in an RGB frame the three samples of a pixel
    // sit side by side.
    QImage image(width, height, QImage::Format_RGB32);
    if (first.format == SANE_FRAME_RGB) {
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(Sample(AFrames.front(), x, y, 0, 3), Sample(AFrames.front(), x, y, 1, 3),
                    Sample(AFrames.front(), x, y, 2, 3));
        }
        return image;
    }
    // three-pass: one plane per colour, in any order
    const TFrame* planes[3] = { nullptr, nullptr, nullptr };
    for (const TFrame& frame : AFrames) {
        const int c = frame.Parameters.format == SANE_FRAME_RED ? 0
            : frame.Parameters.format == SANE_FRAME_GREEN       ? 1
            : frame.Parameters.format == SANE_FRAME_BLUE        ? 2
                                                                : -1;
        if (c >= 0)
            planes[c] = &frame;
    }
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int v[3] = { 0, 0, 0 };
            for (int c = 0; c < 3; ++c)
                if (planes[c]
                    && qint64(y + 1) * planes[c]->Parameters.bytes_per_line <= planes[c]->Data.size())
                    v[c] = Sample(*planes[c], x, y, 0, 1);
            out[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return image;
}

// Reads pages on its own thread. Each page read is queued under the
// hand-over lock and the receiver (on the user interface thread) is woken
// with an event; DeliverPages passes the queued pages on there. The count
// and the error are handed over under the same lock, the cancel flag is
// set anywhere.
class TScanWorker : public QThread
{
public:
    // AHandle must stay open while the thread runs; APage is called only where DeliverPages runs,
    // on the user interface thread.
    TScanWorker(
        TScanner& AScanner, SANE_Handle AHandle, bool AFeeder, std::function<void(const QImage&)> APage)
        : FScanner(AScanner)
        , FHandle(AHandle)
        , FFeeder(AFeeder)
        , FPage(std::move(APage))
    {
    }
    // Set on the user interface thread when the progress is cancelled or a page callback fails;
    // ReadPages tests it after each Start and each Read.
    std::atomic<bool> Cancelled { false };

    // User interface thread: passes on the pages queued so far, in order.
    void DeliverPages()
    {
        // Each page is taken out under the lock but passed on outside it, so the worker can queue
        // more while the callback runs; the loop ends when the queue is empty.
        for (;;) {
            QImage page;
            {
                std::lock_guard<std::mutex> lock(FLock);
                if (FQueued.empty())
                    return;
                page = std::move(FQueued.front());
                FQueued.pop_front();
            }
            FPage(page);
        }
    }
    // The pages read and the error that ended the reading (empty: none).
    int Pages() const
    {
        // Also called by the worker itself in ReadPages, hence the lock.
        std::lock_guard<std::mutex> lock(FLock);
        return FPages;
    }
    QString Error() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FError;
    }

protected:
    void run() override
    {
        QString error;
        // A cancel returns from ReadPages normally and leaves the error empty; any std::exception
        // ends the thread and keeps its message.
        try {
            ReadPages();
        } catch (const std::exception& E) {
            error = ExceptionMessage(E);
        }
        // The worker's last touch of this object, under the lock: whatever
        // the user interface thread reads under the lock after the wait
        // (and its freeing this object) comes after all the worker did.
        std::lock_guard<std::mutex> lock(FLock);
        FError = std::move(error);
    }

private:
    // Reads the pages until the last one (the feeder is empty), a cancel
    // or an error (raised).
    void ReadPages()
    {
        // The outer loop reads one page per pass; the inner loop reads one frame per pass, until
        // last_frame or three frames.
        for (;;) {
            std::vector<TFrame> frames;
            bool noDocs = false;
            for (;;) {
                const SANE_Status status = Start();
                // NO_DOCS before any frame of a later page means the feeder has run out, which
                // ends the scan normally; on the first page it falls through and is raised as an
                // error.
                if (status == SANE_STATUS_NO_DOCS && frames.empty() && Pages() > 0) {
                    noDocs = true;
                    break;
                }
                // A cancel, by status or by flag, leaves without an error and drops the frames of
                // the unfinished page.
                if (status == SANE_STATUS_CANCELLED || Cancelled)
                    return;
                if (status != SANE_STATUS_GOOD)
                    throw EScanError(FScanner.StatusText(status));
                TFrame frame;
                if (!GetParameters(frame.Parameters))
                    throw EScanError(FScanner.StatusText(SANE_STATUS_IO_ERROR));
                const SANE_Parameters& p = frame.Parameters;
                // An unknown height (-1) passes here; depths other than 1, 8 and 16 are refused
                // because Sample reads only those.
                if (p.pixels_per_line <= 0 || p.pixels_per_line > MaxPageSide || p.bytes_per_line <= 0
                    || p.lines > MaxPageSide || (p.depth != 1 && p.depth != 8 && p.depth != 16))
                    throw EScanError(GetLocalizedString(SScanPageTooLarge));
                CheckFrame(p, frames.empty() ? nullptr : &frames.front().Parameters);
                // The page's size the scanner announces is checked before its
                // memory is set aside.
                if (qint64(p.lines) * p.bytes_per_line > MaxPageBytes || !PagePixelsFit(p, p.lines))
                    throw EScanError(GetLocalizedString(SScanPageTooLarge));
                // Only a known height sets memory aside in advance; an unknown one grows by
                // appends.
                if (p.lines > 0)
                    frame.Data.reserve(qsizetype(qint64(p.lines) * p.bytes_per_line));
                // sane_read may return fewer bytes than the buffer holds on each call, even none.
                std::vector<SANE_Byte> buffer(65536);
                for (;;) {
                    SANE_Int length = 0;
                    const SANE_Status read = Read(buffer, length);
                    if (read == SANE_STATUS_EOF)
                        break;
                    if (read == SANE_STATUS_CANCELLED || Cancelled)
                        return;
                    if (read != SANE_STATUS_GOOD)
                        throw EScanError(FScanner.StatusText(read));
                    // a page of unknown height, or longer than announced
                    const qint64 size = frame.Data.size() + length;
                    // Example: with 7500 bytes a line and 22,000,000 bytes after this read, 2933
                    // whole lines are tested against the pixel limit before the bytes are
                    // appended.
                    if (size > MaxPageBytes || !PagePixelsFit(p, size / p.bytes_per_line))
                        throw EScanError(GetLocalizedString(SScanPageTooLarge));
                    frame.Data.append(reinterpret_cast<const char*>(buffer.data()), length);
                }
                // whole lines only
                frame.Data.truncate(frame.Data.size() - frame.Data.size() % p.bytes_per_line);
                const bool last = p.last_frame;
                frames.push_back(std::move(frame));
                // Three frames end the page even without last_frame, bounding three-pass colour.
                if (last || frames.size() >= 3)
                    break;
            }
            if (noDocs)
                break;
            // A page with no whole line gives a null image and is neither counted nor queued.
            QImage page = FramesToImage(frames);
            if (!page.isNull()) {
                {
                    std::lock_guard<std::mutex> lock(FLock);
                    ++FPages;
                    FQueued.push_back(std::move(page));
                }
                // The event is handled on FReceiver's thread, where customEvent calls
                // DeliverPages; Qt owns and deletes the posted event.
                QCoreApplication::postEvent(&FReceiver, new QEvent(QEvent::User));
            }
            // Without a feeder one page is read; with one, Start is called again until NO_DOCS.
            if (!FFeeder)
                break;
        }
    }

    // The calls into SANE (only their allocations are SANE's own).
    SANE_Status Start()
    {
        TSaneAllocations scope;
        return FScanner.Api.Start(FHandle);
    }
    bool GetParameters(SANE_Parameters& AParameters)
    {
        TSaneAllocations scope;
        return FScanner.Api.GetParameters(FHandle, &AParameters) == SANE_STATUS_GOOD;
    }
    SANE_Status Read(std::vector<SANE_Byte>& ABuffer, SANE_Int& ALength)
    {
        TSaneAllocations scope;
        return FScanner.Api.Read(FHandle, ABuffer.data(), SANE_Int(ABuffer.size()), &ALength);
    }

    // Lives on the user interface thread; its events deliver the pages.
    class TReceiver : public QObject
    {
    public:
        // Built with the worker and so lives on the thread that constructs it, the user interface
        // thread in ScanPages; its events are handled there.
        explicit TReceiver(TScanWorker& AWorker)
            : FWorker(AWorker)
        {
        }

    protected:
        // Each event drains the whole queue, so an event whose page an earlier one already took
        // finds nothing and returns.
        void customEvent(QEvent*) override { FWorker.DeliverPages(); }

    private:
        TScanWorker& FWorker;
    };

    TScanner& FScanner;
    SANE_Handle FHandle;
    bool FFeeder;
    std::function<void(const QImage&)> FPage;
    // Mutable so that the const getters can lock it.
    mutable std::mutex FLock;
    std::deque<QImage> FQueued;
    int FPages = 0;
    QString FError;
    // Declared last, so it is built after the fields DeliverPages uses and destroyed before them.
    TReceiver FReceiver { *this };
};

// Sets a string option (by name) when the device has it.
void SetStringOption(TScanner& AScanner, SANE_Handle AHandle, const char* AName, const QString& AValue)
{
    TSaneAllocations scope;
    const int index = FindOption(AScanner, AHandle, AName);
    // An absent option or an empty value (a combo box with no choices) leaves the device setting
    // alone.
    if (index < 0 || AValue.isEmpty())
        return;
    const SANE_Option_Descriptor* option = AScanner.Api.GetOptionDescriptor(AHandle, index);
    QByteArray value = AValue.toUtf8();
    // SANE reads a string option into a buffer of the option's full size, so the value is
    // zero-padded to that size, or to its own length plus the terminator when it is longer.
    value.resize(std::max<qsizetype>(value.size() + 1, option->size), '\0');
    AScanner.Api.ControlOption(AHandle, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Dialogs

namespace {

// OK and Cancel at the right of a row below the dialog's content.
void AddButtons(QDialog* ADialog, QVBoxLayout* ALayout, QPushButton*& AOK, QPushButton*& ACancel)
{
    auto* buttons = new QHBoxLayout;
    // The stretch pushes the buttons to the right of the row.
    buttons->addStretch(1);
    AddOKCancelButtons(ADialog, buttons, AOK, ACancel);
    ALayout->addLayout(buttons);
    QObject::connect(AOK, &QPushButton::clicked, ADialog, &QDialog::accept);
    QObject::connect(ACancel, &QPushButton::clicked, ADialog, &QDialog::reject);
}

} // namespace

TScanDeviceForm::TScanDeviceForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setWindowTitle(GetLocalizedString(SScanDeviceCaption));
    auto* layout = new QVBoxLayout(this);
    lbDevices = new QListWidget(this);
    layout->addWidget(lbDevices);
    AddButtons(this, layout, btOK, btCancel);
    // A double click accepts the current row just as OK does.
    connect(lbDevices, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(420, 260);
}

TScanOptionsForm::TScanOptionsForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setWindowTitle(GetLocalizedString(SScanOptionsCaption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbMode = new QComboBox(this);
    cbResolution = new QComboBox(this);
    cbSource = new QComboBox(this);
    form->addRow(GetLocalizedString(SScanMode), cbMode);
    form->addRow(GetLocalizedString(SScanResolution), cbResolution);
    form->addRow(GetLocalizedString(SScanSource), cbSource);
    layout->addLayout(form);
    AddButtons(this, layout, btOK, btCancel);
}

// ---------------------------------------------------------------------------

void SetScannerLibrary(const QString& ALibrary)
{
    // Freeing first makes the next Load open the new library; while a scan runs nothing is freed
    // and the name is stored on the running object, which is already loaded.
    FreeScanner();
    Scanner().FLibraryName = ALibrary;
}

QString ScannerDevice()
{
    // Answers without creating the scanner object.
    return ScannerObject() ? ScannerObject()->FDevice : QString();
}

void SetScannerDevice(const QString& AName)
{
    Scanner().FDevice = AName;
}

QString ScannerNoLibraryText()
{
    return GetLocalizedString(SScanNoLibrary);
}

QString ScannerNoDeviceText()
{
    return GetLocalizedString(SScanNoDevice);
}

// Returns true only when at least one page was read. It returns false when busy, when the library
// or every device is missing, on a cancelled dialog or on a failed open. An exception from APage
// is rethrown after the scan ends, and the device is closed while unwinding.
bool ScanPages(QObject* AOwner, const TScannerPageProc& APage)
{
    TScanner& scanner = Scanner();
    // Refuses a nested call, such as one made from a page callback while messages are processed
    // during the scan.
    if (scanner.FBusy)
        return false;
    if (!scanner.Load()) {
        ShowScanError(ScannerNoLibraryText());
        return false;
    }
    const SANE_Device** devices = nullptr;
    QStringList names;
    QStringList captions;
    {
        TSaneAllocations scope;
        // SANE_FALSE also asks for devices reached through the network; a failing call counts as
        // finding none.
        if (scanner.Api.GetDevices(&devices, SANE_FALSE) != SANE_STATUS_GOOD)
            devices = nullptr;
    }
    // At most 100 devices are offered; names and captions keep the same order, so a row maps back
    // to its name.
    for (int i = 0; devices && devices[i] && i < 100; ++i) {
        names.append(QString::fromUtf8(devices[i]->name));
        captions.append(QStringLiteral("%1 %2 (%3)")
                            .arg(QString::fromUtf8(devices[i]->vendor), QString::fromUtf8(devices[i]->model),
                                QString::fromUtf8(devices[i]->name)));
    }
    if (names.isEmpty()) {
        ShowScanError(ScannerNoDeviceText());
        return false;
    }
    // The dialog appears only when the remembered device is not among those found, as on the first
    // scan.
    if (!names.contains(scanner.FDevice)) {
        TScanDeviceForm form(QApplication::activeWindow());
        form.lbDevices->addItems(captions);
        form.lbDevices->setCurrentRow(0);
        if (form.exec() != QDialog::Accepted || form.lbDevices->currentRow() < 0)
            return false;
        scanner.FDevice = names.value(form.lbDevices->currentRow());
    }
    WriteLog(QStringLiteral("Scanner.Open ") + scanner.FDevice);
    SANE_Handle handle = nullptr;
    SANE_Status opened;
    {
        TSaneAllocations scope;
        // The temporary QByteArray lives to the end of the full expression, so the name stays
        // valid during the call.
        opened = scanner.Api.Open(scanner.FDevice.toUtf8().constData(), &handle);
    }
    if (opened != SANE_STATUS_GOOD) {
        ShowScanError(FormatLocalizedString(SScanFailed, { scanner.StatusText(opened) }));
        return false;
    }
    // Closes the device on every return or exception from here on; it is built only once the
    // handle is known to be open.
    struct TCloser
    {
        TScanner& Scanner;
        SANE_Handle Handle;
        ~TCloser()
        {
            TSaneAllocations scope;
            Scanner.Api.Close(Handle);
        }
    } closer { scanner, handle };

    // our options dialog
    TScanOptionsForm options(QApplication::activeWindow());
    const int mode = FindOption(scanner, handle, SANE_NAME_SCAN_MODE);
    const int resolution = FindOption(scanner, handle, SANE_NAME_SCAN_RESOLUTION);
    const int source = FindOption(scanner, handle, SANE_NAME_SCAN_SOURCE);
    if (mode >= 0)
        options.cbMode->addItems(StringChoices(scanner.Api.GetOptionDescriptor(handle, mode)));
    if (source >= 0)
        options.cbSource->addItems(StringChoices(scanner.Api.GetOptionDescriptor(handle, source)));
    if (resolution >= 0)
        for (int dpi : ResolutionChoices(scanner.Api.GetOptionDescriptor(handle, resolution)))
            options.cbResolution->addItem(QString::number(dpi), dpi);
    // 300 dpi is preselected when offered, else the first entry, since findData's -1 becomes 0.
    options.cbResolution->setCurrentIndex(std::max(0, options.cbResolution->findData(300)));
    options.cbMode->setEnabled(options.cbMode->count() > 0);
    options.cbResolution->setEnabled(options.cbResolution->count() > 0);
    options.cbSource->setEnabled(options.cbSource->count() > 0);
    if (options.exec() != QDialog::Accepted)
        return false;
    SetStringOption(scanner, handle, SANE_NAME_SCAN_MODE, options.cbMode->currentText());
    SetStringOption(scanner, handle, SANE_NAME_SCAN_SOURCE, options.cbSource->currentText());
    if (resolution >= 0 && options.cbResolution->currentIndex() >= 0) {
        const SANE_Option_Descriptor* option = scanner.Api.GetOptionDescriptor(handle, resolution);
        const int dpi = options.cbResolution->currentData().toInt();
        // For a FIXED option, 300 becomes SANE_FIX(300), that is 300 shifted left by 16 bits.
        SANE_Word word = option->type == SANE_TYPE_FIXED ? SANE_FIX(dpi) : SANE_Word(dpi);
        TSaneAllocations scope;
        scanner.Api.ControlOption(handle, resolution, SANE_ACTION_SET_VALUE, &word, nullptr);
    }
    const QString sourceText = options.cbSource->currentText();
    // The feeder is judged from the source's text, so a source named, say, "ADF Duplex" makes the
    // worker keep reading pages until NO_DOCS.
    const bool feeder = sourceText.contains(QStringLiteral("ADF"), Qt::CaseInsensitive)
        || sourceText.contains(QStringLiteral("Feeder"), Qt::CaseInsensitive);

    // Set before the worker starts, so the callback sees the owner and a nested call sees the busy
    // flag.
    scanner.FOwner = AOwner;
    scanner.FBusy = true;
    std::exception_ptr pageError;
    // Pointed at the worker's flag before start, and the callback runs only after start, so it
    // never dereferences null.
    std::atomic<bool>* cancelled = nullptr;
    // a page that cannot be stored ends the scan; its error is raised after
    TScanWorker worker(scanner, handle, feeder, [&](const QImage& APicture) {
        // pages still queued when the user cancelled are dropped
        if (!scanner.FOwner || pageError || *cancelled || TProgress::Cancelled())
            return;
        // A failing callback stops the scan: the flag ends ReadPages and sane_cancel interrupts a
        // read in progress.
        try {
            APage(APicture);
        } catch (...) {
            pageError = std::current_exception();
            *cancelled = true;
            scanner.Api.Cancel(handle);
        }
    });
    cancelled = &worker.Cancelled;
    {
        TProgressRun progress(GetLocalizedString(SScanProgress), { poAllowCancel, poNoInformCancelled });
        TProgress::SetProgress(GetLocalizedString(SScanProgress));
        worker.start();
        // Waits in 20 ms steps; between steps the progress is pinged and messages are processed,
        // which lets the posted page events run.
        while (!worker.wait(20)) {
            // A false Ping is taken as the user's cancel; testing the flag first makes the cancel
            // happen only once.
            if (!TProgress::Ping() && !worker.Cancelled) {
                TSaneAllocations scope;
                worker.Cancelled = true;
                scanner.Api.Cancel(handle);
            }
            TProgress::ProcessMessages();
        }
        // the pages still queued
        worker.DeliverPages();
    }
    {
        TSaneAllocations scope;
        // sane_cancel ends the device's current operation after every scan, before the closer
        // closes the handle.
        scanner.Api.Cancel(handle);
    }
    scanner.FBusy = false;
    scanner.FOwner = nullptr;
    WriteLog(QStringLiteral("Scanner.Pages %1").arg(worker.Pages()));
    // A callback error is raised in preference to the worker's error, which is then not shown.
    if (pageError)
        std::rethrow_exception(pageError);
    // The error of a cancelled scan is not shown.
    if (!worker.Error().isEmpty() && !worker.Cancelled)
        ShowScanError(FormatLocalizedString(SScanFailed, { worker.Error() }));
    return worker.Pages() > 0;
}

void DetachScannerPages(QObject* AOwner)
{
    // Lets an owner that is going away stop receiving pages: the callback drops them once FOwner
    // is null.
    if (ScannerObject() && ScannerObject()->FOwner == AOwner)
        ScannerObject()->FOwner = nullptr;
}

void FreeScanner()
{
    // A running scan keeps its object; otherwise a custom library name survives the reset on a
    // fresh, unloaded object.
    if (ScannerObject() && !ScannerObject()->FBusy) {
        const QString library = ScannerObject()->FLibraryName;
        ScannerObject().reset();
        if (!library.isEmpty())
            Scanner().FLibraryName = library;
    }
}
