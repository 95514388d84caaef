// A private CUPS for the test programs that print: one per program, started
// before any case (so before the office, which finds its printers through
// CUPS_SERVER when it starts) and stopped at the program's end. Its
// configuration, spool, logs and socket lie in a temporary folder of its
// own; nothing of the machine's CUPS is used or changed.
//
// Its one printer is Debian's PDF printer (cups-pdf), the default
// destination, writing its PDF files into the private folder: cups-pdf
// reads its settings from /etc/cups only, so cupsd runs in a mount
// namespace of its own where a private cups-pdf.conf lies over that file
// (the machine's file is left as it is). That needs root, as CUPS's
// backends do; CI runs as root.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class TOOPrinter;

namespace PrivateCups {

// The printer's name.
QString PrinterName();
// True when the private CUPS runs; otherwise Error() says why.
bool Running();
QString Error();
// The PDF files the printer wrote so far, oldest first.
QStringList PdfFiles();
// Waits (bounded) until the printer has written AFiles files and no job
// is left in its queue. A failure says why: the jobs and the printer as the
// scheduler reports them and the end of its error log.
::testing::AssertionResult WaitForPdfFiles(int AFiles, int ATimeoutMSecs = 120000);
// Runs a CUPS client program (lp, lpadmin, lpstat, ...) against the private
// CUPS: its exit code, or -1 when it did not end within a minute.
int RunCupsClient(const QString& AProgram, const QStringList& AArguments, QByteArray* AOutput = nullptr);
// Refused: the queue stopped and not accepting jobs; false: printing again.
void SetRefusing(bool ARefusing);
// Empty when the document's printer is the private one; otherwise why not
// (no private CUPS, or an office without a print system).
QString OfficePrinterProblem(TOOPrinter* APrinter);

} // namespace PrivateCups

// A case that prints to the private printer: under CI it fails when the
// printer cannot be reached, elsewhere it is skipped with the reason.
#define REQUIRE_OFFICE_PRINTER(APrinter)                                                                     \
    do {                                                                                                     \
        const QString why_ = PrivateCups::OfficePrinterProblem(APrinter);                                    \
        if (!why_.isEmpty()) {                                                                               \
            if (!qEnvironmentVariableIsEmpty("CI"))                                                          \
                FAIL() << why_.toStdString();                                                                \
            GTEST_SKIP() << why_.toStdString();                                                              \
        }                                                                                                    \
    } while (false)
