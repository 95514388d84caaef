// The attached-file store: the files of records kept in the database folder,
// one folder per table ("<table name>Files/"), each file named by its record
// identifier, "-" and its own name; a record's sixteen file cells are named
// "<identifier>-CellFile-<N>-<name>". Template files lie in sub-folders of
// "Templates/" and have a store mode of their own.
//
// Stored formats (any stored file may be in any of them, whatever the
// current setting):
// - encoded: the 8 bytes 7E 61 83 93 E6 00 00 00, then the zlib stream of the
//   content enciphered (EncryptStream) with the database identifier as key
//   text, a random vector written in front;
// - compressed (read only): 7E F1 48 35 5D 00 00 00, then the zlib stream;
// - plain: anything else, or a file shorter than 8 bytes.
// The encipherment obscures the files; it does not protect them: the key
// derives from the identifier stored beside them.
//
// Writing is atomic: a file is written under a staged name in its own
// folder (IsStoreTemporaryName), flushed, given mode 0660 and renamed into
// place; the old file is never deleted first, so a reader sees the whole old
// or the whole new file, and every failure leaves the old file whole.
// Staged files left behind by a crash are swept (older than an hour) the
// first time a run writes into their folder. Every read, write, rename and
// delete of the store goes through its folder held open from the database
// folder down (OpenStoreFolder), and that chain starts at the database
// folder the program opened, not at whatever its name leads to now: nothing
// is read from, written, made or deleted outside the database folder,
// whatever links another user of the folder puts in place of its folders,
// its files or the database folder itself.
//
// User interface thread only (the sweep bookkeeping is guarded).
#pragma once

#include "common/cuFileSystem.h"
#include "common/cuSysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TOpenFolder;
class TQelDataBase;
struct TQelFileCellsMeta;

// A file of the store that could not be written (its staged copy made,
// written, flushed or renamed into place), or a store folder no file can be
// made in: the message names the file (or the folder) as the caller named
// it, never the staged name it was written under, with the system's reason;
// FileName() is that name and Error() the system's error (errno), so that a
// caller can say it in words of its own.
class EStoreFileNotWritten : public EFileError
{
public:
    using EFileError::EFileError;
};

// The first 8 bytes of the two marked formats (little-endian values).
constexpr uint64_t StoreEncodedMarker = 0x000000E69383617EULL;
constexpr uint64_t StoreCompressedMarker = 0x0000005D3548F17EULL;
constexpr int StoreMarkerSize = 8;

// The store mode setting of the database ("AttachedFilesStoreMode", or
// "TemplateFilesStoreMode" in template mode): 1 plain copies, any other
// value (also a database without the setting) the encoded format.
int FileStoreMode(TQelDataBase& ADataBase, bool ATemplateMode);

// True when the folder, every link in it followed, is the database folder
// or lies in it (a folder that does not exist yet: its deepest existing
// folder, resolved).
bool IsDataBaseFolder(TQelDataBase& ADataBase, const QString& AFolder);
// The refusal of a path of the store that does not lie in the database
// folder: "The file %1 lies outside the database folder", APath named
// (ShownPath).
Exception StoreOutsideError(const QString& APath);
// The store folder AFolder held open as it lies in the database folder:
// resolved once (every link in its path followed, as IsDataBaseFolder
// resolves it) and then opened from the database folder the program opened
// (TQelDataBase::OpenDataBaseFolder) down, one folder at a time, without
// following a link (OpenFolderInside), so that what is checked is what is
// written: a link put in place of one of them after the check is met, not
// followed. With AMake each missing folder on the way is made there (0770
// whatever the umask, the setgid bit it inherits kept, as MakeFolderInside
// makes them); without it AOpened is nullptr when the folder does not
// exist. False, and nothing opened or made, when the folder does not lie in
// the database folder or a link is met on the way down (the caller refuses
// with StoreOutsideError); raises EDataBaseFolderReplaced when the database
// folder's path no longer leads to the folder the program opened (nothing
// is opened or made then), EInOutError when a folder cannot be opened or
// made.
bool OpenStoreFolder(
    TQelDataBase& ADataBase, const QString& AFolder, bool AMake, std::unique_ptr<TOpenFolder>& AOpened);

// Writes ASource into the store as ADest (a path inside the database
// folder) in the store mode of the database. A source of the database
// folder is read as CopyFileDecode reads one. With AResetMetadata a JPEG
// photo is turned upright and its metadata removed first
// (ResetImageMetadata, on a temporary copy: the source is never changed).
// With AReplace an existing ADest is replaced; without it the name is taken
// only when free, else "Item %1 is already exist" is raised (nothing
// changed). Refuses a destination outside the database folder (its folder
// resolved: a link in place of a store folder, or of any folder above it,
// cannot lead out) and a symbolic link at the destination's name. The
// destination's folder is held open (OpenStoreFolder, not made) and the file
// written, renamed into place and the folder flushed through it: a link put
// in place of the folder, or of one above it, after the check refuses the
// copy as outside (nothing is written elsewhere), and a link put at the
// destination's name is replaced itself, never written through. Raises the
// file system's error when the source cannot be read, the destination's
// folder does not exist (the file system's error), the destination cannot
// be written (EStoreFileNotWritten, naming ADest); the old destination is
// then unchanged.
void CopyFileEncode(TQelDataBase& ADataBase, bool ATemplateMode, const QString& ASource, const QString& ADest,
    bool AResetMetadata, bool AReplace = true);
// As above, the destination the file AName of the store folder held open
// (OpenStoreFolder).
void CopyFileEncode(TQelDataBase& ADataBase, bool ATemplateMode, const QString& ASource, TOpenFolder& AFolder,
    const QString& AName, bool AResetMetadata, bool AReplace = true);
// Writes the plain content of a stored file (any of the three formats) to
// ADest, replacing it (staged beside it: a failed decode leaves an existing
// ADest unchanged). A source of the database folder (its path begins with
// the database folder's, or its folder, links followed, lies in it) is read
// through its folder held open from the database folder down
// (OpenStoreFolder), as the store's files are written: a link at its name
// or on the way is refused, never followed (a link met on the way as
// outside, StoreOutsideError); any other source (a file the user chose) by
// its path. Outside the database folder (a place the user chose, a
// temporary copy) the file is private to the user, mode 0600 from its first
// byte; in it, 0660 as the store's files, written through its folder held
// open as CopyFileEncode writes (refused as outside when a link is met on
// the way). A marked file with nothing or a single byte after its marker
// gives an empty file. A damaged body raises the decompression or
// decipher error; a destination that cannot be written
// EStoreFileNotWritten, naming ADest.
void CopyFileDecode(TQelDataBase& ADataBase, const QString& ASource, const QString& ADest);
// As above, the source the file AName of the store folder held open
// (OpenStoreFolder), read there: a link at the name raises.
void CopyFileDecode(
    TQelDataBase& ADataBase, TOpenFolder& AFolder, const QString& AName, const QString& ADest);
// Whether a file can be written in the store folder held open, asked before
// anything is asked of the user: a staged file is made there, a block
// written into it and flushed, and it is removed again (also when that
// fails). Raises EStoreFileNotWritten (naming the folder, with the system's
// reason) when none can be made or the disk has no room for the block.
void CheckStoreFolderWritable(TOpenFolder& AFolder);
// The file is at least 8 bytes long and begins with one of the markers.
bool IsEncodedFile(const QString& AFileName);
// As above, the file AName of the folder held open, read there (a link at
// the name is no encoded file).
bool IsEncodedFile(TOpenFolder& AFolder, const QString& AName);

// Turns a JPEG photo ("jpg", "jpeg", "jpe", "jfif" in any case) that carries
// EXIF data as its orientation says (3, 6 and 8, through the installed
// turning procedure) and removes every APP1 (EXIF, XMP) and APP13 (IPTC)
// block; True when done. False, the file untouched, for any other file, a
// photo without EXIF data, a malformed one, and a photo that needs turning
// while no turning procedure is installed or the procedure fails.
bool ResetImageMetadata(const QString& AFileName);

// Turns a JPEG picture ADegrees clockwise (90, 180 or 270) and answers the
// new JPEG; raises when the picture cannot be decoded. The record card
// installs it (the picture classes are above this library).
using TTurnJpegProc = std::function<QByteArray(const QByteArray& AJpeg, int ADegrees)>;
// Installs the procedure (empty: none) and returns the one installed before.
TTurnJpegProc SetTurnJpegHook(TTurnJpegProc AProc);

// The bounded JPEG readers behind ResetImageMetadata (also fuzzed).
// ReadJpegExif: False when the segments or the EXIF block are malformed;
// otherwise AHasExif tells whether an EXIF block is present and
// AOrientation is its orientation (0 when it has none).
bool ReadJpegExif(const QByteArray& AJpeg, bool& AHasExif, int& AOrientation);
// The JPEG without its APP1 and APP13 segments; False when malformed.
bool RemoveJpegMetadata(const QByteArray& AJpeg, QByteArray& AResult);

// The cell index (0..15) of a stored name: a record prefix stripped, then
// "CellFile-", the number 1..16 and "-"; -1 for any other name.
int FileCellIndexOfName(const QString& AName);
// The name a stored file is shown by: the whole stored name (AWholeName) or
// its file name without folders; a leading APrefix removed; with AMapCells
// the record prefix removed and a cell file shown by its cell's caption
// (with the stored extension when AWholeName), or, without descriptions, by
// what follows the cell part.
void StoredFileDisplayName(const QString& AStoredName, const TQelFileCellsMeta* ACellsMeta, bool AWholeName,
    QString& ADisplayName, bool AMapCells, const QString& APrefix = QString());

// The stored name of a file: ARecordID, "-" and the file's own name (only
// ARecordID empty: the own name alone). The record identifier must consist
// of 0-9, A-Z and a-z; the own name keeps only what follows its last "/" or
// "\", loses the characters no file name may hold, leading and trailing
// blanks and dots, and is shortened in its stem (extension kept) to fit 255
// UTF-8 bytes together with the prefix. Raises for a bad identifier and an
// empty name.
QString StoredFileName(const QString& ARecordID, const QString& AName);
// True for the staged names of files being written (listings skip them).
bool IsStoreTemporaryName(const QString& AFileName);

// A full path inside the database folder of the current session split into
// the folder relative to the database folder (with its trailing "/", empty
// when none) and the file name. As many leading characters as the database
// folder path is long are dropped, whatever they are.
void SplitDataBaseFilePath(const QString& AFullPath, QString& AFolder, QString& AFileName);
// Makes a stored file usable at its local path before it is used. The
// files of a database folder are always local here: it does nothing.
void EnsureDataBaseFile(const QString& AFolder, const QString& AFileName, bool AFlag);
// SplitDataBaseFilePath, then EnsureDataBaseFile with the flag True.
void EnsureDataBaseFileByPath(const QString& AFullPath);
