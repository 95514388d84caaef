#include "office/unOOWriter.h"

TOOWriter::TOOWriter()
{
    FNewName = QStringLiteral("private:factory/swriter");
    FProgType = QStringLiteral("writer");
}

TOOWriter::~TOOWriter() = default;

void TOOWriter::Reset()
{
    TOpenOffice::Reset();
}

void TOOWriter::SaveDocument(const QString& AFileName, const QString& AFileType)
{
    SaveWithFilter(AFileName, AFileType, "writer8", ".odt",
                   {{"Word97", {QStringLiteral(".DOC")}, "MS Word 97", ".doc"},
                    {"Writer", {QStringLiteral(".ODT")}, "writer8", ".odt"},
                    {"HTML", {QStringLiteral(".HTM"), QStringLiteral(".HTML")}, "HTML (StarWriter)", ".html"}});
}
