#include "lists/unGridPrintCaptions.h"

#include "common/cuLocalization.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelField.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelTable.h"

#include <QHash>

namespace {

// Whether a text reads in the language of the user interface: under a
// language other than Russian it holds no Cyrillic letter.
bool InInterfaceLanguage(const QString& AText)
{
    const uint16_t language = Localization().ActiveLanguage();
    if (language == LangNone || language == LangRussian)
        return true;
    for (const QChar c : AText)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return false;
    return true;
}

// A Russian text of the tables in the interface's language: its
// translation, or the text itself when that reads in the language; empty
// when it does not.
QString InInterfaceLanguageOrEmpty(const QString& AText)
{
    const QString text = LocalizeRussianText(AText.trimmed());
    return InInterfaceLanguage(text) ? text : QString();
}

// The field a column shows in the end: the own field of the table the
// references lead to.
TQelField* SourceField(TQelField* AField)
{
    TQelField* source = AField;
    while (source->InvitedExternalField())
        source = source->InvitedExternalField();
    return source;
}

// The date whose week day AField shows, or nullptr.
TQelField* WeekDayOf(TQelField* AField)
{
    TQelTable* table = AField->Table();
    if (!table)
        return nullptr;
    for (int i = 0; i < table->FieldCount(); ++i)
        if (auto* date = dynamic_cast<TQelDateField*>(table->Fields(i));
            date && date != AField && static_cast<TQelField*>(date->PairWeekDayField()) == AField)
            return date;
    return nullptr;
}

// What sets a field apart from others of the same caption, in the
// interface's language, whole words only; empty when nothing does. In this
// order: the group its description names first ("Патент: Дата выдачи."),
// the group of its macros, the first phrase of its description ("Пол
// одной буквой"). A week day's column is told apart as its date is.
QString Qualifier(TQelField* AField)
{
    TQelField* field = SourceField(AField);
    if (TQelField* date = WeekDayOf(field))
        field = date;
    const QString caption = field->Caption();
    const auto usable = [&caption](const QString& AText) {
        const QString text = InInterfaceLanguageOrEmpty(AText);
        return text.compare(caption, Qt::CaseInsensitive) == 0 ? QString() : text;
    };
    const QString description = field->Description();
    const qsizetype colon = description.indexOf(QStringLiteral(": "));
    const qsizetype stop = description.indexOf(u'.');
    if (colon > 0 && (stop < 0 || colon < stop))
        if (const QString lead = usable(description.left(colon)); !lead.isEmpty())
            return lead;
    if (const QString group = usable(field->CustomMacroDescriptionsPath()); !group.isEmpty())
        return group;
    const qsizetype end = colon > 0 && (stop < 0 || colon < stop) ? colon : stop;
    return usable(end >= 0 ? description.left(end) : description);
}

// The name of a field with its qualifier: the qualifier in place of the
// field's own caption when it starts with it ("Пол одной буквой"), else
// after the caption in brackets ("Дата выдачи (Патент)").
QString QualifiedCaption(TQelField* AField, const QString& AQualifier)
{
    const QString caption = AField->Caption();
    const QString own = SourceField(AField)->Caption();
    if (AQualifier.startsWith(own, Qt::CaseInsensitive) && caption.endsWith(own))
        return caption.left(caption.size() - own.size()) + AQualifier;
    return caption + QStringLiteral(" (") + AQualifier + u')';
}

QHash<QString, int> CountTexts(const QStringList& ATexts)
{
    QHash<QString, int> counts;
    for (const QString& text : ATexts)
        ++counts[text];
    return counts;
}

} // namespace

QStringList GridPrintFieldCaptions(const std::vector<TQelField*>& AFields)
{
    QStringList result;
    for (TQelField* field : AFields)
        result << field->Caption();
    const QHash<QString, int> repeated = CountTexts(result);
    QStringList qualified = result;
    for (size_t i = 0; i < AFields.size(); ++i)
        if (repeated.value(result[qsizetype(i)]) > 1)
            if (const QString qualifier = Qualifier(AFields[i]); !qualifier.isEmpty())
                qualified[qsizetype(i)] = QualifiedCaption(AFields[i], qualifier);
    // A qualifier that still repeats sets nothing apart: the caption stays.
    const QHash<QString, int> qualifiedCounts = CountTexts(qualified);
    for (qsizetype i = 0; i < result.size(); ++i)
        if (qualifiedCounts.value(qualified[i]) == 1)
            result[i] = qualified[i];
    // The last resort: a number from the second on.
    const QHash<QString, int> still = CountTexts(result);
    QHash<QString, int> seen;
    for (QString& text : result)
        if (still.value(text) > 1) {
            const int n = ++seen[text];
            if (n > 1)
                text += u' ' + QString::number(n);
        }
    return result;
}
