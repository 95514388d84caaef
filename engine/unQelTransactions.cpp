#include "engine/unQelTransactions.h"

#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCommon.h"

#include <QBuffer>
#include <QDateTime>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace {

inline constexpr TLocalizedText SErrorReadFile { u"Error read %1 (%2 bytes)",
    u"Ошибка чтения %1 (размер файла %2 байт)" };
// The same of a file read aside before it was parsed: the number is the
// bytes read of it (as far as its data goes), not its size.
inline constexpr TLocalizedText SErrorReadFileRead { u"Error read %1 (%2 bytes read)",
    u"Ошибка чтения %1 (прочитано %2 байт)" };
inline constexpr TLocalizedText SFileGrewPastLimit { u"The file is larger than %1 bytes",
    u"Файл больше %1 байт" };
inline constexpr TLocalizedText SInvalidFileHeader { u"Invalid file header", u"Неверный заголовок файла" };
inline constexpr TLocalizedText SCantSaveFile { u"Can't save file",
    u"Не удается сохранить изменения. Возможные причины: недостаточно места на диске либо нет прав на запись "
    u"в "
    u"директорию." };
// A change file that could not be written: the file and the system's
// reason (never the temporary name it was written under).
inline constexpr TLocalizedText SChangeNotSaved { u"The change was not saved in the file %1: %2.",
    u"Изменение не сохранено в файл %1: %2." };
// The same with a reason that is a sentence of its own.
inline constexpr TLocalizedText SChangeNotSavedBecause { u"The change was not saved in the file %1.\n\n%2",
    u"Изменение не сохранено в файл %1.\n\n%2" };
inline constexpr TLocalizedText STransactionOfOtherDataBase {
    u"Error read %1: transaction file belongs to another database. Details: this database %2, transaction "
    u"belongs to %3",
    u"Ошибка чтения %1: транзакция принадлежит другой базе данных. Подробности: рабочая база данных %2, "
    u"транзакция для базы данных %3"
};
inline constexpr TLocalizedText STransactionTooLarge {
    u"The changes make %1 bytes of text, more than the %2 bytes a transaction file may hold. Nothing was "
    u"saved.",
    u"Изменения занимают %1 байт текста, больше предела файла транзакции (%2 байт). Ничего не сохранено."
};

inline constexpr TLocalizedText STransactionTooCostly {
    u"The changes make records that would take %1 bytes of memory when read, after %2 characters of text, "
    u"more than the %3 bytes a reader allows for that text. Nothing was saved.",
    u"Изменения содержат записи, которые при чтении займут %1 байт памяти после %2 символов текста, больше "
    u"предела для такого текста (%3 байт). Ничего не сохранено."
};

inline constexpr TLocalizedText SRecordTooLarge {
    u"The changes make %1 characters of text in one record, more than the %2 characters a file may hold in "
    u"one record. Nothing was saved.",
    u"Изменения занимают %1 символов текста в одной записи, больше предела записи в файле (%2 символов). "
    u"Ничего не сохранено."
};

std::atomic<int64_t>& TransactionBoundSetting()
{
    static std::atomic<int64_t> bound { TransactionFileMaxSize };
    return bound;
}

// Passes written bytes on up to a bound and, past it, only counts them: the
// whole size is known without writing on a text that will be refused.
class TBoundedOutput final : public QIODevice
{
public:
    TBoundedOutput(QIODevice& ATarget, int64_t AMaxSize)
        : FTarget(ATarget)
        , FMaxSize(AMaxSize)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    // Bytes written, kept or not.
    int64_t Total() const { return FTotal; }
    bool Exceeded() const { return FExceeded; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* AData, qint64 ALength) override
    {
        FTotal += ALength;
        if (!FExceeded && FMaxSize > 0 && FTotal > FMaxSize)
            FExceeded = true;
        if (FExceeded)
            return ALength;
        return FTarget.write(AData, ALength) == ALength ? ALength : -1;
    }

private:
    QIODevice& FTarget;
    int64_t FMaxSize;
    int64_t FTotal = 0;
    bool FExceeded = false;
};

[[noreturn]] void RaiseTooLarge(int64_t ASize, int64_t AMaxSize)
{
    throw EInOutError(
        FormatLocalizedString(STransactionTooLarge, { QString::number(ASize), QString::number(AMaxSize) }));
}

// Runs AWrite, which writes knots to a knot file's text; a step the
// readers would refuse (EKnotStepTooLong) is reported as the system's text.
template <class TWrite> void WriteKnotText(TWrite AWrite)
{
    try {
        AWrite();
    } catch (const EKnotStepTooLong& E) {
        throw EInOutError(FormatLocalizedString(
            SRecordTooLarge, { QString::number(E.Length()), QString::number(E.Bound()) }));
    }
}

QString FileNameOnly(const QString& AFileName)
{
    return AFileName.mid(AFileName.lastIndexOf(u'/') + 1);
}

bool RunsSilently()
{
    const TApplicationSession* session = ApplicationSession();
    return session && session->Silent();
}

// A thread's spare piece buffer: a knot file read after another on the same
// thread takes the buffer the last one left, so a run of small files (a
// replay) does not set up and free a buffer for each. A reading nested in
// another finds the slot empty and makes its own.
class TSparePieceBuffer
{
public:
    TSparePieceBuffer() { FBuffer.swap(Slot()); }
    ~TSparePieceBuffer()
    {
        QByteArray& slot = Slot();
        // A piece of a large file is kept no longer than its reading.
        if (slot.isNull() && FBuffer.capacity() <= kKeptCapacity)
            slot.swap(FBuffer);
    }
    TSparePieceBuffer(const TSparePieceBuffer&) = delete;
    TSparePieceBuffer& operator=(const TSparePieceBuffer&) = delete;
    QByteArray& operator*() { return FBuffer; }

private:
    static constexpr qsizetype kKeptCapacity = 64 * 1024;
    static QByteArray& Slot()
    {
        thread_local QByteArray spare;
        return spare;
    }
    QByteArray FBuffer;
};

// The inflated bytes a larger knot file's text is taken in (a multiple of
// them at a time): what the knot reader asks for at a time.
constexpr qsizetype kTextPiece = 256 * 1024;

// The pieces of kTextPiece bytes a reader asking for AMax code units gets.
qsizetype PiecesFor(qsizetype AMax)
{
    return std::max<qsizetype>(1, (AMax + kTextPiece - 1) / kTextPiece);
}

// The compressed text of a knot file with a marker: the whole file held (a
// small one, read at once), or the file open just after its marker and read
// a piece at a time as its text is inflated, so that a stream broken early
// is refused without the rest of the file being read.
struct TMarkedFile
{
    QString FileName;
    // The folder held open the file is read in by its name (else by path).
    TOpenFolder* Folder = nullptr;
    int32_t Marker = 0;
    // The file's size.
    int64_t Size = 0;
    // The whole file, when it is held.
    QByteArray Bytes;
    // Else the file, read from just after its marker.
    std::unique_ptr<TSequentialFile> File;

    int64_t StreamSize() const { return Size - 4; }
};

// A file of a knot reading: by its path (the file system installed), or,
// given the folder held open that it lies in, in that folder by its name
// (no link followed, only a regular file).
QByteArray ReadWholeFile(TOpenFolder* AFolder, const QString& AFileName, int64_t AMaxSize)
{
    return AFolder ? AFolder->ReadFile(TFileSystem::FileNameOf(AFileName), AMaxSize)
                   : DefaultFileSystem().ReadFile(AFileName, AMaxSize);
}

std::unique_ptr<TSequentialFile> OpenSequentialFile(TOpenFolder* AFolder, const QString& AFileName)
{
    return AFolder ? AFolder->NewSequentialFile(TFileSystem::FileNameOf(AFileName))
                   : DefaultFileSystem().NewSequentialFile(AFileName);
}

// The marker: the file's first 4 bytes (EStreamError when it is shorter).
int32_t ReadMarker(TSequentialFile& AFile)
{
    char first[4];
    int64_t got = 0;
    while (got < 4) {
        const int64_t n = AFile.Read(first + got, 4 - got);
        if (n <= 0)
            throw EStreamError(QStringLiteral("Stream read error"));
        got += n;
    }
    return qFromLittleEndian<int32_t>(first);
}

TInflater::TInput FileInput(TSequentialFile& AFile)
{
    return [&AFile](char* AData, qsizetype AMax) { return qsizetype(AFile.Read(AData, AMax)); };
}

// The text of a knot file's zlib stream (after the marker), inflated and
// decoded piece by piece as a reader asks for it. A bounded file is
// measured first: one above its bound is refused before any of its text is
// kept (a file not held is read twice then, the first time only to measure).
class TInflatedText
{
public:
    TInflatedText(TMarkedFile& AFile, int64_t AMaxSize)
        : FStreamSize(AFile.StreamSize())
    {
        Measure(AFile, AMaxSize);
        if (AFile.File)
            FInflater.emplace(FileInput(*AFile.File), AMaxSize);
        else
            FInflater.emplace(QByteArrayView(AFile.Bytes).sliced(4), AMaxSize);
    }
    TInflatedText(const TInflatedText&) = delete;
    TInflatedText& operator=(const TInflatedText&) = delete;
    // Runs before each piece after the first with the compressed bytes
    // inflated so far and the compressed size.
    std::function<void(int64_t ADone, int64_t ASize)> OnPiece;

    // The compressed bytes inflated so far.
    int64_t Consumed() const { return FInflater->Consumed(); }

    TKnotTextSource Source()
    {
        return [this](QString& AText, qsizetype AMax) {
            TInflater& inflater = *FInflater;
            if (OnPiece && inflater.Consumed() > 0)
                OnPiece(inflater.Consumed(), FStreamSize);
            // A small file's text needs no piece of the reader's full size.
            // A larger one's is inflated in whole pieces of kTextPiece bytes,
            // so that where its pieces end, and at which one a failure is
            // met, does not depend on whether it is inflated here or ahead on
            // a thread (TInflatedTextAhead).
            const qsizetype piece
                = std::clamp<qsizetype>(FStreamSize * 8, 4096, std::max<qsizetype>(AMax, 4096));
            QByteArray& buffer = *FBuffer;
            if (FStreamSize * 8 < kTextPiece)
                buffer.resize(std::min(piece, AMax));
            else
                buffer.resize(PiecesFor(AMax) * kTextPiece);
            const qsizetype got = inflater.Read(buffer.data(), buffer.size());
            FPieces.Append(QByteArrayView(buffer.constData(), got), inflater.AtEnd(), AText);
            return !inflater.AtEnd();
        };
    }

private:
    // Deflate gives at most 258 bytes for two bits (a match of the longest
    // length at distance 1, each code one bit long): a stream short enough
    // cannot pass the bound and is not measured.
    static constexpr int64_t kDeflateMaxRatio = 1032;
    static void Measure(const TMarkedFile& AFile, int64_t AMaxSize)
    {
        if (AMaxSize >= KnotFileMaxSize || (AFile.StreamSize() + 1) * kDeflateMaxRatio <= AMaxSize)
            return;
        if (!AFile.File) {
            InflatedSize(QByteArrayView(AFile.Bytes).sliced(4), AMaxSize);
            return;
        }
        std::unique_ptr<TSequentialFile> file = OpenSequentialFile(AFile.Folder, AFile.FileName);
        ReadMarker(*file);
        InflatedSize(FileInput(*file), AMaxSize);
    }

    const int64_t FStreamSize;
    std::optional<TInflater> FInflater;
    TTextPieces FPieces;
    TSparePieceBuffer FBuffer;
};

// The text of a large table file, read, inflated and decoded on a thread of
// its own a few pieces ahead of the reader, which parses meanwhile. The
// thread works only on the file (which must outlive this: from its start
// the thread alone reads it) and on a few pieces of text of its own, handed
// to the reader and given back for reuse.
// The reader gets the same text in the same calls as TInflatedText gives (a
// call for AMax code units takes PiecesFor(AMax) pieces, the bytes
// TInflatedText inflates for it), the same OnPiece calls on its own thread,
// and a failure of the inflating or decoding at the call where
// TInflatedText would have raised it.
// Destroying it (also while the reader leaves by an exception) stops the
// thread and joins it.
class TInflatedTextAhead
{
public:
    TInflatedTextAhead(TMarkedFile& AFile, int64_t AMaxSize)
        : FFile(AFile)
        , FMaxSize(AMaxSize)
        , FSize(AFile.StreamSize())
    {
        for (TPiece& piece : FPieces)
            FFree.push_back(&piece);
        FThread = std::thread([this] { Run(); });
    }
    ~TInflatedTextAhead()
    {
        {
            std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FFreed.notify_one();
        FThread.join();
    }
    TInflatedTextAhead(const TInflatedTextAhead&) = delete;
    TInflatedTextAhead& operator=(const TInflatedTextAhead&) = delete;

    // As TInflatedText::OnPiece.
    std::function<void(int64_t ADone, int64_t ASize)> OnPiece;

    TKnotTextSource Source()
    {
        return [this](QString& AText, qsizetype AMax) {
            const qsizetype start = AText.size();
            const qsizetype count = PiecesFor(AMax);
            bool more = true;
            for (qsizetype i = 0; i < count && more; ++i) {
                TPiece* piece = TakeReady();
                if (i == 0 && OnPiece && piece->DoneBefore > 0)
                    OnPiece(piece->DoneBefore, FSize);
                if (piece->Error) {
                    // TInflatedText raises before any of the call's text.
                    AText.truncate(start);
                    std::rethrow_exception(piece->Error);
                }
                // Copied, never shared: the piece's memory goes back for reuse.
                AText.append(piece->Text.constData(), piece->Text.size());
                more = piece->More;
                GiveBack(piece);
            }
            return more;
        };
    }

private:
    struct TPiece
    {
        QString Text;
        bool More = false;
        std::exception_ptr Error;
        // The compressed bytes inflated before this piece.
        int64_t DoneBefore = 0;
    };

    void Run()
    {
        TPiece* piece = TakeFree();
        if (!piece)
            return;
        try {
            TInflatedText text(FFile, FMaxSize);
            const TKnotTextSource source = text.Source();
            for (;;) {
                piece->Text.resize(0); // keeps its memory
                piece->DoneBefore = text.Consumed();
                piece->More = source(piece->Text, kTextPiece);
                const bool more = piece->More;
                Publish(std::exchange(piece, nullptr));
                if (!more || !(piece = TakeFree()))
                    return;
            }
        } catch (...) {
            if (!piece && !(piece = TakeFree()))
                return;
            piece->Text.resize(0);
            piece->More = false;
            piece->Error = std::current_exception();
            Publish(piece);
        }
    }
    // A piece to fill, or null once stopped.
    TPiece* TakeFree() { return Take(FFree, FFreed, true); }
    void Publish(TPiece* APiece) { Put(APiece, FReady, FFilled); }
    TPiece* TakeReady() { return Take(FReady, FFilled, false); }
    void GiveBack(TPiece* APiece) { Put(APiece, FFree, FFreed); }
    // The first piece of AQueue once there is one (with AStops null once
    // stopped).
    TPiece* Take(std::deque<TPiece*>& AQueue, std::condition_variable& AChanged, bool AStops)
    {
        std::unique_lock lock(FMutex);
        AChanged.wait(lock, [&] { return (AStops && FStopped) || !AQueue.empty(); });
        if (AStops && FStopped)
            return nullptr;
        TPiece* piece = AQueue.front();
        AQueue.pop_front();
        return piece;
    }
    void Put(TPiece* APiece, std::deque<TPiece*>& AQueue, std::condition_variable& AChanged)
    {
        {
            std::lock_guard lock(FMutex);
            AQueue.push_back(APiece);
        }
        AChanged.notify_one();
    }

    TMarkedFile& FFile;
    const int64_t FMaxSize;
    const int64_t FSize;
    // One piece ready while the next is filled: the reader gives a piece
    // back as soon as it has copied its text.
    std::array<TPiece, 2> FPieces;
    std::mutex FMutex;
    std::condition_variable FFreed;
    std::condition_variable FFilled;
    std::deque<TPiece*> FFree;
    std::deque<TPiece*> FReady;
    bool FStopped = false;
    std::thread FThread;
};

// The text of a knot file without a marker (plain UTF-8, with or without a
// byte-order mark), read and decoded piece by piece from the file as a
// reader asks for it, after the first ABytes bytes already read.
class TPlainFileText
{
public:
    TPlainFileText(TSequentialFile& AFile, QByteArray AFirst, int64_t ASize, int64_t AMaxSize)
        : FFile(AFile)
        , FFirst(std::move(AFirst))
        , FRead(FFirst.size())
        , FSize(ASize)
        , FMaxSize(AMaxSize)
        , FPieces(TTextEncoding::teUtf8)
    {
    }
    TPlainFileText(const TPlainFileText&) = delete;
    TPlainFileText& operator=(const TPlainFileText&) = delete;
    // Runs before each piece after the first with the bytes read so far
    // and the file's size.
    std::function<void(int64_t ADone, int64_t ASize)> OnPiece;

    TKnotTextSource Source()
    {
        return [this](QString& AText, qsizetype AMax) {
            if (!FFirst.isEmpty()) {
                // The bytes the marker was looked for in come first.
                FPieces.Append(FFirst, false, AText);
                FFirst = QByteArray();
            }
            if (FEnded)
                return false;
            if (OnPiece && FPiecesRead++ > 0)
                OnPiece(FRead, FSize);
            QByteArray& buffer = *FBuffer;
            buffer.resize(std::clamp<qsizetype>(AMax, 4096, kTextPiece));
            const int64_t got = FFile.Read(buffer.data(), buffer.size());
            FRead += got;
            if (FRead > FMaxSize)
                throw EInOutError(FormatPickedString(SFileGrewPastLimit, { QString::number(FMaxSize) }));
            FEnded = got == 0;
            FPieces.Append(QByteArrayView(buffer.constData(), qsizetype(got)), FEnded, AText);
            return !FEnded;
        };
    }

private:
    TSequentialFile& FFile;
    QByteArray FFirst;
    int64_t FRead;
    const int64_t FSize;
    const int64_t FMaxSize;
    bool FEnded = false;
    int FPiecesRead = 0;
    TTextPieces FPieces;
    TSparePieceBuffer FBuffer;
};

// Compressed table files from this size on are inflated ahead on a thread
// of their own. Below it the thread costs more than it saves (measured: a
// table file of 70 KB under a replay took longer with it), or saves too
// little for the two pieces of text it holds (700 KB, 10,000 records).
constexpr int64_t kInflateAheadFrom = 1024 * 1024;

std::atomic<int64_t>& InflateAheadFrom()
{
    static std::atomic<int64_t> from { 0 };
    return from;
}

// Whether a file of ABytes compressed bytes is worth a thread inflating ahead.
bool InflatesAhead(int64_t ABytes)
{
    const int64_t from = InflateAheadFrom().load(std::memory_order_relaxed);
    if (from > 0)
        return ABytes >= from;
    static const bool cores = std::thread::hardware_concurrency() > 1;
    return cores && ABytes >= kInflateAheadFrom;
}

// The allowances set for tests beside the text and the file's bytes (0:
// the constants).
std::atomic<int64_t> GCostAllowance { 0 };
std::atomic<int64_t> GCostFileAllowance { 0 };
std::atomic<int64_t> GCostPerFileByte { 0 };

// The allowances in force (SetKnotFileCostAllowance).
int64_t CostAllowance()
{
    const int64_t allowance = GCostAllowance.load(std::memory_order_relaxed);
    return allowance > 0 ? allowance : KnotFileCostAllowance;
}
int64_t CostFileAllowance()
{
    const int64_t allowance = GCostFileAllowance.load(std::memory_order_relaxed);
    return allowance > 0 ? allowance : KnotFileCostFileAllowance;
}
int64_t CostPerFileByte()
{
    const int64_t bytes = GCostPerFileByte.load(std::memory_order_relaxed);
    return bytes > 0 ? bytes : KnotFileCostPerFileByte;
}

// What a reading thread of a read-ahead is to do when its file would take
// what is held past the budget.
enum class TReadTurn {
    rtWait, // for the owning thread to take files before this one
    rtLeave, // the owning thread takes this file next: it reads it
    rtCancelled, // the read-ahead is being dropped
};

// A reading thread of a read-ahead, as the reading budget sees it.
struct TReadingThread
{
    // The read-ahead's reading threads: a file read on one may take the
    // budget's part for each of them at most.
    int Threads = 1;
    // Asked under the budget's lock.
    std::function<TReadTurn()> Turn;
};

// Raised out of a reading thread's reading that leaves its file to the
// owning thread.
struct TLeftToTheOwner
{
};

} // namespace

// The shares' bytes, for the budget below.
struct TKnotReadShareAccess
{
    static int64_t& Bytes(TKnotReadShare& AShare) { return AShare.FBytes; }
};

namespace {

// The memory budget of all knot files read at once (KnotReadBudget).
// The lock is the standard library's, whose hand-overs ThreadSanitizer sees.
class TReadBudget
{
public:
    static TReadBudget& Instance()
    {
        static TReadBudget budget;
        return budget;
    }
    int64_t Limit() const { return FLimit.load(std::memory_order_relaxed); }
    void SetLimit(int64_t ABytes)
    {
        FLimit.store(ABytes > 0 ? ABytes : KnotReadBudget, std::memory_order_relaxed);
        Change([] {});
    }
    // The step shares grow by: a few reservations for a file that is held
    // long, no more than a small part of the budget each.
    int64_t Step() const { return std::clamp<int64_t>(Limit() / 64, 4096, int64_t(1) << 20); }
    // Raises AShare to ABytes. A reading thread of a read-ahead (AThread)
    // never takes what is held past the budget, nor more than its part of
    // it for one file: past its part it raises TLeftToTheOwner; past the
    // budget it waits while the owning thread has files to take before its
    // own, and raises TLeftToTheOwner when the owner takes this file next
    // (so the owner never waits for the budget). Once the read-ahead is
    // cancelled it raises an Exception.
    void Raise(TKnotReadShare& AShare, int64_t ABytes, const TReadingThread* AThread)
    {
        int64_t& bytes = TKnotReadShareAccess::Bytes(AShare);
        if (AThread && ABytes > Limit() / std::max(AThread->Threads, 1))
            throw TLeftToTheOwner {};
        std::unique_lock lock(FMutex);
        if (ABytes <= bytes)
            return;
        while (AThread && FHeld + (ABytes - bytes) > Limit()) {
            const TReadTurn turn = AThread->Turn();
            if (turn == TReadTurn::rtCancelled)
                throw Exception(QStringLiteral("The reading was cancelled"));
            if (turn == TReadTurn::rtLeave)
                throw TLeftToTheOwner {};
            FChanged.wait(lock);
        }
        FHeld += ABytes - bytes;
        bytes = ABytes;
        FPeak = std::max(FPeak, FHeld);
    }
    // Lowers AShare to ABytes (0: gives it back).
    void Lower(TKnotReadShare& AShare, int64_t ABytes)
    {
        int64_t& bytes = TKnotReadShareAccess::Bytes(AShare);
        if (ABytes >= bytes)
            return;
        Change([&] {
            FHeld -= bytes - std::max<int64_t>(ABytes, 0);
            bytes = std::max<int64_t>(ABytes, 0);
        });
    }
    // Runs AChange under the lock, then wakes the waiting readers.
    template <class TChange> void Change(TChange AChange)
    {
        {
            std::lock_guard lock(FMutex);
            AChange();
        }
        FChanged.notify_all();
    }
    int64_t Held()
    {
        std::lock_guard lock(FMutex);
        return FHeld;
    }
    int64_t TakePeak()
    {
        std::lock_guard lock(FMutex);
        return std::exchange(FPeak, FHeld);
    }

private:
    std::atomic<int64_t> FLimit { KnotReadBudget };
    std::mutex FMutex;
    std::condition_variable FChanged;
    int64_t FHeld = 0;
    int64_t FPeak = 0;
};

// The pool a file's reading may draw on beside its allowance by bytes
// (SetKnotFileCostPool).
class TCostPool
{
public:
    static TCostPool& Instance()
    {
        static TCostPool pool;
        return pool;
    }
    void Set(int64_t ABytes, int64_t AReach)
    {
        std::lock_guard lock(FMutex);
        FSize = ABytes > 0 ? ABytes : KnotFileCostSharedPool;
        FReach = std::max<int64_t>(AReach, 0);
    }
    // The most one file may draw: as set, else the reach of old, over an
    // allowance lowered for tests lowered with it.
    int64_t Reach()
    {
        std::lock_guard lock(FMutex);
        return FReach > 0 ? FReach : KnotFileCostPoolReach / KnotFileCostFileAllowance * CostFileAllowance();
    }
    // Draws ABytes if the pool has them left (true), else nothing.
    bool Draw(int64_t ABytes)
    {
        std::lock_guard lock(FMutex);
        if (FDrawn + ABytes > FSize)
            return false;
        FDrawn += ABytes;
        return true;
    }
    void Give(int64_t ABytes)
    {
        std::lock_guard lock(FMutex);
        FDrawn -= ABytes;
    }
    int64_t Drawn()
    {
        std::lock_guard lock(FMutex);
        return FDrawn;
    }

private:
    std::mutex FMutex;
    int64_t FSize = KnotFileCostSharedPool;
    int64_t FReach = 0;
    int64_t FDrawn = 0;
};

} // namespace

// The draws' bytes, for the cost bound below.
struct TKnotPoolDrawAccess
{
    static int64_t& Bytes(TKnotPoolDraw& ADraw) { return ADraw.FBytes; }
};

namespace {

// The cost bound of one knot file's reading (KnotFileCostPerCodeUnit and
// KnotFileCostPerFileByte), its bytes held against the reading budget in
// AShare (a share of its own when null, given back with it): the share
// grows as the document does (on a reading thread of a read-ahead,
// AThread, as TReadBudget::Raise lets it), and Done lowers it to what the
// document holds at the end.
class TFileCostBound
{
public:
    TFileCostBound(int64_t AFileSize, TKnotReadShare* AShare, const TReadingThread* AThread,
        TKnotPoolDraw* APoolDraw = nullptr)
        : FShare(AShare ? *AShare : FOwnShare)
        , FPoolDraw(APoolDraw ? *APoolDraw : FOwnPoolDraw)
    {
        // The document read into is emptied first: what it drew goes back.
        FPoolDraw.Release();
        Bound.BytesPerCodeUnit = KnotFileCostPerCodeUnit;
        Bound.Allowance = CostAllowance();
        FBytesPerFileByte = CostPerFileByte();
        Bound.MaxBytes = FBytesPerFileByte * std::max<int64_t>(AFileSize, 0) + CostFileAllowance();
        FBase = Bound.MaxBytes;
        FFileSize = AFileSize;
        // Past the allowance by bytes the reading draws on the pool, in
        // steps of 1 MiB, up to its reach. Only the loading thread draws,
        // in the order it reads its files: a file that needs the pool is
        // left to it, so which file finds the pool held does not depend on
        // how the reading threads run.
        Bound.Extend = [this, AThread, base = Bound.MaxBytes](int64_t ABytes) {
            if (AThread)
                throw TLeftToTheOwner {};
            TCostPool& pool = TCostPool::Instance();
            int64_t& drawn = TKnotPoolDrawAccess::Bytes(FPoolDraw);
            const int64_t reach = pool.Reach();
            if (ABytes - base > reach)
                return base + drawn;
            constexpr int64_t step = int64_t(1) << 20;
            const int64_t more = std::min((ABytes - base + step - 1) / step * step, reach) - drawn;
            if (more > 0 && pool.Draw(more)) {
                drawn += more;
            } else if (const int64_t need = ABytes - base - drawn; need > 0 && pool.Draw(need)) {
                // the last of the pool
                drawn += need;
            }
            return base + drawn;
        };
        Bound.Reserve = [this, AThread](int64_t ABytes) {
            TReadBudget& budget = TReadBudget::Instance();
            const int64_t step = budget.Step();
            const int64_t bytes = (ABytes + step - 1) / step * step;
            budget.Raise(FShare, bytes, AThread);
            return bytes;
        };
    }
    TFileCostBound(const TFileCostBound&) = delete;
    TFileCostBound& operator=(const TFileCostBound&) = delete;

    // The document was read (whole or not): its share keeps what it holds.
    void Done() { TReadBudget::Instance().Lower(FShare, Bound.HeldBytes); }

    // Raises for a knot that was not read whole: past its cost bound, or
    // (AInvalid) malformed.
    void Check(const TKnot& AKnot, const QString& AInvalid) const
    {
        if (AKnot.State() & ksTooCostly) {
            // Within its reach on the pool, but the pool had no more left:
            // the documents read before hold it, and the file is read once
            // they are freed.
            if (Bound.HeldBytes > Bound.MaxBytes && Bound.HeldBytes - FBase <= TCostPool::Instance().Reach())
                throw EKnotPoolShort(
                    QStringLiteral("The file's elements take more memory than is left to read them now: %1 "
                                   "bytes after %2 characters of text (the files read before hold the rest; "
                                   "it is read once they are freed)")
                        .arg(Bound.HeldBytes)
                        .arg(Bound.ReadCodeUnits));
            if (Bound.HeldBytes > Bound.MaxBytes)
                throw EReadProtectedFile(
                    QStringLiteral("The file's elements take more memory than its size allows: %1 bytes "
                                   "after %2 characters of text (at most %3 bytes for each of its %4 bytes "
                                   "and %5 bytes more)")
                        .arg(Bound.HeldBytes)
                        .arg(Bound.ReadCodeUnits)
                        .arg(FBytesPerFileByte)
                        .arg(FFileSize)
                        .arg(Bound.MaxBytes - FBytesPerFileByte * FFileSize));
            throw EReadProtectedFile(
                QStringLiteral("The file's elements take more memory than its text allows: "
                               "%1 bytes after %2 characters of text (at most %3 bytes a "
                               "character and %4 bytes more)")
                    .arg(Bound.HeldBytes)
                    .arg(Bound.ReadCodeUnits)
                    .arg(Bound.BytesPerCodeUnit)
                    .arg(Bound.Allowance));
        }
        if (AKnot.State() & ksInvalidStructure)
            throw EReadProtectedFile(AInvalid);
    }

    TKnotCostBound Bound;

private:
    TKnotReadShare FOwnShare;
    TKnotReadShare& FShare;
    TKnotPoolDraw FOwnPoolDraw;
    TKnotPoolDraw& FPoolDraw;
    int64_t FBytesPerFileByte = 0;
    int64_t FBase = 0; // the bound by bytes without the pool
    int64_t FFileSize = 0;
};

QString InvalidHeader(int32_t AMarker)
{
    return GetLocalizedString(SInvalidFileHeader) + QStringLiteral(": ") + QString::number(AMarker);
}

// The text of a file with a marker into AKnot. Logs nothing, so that it may
// run on any thread: its callers log a large file (LogLargeFile) once its
// size is known. AShare and AThread as TFileCostBound takes them.
void LoadMarkedKnotData(TKnot& AKnot, TMarkedFile& AFile, bool& AUnitedRecords, int64_t AMaxSize,
    TKnotReadShare* AShare = nullptr, const TReadingThread* AThread = nullptr,
    TKnotPoolDraw* APoolDraw = nullptr)
{
    TInflatedText text(AFile, AMaxSize);
    TFileCostBound bound(AFile.Size, AShare, AThread, APoolDraw);
    AKnot.LoadFromSource(text.Source(), &bound.Bound);
    bound.Done();
    bound.Check(AKnot, QStringLiteral("Invalid file structure"));
    AUnitedRecords = AFile.Marker == KnotFileMarkerUnited;
}

// A small file without a marker, read whole.
void LoadPlainKnotBuffer(TKnot& AKnot, const QByteArray& ARaw, bool& AUnitedRecords)
{
    const int32_t marker = qFromLittleEndian<int32_t>(ARaw.constData());
    const bool preamble = ARaw.startsWith("\xEF\xBB\xBF");
    AKnot.LoadFromBuffer(ARaw, TTextEncoding::teUtf8, preamble);
    if (AKnot.State() & ksInvalidStructure)
        throw EReadProtectedFile(InvalidHeader(marker));
    AUnitedRecords = AKnot.ReadBool(u"UnitedRecords", true);
}

// A file without a marker, read from AFile (whose first bytes AFirst holds)
// in pieces: one that does not start as a knot document is refused after
// its first piece.
void LoadPlainKnotData(TKnot& AKnot, TSequentialFile& AFile, QByteArray AFirst, int64_t ASize,
    bool& AUnitedRecords, int64_t AMaxSize, const std::function<void(int64_t, int64_t)>& AOnPiece,
    TKnotReadShare* AShare, const TReadingThread* AThread, TKnotPoolDraw* APoolDraw)
{
    const int32_t marker = qFromLittleEndian<int32_t>(AFirst.constData());
    TPlainFileText text(AFile, std::move(AFirst), ASize, AMaxSize);
    text.OnPiece = AOnPiece;
    TFileCostBound bound(ASize, AShare, AThread, APoolDraw);
    AKnot.LoadFromSource(text.Source(), &bound.Bound);
    bound.Done();
    bound.Check(AKnot, InvalidHeader(marker));
    AUnitedRecords = AKnot.ReadBool(u"UnitedRecords", true);
}

// The file's size as the file system (or the folder held open) tells it
// (-1 when it cannot).
int64_t FileSizeOf(TOpenFolder* AFolder, const QString& AFileName)
{
    try {
        return AFolder ? AFolder->FileStatus(TFileSystem::FileNameOf(AFileName)).Size
                       : DefaultFileSystem().FileStatus(AFileName).Size;
    } catch (const std::exception&) {
        return -1;
    }
}

// Files up to this size are read whole at once (the most, and the most
// often read: transaction files); larger ones in pieces.
constexpr int64_t kReadWholeUpTo = 1024 * 1024;

// The first step of reading a knot file of either form. A file with a
// marker is opened into AMarked (a small one read whole, a larger one left
// open after its marker), for the caller to inflate in pieces, and the
// answer is true. A file without one is read into AKnot, and the answer is
// false: a larger one in pieces, so that one that does not start as a knot
// document is refused after its first piece.
// ASize: the file's size, also when reading it fails (-1 when it cannot be
// told); with AHeld, the bytes held. AShare and AThread as TFileCostBound
// takes them. AFolder: the folder held open the file is read in
// (ReadWholeFile). AHeld: the file's bytes, read already: they are read as
// the file, which is not opened.
bool OpenKnotData(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, int64_t& ASize,
    int64_t AMaxSize, TMarkedFile& AMarked, const std::function<void(int64_t, int64_t)>& AOnPiece = {},
    TKnotReadShare* AShare = nullptr, const TReadingThread* AThread = nullptr,
    TKnotPoolDraw* APoolDraw = nullptr, TOpenFolder* AFolder = nullptr, const QByteArray* AHeld = nullptr)
{
    AMarked.FileName = AFileName;
    AMarked.Folder = AFolder;
    ASize = AHeld ? AHeld->size() : FileSizeOf(AFolder, AFileName);
    if (AHeld && ASize > AMaxSize)
        throw EInOutError(FileTooLargeMessage(ShownDataPath(AFileName), ASize));
    if (AHeld || ASize <= kReadWholeUpTo) {
        QByteArray raw = AHeld ? *AHeld : ReadWholeFile(AFolder, AFileName, AMaxSize);
        ASize = raw.size();
        if (raw.size() < 4)
            throw EStreamError(QStringLiteral("Stream read error"));
        const int32_t marker = qFromLittleEndian<int32_t>(raw.constData());
        if (marker != KnotFileMarker && marker != KnotFileMarkerUnited) {
            LoadPlainKnotBuffer(AKnot, raw, AUnitedRecords);
            return false;
        }
        AMarked.Marker = marker;
        AMarked.Size = ASize;
        AMarked.Bytes = std::move(raw);
        return true;
    }
    if (ASize > AMaxSize)
        throw EInOutError(FileTooLargeMessage(ShownDataPath(AFileName), ASize));
    std::unique_ptr<TSequentialFile> file = OpenSequentialFile(AFolder, AFileName);
    const int32_t marker = ReadMarker(*file);
    if (marker != KnotFileMarker && marker != KnotFileMarkerUnited) {
        QByteArray first(4, '\0');
        qToLittleEndian<int32_t>(marker, first.data());
        LoadPlainKnotData(AKnot, *file, std::move(first), ASize, AUnitedRecords, AMaxSize, AOnPiece, AShare,
            AThread, APoolDraw);
        return false;
    }
    AMarked.Marker = marker;
    AMarked.Size = ASize;
    AMarked.File = std::move(file);
    return true;
}

void LoadKnotData(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, int64_t& ASize,
    int64_t AMaxSize, TKnotReadShare* AShare = nullptr, const TReadingThread* AThread = nullptr,
    TKnotPoolDraw* APoolDraw = nullptr, TOpenFolder* AFolder = nullptr, const QByteArray* AHeld = nullptr)
{
    TMarkedFile marked;
    if (OpenKnotData(AKnot, AFileName, AUnitedRecords, ASize, AMaxSize, marked, {}, AShare, AThread,
            APoolDraw, AFolder, AHeld))
        LoadMarkedKnotData(AKnot, marked, AUnitedRecords, AMaxSize, AShare, AThread, APoolDraw);
}

// The transaction files refused in this session, each with its size, time
// and the database it was checked for. Reading threads look a file up here;
// the lock is the standard library's, whose hand-overs ThreadSanitizer sees
// (Qt's own, contended, waits inside Qt, which it does not).
struct TRefusedFiles
{
    std::mutex Mutex;
    QSet<QString> Keys;
};

TRefusedFiles& RefusedFiles()
{
    static TRefusedFiles files;
    return files;
}

// A refused file's key: its name, size and time as they were when it was
// looked at before reading, and the database.
QString RefusalKey(const TID& ADataBaseID, const QString& AFileName, const TTransactionFileRead& ARead)
{
    return AFileName + u'|' + QString::number(ARead.StampSize) + u'|' + QString::number(ARead.StampTime)
        + u'|' + ADataBaseID;
}

// "Error read <name> (<size> bytes)"; AHeld: the file's bytes were read
// aside, and ASize is how many: "Error read <name> (<count> bytes read)".
QString ReadReport(const QString& AFileName, int64_t ASize, bool AHeld = false)
{
    return FormatLocalizedString(AHeld ? SErrorReadFileRead : SErrorReadFile,
        { ShownDataPath(FileNameOnly(AFileName)), QString::number(ASize) });
}

void LogLargeFile(const QString& AFileName, int64_t ASize)
{
    if (ASize > KnotFileLargeSize)
        WriteLog(QStringLiteral("LargeFile %1 %2")
                     .arg(ShownDataPath(FileNameOnly(AFileName)), QString::number(ASize)));
}

// LoadKnotFromFile's failure policy for a read that failed with AError.
// ATableFile: a table file is refused also while the session runs silently
// (only logged there by the failure policy, then raised as elsewhere).
// AHeld: ASize is the bytes read aside (ReadReport).
void ApplyReadFailurePolicy(const QString& AFileName, int64_t ASize, std::exception_ptr AError,
    bool ATableFile = false, bool AHeld = false)
{
    try {
        std::rethrow_exception(AError);
    } catch (const std::exception& E) {
        const QString text = ReadReport(AFileName, ASize, AHeld);
        if (RunsSilently()) {
            WriteLogException(text, E);
            if (!ATableFile)
                return;
        }
        if (AFileName.contains(QStringLiteral("{}")))
            return;
        throw EReadProtectedFile(text + QStringLiteral(":\n") + ExceptionMessage(E));
    }
}

// What a sink raised, carried out of the reading past its failure policy.
struct TSinkRaised
{
    std::exception_ptr Error;
};

// LoadKnotData for a table file read in pieces (see
// LoadKnotFromFileInPieces): false, with AKnot filled whole, for a file not
// of the usual form.
bool LoadKnotDataInPieces(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, int64_t& ASize,
    int64_t AMaxSize, const TKnotChildSink& ASink, const std::function<void(int64_t, int64_t)>& AOnPiece,
    TOpenFolder* AFolder, const QByteArray* AHeld = nullptr)
{
    // The sink's own failures leave as they are, not as a broken file.
    const auto guarded = [](const auto& ACall) {
        try {
            ACall();
        } catch (...) {
            throw TSinkRaised { std::current_exception() };
        }
    };
    std::function<void(int64_t, int64_t)> onPiece;
    if (AOnPiece)
        onPiece = [&](int64_t ADone, int64_t ASize) { guarded([&] { AOnPiece(ADone, ASize); }); };
    TMarkedFile file;
    bool marked = false;
    try {
        marked = OpenKnotData(AKnot, AFileName, AUnitedRecords, ASize, AMaxSize, file, onPiece, nullptr,
            nullptr, nullptr, AFolder, AHeld);
    } catch (...) {
        LogLargeFile(AFileName, ASize);
        throw;
    }
    LogLargeFile(AFileName, ASize);
    if (!marked)
        return false;
    if (file.Marker != KnotFileMarker) {
        LoadMarkedKnotData(AKnot, file, AUnitedRecords, AMaxSize);
        return false;
    }
    TKnotChildSink sink;
    if (ASink.Root)
        sink.Root = [&](TKnot& ARoot) { guarded([&] { ASink.Root(ARoot); }); };
    sink.Child = [&](TKnot& AChild) { guarded([&] { ASink.Child(AChild); }); };
    TFileCostBound bound(file.Size, nullptr, nullptr);
    const auto read = [&](auto& AText) {
        AText.OnPiece = onPiece;
        AKnot.LoadFromSource(AText.Source(), sink, &bound.Bound);
    };
    std::optional<TInflatedTextAhead> ahead;
    if (InflatesAhead(file.Size)) {
        try {
            ahead.emplace(file, AMaxSize);
        } catch (const std::system_error&) {
            // no thread to be had: the text is inflated here
        }
    }
    if (ahead) {
        read(*ahead);
    } else {
        TInflatedText text(file, AMaxSize);
        read(text);
    }
    bound.Check(AKnot, QStringLiteral("Invalid file structure"));
    AUnitedRecords = false;
    return true;
}

} // namespace

void SetTableFileInflateAheadFrom(int64_t ABytes)
{
    InflateAheadFrom().store(std::max<int64_t>(ABytes, 0), std::memory_order_relaxed);
}

void LoadKnotFromFile(
    TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, int64_t AMaxSize, TKnotPoolDraw* APoolDraw)
{
    int64_t size = -1;
    std::exception_ptr error;
    try {
        LoadKnotData(AKnot, AFileName, AUnitedRecords, size, AMaxSize, nullptr, nullptr, APoolDraw);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    LogLargeFile(AFileName, size);
    if (error)
        ApplyReadFailurePolicy(AFileName, size, error);
}

void LoadTableKnotFromFile(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, TOpenFolder* AFolder,
    const QByteArray* AHeld)
{
    int64_t size = -1;
    std::exception_ptr error;
    try {
        LoadKnotData(AKnot, AFileName, AUnitedRecords, size, KnotFileMaxSize, nullptr, nullptr, nullptr,
            AFolder, AHeld);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    LogLargeFile(AFileName, size);
    if (error)
        ApplyReadFailurePolicy(AFileName, size, error, true, AHeld != nullptr);
}

bool LoadKnotFromFileInPieces(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords,
    const TKnotChildSink& ASink, const std::function<void()>& AOnRefused,
    const std::function<void(int64_t ADone, int64_t ASize)>& AOnPiece, int64_t AMaxSize, TOpenFolder* AFolder,
    const QByteArray* AHeld)
{
    int64_t size = -1;
    std::exception_ptr error;
    bool inPieces = true;
    try {
        inPieces = LoadKnotDataInPieces(
            AKnot, AFileName, AUnitedRecords, size, AMaxSize, ASink, AOnPiece, AFolder, AHeld);
    } catch (const TSinkRaised& E) {
        std::rethrow_exception(E.Error);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    if (error) {
        try {
            ApplyReadFailurePolicy(AFileName, size, error, true, AHeld != nullptr);
        } catch (...) {
            if (AOnRefused)
                AOnRefused();
            throw;
        }
    }
    return inPieces;
}

namespace {

// The pieces a knot file is read aside in, and the scratch buffer the text
// of its stream is inflated into and dropped while its end is looked for.
constexpr qsizetype kAsidePiece = 64 * 1024;

// A knot file read aside a piece at a time into Bytes, never past its
// bound, noting the run of NUL bytes that what is read ends in.
class TFileAside
{
public:
    TFileAside(TSequentialFile& AFile, int64_t AMaxSize)
        : FFile(AFile)
        , FMaxSize(AMaxSize)
    {
    }
    TFileAside(const TFileAside&) = delete;
    TFileAside& operator=(const TFileAside&) = delete;

    QByteArray Bytes;

    // Reads up to AMax more bytes at the end of Bytes: how many (0 at the
    // file's end). The file may grow while it is read: past the bound it is
    // refused, as TFileSystem::ReadFile refuses it.
    qsizetype Read(qsizetype AMax)
    {
        const qsizetype from = Bytes.size();
        const qsizetype most = qsizetype(std::min<int64_t>(AMax, FMaxSize + 1 - from));
        Bytes.resize(from + most);
        const qsizetype got = qsizetype(FFile.Read(Bytes.data() + from, most));
        Bytes.resize(from + got);
        if (Bytes.size() > FMaxSize)
            throw EInOutError(FormatPickedString(SFileGrewPastLimit, { QString::number(FMaxSize) }));
        // Only the NUL bytes the piece ends in are looked at.
        qsizetype last = Bytes.size();
        while (last > from && Bytes.at(last - 1) == 0)
            --last;
        if (last > from)
            FNulsFrom = last < Bytes.size() ? last : -1;
        else if (got > 0 && FNulsFrom < 0)
            FNulsFrom = from;
        return got;
    }
    // Reads until Bytes holds ASize bytes or the file ends.
    void ReadTo(qsizetype ASize)
    {
        while (Bytes.size() < ASize && Read(ASize - Bytes.size()) > 0) { }
    }
    // Where the run of NUL bytes that what is read ends in starts (-1: it
    // ends in none), and how long it is.
    qsizetype NulsFrom() const { return FNulsFrom; }
    int64_t NulRun() const { return FNulsFrom < 0 ? 0 : Bytes.size() - FNulsFrom; }

private:
    TSequentialFile& FFile;
    const int64_t FMaxSize;
    qsizetype FNulsFrom = -1;
};

// A raw inflate state, ended with the scope.
struct TRawInflate
{
    z_stream Z {};
    bool Ready = inflateInit2(&Z, -MAX_WBITS) == Z_OK;
    ~TRawInflate()
    {
        if (Ready)
            inflateEnd(&Z);
    }
};

// Whether the two bytes are a zlib header inflate takes (a stream that
// needs no dictionary, of a window of at most 32 KiB).
bool IsZlibHeader(uchar ACmf, uchar AFlg)
{
    return (ACmf & 0x0F) == Z_DEFLATED && (ACmf >> 4) + 8 <= MAX_WBITS && (ACmf * 256 + AFlg) % 31 == 0
        && !(AFlg & 0x20);
}

} // namespace

QByteArray ReadKnotFileData(const QString& AFileName, int64_t AMaxSize, TOpenFolder* AFolder)
{
    std::unique_ptr<TSequentialFile> file = OpenSequentialFile(AFolder, AFileName);
    // Refused before it is read, as TFileSystem::ReadFile refuses it (its
    // size alone is looked at: its time is the load's to look at).
    int64_t size = -1;
    try {
        size = AFolder ? AFolder->FileStatus(TFileSystem::FileNameOf(AFileName)).Size
                       : DefaultFileSystem().FileSize(AFileName);
    } catch (const std::exception&) {
        // told by the reading
    }
    if (size > AMaxSize)
        throw EInOutError(FileTooLargeMessage(
            ShownPath(AFolder ? AFolder->FileName(TFileSystem::FileNameOf(AFileName)) : AFileName), size));
    TFileAside aside(*file, AMaxSize);
    QByteArray& bytes = aside.Bytes;
    aside.ReadTo(kAsidePiece);
    const int32_t marker = bytes.size() >= 4 ? qFromLittleEndian<int32_t>(bytes.constData()) : 0;
    if (marker == KnotFileMarker || marker == KnotFileMarkerUnited) {
        // The stream (a zlib header, the deflate data, the Adler-32 of the
        // text) is inflated as it is read, only to find where it ends: its
        // deflate data raw, since the text is dropped (the parse checks the
        // header and the sum). Where the inflating stops short of the end,
        // the bytes read are the file's (the parse refuses them there).
        if (bytes.size() < 6 || !IsZlibHeader(uchar(bytes[4]), uchar(bytes[5])))
            return std::move(bytes);
        TRawInflate raw;
        if (!raw.Ready)
            throw std::bad_alloc();
        z_stream& z = raw.Z;
        z.next_in = reinterpret_cast<Bytef*>(bytes.data() + 6);
        z.avail_in = uInt(bytes.size() - 6);
        const std::unique_ptr<char[]> dropped(new char[kAsidePiece]);
        int64_t text = 0;
        for (;;) {
            if (z.avail_in == 0) {
                const qsizetype got = aside.Read(kAsidePiece);
                if (got == 0)
                    return std::move(bytes); // ends early
                z.next_in = reinterpret_cast<Bytef*>(bytes.data() + bytes.size() - got);
                z.avail_in = uInt(got);
            }
            z.next_out = reinterpret_cast<Bytef*>(dropped.get());
            z.avail_out = uInt(kAsidePiece);
            const int rc = inflate(&z, Z_NO_FLUSH);
            text += kAsidePiece - z.avail_out;
            if (rc == Z_STREAM_END)
                break;
            // Broken, past the bound, or gone on into zeros where no
            // deflate writes them (a file cut short and extended).
            if ((rc != Z_OK && rc != Z_BUF_ERROR) || text > AMaxSize || aside.NulRun() >= KnotFileNulRunBound)
                return std::move(bytes);
        }
        const qsizetype end = qsizetype(6 + z.total_in + 4);
        aside.ReadTo(end);
        if (bytes.size() > end)
            bytes.truncate(end);
        return std::move(bytes);
    }
    // Plain text (or a file too short to be any): read up to a run of NUL
    // bytes at most.
    while (aside.NulRun() < KnotFileNulRunBound)
        if (aside.Read(kAsidePiece) == 0)
            return std::move(bytes);
    bytes.truncate(std::max<qsizetype>(4, aside.NulsFrom() + 1));
    return std::move(bytes);
}

void ReadKnotFileStrict(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, int64_t AMaxSize,
    TKnotPoolDraw* APoolDraw, TOpenFolder* AFolder)
{
    int64_t size = -1;
    try {
        LoadKnotData(AKnot, AFileName, AUnitedRecords, size, AMaxSize, nullptr, nullptr, APoolDraw, AFolder);
    } catch (const EKnotPoolShort& E) {
        LogLargeFile(AFileName, size);
        throw EKnotPoolShort(ReadReport(AFileName, size) + QStringLiteral(":\n") + ExceptionMessage(E));
    } catch (const std::exception& E) {
        LogLargeFile(AFileName, size);
        // Named as the failure policy names it, so that a compaction that
        // stops on the file tells which one.
        throw EReadProtectedFile(ReadReport(AFileName, size) + QStringLiteral(":\n") + ExceptionMessage(E));
    }
    LogLargeFile(AFileName, size);
}

void ReadTableKnotFileStrict(
    TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, TOpenFolder* AFolder)
{
    int64_t size = -1;
    TKnotChildSink sink;
    sink.Child = [](TKnot&) {};
    try {
        LoadKnotDataInPieces(AKnot, AFileName, AUnitedRecords, size, KnotFileMaxSize, sink, {}, AFolder);
    } catch (const std::exception& E) {
        throw EReadProtectedFile(ReadReport(AFileName, size) + QStringLiteral(":\n") + ExceptionMessage(E));
    }
}

int64_t TransactionFileBound()
{
    return TransactionBoundSetting().load(std::memory_order_relaxed);
}

void SetTransactionFileBound(int64_t ABytes)
{
    TransactionBoundSetting().store(ABytes > 0 ? ABytes : TransactionFileMaxSize, std::memory_order_relaxed);
}

void SetKnotFileCostAllowance(int64_t ABytes, int64_t AFileBytes, int64_t ABytesPerFileByte)
{
    GCostAllowance.store(std::max<int64_t>(ABytes, 0), std::memory_order_relaxed);
    GCostFileAllowance.store(std::max<int64_t>(AFileBytes, 0), std::memory_order_relaxed);
    GCostPerFileByte.store(std::max<int64_t>(ABytesPerFileByte, 0), std::memory_order_relaxed);
}

void SetKnotReadBudget(int64_t ABytes)
{
    TReadBudget::Instance().SetLimit(ABytes);
}

int64_t KnotReadBytesHeld()
{
    return TReadBudget::Instance().Held();
}

int64_t TakeKnotReadBytesPeak()
{
    return TReadBudget::Instance().TakePeak();
}

void SetKnotFileCostPool(int64_t ABytes, int64_t AReach)
{
    TCostPool::Instance().Set(ABytes, AReach);
}

int64_t KnotFileCostPoolDrawn()
{
    return TCostPool::Instance().Drawn();
}

TKnotPoolDraw::~TKnotPoolDraw()
{
    Release();
}

TKnotPoolDraw::TKnotPoolDraw(TKnotPoolDraw&& AOther) noexcept
    : FBytes(std::exchange(AOther.FBytes, 0))
{
}

TKnotPoolDraw& TKnotPoolDraw::operator=(TKnotPoolDraw&& AOther) noexcept
{
    if (this != &AOther) {
        Release();
        FBytes = std::exchange(AOther.FBytes, 0);
    }
    return *this;
}

void TKnotPoolDraw::Release()
{
    if (FBytes > 0)
        TCostPool::Instance().Give(std::exchange(FBytes, 0));
}

TKnotReadShare::~TKnotReadShare()
{
    TReadBudget::Instance().Lower(*this, 0);
}

TKnotReadShare::TKnotReadShare(TKnotReadShare&& AOther) noexcept
    : FBytes(std::exchange(AOther.FBytes, 0))
{
}

TKnotReadShare& TKnotReadShare::operator=(TKnotReadShare&& AOther) noexcept
{
    if (this != &AOther) {
        TReadBudget::Instance().Lower(*this, 0);
        FBytes = std::exchange(AOther.FBytes, 0);
    }
    return *this;
}

namespace {

// The 64 KB pieces CompressStream deflates a text in.
constexpr qint64 kDeflatePiece = 64 * 1024;

// A write-only device that deflates the text written to it as it comes, in
// the pieces CompressStream reads (the last one finished), into a target:
// the same bytes as compressing the whole text, without the text being held.
// A full piece is deflated only once more text comes, since the last piece
// is known only at Finish. The thread keeps its deflate state from one
// transaction to the next (reset before each).
class TDeflatingDevice final : public QIODevice
{
public:
    // With AOwnStream the device deflates with a stream of its own instead
    // of the thread's: a device kept open while other texts are deflated on
    // the same thread (a large transaction's text, written as it grows).
    explicit TDeflatingDevice(QIODevice& ATarget, bool AOwnStream = false)
        : FTarget(ATarget)
    {
        if (AOwnStream)
            FOwnStream = std::make_unique<TThreadStream>();
        open(QIODevice::WriteOnly);
    }
    // Deflates the last piece; nothing when no text came.
    void Finish()
    {
        if (!FError.isEmpty())
            throw EZCompressionError(FError);
        if (FStarted || FInSize > 0)
            Deflate(Z_FINISH);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* AData, qint64 ASize) override
    {
        try {
            for (qint64 done = 0; done < ASize;) {
                if (FInSize == kDeflatePiece)
                    Deflate(Z_NO_FLUSH);
                const qint64 part = std::min<qint64>(ASize - done, kDeflatePiece - FInSize);
                std::memcpy(FIn.data() + FInSize, AData + done, size_t(part));
                FInSize += part;
                done += part;
            }
            return ASize;
        } catch (const std::exception& e) {
            FError = ExceptionMessage(e);
            setErrorString(FError);
            return -1;
        }
    }

private:
    struct TThreadStream
    {
        z_stream Stream {};
        bool Ready = false;
        ~TThreadStream()
        {
            if (Ready)
                deflateEnd(&Stream);
        }
    };

    void Deflate(int AFlush)
    {
        thread_local TThreadStream threadStream;
        TThreadStream& thread = FOwnStream ? *FOwnStream : threadStream;
        if (!FStarted) {
            if (!thread.Ready || deflateReset(&thread.Stream) != Z_OK) {
                if (thread.Ready)
                    deflateEnd(&thread.Stream);
                thread.Stream = z_stream {};
                thread.Ready = deflateInit2(&thread.Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                                   Z_DEFAULT_STRATEGY)
                    == Z_OK;
                if (!thread.Ready)
                    throw EZCompressionError(QStringLiteral("Compression error"));
            }
            FOut.resize(kDeflatePiece);
            FStarted = true;
        }
        z_stream& z = thread.Stream;
        z.next_in = reinterpret_cast<Bytef*>(FIn.data());
        z.avail_in = static_cast<uInt>(FInSize);
        do {
            z.next_out = reinterpret_cast<Bytef*>(FOut.data());
            z.avail_out = static_cast<uInt>(FOut.size());
            if (deflate(&z, AFlush) == Z_STREAM_ERROR)
                throw EZCompressionError(QStringLiteral("Compression error"));
            const qint64 produced = FOut.size() - z.avail_out;
            if (produced > 0 && FTarget.write(FOut.constData(), produced) != produced)
                throw EZCompressionError(QStringLiteral("Stream write error: %1").arg(FTarget.errorString()));
        } while (z.avail_out == 0);
        FInSize = 0;
    }

    QIODevice& FTarget;
    QByteArray FIn { kDeflatePiece, Qt::Uninitialized };
    qint64 FInSize = 0;
    QByteArray FOut;
    bool FStarted = false;
    QString FError;
    std::unique_ptr<TThreadStream> FOwnStream;
};

// The stream of a knot file (AData: marker and zlib stream) deflated again
// with its first AStoredBytes bytes of text in stored blocks and the rest
// as CompressStream deflates it: at least AStoredBytes bytes beside the
// marker, whatever the text. Every inflater reads it (a zlib stream of
// blocks of both kinds).
QByteArray DeflatedWithStoredBytes(const QByteArray& AData, int64_t AStoredBytes)
{
    QByteArray result(4, '\0');
    std::memcpy(result.data(), AData.constData(), 4);
    TInflater inflater(QByteArrayView(AData).sliced(4), KnotFileMaxSize);
    z_stream z {};
    if (deflateInit2(&z, Z_NO_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZCompressionError(QStringLiteral("Compression error"));
    const auto ended = qScopeGuard([&z] { deflateEnd(&z); });
    QByteArray in(kDeflatePiece, Qt::Uninitialized);
    QByteArray out(kDeflatePiece, Qt::Uninitialized);
    const auto deflateInput = [&](const char* AData, qsizetype ASize, int AFlush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData));
        z.avail_in = static_cast<uInt>(ASize);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, AFlush) == Z_STREAM_ERROR)
                throw EZCompressionError(QStringLiteral("Compression error"));
            result.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    int64_t stored = 0;
    bool switched = false;
    for (;;) {
        const qsizetype got = inflater.Read(in.data(), in.size());
        qsizetype at = 0;
        if (!switched && stored + got >= AStoredBytes) {
            // The stored part ends here: its blocks are closed, then the rest
            // is deflated.
            at = qsizetype(std::max<int64_t>(AStoredBytes - stored, 0));
            deflateInput(in.constData(), at, Z_BLOCK);
            // zlib answers Z_BUF_ERROR while some of the stored part is
            // still to be written out: it is flushed again then.
            for (int tries = 0;; ++tries) {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                const int changed = deflateParams(&z, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY);
                result.append(out.constData(), out.size() - qsizetype(z.avail_out));
                if (changed == Z_OK)
                    break;
                if (changed != Z_BUF_ERROR || tries == 8)
                    throw EZCompressionError(QStringLiteral("Compression error"));
                deflateInput(nullptr, 0, Z_BLOCK);
            }
            switched = true;
        }
        stored += got - at;
        if (inflater.AtEnd()) {
            deflateInput(in.constData() + at, got - at, Z_FINISH);
            break;
        }
        deflateInput(in.constData() + at, got - at, Z_NO_FLUSH);
    }
    return result;
}

} // namespace

QByteArray MeetKnotReadingBounds(QByteArray AData, int64_t AMaxSize, int64_t* AHeldBytes, bool AInPieces)
{
    TMarkedFile file;
    file.Marker = qFromLittleEndian<int32_t>(AData.constData());
    file.Size = AData.size();
    file.Bytes = AData;
    TKnotCostBound bound;
    bound.BytesPerCodeUnit = KnotFileCostPerCodeUnit;
    bound.Allowance = CostAllowance();
    TKnotStates state;
    {
        TInflatedText text(file, AMaxSize);
        state = TKnot::CountReading(text.Source(), bound, AInPieces);
    }
    file.Bytes.clear();
    // The most checked against the bound on the way (a value is checked as
    // written, escapes and all, before it is decoded), not only what is
    // held at the end: a reader refuses the file where any check passes it.
    const int64_t peak = std::max(bound.PeakChecked, bound.HeldBytes);
    if (AHeldBytes)
        *AHeldBytes = peak;
    if (state & ksTooCostly)
        throw EInOutError(FormatLocalizedString(STransactionTooCostly,
            { QString::number(bound.HeldBytes), QString::number(bound.ReadCodeUnits),
                QString::number(bound.BytesPerCodeUnit * bound.ReadCodeUnits + bound.Allowance) }));
    if (state & ksInvalidStructure)
        throw EInOutError(QStringLiteral("The text written does not read back as a knot document"));
    // The bound by the file's bytes (TFileCostBound): a text that compresses
    // so well that its file would be refused keeps the bytes it needs in
    // stored blocks, the rest compressed.
    const int64_t perByte = CostPerFileByte();
    const auto allowed = [perByte](int64_t ASize) { return perByte * ASize + CostFileAllowance(); };
    if (peak <= allowed(AData.size()))
        return AData;
    const int64_t needed = (peak - CostFileAllowance() + perByte - 1) / perByte;
    // As few bytes stored as make the file long enough: the stored ones
    // take the place of their compressed share of the file (about the
    // file's share of the text), so a guess or two past that comes near,
    // and storing every byte needed is sure to.
    const double kept
        = 1.0 - double(AData.size()) / double(std::max<int64_t>(bound.ReadCodeUnits, 2 * AData.size()));
    int64_t stored = int64_t(double(needed - AData.size()) / kept) + 4096;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3)
            stored = needed;
        QByteArray made = DeflatedWithStoredBytes(AData, stored);
        if (peak <= allowed(made.size()) || attempt == 3) {
            AData = std::move(made);
            break;
        }
        stored += int64_t(double(needed - made.size()) / kept) + 4096;
    }
    // A text shorter than the bytes it needs (none the program writes: a
    // code unit counts at most a few dozen bytes) cannot pass in any form.
    if (peak > allowed(AData.size()))
        throw EInOutError(FormatLocalizedString(STransactionTooCostly,
            { QString::number(peak), QString::number(bound.ReadCodeUnits),
                QString::number(allowed(AData.size())) }));
    if (AMaxSize > 0 && AData.size() > AMaxSize)
        RaiseTooLarge(AData.size(), AMaxSize);
    return AData;
}

QByteArray KnotFileData(TKnot& AKnot, bool AClearKnot, int64_t AMaxSize, bool AInPieces)
{
    QByteArray data(4, '\0');
    qToLittleEndian<int32_t>(KnotFileMarker, data.data());
    QBuffer target(&data);
    target.open(QIODevice::ReadWrite);
    target.seek(4);
    // The text is deflated as it is written: a large transaction's text is
    // never held whole beside its knots.
    TDeflatingDevice text(target);
    {
        TBoundedOutput output(text, AMaxSize);
        WriteKnotText([&] { AKnot.SaveToStream(output, TTextEncoding::teUtf8, true, AClearKnot); });
        if (output.Exceeded())
            RaiseTooLarge(output.Total(), AMaxSize);
    }
    text.Finish();
    target.close();
    // Text that compresses badly can make a file a little larger than it.
    if (AMaxSize > 0 && data.size() > AMaxSize)
        RaiseTooLarge(data.size(), AMaxSize);
    return MeetKnotReadingBounds(
        std::move(data), AMaxSize > 0 ? AMaxSize : KnotFileMaxSize, nullptr, AInPieces);
}

int64_t SaveKnotToFile(TKnot& AKnot, const QString& AFileName, bool AClearKnot)
{
    const QByteArray data = KnotFileData(AKnot, AClearKnot);
    DefaultFileSystem().WriteFileAtomic(AFileName, data);
    return data.size();
}

// ---------------------------------------------------------------------------
// TQelTransaction

// The file of a large transaction, made while its actions are added.
struct TQelTransaction::TWrittenAhead
{
    explicit TWrittenAhead(int64_t ABound)
        : Data(4, '\0')
        , Target(&Data)
        , Bound(ABound)
    {
        qToLittleEndian<int32_t>(KnotFileMarker, Data.data());
        Target.open(QIODevice::ReadWrite);
        Target.seek(4);
        Text = std::make_unique<TDeflatingDevice>(Target, true);
        Output = std::make_unique<TBoundedOutput>(*Text, ABound);
        Writer = std::make_unique<TKnotStreamWriter>(*Output, TTextEncoding::teUtf8, true);
    }
    QByteArray Data;
    QBuffer Target;
    int64_t Bound;
    std::unique_ptr<TDeflatingDevice> Text;
    std::unique_ptr<TBoundedOutput> Output;
    std::unique_ptr<TKnotStreamWriter> Writer;
    // The tables of the actions written ahead.
    QStringList Tables;
    qsizetype Written = 0;
    bool Finished = false;
    // The first failure, raised by every later write of the file.
    std::exception_ptr Failure;
};

namespace {

// Held actions from which a transaction writes ahead: a few megabytes.
constexpr qsizetype kWriteAheadFrom = 4096;

QString ActionTableName(const TKnot* AAction)
{
    return AAction->Name().section(u'.', 0, 0);
}

} // namespace

TQelTransaction::TQelTransaction()
    : FData(TKnot::CreateEx(QStringLiteral("Transaction")))
{
    FData->SetDynamicChildren();
}

TQelTransaction::~TQelTransaction() = default;

std::unique_ptr<TQelTransaction> TQelTransaction::Create()
{
    return std::make_unique<TQelTransaction>();
}

std::unique_ptr<TQelTransaction> TQelTransaction::CreateNew(
    const TID& ADataBaseID, const QString& AAppName, const QString& AAppVersion)
{
    std::unique_ptr<TQelTransaction> result = Create();
    result->FDataBaseID = ADataBaseID;
    result->FTransactionID = GenerateUniqueID();
    TKnot* root = result->Data();
    if (!ADataBaseID.isEmpty())
        root->WriteStr(QStringLiteral("DataBaseID"), ADataBaseID);
    if (!AAppName.isEmpty())
        root->WriteStr(QStringLiteral("AppName"), AAppName);
    if (!AAppVersion.isEmpty())
        root->WriteStr(QStringLiteral("AppVersion"), AAppVersion);
    root->WriteStr(QStringLiteral("ID"), result->FTransactionID);
    return result;
}

TKnot* TQelTransaction::WriteAction(const QString& ATable, const QString& AAction, const TID& AID)
{
    if (FBracketDepth <= 1)
        FOutermostWrote = true;
    TKnot* action = FData->AddKnot(ATable + u'.' + AAction);
    ++FHeldActions;
    action->WriteStr(QStringLiteral("ID"), AID);
    return action;
}

void TQelTransaction::ActionsComplete()
{
    if (FOutermostWrote || FHeldActions < kWriteAheadFrom || (FAhead && FAhead->Failure))
        return;
    try {
        if (!FAhead)
            FAhead = std::make_unique<TWrittenAhead>(TransactionFileBound());
        // The tables first: a commit that fails reloads every table touched.
        for (TKnot* action = FData->FirstKnot(); action && action->NextSiblingKnot();
             action = action->NextSiblingKnot()) {
            const QString table = ActionTableName(action);
            if (!FAhead->Tables.contains(table))
                FAhead->Tables << table;
            ++FAhead->Written;
        }
        WriteKnotText([this] { FAhead->Writer->WriteLeadingChildren(*FData); });
    } catch (...) {
        if (!FAhead)
            throw;
        // The commit raises it; the actions left stay held until then.
        FAhead->Failure = std::current_exception();
    }
    FHeldActions = 1;
}

bool TQelTransaction::IsEmpty() const
{
    return !FData->FirstKnot() && !(FAhead && FAhead->Written > 0);
}

QStringList TQelTransaction::TableNames() const
{
    QStringList result = FAhead ? FAhead->Tables : QStringList();
    for (TKnot* action = FData->FirstKnot(); action; action = action->NextSiblingKnot()) {
        const QString table = ActionTableName(action);
        if (!result.contains(table))
            result << table;
    }
    return result;
}

QByteArray TQelTransaction::FileData()
{
    const qsizetype bound = KnotStepBound();
    for (auto it = FLongRecords.cbegin(); it != FLongRecords.cend(); ++it)
        if (it.value() > bound)
            throw EInOutError(FormatLocalizedString(
                SRecordTooLarge, { QString::number(it.value()), QString::number(bound) }));
    if (!FAhead)
        return KnotFileData(*FData, false, TransactionFileBound());
    TWrittenAhead& ahead = *FAhead;
    if (ahead.Failure)
        std::rethrow_exception(ahead.Failure);
    if (!ahead.Finished) {
        // As KnotFileData finishes a document.
        try {
            WriteKnotText([&] { ahead.Writer->Finish(*FData); });
            if (ahead.Output->Exceeded())
                RaiseTooLarge(ahead.Output->Total(), ahead.Bound);
            ahead.Text->Finish();
            ahead.Target.close();
            if (ahead.Bound > 0 && ahead.Data.size() > ahead.Bound)
                RaiseTooLarge(ahead.Data.size(), ahead.Bound);
            ahead.Data = MeetKnotReadingBounds(
                std::move(ahead.Data), ahead.Bound > 0 ? ahead.Bound : KnotFileMaxSize);
            ahead.Finished = true;
        } catch (...) {
            ahead.Failure = std::current_exception();
            throw;
        }
    }
    return ahead.Data;
}

TKnot* TQelTransaction::WriteActionAdd(const QString& ATable, const TID& AID)
{
    return WriteAction(ATable, QStringLiteral("Add"), AID);
}

TKnot* TQelTransaction::WriteActionEdit(const QString& ATable, const TID& AID)
{
    return WriteAction(ATable, QStringLiteral("Edit"), AID);
}

TKnot* TQelTransaction::WriteActionDelete(const QString& ATable, const TID& AID)
{
    if (!FLongRecords.isEmpty())
        FLongRecords.remove(ATable + u'.' + AID);
    return WriteAction(ATable, QStringLiteral("Delete"), AID);
}

void TQelTransaction::NoteRecordLength(const QString& ATable, const TID& AID, qsizetype ALength)
{
    if (ALength > KnotStepBound())
        FLongRecords.insert(ATable + u'.' + AID, ALength);
    else if (!FLongRecords.isEmpty())
        FLongRecords.remove(ATable + u'.' + AID);
}

void TQelTransaction::AddTableCharNameUsed(const QString& ACharName)
{
    if (!CharNameInCharNames(FCharNames, ACharName))
        FCharNames += ACharName;
}

void TQelTransaction::LoadFromFile(const QString& AFileName, bool AStrict, TOpenFolder* AFolder)
{
    FCharNames.clear();
    bool united = false;
    if (AStrict)
        ReadKnotFileStrict(*FData, AFileName, united, TransactionFileBound(), &FPoolDraw, AFolder);
    else
        LoadKnotFromFile(*FData, AFileName, united, TransactionFileBound(), &FPoolDraw);
    TakeRootValues();
}

void TQelTransaction::TakeRootValues()
{
    FData->SetDynamicChildren();
    FDataBaseID = FData->ReadStr(u"DataBaseID");
    FTransactionID = FData->ReadStr(u"ID");
    if (!ParseVersion(FData->ReadStr(u"AppVersion"), FCreatedInAppVersionMajor, FCreatedInAppVersionMinor)) {
        FCreatedInAppVersionMajor = 0;
        FCreatedInAppVersionMinor = 0;
    }
}

Exception TQelTransaction::SaveFailure(const std::exception& E)
{
    return Exception(GetLocalizedString(SCantSaveFile) + QStringLiteral("\n\n") + ExceptionMessage(E));
}

void TQelTransaction::ReportSaveFailure(const Exception& AReport)
{
    WriteLogException(AReport);
    ShowException(AReport);
}

bool TQelTransaction::SaveToFile(const QString& AFileName)
{
    try {
        DefaultFileSystem().WriteFileAtomic(AFileName, FileData());
        return true;
    } catch (const std::exception& E) {
        ReportSaveFailure(SaveFailure(E));
        return false;
    }
}

bool TQelTransaction::SaveBackupCopy(
    TOpenFolder& AData, const QString& ASavedName, TOpenFolder& ABackups, const QString& ABackupName)
{
    try {
        if (ABackups.LinkFileFrom(AData, ASavedName, ABackupName))
            return true;
    } catch (const std::exception& E) {
        // The saved file may be gone already (a compaction folded it in):
        // the copy is written from the document.
        WriteLogWarning(QStringLiteral("Transaction.BackupLinkFailed ") + ExceptionMessage(E));
    }
    try {
        ABackups.WriteFileAtomic(ABackupName, FileData(), false);
        return true;
    } catch (const std::exception& E) {
        WriteLogWarning(QStringLiteral("Transaction.BackupNotSaved ") + ExceptionMessage(E));
        return false;
    }
}

TTransactionSaveResult TQelTransaction::SaveNewFile(const QString& AFileName,
    const std::function<bool(QByteArrayView)>& AWrite, const std::function<bool()>& AExists)
{
    try {
        if (!AWrite(FileData()))
            return TTransactionSaveResult::tsrNameExists;
        return TTransactionSaveResult::tsrSaved;
    } catch (const std::exception& E) {
        // The change file and why, in the interface's language: a failure
        // of the system names the file it met (the temporary one it was
        // written under), which is no name the user knows.
        const QString name = ShownDataPath(AFileName);
        const auto* failure = dynamic_cast<const EFileError*>(&E);
        const QString report = failure
            ? FormatLocalizedString(SChangeNotSaved, { name, failure->Reason() })
            : FormatLocalizedString(SChangeNotSavedBecause, { name, ExceptionMessage(E) });
        bool left = false;
        try {
            left = AExists();
        } catch (const std::exception&) {
            left = false;
        }
        if (left) {
            ReportSaveFailure(Exception(report));
            return TTransactionSaveResult::tsrSaved;
        }
        throw EInOutError(report);
    }
}

TTransactionSaveResult TQelTransaction::SaveToNewFile(TOpenFolder& AFolder, const QString& AName)
{
    return SaveNewFile(
        AFolder.FileName(AName),
        [&](QByteArrayView AData) { return AFolder.WriteFileNoReplace(AName, AData); },
        [&] { return AFolder.FileExists(AName); });
}

// ---------------------------------------------------------------------------

bool CharNameInCharNames(QStringView ACharNames, const QString& ACharName)
{
    return ACharName == u"L" || CharNameNamedIn(ACharNames, ACharName);
}

bool CharNameNamedIn(QStringView ACharNames, const QString& ACharName)
{
    if (ACharName.size() >= 2)
        return ACharNames.contains(ACharName);
    if (ACharName.isEmpty())
        return false;
    const QChar letter = ACharName[0];
    for (qsizetype i = 0; i < ACharNames.size(); ++i) {
        if (ACharNames[i] != letter)
            continue;
        if (i + 1 == ACharNames.size())
            return true;
        const QChar next = ACharNames[i + 1];
        if (next < u'0' || next > u'9')
            return true;
    }
    return false;
}

bool TransactionCharNamesOf(const QString& AFileName, QStringView& ACharNames)
{
    ACharNames = QStringView();
    const qsizetype open = AFileName.indexOf(u'{');
    const qsizetype close = AFileName.indexOf(u'}');
    if (open < 0 || close <= open)
        return false;
    ACharNames = QStringView(AFileName).mid(open + 1, close - open - 1);
    return true;
}

std::unique_ptr<TQelTransaction> LoadTransactionFile(const TID& ADataBaseID, const QString& AFileName)
{
    TTransactionFileRead read = ReadTransactionFile(ADataBaseID, AFileName, false);
    return AcceptTransactionFile(ADataBaseID, AFileName, read);
}

namespace {

// Whether the file was refused before in this session for the read's
// database (the key is made only when some file was refused).
bool RefusedBefore(const QString& AFileName, TTransactionFileRead& ARead)
{
    TRefusedFiles& refused = RefusedFiles();
    std::lock_guard<std::mutex> lock(refused.Mutex);
    if (refused.Keys.isEmpty())
        return false;
    ARead.RefusalKey = RefusalKey(ARead.DataBaseID, AFileName, ARead);
    return refused.Keys.contains(ARead.RefusalKey);
}

} // namespace

namespace {

// ReadTransactionFile, its document held against the reading budget in the
// read's share; AThread as TFileCostBound takes it.
TTransactionFileRead ReadTransactionFileInTurn(
    const TID& ADataBaseID, const QString& AFileName, bool ACheckExists, const TReadingThread* AThread)
{
    TTransactionFileRead read;
    // One look at the file tells whether it is there and gives the stamp a
    // refusal is kept under. A look the file system fails (a share's read
    // error) is a failure to read the file now, as a failed read is.
    TFileSystem::TFileStatus status;
    try {
        status = DefaultFileSystem().FileStatus(AFileName);
    } catch (const EInOutError&) {
        read.Exists = true;
        read.DataBaseID = ADataBaseID;
        read.Transaction = TQelTransaction::Create();
        read.Error = std::current_exception();
        read.NotReadNow = true;
        return read;
    }
    if (ACheckExists && status.Size < 0)
        return read;
    read.Exists = true;
    read.StampSize = status.Size;
    read.StampTime = status.ModifiedMSecs;
    read.DataBaseID = ADataBaseID;
    if (RefusedBefore(AFileName, read)) {
        read.Refused = true;
        return read;
    }
    read.Transaction = TQelTransaction::Create();
    bool united = false;
    try {
        LoadKnotData(*read.Transaction->Data(), AFileName, united, read.Size, TransactionFileBound(),
            &read.Share, AThread, &read.Transaction->PoolDraw());
    } catch (const TLeftToTheOwner&) {
        throw;
    } catch (const EInOutError&) {
        read.Error = std::current_exception();
        // The file system could not read the file now (a file too large is
        // refused for what it holds).
        read.NotReadNow = status.Size <= TransactionFileBound();
    } catch (...) {
        read.Error = std::current_exception();
    }
    return read;
}

} // namespace

TTransactionFileRead ReadTransactionFile(const TID& ADataBaseID, const QString& AFileName, bool ACheckExists)
{
    return ReadTransactionFileInTurn(ADataBaseID, AFileName, ACheckExists, nullptr);
}

std::unique_ptr<TQelTransaction> AcceptTransactionFile(
    const TID& ADataBaseID, const QString& AFileName, TTransactionFileRead& ARead)
{
    if (!ARead.Exists || ARead.Refused)
        return nullptr;
    if (ARead.DataBaseID != ADataBaseID) {
        // Read before the database's identifier was known: a refusal is
        // looked up and kept under the identifier it has now.
        ARead.DataBaseID = ADataBaseID;
        ARead.RefusalKey.clear();
        if (RefusedBefore(AFileName, ARead))
            return nullptr;
    }
    std::unique_ptr<TQelTransaction> result = std::move(ARead.Transaction);
    try {
        LogLargeFile(AFileName, ARead.Size);
        if (ARead.Error)
            ApplyReadFailurePolicy(AFileName, ARead.Size, ARead.Error);
        result->TakeRootValues();
        if (!ADataBaseID.isEmpty() && !result->DataBaseID().isEmpty() && ADataBaseID != result->DataBaseID())
            throw EReadProtectedFile(FormatLocalizedString(STransactionOfOtherDataBase,
                { ShownDataPath(FileNameOnly(AFileName)), ADataBaseID,
                    EscapeControls(result->DataBaseID()) }));
    } catch (const EReadProtectedFile& E) {
        // A file the file system failed to read is not refused for good:
        // the next load reads it again.
        if (!ARead.NotReadNow) {
            TRefusedFiles& refused = RefusedFiles();
            if (ARead.RefusalKey.isEmpty())
                ARead.RefusalKey = RefusalKey(ADataBaseID, AFileName, ARead);
            std::lock_guard<std::mutex> lock(refused.Mutex);
            refused.Keys.insert(ARead.RefusalKey);
        }
        // Logged (the report names the file) and shown to a user; only
        // logged while the session runs silently.
        WriteLogException(E);
        if (!RunsSilently())
            ShowException(E);
        return nullptr;
    }
    return result;
}

// ---------------------------------------------------------------------------

namespace {

std::atomic<int> GTransactionReadThreads { 0 };

} // namespace

int TransactionReadThreads()
{
    const int count = GTransactionReadThreads.load();
    return count > 0 ? count : std::clamp(QThread::idealThreadCount(), 1, 8);
}

void SetTransactionReadThreads(int ACount)
{
    GTransactionReadThreads.store(std::max(ACount, 0));
}

int TransactionReadThreadsFor(qsizetype AFiles)
{
    const int count = TransactionReadThreads();
    if (count < 2 || AFiles < 2)
        return 0;
    if (GTransactionReadThreads.load() > 0)
        return int(std::min<qsizetype>(count, AFiles));
    // Every running thread slows the owning thread while it reads the table
    // files (its stack and memory arena are mapped then, and each change of
    // the process's memory map is felt on every thread), and one thread
    // reads a few hundred small files (about 35 us each) in the time the
    // owner takes for a table file of a thousand records: the default
    // starts one for every FilesPerReadThread files.
    constexpr qsizetype FilesPerReadThread = 250;
    return int(std::min<qsizetype>(count, (AFiles + FilesPerReadThread - 1) / FilesPerReadThread));
}

TTransactionReadAhead::TTransactionReadAhead(
    const TID& ADataBaseID, const QString& AFolder, const QStringList& ANames)
    : FDataBaseID(ADataBaseID)
    , FFolder(AFolder)
    , FNames(ANames)
{
    const int threads = TransactionReadThreadsFor(ANames.size());
    if (threads < 1)
        return;
    FThreads = threads;
    FReads.resize(size_t(ANames.size()));
    // The owning thread starts one reading thread, which starts the others
    // (each start costs the owner's time) and waits for them at the end.
    FFirstReader = std::thread([this, threads] {
        std::vector<std::thread> others;
        others.reserve(size_t(threads - 1));
        for (int i = 1; i < threads && !FCancelled.load(); ++i) {
            try {
                others.emplace_back([this] { ReadFiles(); });
            } catch (const std::system_error&) {
                break; // fewer threads read the same files
            }
        }
        ReadFiles();
        for (std::thread& thread : others)
            thread.join();
    });
}

TTransactionReadAhead::~TTransactionReadAhead()
{
    FCancelled.store(true);
    // A reading thread waiting for the reading budget stops.
    TReadBudget::Instance().Change([] {});
    if (FFirstReader.joinable())
        FFirstReader.join();
}

void TTransactionReadAhead::ReadFiles()
{
    // The names are read with at() only: the non-const operator[] would
    // detach the list shared with the caller, from several threads at once.
    for (;;) {
        const size_t index = FNext.fetch_add(1);
        if (index >= FReads.size() || FCancelled.load())
            return;
        std::unique_ptr<TTransactionFileRead> read;
        std::exception_ptr failure;
        bool left = false;
        // Past the reading budget the file waits for the owning thread to
        // take those before it, or is left to it (see KnotReadBudget); asked
        // under the budget's lock, which guards FWanted.
        TReadingThread turn;
        turn.Threads = FThreads;
        turn.Turn = [this, index] {
            if (FCancelled.load())
                return TReadTurn::rtCancelled;
            return index <= FWanted ? TReadTurn::rtLeave : TReadTurn::rtWait;
        };
        try {
            read = std::make_unique<TTransactionFileRead>(
                ReadTransactionFileInTurn(FDataBaseID, FFolder + FNames.at(qsizetype(index)), true, &turn));
        } catch (const TLeftToTheOwner&) {
            left = true;
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(FMutex);
        FReads[index].Read = std::move(read);
        FReads[index].Failure = failure;
        FReads[index].Left = left;
        FReads[index].Done = true;
        FReady.notify_all();
    }
}

TTransactionFileRead TTransactionReadAhead::Take(int AIndex)
{
    if (!FFirstReader.joinable())
        return ReadTransactionFile(FDataBaseID, FFolder + FNames.at(AIndex), true);
    TSlot& slot = FReads.at(size_t(AIndex));
    // Its reading thread no longer waits for the budget.
    TReadBudget::Instance().Change([&] { FWanted = size_t(AIndex); });
    std::unique_lock<std::mutex> lock(FMutex);
    FReady.wait(lock, [&] { return slot.Done; });
    if (slot.Failure)
        std::rethrow_exception(slot.Failure);
    if (slot.Left) {
        lock.unlock();
        return ReadTransactionFile(FDataBaseID, FFolder + FNames.at(AIndex), true);
    }
    const std::unique_ptr<TTransactionFileRead> read = std::move(slot.Read);
    return std::move(*read);
}
