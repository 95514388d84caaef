// Macros: named text values that document templates use as {NAME} and
// formulas as "GLOBAL." links. A TMacros set holds its macros in the order
// they were added; names are built from nested levels (prefixes), and in
// define mode the descriptions and group paths are built from the levels
// too. A macro bound to a field reads its record once, lazily, on its first
// Value. CreateEx starts a set with the standard macros (database, dates,
// own organisation, current user). ProcessConditions resolves the
// {ЕСЛИ(...)} ... {ИНАЧЕ} ... {КОНЕЦЕСЛИ} blocks of a document.
//
// Ownership: a set owns its macros, a macro its value object; tables and
// fields a macro refers to are not owned.
//
// Not thread-safe: sets are built and used on the user interface thread.
#pragma once

#include "common/cuFormula.h"
#include "common/cuNode.h"
#include "common/cuTypes.h"
#include "engine/unQelCustomFormula.h"
#include "engine/unQelIDs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TQelDataBase;
class TQelField;
class TQelTable;
class TMacro;
class TMacros;

enum TMacroOption {
    moDeprecated, // an old duplicate name kept for old templates
    moCurrToText, // a currency field's amount in words
    moTimeHours, // only the hours of a time field, two digits
    moTimeMinutes, // only the minutes, two digits
};
using TMacroOptions = TSet<TMacroOption, 8>;

// The kind of output a set is filled for (passed on to the tables).
enum TMacrosTarget { mtGeneral, mtDefine, mtHTML, mtWord, mtExcel };

// mfmDefine: names and descriptions only, every value is CustomEmptyValue;
// mfmPlainValues and mfmAll: values are taken, descriptions stay empty.
enum TMacrosFillMode { mfmDefine, mfmPlainValues, mfmAll };

// Formatting rules a row set hands to the spreadsheet writer for summary
// cells; declared here, applied by the writer.
enum TMacroCellMergeMode { mcrmmNone, mcrmmUseFarText, mcrmmUseThisText, mcrmmUnionTexts };
struct TMacroCellRule
{
    QString Cell;
    TColor BackColor = clNone;
    bool AlignLeft = false;
    bool AlignCenter = false;
    bool AlignRight = false;
    TColor FontColor = clNone;
    int FontSize = 0;
    int FontSizeInc = 0;
    // Font styles to add: 1 bold, 2 italic, 4 underline, 8 strike-out.
    int AddFontStyle = 0;
    TMacroCellMergeMode MergeMode = mcrmmNone;
    QString FarCell;
};
using TMacroCellRules = std::vector<TMacroCellRule>;

// An object value of a macro (a set of rows); owned by its macro.
class TMacroValueObject
{
public:
    virtual ~TMacroValueObject() = default;
    TMacro* Owner() const { return FOwner; }

protected:
    friend class TMacro;
    TMacro* FOwner = nullptr;
};

// A set of table rows given to a document as one macro. The base has no
// rows; it is the contract for row sets.
class TMacroRows : public TMacroValueObject
{
public:
    int Index() const { return FIndex; }

    // Called by the document writer before it reads a column sum, and with
    // the cell rules after it. Nothing here.
    virtual void BeforeGetSumm() { }
    virtual void AfterGetSumm(TMacroCellRules& /*ARules*/) { }
    virtual bool CanSumm(const QString& /*AFieldName*/) { return false; }
    virtual bool Eof() { return true; }
    virtual void First() { FIndex = 0; }
    // Appends the columns "#" ("Номер строки") and "#+1" ("Номер строки,
    // увеличенный на 1"); the captions only when ACaptions is given.
    virtual void GetFieldNames(QStringList& AFieldNames, QStringList* ACaptions);
    virtual QString GetSumm(const QString& /*AFieldName*/) { return QString(); }
    // "#": Index + 1; "#+1": Index + 2; anything else empty.
    virtual QString GetValue(const QString& AFieldName);
    virtual QString GetValueEx(int /*ADestColIndex*/, int /*ADestRowIndex*/, const QString& AFieldName)
    {
        return GetValue(AFieldName);
    }
    virtual void Next() { ++FIndex; }

    // First, then Next until Eof, counting.
    int GetRowCount();

protected:
    int FIndex = 0;
};

// A picture given to a document as one macro: the value is the picture
// file's name (empty: the placeholder is removed).
class TMacroPicture : public TMacroValueObject
{
public:
    explicit TMacroPicture(const QString& AFileName)
        : FFileName(AFileName)
    {
    }
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};

// Gives the value of a macro for its located record when it has no field.
using TMacroRecordValueProc = std::function<QString(TQelTable* ATable)>;

class TMacro : public TNode
{
    friend struct ::TObjectFactory;
    friend class TMacros;

public:
    ~TMacro() override;
    QString ClassName() const override { return QStringLiteral("TMacro"); }

    const QString& Name() const { return FName; }
    const QString& Description() const { return FDescription; }
    const QString& DescriptionsPath() const { return FDescriptionsPath; }
    const TMacroOptions& Options() const { return FOptions; }
    // The stored value as it is (no record read).
    const QString& ValueStr() const { return FValue; }
    // The value; a macro bound to a record reads it on the first call (in
    // a read section of its table) and keeps it. A failure is logged with
    // the tag "MacroItem.GetValue <name>" and passes on.
    QString Value();
    TMacroValueObject* ValueObject() const { return FValueObject.get(); }
    // Takes AValue (the macro then owns it) and hands a previous object back
    // to the caller, detached; nullptr when there was none.
    std::unique_ptr<TMacroValueObject> SetValueObject(std::unique_ptr<TMacroValueObject> AValue);
    // "{" + Name + "}".
    QString MacroName() const { return QStringLiteral("{") + FName + QStringLiteral("}"); }

    // A value taken from a record by callback (no field): the table, the
    // record and the callback; read on the first Value.
    void SetRecordValue(TQelTable* ATable, const TID& ARecord, TMacroRecordValueProc AProc);

protected:
    TMacro() = default;

private:
    TMacros* Macros() const;

    QString FName;
    QString FDescription;
    QString FDescriptionsPath;
    QString FValue;
    std::unique_ptr<TMacroValueObject> FValueObject;
    TQelTable* FRecordTable = nullptr;
    TQelField* FRecordField = nullptr;
    TID FRecord;
    TMacroRecordValueProc FRecordValueProc;
    TMacroOptions FOptions;
};

// Callbacks of ProcessConditions over the document's text, positions from 0.
// The first occurrence of AText at or after AFromPos; negative when none.
using TMacrosConditionsFindTextProc = std::function<int(int AFromPos, const QString& AText)>;
// The text from AFrom up to, not including, ATo.
using TMacrosConditionsGetTextProc = std::function<QString(int AFrom, int ATo)>;
// Removes the text from AFrom up to, not including, ATo.
using TMacrosConditionsDeleteTextProc = std::function<void(int AFrom, int ATo)>;

class TMacros : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TMacros"); }

    // An empty set.
    static TOwnedPtr<TMacros> CreateEmpty(
        TMacrosTarget ATarget, TMacrosFillMode AFillMode, bool AFieldNamesForMacroRows = false);
    // A set with the standard macros: database, today, yesterday and
    // tomorrow, the own organisation ("OWN", "OWN."), the current user
    // ("USER", "USER."). AOwnCompany: the own company to describe; empty
    // for the user's or the default one.
    static TOwnedPtr<TMacros> CreateEx(TQelDataBase* ADataBase, TMacrosTarget ATarget,
        TMacrosFillMode AFillMode, const TID& AOwnCompany = TID());
    // The same for a set of a derived class T.
    template <class T>
    static TOwnedPtr<T> CreateExOf(TQelDataBase* ADataBase, TMacrosTarget ATarget, TMacrosFillMode AFillMode,
        const TID& AOwnCompany = TID())
    {
        TOwnedPtr<T> result = New<T>();
        result->FillStandard(ADataBase, ATarget, AFillMode, AOwnCompany);
        return result;
    }

    TMacrosTarget Target() const { return FTarget; }
    TMacrosFillMode FillMode() const { return FFillMode; }
    bool FieldNamesForMacroRows() const { return FFieldNamesForMacroRows; }
    const QString& CustomEmptyValue() const { return FCustomEmptyValue; }
    void SetCustomEmptyValue(const QString& AValue) { FCustomEmptyValue = AValue; }

    int Count() const;
    // The macros in the order of adding.
    TMacro* Items(int AIndex) const;

    // Push and pop a level; levels close in reverse order of opening.
    void BeginLevel(
        const QString& APrefix, const QString& ADescription = QString(), const TMacroOptions& AOptions = {});
    void EndLevel();

    // A macro with a fixed value (CustomEmptyValue in define mode).
    TMacro* Add(const QString& AName, const QString& AValue, const QString& ADescription = QString(),
        const TMacroOptions& AOptions = {}, const QString& ADescriptionsPath = QString());
    // A macro with a value object (owned by the macro), set before the
    // macro joins the set.
    TMacro* AddObject(const QString& AName, std::unique_ptr<TMacroValueObject> AObject,
        const QString& ADescription = QString());
    // A macro bound to AField of the current record of the field's table,
    // named after the field's macro (or AName).
    TMacro* AddCur(TQelField* AField, const TMacroOptions& AOptions = {});
    TMacro* AddCur(const QString& AName, TQelField* AField, const TMacroOptions& AOptions = {});
    // Twelve macros of a date: APrefix + part + ASuffix (see the cpp).
    void AddDate(const QString& APrefix, const QString& ASuffix, TDateTime ADate, const QString& ADescription,
        const TMacroOptions& AOptions = {}, bool AAddDateStr = true);
    // The first macro named exactly AName (case-sensitive), or nullptr.
    TMacro* Find(const QString& AName) const;

    // Whether the formula AFormula over this set's macros holds. Parse and
    // link errors and EFormula are logged and give False; any other error
    // is logged and passes on.
    bool IsTrueCondition(const QString& AFormula);
    // Resolves at most 16 conditional blocks of a document.
    void ProcessConditions(const TMacrosConditionsFindTextProc& AFindTextProc,
        const TMacrosConditionsGetTextProc& AGetTextProc,
        const TMacrosConditionsDeleteTextProc& ADeleteTextProc);

protected:
    TMacros() = default;

    // Target and fill mode, then the standard macros of CreateEx.
    void FillStandard(
        TQelDataBase* ADataBase, TMacrosTarget ATarget, TMacrosFillMode AFillMode, const TID& AOwnCompany);

private:
    // The common step of adding: the name with the level prefixes, in
    // define mode the description and path with the level texts, the
    // options united with the levels'; ASetUp gives the values before the
    // macro joins the set (listeners of the set see it whole).
    TMacro* NewMacro(const QString& AName, const QString& ADescription, const TMacroOptions& AOptions,
        const QString& ADescriptionsPath, const std::function<void(TMacro*)>& ASetUp = {});
    void AddOwnCompany(TQelDataBase* ADataBase, const TID& AOwnCompany);
    void AddUser(TQelDataBase* ADataBase);

    TMacrosTarget FTarget = mtGeneral;
    TMacrosFillMode FFillMode = mfmAll;
    bool FFieldNamesForMacroRows = false;
    QStringList FLevelPrefixes;
    QStringList FLevelDescriptions;
    std::vector<TMacroOptions> FLevelOptions;
    QString FCustomEmptyValue;
};

// A formula whose links are the macros of a set (not owned).
class TQelMacrosFormula : public TCustomFormula
{
public:
    explicit TQelMacrosFormula(TMacros* AMacros)
        : FMacros(AMacros)
    {
    }
    QString ClassName() const override { return QStringLiteral("TQelMacrosFormula"); }
    // TMacros::Find of the name.
    void* GetLinkByName(const QString& ALinkName) override;
    // Empty for a macro with a value object or an empty value; else the
    // value as text.
    TFormulaValue GetLinkValue(void* ALink) override;

private:
    TMacros* FMacros;
};

// Makes the "GLOBAL." links of the database formulas use the macros of
// CreateEx (installed at start-up; tests install it themselves).
void InstallMacrosGlobalValues();
