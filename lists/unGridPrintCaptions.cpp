#include "lists/unGridPrintCaptions.h"

#include "common/cuLocalization.h"
#include "engine/unQelField.h"
#include "engine/unQelIDFields.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// What tells a field from others of the same caption: the first words of
// its description (up to the first "." or ":", without a leading caption),
// when short; under another language than Russian, or without a usable
// description, the field's name.
QString FieldDistinction(TQelField* AField)
{
    TQelField* source = AField->InvitedExternalField() ? AField->InvitedExternalField() : AField;
    if (Localization().ActiveLanguage() == LangRussian) {
        QString lead = source->Description();
        const qsizetype end = lead.indexOf(QRegularExpression(QStringLiteral("[.:]")));
        if (end >= 0)
            lead.truncate(end);
        lead = lead.trimmed();
        const QString caption = source->Caption();
        if (lead.startsWith(caption, Qt::CaseInsensitive))
            lead = lead.mid(caption.size()).trimmed();
        constexpr int MaxLength = 40;
        if (!lead.isEmpty() && lead.size() <= MaxLength)
            return lead;
    }
    return source->FieldName();
}

template <class F> QHash<QString, int> CountTexts(const std::vector<TQelField*>& AFields, F AText)
{
    QHash<QString, int> counts;
    for (size_t i = 0; i < AFields.size(); ++i)
        ++counts[AText(i)];
    return counts;
}

} // namespace

QStringList GridPrintFieldCaptions(const std::vector<TQelField*>& AFields)
{
    QStringList result;
    for (TQelField* field : AFields) {
        TQelField* ref = field->InvitedByOwnField();
        result << (ref ? field->Caption() + QStringLiteral(" (") + ref->Caption() + u')' : field->Caption());
    }
    const QHash<QString, int> repeated = CountTexts(AFields, [&](size_t i) { return result[qsizetype(i)]; });
    for (size_t i = 0; i < AFields.size(); ++i) {
        QString& text = result[qsizetype(i)];
        if (repeated.value(text) < 2)
            continue;
        TQelField* field = AFields[i];
        TQelField* ref = field->InvitedByOwnField();
        text = field->Caption() + QStringLiteral(" (")
            + (ref ? ref->Caption() + QStringLiteral(", ") : QString()) + FieldDistinction(field) + u')';
    }
    // The last resort: a number from the second on.
    const QHash<QString, int> still = CountTexts(AFields, [&](size_t i) { return result[qsizetype(i)]; });
    QHash<QString, int> seen;
    for (QString& text : result)
        if (still.value(text) > 1) {
            const int n = ++seen[text];
            if (n > 1)
                text += u' ' + QString::number(n);
        }
    return result;
}
