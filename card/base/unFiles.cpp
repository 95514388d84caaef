#include "card/base/unFiles.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/cuCryptoUtils.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelIDs.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "model/unGen.h"
#include "model/unModelTables.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>
#include <functional>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>

namespace {

inline constexpr TLocalizedText SStoreItemExists { u"Item %1 is already exist",
    u"Элемент %1 уже существует" };
inline constexpr TLocalizedText SStoreOutsideDataBase { u"The file %1 lies outside the database folder",
    u"Файл %1 находится вне папки базы данных" };
inline constexpr TLocalizedText SStoreDestIsLink { u"The file %1 is a symbolic link; it is not replaced",
    u"Файл %1 является символической ссылкой; он не заменяется" };
inline constexpr TLocalizedText SStoreBadRecordID { u"Invalid record identifier \"%1\" in a file name",
    u"Недопустимый идентификатор записи \"%1\" в имени файла" };
inline constexpr TLocalizedText SStoreEmptyName { u"The file name \"%1\" is empty or invalid",
    u"Имя файла \"%1\" пустое или недопустимое" };
// A staged copy of a file being stored that cannot be made: "%1" the file.
inline constexpr TLocalizedText SStagedNotCreated { u"Cannot create a staged file for \"%1\"",
    u"Не удалось создать промежуточный файл для \"%1\"" };

// A file of the store (or a copy for the user) that could not be written:
// "%1" the file as the caller named it, "%2" the reason (FileErrorReason).
inline constexpr TLocalizedText SStoreFileNotWritten { u"Cannot write the file \"%1\": %2",
    u"Не удалось записать файл \"%1\": %2" };
// A store folder no file can be made in: "%1" the folder, "%2" the reason.
inline constexpr TLocalizedText SStoreFolderNotWritable { u"Cannot write into the folder \"%1\": %2",
    u"Не удалось записать в папку \"%1\": %2" };

const QString StagedPrefix = QStringLiteral(".qvstage-");
constexpr int64_t CopyChunk = 256 * 1024;
// What the probe of a store folder writes: a block of the usual file
// systems.
constexpr qsizetype ProbeSize = 4096;
// Staged files older than this are left over by a crash.
constexpr int64_t StagedMaxAgeMSecs = 3600 * 1000;
// Photos larger than this are not read to be turned.
constexpr int64_t MaxJpegSize = int64_t(512) << 20;

TTurnJpegProc& TurnJpegHook()
{
    static TTurnJpegProc hook;
    return hook;
}

QByteArray MarkerOf(uint64_t AMarker)
{
    QByteArray bytes(StoreMarkerSize, Qt::Uninitialized);
    qToLittleEndian<quint64>(AMarker, bytes.data());
    return bytes;
}

// A file of the file system read as a sequential device. An error of the
// file system is kept and raised again by the caller (RaiseKept), so the
// caller sees it unchanged instead of a stream error.
class TSequentialFileDevice : public QIODevice
{
public:
    explicit TSequentialFileDevice(std::unique_ptr<TSequentialFile> AFile)
        : FFile(std::move(AFile))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override
    {
        const_cast<TSequentialFileDevice*>(this)->Fill();
        return FBuffer.isEmpty() && FEnd;
    }
    qint64 bytesAvailable() const override { return FBuffer.size() + QIODevice::bytesAvailable(); }
    void RaiseKept()
    {
        if (FError)
            std::rethrow_exception(std::exchange(FError, nullptr));
    }

protected:
    qint64 readData(char* AData, qint64 AMaxSize) override
    {
        if (FBuffer.isEmpty())
            Fill();
        const qint64 n = std::min<qint64>(AMaxSize, FBuffer.size());
        if (n == 0)
            return FError ? -1 : 0;
        std::memcpy(AData, FBuffer.constData(), size_t(n));
        FBuffer.remove(0, qsizetype(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void Fill()
    {
        if (!FBuffer.isEmpty() || FEnd)
            return;
        QByteArray piece(CopyChunk, Qt::Uninitialized);
        try {
            const int64_t n = FFile->Read(piece.data(), CopyChunk);
            if (n == 0)
                FEnd = true;
            piece.resize(qsizetype(n));
            FBuffer = std::move(piece);
        } catch (...) {
            FError = std::current_exception();
            FEnd = true;
        }
    }

    std::unique_ptr<TSequentialFile> FFile;
    QByteArray FBuffer;
    bool FEnd = false;
    std::exception_ptr FError;
};

// A file being written through the file system, as a device. Rewinding it
// (the stream helpers do when they finish) changes nothing.
class TWritableFileDevice : public QIODevice
{
public:
    explicit TWritableFileDevice(TWritableFile& AFile)
        : FFile(AFile)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    void RaiseKept()
    {
        if (FError)
            std::rethrow_exception(std::exchange(FError, nullptr));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* AData, qint64 ASize) override
    {
        try {
            FFile.Append(QByteArrayView(AData, qsizetype(ASize)));
            return ASize;
        } catch (...) {
            FError = std::current_exception();
            return -1;
        }
    }

private:
    TWritableFile& FFile;
    std::exception_ptr FError;
};

// Runs a stream step; an error of a file-system device is raised in place of
// the stream helper's own.
template <class TStep>
void RunStreamStep(TStep AStep, TSequentialFileDevice* ASource, TWritableFileDevice* ADest)
{
    try {
        AStep();
    } catch (...) {
        if (ASource)
            ASource->RaiseKept();
        if (ADest)
            ADest->RaiseKept();
        throw;
    }
    if (ASource)
        ASource->RaiseKept();
    if (ADest)
        ADest->RaiseKept();
}

// A temporary file of the private temporary folder, deleted when the object
// goes; a failure to delete is logged.
class TTempFile
{
public:
    explicit TTempFile(const QString& AExtension)
    {
        CreateUniqueTempFile(QStringLiteral("%s"), AExtension, FName, FFile);
    }
    ~TTempFile()
    {
        FFile.reset();
        if (!QFile::remove(FName) && QFile::exists(FName))
            WriteLog(QStringLiteral("CopyFileEncode.TempDeleteFailed ") + ShownPath(FName));
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const QString& Name() const { return FName; }
    QFile& File() { return *FFile; }
    // Reopens the file for reading from its start.
    QFile& Reopen()
    {
        FFile->close();
        if (!FFile->open(QIODevice::ReadOnly))
            throw EFOpenError(
                FormatLocalizedString(SCannotOpenFile, { ShownPath(FName), FFile->errorString() }));
        return *FFile;
    }

private:
    QString FName;
    std::unique_ptr<QFile> FFile;
};

void WriteAllTo(QFile& AFile, const char* AData, qint64 ASize)
{
    if (AFile.write(AData, ASize) != ASize)
        throw EWriteError(
            FormatLocalizedString(SCannotWriteFile, { ShownPath(AFile.fileName()), AFile.errorString() }));
}

// Copies the whole file being read into the open file.
void CopyIntoFile(TSequentialFile& ASource, QFile& ADest)
{
    QByteArray piece(CopyChunk, Qt::Uninitialized);
    for (;;) {
        const int64_t n = ASource.Read(piece.data(), CopyChunk);
        if (n == 0)
            break;
        WriteAllTo(ADest, piece.constData(), n);
    }
    if (!ADest.flush())
        throw EWriteError(
            FormatLocalizedString(SCannotWriteFile, { ShownPath(ADest.fileName()), ADest.errorString() }));
}

// The staged name (without folder) of a file being written: unique per
// computer, process and call.
QString NewStagedName()
{
    QString machine = ApplicationSession() ? ApplicationSession()->MachineID() : QString();
    if (machine.isEmpty())
        machine = QStringLiteral("0");
    const quint32 random = QRandomGenerator::global()->generate();
    return StagedPrefix + machine + u'-' + QString::number(qint64(::getpid())) + u'-'
        + QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0')).toUpper();
}

// A staged file: created exclusively in the folder held open of its target
// (a link is never followed there), deleted unless it was renamed into
// place.
class TStagedFile
{
public:
    // AMode: the data files' mode in the database folder, the private mode
    // outside it; the file has it from its first byte.
    TStagedFile(TOpenFolder& AFolder, const QString& ATarget, uint32_t AMode = DataFileMode)
        : FFolder(AFolder)
        , FMode(AMode)
    {
        for (int attempt = 0; !FFile; ++attempt) {
            if (attempt == 16)
                throw EInOutError(
                    FormatLocalizedString(SStagedNotCreated, { ShownPath(FFolder.FileName(ATarget)) }));
            FName = NewStagedName();
            FFile = FFolder.NewWritableFile(FName, true, FMode);
        }
    }
    ~TStagedFile()
    {
        if (FName.isEmpty())
            return;
        FFile.reset();
        try {
            FFolder.DeleteFile(FName);
        } catch (const std::exception& e) {
            WriteLogException(
                QStringLiteral("CopyFile.StagedDeleteFailed ") + ShownPath(FFolder.FileName(FName)), e);
        }
    }
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    TWritableFile& File() { return *FFile; }
    void Append(QByteArrayView AData) { FFile->Append(AData); }
    // Flushes, sets its mode exactly (whatever the umask) and closes the
    // staged file.
    void Finish()
    {
        FFile->SetMode(FMode);
        FFile->Sync();
        FFile->Close();
    }
    // Renames the finished file to ATarget of its folder (replacing it, a
    // link there replaced itself, or only when the name is free: False
    // then, and the staged file is dropped).
    bool Commit(const QString& ATarget, bool AReplace)
    {
        bool renamed = true;
        if (AReplace)
            FFolder.RenameFile(FName, ATarget);
        else
            renamed = FFolder.RenameFileNoReplace(FName, ATarget);
        if (!renamed)
            return false;
        FName.clear();
        FFolder.SyncFolder();
        return true;
    }

private:
    TOpenFolder& FFolder;
    uint32_t FMode;
    QString FName;
    std::unique_ptr<TWritableFile> FFile;
};

// Runs AStep, which writes the file AName of the folder held open through a
// staged file. A failure of the system on the staged file, on the file
// itself or on the folder (made, written, flushed, renamed into place) is
// raised again as EStoreFileNotWritten naming AShown with the system's
// reason (AText the words): the staged name means nothing to the user. Any
// other failure (a source that cannot be read) is raised as it stands.
template <class TStep>
void WritingStoreFile(TOpenFolder& AFolder, const QString& AName, const QString& AShown, TStep AStep,
    const TLocalizedText& AText = SStoreFileNotWritten)
{
    try {
        AStep();
    } catch (const EStoreFileNotWritten&) {
        throw;
    } catch (const EFileError& E) {
        const QString& file = E.FileName();
        if (!IsStoreTemporaryName(file) && file != AFolder.FileName(AName) && file != AFolder.Path())
            throw;
        WriteLogException(QStringLiteral("CopyFile.NotWritten ") + ShownPath(AShown), E);
        throw EStoreFileNotWritten(
            FormatLocalizedString(AText, { ShownPath(AShown), FileErrorReason(E.Error()) }), AShown,
            E.Error());
    }
}

// Removes staged files older than an hour from the folder held open, once
// per folder and run; a link there is left alone.
void SweepStagedFiles(TOpenFolder& AFolder)
{
    static QMutex mutex;
    static QSet<QString> swept;
    {
        QMutexLocker lock(&mutex);
        if (swept.contains(AFolder.Path()))
            return;
        swept.insert(AFolder.Path());
    }
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    QStringList names;
    try {
        names = AFolder.ListFolder(StagedPrefix + u'*');
    } catch (const std::exception& e) {
        WriteLogException(QStringLiteral("CopyFileEncode.StagedSweepFailed ") + ShownPath(AFolder.Path()), e);
    }
    for (const QString& name : std::as_const(names)) {
        if (!IsStoreTemporaryName(name))
            continue;
        const QString path = AFolder.FileName(name);
        try {
            const TFileSystem::TFileStatus status = AFolder.FileStatus(name);
            if (status.Size < 0 || now - status.ModifiedMSecs < StagedMaxAgeMSecs)
                continue;
            AFolder.DeleteFile(name);
            WriteLog(QStringLiteral("CopyFileEncode.StagedSwept ") + ShownPath(path));
        } catch (const std::exception& e) {
            WriteLogException(QStringLiteral("CopyFileEncode.StagedSweepFailed ") + ShownPath(path), e);
        }
    }
}

uint64_t ReadMarker(const QByteArray& AHead)
{
    return AHead.size() >= StoreMarkerSize ? qFromLittleEndian<quint64>(AHead.constData()) : 0;
}

// --- JPEG

constexpr int MaxIfdEntries = 1024;
constexpr int MaxIfds = 32;

struct TJpegSegment
{
    int Marker = 0;
    qsizetype Start = 0; // the first 0xFF of the marker
    qsizetype End = 0; // behind the segment
    QByteArrayView Payload;
};

// Walks the segments up to the start of scan; False when malformed. The
// scan segment is the last one reported.
template <class TVisit> bool WalkJpegSegments(const QByteArray& AJpeg, TVisit AVisit)
{
    const auto* data = reinterpret_cast<const uchar*>(AJpeg.constData());
    const qsizetype size = AJpeg.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return false;
        const qsizetype start = pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const int marker = data[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return false; // a second start, an end before any scan, a stuffed byte
        if (pos + 2 > size)
            return false;
        const qsizetype length = (qsizetype(data[pos]) << 8) | data[pos + 1];
        if (length < 2 || pos + length > size)
            return false;
        TJpegSegment segment { marker, start, pos + length,
            QByteArrayView(AJpeg.constData() + pos + 2, length - 2) };
        AVisit(segment);
        if (marker == 0xDA)
            return true;
        pos += length;
    }
}

bool IsExifPayload(QByteArrayView APayload)
{
    return APayload.size() >= 6 && APayload.first(6) == QByteArrayView("Exif\0\0", 6);
}

// Reads the TIFF structure of an EXIF block: every IFD visited once, entry
// counts capped, every value checked against the bytes present. False when
// malformed.
bool ReadExifTiff(QByteArrayView ATiff, int& AOrientation)
{
    const auto* data = reinterpret_cast<const uchar*>(ATiff.data());
    const uint64_t size = uint64_t(ATiff.size());
    if (size < 8)
        return false;
    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return false;
    auto u16 = [&](uint64_t at) -> uint32_t {
        return little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
    };
    auto u32 = [&](uint64_t at) -> uint32_t {
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    if (u16(2) != 42)
        return false;
    QList<uint32_t> pending { u32(4) };
    QSet<uint32_t> visited;
    bool first = true;
    while (!pending.isEmpty()) {
        const uint32_t offset = pending.takeFirst();
        if (visited.contains(offset) || visited.size() >= MaxIfds)
            return false;
        visited.insert(offset);
        if (uint64_t(offset) + 2 > size)
            return false;
        const uint32_t count = u16(offset);
        if (count > MaxIfdEntries || uint64_t(offset) + 2 + uint64_t(count) * 12 + 4 > size)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entry = uint64_t(offset) + 2 + uint64_t(i) * 12;
            const uint32_t tag = u16(entry);
            const uint32_t type = u16(entry + 2);
            const uint64_t valueCount = u32(entry + 4);
            static constexpr int typeSizes[] = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4 };
            const uint64_t typeSize = type < std::size(typeSizes) ? uint64_t(typeSizes[type]) : 0;
            const uint64_t bytes = valueCount * typeSize;
            if (bytes > 4 && uint64_t(u32(entry + 8)) + bytes > size)
                return false;
            if (first && tag == 0x0112 && type == 3 && valueCount >= 1)
                AOrientation = int(u16(entry + 8));
            if ((tag == 0x8769 || tag == 0x8825 || tag == 0xA005) && (type == 4 || type == 13)
                && valueCount == 1)
                pending.append(u32(entry + 8));
        }
        const uint32_t next = u32(uint64_t(offset) + 2 + uint64_t(count) * 12);
        if (next != 0)
            pending.append(next);
        first = false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

int FileStoreMode(TQelDataBase& ADataBase, bool ATemplateMode)
{
    auto* gen = dynamic_cast<TGenTable*>(ADataBase.Table(&GenTableSlot));
    TQelEnumField* field
        = gen ? (ATemplateMode ? gen->TemplateFiles.StoreMode : gen->AttachedFiles.StoreMode) : nullptr;
    if (!field)
        return 0;
    TReadBracket read(gen);
    const int mode = gen->RecordCount() > 0 ? int(field->ValueAt(0)) : 0;
    read.End();
    return mode;
}

TTurnJpegProc SetTurnJpegHook(TTurnJpegProc AProc)
{
    return std::exchange(TurnJpegHook(), std::move(AProc));
}

bool IsStoreTemporaryName(const QString& AFileName)
{
    const qsizetype slash = std::max(AFileName.lastIndexOf(u'/'), AFileName.lastIndexOf(u'\\'));
    return AFileName.mid(slash + 1).startsWith(StagedPrefix);
}

namespace {

// Whether the file AOpen opens begins with one of the markers (false when
// it cannot be read).
bool IsEncoded(const std::function<std::unique_ptr<TSequentialFile>()>& AOpen)
{
    try {
        const std::unique_ptr<TSequentialFile> file = AOpen();
        QByteArray head(StoreMarkerSize, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < StoreMarkerSize) {
            const int64_t n = file->Read(head.data() + done, StoreMarkerSize - done);
            if (n == 0)
                return false;
            done += qsizetype(n);
        }
        const uint64_t marker = ReadMarker(head);
        return marker == StoreEncodedMarker || marker == StoreCompressedMarker;
    } catch (const EInOutError&) {
        return false;
    }
}

} // namespace

void CheckStoreFolderWritable(TOpenFolder& AFolder)
{
    WritingStoreFile(
        AFolder, QString(), AFolder.Path(),
        [&] {
            // A full disk still makes an empty file: a block written and
            // flushed (a share says "no space" only then) is what a file
            // being stored needs first.
            TStagedFile probe(AFolder, QString());
            probe.Append(QByteArray(ProbeSize, '\0'));
            probe.File().Sync();
        },
        SStoreFolderNotWritable);
}

bool IsEncodedFile(const QString& AFileName)
{
    return IsEncoded([&AFileName] { return DefaultFileSystem().NewSequentialFile(AFileName); });
}

bool IsEncodedFile(TOpenFolder& AFolder, const QString& AName)
{
    return IsEncoded([&] { return AFolder.NewSequentialFile(AName); });
}

bool IsDataBaseFolder(TQelDataBase& ADataBase, const QString& AFolder)
{
    return IsFolderInside(AFolder, ADataBase.Path());
}

Exception StoreOutsideError(const QString& APath)
{
    return Exception(FormatLocalizedString(SStoreOutsideDataBase, { ShownPath(APath) }));
}

bool OpenStoreFolder(
    TQelDataBase& ADataBase, const QString& AFolder, bool AMake, std::unique_ptr<TOpenFolder>& AOpened)
{
    AOpened.reset();
    if (ADataBase.Path().isEmpty())
        return false;
    try {
        // From the database folder the program opened, not from whatever
        // its name leads to now.
        return OpenFolderInside(ADataBase.OpenDataBaseFolder(), AFolder, ADataBase.Path(), AMake, AOpened);
    } catch (const EFolderIsLink& e) {
        // Put there after the folder was resolved: it is not followed.
        WriteLogException(QStringLiteral("Files.FolderIsLink ") + ShownPath(AFolder), e);
        AOpened.reset();
        return false;
    }
}

namespace {

// The folder of a path that does not exist (for the failure), as the file
// system says a folder it cannot open.
[[noreturn]] void RaiseFolderMissing(const QString& AFolder)
{
    throw EFileError(FolderNotOpenedMessage(AFolder, ENOENT), AFolder, ENOENT);
}

// The path made absolute (the working folder in front of a relative one).
QString AbsolutePath(const QString& APath)
{
    return APath.startsWith(u'/') ? APath : QDir::currentPath() + u'/' + APath;
}

// True when the absolute path APath names a file of the database folder:
// its path begins with the database folder's, or its folder, every link
// followed, is the database folder or lies in it.
bool LiesInDataBase(TQelDataBase& ADataBase, const QString& APath)
{
    return (!ADataBase.Path().isEmpty() && APath.startsWith(ADataBase.Path()))
        || IsDataBaseFolder(ADataBase, TFileSystem::FolderOf(APath));
}

// The folder of the store's file APath held open (OpenStoreFolder, not
// made), AName the file's name in it. Refused as outside the database
// folder (StoreOutsideError) when it does not lie there or names no file;
// raises when the folder does not exist.
std::unique_ptr<TOpenFolder> StoreFolderOf(TQelDataBase& ADataBase, const QString& APath, QString& AName)
{
    const QString absolute = AbsolutePath(APath);
    const QString folderPath = TFileSystem::FolderOf(absolute);
    AName = TFileSystem::FileNameOf(absolute);
    std::unique_ptr<TOpenFolder> folder;
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String("..")
        || !OpenStoreFolder(ADataBase, folderPath, false, folder))
        throw StoreOutsideError(APath);
    if (!folder)
        RaiseFolderMissing(folderPath);
    return folder;
}

// The file ASource opened for reading from its start: a file of the
// database folder (LiesInDataBase) through its folder held open from the
// database folder down (StoreFolderOf), a link at its name or on the way
// refused; any other file by its path.
std::unique_ptr<TSequentialFile> OpenSource(TQelDataBase& ADataBase, const QString& ASource)
{
    if (!LiesInDataBase(ADataBase, AbsolutePath(ASource)))
        return DefaultFileSystem().NewSequentialFile(ASource);
    QString name;
    return StoreFolderOf(ADataBase, ASource, name)->NewSequentialFile(name);
}

// Writes the copy ACopy of a source into the folder held open as AName in
// the store mode AMode (see CopyFileEncode), through a staged file.
void WriteStaged(TQelDataBase& ADataBase, int AMode, TTempFile& ACopy, TOpenFolder& AFolder,
    const QString& AName, bool AReplace)
{
    std::optional<TStagedFile> staged;
    if (AMode == 1) {
        WriteLog(QStringLiteral("CopyFileEncode.CreateDest"));
        staged.emplace(AFolder, AName);
        QFile& source = ACopy.Reopen();
        QByteArray piece(CopyChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = source.read(piece.data(), CopyChunk);
            if (n < 0)
                throw EReadError(FormatLocalizedString(
                    SCannotReadFile, { ShownPath(ACopy.Name()), source.errorString() }));
            if (n == 0)
                break;
            staged->Append(QByteArrayView(piece.constData(), qsizetype(n)));
        }
    } else {
        WriteLog(QStringLiteral("CopyFileEncode.CreateSource"));
        QFile& source = ACopy.Reopen();
        WriteLog(QStringLiteral("CopyFileEncode.CreateDest"));
        staged.emplace(AFolder, AName);
        WriteLog(QStringLiteral("CopyFileEncode.CompressStream"));
        TTempFile compressed(QStringLiteral("tmp"));
        CompressStream(source, compressed.File());
        staged->Append(MarkerOf(StoreEncodedMarker));
        WriteLog(QStringLiteral("CopyFileEncode.EncryptStream"));
        QFile& packed = compressed.Reopen();
        TWritableFileDevice device(staged->File());
        RunStreamStep(
            [&]() { EncryptStream(packed, device, ADataBase.DataBaseID(), true); }, nullptr, &device);
    }
    staged->Finish();
    if (!staged->Commit(AName, AReplace))
        throw Exception(FormatLocalizedString(SStoreItemExists, { ShownPath(AName) }));
}

// Writes ASource into the folder held open as AName (see CopyFileEncode);
// AShown names the destination in the refusal of a link.
void CopyFileEncodeInto(TQelDataBase& ADataBase, bool ATemplateMode, const QString& ASource,
    TOpenFolder& AFolder, const QString& AName, const QString& AShown, bool AResetMetadata, bool AReplace)
{
    if (AFolder.FileStatus(AName).Kind == TFileKind::fkLink)
        throw Exception(FormatLocalizedString(SStoreDestIsLink, { ShownPath(AShown) }));
    const int mode = FileStoreMode(ADataBase, ATemplateMode);

    // The source is copied first: it is never changed, and it may change
    // while it is stored.
    WriteLog(QStringLiteral("CopyFileEncode.Copy"));
    TTempFile copy(ExtractFileExtNoDot(ASource));
    CopyIntoFile(*OpenSource(ADataBase, ASource), copy.File());
    copy.File().close();
    if (AResetMetadata)
        ResetImageMetadata(copy.Name());

    SweepStagedFiles(AFolder);
    WritingStoreFile(
        AFolder, AName, AShown, [&] { WriteStaged(ADataBase, mode, copy, AFolder, AName, AReplace); });
    WriteLog(QStringLiteral("CopyFileEncode.End"));
}

// Writes the plain content of the stored file being read (see
// CopyFileDecode) to ADest.
void DecodeInto(TQelDataBase& ADataBase, std::unique_ptr<TSequentialFile> ASource, const QString& ADest)
{
    TSequentialFileDevice source(std::move(ASource));
    const QByteArray head = source.read(StoreMarkerSize);
    source.RaiseKept();
    const uint64_t marker = ReadMarker(head);
    // A copy for a user (Download, a viewer's or an office's copy) is that
    // user's only, in a folder the user chose (its path followed); in the
    // database folder it is shared as its files are, and written through
    // its folder held open as the store's files are.
    const QString absolute = QFileInfo(ADest).absoluteFilePath();
    const QString folderPath = TFileSystem::FolderOf(absolute);
    const QString name = TFileSystem::FileNameOf(absolute);
    const bool inStore = LiesInDataBase(ADataBase, absolute);
    std::unique_ptr<TOpenFolder> folder;
    if (inStore) {
        if (!OpenStoreFolder(ADataBase, folderPath, false, folder))
            throw StoreOutsideError(ADest);
    } else {
        folder = DefaultFileSystem().OpenFolder(folderPath, QString());
    }
    if (!folder)
        RaiseFolderMissing(folderPath);
    // A failure to write says ADest, not the staged name it is written
    // under (a failure to read says the stored file).
    WritingStoreFile(*folder, name, absolute, [&] {
        TStagedFile staged(*folder, name, inStore ? DataFileMode : PrivateFileMode);
        if (marker != StoreEncodedMarker && marker != StoreCompressedMarker) {
            staged.Append(head);
            QByteArray piece(CopyChunk, Qt::Uninitialized);
            for (;;) {
                const qint64 n = source.read(piece.data(), CopyChunk);
                source.RaiseKept();
                if (n <= 0)
                    break;
                staged.Append(QByteArrayView(piece.constData(), qsizetype(n)));
            }
        } else if (!source.atEnd() && source.bytesAvailable() >= 2) {
            TWritableFileDevice dest(staged.File());
            if (marker == StoreEncodedMarker) {
                TTempFile packed(QStringLiteral("tmp"));
                RunStreamStep([&]() { DecryptStream(source, packed.File(), ADataBase.DataBaseID()); },
                    &source, nullptr);
                QFile& input = packed.Reopen();
                RunStreamStep([&]() { DecompressStream(input, dest); }, nullptr, &dest);
            } else {
                RunStreamStep([&]() { DecompressStream(source, dest); }, &source, &dest);
            }
        }
        staged.Finish();
        staged.Commit(name, true);
    });
}

} // namespace

void CopyFileEncode(TQelDataBase& ADataBase, bool ATemplateMode, const QString& ASource, const QString& ADest,
    bool AResetMetadata, bool AReplace)
{
    WriteLog(QStringLiteral("CopyFileEncode.Begin ") + ShownPath(ASource) + QStringLiteral(" -> ")
        + ShownPath(ADest));
    QString name;
    const std::unique_ptr<TOpenFolder> folder = StoreFolderOf(ADataBase, ADest, name);
    CopyFileEncodeInto(ADataBase, ATemplateMode, ASource, *folder, name, ADest, AResetMetadata, AReplace);
}

void CopyFileEncode(TQelDataBase& ADataBase, bool ATemplateMode, const QString& ASource, TOpenFolder& AFolder,
    const QString& AName, bool AResetMetadata, bool AReplace)
{
    const QString dest = AFolder.FileName(AName);
    WriteLog(QStringLiteral("CopyFileEncode.Begin ") + ShownPath(ASource) + QStringLiteral(" -> ")
        + ShownPath(dest));
    CopyFileEncodeInto(ADataBase, ATemplateMode, ASource, AFolder, AName, dest, AResetMetadata, AReplace);
}

void CopyFileDecode(TQelDataBase& ADataBase, const QString& ASource, const QString& ADest)
{
    WriteLog(
        QStringLiteral("CopyFileDecode ") + ShownPath(ASource) + QStringLiteral(" -> ") + ShownPath(ADest));
    DecodeInto(ADataBase, OpenSource(ADataBase, ASource), ADest);
}

void CopyFileDecode(TQelDataBase& ADataBase, TOpenFolder& AFolder, const QString& AName, const QString& ADest)
{
    WriteLog(QStringLiteral("CopyFileDecode ") + ShownPath(AFolder.FileName(AName)) + QStringLiteral(" -> ")
        + ShownPath(ADest));
    DecodeInto(ADataBase, AFolder.NewSequentialFile(AName), ADest);
}

// ---------------------------------------------------------------------------
// JPEG metadata

bool ReadJpegExif(const QByteArray& AJpeg, bool& AHasExif, int& AOrientation)
{
    AHasExif = false;
    AOrientation = 0;
    bool valid = true;
    const bool walked = WalkJpegSegments(AJpeg, [&](const TJpegSegment& ASegment) {
        if (ASegment.Marker != 0xE1 || AHasExif || !IsExifPayload(ASegment.Payload))
            return;
        AHasExif = true;
        valid = ReadExifTiff(ASegment.Payload.sliced(6), AOrientation);
    });
    return walked && valid;
}

bool RemoveJpegMetadata(const QByteArray& AJpeg, QByteArray& AResult)
{
    QByteArray result;
    result.reserve(AJpeg.size());
    result.append(AJpeg.constData(), 2);
    qsizetype scanStart = -1;
    const bool walked = WalkJpegSegments(AJpeg, [&](const TJpegSegment& ASegment) {
        if (ASegment.Marker == 0xDA) {
            scanStart = ASegment.Start;
            return;
        }
        if (ASegment.Marker != 0xE1 && ASegment.Marker != 0xED)
            result.append(AJpeg.constData() + ASegment.Start, ASegment.End - ASegment.Start);
    });
    if (!walked || scanStart < 0)
        return false;
    result.append(AJpeg.constData() + scanStart, AJpeg.size() - scanStart);
    AResult = std::move(result);
    return true;
}

bool ResetImageMetadata(const QString& AFileName)
{
    static const QStringList extensions { QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("jpe"), QStringLiteral("jfif") };
    if (!extensions.contains(ExtractFileExtNoDot(AFileName).toLower()))
        return false;
    WriteLog(QStringLiteral("ResetImageMetadata.Execute ") + ShownPath(AFileName));
    TFileSystem& fileSystem = DefaultFileSystem();
    QByteArray jpeg;
    try {
        jpeg = fileSystem.ReadFile(AFileName, MaxJpegSize);
    } catch (const EInOutError& e) {
        WriteLogException(QStringLiteral("ResetImageMetadata.Read"), e);
        return false;
    }
    bool hasExif = false;
    int orientation = 0;
    if (!ReadJpegExif(jpeg, hasExif, orientation) || !hasExif)
        return false;
    const int degrees = orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
    if (degrees != 0) {
        WriteLog(QStringLiteral("ResetImageMetadata.Rotate"));
        const TTurnJpegProc& turn = TurnJpegHook();
        if (!turn)
            return false;
        try {
            jpeg = turn(jpeg, degrees);
        } catch (const std::exception& e) {
            WriteLogException(QStringLiteral("ResetImageMetadata.Rotate"), e);
            return false;
        }
    }
    WriteLog(QStringLiteral("ResetImageMetadata.RemoveMetadataFromJPEG"));
    QByteArray stripped;
    if (!RemoveJpegMetadata(jpeg, stripped))
        return false;
    fileSystem.WriteFileAtomic(AFileName, stripped, 0600);
    return true;
}

// ---------------------------------------------------------------------------
// Names

int FileCellIndexOfName(const QString& AName)
{
    static const QString cellPart = QStringLiteral("CellFile-");
    const QString rest = RemoveIDPrefixFromFileName(AName);
    if (!rest.startsWith(cellPart, Qt::CaseSensitive))
        return -1;
    const qsizetype dash = rest.indexOf(u'-', cellPart.size());
    if (dash <= cellPart.size())
        return -1;
    int number = 0;
    for (qsizetype i = cellPart.size(); i < dash; ++i) {
        const QChar c = rest.at(i);
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c.unicode() - u'0');
        if (number > 16)
            return -1;
    }
    return number >= 1 ? number - 1 : -1;
}

void StoredFileDisplayName(const QString& AStoredName, const TQelFileCellsMeta* ACellsMeta, bool AWholeName,
    QString& ADisplayName, bool AMapCells, const QString& APrefix)
{
    QString name = AStoredName;
    if (!AWholeName) {
        const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
        name = name.mid(slash + 1);
    }
    if (!APrefix.isEmpty() && name.startsWith(APrefix))
        name = name.mid(APrefix.size());
    if (AMapCells) {
        name = RemoveIDPrefixFromFileName(name);
        const int cell = FileCellIndexOfName(name);
        if (cell >= 0) {
            if (ACellsMeta) {
                name = ACellsMeta->Items.at(size_t(cell)).Caption;
                const QString extension = ExtractFileExtNoDot(AStoredName);
                if (AWholeName && !extension.isEmpty())
                    name += u'.' + extension;
            } else {
                name = name.mid(name.indexOf(u'-', 9) + 1);
            }
        }
    }
    ADisplayName = name;
}

QString StoredFileName(const QString& ARecordID, const QString& AName)
{
    for (QChar c : ARecordID)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            throw Exception(FormatLocalizedString(SStoreBadRecordID, { ARecordID }));
    const qsizetype slash = std::max(AName.lastIndexOf(u'/'), AName.lastIndexOf(u'\\'));
    QString name = MakeValidFileName(AName.mid(slash + 1));
    qsizetype first = 0;
    qsizetype last = name.size();
    auto trimmed = [](QChar c) { return c == u'.' || c.isSpace(); };
    while (first < last && trimmed(name.at(first)))
        ++first;
    while (last > first && trimmed(name.at(last - 1)))
        --last;
    name = name.mid(first, last - first);
    if (name.isEmpty())
        throw Exception(FormatLocalizedString(SStoreEmptyName, { ShownPath(AName) }));
    const QString prefix = ARecordID.isEmpty() ? QString() : ARecordID + u'-';
    constexpr qsizetype maxBytes = 255;
    if ((prefix + name).toUtf8().size() > maxBytes) {
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        QString stem = dot > 0 ? name.left(dot) : name;
        const qsizetype room = maxBytes - prefix.toUtf8().size() - extension.toUtf8().size();
        if (room <= 0)
            throw Exception(FormatLocalizedString(SStoreEmptyName, { ShownPath(AName) }));
        qsizetype bytes = 0;
        qsizetype cut = 0;
        while (cut < stem.size()) {
            // One character: a surrogate pair stays whole.
            const qsizetype width = stem.at(cut).isHighSurrogate() && cut + 1 < stem.size() ? 2 : 1;
            const qsizetype size = stem.mid(cut, width).toUtf8().size();
            if (bytes + size > room)
                break;
            bytes += size;
            cut += width;
        }
        stem.truncate(cut);
        name = stem + extension;
        if (stem.isEmpty())
            throw Exception(FormatLocalizedString(SStoreEmptyName, { ShownPath(AName) }));
    }
    return prefix + name;
}

void SplitDataBaseFilePath(const QString& AFullPath, QString& AFolder, QString& AFileName)
{
    const TQelDataBase* base = CurrentUserSession().DataBase();
    const QString relative = AFullPath.mid(base ? base->Path().size() : 0);
    const qsizetype at = relative.lastIndexOf(QLatin1Char('/'));
    if (at >= 0) {
        AFolder = relative.left(at + 1);
        AFileName = relative.mid(at + 1);
    } else {
        AFolder.clear();
        AFileName = relative;
    }
}

void EnsureDataBaseFile(const QString&, const QString&, bool) { }

void EnsureDataBaseFileByPath(const QString& AFullPath)
{
    QString folder, fileName;
    SplitDataBaseFilePath(AFullPath, folder, fileName);
    EnsureDataBaseFile(folder, fileName, true);
}
