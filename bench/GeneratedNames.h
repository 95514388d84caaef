// Generated place names and list files for the dictionary benchmarks: the
// same seed gives the same names, so runs compare.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <iterator>
#include <random>

// A capitalised name of two to five Russian syllables.
inline QString RandomName(std::mt19937& ARandom)
{
    static const char16_t* const syllables[] = { u"но", u"во", u"ка", u"ров", u"ель", u"ск", u"ни", u"за",
        u"ая", u"ин", u"сло", u"бо", u"ре", u"чен", u"ма", u"ло", u"град", u"пе", u"ту", u"хи" };
    std::uniform_int_distribution<int> count(2, 5);
    std::uniform_int_distribution<int> pick(0, int(std::size(syllables)) - 1);
    QString name;
    const int n = count(ARandom);
    for (int i = 0; i < n; ++i)
        name += QString::fromUtf16(syllables[pick(ARandom)]);
    name[0] = name.at(0).toUpper();
    return name;
}

// Writes the lines as a dictionary file: UTF-8 with its mark, CR LF.
inline void WriteList(const QString& APath, const QStringList& ALines)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("\xEF\xBB\xBF");
    for (const QString& line : ALines)
        file.write((line + QStringLiteral("\r\n")).toUtf8());
}
