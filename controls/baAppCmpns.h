// Application components: file filters and the filter strings of file
// dialogs, the file-open dialog built on them, and the command line as a
// list of items consumed as they are read.
//
// The file dialog is reached through an injectable service
// (SetFileDialogService); without one installed the platform's dialog
// (QFileDialog) is shown. Tests install a scripted one.
//
// Use on the user interface thread.
#pragma once

#include "common/cuTypes.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// File filters

class TFileFilter
{
public:
    QString FileExt = QStringLiteral("txt");
    QString Text;
    bool UseForOpen = true;
    bool UseForSave = true;

    void Assign(const TFileFilter& source);
    // "Text (*.ext)", the extension upper-cased standing for an empty text;
    // without an extension the item's default name "TFileFilter".
    QString GetDisplayName() const;
};

class TFileFilters
{
public:
    TFileFilters() = default;
    TFileFilters(const TFileFilters& source) { Assign(source); }
    TFileFilters& operator=(const TFileFilters& source)
    {
        Assign(source);
        return *this;
    }

    void Assign(const TFileFilters& source);
    TFileFilter& Add();
    TFileFilter& AddFilter(const QString& fileExt, const QString& text);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TFileFilter& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }

    // The dialog filter string "Name (*.a, *.b)|*.a;*.b|...": the filters for
    // an open (else a save) dialog grouped by name (merged by name without
    // regard to case when asked), with "All Files (*.*)|*.*" before or after
    // when asked. defaultExtensions, when given, gets each entry's first
    // extension (an empty line for "All Files").
    QString GetFilterString(bool openDialog, bool mergeFilters, bool allFilesBefore, bool allFilesAfter,
        QStringList* defaultExtensions = nullptr) const;

private:
    std::vector<std::unique_ptr<TFileFilter>> FItems;
};

// A filter string as the entries of a Qt file dialog: "Images (*.jpg *.png)",
// "All Files (*)" (on Linux "*.*" would hide names without a dot).
QStringList FilterStringToQtFilters(const QString& filterString);

// ---------------------------------------------------------------------------
// The file dialog layer

struct TFileDialogRequest
{
    QString Title;
    QStringList Filters; // Qt form, see FilterStringToQtFilters
    QString FileName; // initial name; empty for none
    bool Save = false;
    bool MustExist = true;
    bool Multiple = false;
};

class IFileDialogService
{
public:
    virtual ~IFileDialogService() = default;
    // Shows the dialog; true and the chosen names when the user confirmed.
    virtual bool Execute(const TFileDialogRequest& request, QStringList& chosen) = 0;
};

// Installs a service (not owned; nullptr restores the platform's dialog);
// returns the one installed before.
IFileDialogService* SetFileDialogService(IFileDialogService* service);

// ---------------------------------------------------------------------------
// The open and save dialog

enum TOpenSaveOption { osoOpenNoAllFiles, osoSaveNoAllFiles, osoNoMergeOpenFilters, osoDefaultFilterAll };
using TOpenSaveOptions = TSet<TOpenSaveOption, 4>;

class TOpenSaveDialog
{
public:
    QString Title;
    TOpenSaveOptions Options;
    QString FileName;

    TFileFilters& FileFilters() { return FFileFilters; }
    void SetFileFilters(const TFileFilters& filters) { FFileFilters.Assign(filters); }
    const QStringList& Files() const { return FFiles; }

    // An open dialog (the file must exist) with the title, the filters (merged
    // unless osoNoMergeOpenFilters; "All Files" first with osoDefaultFilterAll,
    // last without it, never with osoOpenNoAllFiles) and FileName as the
    // initial name. On confirmation FileName takes the chosen name.
    bool ExecuteOpen();
    // The same with several names and no initial name; on confirmation Files
    // takes the chosen names and FileName is unchanged.
    bool ExecuteOpenMultiple();
    // A save dialog with the save filters ("All Files" last unless
    // osoSaveNoAllFiles) and FileName as the initial name.
    bool ExecuteSave();

private:
    QStringList OpenFilters() const;

    TFileFilters FFileFilters;
    QStringList FFiles;
};

// ---------------------------------------------------------------------------
// The command line

enum TCommandLineItemKind { clkMask, clkKey, clkParam };
// What a search does on a match: only tell (clmFind), return the value,
// remove the item, or both.
enum TCommandLineFindMode { clmFind = 0, clmValue = 1, clmRemove = 2, clmValueRemove = 3 };

class TCommandLine
{
public:
    // The program's arguments after the program itself, read once.
    TCommandLine();
    explicit TCommandLine(const QStringList& items)
        : FItems(items)
    {
    }

    int Count() const { return static_cast<int>(FItems.size()); }

    // Walks the items from the first for the skip+1-th match: a file mask
    // (clkMask: the item matches the mask in name, without regard to case), a
    // key (the item equals name) or a parameter (the name part of a
    // name=value item equals name; an item without "=" is a name with an
    // empty value). Names compare ignoring the case of ASCII letters only.
    // With clmValue the value takes the whole item (mask) or the value part
    // (parameter, one pair of enclosing double quotes removed); with
    // clmRemove the item is deleted. True when found.
    bool FindItem(TCommandLineItemKind kind, TCommandLineFindMode mode, QString& value, const QString& name,
        int skip = 0);
    // Removes the first item equal to the key; true when there was one.
    bool ExtractKey(const QString& keyName);
    // The value of the first name=value item of that name, which is removed.
    bool ExtractParam(const QString& paramName, QString& paramValue);

private:
    QStringList FItems;
};
