// The prices field (a tariff kept as its text), and the byte-valued fields:
// the blob field base (TQelCustomBlobField) and the image field.
//
// A blob value is a byte stream; its text form is two upper-case
// hexadecimal digits per byte (empty for no value). A text that is not such
// a form clears the value (with a warning line naming table, field and
// record).
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "engine/unQelStringFields.h"

class TObjectColumn;

// A tariff (the price packet's text).
class TQelPricesField : public TQelCustomStringBasedField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelPricesField"); }

    TPriceFieldMode Mode() const { return FMode; }
    void SetMode(TPriceFieldMode AValue) { FMode = AValue; }
    QString ValueStr() { return GetStringValue(); }
    void SetValueStr(const QString& AValue) { SetStringValue(AValue); }
    TAlignment GetDefaultAlignment() const override { return taRightJustify; }

protected:
    TQelPricesField() = default;

private:
    TPriceFieldMode FMode = pfmDays;
};

class TQelCustomBlobField : public TQelField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomBlobField"); }

    // The current record's bytes (empty when none).
    QByteArray GetAsStream();
    // Non-empty bytes are stored (a change is told also for the same
    // bytes); empty bytes clear a value, and do nothing without one.
    void SetAsStream(const QByteArray& AValue);
    int64_t StreamSize();
    // The text form of a record.
    QString TextAt(int ARecordIndex) const;
    // The bytes of a text form; false for a text that is no such form.
    static bool TryHexToBytes(const QString& AText, QByteArray& ABytes);

    bool GetIsNull() override;
    void Clear() override { SetAsStream(QByteArray()); }
    using TQelField::Copy;
    void Copy(TQelCustomDataCell* ASource) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    int IndexOf(const Variant& AValue, int AFromIndex) override;
    void LoadValue(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    bool SameValueAs(int ARecordIndex) override;
    void CopyValueFrom(int ARecordIndex) override;
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;
    void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;
    void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const QStringList& AStrings, QIODevice& AStream) override;

    // The text setter: the text form's bytes, or a warning and a cleared
    // value for any other text.
    void SetAsText(const QString& AText);

protected:
    TQelCustomBlobField() = default;

private:
    QByteArray BytesAt(int ARecordIndex) const;
    // Stores the bytes at a record without telling anyone.
    void PutBytes(int ARecordIndex, const QByteArray& AValue);

    TObjectColumn* FValues = nullptr;
};

// A picture, kept at most ImageMaxWidth x ImageMaxHeight by the card.
class TQelImageField : public TQelCustomBlobField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelImageField"); }

    int ImageMaxWidth() const { return FImageMaxWidth; }
    int ImageMaxHeight() const { return FImageMaxHeight; }
    void SetImageMaxSize(int AWidth, int AHeight)
    {
        FImageMaxWidth = AWidth;
        FImageMaxHeight = AHeight;
    }

protected:
    TQelImageField() = default;

private:
    int FImageMaxWidth = 0;
    int FImageMaxHeight = 0;
};
