/*
 * Tests the new-version check against a local HTTPS test server that is signed by a test CA, which
 * the check is made to accept. The fixture points the notification host at the server, opens a
 * per-database state file and counts how often the program-page action fires, while a recording
 * message box captures any notice. The tests cover how replies are parsed, refusal on a wrong
 * certificate or an empty host, the seven-day limit on notices stored per database, and a
 * re-entrant call while a reply is still pending.
 */
#include "shell/unNewVersionCheck.h"

#include "PagesTestSupport.h"
#include "TestHttpServer.h"
#include "shell_base/ShellTestSupport.h"
#include "support/TestLog.h"

#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/net/cuWeb.h"
#include "engine/unQelCommon.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "shell/base/unSettings.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a plain-text reply with the given body and HTTP status, 200 by default.
TTestHttpReply Answer(const QByteArray& ABody, const QByteArray& AStatus = "200 OK")
{
    TTestHttpReply reply;
    reply.Status = AStatus;
    reply.ContentType = "text/plain";
    reply.Body = ABody;
    return reply;
}

class NewVersionTest : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        Localization().SetActiveLanguage(LangEnglishUS);
        SetApplicationTitle(QStringLiteral("Quorvin"));
        TWeb::SetCACertificates({ CA.Certificate });
        TWeb::SetReadTimeout(5000);
        Server = std::make_unique<TTestHttpServer>(&Good);
        // Every request gets whatever Reply holds at that moment, so a test can change the answer
        // between calls.
        Server->OnRequest = [this](const TTestHttpRequest&) { return Reply; };
        SetInformNotificationHost(QStringLiteral("127.0.0.1:%1").arg(Server->Port()));
        StateIniFile(Work.filePath(QStringLiteral("base1")));
        ProgramPage.setVisible(true);
        QObject::connect(&ProgramPage, &QAction::triggered, [this] { ++PagesOpened; });
    }
    void TearDown() override
    {
        // Undoes the SetUp steps in reverse order and puts the host, CA list, read timeout and
        // language back to their defaults.
        FreeStateIniFile();
        Server.reset();
        SetInformNotificationHost(QString());
        TWeb::SetCACertificates({});
        TWeb::SetReadTimeout(25000);
        Localization().SetActiveLanguage(LangNone);
        PagesFixture::TearDown();
    }
    void SetCheckSetting(int AValue)
    {
        // Writes AppCheckNewVersion into the single general-settings record, appending that record
        // when the table is empty and editing the first record otherwise; the reference count and
        // update bracket are balanced before returning.
        TQelTable* gen = Db->Table(&GenTableSlot);
        gen->IncRefCount();
        gen->BeginUpdate();
        if (gen->RecordCount() == 0)
            gen->AppendWithID(gen->SingleRecordID());
        else {
            gen->SetCurrentRecordIndex(0);
            gen->Edit();
        }
        gen->FieldByName(QStringLiteral("AppCheckNewVersion"))->SetAsVariant(Variant(AValue));
        gen->Post();
        gen->EndUpdate();
        gen->DecRefCount();
    }
    // LastNewVersionAsked of the open State.ini, ADaysAgo days before today.
    void AskedDaysAgo(int ADaysAgo)
    {
        const TDateTime today = DateOf(ProgramClock.LocalDateTime());
        StateIniFile()->WriteString(QStringLiteral("Settings"), QStringLiteral("LastNewVersionAsked"),
            DateTimeToQDate(today - ADaysAgo).toString(QStringLiteral("dd.MM.yyyy")));
    }
    QString Asked() const
    {
        return StateIniFile()->ReadString(
            QStringLiteral("Settings"), QStringLiteral("LastNewVersionAsked"), {});
    }
    QString Today() const
    {
        return DateTimeToQDate(DateOf(ProgramClock.LocalDateTime())).toString(QStringLiteral("dd.MM.yyyy"));
    }

    TTestIdentity CA = MakeTestCA(QStringLiteral("Quorvin Test CA"));
    TTestIdentity Good = MakeTestServerCertificate(CA, { QStringLiteral("IP:127.0.0.1") });
    std::unique_ptr<TTestHttpServer> Server;
    // By default the server announces version 8.2 with description "x".
    TTestHttpReply Reply = Answer("8.2\nx\n");
    TRecordingMessageBox Boxes;
    QAction ProgramPage;
    int PagesOpened = 0;
};

TEST_F(NewVersionTest, RequestAndRepliesAsATable)
{
    struct TCase
    {
        TTestHttpReply Reply;
        bool Newer;
        QString Version, Description;
    };
    // Only 8.2 with a description counts as newer; an older version, an empty or missing
    // description line, a non-numeric version, a body over 1 MiB, or a non-200 status all give
    // false and empty both outputs, which start as "old".
    const TCase cases[] = {
        { Answer("8.1\nx\n"), false, {}, {} },
        { Answer("8.2\nx"), true, QStringLiteral("8.2"), QStringLiteral("x") },
        { Answer("9\r\n\r\n"), false, {}, {} },
        { Answer("9.0"), false, {}, {} },
        { Answer("nine\nx\n"), false, {}, {} },
        { Answer(QByteArray("9.0\nx\n") + QByteArray(1 << 20, 'x')), false, {}, {} },
        { Answer("9.0\nx\n", "500 Internal Server Error"), false, {}, {} },
    };
    for (const TCase& c : cases) {
        Reply = c.Reply;
        QString description = QStringLiteral("old"), version = QStringLiteral("old");
        EXPECT_EQ(CheckGeneralNewVersion(description, version), c.Newer)
            << c.Reply.Body.left(20).toStdString();
        EXPECT_EQ(version, c.Version);
        EXPECT_EQ(description, c.Description);
    }
    // One request is made per case, and the first shows the query the check sends: app name,
    // current version and machine id.
    ASSERT_EQ(Server->Requests().size(), qsizetype(std::size(cases)));
    EXPECT_EQ(
        Server->Requests().first(), QStringLiteral("/checknewversion.php?app=Quorvin&ver=8.01&mid=1A2"));
    EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(NewVersionTest, WrongHostCertificateAndNoHostSendNothing)
{
    TTestIdentity wrongHost = MakeTestServerCertificate(CA, { QStringLiteral("DNS:wrong.example") });
    TTestHttpServer other(&wrongHost);
    other.OnRequest = [](const TTestHttpRequest&) { return Answer("9.0\nx\n"); };
    SetInformNotificationHost(QStringLiteral("127.0.0.1:%1").arg(other.Port()));
    QString description, version;
    TTestLog log;
    EXPECT_FALSE(CheckGeneralNewVersion(description, version));
    EXPECT_TRUE(other.Requests().isEmpty());
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("CheckGeneralNewVersion: ")).size() == 1)
        << log.Lines().join('\n').toStdString();

    SetInformNotificationHost(QString());
    log.Clear();
    EXPECT_FALSE(CheckGeneralNewVersion(description, version));
    // With an empty host no connection is opened, so the single connection counted is the
    // handshake refused above.
    EXPECT_EQ(other.Connections() + Server->Connections(), 1); // the refused handshake only
    EXPECT_EQ(log.Lines().filter(QStringLiteral("no host")).size(), 1);
    EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(NewVersionTest, NoticeAtMostOnceInSevenDaysPerDataBase)
{
    // Six days is not enough for a notice, yet the version request is still sent.
    AskedDaysAgo(6);
    NewVersionNotice(&ProgramPage);
    EXPECT_TRUE(Boxes.Texts.empty());
    EXPECT_EQ(Server->Requests().size(), 1);

    AskedDaysAgo(7);
    Boxes.Answer = IDYES;
    // The box answer is Yes, so the program-page action fires once and the date asked becomes
    // today.
    NewVersionNotice(&ProgramPage);
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Texts[0],
        QStringLiteral("New version of Quorvin detected \u2013 8.2.\n\nDo you want to visit program page?"));
    EXPECT_EQ(Boxes.Flags[0], MB_YESNO | MB_ICONINFORMATION);
    EXPECT_EQ(PagesOpened, 1);
    EXPECT_EQ(Asked(), Today());

    // another database on this computer has its own date; without the
    // program-page action the first sentence alone
    StateIniFile(Work.filePath(QStringLiteral("base2")));
    ProgramPage.setVisible(false);
    NewVersionNotice(&ProgramPage);
    ASSERT_EQ(Boxes.Texts.size(), 2u);
    EXPECT_EQ(Boxes.Texts[1], QStringLiteral("New version of Quorvin detected \u2013 8.2."));
    EXPECT_EQ(Asked(), Today());
    // asked today: the request again, no notice
    NewVersionNotice(&ProgramPage);
    EXPECT_EQ(Boxes.Texts.size(), 2u);
    // Four requests so far: after 6 days, after 7 days, the new database, and the repeat on the
    // same day.
    EXPECT_EQ(Server->Requests().size(), 4);

    // checks switched off: no request at all
    SetCheckSetting(1);
    NewVersionNotice(&ProgramPage);
    EXPECT_EQ(Server->Requests().size(), 4);
}

TEST_F(NewVersionTest, TickDuringASlowReplyStartsNoSecondCheck)
{
    // The server holds the first request unanswered, so NewVersionNotice waits while the timer
    // calls it again from inside that wait.
    Reply.Hold = true;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Ticks are counted only while a request is held; on the third, the held request is
        // answered with a newer version.
        if (Server->HeldCount() == 0)
            return;
        ++ticks;
        NewVersionNotice(&ProgramPage);
        if (ticks == 3) {
            Reply.Hold = false;
            Server->ReplyHeld(Answer("9.0\nx\n"));
        }
    });
    tick.start(5);
    NewVersionNotice(&ProgramPage);
    tick.stop();
    EXPECT_EQ(ticks, 3);
    // The nested calls start no request and show no box; only the first call's reply leads to the
    // one notice.
    EXPECT_EQ(Server->Requests().size(), 1);
    EXPECT_EQ(Boxes.Texts.size(), 1u);
}

} // namespace
