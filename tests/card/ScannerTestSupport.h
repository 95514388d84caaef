// SANE's configuration for the scanner tests: one folder for the whole
// process (SANE and its backends keep the folder they first read as long as
// they stay mapped, so every test rewrites the same files there), SANE's
// test backend kept mapped, and a fixture that starts each test with SANE
// afresh on the test backend.
#pragma once

#include "card/unScanner.h"
#include "support/DialogScript.h"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

inline QTemporaryDir& SaneConfigFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// dll.conf names the backends; test.conf sets up the test backend (one
// small device, the lines of ATest added). SANE is closed first, so that
// the next scan reads them.
inline void WriteSaneConfig(const QString& ADll, const QString& ATest)
{
    FreeScanner();
    QFile dll(SaneConfigFolder().filePath(QStringLiteral("dll.conf")));
    ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
    dll.write(ADll.toUtf8());
    dll.close();
    QFile test(SaneConfigFolder().filePath(QStringLiteral("test.conf")));
    ASSERT_TRUE(test.open(QIODevice::WriteOnly));
    test.write(QStringLiteral("number_of_devices 1\nresolution 50.0\nbr_x 40.0\nbr_y 30.0\n").toUtf8()
        + ATest.toUtf8());
}

// Points SANE at the folder with the test backend only for a test's span.
class TSaneTestConfig
{
public:
    void SetUp()
    {
        ASSERT_TRUE(SaneConfigFolder().isValid());
        FConfigBefore = qgetenv("SANE_CONFIG_DIR");
        qputenv("SANE_CONFIG_DIR", SaneConfigFolder().path().toUtf8());
        WriteSaneConfig(QStringLiteral("test\n"), QString());
        // Each test starts SANE afresh (sane_init on its first scan) and
        // ends it (sane_exit, the library unloaded) in TearDown.
        SetScannerLibrary(QString());
        // The test backend stays mapped once loaded, so that the leak
        // checker can name the buffers it leaves behind (lsan-card.supp).
        static void* backend = dlopen("libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        if (!backend)
            backend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    }
    void TearDown()
    {
        SetScannerLibrary(QString());
        FreeScanner();
        if (FConfigBefore.isEmpty())
            qunsetenv("SANE_CONFIG_DIR");
        else
            qputenv("SANE_CONFIG_DIR", FConfigBefore);
    }

private:
    QByteArray FConfigBefore;
};

// The next scan's options dialog answered with the mode and source.
inline void AnswerScanOptions(const QString& AMode, const QString& ASource = QStringLiteral("Flatbed"))
{
    OnDialog<TScanOptionsForm>([AMode, ASource](TScanOptionsForm* AForm) {
        AForm->cbMode->setCurrentText(AMode);
        AForm->cbSource->setCurrentText(ASource);
        AForm->cbResolution->setCurrentIndex(0);
        AForm->btOK->click();
    });
}
