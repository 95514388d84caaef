/*
 * Implements the text fields, the lookup of a table by name through an installable hook, and the
 * compiled formulas kept per record. String fields pass editors' input through
 * TransformEditingString before storing it. TQelFormulaField keeps one TQelTableFormula per record
 * in an owning object column of its store. GetFormulaObject creates that formula on demand, and
 * ValueStored frees it when the record's text changes. The formula resolves its link names to
 * fields of its links table by macro, then reads their values inside the table's read bracket and
 * converts them with VariantToFormulaValue.
 */
#include "engine/unQelStringFields.h"

#include "common/cuNode.h"
#include "engine/cuTable.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelTable.h"
#include "engine/unQelValueFormats.h"

#include <QLocale>

namespace {

// As a function-local static, the hook exists on first use whatever the initialisation order. It
// stays empty until SetQelTableByNameHook installs one.
TQelTableByNameHook& TableByNameHook()
{
    static TQelTableByNameHook hook;
    return hook;
}

// Blanks as the trimming of texts counts them: the space and the control
// characters.
bool IsTrimmedChar(QChar AChar)
{
    // Tabs and line breaks are trimmed as well, but a non-breaking space (above 0x20) is not.
    return AChar.unicode() <= 0x20;
}

TFormulaValue VariantToFormulaValue(const Variant& AValue)
{
    // Integers of either width go through AsInt64, and currency keeps its raw value. An array
    // leaves the switch and becomes its file text.
    switch (AValue.Kind()) {
    case vkEmpty:
    case vkNull:
        return TFormulaValue::Empty();
    case vkBoolean:
        return TFormulaValue::FromBool(AValue.AsBoolean());
    case vkInteger:
    case vkInt64:
        return TFormulaValue::FromInt(AValue.AsInt64());
    case vkDouble:
        return TFormulaValue::FromReal(AValue.AsDouble());
    case vkCurrency:
        return TFormulaValue::FromCurrencyRaw(AValue.AsCurrency().Raw());
    case vkDate:
        return TFormulaValue::FromDate(AValue.AsDate());
    case vkString:
        return TFormulaValue::FromText(AValue.AsString());
    case vkArray:
        break;
    }
    return TFormulaValue::FromText(AValue.ToFileText());
}

} // namespace

void SetQelTableByNameHook(TQelTableByNameHook AHook)
{
    TableByNameHook() = std::move(AHook);
}

TQelTable* QelTableByName(TQelDataBase* ADataBase, const QString& ATableName)
{
    const TQelTableByNameHook& hook = TableByNameHook();
    // Without an installed hook every name resolves to nullptr.
    return hook ? hook(ADataBase, ATableName) : nullptr;
}

// ---------------------------------------------------------------------------
// TQelCustomStringField

QString TQelCustomStringField::AsDisplayText(const TQelDisplayValueOptions&)
{
    if (FOptions.Contains(foPassword))
        return GetAsDisplayVariant().ToFileText();
    return GetStringValue();
}

Variant TQelCustomStringField::GetAsDisplayVariant()
{
    // This applies only when the owner is a TQelUserDataFields. An empty display text is then
    // shown as null, not as an empty string.
    if (dynamic_cast<TQelUserDataFields*>(Owner())) {
        const QString text = AsDisplayText();
        return text.isEmpty() ? Variant::Null() : Variant(text);
    }
    return TQelCustomStringBasedField::GetAsDisplayVariant();
}

void TQelCustomStringField::SetAsDisplayVariant(const Variant& AValue)
{
    SetStringValue(TransformEditingString(AValue.ToFileText()));
}

QString TQelCustomStringField::TransformEditingString(const QString& AValue) const
{
    // The empty text is returned at once, since no option can change it.
    if (AValue.isEmpty())
        return AValue;
    QString text = AValue;
    if (FOptions.Contains(foUpperCase))
        text = QLocale().toUpper(text);
    // When both case options are set, lower case runs last and wins.
    if (FOptions.Contains(foLowerCase))
        text = QLocale().toLower(text);
    if (FOptions.Contains(foTrimLeft)) {
        qsizetype i = 0;
        while (i < text.size() && IsTrimmedChar(text.at(i)))
            ++i;
        text.remove(0, i);
    }
    if (FOptions.Contains(foTrimRight)) {
        qsizetype n = text.size();
        while (n > 0 && IsTrimmedChar(text.at(n - 1)))
            --n;
        text.truncate(n);
    }
    // One replace pass turns three blanks into two, so it is repeated: five blanks become three,
    // then two, then one. Only U+0020 counts here, and the same holds for the removal below.
    if (FOptions.Contains(foRemoveDoubleSpaces))
        while (text.contains(QLatin1String("  ")))
            text.replace(QLatin1String("  "), QLatin1String(" "));
    if (FOptions.Contains(foRemoveAllSpaces))
        text.remove(QLatin1Char(' '));
    return text;
}

// ---------------------------------------------------------------------------
// TQelStringField

void TQelStringField::AddPredefinedValue(const QString& AValue)
{
    // Allocated lazily, so PredefinedValues stays nullptr until the first value is added.
    if (!FPredefinedValues)
        FPredefinedValues = std::make_unique<QStringList>();
    FPredefinedValues->append(AValue);
}

void TQelStringField::PrepareValue(QString& AValue)
{
    if (FMaxLength <= 0 || AValue.size() <= FMaxLength)
        return;
    // With MaxLength 3 and a surrogate pair at positions 2 and 3, the cut falls at 2 and the whole
    // pair is dropped.
    qsizetype length = FMaxLength;
    // A surrogate pair is kept whole or left out whole.
    if (AValue.at(length - 1).isHighSurrogate())
        --length;
    AValue.truncate(length);
}

// ---------------------------------------------------------------------------
// TQelPhoneField

QString TQelPhoneField::AsDisplayText(const TQelDisplayValueOptions&)
{
    const QString text = GetStringValue();
    // The text is returned as stored when it is empty, when no full-specified field is set, or
    // when that field holds True.
    if (text.isEmpty() || !FFullSpecifiedField || FFullSpecifiedField->Value())
        return text;
    // A number in international form that is not a home number already carries its country code.
    if (text.startsWith(u'+') && FormatPhoneRussiaPlain(text) == text)
        return text;
    return FormatPhoneRussiaIntl(text);
    return text;
}

QString TQelPhoneField::AsStrongPhoneNumber()
{
    // Normalises the display text, so the country-code formatting is applied before the digits are
    // extracted.
    return NormalizePhoneNumber(AsDisplayText());
}

// ---------------------------------------------------------------------------
// TQelTableNameField

TQelTable* TQelTableNameField::ValueTable()
{
    const QString name = GetStringValue();
    // Without a name or an owning table the hook is not asked at all.
    if (name.isEmpty() || !FTable)
        return nullptr;
    TQelTable* table = QelTableByName(FTable->DataBase(), name);
    // A table of the wrong class is treated as missing. A null root class accepts every table.
    if (table && FRootTableClass && !FRootTableClass->IsInstance(table))
        return nullptr;
    return table;
}

void TQelTableNameField::SetValueTable(TQelTable* ATable)
{
    SetStringValue(ATable ? ATable->TableName() : QString());
}

// ---------------------------------------------------------------------------
// TQelTableFormula

TQelTableFormula::TQelTableFormula(TQelFormulaField* AOwner)
    : TQelCustomFormula(AOwner && AOwner->Table() ? AOwner->Table()->DataBase() : nullptr)
    , FOwner(AOwner)
{
}

void TQelTableFormula::SetLinksTable(TQelCustomTable* AValue)
{
    // An unchanged table keeps its links. A new one clears the remembered fields, so a field of
    // the old table stops being read as a link, and then the links are resolved again.
    if (FLinksTable == AValue)
        return;
    FLinksTable = AValue;
    FFieldLinks.clear();
    ResolveLinks();
}

void TQelTableFormula::GetAvailableLinks(QStringList& AList)
{
    TQelCustomFormula::GetAvailableLinks(AList);
    if (!FLinksTable)
        return;
    // The character with code 1 separates the macro, the caption and the description path within
    // each entry.
    const QChar separator(1);
    for (int i = 0; i < FLinksTable->FieldCount(); ++i) {
        TQelField* field = FLinksTable->Fields(i);
        if (!field->Active() || field->Macro().isEmpty() || field->HasOption(foHidden)
            || field->HasOption(foLowLevel))
            continue;
        QString caption = field->Caption() + QLatin1Char('.');
        if (!field->Description().isEmpty())
            caption += QLatin1Char(' ') + field->Description();
        AList.append(field->Macro() + separator + caption + separator + field->MacroDescriptionsPath());
    }
}

void* TQelTableFormula::GetLinkByName(const QString& ALinkName)
{
    if (FLinksTable)
        for (int i = 0; i < FLinksTable->FieldCount(); ++i) {
            TQelField* field = FLinksTable->Fields(i);
            if (field->Macro() != ALinkName)
                continue;
            // A matching macro that is the owner, inactive or unreadable ends the search at once.
            // The inherited lookup then decides, and later fields with the same macro are not
            // tried.
            if (field == FOwner || !field->Active() || !field->UserHasReadAccess())
                break;
            // Remembered so that GetLinkValue can tell its own field links apart from the
            // inherited ones.
            FFieldLinks.insert(field);
            return field;
        }
    return TQelCustomFormula::GetLinkByName(ALinkName);
}

TFormulaValue TQelTableFormula::GetLinkValue(void* ALink)
{
    if (!FFieldLinks.contains(ALink))
        return TQelCustomFormula::GetLinkValue(ALink);
    auto* field = static_cast<TQelField*>(ALink);
    TQelTable* table = field->Table();
    if (!table)
        return VariantToFormulaValue(field->AsFormulaValue());
    // EndRead runs on both the normal path and the exception path, so a throwing AsFormulaValue
    // never leaves the read bracket open.
    table->BeginRead();
    Variant value;
    try {
        value = field->AsFormulaValue();
    } catch (...) {
        table->EndRead();
        throw;
    }
    table->EndRead();
    return VariantToFormulaValue(value);
}

// ---------------------------------------------------------------------------
// TQelFormulaField

void TQelFormulaField::Create()
{
    TQelCustomStringField::Create();
    // The default factory; SetFormulaClass can replace it after creation.
    FFormulaClass = [](TQelFormulaField* AOwner) { return New<TQelTableFormula>(AOwner); };
    if (TTable* store = Store()) {
        // Without a store the column stays null, and GetFormulaObject then always returns nullptr.
        // The column owns the formulas placed in it.
        FFormulaObjects = store->AddObjectColumn();
        FFormulaObjects->SetOwnsObjects(true);
    }
}

void TQelFormulaField::ValueStored(int ARecordIndex)
{
    // A record index outside the column is ignored.
    if (!FFormulaObjects || ARecordIndex < 0 || ARecordIndex >= FFormulaObjects->Count())
        return;
    TItfObject* old = FFormulaObjects->GetValues(ARecordIndex);
    if (!old)
        return;
    // The slot is emptied, so the next GetFormulaObject compiles the record's new text from
    // scratch.
    FFormulaObjects->SetValues(ARecordIndex, nullptr);
    FreeObject(old);
}

TQelTableFormula* TQelFormulaField::GetFormulaObject(TQelCustomTable* ALinksTable)
{
    // With no current record there is no slot to use, so nullptr is returned.
    const int record = CurrentRecord();
    if (!FFormulaObjects || record < 0)
        return nullptr;
    auto* formula = static_cast<TQelTableFormula*>(FFormulaObjects->GetValues(record));
    if (!formula) {
        // The links table is set before the text so that compiling sees the right links. The
        // pointer is released into the column only after both steps, so if either throws,
        // TOwnedPtr still holds the formula.
        TOwnedPtr<TQelTableFormula> created = FFormulaClass(this);
        created->SetLinksTable(ALinksTable);
        created->SetFormula(GetStringValue());
        formula = created.release();
        FFormulaObjects->SetValues(record, formula);
    }
    // An existing formula is also pointed at ALinksTable. SetLinksTable does nothing when the
    // table is the same.
    formula->SetLinksTable(ALinksTable);
    return formula;
}
