/*
 * Drives a document read on the process-wide reader device and fills a TPassportScanResult from
 * what the device returns. DoScan makes the device on first use, through the installed factory or
 * else the folder device. It connects the scanner's sink once per device, connects the device and
 * starts the read; the results arrive later through the sink's ProcessingFinished. That handler,
 * only while FScanning is set, runs four guarded steps in turn (text analysis fields, document
 * candidate, portrait, page image) and then calls Finish. Every item passes Bounded first, XML
 * carrying a DTD is refused, and log lines hold element names, field types and lengths rather than
 * read values.
 */
#include "bookings/unDocumentReader.h"

#include "bookings/unFolderDocumentReader.h"
#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelValueFormats.h"

#include <QBuffer>
#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

// Function-local static: the factory lives from the first call to program end, and
// SetDocumentReaderDeviceFactory swaps it in place.
TDocumentReaderDeviceFactory& DeviceFactory()
{
    static TDocumentReaderDeviceFactory factory;
    return factory;
}

// The single device slot of the process: DoScan fills it, FinalizeDocumentReader empties it, and
// DocumentReaderDevice hands out its pointer without ownership.
std::unique_ptr<IDocumentReaderDevice>& Device()
{
    static std::unique_ptr<IDocumentReaderDevice> device;
    return device;
}

// Empty bytes give a null QImage at once, as does data that TUniversalImage loads as empty; the
// copy is needed because QBuffer takes a non-const array even for reading.
QImage DecodePicture(const QByteArray& ABytes)
{
    if (ABytes.isEmpty())
        return QImage();
    QByteArray bytes = ABytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TUniversalImage image;
    image.LoadFromStream(buffer);
    return image.IsEmpty() ? QImage() : *image.Image();
}

// Zero stands for no date: unparsable text gives 0, and ApplyDocumentField's birth-date fallback
// tests for that 0.
TDateTime DateOf(const QString& AText)
{
    TDateTime date = 0;
    if (!TryTextToDate(AText.trimmed(), date))
        return 0;
    return date;
}

// One text analysis element: its field type and value.
struct TFieldInfo
{
    // Stays 0 when the FieldType text does not parse as an integer; ApplyDocumentField ignores
    // type 0.
    int FieldType = 0;
    QString Visual;
    QString Mrz;
    // Each flag marks that the first element of its kind was taken, so later duplicates inside the
    // same info element are skipped.
    bool HasType = false, HasVisual = false, HasMrz = false;
};

// Reads the elements "Document_Field_Analysis_Info"; a DTD is refused.
bool ReadAnalysis(const QByteArray& AXml, std::vector<TFieldInfo>& AFields, QString& AError)
{
    QXmlStreamReader reader(AXml);
    TFieldInfo* current = nullptr;
    // depth counts open elements; infoDepth is the depth of the open info element, so only its own
    // end tag, not an inner one, clears current.
    int depth = 0, infoDepth = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A DTD stops the read at once; fields appended before it stay in AFields.
        if (token == QXmlStreamReader::DTD) {
            AError = QStringLiteral("DTD refused");
            return false;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            // A nested info element starts a new record, and the outer one is not resumed after
            // the inner one closes, because current becomes nullptr then.
            if (name == u"Document_Field_Analysis_Info") {
                AFields.emplace_back();
                // current points into AFields and is re-taken after this, the only emplace_back,
                // so vector growth never leaves it stale.
                current = &AFields.back();
                infoDepth = depth;
            } else if (current && name == u"FieldType" && !current->HasType) {
                current->HasType = true;
                bool ok = false;
                // readElementText consumes through the element's end tag, so no EndElement token
                // comes for it and the decrement undoes the ++depth. Example:
                // <Info><FieldType>2</FieldType></Info> goes to depth 1, then 2, then back to 1,
                // and Info's end tag matches infoDepth 1.
                current->FieldType
                    = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toInt(&ok);
                if (!ok)
                    current->FieldType = 0;
                --depth;
            } else if (current && name == u"Field_Visual" && !current->HasVisual) {
                current->HasVisual = true;
                current->Visual = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            } else if (current && name == u"Field_MRZ" && !current->HasMrz) {
                current->HasMrz = true;
                current->Mrz = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == infoDepth) {
                current = nullptr;
                infoDepth = -1;
            }
            --depth;
        }
    }
    // Malformed XML ends the loop through atEnd; fields read before the error remain and are still
    // logged by ReadTextAnalysis before it raises.
    if (reader.hasError()) {
        AError = reader.errorString();
        return false;
    }
    return true;
}

// The first element of the name in the tree, depth first.
TKnot* FindFirst(TKnot* AKnot, const QString& AName)
{
    // Pre-order: a child is checked before its subtree, and an earlier sibling's whole subtree
    // before a later sibling.
    for (TKnot* child = AKnot->FirstKnot(); child; child = child->NextSiblingKnot()) {
        if (child->Name() == AName)
            return child;
        if (TKnot* found = FindFirst(child, AName))
            return found;
    }
    return nullptr;
}

// The element names of a knot tree with their text lengths, never a text.
void DescribeKnot(TKnot* AKnot, QStringList& AParts, int ADepth)
{
    // The cap is tested only on entry, so one call's loop can still push the list past 200; deeper
    // than 16 levels nothing more is added.
    if (ADepth > 16 || AParts.size() > 200)
        return;
    for (TKnot* child = AKnot->FirstKnot(); child; child = child->NextSiblingKnot()) {
        // Only a name and its value length, e.g. ID(10).
        AParts << QStringLiteral("%1(%2)").arg(child->Name(), QString::number(child->KnotValue().size()));
        DescribeKnot(child, AParts, ADepth + 1);
    }
}

} // namespace

TDocumentReaderDeviceFactory SetDocumentReaderDeviceFactory(TDocumentReaderDeviceFactory AFactory)
{
    // The previous factory is returned so a caller can reinstate it; a device already made stays
    // as it is.
    TDocumentReaderDeviceFactory before = DeviceFactory();
    DeviceFactory() = std::move(AFactory);
    return before;
}

IDocumentReaderDevice* DocumentReaderDevice()
{
    return Device().get();
}

void FinalizeDocumentReader()
{
    // After this a scanner being freed finds DocumentReaderDevice different from its FSinkDevice
    // and skips DisconnectSink.
    Device().reset();
}

void ApplyDocumentField(TPassportScanResult& AResult, int AFieldType, const QString& AValue)
{
    // Unlisted types, 0 included, change nothing; a later element of the same type overwrites the
    // earlier value.
    switch (AFieldType) {
    case 2:
        AResult.DocNumber = AValue;
        break;
    case 3:
        AResult.ExpiryDate = DateOf(AValue);
        break;
    case 4:
        AResult.IssuedDate = DateOf(AValue);
        break;
    case 5:
        AResult.BirthDate = DateOf(AValue);
        break;
    case 11:
        AResult.Nationality = AValue;
        break;
    case 73:
        AResult.IssuedByCode = AValue;
        break;
    case 68747269:
        // Fills BirthDate only while it is still 0, so a date set earlier by type 5 stays; a type
        // 5 element coming later still overwrites this one.
        if (AResult.BirthDate == 0)
            AResult.BirthDate = DateOf(AValue);
        break;
    case 68747270:
        AResult.BirthCity = AValue;
        break;
    case 68747272:
        AResult.SurName = AValue;
        break;
    case 68747273:
        AResult.Name = AValue;
        break;
    case 68747276: {
        // Upper-casing with the Russian locale lets lower-case first letters match too; each
        // gender is tested against a Latin letter and a letter given by code point, and any other
        // start leaves Gender unchanged.
        const QString upper = QLocale(QLocale::Russian).toUpper(AValue);
        if (upper.startsWith(u'M') || upper.startsWith(QChar(0x041C)))
            AResult.Gender = QStringLiteral("MALE");
        else if (upper.startsWith(u'F') || upper.startsWith(QChar(0x0416)))
            AResult.Gender = QStringLiteral("FEMALE");
        break;
    }
    case 68747288:
        AResult.IssuedBy = AValue;
        break;
    case 68747289:
        AResult.FullName = AValue;
        break;
    case 68747393:
        AResult.PatroName = AValue;
        break;
    default:
        break;
    }
}

TDocType DocumentTypeOfCandidate(const QString& AID, const QString& ADocumentName)
{
    // Known IDs decide first, compared as exact text; the name prefixes are consulted only when no
    // ID matches.
    if (AID == QLatin1String("1369317533") || AID == QLatin1String("-2132689911")
        || AID == QLatin1String("2002495450"))
        return dtRussianPassport;
    if (AID == QLatin1String("1758730563"))
        return dtAbroadPassport;
    if (AID == QLatin1String("-407467826"))
        return dtSNILS;
    if (ADocumentName.startsWith(QLatin1String("Russian Federation - Passport")))
        return dtRussianPassport;
    if (ADocumentName.startsWith(QLatin1String("Russian Federation - ePassport")))
        return dtAbroadPassport;
    if (ADocumentName.startsWith(QLatin1String("Russian Federation - SNILS Card")))
        return dtSNILS;
    return dtUnknown;
}

// ---------------------------------------------------------------------------
// TDocumentReaderScanner

TDocumentReaderScanner::~TDocumentReaderScanner()
{
    // A device released meanwhile took its sinks with it.
    if (FSinkDevice && FSinkDevice == DocumentReaderDevice())
        FSinkDevice->DisconnectSink(FCookie);
    FSinkDevice = nullptr;
}

void TDocumentReaderScanner::DoScan()
{
    WriteLog(QStringLiteral("RPS.Scan"));
    // The process-wide device, made on the first read.
    if (!DocumentReaderDevice()) {
        WriteLog(QStringLiteral("RPS.ReaderCreate"));
        // Without an installed factory the folder device for DocumentReaderFolder is made; a
        // factory returning nullptr makes DoScan raise and leaves the slot empty, so the next scan
        // tries again.
        std::unique_ptr<IDocumentReaderDevice> device = DeviceFactory()
            ? DeviceFactory()()
            : std::make_unique<TFolderDocumentReaderDevice>(DocumentReaderFolder());
        if (!device)
            throw Exception(QStringLiteral("No document reader"));
        Device() = std::move(device);
        WriteLog(QStringLiteral("RPS.ReaderCreated"));
    }
    IDocumentReaderDevice* device = DocumentReaderDevice();
    // The scanner listens to the device once (again for a device made anew).
    if (FSinkDevice != device) {
        // The cookie is kept for the destructor's DisconnectSink; a scanner tied to an earlier,
        // released device connects anew without disconnecting from the old one.
        FCookie = device->ConnectSink(this);
        FSinkDevice = device;
    }
    // Connect unless connected already.
    if (device->Connected())
        WriteLog(QStringLiteral("RPS.AlreadyConnected"));
    else {
        WriteLog(QStringLiteral("RPS.Connect"));
        device->Connect();
    }
    // Connect may return without connecting; the scan then ends through Finish with no read
    // started.
    if (!device->Connected()) {
        WriteLogWarning(QStringLiteral("RPS.NotConnected"));
        Finish();
        return;
    }
    WriteLog(QStringLiteral("RPS.Connected"));
    // Prepare and start the read; results come later through the sink.
    device->PrepareRead();
    WriteLog(QStringLiteral("RPS.GetImages"));
    // DoScan returns before any result exists; ProcessingFinished completes the scan.
    device->StartRead();
}

QString TDocumentReaderScanner::NotificationText(int ACode, int AValue)
{
    // Codes 0, 1, 4, 12 and 13 get whole sentences; the second switch only names other codes.
    // Example: (99, 3) gives Notification code "99", value 3.
    switch (ACode) {
    case 0: {
        QString value;
        switch (AValue) {
        case 22:
            value = QStringLiteral("Can't recognize document type...");
            break;
        case 65:
            value = QStringLiteral("Can't read MRZ...");
            break;
        case 66:
            value = QStringLiteral("Can't find barcodes...");
            break;
        case 67:
            value = QStringLiteral("Firmware doesn't support device ID storage...");
            break;
        case 68:
            value = QStringLiteral("Device ID was not programmed...");
            break;
        case 80:
            value = QStringLiteral("Check camera or accumulator connection...");
            break;
        default:
            value = QString::number(AValue);
            break;
        }
        return QStringLiteral("Error notification received with code \"%1\"").arg(value);
    }
    case 1:
        return QStringLiteral("DeviceDisconnected notification received");
    case 4:
        return AValue == 1 ? QStringLiteral("Scanning completed") : QStringLiteral("Start scanning...");
    case 12:
        return AValue != 0 ? QStringLiteral("Readers enumeration completed")
                           : QStringLiteral("Searching for available document readers...");
    case 13:
        return AValue == 1 ? QStringLiteral("Connection established")
                           : QStringLiteral("Connecting device...");
    default:
        break;
    }
    QString name;
    switch (ACode) {
    case 2:
        name = QStringLiteral("DocumentReady");
        break;
    case 7:
        name = QStringLiteral("DeviceTick");
        break;
    case 8:
        name = QStringLiteral("Calibration");
        break;
    case 9:
        name = QStringLiteral("CalibrationProgress");
        break;
    case 10:
        name = QStringLiteral("CalibrationStep");
        break;
    case 14:
        name = QStringLiteral("DocumentCanBeRemoved");
        break;
    case 15:
        name = QStringLiteral("LidOpen");
        break;
    case 16:
        name = QStringLiteral("Processing");
        break;
    default:
        name = QString::number(ACode);
        break;
    }
    return QStringLiteral("Notification code \"%1\", value %2").arg(name).arg(AValue);
}

QString TDocumentReaderScanner::RfidNotificationText(int ACode, int AValue)
{
    // Example: (65536, 7) gives the error text with 7; any other code gives the generic text with
    // both numbers.
    if (ACode == 65536)
        return QStringLiteral("RFID error notification received with code %1").arg(AValue);
    return QStringLiteral("RFID notification code %1, value %2").arg(ACode).arg(AValue);
}

void TDocumentReaderScanner::Notification(int ACode, int AValue)
{
    // Notifications are only logged; none ends or changes the scan.
    Log(NotificationText(ACode, AValue));
}

void TDocumentReaderScanner::RfidNotification(int ACode, int AValue)
{
    Log(RfidNotificationText(ACode, AValue));
}

void TDocumentReaderScanner::ResultReady(int)
{
    Log(QStringLiteral("Result ready"));
}

// Only std::exception is caught: the step name and exception class are logged, never the message,
// and the next step still runs; other thrown types propagate.
void TDocumentReaderScanner::Guarded(const char* AStep, const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const std::exception& e) {
        WriteLog(
            QStringLiteral("RPS.ProcessingError %1 %2").arg(QLatin1String(AStep), ExceptionClassName(e)));
    }
}

QByteArray TDocumentReaderScanner::Bounded(const char* AWhat, QByteArray ABytes)
{
    // An item of exactly DocumentReaderItemLimit bytes passes; a larger one becomes empty, which
    // each caller treats like no item.
    if (ABytes.size() > DocumentReaderItemLimit) {
        WriteLog(QStringLiteral("RPS.ItemTooLarge %1 %2").arg(QLatin1String(AWhat)).arg(ABytes.size()));
        return QByteArray();
    }
    return ABytes;
}

void TDocumentReaderScanner::ProcessingFinished()
{
    // Only the driver that started the read takes its result.
    if (!FScanning) {
        WriteLog(QStringLiteral("RPS.ProcessingFinished.NotOurs"));
        return;
    }
    // With the device released meanwhile no step runs, but Finish still does.
    IDocumentReaderDevice* device = DocumentReaderDevice();
    if (device) {
        // Each step fills its own part of FScanResult; a failing step keeps what it filled already
        // and the later steps still run.
        Guarded("TextAnalysis", [&] { ReadTextAnalysis(device); });
        Guarded("Candidates", [&] { ReadCandidates(device); });
        Guarded("Portrait", [&] { ReadPortrait(device); });
        Guarded("Page", [&] { ReadPage(device); });
    }
    WriteLog(QStringLiteral("RPS.ScanFinish"));
    Finish();
}

void TDocumentReaderScanner::ReadTextAnalysis(IDocumentReaderDevice* ADevice)
{
    // Only result index 0 is read, whatever the count.
    if (ADevice->ResultCount(DocumentResultTextAnalysis) < 1)
        return;
    const QByteArray xml = Bounded("Result15", ADevice->ResultXml(DocumentResultTextAnalysis, 0));
    if (xml.isEmpty())
        return;
    std::vector<TFieldInfo> fields;
    QString error;
    const bool ok = ReadAnalysis(xml, fields, error);
    // Field types and value lengths only: the values are a person's data.
    QStringList parts;
    for (const TFieldInfo& field : fields)
        parts
            << QStringLiteral("%1:%2/%3").arg(field.FieldType).arg(field.Visual.size()).arg(field.Mrz.size());
    WriteLog(QStringLiteral("RPS.ResultLexicalAnalyze: Document_Field_Analysis_Info ") + parts.join(u' '));
    if (!ok)
        throw EConvertError(QStringLiteral("Malformed text analysis: ") + error);
    // Visual text is preferred; MRZ text is used only when the visual text is empty.
    for (const TFieldInfo& field : fields)
        ApplyDocumentField(FScanResult, field.FieldType, field.Visual.isEmpty() ? field.Mrz : field.Visual);
}

void TDocumentReaderScanner::ReadCandidates(IDocumentReaderDevice* ADevice)
{
    if (ADevice->ResultCount(DocumentResultCandidates) < 1)
        return;
    const QByteArray xml = Bounded("Result9", ADevice->ResultXml(DocumentResultCandidates, 0));
    if (xml.isEmpty())
        return;
    // A plain byte search: any occurrence, even inside text content, refuses the whole result.
    if (xml.contains("<!DOCTYPE"))
        throw EConvertError(QStringLiteral("DTD refused"));
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QString());
    knot->LoadFromBuffer(xml);
    QStringList parts;
    DescribeKnot(knot.get(), parts, 0);
    WriteLog(QStringLiteral("RPS.ResultCandidates: ") + parts.join(u' '));
    TKnot* candidate = FindFirst(knot.get(), QStringLiteral("Document_Candidate"));
    if (!candidate)
        return;
    // Child knots give the ID and the name when present, else ReadStr of the candidate; only the
    // child ID is trimmed, and only the first candidate found depth first sets DocType.
    TKnot* id = candidate->FindKnot(u"ID");
    TKnot* name = candidate->FindKnot(u"DocumentName");
    FScanResult.DocType = DocumentTypeOfCandidate(id ? id->KnotValue().trimmed() : candidate->ReadStr(u"ID"),
        name ? name->KnotValue() : candidate->ReadStr(u"DocumentName"));
}

void TDocumentReaderScanner::ReadPortrait(IDocumentReaderDevice* ADevice)
{
    // Source 2 is asked only when source 1 gives nothing or exceeds the limit; bytes that fail to
    // decode leave Photo null.
    QByteArray bytes = Bounded("Graphic201", ADevice->GraphicField(DocumentGraphicPortrait, 1));
    if (bytes.isEmpty())
        bytes = Bounded("Graphic201-2", ADevice->GraphicField(DocumentGraphicPortrait, 2));
    FScanResult.Photo = DecodePicture(bytes);
}

void TDocumentReaderScanner::ReadPage(IDocumentReaderDevice* ADevice)
{
    // Lights are tried in DocumentPageLights order; the first non-empty image is decoded and kept,
    // even if the decode yields a null image.
    for (int light : DocumentPageLights) {
        const QByteArray bytes = Bounded("Page", ADevice->PageImage(light));
        if (bytes.isEmpty())
            continue;
        FScanResult.FullImage = DecodePicture(bytes);
        return;
    }
}

bool DocumentReaderConfigured()
{
    // An installed factory counts even when the folder is empty.
    return bool(DeviceFactory()) || !DocumentReaderFolder().isEmpty();
}

std::unique_ptr<TCustomPassportScanner> CreateDocumentReaderScanner()
{
    // Unconfigured: nullptr, and no scanner object is made.
    if (!DocumentReaderConfigured())
        return nullptr;
    return std::make_unique<TDocumentReaderScanner>();
}
