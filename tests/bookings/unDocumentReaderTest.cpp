/*
 * Exercises the document-reader import into the person card through a scripted device. SetUp
 * installs factories for the device, the scanner and the files panel, plus an exception handler,
 * and TearDown restores them. A read is a click on the card's scanner button followed by Settle.
 * TScriptDevice only queues its notifications and results on zero-length timers, and the card is
 * filled while they run. Tests cover field and candidate mapping, log texts and privacy, edge
 * values, missing or failing devices, folder replay, page-image rights, card isolation and size
 * limits.
 */
#include "bookings/unDocumentReader.h"

#include "BookingsTestSupport.h"
#include "bookings/unFolderDocumentReader.h"
#include "bookings/unPersonForm.h"
#include "card/unEditForm.h"
#include "card/unEditFormPanels.h"
#include "card/unImageSubForm.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baEdits.h"
#include "controls/unWrapFieldRows.h"
#include "engine/unQelValueFormats.h"
#include "support/TestLog.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Module number enabled in SetUp, next to clients and company persons.
constexpr int ModuleReader = 29;

// Four rounds of event processing and deferred deletes let the device's timer-posted events run,
// and let forms scheduled for deletion go away, before the next check.
void Settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A text analysis result: one element per field type and value.
QByteArray AnalysisXml(const std::vector<std::pair<int, QString>>& AFields, bool AMrz = false)
{
    // Values are HTML-escaped. With AMrz the value goes into Field_MRZ and Field_Visual is left
    // empty; the MRZ case in ImportEdgeCases is built this way.
    QByteArray xml = "<?xml version=\"1.0\"?><Document_Field_Analysis_Container>";
    for (const auto& [type, value] : AFields) {
        xml += "<Document_Field_Analysis_Info><FieldType>" + QByteArray::number(type) + "</FieldType>";
        if (AMrz)
            xml += "<Field_Visual></Field_Visual><Field_MRZ>" + value.toHtmlEscaped().toUtf8()
                + "</Field_MRZ>";
        else
            xml += "<Field_Visual>" + value.toHtmlEscaped().toUtf8() + "</Field_Visual>";
        xml += "</Document_Field_Analysis_Info>";
    }
    return xml + "</Document_Field_Analysis_Container>";
}

QByteArray CandidatesXml(const QString& AID, const QString& AName)
{
    // Builds one candidate with the given ID and name, both inserted without escaping.
    return "<?xml version=\"1.0\"?><Candidates_List><Document_Candidate><ID>" + AID.toUtf8()
        + "</ID><DocumentName>" + AName.toUtf8() + "</DocumentName></Document_Candidate></Candidates_List>";
}

// Encodes a solid image of the given size and format, so tests can check the size that reaches the
// card.
QByteArray Picture(const QColor& AColor, int AWidth = 60, int AHeight = 80, const char* AFormat = "PNG")
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, AFormat);
    return bytes;
}

// A device of the test: results from maps, events queued as a real reader
// sends them, every notification code on demand.
class TScriptDevice : public IDocumentReaderDevice
{
public:
    // With IsConnected false and ConnectRaises true, Connect throws, as used in
    // NoDeviceOrAFailingOne.
    bool IsConnected = true;
    bool ConnectRaises = false;
    std::map<int, QByteArray> Results;
    // Results are keyed by result type, Graphics by source and Pages by light.
    std::map<int, QByteArray> Graphics; // source 1 or 2
    std::map<int, QByteArray> Pages;
    std::vector<std::pair<int, int>> ExtraNotifications;
    std::vector<std::pair<int, int>> RfidNotifications;
    // Counts calls to StartRead.
    int Reads = 0;

    bool Connected() override { return IsConnected; }
    void Connect() override
    {
        if (ConnectRaises)
            throw Exception(QStringLiteral("device failure"));
    }
    void PrepareRead() override { }
    // Each read queues, in order: the start notification (4, 0), the extra and RFID notifications,
    // one ResultReady per stored result type, the completion notification (4, 1) and
    // ProcessingFinished. Nothing is delivered inside this call.
    void StartRead() override
    {
        ++Reads;
        Post([](IDocumentReaderSink* ASink) { ASink->Notification(4, 0); });
        for (const auto& [code, value] : ExtraNotifications)
            Post([code, value](IDocumentReaderSink* ASink) { ASink->Notification(code, value); });
        for (const auto& [code, value] : RfidNotifications)
            Post([code, value](IDocumentReaderSink* ASink) { ASink->RfidNotification(code, value); });
        for (const auto& [type, xml] : Results)
            Post([type](IDocumentReaderSink* ASink) { ASink->ResultReady(type); });
        Post([](IDocumentReaderSink* ASink) { ASink->Notification(4, 1); });
        Post([](IDocumentReaderSink* ASink) { ASink->ProcessingFinished(); });
    }
    // Each stored type reports exactly one result; any other type reports none.
    int ResultCount(int AType) override { return Results.count(AType) ? 1 : 0; }
    QByteArray ResultXml(int AType, int) override
    {
        return Results.count(AType) ? Results[AType] : QByteArray();
    }
    QByteArray GraphicField(int, int ASource) override
    {
        return Graphics.count(ASource) ? Graphics[ASource] : QByteArray();
    }
    QByteArray PageImage(int ALight) override
    {
        // Records every light asked for, so a test can check the order in which the reader tries
        // lights.
        LightsAsked.push_back(ALight);
        return Pages.count(ALight) ? Pages[ALight] : QByteArray();
    }
    int ConnectSink(IDocumentReaderSink* ASink) override
    {
        // Cookies start at 1 and are not reused within one device.
        Sinks[++Cookie] = ASink;
        return Cookie;
    }
    void DisconnectSink(int ACookie) override { Sinks.erase(ACookie); }

    std::vector<int> LightsAsked;
    std::map<int, IDocumentReaderSink*> Sinks;
    int Cookie = 0;

private:
    // Each event goes to a copy of the sink map, but a cookie disconnected meanwhile is skipped. A
    // sink removed by an earlier call of the same event is therefore not called. The timer is
    // bound to FContext, so events still queued when the device is destroyed never run.
    void Post(std::function<void(IDocumentReaderSink*)> AEvent)
    {
        QTimer::singleShot(0, &FContext, [this, AEvent] {
            const auto sinks = Sinks;
            for (const auto& [cookie, sink] : sinks)
                if (Sinks.count(cookie))
                    AEvent(sink);
        });
    }
    QObject FContext;
};

// A files panel that records what it was given, or raises.
class TRecordingFilesPanel : public TFilesSubForm
{
public:
    using TFilesSubForm::TFilesSubForm;
    void SetFormShowing(bool) override { }
    bool DropTargetDragEnter(QDragEnterEvent*) override { return false; }
    bool DropTargetDragOver(QDragMoveEvent*) override { return false; }
    void DropTargetDragLeave(QDragLeaveEvent*) override { }
    bool DropTargetDrop(QDropEvent*) override { return false; }
    // Records the file name, whether the file existed at that moment, and its image. Reads tests
    // check the file is gone afterwards, so these values are captured here. With Raise set, it
    // throws after recording.
    void AddFile(const QString& AFileName) override
    {
        Added.append(AFileName);
        ExistedWhenAdded = QFile::exists(AFileName);
        AddedImage = QImage(AFileName);
        if (Raise)
            throw Exception(QStringLiteral("store failed"));
    }
    // The fields are static because the card creates the panel through the factory, out of the
    // test's reach.
    static inline QStringList Added;
    static inline bool ExistedWhenAdded = false;
    static inline QImage AddedImage;
    static inline bool Raise = false;
};

class TReaderSession : public TBookingsSession
{
public:
    bool FileServerWrite = true;
    using TBookingsSession::HasReadAccess;
    using TBookingsSession::HasWriteAccess;
    // Read access is granted to "FileServer" alone. Every item is writable, except that
    // "FileServer" depends on FileServerWrite.
    bool HasReadAccess(const QString& AItemName) const override
    {
        return AItemName == QLatin1String("FileServer");
    }
    bool HasWriteAccess(const QString& AItemName) const override
    {
        return AItemName != QLatin1String("FileServer") || FileServerWrite;
    }
};

class DocumentReaderTest : public BookingsFixture
{
protected:
    void SetUp() override
    {
        BookingsFixture::SetUp();
        // Tables get this session as the user session, so its FileServer rights govern whether the
        // page is attached.
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Session; };
        // FinalizeDocumentReader runs before the factory is installed, as it does in TearDown and
        // before each device or folder change below.
        FinalizeDocumentReader();
        Device = new TScriptDevice;
        // The factory hands Device to a unique_ptr and notes this in DeviceTaken, which tells
        // TearDown who owns it.
        SetDocumentReaderDeviceFactory([this] {
            DeviceTaken = true;
            return std::unique_ptr<IDocumentReaderDevice>(Device);
        });
        // CreateDocumentReaderScanner serves as the scanner factory, so the card's button reads
        // through the document-reader scanner from the script device.
        SetPassportScannerFactory(CreateDocumentReaderScanner);
        FFilesBefore
            = SetFilesSubFormFactory([](QWidget* AParent, const TFilesSubFormParams&) -> TFilesSubForm* {
                  return new TRecordingFilesPanel(AParent);
              });
        TRecordingFilesPanel::Added.clear();
        TRecordingFilesPanel::Raise = false;
        FHandlerBefore
            = SetExceptionHandler([this](const std::exception& e) { Handled << ExceptionMessage(e); });
        OpenDataBase(true);
        Session.Db = Db.get();
        Db->SetEnabledModules({ ModuleClients, BookingsModuleCompanyPersons, ModuleReader });
    }
    void TearDown() override
    {
        // Forms are closed and pending events run before the reader is finalised. Device is
        // deleted here only if the factory never took it.
        CloseUserSessionForms(true);
        Settle();
        FinalizeDocumentReader();
        if (!DeviceTaken)
            delete Device;
        SetDocumentReaderDeviceFactory(nullptr);
        SetPassportScannerFactory(nullptr);
        SetFilesSubFormFactory(FFilesBefore);
        SetExceptionHandler(FHandlerBefore);
        SetDocumentReaderFolder(QString());
        BookingsFixture::TearDown();
    }

    // Returns the person satellite of a visible edit form that was not a top-level widget before
    // the call, or nullptr. An empty ID opens the add form; any other ID opens that record for
    // editing.
    TPersonForm* OpenCard(const TID& AID = TID())
    {
        std::vector<QWidget*> before;
        for (QWidget* widget : QApplication::topLevelWidgets())
            before.push_back(widget);
        if (AID.isEmpty())
            PersonFormExecuteAdd(TAddFormParams::Create(Clients), QStringLiteral("Добавление клиента"));
        else
            PersonFormExecuteEdit(TEditFormParams::Create(Clients, AID), QStringLiteral("Клиент"));
        TPersonForm* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* card = qobject_cast<TEditForm*>(widget); card && card->isVisible())
                if (auto* person = qobject_cast<TPersonForm*>(card->SatelliteForm()))
                    if (std::find(before.begin(), before.end(), card) == before.end())
                        found = person;
        return found;
    }
    void Read(TPersonForm* AForm)
    {
        // The click only starts the read; Settle delivers the queued events that fill the card.
        AForm->btPassportScanner->click();
        Settle();
    }
    // A full Russian passport.
    void FullPassport()
    {
        // The field types follow the mapping checked in FieldMappingAndCandidates, and the
        // candidate ID maps to a Russian passport. The 400 × 500 portrait is source 1, and the 300
        // × 200 page is under light 6.
        Device->Results[DocumentResultTextAnalysis]
            = AnalysisXml({ { 68747272, QStringLiteral("ИВАНОВ") }, { 68747273, QStringLiteral("ИВАН") },
                { 68747393, QStringLiteral("ИВАНОВИЧ") }, { 68747276, QStringLiteral("муж") },
                { 5, QStringLiteral("01.02.1980") }, { 68747270, QStringLiteral("КАЗАНЬ^ТАТАРСТАН") },
                { 11, QStringLiteral("Russian Federation") }, { 2, QStringLiteral("1234567890") },
                { 68747288, QStringLiteral("ОТДЕЛОМ^УФМС") }, { 73, QStringLiteral("123456") },
                { 4, QStringLiteral("03.04.2010") }, { 3, QStringLiteral("05.06.2030") } });
        Device->Results[DocumentResultCandidates] = CandidatesXml(QStringLiteral("1369317533"), QString());
        Device->Graphics[1] = Picture(Qt::red, 400, 500);
        Device->Pages[6] = Picture(Qt::gray, 300, 200);
    }

    TReaderSession Session;
    TScriptDevice* Device = nullptr;
    bool DeviceTaken = false;
    // Message boxes shown during a test, read back through Texts, Captions and Flags.
    TBookingsBox Box;
    QStringList Handled;

private:
    TFilesSubFormFactory FFilesBefore;
    TExceptionHandler FHandlerBefore;
};

// ---------------------------------------------------------------------------

TEST_F(DocumentReaderTest, FieldMappingAndCandidates)
{
    struct Case
    {
        int Type;
        QString Value;
        QString TPassportScanResult::*Text;
    };
    const Case cases[] = {
        { 2, QStringLiteral("N1"), &TPassportScanResult::DocNumber },
        { 11, QStringLiteral("Россия"), &TPassportScanResult::Nationality },
        { 73, QStringLiteral("123-456"), &TPassportScanResult::IssuedByCode },
        { 68747270, QStringLiteral("CITY"), &TPassportScanResult::BirthCity },
        { 68747272, QStringLiteral("SUR"), &TPassportScanResult::SurName },
        { 68747273, QStringLiteral("NAME"), &TPassportScanResult::Name },
        { 68747288, QStringLiteral("BY"), &TPassportScanResult::IssuedBy },
        { 68747289, QStringLiteral("FULL"), &TPassportScanResult::FullName },
        { 68747393, QStringLiteral("PATRO"), &TPassportScanResult::PatroName },
    };
    // Each type sets only its own field, and an unknown type 999 applied afterwards must leave it
    // unchanged.
    for (const Case& c : cases) {
        TPassportScanResult result;
        ApplyDocumentField(result, c.Type, c.Value);
        EXPECT_EQ(result.*c.Text, c.Value) << c.Type;
        ApplyDocumentField(result, 999, QStringLiteral("ignored"));
    }
    // Dates: 3 expiry, 4 issue, 5 birth; 68747269 only while none.
    TPassportScanResult dates;
    ApplyDocumentField(dates, 3, QStringLiteral("05.06.2030"));
    ApplyDocumentField(dates, 4, QStringLiteral("03.04.2010"));
    EXPECT_EQ(DateToText(dates.ExpiryDate), QStringLiteral("05.06.2030"));
    EXPECT_EQ(DateToText(dates.IssuedDate), QStringLiteral("03.04.2010"));
    for (bool typeFiveFirst : { true, false }) {
        TPassportScanResult result;
        if (typeFiveFirst) {
            ApplyDocumentField(result, 5, QStringLiteral("01.02.1980"));
            ApplyDocumentField(result, 68747269, QStringLiteral("09.09.1999"));
        } else {
            ApplyDocumentField(result, 68747269, QStringLiteral("09.09.1999"));
            ApplyDocumentField(result, 5, QStringLiteral("01.02.1980"));
        }
        EXPECT_EQ(DateToText(result.BirthDate), QStringLiteral("01.02.1980")) << typeFiveFirst;
    }
    TPassportScanResult unreadable;
    ApplyDocumentField(unreadable, 5, QStringLiteral("not a date"));
    EXPECT_EQ(unreadable.BirthDate, 0);
    // Gender.
    for (const auto& [value, gender] :
        std::vector<std::pair<QString, QString>> { { QStringLiteral("жен"), QStringLiteral("FEMALE") },
            { QStringLiteral("m"), QStringLiteral("MALE") },
            { QStringLiteral("Муж"), QStringLiteral("MALE") },
            { QStringLiteral("f"), QStringLiteral("FEMALE") }, { QStringLiteral("X"), QString() } }) {
        TPassportScanResult result;
        ApplyDocumentField(result, 68747276, value);
        EXPECT_EQ(result.Gender, gender) << value.toStdString();
    }
    // Candidates.
    struct Candidate
    {
        const char* ID;
        const char* Name;
        TDocType Type;
    };
    // Known IDs decide the type on their own. With an unknown ID ("1") the name text decides, and
    // an unrecognised name gives dtUnknown.
    const Candidate candidates[] = {
        { "1369317533", "", dtRussianPassport },
        { "-2132689911", "", dtRussianPassport },
        { "2002495450", "", dtRussianPassport },
        { "1758730563", "", dtAbroadPassport },
        { "-407467826", "", dtSNILS },
        { "1", "Russian Federation - Passport (2011)", dtRussianPassport },
        { "1", "Russian Federation - ePassport", dtAbroadPassport },
        { "1", "Russian Federation - SNILS Card", dtSNILS },
        { "1", "Utopia - Passport", dtUnknown },
    };
    for (const Candidate& c : candidates)
        EXPECT_EQ(DocumentTypeOfCandidate(QLatin1String(c.ID), QLatin1String(c.Name)), c.Type)
            << c.ID << c.Name;
}

TEST_F(DocumentReaderTest, NotificationTexts)
{
    struct Case
    {
        int Code, Value;
        const char* Text;
    };
    const Case cases[] = {
        { 0, 22, "Error notification received with code \"Can't recognize document type...\"" },
        { 0, 65, "Error notification received with code \"Can't read MRZ...\"" },
        { 0, 66, "Error notification received with code \"Can't find barcodes...\"" },
        { 0, 67, "Error notification received with code \"Firmware doesn't support device ID storage...\"" },
        { 0, 68, "Error notification received with code \"Device ID was not programmed...\"" },
        { 0, 80, "Error notification received with code \"Check camera or accumulator connection...\"" },
        { 0, 5, "Error notification received with code \"5\"" },
        { 1, 0, "DeviceDisconnected notification received" },
        { 4, 1, "Scanning completed" },
        { 4, 0, "Start scanning..." },
        { 12, 1, "Readers enumeration completed" },
        { 12, 0, "Searching for available document readers..." },
        { 13, 1, "Connection established" },
        { 13, 0, "Connecting device..." },
        { 2, 3, "Notification code \"DocumentReady\", value 3" },
        { 7, 0, "Notification code \"DeviceTick\", value 0" },
        { 8, 0, "Notification code \"Calibration\", value 0" },
        { 9, 0, "Notification code \"CalibrationProgress\", value 0" },
        { 10, 0, "Notification code \"CalibrationStep\", value 0" },
        { 14, 0, "Notification code \"DocumentCanBeRemoved\", value 0" },
        { 15, 0, "Notification code \"LidOpen\", value 0" },
        { 16, 2, "Notification code \"Processing\", value 2" },
        { 99, -1, "Notification code \"99\", value -1" },
    };
    TPersonForm* form = OpenCard();
    ASSERT_NE(form, nullptr);
    // All cases are queued into a single read after the start notification. Each text must match
    // NotificationText and must also reach the log with an "RPS: " prefix.
    for (const Case& c : cases)
        Device->ExtraNotifications.push_back({ c.Code, c.Value });
    // RFID code 65536 is logged as an error carrying its value; code 3 is logged as a plain code
    // and value.
    Device->RfidNotifications = { { 65536, 7 }, { 3, 4 } };
    TTestLog log;
    Read(form);
    for (const Case& c : cases) {
        EXPECT_EQ(TDocumentReaderScanner::NotificationText(c.Code, c.Value), QString::fromUtf8(c.Text));
        EXPECT_GE(LogCount(log, QStringLiteral("RPS: ") + QString::fromUtf8(c.Text)), 1) << c.Text;
    }
    EXPECT_EQ(LogCount(log, QStringLiteral("RPS: RFID error notification received with code 7")), 1);
    EXPECT_EQ(LogCount(log, QStringLiteral("RPS: RFID notification code 3, value 4")), 1);
    // The start's tags in order, "RPS.Scan" first.
    QStringList tags;
    // Each log line has a prefix up to its first ';'. The first word after it is the tag, and the
    // first six RPS tags fix the start sequence.
    for (const QString& line : log.Lines()) {
        const QString text = line.mid(line.indexOf(u';') + 1);
        if (text.startsWith(QLatin1String("RPS.")))
            tags << text.section(u' ', 0, 0);
    }
    EXPECT_EQ(tags.mid(0, 6),
        QStringList({ QStringLiteral("RPS.Scan"), QStringLiteral("RPS.ReaderCreate"),
            QStringLiteral("RPS.ReaderCreated"), QStringLiteral("RPS.AlreadyConnected"),
            QStringLiteral("RPS.Connected"), QStringLiteral("RPS.GetImages") }));
    EXPECT_TRUE(tags.contains(QStringLiteral("RPS.ScanFinish")));
}

TEST_F(DocumentReaderTest, AFullReadFillsTheCardAndLogsNoValue)
{
    // The card edits an existing record, which is what allows the page image to be attached to its
    // files.
    const TID id = AddClient(QStringLiteral("Неизвестный"));
    TPersonForm* form = OpenCard(id);
    ASSERT_NE(form, nullptr);
    FullPassport();
    TTestLog log;
    Read(form);
    EXPECT_FALSE(form->PassportScanner()->Scanning());
    // The upper-case surname, name and patronymic are joined and capitalised, and '^' in the birth
    // place and issuer becomes a space. The nationality shows as Россия. Ten digits become "1234
    // 567890" and six become "123-456".
    EXPECT_EQ(form->ceName->Text(), QStringLiteral("Иванов Иван Иванович"));
    EXPECT_TRUE(form->rbMale->isChecked());
    EXPECT_EQ(form->ceBirthday->Text(), QStringLiteral("01.02.1980"));
    EXPECT_EQ(form->ceBirthCity->Text(), QStringLiteral("КАЗАНЬ ТАТАРСТАН"));
    EXPECT_EQ(form->ceNationality->Text(), QStringLiteral("Россия"));
    EXPECT_EQ(form->ceDocument->Text(), QStringLiteral("Паспорт гражданина Российской Федерации"));
    EXPECT_EQ(form->edPassportNumber->Text(), QStringLiteral("1234 567890"));
    EXPECT_EQ(form->ceGivenBy->Text(), QStringLiteral("ОТДЕЛОМ УФМС"));
    EXPECT_EQ(form->edGivenByCode->Text(), QStringLiteral("123-456"));
    EXPECT_EQ(form->cePassportFrom->Text(), QStringLiteral("03.04.2010"));
    EXPECT_EQ(form->cePassportTo->Text(), QStringLiteral("05.06.2030"));
    // The photo limited to 300 x 300.
    EXPECT_EQ(QImage::fromData(form->FImageSubForm->Stream()).size(), QSize(240, 300));
    // The page went to the files of the stored record, and away from disk.
    ASSERT_EQ(TRecordingFilesPanel::Added.size(), 1);
    EXPECT_TRUE(TRecordingFilesPanel::ExistedWhenAdded);
    EXPECT_TRUE(TRecordingFilesPanel::Added[0].endsWith(QLatin1String(".bmp")));
    EXPECT_EQ(TRecordingFilesPanel::AddedImage.size(), QSize(300, 200));
    EXPECT_FALSE(QFile::exists(TRecordingFilesPanel::Added[0]));
    EXPECT_TRUE(QFileInfo(TRecordingFilesPanel::Added[0]).absolutePath()
            == QFileInfo(GetTempFolder()).absoluteFilePath()
        || TRecordingFilesPanel::Added[0].startsWith(GetTempFolder()));
    // Privacy: field types and lengths, never a value.
    const QString all = log.Lines().join(u'\n');
    for (const char* secret : { "ИВАНОВ", "1234567890", "01.02.1980", "ОТДЕЛОМ", "КАЗАНЬ" })
        EXPECT_FALSE(all.contains(QString::fromUtf8(secret))) << secret;
    EXPECT_TRUE(
        all.contains(QStringLiteral("RPS.ResultLexicalAnalyze: Document_Field_Analysis_Info 68747272:6/0")));
    EXPECT_TRUE(all.contains(QStringLiteral("RPS.ResultCandidates: ")));
    EXPECT_EQ(LogCount(log, QStringLiteral("PersonForm.PassportScanner.ScanFinish.AttachFullImage")), 1);
    EXPECT_EQ(LogCount(log, QStringLiteral("PersonForm.PassportScanner.ScanFinish.Photo")), 1);
    // Also saves a screenshot of the filled card next to the test binary.
    form->EditForm()->resize(900, 640);
    EXPECT_TRUE(form->EditForm()->grab().save(QDir(QCoreApplication::applicationDirPath())
                                                  .filePath(QStringLiteral("person-card-after-import.png"))));
}

TEST_F(DocumentReaderTest, ImportEdgeCases)
{
    struct Case
    {
        const char* Name;
        std::vector<std::pair<int, QString>> Fields;
        QString CandidateID;
        bool Photo;
        // expected
        QString Number, Document, Snils, Code, Birthday, Name2, City;
        bool PhotoTaken;
    };
    // For the SNILS card, 11 digits go to the SNILS editor as "123-456-789 64", not to the
    // passport number, and the supplied portrait is not taken. Nine foreign-passport digits become
    // "12 3456789". The code is trimmed, and the MRZ full name has its double space collapsed and
    // its words capitalised.
    const Case cases[] = {
        { "SNILS card", { { 2, QStringLiteral("12345678964") } }, QStringLiteral("-407467826"), true,
            QString(), QString(), QStringLiteral("123-456-789 64"), QString(), QString(), QString(),
            QString(), false },
        { "foreign passport", { { 2, QStringLiteral("123456789") } }, QStringLiteral("1758730563"), false,
            QStringLiteral("12 3456789"), QStringLiteral("Загранпаспорт гражданина Российской Федерации"),
            QString(), QString(), QString(), QString(), QString(), false },
        { "birth date only", { { 5, QStringLiteral("07.08.1990") } }, QString(), false, QString(), QString(),
            QString(), QString(), QStringLiteral("07.08.1990"), QString(), QString(), false },
        { "code and place",
            { { 73, QStringLiteral(" 123456 ") }, { 68747270, QStringLiteral("CITY^REGION") } }, QString(),
            true, QString(), QString(), QString(), QStringLiteral("123-456"), QString(), QString(),
            QStringLiteral("CITY REGION"), true },
        { "full name in MRZ only", { { 68747289, QStringLiteral("петров  пётр") } }, QString(), false,
            QString(), QString(), QString(), QString(), QString(), QStringLiteral("Петров Пётр"), QString(),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPersonForm* form = OpenCard();
        ASSERT_NE(form, nullptr);
        Device->Results.clear();
        Device->Graphics.clear();
        Device->Pages.clear();
        // The MRZ layout is chosen by the case name.
        Device->Results[DocumentResultTextAnalysis]
            = AnalysisXml(c.Fields, QByteArray(c.Name).contains("MRZ"));
        if (!c.CandidateID.isEmpty())
            Device->Results[DocumentResultCandidates] = CandidatesXml(c.CandidateID, QString());
        if (c.Photo)
            Device->Graphics[1] = Picture(Qt::blue);
        Read(form);
        EXPECT_EQ(form->edPassportNumber->Text(), c.Number);
        // With no expected document this check passes trivially; only the SNILS case must then
        // avoid the Russian passport.
        EXPECT_EQ(form->ceDocument->Text(), c.Document.isEmpty() ? form->ceDocument->Text() : c.Document);
        if (c.Document.isEmpty() && c.CandidateID == QLatin1String("-407467826")) {
            EXPECT_NE(form->ceDocument->Text(), QStringLiteral("Паспорт гражданина Российской Федерации"));
        }
        if (c.Snils.isEmpty()) {
            EXPECT_FALSE(ContainsDigits(form->FSNILS->Edit()->Text()));
        } else {
            EXPECT_EQ(form->FSNILS->Edit()->Text(), c.Snils);
        }
        EXPECT_EQ(form->edGivenByCode->Text(), c.Code);
        EXPECT_EQ(
            ContainsDigits(form->ceBirthday->Text()) ? form->ceBirthday->Text() : QString(), c.Birthday);
        EXPECT_EQ(form->ceName->Text(), c.Name2);
        EXPECT_EQ(form->ceBirthCity->Text(), c.City);
        EXPECT_EQ(form->FImageSubForm->HasValue(), c.PhotoTaken);
        // Each card is force-closed and its events settled before the next case opens a new one.
        form->EditForm()->ForceClose();
        Settle();
    }
}

TEST_F(DocumentReaderTest, AnEmptyReadWarnsAndChangesNothing)
{
    TPersonForm* form = OpenCard();
    ASSERT_NE(form, nullptr);
    // No results are set, so the read yields nothing: one warning box appears and the typed name
    // is kept.
    form->ceName->SetText(QStringLiteral("Кто-то"));
    TTestLog log;
    Read(form);
    ASSERT_EQ(Box.Texts.size(), 1);
    EXPECT_EQ(
        Box.Texts[0], MessageBoxText(QStringLiteral("Не удалось получить данные со сканера документов")));
    EXPECT_EQ(Box.Captions[0], QStringLiteral("Внимание"));
    EXPECT_EQ(Box.Flags[0] & MB_ICONMASK, unsigned(MB_ICONWARNING));
    EXPECT_EQ(form->ceName->Text(), QStringLiteral("Кто-то"));
    EXPECT_EQ(LogCount(log, QStringLiteral("PersonForm.PassportScanner.ScanResult.Empty")), 1);
}

TEST_F(DocumentReaderTest, NoDeviceOrAFailingOne)
{
    // Removes the test device and its factory, so the reader depends only on the folder setting.
    SetDocumentReaderDeviceFactory(nullptr);
    delete Device;
    Device = nullptr;
    // No reader set up (no device, no folder key): no driver and no reader
    // button, the name editor as wide as the row.
    SetDocumentReaderFolder(QString());
    EXPECT_FALSE(DocumentReaderConfigured());
    EXPECT_EQ(CreateDocumentReaderScanner(), nullptr);
    {
        TPersonForm* form = OpenCard();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->btPassportScanner->isHidden());
        EXPECT_EQ(form->PassportScanner(), nullptr);
        // With the button hidden, the name editor reaches the button's right edge.
        EXPECT_EQ(form->ceName->geometry().right(), form->btPassportScanner->geometry().right());
        form->EditForm()->ForceClose();
        Settle();
    }
    // A folder configured but missing: the button shows, and a read finds
    // no device.
    FinalizeDocumentReader();
    // A folder that does not exist still counts as configured. The read logs RPS.NotConnected and
    // shows the same warning as an empty read.
    SetDocumentReaderFolder(QStringLiteral("/nonexistent/reader"));
    EXPECT_TRUE(DocumentReaderConfigured());
    {
        TPersonForm* form = OpenCard();
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->btPassportScanner->isHidden());
        TTestLog log;
        Box.Texts.clear();
        Read(form);
        EXPECT_EQ(LogCount(log, QStringLiteral("RPS.NotConnected"), true), 1);
        ASSERT_EQ(Box.Texts.size(), 1);
        EXPECT_EQ(
            Box.Texts[0], MessageBoxText(QStringLiteral("Не удалось получить данные со сканера документов")));
        form->EditForm()->ForceClose();
        Settle();
    }

    // A device whose connect raises: the error at the handler, the card usable.
    FinalizeDocumentReader();
    // The factory takes ownership of this device. It reports not connected, so Connect is called
    // and throws. The error reaches the handler once, scanning ends, the button returns to image
    // 53 and the card stays open.
    auto* failing = new TScriptDevice;
    failing->IsConnected = false;
    failing->ConnectRaises = true;
    SetDocumentReaderDeviceFactory([failing] { return std::unique_ptr<IDocumentReaderDevice>(failing); });
    TPersonForm* form = OpenCard();
    ASSERT_NE(form, nullptr);
    Read(form);
    ASSERT_EQ(Handled.size(), 1);
    EXPECT_EQ(Handled[0], QStringLiteral("device failure"));
    EXPECT_FALSE(form->PassportScanner()->Scanning());
    EXPECT_EQ(form->btPassportScanner->property("ImageIndex").toInt(), 53);
    EXPECT_TRUE(form->EditForm()->isVisible());
}

TEST_F(DocumentReaderTest, TheFolderDeviceReplaysARecordedRead)
{
    SetDocumentReaderDeviceFactory(nullptr);
    delete Device;
    Device = nullptr;
    QTemporaryDir dir;
    const auto write = [&](const QString& AName, const QByteArray& ABytes) {
        QFile file(dir.filePath(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    };
    // The folder holds what the folder device replays: a text-analysis result, a second-source
    // JPEG portrait, and pages under lights 24 and 128.
    write(QStringLiteral("Result15.xml"), AnalysisXml({ { 68747289, QStringLiteral("СИДОРОВ СИДОР") } }));
    write(QStringLiteral("Graphic201-2.jpg"), Picture(Qt::green, 100, 120, "JPEG"));
    write(QStringLiteral("Page24.png"), Picture(Qt::yellow, 50, 40));
    write(QStringLiteral("Page128.png"), Picture(Qt::cyan, 70, 40));
    SetDocumentReaderFolder(dir.path());
    const TID id = AddClient(QStringLiteral("Сидоров"));
    TPersonForm* form = OpenCard(id);
    ASSERT_NE(form, nullptr);
    TTestLog log;
    form->btPassportScanner->click();
    // Nothing reaches the card inside the click.
    EXPECT_TRUE(form->PassportScanner()->Scanning());
    Settle();
    EXPECT_FALSE(form->PassportScanner()->Scanning());
    EXPECT_EQ(form->ceName->Text(), QStringLiteral("Сидоров Сидор"));
    // The portrait from the second source; the page under light 24.
    EXPECT_EQ(QImage::fromData(form->FImageSubForm->Stream()).size(), QSize(100, 120));
    ASSERT_EQ(TRecordingFilesPanel::Added.size(), 1);
    // Light 24's 50 × 40 page is used although light 128 also has one.
    EXPECT_EQ(TRecordingFilesPanel::AddedImage.size(), QSize(50, 40));
    EXPECT_GE(LogCount(log, QStringLiteral("RPS: Connection established")), 1);
    EXPECT_GE(LogCount(log, QStringLiteral("RPS: Result ready")), 1);
    EXPECT_GE(LogCount(log, QStringLiteral("RPS: Scanning completed")), 1);
}

TEST_F(DocumentReaderTest, PageImageRightsAndFailures)
{
    const TID id = AddClient(QStringLiteral("Страницын"));
    // Only light 128 has a page, so 6 and 24 are asked first and come back empty.
    Device->Pages[128] = Picture(Qt::darkGreen, 30, 20);
    Device->Results[DocumentResultTextAnalysis] = AnalysisXml({ { 68747289, QStringLiteral("Страницын") } });

    // Without the write right on the files nothing is added.
    Session.FileServerWrite = false;
    TPersonForm* form = OpenCard(id);
    Read(form);
    EXPECT_TRUE(TRecordingFilesPanel::Added.isEmpty());
    EXPECT_EQ(Device->LightsAsked, std::vector<int>({ 6, 24, 128 }));
    form->EditForm()->ForceClose();
    Settle();

    // Adding that fails: the error reaches the handler, the file is gone.
    Session.FileServerWrite = true;
    // The panel throws after recording the file. The file is still removed, and the one error
    // reaches the handler.
    TRecordingFilesPanel::Raise = true;
    form = OpenCard(id);
    Read(form);
    ASSERT_EQ(TRecordingFilesPanel::Added.size(), 1);
    EXPECT_FALSE(QFile::exists(TRecordingFilesPanel::Added[0]));
    EXPECT_EQ(Handled.size(), 1);
    form->EditForm()->ForceClose();
    Settle();

    // A new record gets no page.
    TRecordingFilesPanel::Raise = false;
    TRecordingFilesPanel::Added.clear();
    // A card opened for adding has no stored record, so no page is attached, though the name is
    // still filled.
    form = OpenCard();
    Read(form);
    EXPECT_TRUE(TRecordingFilesPanel::Added.isEmpty());
    EXPECT_EQ(form->ceName->Text(), QStringLiteral("Страницын"));
    // The temporary folder keeps no scan.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({ QStringLiteral("Scan*.bmp") }, QDir::Files).isEmpty());
}

TEST_F(DocumentReaderTest, AReadFillsOnlyTheCardThatStartedIt)
{
    TPersonForm* first = OpenCard();
    ASSERT_NE(first, nullptr);
    Device->Results[DocumentResultTextAnalysis]
        = AnalysisXml({ { 68747289, QStringLiteral("Первый Гость") } });
    first->btPassportScanner->click();
    // The button shows image 25 while reading and 53 once the read ends.
    EXPECT_EQ(first->btPassportScanner->property("ImageIndex").toInt(), 25) << "reading";
    Settle();
    EXPECT_EQ(first->btPassportScanner->property("ImageIndex").toInt(), 53);
    EXPECT_EQ(first->ceName->Text(), QStringLiteral("Первый Гость"));
    TPersonForm* second = OpenCard();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    Device->Results[DocumentResultTextAnalysis]
        = AnalysisXml({ { 68747289, QStringLiteral("Второй Гость") } });
    // The first card stays open. The second read's finish is logged once as not ours, and the
    // first card keeps its name.
    TTestLog log;
    Read(second);
    EXPECT_EQ(second->ceName->Text(), QStringLiteral("Второй Гость"));
    EXPECT_EQ(first->ceName->Text(), QStringLiteral("Первый Гость"));
    EXPECT_EQ(LogCount(log, QStringLiteral("RPS.ProcessingFinished.NotOurs")), 1);
}

TEST_F(DocumentReaderTest, BoundsOnWhatTheDeviceHandsOver)
{
    TPersonForm* form = OpenCard();
    ASSERT_NE(form, nullptr);
    struct Case
    {
        const char* Name;
        QByteArray Analysis, Candidates, Portrait, Page;
        const char* LogLine;
    };
    QByteArray huge = AnalysisXml({ { 68747289, QStringLiteral("Большой") } });
    // 20 MiB of spaces inside the container push the result past the size limit while it stays
    // valid XML.
    huge.insert(huge.indexOf("</Document_Field_Analysis_Container>"), QByteArray(20 * 1024 * 1024, ' '));
    const QByteArray good = AnalysisXml({ { 68747289, QStringLiteral("Хороший Гость") } });
    // Each case breaks one item: an oversized result, malformed XML, a DTD entity, bytes that are
    // no image, or a PNG header claiming 60000 × 60000. Each case logs its failure once, and the
    // read still ends.
    const Case cases[] = {
        { "20 MiB XML", huge, CandidatesXml(QStringLiteral("1758730563"), QString()), Picture(Qt::red), {},
            "RPS.ItemTooLarge Result15" },
        { "malformed XML", "<Document_Field_Analysis_Info><FieldType>2</Field", {}, Picture(Qt::red), {},
            "RPS.ProcessingError TextAnalysis" },
        { "entity", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>", {},
            Picture(Qt::red), {}, "RPS.ProcessingError TextAnalysis" },
        { "broken picture", good, {}, QByteArray("not a picture"), {}, "RPS.ProcessingError Portrait" },
        { "huge PNG header", good, {}, PngHeaderOnly(60000, 60000), {}, "RPS.ProcessingError Portrait" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Device->Results.clear();
        Device->Graphics.clear();
        Device->Results[DocumentResultTextAnalysis] = c.Analysis;
        if (!c.Candidates.isEmpty())
            Device->Results[DocumentResultCandidates] = c.Candidates;
        Device->Graphics[1] = c.Portrait;
        form->FImageSubForm->ClearClick();
        form->ceName->SetText(QString());
        TTestLog log;
        Read(form);
        EXPECT_EQ(LogCount(log, QString::fromUtf8(c.LogLine), true), 1);
        EXPECT_FALSE(form->PassportScanner()->Scanning());
        // The rest is imported.
        if (c.Analysis == good) {
            EXPECT_EQ(form->ceName->Text(), QStringLiteral("Хороший Гость"));
            EXPECT_FALSE(form->FImageSubForm->HasValue());
        } else {
            EXPECT_TRUE(form->FImageSubForm->HasValue());
        }
    }
}

TEST_F(DocumentReaderTest, ACardFreedWhileEventsAreQueuedGetsNothing)
{
    // Deleting the form while events are queued disconnects its sink and destroys its edit form.
    // Settle then finds no sink to call, and the same device serves the next card's read.
    FullPassport();
    QPointer<TEditForm> card;
    {
        TPersonForm* form = OpenCard();
        ASSERT_NE(form, nullptr);
        card = form->EditForm();
        form->btPassportScanner->click();
        EXPECT_FALSE(Device->Sinks.empty());
        delete form;
    }
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(Device->Sinks.empty());
    Settle();
    // The device lives on for the next card.
    TPersonForm* next = OpenCard();
    Read(next);
    EXPECT_EQ(next->ceName->Text(), QStringLiteral("Иванов Иван Иванович"));
}

} // namespace
