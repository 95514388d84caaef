// The registry of program modules: optional areas of the program
// (organisations among the clients, foreign guests, several own companies,
// ...) that a database switches on or off as a whole. The registry names
// and describes the module codes; it never decides availability (fields
// and tables do that through their module rules against the database's
// enabled modules).
//
// The one registry of the process (ModuleDescriptors) is filled by one
// explicit, ordered call while the program starts (RegisterModelModules)
// and is not changed afterwards.
//
// Not thread-safe: filled and read on the user interface thread.
#pragma once

#include "common/cuTypes.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct TQelTableSlot;

enum TModuleOption {
    moRecommended, // part of the "Recommended" choice of a new database
    moDeprecatedModule, // serves only old databases
    moCustom, // made for one customer
};
using TModuleOptions = TSet<TModuleOption, 8>;

// Whether data that needs the module exists in the open database.
using TModuleCheckReallyUsedProc = std::function<bool()>;

// One registered module; read-only.
class TModuleDescriptor
{
public:
    TModuleDescriptor(int AOwnerCode, int ACode, int ASortWeight, int AImageIndex, const QString& ACaption,
        const QString& ADescription, const QString& ALink, const TModuleOptions& AOptions,
        const TQelTableSlot* ACheckReallyUsedTable, TModuleCheckReallyUsedProc ACheckReallyUsedProc);

    // The module under which this one is listed; 0 for the program's own.
    int OwnerCode() const { return FOwnerCode; }
    // Unique among the registered modules; kept in enabled-module lists.
    int Code() const { return FCode; }
    // Display order (ascending).
    int SortWeight() const { return FSortWeight; }
    // In the shell's 24-pixel image list.
    int ImageIndex() const { return FImageIndex; }
    const QString& Caption() const { return FCaption; }
    const QString& Description() const { return FDescription; }
    // The address of the module's help page.
    const QString& Link() const { return FLink; }
    const TModuleOptions& Options() const { return FOptions; }
    // The table (slot of the open database) whose records show the module
    // is in use; nullptr when none.
    const TQelTableSlot* CheckReallyUsedTable() const { return FCheckReallyUsedTable; }
    // Empty when none.
    const TModuleCheckReallyUsedProc& CheckReallyUsedProc() const { return FCheckReallyUsedProc; }
    // Modules this one needs; empty for every registered module.
    const QList<int>& NeededModules() const { return FNeededModules; }

private:
    int FOwnerCode;
    int FCode;
    int FSortWeight;
    int FImageIndex;
    QString FCaption;
    QString FDescription;
    QString FLink;
    TModuleOptions FOptions;
    const TQelTableSlot* FCheckReallyUsedTable;
    TModuleCheckReallyUsedProc FCheckReallyUsedProc;
    QList<int> FNeededModules;
};

// The ordered list of descriptors: sorted by SortWeight, equal weights in
// registration order. Owns the descriptors.
class TModuleDescriptors
{
public:
    // Creates a descriptor and inserts it after every descriptor of lower
    // or equal weight; returns it (owned by the registry). ALink is a help
    // page word, stored as that page's help address (HelpPageURL); an empty
    // word stores the help root address.
    TModuleDescriptor* Add(int AOwnerCode, int ACode, int ASortWeight, int AImageIndex,
        const QString& ACaption, const QString& ADescription, const QString& ALink,
        const TModuleOptions& AOptions, const TQelTableSlot* ACheckReallyUsedTable = nullptr,
        TModuleCheckReallyUsedProc ACheckReallyUsedProc = nullptr);
    int Count() const { return int(FItems.size()); }
    // The descriptor at a list position (0-based); a position out of range
    // raises ERangeError "List index out of bounds (<i>)".
    TModuleDescriptor* GetItems(int AIndex) const;
    // The first descriptor whose caption equals the text (case-sensitive);
    // else one of a module of this library whose caption in the other
    // language of the interface is the text; -1 when none.
    int IndexOfModuleByCaption(const QString& AModuleCaption) const;
    // The first descriptor with the code; -1 when none.
    int IndexOfModuleByCode(int ACode) const;
    // That descriptor, or nullptr.
    TModuleDescriptor* ItemByCode(int ACode) const;

private:
    std::vector<std::unique_ptr<TModuleDescriptor>> FItems;
};

// The registry of the process, created on first call.
TModuleDescriptors& ModuleDescriptors();

// The codes of a module list text (the database's general value "1007"):
// "Recommended" (case-sensitive) gives the codes of the descriptors with
// moRecommended in list order; any other text is read as comma text (items
// separated by commas or blanks, double quotes grouping an item), an item
// that is not a whole number counting as 0; the empty text gives none.
QList<int> ModuleCodesFromText(
    const QString& AText, const TModuleDescriptors& ADescriptors = ModuleDescriptors());

// Registers the program's modules in start-up order: the clients' four
// (clients, companypersons, foreign, passportscanner), then
// documentlimitswatch, then owncompanies.
void RegisterModelModules(TModuleDescriptors& ADescriptors = ModuleDescriptors());

// The in-use tests of the organisations and foreign-guests modules: some
// client of the session's database is an organisation (resp. foreign).
// False without an open database or without its clients table.
bool CompanyPersonsReallyUsed();
bool ForeignPersonsReallyUsed();
