// Small dictionaries and settings for the suggestion tests.
#pragma once

#include "card/unSuggestions.h"
#include "model/unDict.h"
#include "model/unGen.h"

#include <QFile>
#include <QTemporaryDir>

// Dictionaries written into a temporary folder (UTF-8 with a byte-order
// mark, CR LF), the suggestion settings chosen by the test; the cache is
// freed before and after.
class TSuggestionsFixture
{
public:
    // The dictionaries are written first, then the resource root points at them and the cache is
    // freed, so the next lookup reads these files under the chosen settings.
    explicit TSuggestionsFixture(
        int AFillMethod = 0, bool AUsePlenvoKey = false, const QString& AKey = QString())
    {
        WriteList(QStringLiteral("dict_country.csv"),
            { "RUS;Россия;Russia", "ROU;Румыния;Romania", "AUS;Австралия;Australia", "AUT;Австрия;Austria",
                "FRA;Франция;France", "RUS;Российская Федерация;Russian Federation",
                "DEU;Германия;Germany" });
        WriteList(QStringLiteral("dict_region.csv"),
            { "50;Московская область", "77;Москва", "66;Свердловская область", "02;Республика Башкортостан",
                "61;Ростовская область" });
        WriteList(QStringLiteral("dict_city.csv"),
            { "50;Мытищи", "50;Химки", "77;Москва", "66;Екатеринбург", "61;Ростов-на-Дону", "61;Таганрог",
                "50;Красногорск", "66;Красноуфимск", "02;Уфа" });
        WriteList(QStringLiteral("RusMaleNames.txt"),
            { "Иван", "Игорь", "Илья", "Кирилл", "Олег", "Петр", "Роман", "Сергей", "Юрий", "Ян" });
        WriteList(QStringLiteral("RusFemaleNames.txt"),
            { "Анна", "Вера", "Ивета", "Ирина", "Ксения", "Мария", "Нина", "Ольга", "Софья", "Юлия" });
        WriteList(QStringLiteral("RusMalePatroNames.txt"), { "Иванович", "Игоревич", "Петрович" });
        WriteList(QStringLiteral("RusFemalePatroNames.txt"), { "Ивановна", "Игоревна", "Петровна" });
        SetDictResourceRoot(FFolder.path());
        FinalizeSuggestions();
        SetMethod(AFillMethod, AUsePlenvoKey, AKey);
    }
    // Reverses the constructor: frees the cache, clears the root and restores default settings, so
    // later tests see nothing of this fixture.
    ~TSuggestionsFixture()
    {
        FinalizeSuggestions();
        SetDictResourceRoot(QString());
        SetSuggestionsSettings(TSuggestionsSettings());
    }

    // Static, so a test can switch the fill method or key mid-test without rewriting the
    // dictionaries.
    static void SetMethod(int AFillMethod, bool AUsePlenvoKey = false, const QString& AKey = QString())
    {
        TSuggestionsSettings settings;
        settings.PersonFillMethod = AFillMethod;
        settings.DaDataUsePlenvoAPIKey = AUsePlenvoKey;
        settings.DaDataOwnAPIKey = AKey;
        SetSuggestionsSettings(settings);
    }

private:
    void WriteList(const QString& AName, const QStringList& ALines)
    {
        QFile file(FFolder.filePath(AName));
        // If the file cannot be opened it is skipped silently, and that dictionary is simply
        // missing.
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Writes a UTF-8 byte-order mark, then the lines joined by CR LF with no line break after
        // the last one.
        file.write("\xEF\xBB\xBF");
        file.write(ALines.join(QStringLiteral("\r\n")).toUtf8());
    }

    QTemporaryDir FFolder;
};

// The lines of a list, and of its items the sub-texts.
inline QStringList SubTexts(const TSuggestionStrings& AList)
{
    QStringList texts;
    for (int i = 0; i < AList.Count(); ++i)
        texts.append(AList.Objects(i) ? AList.Objects(i)->SubText : QStringLiteral("<none>"));
    return texts;
}
