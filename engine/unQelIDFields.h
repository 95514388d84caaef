// The text-valued field base (TQelCustomStringBasedField), the record
// identity field "ID" (TQelIDField) with its hash index, the reference
// fields (TQelRefField: one record identifier, TQelRefsField: a list) and
// the Boolean field (TQelBooleanField).
//
// Null: the empty text is the null value of texts, identifiers and
// references; a Boolean field is never null.
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "engine/unQelField.h"
#include "engine/unQelIDIndex.h"

#include <array>

class TBooleanColumn;
class TCustomStringColumn;
class TIntegerColumn;
class TStringColumn;

// A field whose value is a text, kept in a string column created on the
// first non-empty value (interned with foDuplicatedValues, compared without
// case in searches with foNoCaseSensitive).
class TQelCustomStringBasedField : public TQelField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomStringBasedField"); }

    // The current record's text ("" without a current record).
    QString GetStringValue();
    // Stores the text after PrepareValue; a real change runs ValueStored and
    // ValueChanged.
    void SetStringValue(const QString& AValue);
    // The text at any record ("" without a column).
    QString StringValueAt(int ARecordIndex) const;
    // The first record from AFromIndex holding the text, or -1.
    int IndexOfString(const QString& AValue, int AFromIndex);

    bool GetIsNull() override { return GetStringValue().isEmpty(); }
    void Clear() override { SetStringValue(QString()); }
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

    // Called after a value was stored at a record.
    virtual void ValueStored(int ARecordIndex) { }
    // Normalises a text before it is stored.
    virtual void PrepareValue(QString& AValue) { }

protected:
    TQelCustomStringBasedField() = default;
    // Creates the column when missing.
    TCustomStringColumn* NeedValues();

    TCustomStringColumn* FValues = nullptr;
};

// The record identifier of a table, with a hash index of record rows by
// identifier (engine/unQelIDIndex.h). The index is built by the first
// indexed search and kept up to date by SetValue, DeleteFromIndex and block
// loading; only records with a non-empty identifier are in it. Beside the
// identifiers the field keeps a column of their short hashes (IDHash of the
// first eight code units) for the linear search.
class TQelIDField : public TQelField
{
    friend struct TObjectFactory;

public:
    ~TQelIDField() override;
    QString ClassName() const override { return QStringLiteral("TQelIDField"); }

    // The current record's identifier.
    TID Value();
    void SetValue(const TID& AValue);
    TID ValueAt(int ARecordIndex) const;

    // The row holding AID from AFromIndex on, or -1. With AFromIndex 0 and
    // the index allowed or the table loading, an index look-up giving the
    // lowest such row (the index is built first when needed); otherwise a
    // linear search comparing hashes before texts. A table's last end of
    // loading drops an index it does not allow.
    int IndexOfID(const TID& AID, int AFromIndex);
    // Called before the table deletes row ARecordIndex.
    void DeleteFromIndex(int ARecordIndex);
    // For a row the table deletes later, with others at once: the row
    // leaves the index and its identifier is blanked, so that no search
    // finds it; the other rows keep their places until then.
    void ForgetRow(int ARecordIndex);
    // Called after the table deleted the forgotten rows ARows (ascending,
    // each once) at once: the rows after them move down in the index.
    void RowsDeleted(const std::vector<int>& ARows);
    // Called after the table inserted rows at ARows (ascending, each once:
    // their rows after; their identifiers set later) at once: the rows
    // kept move up in the index, in one walk.
    void RowsInserted(const std::vector<int>& ARows);
    // Drops the index.
    void FreeIndexes();
    bool AllowIndexes() const { return FAllowIndexes; }
    // Switching the index off drops it.
    void SetAllowIndexes(bool AValue);
    bool UseIndexes() const { return FUseIndexes; }

    bool GetIsNull() override { return Value().isEmpty(); }
    void Clear() override { SetValue(TID()); }
    using TQelField::Copy;
    void Copy(TQelCustomDataCell* ASource) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    int IndexOf(const Variant& AValue, int AFromIndex) override;
    void LoadValue(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    bool SameValueAs(int) override { return false; }
    void CopyValueFrom(int) override { }
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;
    void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;
    void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const QStringList& AStrings, QIODevice& AStream) override;

protected:
    TQelIDField() = default;
    void Create() override;
    void BeforeDestruction() override;

private:
    void BuildIndexes();
    // Stores the identifier and its hash at a row, moving the row's index
    // entry from the old identifier to the new one.
    void StoreID(int ARecordIndex, const TID& AValue, uint32_t AHash);
    void RemoveFromIndex(int ARecordIndex);
    int LinearIndexOf(const TID& AID, uint32_t AHash, int AFromIndex) const;

    TStringColumn* FValues = nullptr;
    TIntegerColumn* FHashes = nullptr;
    TIDRowIndex FIndex;
    bool FAllowIndexes = false;
    bool FUseIndexes = false;
};

// The base of the fields holding record identifiers of another table.
class TQelCustomRefField : public TQelCustomStringBasedField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomRefField"); }

    TQelTable* RefTo() const { return FRefTo; }
    // Nothing when ATable is RefTo already; with foLinkToOwnerTable the
    // referenced table lists this field among its sub tables.
    void SetRefTo(TQelTable* ATable);
    TQelTable* OverEmployeeTable() const { return FOverEmployeeTable; }
    TQelTable* FilteringTable() const { return FFilteringTable; }
    const QString& GroupingCaption() const { return FGroupingCaption; }
    void SetGroupingCaption(const QString& AValue) { FGroupingCaption = AValue; }
    // The invited lookup field that shows the referenced record: the first
    // dependent field, or nullptr.
    TQelField* LookupField() const;

    virtual TID GetFirstID() = 0;
    virtual TIDs GetIDs() = 0;
    virtual bool HasID(const TID& AID) = 0;

protected:
    TQelCustomRefField() = default;

    TQelTable* FRefTo = nullptr;
    TQelTable* FOverEmployeeTable = nullptr;
    TQelTable* FFilteringTable = nullptr;
    QString FGroupingCaption;
};

// One record identifier of the referenced table.
class TQelRefField : public TQelCustomRefField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelRefField"); }

    TID Value() { return GetStringValue(); }
    void SetValue(const TID& AID) { SetStringValue(AID); }

    TID GetFirstID() override { return Value(); }
    TIDs GetIDs() override { return IDsFromID(Value()); }
    bool HasID(const TID& AID) override { return Value() == AID; }

protected:
    TQelRefField() = default;
};

// A list of record identifiers, stored as their comma text.
class TQelRefsField : public TQelCustomRefField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelRefsField"); }

    TIDs Value() { return CommaTextToIDs(GetStringValue()); }
    QString ValueStr() { return GetStringValue(); }
    void SetValue(const TIDs& AIDs) { SetStringValue(IDsToCommaText(AIDs)); }

    // Null, one identifier's text, or an array of the texts for two or more.
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant& AValue) override;
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    QString AsSortValue() override { return GetStringValue(); }

    TID GetFirstID() override;
    TIDs GetIDs() override { return Value(); }
    bool HasID(const TID& AID) override { return IDsContains(Value(), AID); }

protected:
    TQelRefsField() = default;
};

// A Boolean value; never null (a record without a value reads False).
class TQelBooleanField : public TQelField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelBooleanField"); }

    bool Value();
    void SetValue(bool AValue);
    bool ValueAt(int ARecordIndex) const;

    bool GetIsNull() override { return false; }
    void Clear() override { SetValue(false); }
    using TQelField::Copy;
    void Copy(TQelCustomDataCell* ASource) override;
    Variant GetAsVariant() override { return Variant(Value()); }
    void SetAsVariant(const Variant& AValue) override;
    // A text is True for "1", "+", "on", "true", "t", "yes", "y" (any case).
    void SetAsOleVariant(const Variant& AValue) override;
    // "+" for True, "" for False.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    // The footer's count of True values.
    QString AsSummaryValue(const Variant& AValue, const TQelDisplayValueOptions& AOptions) override;
    TAlignment GetDefaultAlignment() const override { return taCenter; }
    int IndexOf(const Variant& AValue, int AFromIndex) override;
    void LoadValue(TKnot* AKnot) override;
    void SaveValue(TKnot* AKnot) override;
    bool SameValueAs(int) override { return false; }
    void CopyValueFrom(int) override { }
    void ReadRowValue(QIODevice& AStream, int ATypeCode, const QStringList& AStrings) override;
    void WriteRowValue(
        QIODevice& AStream, QStringList& AStrings, int& ATypeCode, TStringDictionary& AStringIndex) override;
    void ReadColumn(QIODevice& AStream, const QStringList& AStrings, std::vector<Variant>& AValues,
        const std::vector<bool>& ARecordsToLoad) override;
    void WriteColumn(QIODevice& AStream, const std::vector<bool>& ARecordsToSave,
        TStringDictionary& AStringIndex, QStringList& AStrings) override;
    void LoadColumnBlock(int AFirstRecordIndex, int ARecordCount, const std::vector<bool>& ARecordsToLoad,
        const QStringList& AStrings, QIODevice& AStream) override;

protected:
    TQelBooleanField() = default;

private:
    TBooleanColumn* FValues = nullptr;
};
