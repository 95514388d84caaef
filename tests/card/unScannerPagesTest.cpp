// Scanning straight through ScanPages, without the attached-files panel:
// the pages the worker thread reads reach the caller on this thread, in
// order, and the worker's errors, a cancel and a page that fails end the
// scan soundly.
#include "card/ScannerTestSupport.h"
#include "card/unScanner.h"
#include "common/cuProgress.h"
#include "shell_base/ShellTestSupport.h"
#include "support/DialogScript.h"
#include "support/InterfaceLanguage.h"

#include <QComboBox>
#include <QImage>
#include <QObject>
#include <QPushButton>
#include <QThread>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sane/sane.h>
#include <stdexcept>
#include <vector>

namespace {

class ScannerPagesTest : public ::testing::Test
{
protected:
    void SetUp() override { FSane.SetUp(); }
    void TearDown() override { FSane.TearDown(); }

    // Scans with the test backend's device; each page is kept (and passed
    // to AOnPage first) once it reaches this thread.
    bool Scan(const std::function<void(const QImage&)>& AOnPage = {})
    {
        SetScannerDevice(FDevice);
        return ScanPages(&Owner, [this, AOnPage](const QImage& APage) {
            EXPECT_EQ(QThread::currentThread(), Owner.thread());
            Pages.push_back(APage);
            if (AOnPage)
                AOnPage(APage);
        });
    }

    // Scans one frame the fake SANE library describes as AFrame says,
    // however wrong.
    bool ScanFakeFrame(const SANE_Parameters& AFrame)
    {
        using TSetFrames = void (*)(const SANE_Parameters*, int);
        void* library = dlopen(FAKE_SANE_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        EXPECT_TRUE(library) << dlerror();
        const auto setFrames
            = library ? reinterpret_cast<TSetFrames>(dlsym(library, "FakeSaneSetFrames")) : nullptr;
        EXPECT_TRUE(setFrames);
        if (!setFrames)
            return false;
        setFrames(&AFrame, 1);
        SetScannerLibrary(QStringLiteral(FAKE_SANE_LIBRARY));
        FDevice = QStringLiteral("fake:0");
        AnswerScanOptions(QString());
        return Scan();
    }

    QObject Owner;
    std::vector<QImage> Pages;
    TRecordingMessageBox MessageBox;
    QString FDevice = QStringLiteral("test:0");

private:
    TSaneTestConfig FSane;
};

TEST_F(ScannerPagesTest, EveryPageReadReachesTheCaller)
{
    struct TCase
    {
        const char* Name;
        QString Config;
        QString Mode;
        QString Source;
        bool SeveralPages;
    };
    const TCase cases[] = {
        { "gray page", QString(), "Gray", "Flatbed", false },
        { "three-pass colour", "three-pass true\n", "Color", "Flatbed", false },
        { "feeder", QString(), "Gray", "Automatic Document Feeder", true },
        { "feeder, colour", QString(), "Color", "Automatic Document Feeder", true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSaneConfig(QStringLiteral("test\n"), c.Config);
        Pages.clear();
        AnswerScanOptions(c.Mode, c.Source);
        EXPECT_TRUE(Scan());
        if (c.SeveralPages)
            EXPECT_GE(Pages.size(), 2u);
        else
            EXPECT_EQ(Pages.size(), 1u);
        for (const QImage& page : Pages) {
            EXPECT_FALSE(page.isNull());
            EXPECT_GT(page.width(), 10);
            EXPECT_EQ(page.size(), Pages.front().size());
        }
    }
    EXPECT_TRUE(MessageBox.Texts.empty()) << ::testing::PrintToString(MessageBox.Texts);
}

// A cancel, the owner detached or a page that fails, each on the first
// page of the feeder: no further page reaches the caller, and the scanner
// scans again afterwards.
TEST_F(ScannerPagesTest, ThePagesStopAtTheFirstPage)
{
    enum TStop { Cancel, Detach, Throw };
    struct TCase
    {
        const char* Name;
        TStop Stop;
    };
    const TCase cases[] = { { "cancel", Cancel }, { "owner detached", Detach }, { "page fails", Throw } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Pages.clear();
        AnswerScanOptions(QStringLiteral("Gray"), QStringLiteral("Automatic Document Feeder"));
        auto stop = [&](const QImage&) {
            if (c.Stop == Cancel)
                TProgress::RequestCancel();
            else if (c.Stop == Detach)
                DetachScannerPages(&Owner);
            else
                throw std::runtime_error("the page cannot be stored");
        };
        if (c.Stop == Throw)
            EXPECT_THROW(Scan(stop), std::runtime_error);
        else
            EXPECT_TRUE(Scan(stop));
        EXPECT_EQ(Pages.size(), 1u);
        Pages.clear();
        AnswerScanOptions(QStringLiteral("Gray"));
        EXPECT_TRUE(Scan());
        EXPECT_EQ(Pages.size(), 1u);
    }
    EXPECT_TRUE(MessageBox.Texts.empty()) << ::testing::PrintToString(MessageBox.Texts);
}

// An error met on the worker thread is shown once the scan ends; the
// pages read before it still reach the caller.
TEST_F(ScannerPagesTest, TheWorkersErrorIsShown)
{
    // RGB lines of 16 bytes cannot hold 1000 pixels (the text names both)
    EXPECT_FALSE(ScanFakeFrame({ SANE_FRAME_RGB, SANE_TRUE, 16, 1000, 10, 8 }));
    EXPECT_TRUE(Pages.empty());
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_TRUE(MessageBox.Texts[0].contains(QStringLiteral(" 1000 "))) << MessageBox.Texts[0].toStdString();
}

// A page the scanner announces past the page bound (30,000 lines of 2 GB)
// is refused as too large before any memory is set aside for it.
TEST_F(ScannerPagesTest, APageAnnouncedPastTheBoundIsRefusedBeforeItsMemoryIsTaken)
{
    TInterfaceLanguage russian(LangRussian);
    EXPECT_FALSE(ScanFakeFrame({ SANE_FRAME_GRAY, SANE_TRUE, 2000000000, 1000, 30000, 8 }));
    EXPECT_TRUE(Pages.empty());
    ASSERT_EQ(MessageBox.Texts.size(), 1u);
    EXPECT_TRUE(MessageBox.Texts[0].contains(QStringLiteral(u"Отсканированная страница слишком велика")))
        << MessageBox.Texts[0].toStdString();
}

// A page of more pixels than any picture may have is refused as too large
// before its picture is made, although its bytes are few: a 1-bit colour
// page 30,000 pixels wide (11,250 bytes a line) of 2,237 lines (25 MB read,
// a picture of 268 MB), whether the scanner announces its height or the
// lines are counted as they come (a page of unknown height). One line less
// is a picture of 2^26 pixels less 28,864, which may be made.
TEST_F(ScannerPagesTest, APageOfTooManyPixelsIsRefusedBeforeItsPictureIsMade)
{
    TInterfaceLanguage english(LangEnglishUS);
    const struct
    {
        const char* Name;
        int Lines;
    } cases[] = { { "announced", 2237 }, { "unknown height", -2237 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MessageBox.Texts.clear();
        EXPECT_FALSE(ScanFakeFrame({ SANE_FRAME_RGB, SANE_TRUE, 11250, 30000, c.Lines, 1 }));
        EXPECT_TRUE(Pages.empty());
        EXPECT_EQ(MessageBox.Texts,
            std::vector<QString> { QStringLiteral("Scanning failed: The scanned page is too large.") });
    }
}

} // namespace
