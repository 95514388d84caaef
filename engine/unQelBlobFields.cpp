/*
 * Keeps the bytes of a blob field as one owned object per record in an object column of the store;
 * the column is created on the first non-empty write, and an empty value is kept as no object.
 * Text, variant, knot, row and column forms all carry the bytes as uppercase hex through SetAsText
 * or TextAt, so an invalid hex text is logged and stored as empty. Writes to the current record
 * pass through ValueChanging and ValueChanged, while PutBytes and BytesAt work on a record index
 * directly.
 */
#include "engine/unQelBlobFields.h"

#include "common/cuKnot.h"
#include "common/cuLog.h"
#include "engine/cuSerialize.h"
#include "engine/cuTable.h"
#include "engine/unQelTable.h"

#include <QBuffer>

namespace {

// The bytes of one record, owned by the blob column.
class TQelBlobValue : public TItfObject
{
public:
    TQelBlobValue() = default;
    QString ClassName() const override { return QStringLiteral("TQelBlobValue"); }
    QByteArray Bytes;
};

// Two uppercase hex characters per byte, e.g. bytes 0x0A 0xFF give "0AFF"; empty bytes give an
// empty string.
QString BytesToHex(const QByteArray& ABytes)
{
    return QString::fromLatin1(ABytes.toHex().toUpper());
}

} // namespace

// ---------------------------------------------------------------------------
// TQelCustomBlobField

bool TQelCustomBlobField::TryHexToBytes(const QString& AText, QByteArray& ABytes)
{
    ABytes.clear();
    // An odd length fails at once: "ABC" is rejected, while "0aFF" gives the two bytes 0x0A and
    // 0xFF.
    if (AText.size() % 2 != 0)
        return false;
    // Non-ASCII characters are mapped to 'x', so isxdigit only ever gets an ASCII code and rejects
    // them.
    for (QChar c : AText)
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 'x'))
            return false;
    ABytes = QByteArray::fromHex(AText.toLatin1());
    return true;
}

QByteArray TQelCustomBlobField::BytesAt(int ARecordIndex) const
{
    // With no column yet, every record reads as empty.
    if (!FValues || ARecordIndex < 0 || ARecordIndex >= FValues->Count())
        return QByteArray();
    auto* value = static_cast<TQelBlobValue*>(FValues->GetValues(ARecordIndex));
    return value ? value->Bytes : QByteArray();
}

QString TQelCustomBlobField::TextAt(int ARecordIndex) const
{
    return BytesToHex(BytesAt(ARecordIndex));
}

void TQelCustomBlobField::PutBytes(int ARecordIndex, const QByteArray& AValue)
{
    // Writing empty bytes into a field that has no column changes nothing, and no column is
    // created for it.
    if (!FValues) {
        if (AValue.isEmpty())
            return;
        FValues = Store()->AddObjectColumn();
        FValues->SetOwnsObjects(true);
    }
    // The previous object is read before its slot is replaced and freed only after the new value
    // is in place.
    TItfObject* old = FValues->GetValues(ARecordIndex);
    if (AValue.isEmpty()) {
        FValues->SetValues(ARecordIndex, nullptr);
    } else {
        TOwnedPtr<TQelBlobValue> value = New<TQelBlobValue>();
        value->Bytes = AValue;
        FValues->SetValues(ARecordIndex, value.release());
    }
    FreeObject(old);
}

QByteArray TQelCustomBlobField::GetAsStream()
{
    BeforeValueAccess();
    return BytesAt(CurrentRecord());
}

void TQelCustomBlobField::SetAsStream(const QByteArray& AValue)
{
    if (!ValueChanging())
        return;
    const int record = CurrentRecord();
    // Clearing a value that is already empty skips PutBytes and ValueChanged.
    if (AValue.isEmpty() && BytesAt(record).isEmpty())
        return;
    PutBytes(record, AValue);
    ValueChanged();
}

int64_t TQelCustomBlobField::StreamSize()
{
    return GetAsStream().size();
}

void TQelCustomBlobField::SetAsText(const QString& AText)
{
    QByteArray bytes;
    // An empty text clears the value without a warning; an invalid one is logged with the current
    // record and also clears it.
    if (!AText.isEmpty() && !TryHexToBytes(AText, bytes)) {
        WriteLogWarning(LogPrefix() + QStringLiteral(".SetAsText invalid value in record ")
            + QString::number(CurrentRecord()));
        bytes.clear();
    }
    SetAsStream(bytes);
}

bool TQelCustomBlobField::GetIsNull()
{
    return GetAsStream().isEmpty();
}

void TQelCustomBlobField::Copy(TQelCustomDataCell* ASource)
{
    auto* source = dynamic_cast<TQelCustomBlobField*>(ASource);
    // A source of exactly the same class is copied through its hex text; any other source goes to
    // the base copy.
    if (source && typeid(*source) == typeid(*this))
        SetAsText(BytesToHex(source->GetAsStream()));
    else
        TQelField::Copy(ASource);
}

Variant TQelCustomBlobField::GetAsVariant()
{
    const QByteArray bytes = GetAsStream();
    return bytes.isEmpty() ? Variant::Null() : Variant(BytesToHex(bytes));
}

void TQelCustomBlobField::SetAsVariant(const Variant& AValue)
{
    SetAsText(AValue.ToFileText());
}

int TQelCustomBlobField::IndexOf(const Variant& AValue, int AFromIndex)
{
    BeforeAllValuesAccess();
    // A match is possible only when there is no column and AValue is empty: every record is then
    // empty, so the first match is max(AFromIndex, 0), e.g. AFromIndex -3 gives 0.
    if (FValues || RecordCount() == 0 || !AValue.ToFileText().isEmpty() || AFromIndex >= RecordCount())
        return -1;
    return std::max(AFromIndex, 0);
}

void TQelCustomBlobField::LoadValue(TKnot* AKnot)
{
    SetAsText(AKnot->ReadStr(FFieldName));
}

void TQelCustomBlobField::SaveValue(TKnot* AKnot)
{
    QByteArray bytes = GetAsStream();
    // An empty value is written as an empty string; a non-empty one is written as a stream of the
    // raw bytes.
    if (bytes.isEmpty()) {
        AKnot->WriteStr(FFieldName, QString());
        return;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    AKnot->WriteStream(FFieldName, buffer);
}

bool TQelCustomBlobField::SameValueAs(int ARecordIndex)
{
    return GetAsStream() == BytesAt(ARecordIndex);
}

void TQelCustomBlobField::CopyValueFrom(int ARecordIndex)
{
    SetAsText(TextAt(ARecordIndex));
}

void TQelCustomBlobField::ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings)
{
    SetAsText(ReadIndexedString(AStream, ATypeCode, AStrings));
}

void TQelCustomBlobField::WriteRowValue(
    QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex)
{
    WriteIndexedString(AStream, BytesToHex(GetAsStream()), AStrings, ATypeCode, AStringIndex);
}

void TQelCustomBlobField::ReadColumn(QIODevice& AStream, const QStringList& AStrings,
    std::vector<Variant>& AValues, const std::vector<bool>& ARecordsToLoad)
{
    TextsToVariants(ReadIndexedStringColumn(AStream, AStrings), ARecordsToLoad, AValues);
}

void TQelCustomBlobField::WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
    TStringDictionary& AStringIndex, QStringList& AStrings)
{
    // Each record chosen for saving is turned into its hex text.
    const std::vector<QString> texts
        = TextsToSave(ARecordsToSave, [this](int ARecord) { return TextAt(ARecord); });
    WriteIndexedStringColumn(AStream, texts, AStrings, AStringIndex);
}

void TQelCustomBlobField::LoadColumnBlock(int AFirstRecordIndex, int ARecordCount,
    const std::vector<bool>& ARecordsToLoad, const QStringList& AStrings, QIODevice& AStream)
{
    StoreTextBlock(AFirstRecordIndex, ARecordCount, ARecordsToLoad,
        ReadIndexedStringColumn(AStream, AStrings), [this](int ARecord, const QString& AText) {
            QByteArray bytes;
            // An invalid text is logged with its record index and stored as empty; PutBytes writes
            // directly, without ValueChanging or ValueChanged.
            if (!AText.isEmpty() && !TryHexToBytes(AText, bytes))
                WriteLogWarning(LogPrefix() + QStringLiteral(".LoadColumnBlock invalid value in record ")
                    + QString::number(ARecord));
            PutBytes(ARecord, bytes);
        });
}
