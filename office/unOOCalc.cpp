#include "office/unOOCalc.h"

TOOCalc::TOOCalc()
{
    FNewName = QStringLiteral("private:factory/scalc");
    FProgType = QStringLiteral("calc");
}

TOOCalc::~TOOCalc() = default;

void TOOCalc::Reset()
{
    TOpenOffice::Reset();
}

void TOOCalc::SaveDocument(const QString& AFileName, const QString& AFileType)
{
    SaveWithFilter(AFileName, AFileType, "calc8", ".ods",
                   {{"Excel97", {QStringLiteral(".XLS")}, "MS Excel 97", ".xls"},
                    {"Calc", {QStringLiteral(".ODS")}, "calc8", ".ods"},
                    {"CSV", {QStringLiteral(".CSV")}, "Text - txt - csv (StarCalc)", ".csv"}});
}
