/*
 * Replays a recorded document read from a folder of files through the document reader device
 * interface. Connect and StartRead do no work of their own at once: each queues its events through
 * Post, and the events reach the sinks later, after the current call has returned. Result, graphic
 * and page queries read the matching files straight from the folder at the moment of each query,
 * so a read reflects whatever the folder holds then. The cookie map is the only state shared
 * between sink registration and event delivery.
 */
#include "bookings/unFolderDocumentReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <vector>

TFolderDocumentReaderDevice::TFolderDocumentReaderDevice(const QString& AFolder)
    : FFolder(AFolder)
    , FContext(std::make_unique<QObject>())
{
}

// Queued events die with the context.
TFolderDocumentReaderDevice::~TFolderDocumentReaderDevice() = default;

bool TFolderDocumentReaderDevice::Connected()
{
    // Checks the folder again on every call, so removing the folder after a connect turns the
    // device back to not connected.
    return FConnected && !FFolder.isEmpty() && QDir(FFolder).exists();
}

void TFolderDocumentReaderDevice::Connect()
{
    // An empty or missing folder leaves the device unconnected and queues no events at all.
    if (FFolder.isEmpty() || !QDir(FFolder).exists())
        return;
    FConnected = true;
    // The two notifications are queued in this order and delivered in this order, after Connect
    // has returned.
    Post([](IDocumentReaderSink* ASink) { ASink->Notification(13, 0); });
    Post([](IDocumentReaderSink* ASink) { ASink->Notification(13, 1); });
}

void TFolderDocumentReaderDevice::StartRead()
{
    // The whole sequence is queued at once: opening notification, one ResultReady per result type
    // that has a file, closing notification, then ProcessingFinished last.
    Post([](IDocumentReaderSink* ASink) { ASink->Notification(4, 0); });
    for (int type : { DocumentResultTextAnalysis, DocumentResultCandidates })
        if (ResultCount(type) > 0)
            Post([type](IDocumentReaderSink* ASink) { ASink->ResultReady(type); });
    Post([](IDocumentReaderSink* ASink) { ASink->Notification(4, 1); });
    Post([](IDocumentReaderSink* ASink) { ASink->ProcessingFinished(); });
}

int TFolderDocumentReaderDevice::ResultCount(int AResultType)
{
    // Yields 1 when the result file exists as a regular file and 0 otherwise; a directory with
    // that name counts as 0.
    return QFileInfo(QDir(FFolder).filePath(QStringLiteral("Result%1.xml").arg(AResultType))).isFile() ? 1
                                                                                                       : 0;
}

QByteArray TFolderDocumentReaderDevice::ReadItem(const QString& AFileName) const
{
    // An empty name comes from FindPicture finding no file; it and a file that fails to open both
    // give an empty array.
    if (AFileName.isEmpty())
        return QByteArray();
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(DocumentReaderItemLimit + 1);
}

QByteArray TFolderDocumentReaderDevice::ResultXml(int AResultType, int AIndex)
{
    // Each folder result type holds a single item, so any index other than 0 yields empty.
    if (AIndex != 0)
        return QByteArray();
    return ReadItem(QDir(FFolder).filePath(QStringLiteral("Result%1.xml").arg(AResultType)));
}

QString TFolderDocumentReaderDevice::FindPicture(const QString& ABaseName) const
{
    // Extensions are tried in this order and the first existing file wins, so a bmp hides a png
    // with the same base name.
    for (const char* ext : { "bmp", "png", "jpg" }) {
        const QString path = QDir(FFolder).filePath(ABaseName + u'.' + QLatin1String(ext));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QByteArray TFolderDocumentReaderDevice::GraphicField(int AFieldType, int ASource)
{
    // Only source 2 selects the "-2" file; every other source value reads the plain file.
    const QString base = ASource == 2 ? QStringLiteral("Graphic%1-2").arg(AFieldType)
                                      : QStringLiteral("Graphic%1").arg(AFieldType);
    return ReadItem(FindPicture(base));
}

QByteArray TFolderDocumentReaderDevice::PageImage(int ALight)
{
    return ReadItem(FindPicture(QStringLiteral("Page%1").arg(ALight)));
}

int TFolderDocumentReaderDevice::ConnectSink(IDocumentReaderSink* ASink)
{
    // Cookies start at 1 and only grow, so a cookie freed by DisconnectSink is never handed out
    // again.
    const int cookie = FNextCookie++;
    FSinks[cookie] = ASink;
    return cookie;
}

void TFolderDocumentReaderDevice::DisconnectSink(int ACookie)
{
    // An unknown or already removed cookie is ignored.
    FSinks.erase(ACookie);
}

void TFolderDocumentReaderDevice::Post(std::function<void(IDocumentReaderSink*)> AEvent)
{
    // A zero-delay single shot runs the lambda from the event loop once control returns there,
    // never inside Post itself.
    QTimer::singleShot(0, FContext.get(), [this, AEvent] {
        // The sinks connected now; one freed by an earlier event is gone.
        std::vector<int> cookies;
        for (const auto& [cookie, sink] : FSinks)
            cookies.push_back(cookie);
        // Looking each cookie up again before the call skips a sink removed by an earlier sink's
        // handler, and a sink added during delivery is left out of this event.
        for (int cookie : cookies) {
            auto it = FSinks.find(cookie);
            if (it != FSinks.end())
                AEvent(it->second);
        }
    });
}
