// The text fields: the text field base (TQelCustomStringField) with the
// editing transformations, the one-line text field with its length limit
// and predefined values (TQelStringField), the memo (TQelMemoField), the
// phone number (TQelPhoneField), the name of a table of the database
// (TQelTableNameField) and the formula text with one compiled formula per
// record (TQelFormulaField, TQelTableFormula).
//
// Values are stored by TQelCustomStringBasedField: the empty text is null,
// the column is created by the first non-empty text.
//
// Not thread-safe: fields are used on the user interface thread only.
#pragma once

#include "engine/unQelCustomFormula.h"
#include "engine/unQelIDFields.h"

#include <QSet>
#include <functional>
#include <memory>

struct TNodeClass;
class TObjectColumn;
class TQelDataBase;
class TQelFormulaField;

// The database's table of a name (the database folder installs it);
// without it no table is found.
using TQelTableByNameHook = std::function<TQelTable*(TQelDataBase* ADataBase, const QString& ATableName)>;
void SetQelTableByNameHook(TQelTableByNameHook AHook);
TQelTable* QelTableByName(TQelDataBase* ADataBase, const QString& ATableName);

// The text field base.
class TQelCustomStringField : public TQelCustomStringBasedField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelCustomStringField"); }

    QString Value() { return GetStringValue(); }
    void SetValue(const QString& AValue) { SetStringValue(AValue); }

    // The value; with foPassword as many "*" as the password has.
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    // A field of a user-data cell shows its display text; others as the base.
    Variant GetAsDisplayVariant() override;
    // The text through TransformEditingString (the editors' way in).
    void SetAsDisplayVariant(const Variant& AValue) override;
    // In this order, as the options say: upper case, lower case (the
    // user's locale), leading blanks removed, trailing blanks removed,
    // double blanks collapsed until none is left, every blank removed.
    QString TransformEditingString(const QString& AValue) const;

protected:
    TQelCustomStringField() = default;
};

// One line of text.
class TQelStringField : public TQelCustomStringField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelStringField"); }

    // The longest text the field takes; zero sets no limit.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int AValue) { FMaxLength = AValue; }
    // The choices the editors offer; nullptr until the first one.
    const QStringList* PredefinedValues() const { return FPredefinedValues.get(); }
    void AddPredefinedValue(const QString& AValue);
    void ClearPredefinedValues() { FPredefinedValues.reset(); }

    // Cuts a text longer than MaxLength (never inside a surrogate pair).
    void PrepareValue(QString& AValue) override;

protected:
    TQelStringField() = default;

private:
    int FMaxLength = 0;
    std::unique_ptr<QStringList> FPredefinedValues;
};

// Several lines of text.
class TQelMemoField : public TQelCustomStringField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelMemoField"); }

protected:
    TQelMemoField() = default;
};

// A phone number.
class TQelPhoneField : public TQelCustomStringField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelPhoneField"); }

    // The field that says the number is complete and is shown as stored.
    TQelBooleanField* FullSpecifiedField() const { return FFullSpecifiedField; }
    void SetFullSpecifiedField(TQelBooleanField* AValue) { FFullSpecifiedField = AValue; }

    // The stored text; with a full-specified field holding False, formatted
    // as "+7 XXX XXX-XX-XX".
    QString AsDisplayText(const TQelDisplayValueOptions& AOptions = TQelDisplayValueOptions()) override;
    // Digits and "+" of the display text; "8" and ten digits become "+7...".
    QString AsStrongPhoneNumber();

protected:
    TQelPhoneField() = default;

private:
    TQelBooleanField* FFullSpecifiedField = nullptr;
};

// The name of a table of the database.
class TQelTableNameField : public TQelCustomStringField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelTableNameField"); }

    // The class the named tables descend from; nullptr: any table.
    const TNodeClass* RootTableClass() const { return FRootTableClass; }
    void SetRootTableClass(const TNodeClass* AValue) { FRootTableClass = AValue; }
    // The database's table of the stored name, nullptr when there is none
    // or it is not of the root class.
    TQelTable* ValueTable();
    // nullptr clears, a table stores its name.
    void SetValueTable(TQelTable* ATable);

protected:
    TQelTableNameField() = default;

private:
    const TNodeClass* FRootTableClass = nullptr;
};

// The compiled formula of one record of a formula field. Its links are the
// fields of the links table (by macro) besides the database's global values.
class TQelTableFormula : public TQelCustomFormula
{
public:
    // Remembers the field; the database is the field's table's.
    explicit TQelTableFormula(TQelFormulaField* AOwner);
    QString ClassName() const override { return QStringLiteral("TQelTableFormula"); }

    TQelFormulaField* Owner() const { return FOwner; }
    TQelCustomTable* LinksTable() const { return FLinksTable; }
    // A change resolves the links again.
    void SetLinksTable(TQelCustomTable* AValue);

    // The inherited links, then each field of the links table that is
    // active, has a macro and is neither hidden nor low-level: macro, #1,
    // caption + "." (+ " " + description), #1, the field's description path.
    void GetAvailableLinks(QStringList& AList) override;
    // The links table's field of that macro unless it is the formula's own
    // field, inactive or not readable; else the inherited lookup.
    void* GetLinkByName(const QString& ALinkName) override;
    // A field's AsFormulaValue, read inside its table's read bracket.
    TFormulaValue GetLinkValue(void* ALink) override;

private:
    TQelFormulaField* FOwner = nullptr;
    TQelCustomTable* FLinksTable = nullptr;
    QSet<void*> FFieldLinks;
};

using TQelTableFormulaClass = std::function<TOwnedPtr<TQelTableFormula>(TQelFormulaField* AOwner)>;
// Answers the links table of a formula from the values of the fields it
// depends on (LinksTableDependentOnFields), in that order.
using TQelFormulaFieldGetLinksTableProc
    = std::function<TQelCustomTable*(const std::vector<Variant>& AValues)>;

// A formula text per record with its compiled formula.
class TQelFormulaField : public TQelCustomStringField
{
    friend struct TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TQelFormulaField"); }

    TQelCustomTable* LinksTable() const { return FLinksTable; }
    void SetLinksTable(TQelCustomTable* AValue) { FLinksTable = AValue; }
    // Makes the compiled formulas; TQelTableFormula after creation.
    const TQelTableFormulaClass& FormulaClass() const { return FFormulaClass; }
    void SetFormulaClass(TQelTableFormulaClass AValue) { FFormulaClass = std::move(AValue); }
    const std::vector<TQelField*>& LinksTableDependentOnFields() const
    {
        return FLinksTableDependentOnFields;
    }
    const TQelFormulaFieldGetLinksTableProc& OnGetLinksTable() const { return FOnGetLinksTable; }
    // The fields whose values choose the links table, and the procedure
    // that chooses it (a record card follows them while editing).
    void SetLinksTableDependentOnFields(std::vector<TQelField*> AFields)
    {
        FLinksTableDependentOnFields = std::move(AFields);
    }
    void SetOnGetLinksTable(TQelFormulaFieldGetLinksTableProc AProc) { FOnGetLinksTable = std::move(AProc); }

    // The current record's compiled formula (compiled when missing) with
    // ALinksTable as its links table.
    TQelTableFormula* GetFormulaObject(TQelCustomTable* ALinksTable);
    TQelTableFormula* GetFormulaObject() { return GetFormulaObject(FLinksTable); }

    // The text of the record changed: its compiled formula is freed.
    void ValueStored(int ARecordIndex) override;

protected:
    TQelFormulaField() = default;
    void Create() override;

private:
    TQelCustomTable* FLinksTable = nullptr;
    TQelTableFormulaClass FFormulaClass;
    TObjectColumn* FFormulaObjects = nullptr;
    std::vector<TQelField*> FLinksTableDependentOnFields;
    TQelFormulaFieldGetLinksTableProc FOnGetLinksTable;
};
