// Scanning into the attached-files panel with SANE's test backend.
#include "card/FilesTestSupport.h"
#include "card/ScannerTestSupport.h"

#include "card/unScanner.h"
#include "common/cuProgress.h"
#include "support/DialogScript.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sane/sane.h>

namespace {

class ScannerTest : public FilesFixture
{
protected:
    // The files fixture is set up before the SANE configuration and torn down after it, so each
    // part is built on a ready base and taken down in reverse order.
    void SetUp() override
    {
        FilesFixture::SetUp();
        FSane.SetUp();
    }
    void TearDown() override
    {
        FSane.TearDown();
        FilesFixture::TearDown();
    }
    // Called with "test\n" and a case's backend options such as "depth 16\n"; with two empty
    // strings, together with an empty library name, the scan finds no driver (see
    // TheTwoErrorTexts).
    static void WriteConfig(const QString& ADll, const QString& ATest) { WriteSaneConfig(ADll, ATest); }
    // Decodes the file stored under Prefix() plus the name; an absent or undecodable file gives a
    // null image, which the tests check before anything else.
    QImage StoredImage(const QString& AName)
    {
        QImage image;
        image.loadFromData(Content(Prefix() + AName));
        return image;
    }

private:
    TSaneTestConfig FSane;
};

TEST_F(ScannerTest, AGrayAndAColourPageAreStoredUnderFreeNames)
{
    MakePanel();
    // the device list comes first
    OnDialog<TScanDeviceForm>([](TScanDeviceForm* AForm) {
        // The test backend offers exactly one device, and its line in the list names test:0.
        ASSERT_EQ(AForm->lbDevices->count(), 1);
        EXPECT_TRUE(AForm->lbDevices->item(0)->text().contains(QStringLiteral("test:0")));
        AForm->lbDevices->setCurrentRow(0);
        // The options are answered before OK is clicked, because the options dialog follows the
        // device choice within the same scan.
        AnswerScanOptions(QStringLiteral("Gray"));
        AForm->btOK->click();
    });
    Panel->ScanExecute();
    // The chosen device is remembered, so the second scan goes straight to the options without the
    // device list.
    EXPECT_EQ(ScannerDevice(), QStringLiteral("test:0"));
    AnswerScanOptions(QStringLiteral("Color"));
    Panel->ScanExecute();
    // The first page takes Image.png, so the second page gets the next free name, Image1.png.
    EXPECT_EQ(StoreNames(),
        (QStringList { Prefix() + QStringLiteral("Image.png"), Prefix() + QStringLiteral("Image1.png") }));
    const QImage gray = StoredImage(QStringLiteral("Image.png"));
    const QImage colour = StoredImage(QStringLiteral("Image1.png"));
    ASSERT_FALSE(gray.isNull());
    ASSERT_FALSE(colour.isNull());
    EXPECT_TRUE(gray.isGrayscale());
    // This fails only if the colour page is both grayscale and stored as 8-bit grayscale.
    EXPECT_FALSE(colour.isGrayscale() && colour.format() == QImage::Format_Grayscale8);
    EXPECT_GT(gray.width(), 50);
    EXPECT_EQ(gray.size(), colour.size());
    EXPECT_TRUE(MessageBox.Texts.empty());
}

TEST_F(ScannerTest, FramesOfEveryDepthAndThreePassBecomePictures)
{
    struct TCase
    {
        const char* Name;
        QString Config;
        QString Mode;
    };
    // "unknown height" uses the hand-scanner option, so the page's lines are counted as they
    // arrive rather than announced.
    const TCase cases[] = {
        { "gray 1", "depth 1\n", "Gray" },
        { "gray 16", "depth 16\n", "Gray" },
        { "colour 16", "depth 16\n", "Color" },
        { "three-pass", "three-pass true\n", "Color" },
        { "unknown height", "hand-scanner true\n", "Gray" },
    };
    MakePanel();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteConfig(QStringLiteral("test\n"), c.Config);
        SetScannerDevice(QStringLiteral("test:0"));
        // The stored files are removed so that each case's page is stored as Image.png again.
        for (const QString& name : StoreNames())
            QFile::remove(StoreFolder() + name);
        AnswerScanOptions(c.Mode);
        Panel->ScanExecute();
        const QImage image = StoredImage(QStringLiteral("Image.png"));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.width(), 10);
        EXPECT_GT(image.height(), 10);
    }
    EXPECT_TRUE(MessageBox.Texts.empty());
}

TEST_F(ScannerTest, TheFeederDeliversSeveralPages)
{
    MakePanel();
    SetScannerDevice(QStringLiteral("test:0"));
    AnswerScanOptions(QStringLiteral("Gray"), QStringLiteral("Automatic Document Feeder"));
    Panel->ScanExecute();
    const QStringList names = StoreNames();
    // The feeder gives several pages but their number is not fixed, so the test asks for at least
    // two.
    EXPECT_GE(names.size(), 2);
    EXPECT_TRUE(names.contains(Prefix() + QStringLiteral("Image.png")));
    EXPECT_TRUE(names.contains(Prefix() + QStringLiteral("Image1.png")));
}

TEST_F(ScannerTest, ACellScanUsesTheCellName)
{
    MakePanel({ QStringLiteral("Passport") });
    SetScannerDevice(QStringLiteral("test:0"));
    Panel->SelectRows({ 0 });
    AnswerScanOptions(QStringLiteral("Gray"));
    Panel->EmptyFileCellScanExecute();
    // The name comes from the selected cell, and the scan fills that cell, so it is no longer
    // empty.
    EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("CellFile-1-Image.png") });
    EXPECT_FALSE(Panel->Model()->Item(0)->IsEmptyFileCell());
}

TEST_F(ScannerTest, ACancelStopsTheScan)
{
    MakePanel();
    SetScannerDevice(QStringLiteral("test:0"));
    AnswerScanOptions(QStringLiteral("Gray"), QStringLiteral("Automatic Document Feeder"));
    // cancelled while the first page is being stored (the scan raises the
    // before-change event once, then each page once more)
    int changes = 0;
    // The scan raises the event once, and then once more for each page. The second call is the
    // first page, so the cancel leaves only Image.png stored.
    Panel->FOnBeforeChange = [&] {
        if (++changes == 2)
            TProgress::RequestCancel();
    };
    Panel->ScanExecute();
    EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("Image.png") });
    EXPECT_TRUE(MessageBox.Texts.empty()) << ::testing::PrintToString(MessageBox.Texts);
}

TEST_F(ScannerTest, TheTwoErrorTexts)
{
    MakePanel();
    // A library that cannot be loaded gives the first text. An empty configuration with the
    // default library gives the second.
    SetScannerLibrary(QStringLiteral("libsane-absent.so.9"));
    Panel->ScanExecute();
    WriteConfig(QString(), QString());
    SetScannerLibrary(QString());
    Panel->ScanExecute();
    ASSERT_EQ(MessageBox.Texts.size(), 2u);
    EXPECT_EQ(MessageBox.Texts[0], QStringLiteral("Cannot connect to the scanner driver."));
    EXPECT_EQ(MessageBox.Texts[1], QStringLiteral("No scanner driver is found."));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(MessageBox.Captions[i], QStringLiteral("Error"));
        EXPECT_EQ(MessageBox.Flags[i], MB_OK | MB_ICONERROR);
    }
    EXPECT_TRUE(StoreNames().isEmpty());
}

// Frames described by the library itself (here a hand-made one; through
// SANE's network backend, a remote server) are checked before they are read:
// lines too short for their pixels, and colour planes unlike the first, are
// refused with a message and store nothing; sound frames still make a page.
TEST_F(ScannerTest, FramesThatDoNotFitTheirDescriptionAreRefused)
{
    using TSetFrames = void (*)(const SANE_Parameters*, int);
    // RTLD_NODELETE keeps the library loaded after dlclose, so the frames set here are still in
    // place when the scan later opens the same library.
    void* library = dlopen(FAKE_SANE_LIBRARY, RTLD_NOW | RTLD_NODELETE);
    ASSERT_TRUE(library) << dlerror();
    const auto setFrames = reinterpret_cast<TSetFrames>(dlsym(library, "FakeSaneSetFrames"));
    ASSERT_TRUE(setFrames);
    // The arguments are ordered pixels before bytes, while SANE_Parameters stores bytes_per_line
    // before pixels_per_line; the helper swaps them.
    auto frame = [](SANE_Frame AFormat, bool ALast, int APixels, int ABytes, int ALines, int ADepth = 8) {
        return SANE_Parameters { AFormat, ALast, ABytes, APixels, ALines, ADepth };
    };
    const QString shortLines
        = QStringLiteral("Scanning failed: the scanner's lines of %1 bytes cannot hold %2 pixels.");
    const QString planes
        = QStringLiteral("Scanning failed: the scanner's colour planes differ from the first one.");
    struct TCase
    {
        const char* Name;
        std::vector<SANE_Parameters> Frames;
        QString Message; // empty: a page is stored
    };
    // RGB at 8 bits needs 3 bytes a pixel, so 1000 pixels need 3000 bytes, not 16. Gray at 16
    // bits, 40 pixels need 80 bytes. Gray at 1 bit, 81 pixels need 11 bytes (81/8 rounded up), so
    // 10 is refused and 11 is sound. An RGB line of 124 bytes for 40 pixels (120 needed) is
    // padding and is accepted.
    const TCase cases[] = {
        { "RGB 1000 pixels in 16 bytes", { frame(SANE_FRAME_RGB, true, 1000, 16, 10) },
            shortLines.arg(16).arg(1000) },
        { "gray 16 bits one byte short", { frame(SANE_FRAME_GRAY, true, 40, 79, 10, 16) },
            shortLines.arg(79).arg(40) },
        { "gray 1 bit one byte short", { frame(SANE_FRAME_GRAY, true, 81, 10, 10, 1) },
            shortLines.arg(10).arg(81) },
        { "wider second plane",
            { frame(SANE_FRAME_RED, false, 40, 40, 10), frame(SANE_FRAME_GREEN, false, 80, 80, 10),
                frame(SANE_FRAME_BLUE, true, 40, 40, 10) },
            planes },
        { "narrower line of the last plane",
            { frame(SANE_FRAME_RED, false, 40, 40, 10), frame(SANE_FRAME_GREEN, false, 40, 40, 10),
                frame(SANE_FRAME_BLUE, true, 40, 30, 10) },
            shortLines.arg(30).arg(40) },
        { "taller plane",
            { frame(SANE_FRAME_RED, false, 40, 40, 10), frame(SANE_FRAME_GREEN, true, 40, 40, 20) }, planes },
        { "deeper plane",
            { frame(SANE_FRAME_RED, false, 40, 80, 10), frame(SANE_FRAME_GREEN, true, 40, 80, 10, 16) },
            planes },
        { "gray after a plane",
            { frame(SANE_FRAME_RED, false, 40, 40, 10), frame(SANE_FRAME_GRAY, true, 40, 40, 10) }, planes },
        { "sound RGB with padded lines", { frame(SANE_FRAME_RGB, true, 40, 124, 10) }, QString() },
        { "sound gray 1 bit", { frame(SANE_FRAME_GRAY, true, 81, 11, 10, 1) }, QString() },
        { "sound three-pass",
            { frame(SANE_FRAME_BLUE, false, 40, 40, 10), frame(SANE_FRAME_RED, false, 40, 40, 10),
                frame(SANE_FRAME_GREEN, true, 40, 40, 10) },
            QString() },
    };
    MakePanel();
    SetScannerLibrary(QStringLiteral(FAKE_SANE_LIBRARY));
    SetScannerDevice(QStringLiteral("fake:0"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& name : StoreNames())
            QFile::remove(StoreFolder() + name);
        MessageBox.Texts.clear();
        // The fake library hands out these frames in order on the next scan.
        setFrames(c.Frames.data(), int(c.Frames.size()));
        AnswerScanOptions(QString());
        Panel->ScanExecute();
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(MessageBox.Texts.empty()) << ::testing::PrintToString(MessageBox.Texts);
            const QImage image = StoredImage(QStringLiteral("Image.png"));
            ASSERT_FALSE(image.isNull());
            // The picture takes the width in pixels, not bytes, so the padding of the RGB case is
            // dropped: 40 by 10.
            EXPECT_EQ(image.size(), QSize(c.Frames[0].pixels_per_line, 10));
        } else {
            EXPECT_EQ(MessageBox.Texts, std::vector<QString> { c.Message });
            EXPECT_TRUE(StoreNames().isEmpty());
        }
    }
}

} // namespace
