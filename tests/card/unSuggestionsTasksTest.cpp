// The background tasks of a real, focused combo edit, answered by the web
// provider from a loopback HTTPS server that holds requests on demand.
#include "card/unSuggestions.h"

#include "SuggestionsTestSupport.h"
#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "common/cuShellServices.h"
#include "common/net/cuWeb.h"
#include "controls/baEdits.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TTestHttpReply Names(const QStringList& ANames)
{
    QByteArray body = R"({"suggestions":[)";
    for (qsizetype i = 0; i < ANames.size(); ++i)
        body += (i ? "," : "") + QByteArray(R"({"value":")") + ANames.at(i).toUtf8() + "\"}";
    body += "]}";
    TTestHttpReply reply;
    reply.Body = body;
    return reply;
}

class SuggestionsTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TWeb::SetCACertificates({ FCA.Certificate });
        TWeb::SetReadTimeout(20000);
        FServer = std::make_unique<TTestHttpServer>(&FGood);
        // A query starting with "Hold" waits for ReplyHeld.
        FServer->OnRequest = [](const TTestHttpRequest& ARequest) {
            TTestHttpReply reply = Names({ QStringLiteral("Иванов Иван"), QStringLiteral("Иванова Анна") });
            reply.Hold = ARequest.Body.contains("Hold");
            if (ARequest.Body.contains("Nothing"))
                reply = Names({});
            return reply;
        };
        SetSuggestionsServiceURL(FServer->BaseUrl());

        FForm = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(FForm.get());
        FEdit = new TComEdit(FForm.get());
        FOther = new TComEdit(FForm.get());
        layout->addWidget(FEdit);
        layout->addWidget(FOther);
        FFiller = std::make_unique<TSuggestionsFiller>(
            FEdit, [](const TSuggestionContext& AContext, TSuggestionStrings& AList) {
                return SuggestNames(AContext.Text, AList);
            });
        FFiller->OnFilled = [this] { ++FFilled; };
        FEdit->OnDelayedTyping = [this](TCustomComEdit*) { FFiller->DelayedTyping(); };
        FForm->show();
        FForm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
        FEdit->setFocus();
        ASSERT_TRUE(FEdit->hasFocus());
    }
    void TearDown() override
    {
        FFiller.reset();
        FForm.reset();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        FServer.reset();
        FinalizeSuggestions();
        SetSuggestionsServiceURL(QString());
        TWeb::SetCACertificates({});
        TWeb::SetReadTimeout(25000);
    }

    void Type(const QString& AText)
    {
        FEdit->SetText(AText);
        FEdit->OnDelayedTyping(FEdit);
    }

    TTestIdentity FCA = MakeTestCA(QStringLiteral("Quorvin Test CA"));
    TTestIdentity FGood = MakeTestServerCertificate(FCA, { QStringLiteral("IP:127.0.0.1") });
    TSuggestionsFixture FFixture { 1, false, QStringLiteral("key") };
    std::unique_ptr<TTestHttpServer> FServer;
    std::unique_ptr<QWidget> FForm;
    TComEdit* FEdit = nullptr;
    TComEdit* FOther = nullptr;
    std::unique_ptr<TSuggestionsFiller> FFiller;
    int FFilled = 0;
};

} // namespace

TEST_F(SuggestionsTasksTest, TheAnswerFillsTheItemsAndOpensTheDropDown)
{
    Type(QStringLiteral("Иван"));
    EXPECT_TRUE(FFiller->Running());
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFilled == 1; }, 10000));
    EXPECT_FALSE(FFiller->Running());
    EXPECT_EQ(FEdit->Items(), (QStringList { "Иванов Иван", "Иванова Анна" }));
    EXPECT_EQ(FFiller->Items().Lines(), FEdit->Items());
    ASSERT_NE(FFiller->Items().Objects(0), nullptr);
    EXPECT_TRUE(FEdit->DroppedDown());

    // A new answer refills the open drop-down; an empty one closes it.
    Type(QStringLiteral("Nothing"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFilled == 2; }, 10000));
    EXPECT_TRUE(FEdit->Items().isEmpty());
    EXPECT_FALSE(FEdit->DroppedDown());
}

TEST_F(SuggestionsTasksTest, NewerTypingCancelsTheOlderTask)
{
    Type(QStringLiteral("Hold one"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FServer->HeldCount() == 1; }, 10000));
    Type(QStringLiteral("Иванов"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFilled == 1; }, 10000));
    EXPECT_EQ(FEdit->Items(), (QStringList { "Иванов Иван", "Иванова Анна" }));
    // The older request was aborted: its connection is gone, and an answer
    // sent now reaches nobody.
    ASSERT_TRUE(QTest::qWaitFor([this] { return FServer->HeldCount() == 0; }, 10000));
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::sendPostedEvents(); // an answer the pool posted
    EXPECT_EQ(FFilled, 1);
    // The aborted answer was not cached: asked again, it is requested again.
    const qsizetype requests = FServer->HttpRequests().size();
    FServer->OnRequest = [](const TTestHttpRequest&) { return Names({ QStringLiteral("Hold one") }); };
    Type(QStringLiteral("Hold one"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFilled == 2; }, 10000));
    EXPECT_EQ(FServer->HttpRequests().size(), requests + 1);
    EXPECT_EQ(FEdit->Items(), QStringList { "Hold one" });
}

TEST_F(SuggestionsTasksTest, AnEditWithoutTheFocusGetsNothing)
{
    // No task at all without the focus.
    FOther->setFocus();
    ASSERT_FALSE(FEdit->hasFocus());
    Type(QStringLiteral("Иван"));
    EXPECT_FALSE(FFiller->Running());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(FServer->HttpRequests().isEmpty());

    // The focus lost while the task runs: the answer is not taken.
    FEdit->setFocus();
    Type(QStringLiteral("Hold two"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FServer->HeldCount() == 1; }, 10000));
    FOther->setFocus();
    FServer->ReplyHeld(Names({ QStringLiteral("Hold two") }));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10000));
    QCoreApplication::sendPostedEvents(); // an answer the pool posted
    EXPECT_EQ(FFilled, 0);
    EXPECT_TRUE(FEdit->Items().isEmpty());
}

// The request is held by the server until the read time-out of a minute:
// neither the editor's end nor the task's waits for it.
TEST_F(SuggestionsTasksTest, FreeingTheEditorMidRequestNeverWaits)
{
    TWeb::SetReadTimeout(60000);
    Type(QStringLiteral("Hold three"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return FServer->HeldCount() == 1; }, 60000));
    QElapsedTimer timer;
    timer.start();
    FFiller.reset();
    FForm.reset();
    EXPECT_LT(timer.elapsed(), 30000);
    // The task's request is aborted: the pool drains long before the read
    // time-out, and nothing is delivered to the freed editor.
    EXPECT_TRUE(
        QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
    EXPECT_LT(timer.elapsed(), 30000);
    QCoreApplication::sendPostedEvents(); // an answer the pool posted
    EXPECT_EQ(FFilled, 0);
}
