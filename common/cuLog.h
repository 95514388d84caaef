// The diagnostic log: a UTF-8 text file (with a byte-order mark) of one
// line per event, "yyyy.mm.dd;hh:nn:ss.zzz;L;text" ended by CR LF, where L
// is "I" (information), "W" (warning) or "E" (error) and the time is the
// computer's local wall clock (Now()). The characters of the text that
// could end a line, hide text or reorder it on the screen are written as
// escapes (EscapeControls), so one event is always one line and shows in
// its own order.
//
// One log is the global log of the process (CreateMajor); every part of the
// system writes to it through WriteLog, WriteLogFmt, WriteLogWarning,
// WriteLogError and WriteLogException, which do nothing while there is no
// global log.
//
// Thread-safe: any thread may write; each line, including a switch to a
// continuation file, is written under the log's lock, so lines never
// interleave. Creating and freeing the global log is not synchronised with
// writers: it is created before background work starts and freed after it
// ends.
//
// Writing never raises: a line that cannot be written is dropped. Only
// creating the first file raises (EFCreateError).
#pragma once

#include "common/cuFormat.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <mutex>

// The size limit of one file of the global log, in bytes.
constexpr int64_t LogMaxFileSize = 10485760;

class TLog
{
public:
    // Creates the log file AFileName and writes its byte-order mark. The
    // file is created exclusively: when the name is taken (another process
    // started in the same second), "_001", "_002", ... up to "_999" is put
    // before the extension, so names still sort by start time. AMaxSize
    // (bytes, BOM not counted) > 0 makes the log continue in a new file
    // once a line takes the file past it; AMaxFileCount > 0 deletes the
    // oldest files (by name) of the folder with the same extension so that
    // that many remain. Raises EFCreateError when the file cannot be made.
    TLog(const QString& AFileName, int64_t AMaxSize, int AMaxFileCount);
    // Closes the file; clears the global log when it is this one.
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Creates a log as above and makes it the global log, owned by this
    // unit (a previous global log is freed). ADummy is ignored.
    static TLog& CreateMajor(
        const QString& AFileName, int64_t AMaxSize, int AMaxFileCount, bool ADummy = false);

    // The full name of the file written now.
    QString FileName() const;
    // Bytes of lines written to the current file (the BOM not counted).
    int64_t TotalSize() const;

    void Log(const QString& AText);
    // An "I" line of AText formatted with AArgs (Format, cuFormat.h). A
    // pattern that does not fit its arguments raises nothing: the pattern
    // is written with the format error after it in brackets.
    void Log(const QString& AText, std::initializer_list<TFormatArg> AArgs);
    void LogWarning(const QString& AText);
    void LogError(const QString& AText);
    // An "E" line "ClassName: message" (trailing characters below code 33
    // removed from the message); after AText and ", " when AText is given.
    // A null exception writes nothing.
    void LogError(const std::exception* E);
    void LogError(const std::exception& E) { LogError(&E); }
    void LogError(const QString& AText, const std::exception* E);
    void LogError(const QString& AText, const std::exception& E) { LogError(AText, &E); }

    // The text of an exception line: "EConvertError: Bad".
    static QString ExceptionText(const std::exception& E);

private:
    void WriteLine(char ALevel, const QString& AText);
    // Creates the file exclusively (with a suffix when the name is taken)
    // and writes the BOM; the descriptor and the name made. Raises
    // EFCreateError.
    static int CreateFile(const QString& AFileName, QString& ACreatedName);
    // Makes AFd with its name the current file and prunes old files.
    void UseFile(int AFd, const QString& AFileName);
    void SwitchFile();
    void DeleteOldFiles();

    QString FInitialFileName;
    QString FExtension;
    QString FFolder;
    QString FFileName;
    int FFile = -1;
    int64_t FMaxSize = 0;
    int FMaxFileCount = 0;
    int64_t FTotalSize = 0;
    bool FSwitching = false;
    mutable std::recursive_mutex FMonitor;
};

// AText with every character that could start a line of its own, hide
// text or reorder what a reader shows after it written as an escape: the
// controls (C0, DEL, C1), the format characters (the bidirectional marks,
// embeddings, overrides and isolates, the zero-width characters, the
// byte-order mark, the soft hyphen, the tag characters, ...), the line and
// paragraph separators, and a surrogate that is not part of a pair. CR, LF
// and TAB become "\r", "\n" and "\t"; others "\xNN" up to U+00FF,
// "\uNNNN" above, and "\U" with eight digits outside the Basic
// Multilingual Plane (upper-case hexadecimal). Every other character, the
// backslash included, is kept, so escaping an escaped text changes nothing.
// A log line is written so; a message names a file so (ShownPath,
// common/cuFileSystem.h).
QString EscapeControls(const QString& AText);

// The global log, or nullptr.
TLog* GlobalLog();
// Frees the global log (at the end of the process; tests).
void FreeGlobalLog();

// On the global log; each does nothing while there is none.
void WriteLog(const QString& AText);
void WriteLogFmt(const QString& AText, std::initializer_list<TFormatArg> AArgs);
void WriteLogWarning(const QString& AText);
void WriteLogError(const QString& AText);
void WriteLogException(const QString& AText, const std::exception* E);
void WriteLogException(const QString& AText, const std::exception& E);
void WriteLogException(const std::exception* E);
void WriteLogException(const std::exception& E);
