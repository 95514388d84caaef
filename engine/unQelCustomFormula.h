// A formula bound to a database: besides the links of its descendants it
// knows the database's global values as links named "GLOBAL." + name.
//
// The global values are macros of the data model, which lives above the
// engine; the data model reaches this unit through TQelGlobalValuesHooks,
// installed at start-up. Without hooks a formula offers no global values and
// every "GLOBAL." link fails to resolve.
//
// Not thread-safe: formulas and hooks are used on the user interface thread.
#pragma once

#include "common/cuFormula.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TQelDataBase;

// One macro of the database's global values, as the data model lists it.
struct TQelGlobalValueInfo
{
    QString Name;
    QString Description;
    // Group path; levels separated by the character of code 1.
    QString DescriptionsPath;
    bool Deprecated = false;
    // The macro carries a value object (rows, pictures) instead of a text.
    bool HasValueObject = false;
};

// A set of the database's global values with their texts fixed when it was
// made (the macros of the general target in plain-values mode, no own company).
class IQelGlobalValues
{
public:
    virtual ~IQelGlobalValues() = default;
    // The macro of that name (case-sensitive), or nullptr. Owned by the set.
    virtual void* Find(const QString& name) = 0;
    // True when link is a macro of this set; its value text is then in text.
    virtual bool MacroValueText(void* link, QString& text) = 0;
};

// What the data model installs for the formulas of the engine.
struct TQelGlobalValuesHooks
{
    // Every macro of a set made for the general target in define mode with
    // no own company, in order.
    std::function<QList<TQelGlobalValueInfo>(TQelDataBase* dataBase)> ListGlobalValues;
    // A new set of global values for the database (plain values mode).
    std::function<std::unique_ptr<IQelGlobalValues>(TQelDataBase* dataBase)> CreateGlobalValues;
};

// Installs the hooks; empty hooks remove them.
void SetQelGlobalValuesHooks(TQelGlobalValuesHooks hooks);
const TQelGlobalValuesHooks& QelGlobalValuesHooks();

class TQelCustomFormula : public TCustomFormula
{
public:
    // CreateEx: keeps the database (not owned).
    explicit TQelCustomFormula(TQelDataBase* dataBase)
        : FDataBase(dataBase)
    {
    }
    QString ClassName() const override { return QStringLiteral("TQelCustomFormula"); }

    TQelDataBase* DataBase() const { return FDataBase; }

    // The inherited entries, then "GLOBAL." + name, code 1, description,
    // code 1, group path for each global value that is not deprecated and
    // has no value object.
    void GetAvailableLinks(QStringList& list) override;
    // "GLOBAL." + name (case-sensitive prefix): the macro of that name in
    // the global values, made on the first such link and kept until the
    // formula is freed; other names go to the inherited lookup.
    void* GetLinkByName(const QString& linkName) override;
    // A macro's value text as a text value; other links as inherited.
    TFormulaValue GetLinkValue(void* link) override;

private:
    TQelDataBase* FDataBase = nullptr;
    std::unique_ptr<IQelGlobalValues> FGlobalValues;
};
