// The fixture of the plug-in tests: the program run in a temporary work
// folder (its own database, the first account logged in), its log read
// back, the messages shown kept, and the test plug-ins (shared libraries
// built by the test build) copied into its "Plugins" folder.
#pragma once

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "shell/unMainForm.h"
#include "shell/unPluginClasses.h"
#include "shell/unPluginManager.h"
#include "shell/unStartup.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

// Keeps the texts of the message boxes and answers "yes".
class TPluginsMessageBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString& text, const QString&, unsigned) override
    {
        Texts << text;
        return IDYES;
    }
    QStringList Texts;
};

class PluginsFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ProgramStartup(); }

    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        ResetMainFormHooks();
        InstallPluginHooks();
        MainFormHooks().ActualizeClock = [] {};
        ResetAppSettings();
        FPreviousBox = SetMessageBoxService(&Box);
        InitUILanguage(QStringList());
        ASSERT_TRUE(QDir().mkpath(PluginsFolder()));
    }
    void TearDown() override
    {
        Stop();
        if (Plugins()->Loaded() || Plugins()->Count() > 0)
            Plugins()->UnloadPlugins();
        SetMessageBoxService(FPreviousBox);
        ResetMainFormHooks();
        ResetAppSettings();
    }

    void StartGlobal()
    {
        TGlobalParams params;
        params.Arguments = QStringList { QStringLiteral("WorkPath=") + Work.path() };
        Global = std::make_unique<TGlobal>(std::move(params));
    }
    // The program in the working mode; false when the start failed.
    bool Run()
    {
        Stop();
        StartGlobal();
        Form = std::make_unique<TMainForm>();
        LogFileName = GlobalLog() ? GlobalLog()->FileName() : QString();
        return Form->Start() == -1 && Form->AppMode() == amWorking;
    }
    void Stop()
    {
        Form.reset();
        Global.reset();
        FreeGlobalLog();
    }

    QString PluginsFolder() const { return Work.path() + QStringLiteral("/Plugins"); }
    QString DataPath() const { return Work.path() + QStringLiteral("/DataBase/Data/"); }
    // Copies a built plug-in into AFolder (default: the plug-ins folder).
    QString CopyPlugin(const char* ASource, const QString& AName, QString AFolder = QString())
    {
        if (AFolder.isEmpty())
            AFolder = PluginsFolder();
        const QString target = AFolder + QLatin1Char('/') + AName;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(ASource), target)) << target.toStdString();
        QFile::setPermissions(target,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        return target;
    }

    // The lines of the program's log as "L;text".
    QStringList Log() const
    {
        QString text = QString::fromUtf8(ReadWholeFile(LogFileName));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QStringList result;
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            result << line.section(u';', 2);
        return result;
    }
    // The texts of the lines (without their level) that start with APrefix.
    static QStringList Lines(const QStringList& ALines, const QString& APrefix)
    {
        QStringList result;
        for (const QString& line : ALines)
            if (line.mid(2).startsWith(APrefix))
                result << line.mid(2);
        return result;
    }

    // A variable a loaded plug-in exports.
    template <class T> static T* Exported(const QString& APath, const char* AName)
    {
        void* handle = ::dlopen(QFile::encodeName(APath).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return nullptr;
        void* symbol = ::dlsym(handle, AName);
        ::dlclose(handle);
        return static_cast<T*>(symbol);
    }

    QTemporaryDir Work;
    TPluginsMessageBox Box;
    std::unique_ptr<TGlobal> Global;
    std::unique_ptr<TMainForm> Form;
    QString LogFileName;

private:
    IMessageBoxService* FPreviousBox = nullptr;
};
