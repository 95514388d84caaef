// General free functions used by every other unit: texts, numbers, paths,
// temporary files, file search, links in texts, dynamic arrays, stream
// compression, geometry, and the entry points of the visual services (the
// message box, the busy cursor, the folder dialog, opening documents and
// links) whose implementations are installed by the user interface (see
// common/cuUiServices.h; without them they show nothing).
//
// All of it runs on the user interface thread unless said otherwise; the
// busy-cursor counter is changed atomically and may be counted from any
// thread.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuFormat.h"
#include "common/cuSysUtils.h"
#include "common/cuTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class Currency;
class QFile;
class QIODevice;
class Variant;

// An operating-system call failed; the message is the system's error text.
QUORVIN_DECLARE_EXCEPTION(EOSError, Exception)
// Compression or decompression failed (corrupt or truncated data, write error).
QUORVIN_DECLARE_EXCEPTION(EZCompressionError, EStreamError)
QUORVIN_DECLARE_EXCEPTION(EZDecompressionError, EStreamError)

// ---------------------------------------------------------------------------
// Dynamic arrays. Deleting by index moves the later items down by one;
// an index outside the array raises ERangeError "List index out of bounds (<i>)".

using TIntegerDynArray = QList<int>;
using TStringDynArray = QList<QString>;
using TDateDynArray = QList<TDateTime>;
using TTimeDynArray = QList<TDateTime>;
using TVariantDynArray = QList<Variant>;
using TCurrencyDynArray = QList<Currency>;

// Appends the value; returns its index.
int AddInt(TIntegerDynArray& array, int value);
void AddInts(TIntegerDynArray& array, const TIntegerDynArray& values);
// Appends the value when absent; returns its index in either case.
int AddUniqueInt(TIntegerDynArray& array, int value);
void AddUniqueInts(TIntegerDynArray& array, const TIntegerDynArray& values);
// Index of the first equal value, -1 when absent.
int IndexOfInt(const TIntegerDynArray& array, int value);
// How many items of the first array occur in the second (repeats in the
// first count each time).
int CountCommonInts(const TIntegerDynArray& first, const TIntegerDynArray& second);
// Removes the first equal value; returns its former index or -1.
int RemoveInt(TIntegerDynArray& array, int value);
// Removes the first occurrence of each of the values.
void RemoveInts(TIntegerDynArray& array, const TIntegerDynArray& values);
void DeleteInt(TIntegerDynArray& array, int index);

int AddString(TStringDynArray& array, const QString& value);
void DeleteString(TStringDynArray& array, int index);
// Removes the first equal (case-sensitive) text; returns its former index or -1.
int DeleteString(TStringDynArray& array, const QString& value);
// Case-sensitive; -1 when absent.
int IndexOfString(const TStringDynArray& array, const QString& value);

void DeleteVariant(TVariantDynArray& array, int index);

// ---------------------------------------------------------------------------
// Colours (TColor, $00BBGGRR). System colours are resolved first (ColorToRGB).

// Each of red, green and blue minus the step, clamped to 0..255 (a
// negative step lightens).
TColor DarkenColor(TColor color, int step);
// Per channel (alpha * c1 + (255 - alpha) * c2) div 256; alpha (0..255, clamped)
// is the weight of the first colour.
TColor MixColors(TColor color1, TColor color2, int alpha);
// Per channel c1 + (c2 - c1) / 2, the division rounding toward zero.
TColor GetMiddleColor(TColor color1, TColor color2);
// The name ("Red") when names are allowed and the value is one of the 15
// named colours (Black, Maroon, Green, Olive, Navy, Purple, Teal, Gray,
// Silver, Red, Lime, Yellow, Blue, Fuchsia, Aqua; white has none);
// otherwise "RRGGBB" in upper-case hexadecimal, after "#" when sharp.
QString ColorToText(TColor color, bool allowNames = true, bool sharp = true);
// "#RRGGBB" or "RRGGBB" (hexadecimal, either case), or one of the 15 names
// without regard to case; false when nothing matches.
bool TextToColor(const QString& text, TColor& color);

// ---------------------------------------------------------------------------
// Paths and files. Folders are written with a trailing "/".

// The folder of the running executable.
QString GetApplicationFolder();
// True when APath (the user's runtime folder) is a folder of this user
// closed to others (no permission bits for group or others), as it should
// be; false for a link, another user's folder, one others may enter, or an
// empty path.
bool IsPrivateRuntimeFolder(const QString& APath);
// The private temporary folder of this user, a folder only this user can
// enter (created 0700, an own folder opened to others is closed again):
// "quorvin" in $XDG_RUNTIME_DIR when that is set and private; else
// "quorvin-<uid>" in the system's temporary folder; when that name is
// taken by something that is not this user's folder, a fresh folder
// "quorvin-<uid>-XXXXXX" made with mkdtemp, kept for the process and logged
// once with the reason. Thread-safe. Raises EOSError when no folder can be
// made.
QString GetTempFolder();
// With an extension: the temporary folder, the first six hexadecimal digits
// of a new GUID, "." and the extension; the file is neither created nor
// tested. Without one: a new empty file "Fil<4 hex digits>.tmp" is created
// exclusively in the temporary folder and its name returned. Raises EOSError.
QString GetUniqueTempFileName(const QString& ext = QString());
// Creates a new file, exclusively (never opening an existing one), named by
// the pattern whose "%s" (or, when it has none, "%d") is replaced by the
// first six hexadecimal digits of a new GUID, in the folder (the temporary
// folder when empty), with "." and the extension appended when not empty.
// New digits are drawn while the name is taken (100 times at most: a
// pattern without a placeholder whose name is taken fails). Returns the
// name and the file open for writing; raises EFCreateError.
void CreateUniqueTempFile(const QString& pattern, const QString& ext, QString& fileName,
    std::unique_ptr<QFile>& stream, const QString& folder = QString());

// "a/b.tar.gz" -> "gz"; "" when the name has no extension.
QString ExtractFileExtNoDot(const QString& fileName);
// "a/b.tar.gz" -> "b.tar".
QString ExtractFileNameNoExt(const QString& fileName);
// The text cut to 260 characters without the characters of code 0 to 31
// and without " * / : < > ? \ |.
QString MakeValidFileName(const QString& text);
// True when the whole name matches the file mask ("*" any run, "?" any one
// character, everything else itself), without regard to case; "*.*"
// matches every name, also one without a dot.
bool MatchesMask(const QString& name, const QString& mask);
// MatchesMask for many names: the mask is prepared once.
class TFileMask
{
public:
    explicit TFileMask(const QString& mask);
    bool Matches(QStringView name) const;

private:
    QString FFolded; // the mask, case-folded
};

// Counts the files (not folders; hidden files included) of the folder
// whose names match the mask ("*" and "?", without regard to case; "*.*"
// matches every name). A mask "*.ext" (no wildcard in ext) also requires
// the extension to be exactly ".ext" without regard to case. When a list
// is given, the names are appended to it sorted by name, without
// extension unless withExtension, prefixed by the folder when withPath.
int FindFiles(
    const QString& folder, const QString& mask, QStringList* list, bool withPath, bool withExtension);
// Appends the names (without path) of the sub-folders of the folder,
// sorted, skipping names that begin with ".".
void GetSubFolders(const QString& folder, QStringList& list);
// The size in bytes; -1 when the file cannot be opened for reading.
int64_t GetFileSizeByName(const QString& fileName);

// ---------------------------------------------------------------------------
// Texts and numbers.

// Splits "name=value" at the first "=". A value of at least two characters
// enclosed in double quotes loses them. Without "=" the whole text is the
// name, the value is empty and the answer is false.
bool SplitNameValue(const QString& text, QString& name, QString& value);
// The part of the text before the first delimiter, removed from the text
// together with the delimiter; without a delimiter the whole text, and the
// text becomes empty.
QString ExtractToken(QString& text, const QString& delimiter);
// A run of digits grouped by three from the right with the separator:
// ("1234567", ' ') -> "1 234 567".
QString GroupDigits(const QString& digits, QChar separator);

// -123456 -> "-123 456" (U+0020 between groups of three digits).
QString IntToStrGrouped(int64_t value);
// (-5, 3) -> "-05": zeros after the sign up to `digits` characters in all.
QString IntToStrZeroPad(int64_t value, int digits);
// "M.m" or "M" (minor 0), both decimal integers; false otherwise.
bool ParseVersion(const QString& text, int& major, int& minor);
bool IsNewerVersion(int major, int minor, int baseMajor, int baseMinor);

// ---------------------------------------------------------------------------
// Links in texts.

// Kinds asked of FindLinkInText (bits) and kinds found.
constexpr int lkWebAddress = 1, lkEMailAddress = 2, lkFolderPath = 4, lkFilePath = 8;
constexpr int lfWebAddress = 0, lfEMailAddress = 1, lfFolderPath = 2, lfFilePath = 3;
// Option of FindLinkInText: do not test that a folder or file exists.
constexpr int loNoExistenceTest = 1;

// At most 2,056 characters; "www." at the start, or one of the schemes
// http https ftp file news nntp gopher telnet wais url (case-sensitive,
// with at least four more characters) followed by ":" and "//" or "\\".
bool IsURL(const QString& text);
// name@domain.tld: at least 6 characters, name and domain of letters,
// digits, "-", "." and "_" not beginning with "-" or ".", a top level of at
// least two letters.
bool IsEMailAddress(const QString& text);
// The first link of the asked kinds in the text. A whole text that is an
// absolute path ("/" first, at least 3 characters) of an existing folder
// (or file) is a folder (file) link; otherwise the text is cut into tokens
// at runs of characters 0-32 and ! ( ) , ; < > and the first token that is
// a web address or an e-mail address is the link. start counts the
// characters before the link.
bool FindLinkInText(const QString& text, int kinds, int& start, int& length, int& kind, int options = 0);

// ---------------------------------------------------------------------------
// Streams (zlib format, 15-bit window, zlib called directly).

// Inflated data beyond this many bytes is refused as corrupt.
constexpr int64_t kMaxInflatedSize = int64_t(2) << 30;

// When the source is not empty: the whole source (from its beginning) is
// compressed into the target at its current position, at the default
// level or at the maximum level; the target is then rewound to 0.
// Raises EZCompressionError when the target cannot be written.
void CompressStream(QIODevice& source, QIODevice& dest, bool maximum = false);
// When the source's position is before its end: everything from there is
// inflated into the target at its current position; the target is then
// rewound to 0. Corrupt or truncated data, or more than maxSize inflated
// bytes, raise EZDecompressionError (the target then holds a part).
void DecompressStream(QIODevice& source, QIODevice& dest, int64_t maxSize = kMaxInflatedSize);

// Inflates a zlib stream piece by piece, so that a reader can take the text
// as it comes instead of holding all of it. Corrupt or truncated data, and
// more than maxSize inflated bytes (found as soon as they are passed), raise
// EZDecompressionError.
class TInflater
{
public:
    // Reads up to maxBytes more compressed bytes into buffer; 0 at their
    // end. Raising stops the inflating (the exception leaves Read).
    using TInput = std::function<qsizetype(char* buffer, qsizetype maxBytes)>;

    // The stream held in memory (the data must outlive the inflater).
    TInflater(QByteArrayView data, int64_t maxSize);
    // The stream taken from input as it is inflated, a piece of 64 KiB at a
    // time: corrupt data is found in the piece that holds it, without the
    // bytes after it being read.
    TInflater(TInput input, int64_t maxSize);
    ~TInflater();
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Up to maxBytes more inflated bytes into buffer; 0 only at the end.
    qsizetype Read(char* buffer, qsizetype maxBytes);
    bool AtEnd() const { return FEnded; }
    int64_t Total() const { return FTotal; }
    // The bytes of the data inflated so far.
    int64_t Consumed() const;

    struct TState;

private:
    void TakeState();
    // Gives the stream the next piece of the input; false at its end.
    bool TakeInput();

    std::unique_ptr<TState> FState;
    TInput FInput;
    QByteArray FInputPiece;
    bool FInputEnded = false;
    int64_t FMaxSize;
    int64_t FTotal = 0;
    bool FEnded = false;
};

// The size the zlib stream inflates to, found without keeping the text
// (a buffer of 64 KiB); raises as TInflater does, so that a stream above
// maxSize costs no more memory than that buffer.
int64_t InflatedSize(QByteArrayView data, int64_t maxSize);
int64_t InflatedSize(TInflater::TInput input, int64_t maxSize);

// ---------------------------------------------------------------------------
// Geometry and system.

// False when b lies wholly right of, left of, below or above a
// (b.Left >= a.Right, b.Right < a.Left, b.Top >= a.Bottom, b.Bottom < a.Top).
bool RectsIntersect(const TRect& a, const TRect& b);
void GetRectSize(const TRect& rect, int& width, int& height);

// Shrinks the size into the box keeping its proportions (see the .cpp);
// false and nothing changed when it already fits or a side is not positive.
bool FitSizeProportionally(int& width, int& height, int maxWidth, int maxHeight);
// Always true here: the designed distinction between old and new Windows
// versions has no meaning on this platform.
bool IsVistaOrLater();
// Total and available memory of the machine (RAM and swap) in bytes,
// capped at 32 bits.
void GetVirtualMemoryStatus(uint32_t& total, uint32_t& available);

// ---------------------------------------------------------------------------
// Message box. The flag and result values are those of Windows.

constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6, MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                   MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300,
                   MB_DEFMASK = 0xF00;
constexpr unsigned MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDTRYAGAIN = 10, IDCONTINUE = 11;

// The program's one message box; returns the code of the button chosen.
// A text whose last character is above "!" and is neither "." nor "?"
// gets a final ".". The caption is the given one, else the application's
// original title of the localization, else the application's title.
// Without an installed message box the text is logged and the default
// button's code returned.
int ShowMessageBox(const QString& text, const QString& caption = QString(), unsigned flags = MB_OK);
// The code of the default button of a flag set (MB_DEFBUTTONn of the
// button set; the first button when out of range).
int DefaultMessageBoxResult(unsigned flags);
// The text as the message box shows it (the final "." rule).
QString MessageBoxText(const QString& text);

// ---------------------------------------------------------------------------
// Busy cursor. Cursor values are those of the VCL.

using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

// The first open bracket saves the screen cursor and shows the cursor; a
// nested bracket shows it only when it is not the hour-glass. Then the
// counter is incremented.
void BeginBusyCursor(TCursor cursor = crHourGlass);
// Decrements the counter; the bracket that brings it to 0 restores the
// saved cursor. An end without a begin is logged and changes nothing.
void EndBusyCursor();
// Only change the counter (any thread).
void IncBusyCount();
void DecBusyCount();
int BusyCount();
// While a bracket is open: the cursor the last EndBusyCursor restores;
// otherwise the screen cursor at once.
void SetBusyRestoreCursor(TCursor cursor);
// The cursor the screen shows (crDefault when none is forced).
TCursor ScreenCursor();

// Begin/EndBusyCursor as a scope.
class TBusyCursor
{
public:
    explicit TBusyCursor(TCursor cursor = crHourGlass) { BeginBusyCursor(cursor); }
    ~TBusyCursor() { End(); }
    void End()
    {
        if (FOpen) {
            FOpen = false;
            EndBusyCursor();
        }
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FOpen = true;
};

// ---------------------------------------------------------------------------
// Documents, folders, links and mail.
//
// Local documents and folders open with the desktop's handler; a file
// that is executable (an execute permission bit, or a program, script or
// desktop-entry type) never opens. Links open only with the schemes
// http, https and mailto ("www." counts as http). Nothing goes through a
// shell or runs a program. Codes are those of Windows ShellExecute: above
// 32 success, 2 file not found, 3 path not found, 5 refused (access
// denied), 31 no handler for the verb.

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5;
constexpr int SE_ERR_FNF = 2, SE_ERR_PNF = 3, SE_ERR_ACCESSDENIED = 5, SE_ERR_NOASSOC = 31;

// Executes the verb ("open", "explore" or "edit", all opening with the
// desktop's handler; other verbs give 31) on the file under the busy
// cursor. Parameters cannot be passed to a desktop handler and are
// ignored. The code goes to *result when given; true above 32. On failure
// with raiseOnError: 3 raises "Path not found: <name>"; 2 and 5 raise
// "Path not found: <name>" when the name ends with "/", else "File not
// found: <name>"; any other code "ShellExecute error (<code>) to launch
// "<name>"".
bool ShellExecuteChecked(const QString& fileName, const QString& parameters = QString(),
    const QString& verb = QStringLiteral("open"), int showCmd = SW_SHOWNORMAL, bool raiseOnError = true,
    int* result = nullptr);
// What ShellOpen raises. Message() is the technical text that callers,
// plug-ins and the log read ("ShellExecute error (<code>) to open
// "<name>""); ShownText() is what the message box shows instead (see
// ShowException): in the interface's language, what was not opened and
// why, naming the file and so where it lies.
class EShellOpenError : public Exception
{
public:
    EShellOpenError(const QString& message, const QString& shownText)
        : Exception(message)
        , FShownText(shownText)
    {
    }
    const QString& ShownText() const { return FShownText; }

private:
    QString FShownText;
};

// Opens a document, folder or web address under the busy cursor; a
// failure raises EShellOpenError with the message "ShellExecute error
// (<code>) to open "<name>"".
bool ShellOpen(const QString& fileName, int showCmd = SW_SHOWNORMAL);
// Opens "mailto:" and the address in the mail program; false when the
// address is not an e-mail address (IsEMailAddress) or nothing took it.
bool SendMailTo(const QString& address);
// The folder dialog: starts at folder when it exists (folder is cleared
// first when it does not), stays under root when root is not empty. True
// and the chosen folder when the user chose one; false without an
// installed dialog.
bool BrowseForFolder(const QString& title, const QString& root, QString& folder);
