#include "office/unOfficeWriter.h"

#include "office/unOOConnection.h"

#include <QFileInfo>

bool ProgIDExists(const QString& AProgID)
{
    if (AProgID != QLatin1String("com.sun.star.ServiceManager"))
        return false;
    const QFileInfo program(TOfficeConnection::Instance().ProgramPath());
    return program.isFile() && program.isExecutable();
}
