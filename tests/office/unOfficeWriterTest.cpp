// The writers' shared parts that need no office.
#include "office/unOOConnection.h"
#include "office/unOfficeWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(OfficeWriter, ProgIDExistsOnlyForTheOfficeWhenItsProgramRuns)
{
    auto& connection = TOfficeConnection::Instance();
    const QString program = connection.ProgramPath();
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    const struct {
        QString Program;
        const char* ProgID;
        bool Exists;
    } cases[] = {
        {program, "com.sun.star.ServiceManager", true},
        {program, "Excel.Application", false},
        {program, "Word.Application", false},
        {dir.filePath(QStringLiteral("missing")), "com.sun.star.ServiceManager", false},
        {plain, "com.sun.star.ServiceManager", false},
        {dir.path(), "com.sun.star.ServiceManager", false},
    };
    for (const auto& c : cases) {
        connection.SetProgramPath(c.Program);
        EXPECT_EQ(ProgIDExists(QLatin1String(c.ProgID)), c.Exists) << c.ProgID << " " << c.Program.toStdString();
    }
    connection.SetProgramPath(program);
}
