// The program clock asks the network only through the installed services.
#include "common/cuNetworkServices.h"
#include "common/unDateTime.h"

#include "support/TestLog.h"

#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// Services whose answers the test sets.
class TTestNetwork : public INetworkServices
{
public:
    bool Online = true;
    bool HasTimeServer = true;
    TDateTime Answer = 0;

    bool IsOnline() override { return Online; }
    void Get(const QString&) override { }
    // An empty function here is what makes the clock log that there is no time server. Otherwise
    // the lambda copies Answer when the query is requested, so changing Answer afterwards does not
    // alter a query already handed out.
    std::function<TDateTime()> NetworkTimeQuery() override
    {
        if (!HasTimeServer)
            return {};
        return [answer = Answer] { return answer; };
    }
};

class NetworkServicesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Lets work queued on the global pool by Actualize finish, for up to ten seconds, before
        // SetNetworkServices(nullptr) uninstalls FNetwork and the fixture destroys it.
        QThreadPool::globalInstance()->waitForDone(10000);
        SetNetworkServices(nullptr);
    }

    TTestNetwork FNetwork;
    TTestLog FLog;
};

} // namespace

TEST_F(NetworkServicesTest, TheClockStaysPutWithoutServicesOfflineOrWithoutServer)
{
    TDateTimeObject clock;
    ASSERT_EQ(NetworkServices(), nullptr);
    clock.Actualize();
    EXPECT_FALSE(clock.Actualizing());

    SetNetworkServices(&FNetwork);
    FNetwork.Online = false;
    clock.Actualize();
    EXPECT_FALSE(clock.Actualizing());
    EXPECT_TRUE(FLog.Lines().isEmpty()) << FLog.Lines().join('\n').toStdString();

    FNetwork.Online = true;
    FNetwork.HasTimeServer = false;
    clock.Actualize();
    EXPECT_FALSE(clock.Actualizing());
    // Only the missing time server is logged. Going offline left the log empty, and no offset was
    // taken in any of the three cases.
    EXPECT_EQ(FLog.Lines(), QStringList({ "I;DateTime.Actualize no time server" }));
    EXPECT_EQ(clock.Inaccuracy(), 0.0);
}

TEST_F(NetworkServicesTest, TheClockTakesItsOffsetFromTheServicesTimeQuery)
{
    SetNetworkServices(&FNetwork);
    // An answer one hour ahead, 1/24 of a day, so the clock's Inaccuracy should come out near
    // 1/24. The tolerance is five seconds expressed in days.
    FNetwork.Answer = Now() + 1.0 / 24.0;
    TDateTimeObject clock;
    clock.Actualize();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_FALSE(clock.Actualizing());
    EXPECT_NEAR(clock.Inaccuracy(), 1.0 / 24.0, 5.0 / SecsPerDay);
}
