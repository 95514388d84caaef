// Names of transaction files: "yyyymmdd_hhnnsszzz" (the GMT moment of
// writing), "{", the character names of the tables touched, "}", the
// machine identifier of the computer, ".ts".
//
// Names never go back and never replace a file: within a process every
// stamp is at least 1 ms after the last one given out (also when the clock
// is set back), and a name whose file exists already - another process with
// the same machine identifier, or a clock set back between two runs - moves
// on by 1 ms until a free name is taken. The caller's write takes the name
// atomically without replacing (TOpenFolder::WriteFileNoReplace), so two
// writers racing for one name never overwrite each other.
//
// Thread-safe: the process-wide last stamp is atomic.
#pragma once

#include "common/cuDateUtils.h"

#include <QString>
#include <cstdint>
#include <functional>

// Exactly three hexadecimal digits (either case).
bool IsValidMachineID(const QString& AMachineID);

// Milliseconds since 1899-12-30 00:00 of a date-time, rounded to the
// nearest millisecond.
int64_t DateTimeToMSecs(TDateTime AValue);
// "yyyymmdd_hhnnsszzz" of a moment in milliseconds since 1899-12-30.
QString FormatTransactionTimeStamp(int64_t AMSecs);

// The full name for a stamp. Raises EConvertError when the machine
// identifier is not three hexadecimal digits or the character names hold
// anything but letters and digits (either would change what the name
// says, or where the file goes).
QString TransactionFileName(int64_t AMSecs, const QString& ACharNames, const QString& AMachineID);

// The program clock's GMT time now (the installed TDateTimeObject; without
// one, the computer's local time through the clock provider converted to
// GMT).
TDateTime TransactionClockGMT();

// Tries to write the file under the name: True when written, False when a
// file of that name exists (nothing written then); raises on other
// failures.
using TTryWriteTransactionFile = std::function<bool(const QString& AFileName)>;

// Gives out the next name (stamp = the later of the clock's GMT now and the
// last stamp + 1 ms) and hands it to ATryWrite; while a file of that name
// exists, the stamp moves on by 1 ms. Returns the name written (without
// folder). Failures of ATryWrite pass on; the stamp tried stays used.
// Raises EConvertError for an invalid machine identifier (nothing written).
QString WriteNewTransactionFile(
    const QString& ACharNames, const QString& AMachineID, const TTryWriteTransactionFile& ATryWrite);

// The last stamp given out by this process (0 when none), and setting it
// (tests that need exact names start from a known point).
int64_t LastTransactionStamp();
void SetLastTransactionStamp(int64_t AMSecs);
