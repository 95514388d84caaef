/*
 * Runs one private office per test program and gives the cases helpers around it. A global test
 * environment installs the recording shell launcher and a long start timeout before any case. At
 * the end it closes the keeper document, shuts the connection down and checks that no process
 * still names the profile. GKeeper is the hidden writer document that EnsureOfficeRunning opens
 * and DropOfficeKeeper and EndRunningOffice close; each new case document goes through
 * EnsureOfficeRunning first. The rest reads what the office wrote: zip members and PDF text
 * through outside tools, and table and page widths parsed from OpenDocument XML.
 */
#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOWriter.h"

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Null until the first EnsureOfficeRunning, and again after DropOfficeKeeper or TearDown.
std::unique_ptr<TOOWriter> GKeeper;

class TOfficeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A run may give the offices a temporary root of their own.
        const QString root = qEnvironmentVariable("TMPDIR");
        if (!root.isEmpty())
            QDir().mkpath(root);
        // A first start on a busy machine (a parallel test run) can take
        // minutes; the program's own bound is for a user who waits.
        TOfficeConnection::Instance().SetStartTimeout(kOfficeTestStartTimeout);
        FBefore = SetShellLauncher(&OfficeShellLauncher());
    }
    void TearDown() override
    {
        auto& connection = TOfficeConnection::Instance();
        // Both are taken before Shutdown. The profile is searched for as an encoded file URL, and
        // an empty profile folder means no office was started, so there is nothing to check.
        const QByteArray profile = QUrl::fromLocalFile(connection.ProfileFolder()).toEncoded();
        const bool started = !connection.ProfileFolder().isEmpty();
        // The keeper is closed only while its connection answers and its document exists; a
        // failure to close is reported as a test failure but does not stop the shutdown.
        if (GKeeper && GKeeper->Connect() && GKeeper->Document().is()) {
            try {
                GKeeper->CloseDocument();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "closing the keeper: " << e.what();
            }
        }
        GKeeper.reset();
        connection.Shutdown();
        if (started) {
            EXPECT_TRUE(ProcessesHolding(profile).isEmpty()) << "an office of the profile is left";
        }
        SetShellLauncher(FBefore);
    }

private:
    IShellLauncher* FBefore = nullptr;
};

// Runs during static initialisation, before the test runner starts; gtest owns and deletes the
// environment.
const bool GRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new TOfficeEnvironment);
    return true;
}();

// Only standard output is returned; a tool that cannot start or has not finished within 30 s gives
// an empty array.
QByteArray RunTool(const QString& AProgram, const QStringList& AArguments)
{
    QProcess p;
    p.start(AProgram, AArguments);
    if (!p.waitForFinished(30000))
        return {};
    return p.readAllStandardOutput();
}

} // namespace

TRecordingShellLauncher& OfficeShellLauncher()
{
    static TRecordingShellLauncher launcher;
    return launcher;
}

void EnsureOfficeRunning()
{
    if (GKeeper && GKeeper->Document().is() && TOfficeConnection::Instance().IsRunning())
        return;
    GKeeper = std::make_unique<TOOWriter>();
    GKeeper->SetConnect(true);
    ASSERT_TRUE(GKeeper->Connect()) << "the office did not start";
    GKeeper->OpenDocument(QString(), { oomHidden });
}

void DropOfficeKeeper()
{
    if (GKeeper && GKeeper->Document().is() && TOfficeConnection::Instance().IsRunning()) {
        // Another document keeps the office open: only the keeper goes.
        GKeeper->CloseDocument();
    }
    // The object is dropped in every case, so the next EnsureOfficeRunning makes a new keeper.
    GKeeper.reset();
}

void EndRunningOffice()
{
    DropOfficeKeeper();
    auto& connection = TOfficeConnection::Instance();
    if (!connection.IsRunning())
        return;
    try {
        css::frame::Desktop::create(connection.Context())->terminate();
    } catch (...) {
        // The office may go before it answers.
    }
    // Called whether or not terminate answered.
    connection.DesktopTerminated();
}

void TCloseOfficeDocument::operator()(TOpenOffice* ADocument) const
{
    // A std::exception from closing is swallowed, and the object is deleted afterwards.
    try {
        if (ADocument->Connect() && ADocument->Document().is())
            ADocument->CloseDocument();
    } catch (const std::exception&) {
    }
    delete ADocument;
}

namespace {
template <typename T> TOfficeDocument<T> NewDocument()
{
    // The keeper is opened first, so closing this case's document leaves another document open.
    EnsureOfficeRunning();
    TOfficeDocument<T> doc(new T);
    doc->SetConnect(true);
    doc->OpenDocument(QString(), { oomHidden });
    return doc;
}
} // namespace

TOfficeDocument<TOOWriter> NewWriterDocument()
{
    return NewDocument<TOOWriter>();
}

TOfficeDocument<TOOCalc> NewCalcDocument()
{
    return NewDocument<TOOCalc>();
}

int OpenOfficeDocumentCount()
{
    // Each nextElement in the loop's step advances by one component. Needs the connection's
    // context, so an office must be running.
    const auto desktop = css::frame::Desktop::create(TOfficeConnection::Instance().Context());
    const auto list = desktop->getComponents()->createEnumeration();
    int count = 0;
    for (; list->hasMoreElements(); list->nextElement())
        ++count;
    return count;
}

void HoldViewLocked(TOpenOffice* ADocument)
{
    // UNO_QUERY_THROW throws when the document is not a model. The lock is never released here.
    const css::uno::Reference<css::frame::XModel> model(ADocument->Document(), css::uno::UNO_QUERY_THROW);
    model->lockControllers();
}

QByteArray UnzipMember(const QString& AZipFile, const QString& AMember)
{
    return RunTool(QStringLiteral("unzip"), { QStringLiteral("-p"), AZipFile, AMember });
}

QString PdfText(const QString& APdfFile)
{
    return QString::fromUtf8(RunTool(QStringLiteral("pdftotext"), { APdfFile, QStringLiteral("-") }));
}

QList<qint64> ProcessesHolding(const QByteArray& AText)
{
    QList<qint64> r;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Only numeric /proc entries are processes; the others fail toLongLong and are skipped, as
        // is this program's own process.
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // The raw NUL-separated command line is searched; a process that ends before its file is
        // opened is skipped.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(AText))
            r.append(pid);
    }
    return r;
}

namespace {
// A length of the file ("2.5cm", "0.75in", "12pt") in 1/100 mm; 0 when
// unknown.
int SavedLength(QStringView AText)
{
    // Factors are in 1/100 mm per unit: 1 cm = 1000, 1 in = 2540, 1 pt = 2540/72 ≈ 35.28, 1 pc =
    // 12 pt. Every unit has two characters, which chopped(2) relies on: "2.5cm" gives 2500, and
    // "12pt" gives qRound(423.3) = 423.
    static const struct
    {
        const char* Unit;
        double Factor;
    } units[]
        = { { "cm", 1000 }, { "mm", 100 }, { "in", 2540 }, { "pt", 2540.0 / 72 }, { "pc", 2540.0 / 6 } };
    for (const auto& unit : units)
        if (AText.endsWith(QLatin1String(unit.Unit)))
            return qRound(AText.chopped(2).toDouble() * unit.Factor);
    // A bare number, another unit or an empty attribute gives 0.
    return 0;
}
} // namespace

QList<TSavedTextTable> SavedTextTables(const QByteArray& AContent)
{
    // The automatic styles come first: a table's width and alignment, a
    // column's width, a cell's lesser side padding, by style name.
    QHash<QString, TSavedTextTable> tableStyles;
    QHash<QString, int> columnStyles;
    QHash<QString, int> cellStyles;
    QList<TSavedTextTable> tables;
    QXmlStreamReader reader(AContent);
    // The name of the style:style last opened; the property elements inside it are stored under
    // this name.
    QString style;
    // How many table:table elements enclose the reader; 1 means directly inside a top-level table.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // Counted before the start-element filter below, which would skip this end tag.
        if (reader.isEndElement() && reader.name() == QLatin1String("table")
            && reader.prefix() == QLatin1String("table"))
            --depth;
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("style") && reader.prefix() == QLatin1String("style")) {
            style = attributes.value(QLatin1String("style:name")).toString();
        } else if (name == QLatin1String("table-properties")) {
            tableStyles[style].Align = attributes.value(QLatin1String("table:align")).toString();
            tableStyles[style].Width = SavedLength(attributes.value(QLatin1String("style:width")));
        } else if (name == QLatin1String("table-column-properties")) {
            columnStyles[style] = SavedLength(attributes.value(QLatin1String("style:column-width")));
        } else if (name == QLatin1String("table-cell-properties")) {
            // A side's own padding, else the one of all sides.
            const auto padding = [&attributes](QLatin1String ASide) {
                const QStringView side = attributes.value(ASide);
                return SavedLength(side.isNull() ? attributes.value(QLatin1String("fo:padding")) : side);
            };
            // Example: fo:padding="0.1cm" with fo:padding-left="0.2cm" gives 200 on the left and
            // 100 on the right, so 100 is stored.
            cellStyles[style] = std::min(
                padding(QLatin1String("fo:padding-left")), padding(QLatin1String("fo:padding-right")));
        } else if (name == QLatin1String("table") && reader.prefix() == QLatin1String("table")) {
            // Nested tables are passed over.
            if (depth++ == 0)
                tables << tableStyles.value(attributes.value(QLatin1String("table:style-name")).toString());
        } else if (name == QLatin1String("table-column") && depth == 1) {
            const int width
                = columnStyles.value(attributes.value(QLatin1String("table:style-name")).toString());
            const int repeated
                = std::max(1, attributes.value(QLatin1String("table:number-columns-repeated")).toInt());
            for (int i = 0; i < repeated; ++i)
                tables.last().Columns << width;
        } else if (name == QLatin1String("table-cell") && depth == 1) {
            // A cell of no style has no padding.
            const int padding
                = cellStyles.value(attributes.value(QLatin1String("table:style-name")).toString());
            int& least = tables.last().CellSidePadding;
            // -1 marks a table with no cell yet: its first cell sets the value, and later cells
            // can only lower it.
            least = least < 0 ? padding : std::min(least, padding);
        }
    }
    return tables;
}

int SavedTextAreaWidth(const QByteArray& AStyles, const QString& APageStyle)
{
    // Widths are stored by layout name as each layout is read, and the lookup waits until the end,
    // so it does not matter whether the master page comes before its layout.
    QHash<QString, int> layouts;
    QString layout;
    QString used;
    QXmlStreamReader reader(AStyles);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("page-layout")) {
            layout = attributes.value(QLatin1String("style:name")).toString();
        } else if (reader.name() == QLatin1String("page-layout-properties")) {
            // Example: a 21cm page with 2cm margins gives 21000 − 2000 − 2000 = 17000.
            layouts[layout] = SavedLength(attributes.value(QLatin1String("fo:page-width")))
                - SavedLength(attributes.value(QLatin1String("fo:margin-left")))
                - SavedLength(attributes.value(QLatin1String("fo:margin-right")));
        } else if (reader.name() == QLatin1String("master-page")
            && attributes.value(QLatin1String("style:name")) == APageStyle) {
            used = attributes.value(QLatin1String("style:page-layout-name")).toString();
        }
    }
    return layouts.value(used);
}
