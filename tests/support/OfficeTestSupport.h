// The private office the cases of one test program share: started on first
// need, kept alive by a hidden keeper document (so that closing a case's
// last document does not end it), ended at the end of the program, after
// which no process may hold its profile. Also a recording shell launcher
// and readers of what the office wrote (unzip, pdftotext).
#pragma once

#include "common/cuUiServices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class TOpenOffice;
class TOOCalc;
class TOOWriter;

// Closes the document (errors ignored), then frees the object.
struct TCloseOfficeDocument
{
    void operator()(TOpenOffice* ADocument) const;
};
template <typename T> using TOfficeDocument = std::unique_ptr<T, TCloseOfficeDocument>;

// Opens what it is given without starting anything; installed for the
// whole program.
class TRecordingShellLauncher : public IShellLauncher
{
public:
    bool OpenUrl(const QUrl& AUrl) override
    {
        Urls.append(AUrl);
        return true;
    }
    QList<QUrl> Urls;
};
TRecordingShellLauncher& OfficeShellLauncher();

// How long the tests let an office start: far more than a quiet machine
// needs, since the whole suite runs in parallel beside it.
constexpr int kOfficeTestStartTimeout = 300000;

// Starts the office when none runs and opens the keeper document.
void EnsureOfficeRunning();
// Closes the keeper document (the next close of a last document then ends
// the office); EnsureOfficeRunning opens it again.
void DropOfficeKeeper();

// A new hidden document of a case, closed when the object goes.
TOfficeDocument<TOOWriter> NewWriterDocument();
TOfficeDocument<TOOCalc> NewCalcDocument();

// The documents open in the running office (the keeper included).
int OpenOfficeDocumentCount();

// One member of a zip file (unzip -p); empty when there is none.
QByteArray UnzipMember(const QString& AZipFile, const QString& AMember);
// The text of a PDF file (pdftotext).
QString PdfText(const QString& APdfFile);
// Process ids whose command line holds the text.
QList<qint64> ProcessesHolding(const QByteArray& AText);
