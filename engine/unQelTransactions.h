// Knot files and transaction files.
//
// A knot file (table files "<Table>.dat" and their archives, transaction
// files "*.ts") is the 32-bit little-endian marker 1000000000 (bytes
// 00 CA 9A 3B; 1000000001 for a file whose records were united, only read)
// followed by a zlib stream of the knot text in UTF-8 with byte-order mark.
// A file without a marker is read as plain knot text.
//
// TQelTransaction is the change set of one outermost transaction bracket:
// a knot document "Transaction" with one child "<Table>.Add|Edit|Delete"
// per action, written as one transaction file named
// "yyyymmdd_hhnnsszzz{<CharNames>}<machine>.ts" by the database.
//
// All file access goes through DefaultFileSystem() (common/cuFileSystem.h):
// files are written under a temporary name in their own folder and renamed
// over the old file, so a reader sees the old or the new file, whole.
// Everything read is bounded: the file and its inflated text at
// KnotFileMaxSize bytes each for a table file, at TransactionFileMaxSize for
// a transaction file, the memory its document takes against its text and
// its size (KnotFileCostPerCodeUnit, KnotFileCostPerFileByte), and the
// memory of all files read at once (KnotReadBudget). A file larger than
// 1 MiB is read, inflated,
// decoded and parsed piece by piece (a smaller one is read whole first), so
// reading holds the document and a window of the text, never the whole
// text or file beside it: a compressed stream that breaks is refused at the
// piece that breaks it, and a text that does not start as a knot document
// after its first piece; a transaction file is measured before it is read,
// so one above its bound costs no more than the measuring.
//
// Not thread-safe: a transaction and a knot are used by one thread at a
// time; the free functions may run on several threads for different knots,
// and TTransactionReadAhead reads on threads of its own for the one thread
// that owns it.
#pragma once

#include "common/cuClasses.h"
#include "engine/unQelIDs.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TKnot;
class TOpenFolder;
class TQelDataBase;
struct TKnotChildSink;

// The program's name and version written into files.
inline QString QelAppName()
{
    return QStringLiteral("Quorvin");
}
inline QString QelAppVersion()
{
    return QStringLiteral("8.01");
}

// Knot file markers.
constexpr int32_t KnotFileMarker = 1000000000;
constexpr int32_t KnotFileMarkerUnited = 1000000001;
// The largest knot file read, and the largest text it may inflate to.
constexpr int64_t KnotFileMaxSize = int64_t(2) << 30;
// The largest transaction file read, and the largest text it may inflate
// to: 1 GiB. One transaction is one commit, and a bound below what the
// program writes would refuse a commit made (a lost import) on every
// computer. The largest it writes is an import into one table: measured
// (bench/FillImportBench, BM_WidestImportTransaction), 100,000 clients, the
// widest table, with every one of its 70 writable data fields given a text
// of 40 letters (a number or date where no text fits), make a file of 30.5
// MB that inflates to 679 MiB of text (7.1 KB a record); a guest list of
// the usual 26 columns makes 76 MiB. The bound leaves half as much again
// above the widest, and a file that inflates past it is still refused
// within seconds, never filling the memory of every computer that opens
// the folder.
// The writer refuses a transaction whose file or text would pass the bound
// (TQelTransaction::SaveToNewFile), or that holds a record longer than the
// readers take (KnotStepBound), so no commit is written that the readers
// would refuse.
constexpr int64_t TransactionFileMaxSize = int64_t(1) << 30;
// The bound in force for transaction files, read and written alike:
// TransactionFileMaxSize unless SetTransactionFileBound set another.
int64_t TransactionFileBound();
// Sets the bound (tests write a few kilobytes past a small one); 0 restores
// TransactionFileMaxSize. Set it while no transaction is read or written.
void SetTransactionFileBound(int64_t ABytes);
// What the document of a knot file (table or transaction file) may take in
// memory while it is read (TKnotCostBound, common/cuKnot.h): its elements,
// attributes, and the names and texts made for them (an element counts 176
// bytes, an attribute 64, a name or text its string's block). At most
// KnotFileCostPerCodeUnit bytes for each character of text read so far and
// KnotFileCostAllowance bytes beside, and at most KnotFileCostPerFileByte
// bytes for each byte of the file on disk and KnotFileCostFileAllowance
// beside: a small file whose text inflates a thousandfold is refused long
// before its text is. Past either the file is refused ("The file's elements
// take more memory than its text allows", "... than its size allows"),
// before the reading goes on. Measured (bench/README.md, "A file's cost
// bounded by its bytes"): the files the program writes count up to 6.9
// bytes a character (Deletes and Edits of one short field of many records:
// an element and an identifier of 22 characters each), an import's Adds and
// the table files compacted from them 4.6 to 5.7. The reader makes each
// name of a document once, so an import of guests whose 45 columns repeat
// one value each, the names numbered (its text compresses 35-fold), counts
// 100 bytes a byte of its file (3 a character), the table file compacted
// from it 130 read whole, far less counted record by record as its readers
// read it, so it is written compressed as before (bench/README.md, "Every
// file the program writes is read"). The bound by
// bytes is no assumption on what the program writes: every knot file is
// checked as it is written (MeetKnotReadingBounds), and one that compresses
// past it keeps the bytes it needs in stored blocks. Elements of a text of
// their own each count 8.5 a character, attributes of names of their own 11
// or more, the smallest elements (<T.Add ID="x" Name="a"/>) 12; repeated,
// such a text compresses to a four-hundredth of its size, and a file of 2.5
// MiB of it (1 GiB of text) is refused at 384 MiB. Read in pieces, a table
// file's record counts alone (the records read before it are handed over,
// the names made stay), so only a record of more than its text allows is
// refused there, and a table file is counted so as it is written.
// The allowance beside the bytes is what a small file needs: the program's
// small files count far below 128 a byte (a record of the widest table,
// every name made for it, some 15 KB in a file of 700 bytes), and a file
// that passes 128 a byte is written with the bytes it needs, so the
// allowance serves the files written before that check: 8 MiB reads a
// value that compresses a thousandfold of up to some 4 million characters
// (a blank page scanned in one bit at 300 dpi, kept as a picture). A folder
// of many small costly files so costs about what their bytes allow, 8 MiB
// each at most beyond (it was 64 MiB: 25 copies of a 30 KB file of
// 8.4 MiB of text held 1.26 GiB), and the pool below at most once (a value
// of up to some 33 million such characters, as read before, draws on it).
constexpr int64_t KnotFileCostPerCodeUnit = 8;
constexpr int64_t KnotFileCostAllowance = int64_t(128) << 20;
constexpr int64_t KnotFileCostPerFileByte = 128;
constexpr int64_t KnotFileCostFileAllowance = int64_t(8) << 20;
// Sets the allowances in force (tests read a small file past a small one):
// ABytes beside the text read, AFileBytes beside the file's bytes, and
// ABytesPerFileByte for each byte (tests: a small file of a dense shape
// past the bound); 0 restores KnotFileCostAllowance,
// KnotFileCostFileAllowance, KnotFileCostPerFileByte. Readers and writers
// alike hold to them. Set them while no knot file is read or written.
void SetKnotFileCostAllowance(int64_t ABytes, int64_t AFileBytes = 0, int64_t ABytesPerFileByte = 0);

// Files the program wrote before each file was checked as written (a value
// of millions of one letter, read under an allowance of 64 MiB beside the
// bytes) are the users' data: a file's reading may pass its allowance by
// bytes by drawing on one pool of the process, KnotFileCostSharedPool
// bytes, up to KnotFileCostPoolReach bytes for one file (the 64 MiB of
// old). What a transaction file's reading drew is held with its document
// (TQelTransaction) and given back when that is freed; any other reading
// gives it back when it ends. So the files of a folder cost what their
// bytes and KnotFileCostFileAllowance allow each, and the pool at most once
// beside: a file within its reach that needs more than the pool has left is
// not read now (EKnotPoolShort, an EInOutError: not refused for good; read
// again once the documents that drew on the pool are freed), and one past
// its reach is refused. The writers never count on the pool
// (MeetKnotReadingBounds checks against the allowance alone), so what they
// write reads without it.
constexpr int64_t KnotFileCostSharedPool = int64_t(256) << 20;
QUORVIN_DECLARE_EXCEPTION(EKnotPoolShort, EInOutError)
constexpr int64_t KnotFileCostPoolReach = (int64_t(64) << 20) - KnotFileCostFileAllowance;
// Sets the pool and the most one file may draw on it (tests: a small pool);
// 0 restores KnotFileCostSharedPool and KnotFileCostPoolReach (for an
// allowance beside the bytes lowered by SetKnotFileCostAllowance, lowered
// with it: seven times the allowance). Set them while no knot file is read.
void SetKnotFileCostPool(int64_t ABytes, int64_t AReach = 0);
// The bytes drawn on the pool now.
int64_t KnotFileCostPoolDrawn();

// Bytes drawn on the pool (SetKnotFileCostPool) for a document, given back
// when the draw is destroyed (or another is moved into it).
class TKnotPoolDraw
{
public:
    TKnotPoolDraw() = default;
    ~TKnotPoolDraw();
    TKnotPoolDraw(TKnotPoolDraw&& AOther) noexcept;
    TKnotPoolDraw& operator=(TKnotPoolDraw&& AOther) noexcept;
    TKnotPoolDraw(const TKnotPoolDraw&) = delete;
    TKnotPoolDraw& operator=(const TKnotPoolDraw&) = delete;
    int64_t Bytes() const { return FBytes; }
    // Gives the bytes back.
    void Release();

private:
    friend struct TKnotPoolDrawAccess;
    int64_t FBytes = 0;
};

// Every knot file read is counted against one memory budget of the
// process while it is read (what its document was counted at with the
// reader's window of text, in steps of at most 1 MiB), and a transaction
// file read ahead (TTransactionReadAhead) until the read the owning thread
// takes is dropped. A reading thread of a read-ahead never takes what is
// held past KnotReadBudget, nor more than its part of it (the budget over
// the read-ahead's threads) for one file: past its part it leaves the file
// to the owning thread; past the budget it waits while the owning thread
// has files to take before its own, and leaves the file to it when the
// owner takes that file next. The owner reads a file left to it when it
// takes it, as without reading threads. Any reading on the owning thread
// (table files, a file left to it, compaction, the undo) never waits, but
// counts. So the reading threads hold the budget at most, beside the one
// file the owner reads (which may be larger, within its own bound): a
// folder of many large files costs what its largest file may cost and the
// budget, not that for each reading thread, and no thread keeps more than
// its part of the budget of the memory it freed.
constexpr int64_t KnotReadBudget = int64_t(64) << 20;
// Sets the budget (tests: a small one); 0 restores KnotReadBudget.
void SetKnotReadBudget(int64_t ABytes);
// The bytes held against the budget now.
int64_t KnotReadBytesHeld();
// The most held since the last call, which starts again from what is held now.
int64_t TakeKnotReadBytesPeak();

// Bytes held against the reading budget, given back when the share is
// destroyed (or another is moved into it).
class TKnotReadShare
{
public:
    TKnotReadShare() = default;
    ~TKnotReadShare();
    TKnotReadShare(TKnotReadShare&& AOther) noexcept;
    TKnotReadShare& operator=(TKnotReadShare&& AOther) noexcept;
    TKnotReadShare(const TKnotReadShare&) = delete;
    TKnotReadShare& operator=(const TKnotReadShare&) = delete;
    int64_t Bytes() const { return FBytes; }

private:
    friend struct TKnotReadShareAccess;
    int64_t FBytes = 0;
};

// Files above this size are noted in the log ("LargeFile").
constexpr int64_t KnotFileLargeSize = 2097152;

// Fills AKnot from a knot file of either form and reports the
// united-records flag (left unchanged when reading fails).
// Failure policy: a file that cannot be read, is shorter than 4 bytes, has a
// broken or too large zlib stream, or holds no valid knot gives the report
// "Error read <name> (<size> bytes)" (the file's size, also for a file
// refused for its size; -1 when it cannot be told), or, for a table file
// whose bytes were read aside first (AHeld below), "Error read <name>
// (<count> bytes read)": the bytes read of it, as far as its data went
// (ReadKnotFileData), not its size:
// - while the application session runs silently it is only logged, with
//   the underlying error, and AKnot keeps what was loaded;
// - else, for a file whose name holds "{}", it is swallowed;
// - else EReadProtectedFile is raised with the report, ":", a line break
//   and the underlying message.
// AMaxSize bounds the file and its text (TransactionFileMaxSize for a
// transaction file: such a file is measured before it is read).
void LoadKnotFromFile(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords,
    int64_t AMaxSize = KnotFileMaxSize, TKnotPoolDraw* APoolDraw = nullptr);
// LoadKnotFromFile for a table file: a table is never opened with part of
// its file, so while the session runs silently a failure is logged and then
// raised as elsewhere (a file whose name holds "{}" excepted).
//
// AFolder (here and below, where given): the folder held open that the
// file lies in; the file is read there by its name, following no link, a
// regular file only (TOpenFolder), never by its path. Null: by its path.
// AHeld (here and below, where given): the file's bytes, read already (a
// table load reads its files aside first): they are read as the file would
// be, with the same failures and reports, and the file is not opened.
void LoadTableKnotFromFile(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords,
    TOpenFolder* AFolder = nullptr, const QByteArray* AHeld = nullptr);
// The same without the failure policy: every failure raises (compaction
// must know that a file it folds or deletes was read whole), as
// EReadProtectedFile with the report, ":", a line break and the underlying
// message (EKnotPoolShort so, for a file not read now for want of pool).
// APoolDraw (may be null) holds what the reading draws on the pool beside
// its allowance by bytes (SetKnotFileCostPool) for as long as the caller
// keeps the document; null: given back once the file is read. The same for
// LoadKnotFromFile.
void ReadKnotFileStrict(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords,
    int64_t AMaxSize = KnotFileMaxSize, TKnotPoolDraw* APoolDraw = nullptr, TOpenFolder* AFolder = nullptr);
// ReadKnotFileStrict for a table file read as a table loads it
// (LoadKnotFromFileInPieces): its records are read in pieces, each counted
// alone against the bounds and dropped once read, so that a file every
// table load reads is read here too; AKnot ends with the root's name and
// attributes (a file not of the usual form is read whole). A compaction
// checks so that a table file it rewrites reads whole.
void ReadTableKnotFileStrict(
    TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords, TOpenFolder* AFolder = nullptr);

// Reads a table file as LoadTableKnotFromFile does, handing the root's children
// to ASink one by one while the text is inflated and read (never holding
// the document whole); AKnot ends with the root's name and attributes.
// Only a file of the usual form (marker KnotFileMarker) is read so: for a
// file of united records or of plain text AKnot is filled whole, ASink gets
// nothing and the answer is false. AUnitedRecords as LoadKnotFromFile.
// An exception of ASink passes on as it is (no failure policy); when the
// failure policy raises, AOnRefused runs first (the caller takes back what
// ASink was given). A large file is logged before any child is handed over.
// AOnPiece (may be empty) runs before each further piece of the file is
// inflated, with the compressed bytes inflated so far and the compressed
// size: how far the reading has come, for a reader that estimates ahead.
bool LoadKnotFromFileInPieces(TKnot& AKnot, const QString& AFileName, bool& AUnitedRecords,
    const TKnotChildSink& ASink, const std::function<void()>& AOnRefused,
    const std::function<void(int64_t ADone, int64_t ASize)>& AOnPiece = {},
    int64_t AMaxSize = KnotFileMaxSize, TOpenFolder* AFolder = nullptr, const QByteArray* AHeld = nullptr);

// The bytes of a table file as far as its data goes, for a reader that
// reads the file aside before it parses it (AHeld above: a table load
// reads every file first, so that one it cannot read leaves the table as
// it was). The file is read a piece at a time, and no further than its
// data:
// - a file with a marker, up to the end of its zlib stream, found by
//   inflating the stream as it is read into a scratch buffer whose text is
//   dropped (the parse ignores the bytes after the stream, which are never
//   read); where the stream breaks, ends early or inflates past AMaxSize
//   bytes, or goes on into a run of KnotFileNulRunBound NUL bytes (zeros
//   where a file was cut short and extended, which no deflate writes), as
//   far as it was read then, so that the parse refuses it for the fault it
//   meets in the bytes read;
// - a file without a marker (plain text, an older form), up to the first
//   byte of such a run of NUL bytes, with that byte (and at least its first
//   4 bytes): no knot text holds such a run, so the run is taken for the
//   start of a trailer, as the parse takes anything after the document's
//   end up to another element.
// A run of NUL bytes is measured where a piece read (64 KiB at most) ends:
// the run that the bytes read so far end in, counted across pieces. So the
// reading ends at a run only once KnotFileNulRunBound bytes of it lie
// before the end of a piece; a run that ends inside a piece before that
// (one of up to 320 KiB less a byte: the bound and a piece) is read
// through, and one of 320 KiB or more always ends the reading.
// So a file extended with a hole (truncate: it takes nothing on the disk)
// costs what its data does, not its size. Raises as TFileSystem::ReadFile
// does for a file that cannot be opened or read, or that is larger than
// AMaxSize bytes, and when what is read passes that. AFolder: the folder
// held open the file is read in (by its name), as for
// LoadTableKnotFromFile.
QByteArray ReadKnotFileData(
    const QString& AFileName, int64_t AMaxSize = KnotFileMaxSize, TOpenFolder* AFolder = nullptr);
// The run of NUL bytes that ends what ReadKnotFileData reads of a file
// where a piece read ends (see there): 256 KiB. Deflate (zlib, every
// memory level) writes blocks of at most 32,767 codes, each repeated code
// at most 32 bits of zeros, and a block's end breaks a run: a run is at
// most 128 KiB in theory; the most found in the streams of extreme texts
// (runs of one character, of periods 2 to 24,577 characters, 200 MiB
// each, levels 1, 6 and 9) is 16,353 bytes. Values of bytes are written in
// hexadecimal, so no knot text holds such a run.
constexpr int64_t KnotFileNulRunBound = 256 * 1024;

// LoadKnotFromFileInPieces inflates and decodes a file from this compressed
// size on (by default 1 MiB, on a machine of more than one processor) on a
// thread of its own a few pieces ahead of the reading, which parses and
// hands over the records meanwhile: the same records, failures and calls of
// AOnPiece on the calling thread as when it inflates the text itself.
// ABytes 0 restores the default; a size no file reaches turns it off.
void SetTableFileInflateAheadFrom(int64_t ABytes);

// The bytes of a knot file for AKnot (marker and compressed text); with
// AClearKnot the knot is emptied once its text is made. AMaxSize (when
// above 0) bounds the text and the file as a reader bounds them: past it
// nothing more of the text is kept, and EInOutError names the text's size
// and the bound. An element whose tag head or text value is longer than the
// readers take (KnotStepBound, common/cuKnot.h) raises EInOutError too,
// naming its length and the bound. The bytes meet the readers' bounds of
// what the document takes (MeetKnotReadingBounds; AInPieces: a table
// file, whose records its readers read and count one at a time).
QByteArray KnotFileData(TKnot& AKnot, bool AClearKnot, int64_t AMaxSize = 0, bool AInPieces = false);

// Checks the bytes of a knot file made (marker and zlib stream, whose text
// inflates to at most AMaxSize bytes) against the bounds its readers hold
// it to, counting what its reading will take as a reader counts it
// (TKnot::CountReading, the allowances in force): a text past the bound by
// its text (KnotFileCostPerCodeUnit, KnotFileCostAllowance) can pass in no
// form, and EInOutError says so ("The changes make records that would take
// ... Nothing was saved."); a file past the bound by its bytes
// (KnotFileCostPerFileByte, KnotFileCostFileAllowance) is deflated again
// with as many of its first bytes of text in stored blocks as it needs to
// pass (the same text, in a zlib stream every reader reads). Answers the
// bytes to write; AHeldBytes (when given) gets the count (the most the
// reading checks against the bound on the way, see TKnotCostBound). With
// AInPieces the text is counted as a table file's readers read it (its
// root's children one at a time, TKnot::CountReading with a sink), each
// record against the bounds alone, as every reader of a table file of the
// usual form reads it (LoadKnotFromFileInPieces, ReadTableKnotFileStrict).
QByteArray MeetKnotReadingBounds(
    QByteArray AData, int64_t AMaxSize, int64_t* AHeldBytes = nullptr, bool AInPieces = false);

// Writes AKnot as a compressed knot file, replacing the file atomically,
// and returns the file's size in bytes. With AClearKnot the knot is emptied
// once its text is made. Raises EInOutError when writing fails; the old
// file is then unchanged.
int64_t SaveKnotToFile(TKnot& AKnot, const QString& AFileName, bool AClearKnot);

// The outcome of writing a transaction under a new name (a failure raises).
enum class TTransactionSaveResult {
    tsrSaved,
    tsrNameExists, // nothing written: a file of that name exists
};

class TQelTransaction
{
public:
    // An empty document: root "Transaction" with dynamic children, no
    // identifiers.
    TQelTransaction();
    ~TQelTransaction();
    TQelTransaction(const TQelTransaction&) = delete;
    TQelTransaction& operator=(const TQelTransaction&) = delete;

    static std::unique_ptr<TQelTransaction> Create();
    // Create, then DataBaseID := ADataBaseID, a new TransactionID, and the
    // root parameters "DataBaseID", "AppName", "AppVersion" (each only when
    // not empty) and "ID", in that order.
    static std::unique_ptr<TQelTransaction> CreateNew(
        const TID& ADataBaseID, const QString& AAppName, const QString& AAppVersion);

    // Each appends the child "<ATable>.Add" / ".Edit" / ".Delete" with its
    // parameter "ID" and returns it (owned by the document) for the caller
    // to write field values into.
    TKnot* WriteActionAdd(const QString& ATable, const TID& AID);
    TKnot* WriteActionEdit(const QString& ATable, const TID& AID);
    TKnot* WriteActionDelete(const QString& ATable, const TID& AID);

    // A record of ATable changed by this transaction, as it stands after
    // it: ALength code units in a table file (TQelTable::
    // CurrentRecordKnotLengthAtBound: exact past the bound, any length
    // within it for a record within it). A compaction writes each record
    // whole as one step of the table file's text, so the writes refuse the
    // document while the last length noted for some record is longer than
    // the readers take (KnotStepBound); a record deleted since counts no
    // more. An added record needs no note: its action holds every value it
    // has.
    void NoteRecordLength(const QString& ATable, const TID& AID, qsizetype ALength);

    // Appends the character name unless CharNameInCharNames says it is in.
    void AddTableCharNameUsed(const QString& ACharName);

    // The database's bracket depth, set as it changes: an action written at
    // depth 1 (the outermost bracket itself) may stay with its writer until
    // the commit. A transaction made outside a database stays at 0.
    void SetBracketDepth(int ADepth) { FBracketDepth = ADepth; }
    // The database says that every action written so far is filled in (only
    // its outermost bracket is open). Once many actions are held (an
    // import), all but the last are written into the text of the file the
    // commit will write, compressed, and freed; none is written ahead once
    // the outermost bracket wrote an action itself. What the commit writes
    // and when is unchanged: a failure here is raised by the commit.
    void ActionsComplete();
    // No action written, held or written ahead.
    bool IsEmpty() const;
    // The tables of the actions, held or written ahead, each once.
    QStringList TableNames() const;

    // Empties CharNames and reads the file (LoadKnotFromFile's failure
    // policy), then takes DataBaseID, TransactionID and the version from the
    // root ("AppVersion" unparsable or missing: 0 and 0).
    // With AStrict every failure raises instead (ReadKnotFileStrict),
    // and the file may be read in the folder held open AFolder.
    void LoadFromFile(const QString& AFileName, bool AStrict = false, TOpenFolder* AFolder = nullptr);
    // The writes refuse a document whose text or file would pass
    // TransactionFileBound, or that holds a record longer than the readers
    // take (KnotFileData) or leaves one so (NoteRecordLength); nothing is
    // written.
    // Writes the document, replacing a file of that name. A failure is
    // logged and shown ("Can't save file", two line breaks, the underlying
    // message) and never raised; the result tells whether it was written.
    bool SaveToFile(const QString& AFileName);
    // Writes the document as the file AName of the folder held open AFolder
    // (no link followed: TOpenFolder::WriteFileNoReplace), under a name that
    // must not exist yet (the name is taken atomically, never replacing a
    // file). When writing fails, EInOutError is raised that says, in the
    // interface's language, that the change was not saved in that file
    // (ShownDataPath) and why: the file system's reason (EFileError::Reason)
    // for a failure of the system, never the temporary name the file was
    // written under, else the failure's message; no file of that name is
    // left. A file whose folder could not be flushed and that could not be
    // removed again is whole and seen by every reader: it counts as saved,
    // and its failure is logged and shown.
    TTransactionSaveResult SaveToNewFile(TOpenFolder& AFolder, const QString& AName);
    // Puts a copy of the file this document was just written to (ASavedName
    // in the folder held open AData, by SaveToNewFile) under the name
    // ABackupName in the folder held open ABackups, replacing a file of
    // that name: a second name for the same file where the file system
    // allows it (a hard link made from folder to folder, no name looked up
    // by path), else the same bytes written again.
    // The copy is whole whenever it is there, but its folder is not
    // flushed: after a crash the newest copies may be missing (the commit
    // itself is in the data folder). A link that fails (the saved file
    // already folded in and deleted by a compaction) falls back to writing
    // the bytes. A failure is logged as a warning
    // ("Transaction.BackupNotSaved"), never shown or raised: the commit
    // stands. The result tells whether the copy was made.
    bool SaveBackupCopy(
        TOpenFolder& AData, const QString& ASavedName, TOpenFolder& ABackups, const QString& ABackupName);

    // Takes DataBaseID, TransactionID and the version from the root, once
    // Data() was filled from a file (LoadFromFile calls it).
    void TakeRootValues();

    // The document: the root and the actions held (not those written ahead).
    TKnot* Data() const { return FData.get(); }
    // What reading Data drew on the pool of the knot files' allowances.
    TKnotPoolDraw& PoolDraw() { return FPoolDraw; }
    const QString& CharNames() const { return FCharNames; }
    int CreatedInAppVersionMajor() const { return FCreatedInAppVersionMajor; }
    int CreatedInAppVersionMinor() const { return FCreatedInAppVersionMinor; }
    const TID& DataBaseID() const { return FDataBaseID; }
    void SetDataBaseID(const TID& AValue) { FDataBaseID = AValue; }
    const TID& TransactionID() const { return FTransactionID; }

private:
    TKnot* WriteAction(const QString& ATable, const QString& AAction, const TID& AID);
    static Exception SaveFailure(const std::exception& E);
    static void ReportSaveFailure(const Exception& AReport);
    // SaveToNewFile: AWrite writes the bytes under AFileName's name (false:
    // the name is taken), AExists looks whether a file of that name is
    // there after a failure.
    TTransactionSaveResult SaveNewFile(const QString& AFileName,
        const std::function<bool(QByteArrayView)>& AWrite, const std::function<bool()>& AExists);
    // The file's bytes: made once the actions were written ahead (and then
    // kept for a retry under another name and the backup copy), else made
    // from the document each time.
    QByteArray FileData();

    // The file's text written ahead (ActionsComplete).
    struct TWrittenAhead;
    std::unique_ptr<TWrittenAhead> FAhead;
    int FBracketDepth = 0;
    bool FOutermostWrote = false;
    qsizetype FHeldActions = 0;

    // The records noted longer than the readers take: "<table>.<ID>" and
    // the length.
    QHash<QString, qsizetype> FLongRecords;
    // What reading the document drew on the pool beside its file's
    // allowance (first, so that it is given back after the document is
    // freed).
    TKnotPoolDraw FPoolDraw;
    TOwnedPtr<TKnot> FData;
    QString FCharNames;
    int FCreatedInAppVersionMajor = 0;
    int FCreatedInAppVersionMinor = 0;
    TID FDataBaseID;
    TID FTransactionID;
};

// Whether a table character name counts as contained in a file name's set:
// "L" always; otherwise where CharNameNamedIn finds it.
bool CharNameInCharNames(QStringView ACharNames, const QString& ACharName);
// Whether a table character name is written in a file name's set: a name of
// two or more characters anywhere in the set; a single letter where it is
// not followed by a digit.
bool CharNameNamedIn(QStringView ACharNames, const QString& ACharName);

// The text between the first "{" and the first "}" of a file name; false
// and an empty text when there is no "{" or the first "}" is not after it.
// ACharNames is a view into AFileName (no copy), which must outlive it.
bool TransactionCharNamesOf(const QString& AFileName, QStringView& ACharNames);
bool TransactionCharNamesOf(QString&& AFileName, QStringView& ACharNames) = delete;

// Loads one transaction file for replay. A file of another database (both
// identifiers non-empty and different) or an unreadable file is logged with
// its name and shown to the user (only logged while the session runs
// silently) and gives nullptr (the caller skips the file); other failures
// propagate. A refused file is shown (and logged) once a session: while it
// keeps its size and time it is skipped unread afterwards. A file the file
// system failed to read (it could not be opened or read at the time) is
// shown each time and read again by the next load: what it holds was never
// looked at, and a process that kept skipping it would show less than
// every other computer reading the folder.
std::unique_ptr<TQelTransaction> LoadTransactionFile(const TID& ADataBaseID, const QString& AFileName);

// LoadTransactionFile in two halves, so that many files can be read at once
// and still be taken in name order (the database's replay):
// ReadTransactionFile may run on any thread for different files: with
// ACheckExists it first looks whether the file is there; it skips a file
// refused before, reads, inflates and parses, and logs, shows and raises
// nothing: the outcome waits in the result. AcceptTransactionFile, on the
// owning thread, does the rest as LoadTransactionFile does (the log, the
// failure policy, the database check, refusing and showing) and gives the
// transaction or nullptr (also for a file that was not there).
struct TTransactionFileRead
{
    // The bytes the document read holds against the reading budget, until
    // the read is dropped (first, so that it is given back after the
    // document is freed).
    TKnotReadShare Share;
    bool Exists = false;
    bool Refused = false;
    // The file's size and time before it was read (FileStatus), and the key
    // a refusal is kept under (made when it is needed).
    int64_t StampSize = -1;
    int64_t StampTime = 0;
    QString RefusalKey;
    // The database the file was read for (a read ahead may start before the
    // database's identifier is known).
    TID DataBaseID;
    std::unique_ptr<TQelTransaction> Transaction;
    int64_t Size = -1; // the bytes read; -1 when the file could not be read
    std::exception_ptr Error;
    // Error is the file system's failure to read the file (not kept as a
    // refusal).
    bool NotReadNow = false;
};
TTransactionFileRead ReadTransactionFile(const TID& ADataBaseID, const QString& AFileName, bool ACheckExists);
std::unique_ptr<TQelTransaction> AcceptTransactionFile(
    const TID& ADataBaseID, const QString& AFileName, TTransactionFileRead& ARead);

// The threads that read transaction files ahead of their replay; 1 reads
// each file on the owning thread when it is taken. By default the number of
// processors, at most 8; ACount 0 restores that.
int TransactionReadThreads();
void SetTransactionReadThreads(int ACount);
// The reading threads started for AFiles files (0: each file is read on
// the owning thread when it is taken): none for fewer than two files or
// when TransactionReadThreads() is 1; a count set with
// SetTransactionReadThreads as it is (at most one a file); by default one
// for every 250 files, at most TransactionReadThreads().
int TransactionReadThreadsFor(qsizetype AFiles);

// Reads a list of transaction files of one folder (ReadTransactionFile with
// the existence check; AFolder ends with the separator, each reading thread
// puts a file's path together itself) on TransactionReadThreadsFor() threads
// of its own, which take the files in list order, each into its own result,
// for the owning thread to take in list order. A reading thread touches only its file and its
// result: the owning thread alone accepts and applies them. The reads hold
// one budget between them (KnotReadBudget): a reading thread waits while
// its file would take what is held past it, or leaves the file to the
// owning thread (read when it is taken). Destroying it stops the reads
// waiting, waits for the reads under way and drops the rest.
class TTransactionReadAhead
{
public:
    TTransactionReadAhead(const TID& ADataBaseID, const QString& AFolder, const QStringList& ANames);
    ~TTransactionReadAhead();
    TTransactionReadAhead(const TTransactionReadAhead&) = delete;
    TTransactionReadAhead& operator=(const TTransactionReadAhead&) = delete;

    // The read of file AIndex, waiting for it when it is under way (read
    // now when there are no threads or it was left to the owning thread);
    // what reading it raised (looking for the file) is raised here. Each
    // file is taken once, in list order, and the read taken before should
    // be dropped first: from here on a reading thread leaves file AIndex to
    // the owner rather than wait for the budget.
    TTransactionFileRead Take(int AIndex);
    const QString& Folder() const { return FFolder; }

private:
    // Small, so that the owning thread sets up a slot for each of many
    // files quickly (fresh memory is dear to touch); the read itself is
    // made by the reading thread.
    struct TSlot
    {
        std::unique_ptr<TTransactionFileRead> Read;
        std::exception_ptr Failure; // raised again by Take
        // Left to the owning thread, which reads it when it takes it.
        bool Left = false;
        bool Done = false; // under FMutex
    };
    // A reading thread: takes the next file not taken by another until none
    // is left or the reading is cancelled.
    void ReadFiles();

    TID FDataBaseID;
    QString FFolder;
    QStringList FNames;
    std::vector<TSlot> FReads;
    std::thread FFirstReader; // starts and joins the other reading threads
    int FThreads = 0;
    std::atomic<size_t> FNext { 0 };
    // The file the owning thread takes next: its reading thread leaves it
    // to the owner rather than wait for the budget (guarded by the reading
    // budget's lock).
    size_t FWanted = 0;
    std::atomic<bool> FCancelled { false };
    std::mutex FMutex;
    std::condition_variable FReady;
};
