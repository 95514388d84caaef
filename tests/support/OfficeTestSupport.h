// The private office the cases of one test program share: started on first
// need, with a hidden keeper document open, ended at the end of the
// program, after which no process may hold its profile. Also a recording shell launcher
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
// whole program. With Refuse it opens nothing (as a desktop with no program
// for the file).
class TRecordingShellLauncher : public IShellLauncher
{
public:
    bool OpenUrl(const QUrl& AUrl) override
    {
        if (Refuse)
            return false;
        Urls.append(AUrl);
        return true;
    }
    QList<QUrl> Urls;
    bool Refuse = false;
};
TRecordingShellLauncher& OfficeShellLauncher();

// How long the tests let an office start: far more than a quiet machine
// needs, since the whole suite runs in parallel beside it.
constexpr int kOfficeTestStartTimeout = 300000;

// Starts the office when none runs and opens the keeper document.
void EnsureOfficeRunning();
// Closes the keeper document (the office keeps running);
// EnsureOfficeRunning opens it again.
void DropOfficeKeeper();
// Closes the keeper and ends the running office, as the program's end
// does; the next document starts another.
void EndRunningOffice();

// A new hidden document of a case, closed when the object goes.
TOfficeDocument<TOOWriter> NewWriterDocument();
TOfficeDocument<TOOCalc> NewCalcDocument();

// The documents open in the running office (the keeper included).
int OpenOfficeDocumentCount();
// Locks the document's view as another party would: the office lays
// nothing of it out again until the document is closed.
void HoldViewLocked(TOpenOffice* ADocument);

// One member of a zip file (unzip -p); empty when there is none.
QByteArray UnzipMember(const QString& AZipFile, const QString& AMember);
// The text of a PDF file (pdftotext).
QString PdfText(const QString& APdfFile);
// Process ids whose command line holds the text.
QList<qint64> ProcessesHolding(const QByteArray& AText);

// A table of a saved text document: its alignment and its width and
// columns' widths in 1/100 mm (0 where the file gives none), and the least
// space its cells keep between a side border and the text (1/100 mm; -1
// for a table of no cells).
struct TSavedTextTable
{
    QString Align;
    int Width = 0;
    QList<int> Columns;
    int CellSidePadding = -1;
};
// The tables of a text document's content.xml, in document order.
QList<TSavedTextTable> SavedTextTables(const QByteArray& AContent);
// The width between the margins (1/100 mm) of the page style of that name
// in a text document's styles.xml; 0 when it has none.
int SavedTextAreaWidth(const QByteArray& AStyles, const QString& APageStyle = QStringLiteral("Standard"));
