// The program clock and its SNTP client against a responder on 127.0.0.1.
#include "common/unDateTime.h"
#include "common/net/cuWeb.h"
#include "common/net/unNetworkTime.h"
#include "common/unApplicationSession.h"

#include "TestSntpResponder.h"
#include "support/TestLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// TDateTime counts days, so one second is 1/SecsPerDay of a day and one hour 1/24; EXPECT_NEAR
// uses one second as its tolerance.
constexpr double kOneSecond = 1.0 / SecsPerDay;
constexpr double kOneHour = 1.0 / 24.0;

// The timeout a reply that comes is never near, however slow the machine
// (the cases of a late reply give their own).
TSntpServer Loopback(const TTestSntpResponder& responder, int timeoutMs = 30000)
{
    return TSntpServer { QStringLiteral("127.0.0.1"), responder.Port(), timeoutMs };
}

TTestSntpResponder::TReply Reply(const TSntpPacket& packet, int delayMs = 0, bool fromOtherPort = false)
{
    // The packet is encoded here, so the script returns raw datagrams and may also send bytes that
    // are not a whole packet.
    return { packet.Encode(), delayMs, fromOtherPort };
}

// Waits (bounded) until the clock's query has finished.
bool WaitForActualize(const TDateTimeObject& clock)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 5 ms, at most 60 s; the return value tells whether the query finished.
    while (clock.Actualizing() && timer.elapsed() < 60000)
        QThread::msleep(5);
    return !clock.Actualizing();
}

class DateTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock only queries when the online check passes; OfflineDoesNothing sets it to false
        // instead.
        TWeb::SetIsOnlineFunc([] { return true; });
    }
    void TearDown() override
    {
        // Waits for any query still on the global pool before the online check and the saved time
        // server are restored, so no leftover query runs under the next test's settings.
        QThreadPool::globalInstance()->waitForDone(60000);
        TWeb::SetIsOnlineFunc(nullptr);
        SetNetworkTimeServer(FSavedServer);
    }

    // Taken when the fixture is built, before the test changes the server.
    TSntpServer FSavedServer = NetworkTimeServer();
    TTestLog FLog;
};

// A clock whose offset from UTC the test chooses.
class TZoneClock : public TDateTimeObject
{
public:
    explicit TZoneClock(int offsetSeconds)
        : FOffset(offsetSeconds)
    {
    }

protected:
    // The one override the conversion test needs: GMTToLocal and LocalToGMT shift by this offset.
    int UtcOffsetSeconds() const override { return FOffset; }

private:
    int FOffset;
};

} // namespace

TEST_F(DateTimeTest, ActualizeSetsTheOffsetFromTheServer)
{
    TTestSntpResponder responder([](const TSntpPacket& request) {
        // The server claims a clock one hour ahead of UTC.
        return std::vector { Reply(TTestSntpResponder::GoodReply(request, kOneHour)) };
    });
    SetNetworkTimeServer(Loopback(responder));
    TDateTimeObject clock;
    clock.Actualize();
    ASSERT_TRUE(WaitForActualize(clock));
    // The clock stores the difference as its inaccuracy, here one hour, within one second.
    EXPECT_NEAR(clock.Inaccuracy(), kOneHour, kOneSecond);
    EXPECT_NEAR(clock.LocalDateTime(), Now() + kOneHour, kOneSecond);

    const QStringList lines = FLog.Lines();
    // Exactly two log lines: the UTC offset line, then the result.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("I;DateTime.Actualize UTC+")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("I;DateTime.Actualize "))) << lines[1].toStdString();
}

TEST_F(DateTimeTest, ATimeoutLeavesTheOffsetWithItsLogLine)
{
    TTestSntpResponder responder(
        [](const TSntpPacket&) { return std::vector<TTestSntpResponder::TReply> {}; });
    SetNetworkTimeServer(Loopback(responder, 300));
    TDateTimeObject clock;
    // A value set beforehand shows whether the failed query changed it.
    clock.SetInaccuracy(0.25);
    clock.Actualize();
    ASSERT_TRUE(WaitForActualize(clock));
    EXPECT_EQ(clock.Inaccuracy(), 0.25);
    // The client asked once and got no reply within 300 ms.
    EXPECT_EQ(responder.Requests(), 1);
    const QStringList lines = FLog.Lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("E;GetGlobalDateTime, ESntpError: No reply")))
        << lines[1].toStdString();
}

TEST_F(DateTimeTest, OfflineDoesNothing)
{
    // Overrides the fixture's online check for this test only.
    TWeb::SetIsOnlineFunc([] { return false; });
    TTestSntpResponder responder([](const TSntpPacket& request) {
        return std::vector { Reply(TTestSntpResponder::GoodReply(request, kOneHour)) };
    });
    SetNetworkTimeServer(Loopback(responder));
    TDateTimeObject clock;
    clock.SetInaccuracy(0.5);
    clock.Actualize();
    // Actualize returns without starting a query, so nothing runs, nothing is logged and the
    // responder sees no datagram.
    EXPECT_FALSE(clock.Actualizing());
    EXPECT_EQ(clock.Inaccuracy(), 0.5);
    EXPECT_TRUE(FLog.Lines().isEmpty());
    EXPECT_EQ(responder.Requests(), 0);
}

// No network is an expected state: a server that cannot be reached is a
// plain note, and an empty server name asks nothing at all.
TEST_F(DateTimeTest, AnUnreachableServerIsANoteAndAnEmptyOneIsNotAsked)
{
    // A name that cannot resolve (not even sent to a resolver).
    SetNetworkTimeServer(TSntpServer { QStringLiteral("no such host"), 123, 300 });
    // 0 stands for no network time; an unresolvable name is logged as an information line, not an
    // error.
    EXPECT_EQ(GetGlobalDateTime(), 0);
    QStringList lines = FLog.Lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("I;GetGlobalDateTime, ESntpError: Cannot resolve")))
        << lines[0].toStdString();

    TTestSntpResponder responder([](const TSntpPacket& request) {
        return std::vector { Reply(TTestSntpResponder::GoodReply(request, kOneHour)) };
    });
    // An empty host name with a live responder shows the client skips the query itself, not that
    // the send failed.
    SetNetworkTimeServer(TSntpServer { QString(), responder.Port(), 300 });
    TDateTimeObject clock;
    clock.Actualize();
    EXPECT_FALSE(clock.Actualizing());
    // The inaccuracy stays at its initial 0.
    EXPECT_EQ(clock.Inaccuracy(), 0);
    EXPECT_EQ(responder.Requests(), 0);
    lines = FLog.Lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("I;DateTime.Actualize no time server"));
}

TEST_F(DateTimeTest, RejectsForgedAndMalformedReplies)
{
    // Each bad reply (claiming a time far off) is followed by a good one; the
    // client must ignore the first and take the second.
    struct Case
    {
        const char* name;
        std::function<TTestSntpResponder::TReply(const TSntpPacket&)> bad;
    };
    auto altered = [](std::function<void(TSntpPacket&)> change) {
        return [change](const TSntpPacket& request) {
            // Every bad case starts from a good reply 1000 days off, so an accepted bad reply
            // would miss the expected time by far.
            TSntpPacket p = TTestSntpResponder::GoodReply(request, 1000.0);
            change(p);
            return Reply(p);
        };
    };
    const Case cases[] = {
        { "client mode", altered([](TSntpPacket& p) { p.Mode = 3; }) },
        { "broadcast mode", altered([](TSntpPacket& p) { p.Mode = 5; }) },
        { "stratum 0 (kiss of death)", altered([](TSntpPacket& p) { p.Stratum = 0; }) },
        { "stratum 16", altered([](TSntpPacket& p) { p.Stratum = 16; }) },
        { "leap indicator 3", altered([](TSntpPacket& p) { p.LeapIndicator = 3; }) },
        { "zero transmit time", altered([](TSntpPacket& p) { p.Transmit = 0; }) },
        { "originate not echoed", altered([](TSntpPacket& p) { p.Originate ^= 1; }) },
        { "from another port",
            [](const TSntpPacket& request) {
                // The right content from the responder's second socket, so only the source port is
                // wrong.
                return Reply(TTestSntpResponder::GoodReply(request, 1000.0), 0, true);
            } },
        { "short datagram",
            [](const TSntpPacket& request) {
                return TTestSntpResponder::TReply {
                    TTestSntpResponder::GoodReply(request, 1000.0).Encode().left(47), 0, false
                };
            } },
    };
    for (const Case& c : cases) {
        // Each case gets a fresh log and responder, so its single warning line is counted on its
        // own.
        FLog.Clear();
        TTestSntpResponder responder([&c](const TSntpPacket& request) {
            return std::vector { c.bad(request),
                Reply(TTestSntpResponder::GoodReply(request, kOneHour), 20) };
        });
        const TDateTime global = GetGlobalDateTime(Loopback(responder));
        EXPECT_NEAR(global, Now() + kOneHour, kOneSecond) << c.name;
        const QStringList lines = FLog.Lines();
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << lines.join('\n').toStdString();
        // The ignored reply is logged as a warning, while the query goes on and takes the good
        // one.
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("W;SNTP.Ignored"))) << lines[0].toStdString();
    }
}

TEST_F(DateTimeTest, ALateReplyIsRejected)
{
    TTestSntpResponder responder([](const TSntpPacket& request) {
        return std::vector { Reply(TTestSntpResponder::GoodReply(request, kOneHour), 600) };
    });
    // A reply 600 ms late misses the 200 ms timeout, so the result is 0 with one log line.
    EXPECT_EQ(GetGlobalDateTime(Loopback(responder, 200)), 0);
    EXPECT_EQ(FLog.Lines().size(), 1);

    // A reply to the first request arriving during a second one does not echo
    // the second request's time.
    std::atomic<int> count { 0 };
    TSntpPacket first;
    TTestSntpResponder stale([&](const TSntpPacket& request) {
        if (count++ == 0) {
            first = request;
            return std::vector<TTestSntpResponder::TReply> {};
        }
        // Second request: first a good reply that echoes the first request's transmit time and is
        // 1000 days off, then, 20 ms later, the right reply one hour off.
        return std::vector { Reply(TTestSntpResponder::GoodReply(first, 1000.0)),
            Reply(TTestSntpResponder::GoodReply(request, kOneHour), 20) };
    });
    // First request: no reply, so the 200 ms timeout gives 0.
    EXPECT_EQ(GetGlobalDateTime(Loopback(stale, 200)), 0);
    // The stale reply is ignored and the one-hour reply taken; an accepted stale reply would give
    // 1000 days.
    EXPECT_NEAR(GetGlobalDateTime(Loopback(stale)), Now() + kOneHour, kOneSecond);
}

TEST_F(DateTimeTest, DestroyingTheClockDuringAQueryDiscardsTheResult)
{
    // The reply waits until the clock is gone: its query is running then,
    // however slowly this thread went on.
    std::atomic<bool> destroyed { false };
    TTestSntpResponder responder([&destroyed](const TSntpPacket& request) {
        const QDeadlineTimer deadline(60000);
        // The reply is held until the clock is destroyed, at most 60 s.
        while (!destroyed.load() && !deadline.hasExpired())
            QThread::msleep(5);
        return std::vector { Reply(TTestSntpResponder::GoodReply(request, kOneHour)) };
    });
    SetNetworkTimeServer(Loopback(responder));
    auto clock = std::make_unique<TDateTimeObject>();
    clock->Actualize();
    // The query is in flight when the clock is destroyed.
    ASSERT_TRUE(clock->Actualizing());
    clock.reset();
    destroyed = true;
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    // The responder counts the reply before sending it, so the count is already 1 when the pool
    // task that received it has finished.
    EXPECT_EQ(responder.RepliesSent(), 1);
    const QStringList lines = FLog.Lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The second log line records the cancel made by destroying the clock.
    EXPECT_EQ(lines[1], QStringLiteral("I;DateTime.Cancel"));

    // A newer query replaces a running one: only the newer result counts.
    int n = 0;
    TTestSntpResponder two([&n](const TSntpPacket& request) {
        const bool first = n++ == 0;
        // The responder handles datagrams one after another, so the first reply (1000 days, sent
        // 300 ms late) goes out before the second (one hour); the first query's result must be
        // dropped because a newer query replaced it.
        return std::vector { Reply(
            TTestSntpResponder::GoodReply(request, first ? 1000.0 : kOneHour), first ? 300 : 0) };
    });
    SetNetworkTimeServer(Loopback(two));
    TDateTimeObject other;
    other.Actualize();
    // the first query must reach the responder before the second starts
    const QDeadlineTimer asked(60000);
    while (two.Requests() < 1 && !asked.hasExpired())
        QThread::msleep(5);
    // Without this wait the second Actualize could start before the first request had been sent.
    ASSERT_EQ(two.Requests(), 1);
    other.Actualize();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    // One hour, not 1000 days: the newer result was kept.
    EXPECT_NEAR(other.Inaccuracy(), kOneHour, kOneSecond);
}

TEST(DateTimeConversion, LocalToGmtUndoesGmtToLocal)
{
    const int offsets[]
        = { 0, 3 * 3600, -5 * 3600, 5 * 3600 + 1800, -(3 * 3600 + 1800), 14 * 3600, 12 * 3600 + 2700 };
    const TDateTime times[]
        = { 0.0, 45000.0, 45000.5, 45321.123456789, EncodeDate(2024, 2, 9) + EncodeTime(10, 15, 42, 7),
              EncodeDate(2038, 1, 19) + EncodeTime(3, 14, 8, 0), -1.25, 2958465.99998843 };
    for (int offset : offsets) {
        TZoneClock clock(offset);
        for (TDateTime t : times) {
            // The round trip must be exact, not merely close.
            EXPECT_EQ(clock.LocalToGMT(clock.GMTToLocal(t)), t) << offset << " " << t;
            // The local value exceeds GMT by offset/SecsPerDay days.
            EXPECT_NEAR(clock.GMTToLocal(t) - t, offset / SecsPerDay, 1e-9);
        }
    }
}

// Without TZ the zone file is named once, and local time stays what it was
// (summer and winter); a TZ that is set, even empty (UTC), is left alone.
TEST(DateTimeConversion, TheTimeZoneIsReadOnceAndLocalTimeStays)
{
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const QByteArray was = qgetenv("TZ");
    // Noon in July and in January, so both the summer and the winter offset are compared.
    auto offsets = [] {
        return std::pair { QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(),
            QDateTime(QDate(2024, 1, 15), QTime(12, 0)).offsetFromUtc() };
    };
    // Starts with TZ unset, the case in which ReadLocalTimeZoneOnce sets it.
    qunsetenv("TZ");
    const auto before = offsets();
    ReadLocalTimeZoneOnce();
    if (QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        // Only checked where that zone file exists.
        EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    }
    EXPECT_EQ(offsets(), before);
    // A named zone and an empty value must both be kept as they are.
    for (const QByteArray& value : { QByteArray("Europe/Moscow"), QByteArray() }) {
        qputenv("TZ", value);
        ReadLocalTimeZoneOnce();
        EXPECT_TRUE(qEnvironmentVariableIsSet("TZ"));
        EXPECT_EQ(qgetenv("TZ"), value);
    }
    // Restores the caller's TZ, set or unset, so later tests see the same zone.
    if (wasSet)
        qputenv("TZ", was);
    else
        qunsetenv("TZ");
}

TEST(DateTimeConversion, NtpTimeStampsRoundTripAcrossEras)
{
    // Times on both sides of the point where the 32-bit seconds field wraps.
    const TDateTime times[] = { EncodeDate(2024, 2, 9) + EncodeTime(10, 15, 42, 7),
        EncodeDate(2036, 2, 7) + EncodeTime(6, 28, 15, 0),
        EncodeDate(2040, 6, 1) + EncodeTime(12, 0, 0, 500) };
    for (TDateTime t : times)
        EXPECT_NEAR(NtpToDateTime(DateTimeToNtp(t)), t, 1e-6 / SecsPerDay) << t;
    // 1900-01-01 + 2^31 s lies in 1968: the top bit set means era 0.
    EXPECT_EQ(DateTimeToNtp(EncodeDate(2024, 1, 1)) >> 32, 3913056000ull);
}

TEST(ApplicationSession, StartsWithTheProgramClockAndWebLinksOn)
{
    TZoneClock clock(0);
    // An inaccuracy of 2 days makes the session's start time clearly come from this clock.
    clock.SetInaccuracy(2.0);
    SetDateTimeObject(&clock);
    const TApplicationSession session;
    // Unset right after construction: the session keeps the time it read while being built.
    SetDateTimeObject(nullptr);
    EXPECT_NEAR(session.StartDateTime(), Now() + 2.0, kOneSecond);
    EXPECT_TRUE(session.ShowWebLinks());
    EXPECT_TRUE(session.ShowLoginWebLinks());
    EXPECT_FALSE(session.Silent());
}
