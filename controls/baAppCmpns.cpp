/*
 * Builds file dialog filters from a list of extensions, runs the open and save dialogs through a
 * replaceable service, and finds switches and name-value items on the command line.
 * GetFilterString yields one string of display names and masks, alternating and separated by '|';
 * FilterStringToQtFilters turns it into Qt's name filters. TOpenSaveDialog chains the two and
 * hands the request to ExecuteFileDialog, which uses the installed service or, when none is set,
 * Qt's own dialog. TCommandLine works on a copy of the arguments without the program name and
 * removes the items it extracts.
 */
#include "controls/baAppCmpns.h"

#include "common/cuLocalization.h"
#include "common/cuUtils.h"
#include "common/ui/cuQtTranslation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>

// ---------------------------------------------------------------------------
// File filters

void TFileFilter::Assign(const TFileFilter& source)
{
    FileExt = source.FileExt;
    Text = source.Text;
    UseForOpen = source.UseForOpen;
    UseForSave = source.UseForSave;
}

QString TFileFilter::GetDisplayName() const
{
    // A filter without an extension shows the class name; otherwise FileExt "Txt" with no Text
    // gives "TXT (*.txt)".
    if (FileExt.isEmpty())
        return QStringLiteral("TFileFilter");
    const QString name = Text.isEmpty() ? FileExt.toUpper() : Text;
    return name + QStringLiteral(" (*.") + FileExt.toLower() + QLatin1Char(')');
}

void TFileFilters::Assign(const TFileFilters& source)
{
    // Self-assignment returns early; the copies are built first and moved in as a whole, so an
    // exception while copying leaves the list as it was.
    if (&source == this)
        return;
    std::vector<std::unique_ptr<TFileFilter>> items;
    for (const auto& item : source.FItems) {
        items.push_back(std::make_unique<TFileFilter>());
        items.back()->Assign(*item);
    }
    FItems = std::move(items);
}

TFileFilter& TFileFilters::Add()
{
    FItems.push_back(std::make_unique<TFileFilter>());
    return *FItems.back();
}

TFileFilter& TFileFilters::AddFilter(const QString& fileExt, const QString& text)
{
    TFileFilter& filter = Add();
    filter.FileExt = fileExt;
    filter.Text = text;
    return filter;
}

QString TFileFilters::GetFilterString(bool openDialog, bool mergeFilters, bool allFilesBefore,
    bool allFilesAfter, QStringList* defaultExtensions) const
{
    struct TGroup
    {
        QString Name;
        QStringList Extensions;
    };
    std::vector<TGroup> groups;
    for (const auto& filter : FItems) {
        if (!(openDialog ? filter->UseForOpen : filter->UseForSave))
            continue;
        const QString name = filter->Text.isEmpty() ? filter->FileExt.toUpper() : filter->Text;
        TGroup* group = nullptr;
        // With merging, filters of the same name (case ignored) share one entry: "htm" and "html"
        // both named "Web page" give "Web page (*.htm, *.html)|*.htm;*.html".
        if (mergeFilters) {
            for (TGroup& g : groups)
                if (g.Name.compare(name, Qt::CaseInsensitive) == 0) {
                    group = &g;
                    break;
                }
        }
        if (!group) {
            groups.push_back({ name, {} });
            group = &groups.back();
        }
        group->Extensions.append(filter->FileExt.toLower());
    }

    // The all-files entry is localised and has no default extension, so defaultExtensions keeps
    // one item per entry, in the same order.
    const QString allFiles
        = GetLocalizedString({ u"All Files", u"Все файлы" }) + QStringLiteral(" (*.*)|*.*");
    QStringList entries;
    if (allFilesBefore) {
        entries.append(allFiles);
        if (defaultExtensions)
            defaultExtensions->append(QString());
    }
    for (const TGroup& group : groups) {
        QStringList masks;
        for (const QString& ext : group.Extensions)
            masks.append(QStringLiteral("*.") + ext);
        entries.append(QStringLiteral("%1 (%2)|%3")
                           .arg(group.Name, masks.join(QStringLiteral(", ")), masks.join(QLatin1Char(';'))));
        if (defaultExtensions)
            defaultExtensions->append(group.Extensions.first());
    }
    if (allFilesAfter) {
        entries.append(allFiles);
        if (defaultExtensions)
            defaultExtensions->append(QString());
    }
    // Entries are joined with '|' as well, so the result alternates name and mask, as in "TXT
    // (*.txt)|*.txt|All Files (*.*)|*.*".
    return entries.join(QLatin1Char('|'));
}

QStringList FilterStringToQtFilters(const QString& filterString)
{
    QStringList result;
    if (filterString.isEmpty())
        return result;
    // Parts are read in pairs; a trailing name without masks is dropped.
    const QStringList parts = filterString.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // The shown masks "(*.a, *.b)" are replaced by the ones Qt reads.
        const qsizetype open = name.lastIndexOf(QStringLiteral(" ("));
        if (open >= 0 && name.endsWith(QLatin1Char(')')))
            name.truncate(open);
        QStringList patterns;
        // Masks are split on ';' and trimmed, and "*.*" becomes "*" so Qt also lists files without
        // an extension; name "TXT (*.txt)" with masks "*.txt;*.log" gives "TXT (*.txt *.log)".
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        result.append(name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

// ---------------------------------------------------------------------------
// The file dialog layer

namespace {

class TQtFileDialogService : public IFileDialogService
{
public:
    bool Execute(const TFileDialogRequest& request, QStringList& chosen) override
    {
        // The dialog is parented to the active window, so it opens over it.
        QFileDialog dialog(QApplication::activeWindow(), request.Title);
        // Qt's own dialog speaks the interface's language; a desktop's
        // dialog would speak the system's.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        LocalizeFileDialog(&dialog);
        dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Multiple wins over MustExist; AnyFile lets a save name a file that doesn't exist yet.
        dialog.setFileMode(request.Multiple ? QFileDialog::ExistingFiles
                : request.MustExist         ? QFileDialog::ExistingFile
                                            : QFileDialog::AnyFile);
        if (!request.Filters.isEmpty())
            dialog.setNameFilters(request.Filters);
        if (!request.FileName.isEmpty())
            dialog.selectFile(request.FileName);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = dialog.selectedFiles();
        return !chosen.isEmpty();
    }
};

IFileDialogService* gFileDialogService = nullptr;

bool ExecuteFileDialog(const TFileDialogRequest& request, QStringList& chosen)
{
    if (gFileDialogService)
        return gFileDialogService->Execute(request, chosen);
    // Without an installed service, a Qt dialog is built for each call.
    TQtFileDialogService platform;
    return platform.Execute(request, chosen);
}

} // namespace

IFileDialogService* SetFileDialogService(IFileDialogService* service)
{
    // Returns the service it replaces so the caller can put it back; nullptr brings back Qt's
    // dialog.
    IFileDialogService* before = gFileDialogService;
    gFileDialogService = service;
    return before;
}

// ---------------------------------------------------------------------------
// The open and save dialog

QStringList TOpenSaveDialog::OpenFilters() const
{
    // The all-files entry comes first when osoDefaultFilterAll is set, else last, and not at all
    // with osoOpenNoAllFiles; merging is on unless osoNoMergeOpenFilters is set.
    const bool allFiles = !Options.Contains(osoOpenNoAllFiles);
    const bool first = allFiles && Options.Contains(osoDefaultFilterAll);
    const bool last = allFiles && !Options.Contains(osoDefaultFilterAll);
    return FilterStringToQtFilters(
        FFileFilters.GetFilterString(true, !Options.Contains(osoNoMergeOpenFilters), first, last));
}

bool TOpenSaveDialog::ExecuteOpen()
{
    TFileDialogRequest request;
    request.Title = Title;
    request.Filters = OpenFilters();
    request.FileName = FileName;
    QStringList chosen;
    // A cancelled dialog or an empty list leaves FileName as it was.
    if (!ExecuteFileDialog(request, chosen) || chosen.isEmpty())
        return false;
    FileName = chosen.first();
    return true;
}

bool TOpenSaveDialog::ExecuteOpenMultiple()
{
    TFileDialogRequest request;
    request.Title = Title;
    request.Filters = OpenFilters();
    request.Multiple = true;
    QStringList chosen;
    if (!ExecuteFileDialog(request, chosen) || chosen.isEmpty())
        return false;
    FFiles = chosen;
    return true;
}

bool TOpenSaveDialog::ExecuteSave()
{
    TFileDialogRequest request;
    request.Title = Title;
    // Save filters are never merged, and the all-files entry can only come last.
    request.Filters = FilterStringToQtFilters(
        FFileFilters.GetFilterString(false, false, false, !Options.Contains(osoSaveNoAllFiles)));
    request.FileName = FileName;
    request.Save = true;
    request.MustExist = false;
    QStringList chosen;
    if (!ExecuteFileDialog(request, chosen) || chosen.isEmpty())
        return false;
    FileName = chosen.first();
    return true;
}

// ---------------------------------------------------------------------------
// The command line

namespace {

// Only A to Z are folded, so switch names ignore case the same way under any locale; other letters
// must match exactly.
QChar FoldAscii(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
}

bool SameTextAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

} // namespace

TCommandLine::TCommandLine()
    : FItems(QCoreApplication::arguments().mid(1))
{
}

bool TCommandLine::FindItem(
    TCommandLineItemKind kind, TCommandLineFindMode mode, QString& value, const QString& name, int skip)
{
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        const QString& item = FItems[i];
        QString itemValue;
        bool match = false;
        switch (kind) {
        case clkMask:
            match = MatchesMask(item, name);
            itemValue = item;
            break;
        case clkKey:
            // A key matches only when the whole item equals the name, ignoring case for A to Z;
            // its value stays empty.
            match = SameTextAscii(item, name);
            break;
        case clkParam: {
            QString itemName;
            // Only the name part SplitNameValue gives is compared; the value part is handed back.
            SplitNameValue(item, itemName, itemValue);
            match = SameTextAscii(itemName, name);
            break;
        }
        }
        if (!match)
            continue;
        // skip passes over that many matches first: with skip 1 the second match is used.
        if (skip > 0) {
            --skip;
            continue;
        }
        if (mode & clmValue)
            value = itemValue;
        // Removal comes after the value is taken and ends the search, so the loop never reads past
        // the removed item.
        if (mode & clmRemove)
            FItems.removeAt(i);
        return true;
    }
    return false;
}

bool TCommandLine::ExtractKey(const QString& keyName)
{
    QString unused;
    // Removes the first matching key and reports whether there was one.
    return FindItem(clkKey, clmRemove, unused, keyName);
}

bool TCommandLine::ExtractParam(const QString& paramName, QString& paramValue)
{
    // paramValue is left untouched when no item matches.
    return FindItem(clkParam, clmValueRemove, paramValue, paramName);
}
