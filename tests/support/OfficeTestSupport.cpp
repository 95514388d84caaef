#include "support/OfficeTestSupport.h"

#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unOOWriter.h"

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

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
        const QByteArray profile = QUrl::fromLocalFile(connection.ProfileFolder()).toEncoded();
        const bool started = !connection.ProfileFolder().isEmpty();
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

const bool GRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new TOfficeEnvironment);
    return true;
}();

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
    connection.DesktopTerminated();
}

void TCloseOfficeDocument::operator()(TOpenOffice* ADocument) const
{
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
    const auto desktop = css::frame::Desktop::create(TOfficeConnection::Instance().Context());
    const auto list = desktop->getComponents()->createEnumeration();
    int count = 0;
    for (; list->hasMoreElements(); list->nextElement())
        ++count;
    return count;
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
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(AText))
            r.append(pid);
    }
    return r;
}
