// A document reader that replays a recorded read from a folder: what the
// program drives while no real reader device is supported on this
// platform. The folder (the work settings' key "DocumentReaderFolder")
// holds, each optional: "Result15.xml" (text analysis), "Result9.xml"
// (document candidates), "Graphic201.<ext>" and "Graphic201-2.<ext>" (the
// portrait from the first and second source), "Page6.<ext>", "Page24.<ext>"
// and "Page128.<ext>" (the page under each light), ext one of bmp, png, jpg.
//
// It is connected only after a connect found the folder, and while the
// folder exists; an empty folder name never connects. A read replays the
// folder as it stands. Events are queued and delivered later on the user
// interface thread in a real read's order, to the sinks connected then.
//
// User interface thread only.
#pragma once

#include "bookings/unDocumentReader.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>

class TFolderDocumentReaderDevice : public IDocumentReaderDevice
{
public:
    explicit TFolderDocumentReaderDevice(const QString& AFolder);
    ~TFolderDocumentReaderDevice() override;

    bool Connected() override;
    void Connect() override;
    void PrepareRead() override { }
    void StartRead() override;
    int ResultCount(int AResultType) override;
    QByteArray ResultXml(int AResultType, int AIndex) override;
    QByteArray GraphicField(int AFieldType, int ASource) override;
    QByteArray PageImage(int ALight) override;
    int ConnectSink(IDocumentReaderSink* ASink) override;
    void DisconnectSink(int ACookie) override;

    const QString& Folder() const { return FFolder; }

private:
    // Reads at most one byte over the limit (the driver refuses larger).
    QByteArray ReadItem(const QString& AFileName) const;
    QString FindPicture(const QString& ABaseName) const;
    // Queues a delivery to every sink connected when it runs.
    void Post(std::function<void(IDocumentReaderSink*)> AEvent);

    QString FFolder;
    bool FConnected = false;
    int FNextCookie = 1;
    std::map<int, IDocumentReaderSink*> FSinks;
    std::unique_ptr<QObject> FContext;
};
