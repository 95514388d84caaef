/*
 * Keeps one process-wide set of hooks, replaced whole by SetQelGlobalValuesHooks, and uses them to
 * add the database's global values to a formula's links as "GLOBAL." entries. Lookups make the
 * value set on first need and keep it in the formula; reading a link's value asks that set first.
 */
#include "engine/unQelCustomFormula.h"

namespace {

TQelGlobalValuesHooks& Hooks()
{
    static TQelGlobalValuesHooks hooks;
    return hooks;
}

const QString& GlobalPrefix()
{
    static const QString prefix = QStringLiteral("GLOBAL.");
    return prefix;
}

} // namespace

void SetQelGlobalValuesHooks(TQelGlobalValuesHooks hooks)
{
    Hooks() = std::move(hooks);
}

const TQelGlobalValuesHooks& QelGlobalValuesHooks()
{
    return Hooks();
}

void TQelCustomFormula::GetAvailableLinks(QStringList& list)
{
    TCustomFormula::GetAvailableLinks(list);
    if (!Hooks().ListGlobalValues)
        return;
    // Fields are joined by the character of code 1, the separator the header gives for group
    // paths.
    const QChar separator(1);
    for (const TQelGlobalValueInfo& info : Hooks().ListGlobalValues(FDataBase)) {
        if (info.Deprecated || info.HasValueObject)
            continue;
        list.append(
            GlobalPrefix() + info.Name + separator + info.Description + separator + info.DescriptionsPath);
    }
}

void* TQelCustomFormula::GetLinkByName(const QString& linkName)
{
    if (!linkName.startsWith(GlobalPrefix(), Qt::CaseSensitive))
        return TCustomFormula::GetLinkByName(linkName);
    // While the hook is missing or returns nullptr, each later "GLOBAL." lookup tries again.
    if (!FGlobalValues && Hooks().CreateGlobalValues)
        FGlobalValues = Hooks().CreateGlobalValues(FDataBase);
    return FGlobalValues ? FGlobalValues->Find(linkName.mid(GlobalPrefix().size())) : nullptr;
}

TFormulaValue TQelCustomFormula::GetLinkValue(void* link)
{
    QString text;
    // Links the set does not own fall through to the inherited value.
    if (FGlobalValues && FGlobalValues->MacroValueText(link, text))
        return TFormulaValue::FromText(text);
    return TCustomFormula::GetLinkValue(link);
}
