// The document reader: a desktop scanner of passports and identity cards
// reached through a small device interface, and the driver that starts a
// read on it and turns the device's results into a TPassportScanResult.
//
// One device serves the whole process: it is made by the installed device
// factory on the first read and released by FinalizeDocumentReader (at
// program shutdown and by tests). A driver connects its event sink once and
// disconnects it when freed; the device delivers events later, on the user
// interface thread, to the sinks connected at that moment.
//
// Everything the device hands over is outside input: each item is bounded
// (16 MiB), XML is read without DTDs, pictures go through the bounded
// readers, and the log never holds a read value (only element names, field
// types and value lengths).
//
// User interface thread only.
#pragma once

#include "bookings/unPassportScanner.h"

#include <QByteArray>
#include <functional>
#include <memory>

// What a device tells its sinks.
class IDocumentReaderSink
{
public:
    virtual ~IDocumentReaderSink() = default;
    virtual void Notification(int ACode, int AValue) = 0;
    virtual void RfidNotification(int ACode, int AValue) = 0;
    virtual void ResultReady(int AResultType) = 0;
    virtual void ProcessingFinished() = 0;
};

// What the driver uses of a reader. A failing call raises.
class IDocumentReaderDevice
{
public:
    virtual ~IDocumentReaderDevice() = default;
    virtual bool Connected() = 0;
    virtual void Connect() = 0;
    // The device's own options before a read.
    virtual void PrepareRead() = 0;
    // Starts reading; the events follow later.
    virtual void StartRead() = 0;
    virtual int ResultCount(int AResultType) = 0;
    // The XML text of a result.
    virtual QByteArray ResultXml(int AResultType, int AIndex) = 0;
    // A graphic field's picture bytes from source 1 or 2 (empty: none).
    virtual QByteArray GraphicField(int AFieldType, int ASource) = 0;
    // The page's picture bytes under the light (empty: none).
    virtual QByteArray PageImage(int ALight) = 0;
    // Returns the cookie the sink is disconnected with.
    virtual int ConnectSink(IDocumentReaderSink* ASink) = 0;
    virtual void DisconnectSink(int ACookie) = 0;
};

// Result types, graphic field and lights the driver asks for.
constexpr int DocumentResultTextAnalysis = 15;
constexpr int DocumentResultCandidates = 9;
constexpr int DocumentGraphicPortrait = 201;
constexpr int DocumentPageLights[3] = { 6, 24, 128 };
// The most bytes one item may have.
constexpr qsizetype DocumentReaderItemLimit = 16 * 1024 * 1024;

// Makes the process-wide device. Returns the factory installed before; an
// empty factory makes the recorded-read device of the configured folder.
using TDocumentReaderDeviceFactory = std::function<std::unique_ptr<IDocumentReaderDevice>()>;
TDocumentReaderDeviceFactory SetDocumentReaderDeviceFactory(TDocumentReaderDeviceFactory AFactory);
// The device made so far, or nullptr.
IDocumentReaderDevice* DocumentReaderDevice();
// Releases the process-wide device.
void FinalizeDocumentReader();

class TDocumentReaderScanner : public TCustomPassportScanner, private IDocumentReaderSink
{
public:
    TDocumentReaderScanner() = default;
    // Disconnects the sink.
    ~TDocumentReaderScanner() override;

    // The texts the log event gets for the device's notifications.
    static QString NotificationText(int ACode, int AValue);
    static QString RfidNotificationText(int ACode, int AValue);

protected:
    void DoScan() override;

private:
    void Notification(int ACode, int AValue) override;
    void RfidNotification(int ACode, int AValue) override;
    void ResultReady(int AResultType) override;
    void ProcessingFinished() override;

    // The steps of processing finished, each guarded.
    void ReadTextAnalysis(IDocumentReaderDevice* ADevice);
    void ReadCandidates(IDocumentReaderDevice* ADevice);
    void ReadPortrait(IDocumentReaderDevice* ADevice);
    void ReadPage(IDocumentReaderDevice* ADevice);
    void Guarded(const char* AStep, const std::function<void()>& AWork);
    // The item, or empty with a log line when it is over the limit.
    QByteArray Bounded(const char* AWhat, QByteArray ABytes);

    IDocumentReaderDevice* FSinkDevice = nullptr;
    int FCookie = 0;
};

// The driver as the guest card's factory hook makes it, or nullptr while no
// reader is set up (no device factory installed and no recorded-read folder
// configured): the card then shows no reader button.
std::unique_ptr<TCustomPassportScanner> CreateDocumentReaderScanner();
// A device factory is installed or a recorded-read folder is configured.
bool DocumentReaderConfigured();

// The field of a text analysis element by its field type (exposed for
// tests): the value goes to the result as the mapping says.
void ApplyDocumentField(TPassportScanResult& AResult, int AFieldType, const QString& AValue);
// The document type of a candidate's ID and name.
TDocType DocumentTypeOfCandidate(const QString& AID, const QString& ADocumentName);
