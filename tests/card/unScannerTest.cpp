// Scanning into the attached-files panel with SANE's test backend.
#include "card/FilesTestSupport.h"

#include "card/unScanner.h"
#include "common/cuProgress.h"
#include "support/DialogScript.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class ScannerTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        ASSERT_TRUE(Config.isValid());
        FConfigBefore = qgetenv("SANE_CONFIG_DIR");
        qputenv("SANE_CONFIG_DIR", Config.path().toUtf8());
        WriteConfig(QStringLiteral("test\n"), QString());
        SetScannerLibrary(QString());
        // keeps the test backend mapped after SANE unloads it, so that the
        // leak checker can name the buffers it leaves on a cancel
        static void* backend = dlopen("libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        if (!backend)
            backend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        // SANE itself stays mapped too: the leak checker's thread scan at the
        // end of the process crashed now and then on what its unloading left
        static void* sane = dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
        Q_UNUSED(sane);
    }
    void TearDown() override
    {
        SetScannerLibrary(QString());
        FreeScanner();
        if (FConfigBefore.isEmpty())
            qunsetenv("SANE_CONFIG_DIR");
        else
            qputenv("SANE_CONFIG_DIR", FConfigBefore);
        FilesFixture::TearDown();
    }
    // dll.conf names the backends; test.conf sets up the test backend.
    void WriteConfig(const QString& ADll, const QString& ATest)
    {
        FreeScanner();
        QFile dll(Config.filePath(QStringLiteral("dll.conf")));
        ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
        dll.write(ADll.toUtf8());
        dll.close();
        QFile test(Config.filePath(QStringLiteral("test.conf")));
        ASSERT_TRUE(test.open(QIODevice::WriteOnly));
        test.write(QStringLiteral("number_of_devices 1\nresolution 50.0\nbr_x 40.0\nbr_y 30.0\n").toUtf8()
            + ATest.toUtf8());
    }
    // The options dialog answered with the mode and source.
    static void Options(const QString& AMode, const QString& ASource = QStringLiteral("Flatbed"))
    {
        OnDialog<TScanOptionsForm>([AMode, ASource](TScanOptionsForm* AForm) {
            AForm->cbMode->setCurrentText(AMode);
            AForm->cbSource->setCurrentText(ASource);
            AForm->cbResolution->setCurrentIndex(0);
            AForm->btOK->click();
        });
    }
    QImage StoredImage(const QString& AName)
    {
        QImage image;
        image.loadFromData(Content(Prefix() + AName));
        return image;
    }

    QTemporaryDir Config;

private:
    QByteArray FConfigBefore;
};

TEST_F(ScannerTest, AGrayAndAColourPageAreStoredUnderFreeNames)
{
    MakePanel();
    // the device list comes first
    OnDialog<TScanDeviceForm>([](TScanDeviceForm* AForm) {
        ASSERT_EQ(AForm->lbDevices->count(), 1);
        EXPECT_TRUE(AForm->lbDevices->item(0)->text().contains(QStringLiteral("test:0")));
        AForm->lbDevices->setCurrentRow(0);
        Options(QStringLiteral("Gray"));
        AForm->btOK->click();
    });
    Panel->ScanExecute();
    EXPECT_EQ(ScannerDevice(), QStringLiteral("test:0"));
    Options(QStringLiteral("Color"));
    Panel->ScanExecute();
    EXPECT_EQ(StoreNames(),
        (QStringList { Prefix() + QStringLiteral("Image.png"), Prefix() + QStringLiteral("Image1.png") }));
    const QImage gray = StoredImage(QStringLiteral("Image.png"));
    const QImage colour = StoredImage(QStringLiteral("Image1.png"));
    ASSERT_FALSE(gray.isNull());
    ASSERT_FALSE(colour.isNull());
    EXPECT_TRUE(gray.isGrayscale());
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
        for (const QString& name : StoreNames())
            QFile::remove(StoreFolder() + name);
        Options(c.Mode);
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
    Options(QStringLiteral("Gray"), QStringLiteral("Automatic Document Feeder"));
    Panel->ScanExecute();
    const QStringList names = StoreNames();
    EXPECT_GE(names.size(), 2);
    EXPECT_TRUE(names.contains(Prefix() + QStringLiteral("Image.png")));
    EXPECT_TRUE(names.contains(Prefix() + QStringLiteral("Image1.png")));
}

TEST_F(ScannerTest, ACellScanUsesTheCellName)
{
    MakePanel({ QStringLiteral("Passport") });
    SetScannerDevice(QStringLiteral("test:0"));
    Panel->SelectRows({ 0 });
    Options(QStringLiteral("Gray"));
    Panel->EmptyFileCellScanExecute();
    EXPECT_EQ(StoreNames(), QStringList { Prefix() + QStringLiteral("CellFile-1-Image.png") });
    EXPECT_FALSE(Panel->Model()->Item(0)->IsEmptyFileCell());
}

TEST_F(ScannerTest, ACancelStopsTheScan)
{
    MakePanel();
    SetScannerDevice(QStringLiteral("test:0"));
    Options(QStringLiteral("Gray"), QStringLiteral("Automatic Document Feeder"));
    // cancelled while the first page is being stored (the scan raises the
    // before-change event once, then each page once more)
    int changes = 0;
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
    SetScannerLibrary(QStringLiteral("libsane-absent.so.9"));
    Panel->ScanExecute();
    WriteConfig(QString(), QString());
    SetScannerLibrary(QString());
    Panel->ScanExecute();
    ASSERT_EQ(MessageBox.Texts.size(), 2u);
    EXPECT_EQ(MessageBox.Texts[0], QStringLiteral("Не удается подключиться к драйверу сканера."));
    EXPECT_EQ(MessageBox.Texts[1], QStringLiteral("Не найден драйвер сканера."));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(MessageBox.Captions[i], QStringLiteral("Error"));
        EXPECT_EQ(MessageBox.Flags[i], MB_OK | MB_ICONERROR);
    }
    EXPECT_TRUE(StoreNames().isEmpty());
}

} // namespace
