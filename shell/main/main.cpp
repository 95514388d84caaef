// The program's entry point.
//
// The shell is not assembled yet: for now the program tells its name, its
// version and the folders it would use, and ends.

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>

namespace {

// Value of a name=value argument (case-insensitive name), or an empty text.
QString ArgumentValue(const QStringList& args, const QString& name)
{
    for (const QString& a : args) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq > 0 && a.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            QString v = a.mid(eq + 1);
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("8.01"));

    const QStringList args = QCoreApplication::arguments().mid(1);
    QString work = ArgumentValue(args, QStringLiteral("WorkPath"));
    if (work.isEmpty())
        work = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvin");
    QString logs = ArgumentValue(args, QStringLiteral("LogsPath"));
    if (logs.isEmpty())
        logs = QDir(work).filePath(QStringLiteral("Log"));

    std::printf("Quorvin 8.01\nWork folder: %s\nLogs folder: %s\n",
                qUtf8Printable(QDir::cleanPath(work)), qUtf8Printable(QDir::cleanPath(logs)));
    return 0;
}
