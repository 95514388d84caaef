/*
 * Shows the files kept under the database folder for a record as a panel, and adds, extracts,
 * renames, moves, deletes and converts them there. Fill builds TFilesItemModel from a listing of
 * the panel's folder, or from one folder per table with attached files at the empty path, puts the
 * enabled file cells first and restores the selection by item ID. A table and an icon list show
 * that one model through one selection model, and UpdateActions, run shortly after each selection
 * change, decides which commands are enabled. Each change to the store goes through a folder held
 * open from the database folder down, so a folder leading outside it is refused. Commands run
 * through RunGuarded, which shows their exceptions. Temporary copies given to other programs or
 * the clipboard are deleted by FinalizeFilesSubForms, and TFilesDownloadsBar keeps a button for
 * each file extracted to the desktop.
 */
#include "card/unFilesSubForm.h"

#include "card/base/unFiles.h"
#include "card/unImageForm.h"
#include "card/unScanner.h"
#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuStdRES.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/net/cuWeb.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuMemoForm.h"
#include "common/ui/cuShellUtils.h"
#include "common/unApplicationSession.h"
#include "controls/baAppCmpns.h"
#include "controls/baButtonsControl.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/umUniversalImage.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "office/unWordWriter.h"
#include "shell/base/cuStringForm.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace {

// Actions
inline constexpr TLocalizedText SFilesCreateDir { u"Create Directory", u"Создать папку" };
inline constexpr TLocalizedText SFilesCreateDirHint { u"Create directory on the server...",
    u"Создать папку на сервере..." };
// The blanks around this caption and the other padded ones are kept in the button text the bar
// shows.
inline constexpr TLocalizedText SFilesAddFiles { u"  Add File  ", u"  Добавить файл  " };
inline constexpr TLocalizedText SFilesAddFilesHint { u"Add files to the data base...",
    u"Добавить файлы в базу данных..." };
inline constexpr TLocalizedText SFilesAddOriginal { u"Add Original", u"Добавить оригинал" };
inline constexpr TLocalizedText SFilesScan { u"  Scan  ", u"  Сканировать  " };
inline constexpr TLocalizedText SFilesScanHint { u"Scan image and attach it to the record...",
    u"Отсканировать изображение и прикрепить его к записи..." };
inline constexpr TLocalizedText SFilesAddFromWeb { u"  Add File From Internet...  ",
    u"  Добавить файл из интернета...  " };
inline constexpr TLocalizedText SFilesUpload { u"  Upload  ", u"  Выгрузить  " };
inline constexpr TLocalizedText SFilesUploadHint { u"Store selected files on the server",
    u"Сохранить выбранные файлы на сервере" };
inline constexpr TLocalizedText SFilesPublicate { u"Publish", u"Опубликовать" };
inline constexpr TLocalizedText SFilesDownload { u"  Download  ", u"  Извлечь  " };
inline constexpr TLocalizedText SFilesDownloadHint { u"Extract selected files from the data base",
    u"Извлечь выбранные файлы из базы данных" };
inline constexpr TLocalizedText SFilesRename { u"Rename", u"Переименовать" };
inline constexpr TLocalizedText SFilesEdit { u"Edit", u"Редактировать" };
inline constexpr TLocalizedText SFilesReduce { u"Reduce Image Size...", u"Уменьшить размер изображений..." };
inline constexpr TLocalizedText SFilesResetMetadata { u"Reset Image Metadata",
    u"Сбросить метаданные изображений" };
inline constexpr TLocalizedText SFilesMakePdf { u"Make Copy In PDF", u"Сделать копию в PDF" };
inline constexpr TLocalizedText SFilesMacros { u"Macros", u"Макросы" };
inline constexpr TLocalizedText SFilesMacrosHint { u"Show macro list", u"Показать список макросов" };
inline constexpr TLocalizedText SFilesMarks { u"Marks", u"Пометки" };
inline constexpr TLocalizedText SFilesViewLargeIcons { u"Large Icons", u"Крупные значки" };
inline constexpr TLocalizedText SFilesViewIcons { u"Icons", u"Значки" };
inline constexpr TLocalizedText SFilesViewTable { u"Table", u"Таблица" };
inline constexpr TLocalizedText SFilesCellAdd { u"Add File...", u"Добавить файл..." };
inline constexpr TLocalizedText SFilesCellScan { u"Add From Scanner...", u"Добавить со сканера..." };
inline constexpr TLocalizedText SFilesMore { u"More Features", u"Дополнительно" };
inline constexpr TLocalizedText SFilesDisableRefreshing { u"Disable File Refreshing",
    u"Отключить обновление файлов" };
inline constexpr TLocalizedText SFilesViewMenu { u"&View", u"&Вид" };
inline constexpr TLocalizedText SFilesLevelUp { u"Level up", u"На уровень вверх" };
// Columns
inline constexpr TLocalizedText SFilesColName { u"Name", u"Имя" };
inline constexpr TLocalizedText SFilesColDate { u"Change date", u"Дата изменения" };
inline constexpr TLocalizedText SFilesColType { u"Type", u"Тип" };
inline constexpr TLocalizedText SFilesColSize { u"Size", u"Размер" };
// Messages
inline constexpr TLocalizedText SFilesReplaceQuestion {
    u"Next files are already exist. Replace?\r\n\r\n%1\r\n\r\nYes – replace.\r\nNo – skip these "
    u"files.\r\nCancel – "
    u"abort operation.",
    u"Следующие файлы уже существуют. Заменить?\r\n\r\n%1\r\n\r\nДа – заменить.\r\nНет – пропустить эти "
    u"файлы.\r\n"
    u"Отмена – прервать операцию."
};
// Used by MakePDFCopyExecute: "%1" is the item's caption, not the temporary copy the office worked
// on, and "%2" is the office's own message.
inline constexpr TLocalizedText SFilesPdfFailed { u"Cannot make a PDF copy of \"%1\". %2",
    u"Не удалось сделать копию \"%1\" в PDF. %2" };
// Raised by rename, folder creation and moving when the wanted name is already present in the
// target folder; "%1" is the stored name passed through ShownPath.
inline constexpr TLocalizedText SFilesItemExists { u"Item %1 is already exist",
    u"Элемент %1 уже существует" };
inline constexpr TLocalizedText SFilesNoAccess { u"You have not access to change files in the data base",
    u"У вас нет доступа к изменению файлов в базе данных" };
// Asked by DownloadItems for each file whose name is taken on the desktop: Yes overwrites it, No
// picks a free name through FreeName, and Cancel skips only that file while the rest go on.
inline constexpr TLocalizedText SFilesDesktopExists {
    u"File %1 already exists. Replace?\r\n\r\nYes – replace.\r\nNo – download with new name.\r\nCancel – do "
    u"not "
    u"download.",
    u"Файл %1 уже существует. Заменить?\r\n\r\nДа – заменить.\r\nНет – сохранить под новым именем.\r\nОтмена "
    u"– не "
    u"извлекать."
};
inline constexpr TLocalizedText SFilesRenameCaption { u"Rename", u"Переименовать" };
inline constexpr TLocalizedText SFilesNewName { u"New name", u"Новое имя" };
inline constexpr TLocalizedText SFilesValueNeeded { u"Value is needed", u"Нужно указать значение" };
inline constexpr TLocalizedText SFilesNameTooLong { u"This name is too long", u"Это имя слишком длинное" };
inline constexpr TLocalizedText SFilesNameInvalid { u"This name contains invalid characters",
    u"Это имя содержит недопустимые символы" };
inline constexpr TLocalizedText SFilesCreateDirCaption { u"Create directory", u"Создать папку" };
inline constexpr TLocalizedText SFilesDirName { u"Directory name", u"Имя папки" };
inline constexpr TLocalizedText SFilesNewFolder { u"New Folder", u"Новая папка" };
inline constexpr TLocalizedText SFilesDeleteQuestion { u"Delete selected items?\r\n\r\nIt can not be undone",
    u"Удалить выбранные элементы?\r\n\r\nЭто нельзя отменить" };
inline constexpr TLocalizedText SFilesReduceCaption { u"Reduce Image Size",
    u"Уменьшение размера изображений" };
inline constexpr TLocalizedText SFilesMaxWidth { u"Max width", u"Максимальная ширина" };
inline constexpr TLocalizedText SFilesMaxHeight { u"Max height", u"Максимальная высота" };
inline constexpr TLocalizedText SFilesReplaceFiles { u"Replace files...", u"Замена файлов..." };
// Filled by ImageReduceSizeExecute: "%1" is the number of pictures selected, "%2" how many were
// replaced by a smaller copy, "%3" the bytes saved passed through SizeToText.
inline constexpr TLocalizedText SFilesReduceDone {
    u"Records processed: %1, images reduced: %2, space freed: %3",
    u"Обработано записей: %1, уменьшено изображений: %2, освобождено: %3"
};
inline constexpr TLocalizedText SFilesReduceDoneCaption { u"Reduce Image Size",
    u"Уменьшение размера изображений" };
inline constexpr TLocalizedText SFilesResetCaption { u"Reset image metadata",
    u"Сброс метаданных изображений" };
inline constexpr TLocalizedText SFilesWebCaption { u"Add file from internet", u"Добавить файл из интернета" };
inline constexpr TLocalizedText SFilesWebLabel { u"URL", u"URL" };
inline constexpr TLocalizedText SFilesWebDownload { u"Download file", u"Загрузка файла" };
inline constexpr TLocalizedText SFilesWebScheme { u"Only http and https addresses can be downloaded",
    u"Загружать можно только адреса http и https" };
inline constexpr TLocalizedText SFilesImages { u"Images", u"Изображения" };
// Raised when a stored item turns out to be a symbolic link: DecodeTo refuses to read one and
// RenameExecute refuses to rename one.
inline constexpr TLocalizedText SFilesIsLink { u"%1 is a symbolic link",
    u"%1 является символической ссылкой" };
inline constexpr TLocalizedText SFilesCannotRename { u"Cannot rename %1", u"Не удается переименовать %1" };
// "%2" is the temporary ".renaming-" name a case-only rename left the item under when it could be
// moved neither to the new name nor back.
inline constexpr TLocalizedText SFilesRenameLeftAs { u"Cannot rename %1: the item is left under the name %2",
    u"Не удается переименовать %1: элемент остался под именем %2" };
inline constexpr TLocalizedText SFilesCannotDelete { u"Cannot delete %1", u"Не удается удалить %1" };
inline constexpr TLocalizedText SFilesCannotDeleteBecause { u"Cannot delete %1:\r\n%2",
    u"Не удается удалить %1:\r\n%2" };
inline constexpr TLocalizedText SFilesCannotCreateDir { u"Cannot create the folder %1",
    u"Не удается создать папку %1" };
// A file that cannot be stored, or a new folder that cannot be made: "%1"
// the name the user chose, "%2" the panel's folder, "%3" the reason
// (FileErrorReason).
inline constexpr TLocalizedText SFilesNotAdded { u"Cannot add the file \"%1\" to \"%2\": %3.",
    u"Не удалось добавить файл \"%1\" в \"%2\": %3." };
inline constexpr TLocalizedText SFilesNotAddedMany { u"Cannot add the files to \"%1\": %2.",
    u"Не удалось добавить файлы в \"%1\": %2." };
inline constexpr TLocalizedText SFilesFolderNotMade { u"Cannot create the folder \"%1\" in \"%2\": %3.",
    u"Не удалось создать папку \"%1\" в \"%2\": %3." };
inline constexpr TLocalizedText SFilesDownloads { u"Downloads:", u"Загрузки:" };
inline constexpr TLocalizedText SFilesShowInFolder { u"Show In Folder", u"Показать в папке" };
inline constexpr TLocalizedText SInformationCaption { u"Information", u"Информация" };

// Integer kept in the settings section: Initialize maps 0 to the table, 2 to large icons and
// anything else (default 1) to icons, and SetIconSize writes int(AValue).
const QString IconSizeKey = QStringLiteral("FilesIconSize");
// Compared case-insensitively in SetPathEx: a path equal to it is the templates root, a path
// starting with it is inside the templates and switches on files mode.
const QString TemplatesFolder = QStringLiteral("Templates/");
// Delay in milliseconds given to FStateTimer by ScheduleUpdateActions; UpdateActions stops the
// timer when it runs, so a burst of selection changes is meant to end in one update.
constexpr int StateDelayMs = 55;
// Fill shows its own progress only for at least this many items (501 or more) and only when no
// progress is visible already; it then reports every 50th item.
constexpr int ProgressLineCount = 501;
// AskName refuses a name longer than this many characters, counted as QString length, before the
// plain-name check runs.
constexpr int MaxNameLength = 180;
// DisplayNameForExtract keeps at most this many characters of the stem and adds the extension
// back: a 130-character stem with ".pdf" becomes its first 120 characters plus ".pdf".
constexpr int MaxDesktopStem = 120;

// Lower-case picture extensions, compared with ExtOf results; they decide which files get
// thumbnails and which open in the image form.
const QStringList& PictureExts()
{
    static const QStringList exts { QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("bmp"),
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif") };
    return exts;
}

// Expects a lower-case extension without a dot, as ExtOf gives; "JPG" would not match.
bool IsJpegExt(const QString& AExt)
{
    return AExt == u"jpg" || AExt == u"jpeg" || AExt == u"jpe" || AExt == u"jfif";
}

// "Photo.JPG" gives "jpg"; a name without an extension gives an empty string.
QString ExtOf(const QString& AName)
{
    return ExtractFileExtNoDot(AName).toLower();
}

// fis104 gives 104, fis52 gives 52 and any other size 16 pixels; the same value sizes icons,
// thumbnails and the grid.
int IconPixels(TFilesSubFormIconSize ASize)
{
    return ASize == fis104 ? 104 : ASize == fis52 ? 52 : 16;
}

// Files opened with programs and clipboard folders, deleted at program end.
QStringList& PendingDeletes()
{
    // Lives until program end; entries are plain paths, a folder ending with "/", duplicates kept,
    // and only FinalizeFilesSubForms empties it.
    static QStringList list;
    return list;
}

// Used for the temporary copy opened with another program and for CopyExecute's clipboard folder,
// since those must outlive the command that made them.
void AddPendingDelete(const QString& APath)
{
    PendingDeletes().append(APath);
}

// Removes a file, ignoring failures.
void RemoveQuietly(const QString& AFileName)
{
    // An empty name is skipped, so a cleanup whose temporary file was never created does nothing.
    if (!AFileName.isEmpty())
        QFile::remove(AFileName);
}

// The store's files and folders are reached by their bytes (a byte that is
// no UTF-8 in the database's path is that byte), as the database reaches
// its own files: never one whose name only looks the same.

bool IsLink(const QString& APath)
{
    // OpenItem uses it to stay out of a folder that is a link, and MoveFilesToFolder to leave
    // linked files where they are.
    return DefaultFileSystem().IsSymbolicLink(APath);
}

bool ExistsAtName(const QString& APath)
{
    TFileSystem& fs = DefaultFileSystem();
    // The link test comes first, so a link whose target is gone still counts as present: FreeName
    // and the desktop check never pick such a name.
    return fs.IsSymbolicLink(APath) || fs.FileStatus(APath).Kind != TFileKind::fkMissing;
}

// A store folder's folders and regular files (a link, whatever it leads
// to, and anything else is left out), read in the folder held open.
struct TStoreEntry
{
    // The entry's own name in the listed folder, without any path.
    QString Name;
    bool IsFolder = false;
};
// Regular files are added first and folders after them; order here does not matter because Fill
// sorts the model afterwards. Entries of other kinds, links included, are dropped.
std::vector<TStoreEntry> ListStoreFolder(TOpenFolder& AFolder)
{
    // "*" lists every entry; the listing comes back split into regular files and the other kinds
    // with their kind.
    const TFileSystem::TFolderListing listing = AFolder.ListFolderKinds(QStringLiteral("*"));
    std::vector<TStoreEntry> result;
    for (const QString& name : listing.Regular)
        result.push_back({ name, false });
    for (const TNotRegularEntry& entry : listing.NotRegular)
        if (entry.Kind == TFileKind::fkFolder)
            result.push_back({ entry.Name, true });
    return result;
}

// The store folder AFolder held open from the database folder down, no link
// followed (OpenStoreFolder): what the panel makes, adds, renames, moves or
// deletes there is done through it, so that what was checked is what is
// written. Refused as adding a file there is, naming AShown, when the folder
// leads out of the database folder (a link put in place of the store
// folder, or of one in it, since it was listed) or a link is met on the way
// down. With AMake the missing folders are made (those of the attached
// files are shared as the database's files are: 0770 whatever the umask);
// without, nullptr when the folder does not exist.
std::unique_ptr<TOpenFolder> HeldStoreFolder(
    TQelDataBase* ADataBase, const QString& AFolder, const QString& AShown, bool AMake)
{
    std::unique_ptr<TOpenFolder> folder;
    // A missing database is treated like a folder outside it, so the caller gets the same refusal
    // naming AShown.
    if (!ADataBase || !OpenStoreFolder(*ADataBase, AFolder, AMake, folder))
        throw StoreOutsideError(AShown);
    // May be nullptr when AMake is false and the folder does not exist; each caller checks before
    // using it.
    return folder;
}

// A store folder that cannot be opened or made: the file system's own
// failure names the folder and says why, in the interface's language (as a
// delete or a download there says it); any other failure says that the
// folder AShown cannot be made.
[[noreturn]] void RaiseFolderFailure(const EInOutError& AFailure, const QString& AShown)
{
    // Thrown again as an EFileError copy so callers that catch that type, and read its error code
    // and file name, still see it.
    if (const auto* failure = dynamic_cast<const EFileError*>(&AFailure))
        throw EFileError(*failure);
    throw EInOutError(FormatLocalizedString(SFilesCannotCreateDir, { ShownPath(AShown) }));
}

// A folder of the panel as a message names it: its path, without the
// closing "/".
QString ShownFolder(const QString& AFolder)
{
    // "/db/CardFiles/12/" is shown as "/db/CardFiles/12"; a path without the closing "/" is shown
    // as it is.
    return ShownPath(AFolder.endsWith(u'/') ? AFolder.chopped(1) : AFolder);
}

// Whether the name of the folder held open is taken, by anything (a link
// that leads nowhere too). A name that cannot be looked at is not known to
// be taken: what follows never replaces a name, and says its own failure.
bool NameTaken(TOpenFolder* AFolder, const QString& AName)
{
    try {
        // A null folder means the folder itself does not exist yet, so no name in it is taken.
        return AFolder && AFolder->FileStatus(AName).Kind != TFileKind::fkMissing;
    } catch (const EInOutError&) {
        return false;
    }
}

// The picture of the mime list for a file name or folder, cached by
// extension and size.
QImage MimeImage(const QString& AName, bool AIsDirectory, int APixels)
{
    // Maps the key to an icon index in the mime icon list; it is never cleared, and holds one
    // entry per extension met plus one for folders.
    static QHash<QString, int> indexes;
    // "/" can be no extension, so folders get a key of their own; files share the entry of their
    // lower-case extension.
    QString key = AIsDirectory ? QStringLiteral("/") : ExtOf(AName);
    auto found = indexes.constFind(key);
    int index;
    if (found != indexes.constEnd())
        index = *found;
    else {
        index = -1;
        if (AIsDirectory)
            index = IconIndexByName(iclMime, QStringLiteral("folder"));
        else {
            // MatchExtension decides by the name alone, so the file is never opened; AName may be
            // a bare name or a full path.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(AName, QMimeDatabase::MatchExtension);
            // The specific icon is tried first, then the generic one of its family; the first
            // found in the icon list wins.
            for (const QString& name : { type.iconName(), type.genericIconName() }) {
                index = IconIndexByName(iclMime, name);
                if (index >= 0)
                    break;
            }
            if (index < 0)
                index = IconIndexByName(iclMime, QStringLiteral("text-x-generic"));
        }
        // The key holds no size: the index found serves every size, and IconImage draws it at
        // APixels on each call.
        indexes.insert(key, index);
    }
    return IconImage(iclMime, index, APixels);
}

// The general settings' comma list of extensions opened with programs.
QStringList ShellViewFileExts(TQelDataBase* ADataBase)
{
    // An empty list is returned when there is no database, no general table or no field of that
    // name.
    QStringList exts;
    // The general settings table is looked up through its slot and must be a TGenTable for the
    // field to be read.
    auto* gen = ADataBase ? dynamic_cast<TGenTable*>(ADataBase->Table(&GenTableSlot)) : nullptr;
    TQelField* field = gen ? gen->FieldByName(QStringLiteral("ShellViewFileExts")) : nullptr;
    if (!field)
        return exts;
    TReadBracket read(gen);
    // Only the first record is read; a table with no records gives an empty list.
    if (gen->RecordCount() > 0) {
        gen->First();
        const Variant value = field->AsVariant();
        // "doc, PDF ,," gives "doc" and "pdf": empty parts are skipped, the rest trimmed and
        // lower-cased to match ExtOf.
        if (!value.IsEmptyOrNull())
            for (const QString& ext : value.AsString().split(u',', Qt::SkipEmptyParts))
                exts.append(ext.trimmed().toLower());
    }
    read.End();
    return exts;
}

// A plain name that StoredFileName keeps as it is (no folder parts, no
// characters a file name may not hold, no leading or trailing blanks and
// dots).
bool IsPlainName(const QString& AName)
{
    // Both tests must leave the name unchanged: MakeValidFileName first, then StoredFileName with
    // no prefix; any change means the name is refused.
    if (MakeValidFileName(AName) != AName)
        return false;
    // StoredFileName may throw for a name it cannot store; that name is simply not plain.
    try {
        return StoredFileName(QString(), AName) == AName;
    } catch (const std::exception&) {
        return false;
    }
}

// A name not taken in the folder: the name itself, else the name with
// " (i)" before the extension, i counted from 1.
QString FreeName(const QString& AFolder, const QString& AName)
{
    // The folder is given with its closing "/", so AFolder + AName is the full path tested.
    if (!ExistsAtName(AFolder + AName))
        return AName;
    const QString ext = ExtractFileExtNoDot(AName);
    const QString stem = ExtractFileNameNoExt(AName);
    for (int i = 1;; ++i) {
        // "Scan.png" taken gives "Scan (1).png", then "Scan (2).png"; "Notes" without an extension
        // gives "Notes (1)". The loop has no bound and ends at the first free name.
        const QString name = stem + QStringLiteral(" (%1)").arg(i) + (ext.isEmpty() ? QString() : u'.' + ext);
        if (!ExistsAtName(AFolder + name))
            return name;
    }
}

// Runs at the end of a scope.
class TOnExit
{
public:
    // The function runs in the destructor, also while an exception unwinds the scope, so temporary
    // files and counters are restored on every exit.
    explicit TOnExit(std::function<void()> AProc)
        : FProc(std::move(AProc))
    {
    }
    // An empty function is skipped; copying is deleted so the function can run only once.
    ~TOnExit()
    {
        if (FProc)
            FProc();
    }
    TOnExit(const TOnExit&) = delete;
    TOnExit& operator=(const TOnExit&) = delete;

private:
    std::function<void()> FProc;
};

} // namespace

// ---------------------------------------------------------------------------
// TFileItem

bool TFileItem::IsPublicated(const QString& APrefix) const
{
    QString name = RealName;
    // With prefix "12-", "12-###Plan.pdf" is cut to "###Plan.pdf" and counts as published; the
    // prefix is matched case-insensitively and only at the start.
    if (!APrefix.isEmpty() && name.startsWith(APrefix, Qt::CaseInsensitive))
        name = name.mid(APrefix.size());
    return name.startsWith(QStringLiteral("###"));
}

// Reads the change time and size once, on first use by ChangeTime or Size; the results are kept in
// mutable fields so the const getters can fill them.
void TFileItem::ReadInfo() const
{
    if (FInfoRead)
        return;
    // Set before any early return, so a failed stat is not retried: the time stays invalid and the
    // size stays at its default.
    FInfoRead = true;
    if (RealName.isEmpty())
        return;
    // By its bytes, a link followed.
    const QString name = LocalFileName();
    struct stat st
    {
    };
    // A name holding a NUL cannot be passed to stat, since the encoded C string would end early,
    // so such an item gets no information.
    if (name.contains(QChar(u'\0')) || ::stat(EncodeFileName(name).constData(), &st) != 0)
        return;
    // Seconds and nanoseconds become milliseconds: tv_sec 10 and tv_nsec 250000000 give 10250.
    FChangeTime
        = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    // Folders report size 0 whatever stat says, so sorting by size keeps them equal.
    FSize = IsDirectory ? 0 : qint64(st.st_size);
}

// The first call runs stat through ReadInfo; later calls return the stored value.
QDateTime TFileItem::ChangeTime() const
{
    ReadInfo();
    return FChangeTime;
}

// Same lazy path as ChangeTime; 0 for folders and for items whose stat failed.
qint64 TFileItem::Size() const
{
    ReadInfo();
    return FSize;
}

// "report.pdf" gives "PDF"; folders and empty file cells give an empty string, so they sort
// together by type.
QString TFileItem::TypeText() const
{
    return IsDirectory || RealName.isEmpty() ? QString() : ExtractFileExtNoDot(RealName).toUpper();
}

// ---------------------------------------------------------------------------
// TFilesItemModel

TFilesItemModel::TFilesItemModel(QObject* AParent)
    : QAbstractTableModel(AParent)
{
}

// The items are owned through unique_ptr in FItems, so they go with the model.
TFilesItemModel::~TFilesItemModel() = default;

// A flat table: a valid parent has no rows.
int TFilesItemModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FItems.size());
}

// Four columns: name, change date, type and size, in the order headerData names them.
int TFilesItemModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : 4;
}

// Reading the date or size column triggers the item's lazy stat, so the table view's paint is what
// reads the files' information.
QVariant TFilesItemModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TFileItem& item = *FItems[size_t(AIndex.row())];
    if (ARole == Qt::DisplayRole) {
        switch (AIndex.column()) {
        case 0:
            return item.Caption;
        case 1:
            // Folders and empty file cells show no date or size; files show the locale's short
            // date format.
            return item.RealName.isEmpty() || item.IsDirectory
                ? QString()
                : QLocale().toString(item.ChangeTime(), QLocale::ShortFormat);
        case 2:
            return item.TypeText();
        case 3:
            return item.RealName.isEmpty() || item.IsDirectory ? QString() : SizeToText(item.Size());
        }
    } else if (ARole == Qt::DecorationRole && AIndex.column() == 0) {
        // Icons are kept in FIcons, parallel to FItems by row, and only the name column carries
        // one; a null icon gives no decoration.
        const QIcon& icon = FIcons[size_t(AIndex.row())];
        return icon.isNull() ? QVariant() : QVariant(icon);
    } else if (ARole == Qt::ToolTipRole && AIndex.column() == 0)
        return item.Caption;
    return {};
}

// Only horizontal display captions for sections 0 to 3 exist; anything else gets an empty value.
QVariant TFilesItemModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection > 3)
        return {};
    // Indexed by section, so the order must stay that of data's columns.
    static const TLocalizedText* const captions[]
        = { &SFilesColName, &SFilesColDate, &SFilesColType, &SFilesColSize };
    return GetLocalizedString(*captions[ASection]);
}

Qt::ItemFlags TFilesItemModel::flags(const QModelIndex& AIndex) const
{
    // The empty area of a view has an invalid index and accepts drops, so files can be dropped on
    // the panel itself.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const TFileItem& item = *FItems[size_t(AIndex.row())];
    // Only real files can be dragged; folders can only be dropped onto, and empty file cells
    // neither.
    if (!item.IsDirectory && !item.IsEmptyFileCell())
        result |= Qt::ItemIsDragEnabled;
    if (item.IsDirectory)
        result |= Qt::ItemIsDropEnabled;
    return result;
}

// Drags from this model carry only the panel's own type, which eventFilter recognises to move
// files instead of adding them.
QStringList TFilesItemModel::mimeTypes() const
{
    return { StoredFilesMimeType };
}

// The payload is the local paths of the dragged files, one per line in UTF-8; eventFilter splits
// it again on a drop.
QMimeData* TFilesItemModel::mimeData(const QModelIndexList& AIndexes) const
{
    QStringList files;
    for (const QModelIndex& index : AIndexes) {
        // A row selection gives one index per column, so only column 0 is used to take each row
        // once.
        if (index.column() != 0)
            continue;
        const TFileItem* item = Item(index.row());
        if (item && !item->IsDirectory && !item->IsEmptyFileCell())
            files.append(item->LocalFileName());
    }
    // With only folders or empty cells selected there is nothing to carry; the null payload starts
    // no drag.
    if (files.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(StoredFilesMimeType, files.join(u'\n').toUtf8());
    return data;
}

// Dragging inside the panel only moves files into a folder; copying out goes through the downloads
// bar or the clipboard.
Qt::DropActions TFilesItemModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// The reset tells both views to forget every row at once, since rows and icons are replaced
// together.
void TFilesItemModel::SetItems(std::vector<std::unique_ptr<TFileItem>> AItems, std::vector<QIcon> AIcons)
{
    beginResetModel();
    FItems = std::move(AItems);
    FIcons = std::move(AIcons);
    // The icon list is padded or cut to the item count so data can index icons by row without a
    // bounds check.
    FIcons.resize(FItems.size());
    endResetModel();
}

// The destructor calls it so views drop their rows before the items are freed.
void TFilesItemModel::Clear()
{
    SetItems({}, {});
}

// Out of range rows, including -1 from an invalid index, give nullptr; callers use that for a
// press or drop on empty space.
TFileItem* TFilesItemModel::Item(int ARow) const
{
    return ARow >= 0 && ARow < int(FItems.size()) ? FItems[size_t(ARow)].get() : nullptr;
}

// Sorts rows by a column and keeps persistent indexes, the selection and current row among them,
// on the same items.
void TFilesItemModel::Sort(int AColumn, bool AReverse)
{
    std::vector<size_t> order(FItems.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto less = [&](size_t AA, size_t AB) {
        const TFileItem& a = *FItems[AA];
        const TFileItem& b = *FItems[AB];
        // Folders come before files; with AReverse the whole comparison is swapped, so folders
        // then come after files.
        if (a.IsDirectory != b.IsDirectory)
            return a.IsDirectory;
        int result = 0;
        switch (AColumn) {
        case 1:
            result = a.ChangeTime() < b.ChangeTime() ? -1 : b.ChangeTime() < a.ChangeTime() ? 1 : 0;
            break;
        case 2:
            result = a.TypeText().compare(b.TypeText(), Qt::CaseInsensitive);
            break;
        case 3:
            result = a.Size() < b.Size() ? -1 : b.Size() < a.Size() ? 1 : 0;
            break;
        }
        // Equal column values fall back to the cell order: items of cell i sort as i and items
        // outside cells as QelFileCellCount, after every cell.
        if (result == 0) {
            const int ca = a.FileCellIndex < 0 ? QelFileCellCount : a.FileCellIndex;
            const int cb = b.FileCellIndex < 0 ? QelFileCellCount : b.FileCellIndex;
            result = ca - cb;
        }
        // Column 0 has no case in the switch, so sorting by name is decided here after the cell
        // order.
        if (result == 0)
            result = CompareTextWithNumbers(a.Caption, b.Caption);
        return result < 0;
    };
    // Sorted as indexes first so items and icons can each be moved once into the new order;
    // stable_sort keeps equal items in listing order.
    std::stable_sort(order.begin(), order.end(),
        [&](size_t AA, size_t AB) { return AReverse ? less(AB, AA) : less(AA, AB); });
    // Views are told of the layout change before rows move so they can save their persistent
    // indexes.
    layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::unique_ptr<TFileItem>> items;
    std::vector<QIcon> icons;
    // newRowOf maps an old row to its new row: with order 2, 0, 1 the old row 0 goes to row 1, row
    // 1 to row 2 and row 2 to row 0.
    std::vector<int> newRowOf(FItems.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[order[i]] = int(i);
        items.push_back(std::move(FItems[order[i]]));
        icons.push_back(std::move(FIcons[order[i]]));
    }
    FItems = std::move(items);
    FIcons = std::move(icons);
    QModelIndexList after;
    // Each saved index is moved to its item's new row, keeping its column, so selection and
    // current item stay on the same files.
    for (const QModelIndex& index : before)
        after.append(index.isValid() ? this->index(newRowOf[size_t(index.row())], index.column()) : index);
    changePersistentIndexList(before, after);
    layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------
// TCardFilesSubForm

TCardFilesSubForm::TCardFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams)
    : TFilesSubForm(AParent)
    , FParams(AParams)
{
    // Actions and controls are made before SetPathEx and Initialize, which read the path bar, info
    // button and actions.
    setObjectName(QStringLiteral("FilesSubForm"));
    FModel = new TFilesItemModel(this);
    CreateActions();
    CreateControls();
    // UpdateActions runs when this scheduled call fires; ScheduleUpdateActions starts it and
    // UpdateActions stops it.
    FStateTimer = DefaultScheduler().NewCall([this] { UpdateActions(); });
    // Runs while the panel shows a notice after a failed listing: each retry doubles the wait up
    // to RelistMaxMs, and a listing that works resets it in Fill.
    FRelistCall = DefaultScheduler().NewCall([this] {
        if (!FFormShowing || FNotice->text().isEmpty())
            return;
        FRelistDelay = std::min(FRelistDelay * 2, RelistMaxMs);
        RunGuarded([this] { Fill(); });
    });
    // The first SetPathEx runs with empty options; Initialize calls it again once FOptions is
    // known, so the path bar is shown correctly.
    FOnBeforeChange = AParams.OnBeforeChange;
    FPrefixOnly = AParams.NamePrefix;
    ReadFileCellsMeta(FFileCellsMeta, AParams.FileCellsMeta);
    SetPathEx(AParams.Path);
    TFilesFormOptions options;
    if (AParams.UseCells)
        options.Include(ffoUseCells);
    if (AParams.ShowLevelUpButton)
        options.Include(ffoShowLevelUpButton);
    if (AParams.ShowScanButton)
        options.Include(ffoShowScanButton);
    // Initialize reads the icon size, sets command visibility and applies the path once more with
    // the options.
    Initialize(AParams.InfoText, options);
}

// Stops both scheduled calls so neither runs on a half-destroyed form, and detaches the scanner so
// later pages no longer reach this panel.
TCardFilesSubForm::~TCardFilesSubForm()
{
    WriteLog(QStringLiteral("FilesSubForm.Destroy.Begin"));
    FStateTimer->Stop();
    FRelistCall->Stop();
    DetachScannerPages(this);
    FModel->Clear();
    WriteLog(QStringLiteral("FilesSubForm.Destroy.End"));
}

// Makes each command with caption, optional hint and shortcut; every command starts disabled and
// UpdateActions enables what the selection allows.
void TCardFilesSubForm::CreateActions()
{
    auto make = [this](const char* AName, const TLocalizedText& ACaption, const TLocalizedText* AHint,
                    const QKeySequence& AShortcut, void (TCardFilesSubForm::*AProc)()) {
        auto* action = new QAction(GetLocalizedString(ACaption), this);
        action->setObjectName(QLatin1String(AName));
        if (AHint)
            action->setToolTip(GetLocalizedString(*AHint));
        // A shortcut is added to this widget with a children context, so it works only while focus
        // is inside the panel.
        if (!AShortcut.isEmpty()) {
            action->setShortcut(AShortcut);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        // A command with a method runs it through RunGuarded, so its exceptions are shown and an
        // EAbort ends it quietly.
        if (AProc)
            connect(action, &QAction::triggered, this,
                [this, AProc] { RunGuarded([this, AProc] { (this->*AProc)(); }); });
        action->setEnabled(false);
        return action;
    };
    acCreateDir = make(
        "acCreateDir", SFilesCreateDir, &SFilesCreateDirHint, {}, &TCardFilesSubForm::CreateDirExecute);
    acAddFiles
        = make("acAddFiles", SFilesAddFiles, &SFilesAddFilesHint, {}, &TCardFilesSubForm::AddFilesExecute);
    acAddOriginalTemplate = make("acAddOriginalTemplate", SFilesAddOriginal, nullptr, {}, nullptr);
    acScan = make("acScan", SFilesScan, &SFilesScanHint, {}, &TCardFilesSubForm::ScanExecute);
    acAddFromWeb = make("acAddFromWeb", SFilesAddFromWeb, nullptr, {}, &TCardFilesSubForm::AddFromWebExecute);
    acUpload = make("acUpload", SFilesUpload, &SFilesUploadHint, QKeySequence(Qt::CTRL | Qt::Key_U), nullptr);
    acPublicate = make("acPublicate", SFilesPublicate, nullptr, {}, nullptr);
    acDownload = make("acDownload", SFilesDownload, &SFilesDownloadHint, QKeySequence(Qt::CTRL | Qt::Key_G),
        &TCardFilesSubForm::DownloadExecute);
    acRename = make("acRename", SFilesRename, nullptr, {}, &TCardFilesSubForm::RenameExecute);
    acEdit = make("acEdit", SFilesEdit, nullptr, {}, nullptr);
    acImageReduceSize
        = make("acImageReduceSize", SFilesReduce, nullptr, {}, &TCardFilesSubForm::ImageReduceSizeExecute);
    acImageResetMetadata = make("acImageResetMetadata", SFilesResetMetadata, nullptr, {},
        &TCardFilesSubForm::ImageResetMetadataExecute);
    acMakePDFCopy = make("acMakePDFCopy", SFilesMakePdf, nullptr,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &TCardFilesSubForm::MakePDFCopyExecute);
    acDelete = make(
        "acDelete", SDelete, nullptr, QKeySequence(Qt::CTRL | Qt::Key_D), &TCardFilesSubForm::DeleteExecute);
    acCopy
        = make("acCopy", SCopy, nullptr, QKeySequence(Qt::CTRL | Qt::Key_C), &TCardFilesSubForm::CopyExecute);
    acPaste = make(
        "acPaste", SPaste, nullptr, QKeySequence(Qt::CTRL | Qt::Key_V), &TCardFilesSubForm::PasteExecute);
    acMacroList = make("acMacroList", SFilesMacros, &SFilesMacrosHint, {}, nullptr);
    acMarksTable = make("acMarksTable", SFilesMarks, nullptr, {}, nullptr);
    acViewLargeIcons = make("acViewLargeIcons", SFilesViewLargeIcons, nullptr, {}, nullptr);
    acViewIcons = make("acViewIcons", SFilesViewIcons, nullptr, {}, nullptr);
    acViewTable = make("acViewTable", SFilesViewTable, nullptr, {}, nullptr);
    acEmptyFileCellAdd
        = make("acEmptyFileCellAdd", SFilesCellAdd, nullptr, {}, &TCardFilesSubForm::EmptyFileCellAddExecute);
    acEmptyFileCellScan = make(
        "acEmptyFileCellScan", SFilesCellScan, nullptr, {}, &TCardFilesSubForm::EmptyFileCellScanExecute);
    acDisableFileRefreshing = make("acDisableFileRefreshing", SFilesDisableRefreshing, nullptr, {}, nullptr);
    // These three are hidden from the start; Initialize and the context menu code never show them
    // again.
    acUpload->setVisible(false);
    acPublicate->setVisible(false);
    acMarksTable->setVisible(false);
    // The exclusive group lets only one of the three view commands be checked; SetFormShowing
    // leaves these enabled when the panel hides.
    FViewGroup = new QActionGroup(this);
    FViewGroup->setExclusive(true);
    const std::pair<QAction*, TFilesSubFormIconSize> views[]
        = { { acViewLargeIcons, fis104 }, { acViewIcons, fis52 }, { acViewTable, fis16 } };
    for (const auto& [action, size] : views) {
        action->setCheckable(true);
        FViewGroup->addAction(action);
        // The size is copied into the capture, so each command keeps its own size after the loop
        // ends.
        connect(action, &QAction::triggered, this,
            [this, size = size] { RunGuarded([this, size] { SetIconSize(size); }); });
    }
}

// Builds the layout from the top: button bar and info button, path bar with level-up, a stack of
// table, icon list and notice, then the downloads bar; the menus come last.
void TCardFilesSubForm::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    FBar = new TButtonsControl(this);
    FBar->setObjectName(QStringLiteral("bcFiles"));
    FBar->SetPainter(KitGlobals().StdButtonPainter());
    FBar->SetOptions({ bcoAutoHeight });
    FMoreMenu = new QMenu(this);
    FMoreMenu->setObjectName(QStringLiteral("pmMore"));
    FViewMenu = new QMenu(GetLocalizedString(SFilesViewMenu), this);
    FViewMenu->setObjectName(QStringLiteral("pmView"));
    FViewMenu->addActions({ acViewLargeIcons, acViewIcons, acViewTable });
    FMoreMenu->addAction(acAddFromWeb);
    FMoreMenu->addAction(acEdit);
    FMoreMenu->addAction(acImageReduceSize);
    FMoreMenu->addAction(acImageResetMetadata);
    FMoreMenu->addAction(acMakePDFCopy);
    FMoreMenu->addMenu(FViewMenu);
    FMoreMenu->addAction(acDisableFileRefreshing);
    FBar->Buttons().AddAction(acAddFiles);
    FBar->Buttons().AddAction(acScan);
    TDifButton* more = FBar->Buttons().Add();
    more->SetCaption(GetLocalizedString(SFilesMore));
    more->SetStyle(bsButtonWithDropDown);
    more->SetDropdownMenu(FMoreMenu);
    FBar->Buttons().AddAction(acMacroList);
    FBar->Buttons().AddSeparator();
    FBar->Buttons().AddAction(acUpload);
    FBar->Buttons().AddAction(acPublicate);
    FBar->Buttons().AddAction(acDownload);
    top->addWidget(FBar, 1);
    // The info button's tooltip and visibility come from the info text in Initialize.
    FInfoButton = new QToolButton(this);
    FInfoButton->setObjectName(QStringLiteral("btInfo"));
    // The information sign as an image: a letter would read as a word of
    // one language.
    FInfoButton->setIcon(ImageIcon(KitGlobals().iml40(), Icon40::Help));
    FInfoButton->setIconSize(QSize(16, 16));
    FInfoButton->setAutoRaise(true);
    top->addWidget(FInfoButton);
    layout->addLayout(top);

    FPathBar = new QWidget(this);
    FPathBar->setObjectName(QStringLiteral("pnPath"));
    auto* pathLayout = new QHBoxLayout(FPathBar);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    FLevelUp = new QPushButton(GetLocalizedString(SFilesLevelUp), FPathBar);
    FLevelUp->setObjectName(QStringLiteral("btLevelUp"));
    connect(FLevelUp, &QPushButton::clicked, this, [this] { RunGuarded([this] { LevelUp(); }); });
    FPathLabel = new QLabel(FPathBar);
    pathLayout->addWidget(FLevelUp);
    pathLayout->addWidget(FPathLabel, 1);
    // Hidden until SetPathEx finds the option set and the path at least two levels deep.
    FPathBar->hide();
    layout->addWidget(FPathBar);

    FStack = new QStackedWidget(this);
    FTable = new QTreeView(FStack);
    FTable->setObjectName(QStringLiteral("tvFiles"));
    FTable->setRootIsDecorated(false);
    FTable->setItemsExpandable(false);
    FTable->setUniformRowHeights(true);
    FTable->setAllColumnsShowFocus(true);
    FTable->setModel(FModel);
    FTable->header()->setSectionsClickable(true);
    FTable->header()->setStretchLastSection(false);
    FTable->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FTable->header()->resizeSection(1, 150);
    FTable->header()->resizeSection(2, 70);
    FTable->header()->resizeSection(3, 90);
    // A click on the sorted column flips the direction; a click on another column sorts it
    // ascending.
    connect(FTable->header(), &QHeaderView::sectionClicked, this, [this](int ASection) {
        RunGuarded(
            [this, ASection] { Sort(ASection, ASection == FSortColumnIndex ? !FSortReverse : false); });
    });
    FIcons = new QListView(FStack);
    FIcons->setObjectName(QStringLiteral("lvFiles"));
    FIcons->setViewMode(QListView::IconMode);
    FIcons->setResizeMode(QListView::Adjust);
    FIcons->setMovement(QListView::Static);
    FIcons->setWordWrap(true);
    FIcons->setModel(FModel);
    // The icon list uses the table's selection model, so switching view keeps the selection and
    // SelectedRows reads one place.
    FIcons->setSelectionModel(FTable->selectionModel());
    // Both views get the same settings: row selection, no editing, drag and drop with move as the
    // default, and a custom context menu.
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(FTable), static_cast<QAbstractItemView*>(FIcons) }) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::MoveAction);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The viewport receives drag events and the view receives key events, so the filter is put
        // on both; eventFilter tells them apart.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::customContextMenuRequested, this,
            [this, view](const QPoint& APos) { ShowContextMenu(view, APos); });
        connect(view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& AIndex) { RunGuarded([this, AIndex] { OpenItem(AIndex.row()); }); });
        connect(view, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& AIndex) { ItemPressed(AIndex); });
    }
    // Ignored while FUpdating is above zero: Fill, Sort and SelectRows change the selection
    // themselves and schedule one update afterwards.
    connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FUpdating == 0)
            ScheduleUpdateActions();
    });
    FStack->addWidget(FTable);
    FStack->addWidget(FIcons);
    // The notice takes the place of both views when the folder cannot be listed; ShowListOrNotice
    // chooses which one is shown.
    FNotice = new QLabel(FStack);
    FNotice->setObjectName(QStringLiteral("lbFilesNotice"));
    // A name in the text is never read as markup.
    FNotice->setTextFormat(Qt::PlainText);
    FNotice->setWordWrap(true);
    FNotice->setAlignment(Qt::AlignCenter);
    FNotice->setMargin(12);
    FNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStack->addWidget(FNotice);
    layout->addWidget(FStack, 1);

    FDownloads = new TFilesDownloadsBar(this);
    FDownloads->hide();
    layout->addWidget(FDownloads);

    FContextMenu = new QMenu(this);
    FContextMenu->setObjectName(QStringLiteral("pmFiles"));
    FContextMenu->addActions(
        { acUpload, acDownload, acCopy, acRename, acEdit, acDelete, acCreateDir, acPaste });
    FContextMenu->addMenu(FViewMenu);
    // The default action, extracting, is what the menu shows in bold.
    FContextMenu->setDefaultAction(acDownload);
    // hidden actions are disabled: the bar gets them back when the menu closes
    connect(FContextMenu, &QMenu::aboutToHide, this, [this] {
        // Deferred to the event loop so visibility is restored after the menu's own handling,
        // including a command it triggered, has run.
        QTimer::singleShot(0, this, [this] {
            for (QAction* action : { acDownload, acCopy, acRename, acEdit, acDelete, acPaste })
                action->setVisible(true);
            acCreateDir->setVisible(!FOptions.Contains(ffoHideCreateDirButton));
            FViewMenu->menuAction()->setVisible(true);
            UpdateActions();
        });
    });
    // Shown by ItemPressed below an empty file cell: add a file to it or scan into it.
    FCellMenu = new QMenu(this);
    FCellMenu->setObjectName(QStringLiteral("pmEmptyFileCell"));
    FCellMenu->addActions({ acEmptyFileCellAdd, acEmptyFileCellScan });
}

// Applies options and the stored icon size, and decides which commands the panel shows; the
// commands' enabled state is left to UpdateActions.
void TCardFilesSubForm::Initialize(const QString& AInfoText, TFilesFormOptions AOptions)
{
    FOptions = AOptions;
    FInfoButton->setToolTip(AInfoText);
    FInfoButton->setVisible(!AInfoText.isEmpty());
    int size = 1;
    if (Global() && Global()->IniFile())
        size = Global()->IniFile()->ReadInteger(QLatin1String(SettingsSection), IconSizeKey, 1);
    // 0 gives the table, 2 large icons and any other value, default 1, icons.
    FIconSize = size == 0 ? fis16 : size == 2 ? fis104 : fis52;
    ApplyIconSize();
    // Template panels show the template commands and hide the web, picture and PDF commands; other
    // panels the reverse.
    const bool templates = FOptions.Contains(ffoShowTemplateCommands);
    acAddOriginalTemplate->setVisible(templates);
    acMacroList->setVisible(templates);
    for (QAction* action : { acAddFromWeb, acImageReduceSize, acImageResetMetadata, acMakePDFCopy })
        action->setVisible(!templates);
    acCreateDir->setVisible(!FOptions.Contains(ffoHideCreateDirButton));
    // Scanning needs both the application setting and the panel option; the cell menu's scan
    // command follows the same rule.
    const bool scan = AppSettings().FilesFromScanner && FOptions.Contains(ffoShowScanButton);
    acScan->setVisible(scan);
    acEmptyFileCellScan->setVisible(scan);
    acDisableFileRefreshing->setVisible(ApplicationSession() && ApplicationSession()->LowLevelMode());
    acDisableFileRefreshing->setEnabled(false);
    // Again now that FOptions is set, since the first call in the constructor ran without options.
    SetPathEx(FPath);
}

// Checks the matching view command, sets the chosen view up and shows it, or the notice if one is
// set.
void TCardFilesSubForm::ApplyIconSize()
{
    acViewTable->setChecked(FIconSize == fis16);
    acViewIcons->setChecked(FIconSize == fis52);
    acViewLargeIcons->setChecked(FIconSize == fis104);
    // Only the table shows a sort indicator; the icon views sort the same way without showing it.
    if (FIconSize == fis16) {
        FTable->header()->setSortIndicatorShown(true);
        FTable->header()->setSortIndicator(
            FSortColumnIndex, FSortReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        const int pixels = IconPixels(FIconSize);
        FIcons->setIconSize(QSize(pixels, pixels));
        // The grid adds 48 by 44 pixels to the icon for the caption: 52 gives a 100 by 96 cell,
        // 104 a 152 by 148 cell.
        FIcons->setGridSize(QSize(pixels + 48, pixels + 44));
    }
    ShowListOrNotice();
}

// The notice wins while it holds any text; otherwise the current icon size picks the table or the
// icon list.
void TCardFilesSubForm::ShowListOrNotice()
{
    if (!FNotice->text().isEmpty())
        FStack->setCurrentWidget(FNotice);
    else
        FStack->setCurrentWidget(FIconSize == fis16 ? static_cast<QWidget*>(FTable) : FIcons);
}

// Persists the choice, resets sorting to name ascending and refills, since icons and thumbnails
// depend on the size.
void TCardFilesSubForm::SetIconSize(TFilesSubFormIconSize AValue)
{
    FIconSize = AValue;
    FSortColumnIndex = 0;
    FSortReverse = false;
    if (Global() && Global()->IniFile())
        Global()->IniFile()->WriteInteger(QLatin1String(SettingsSection), IconSizeKey, int(AValue));
    ApplyIconSize();
    RefillIfShowing();
}

// Sets the path and its derived flags without notifying or refilling; SetPath adds both.
void TCardFilesSubForm::SetPathEx(const QString& AValue)
{
    FPath = AValue;
    // "Templates/" is the templates root; "templates/Letters/" is inside the templates and turns
    // on files mode, used when storing files.
    FPathIsTemplatesRoot = FPath.compare(TemplatesFolder, Qt::CaseInsensitive) == 0;
    FPathIsTemplates = FPath.startsWith(TemplatesFolder, Qt::CaseInsensitive);
    FFilesMode = FPathIsTemplates && !FPathIsTemplatesRoot;
    // Paths end with "/", so two slashes mean at least two levels: "CardFiles/12/" shows the
    // level-up bar, "CardFiles/" does not.
    const bool below = FPath.count(u'/') >= 2;
    FPathBar->setVisible(FOptions.Contains(ffoShowLevelUpButton) && below);
    FPathLabel->setText(FPath);
}

// Used when the user enters a folder or goes up; an unchanged path does nothing.
void TCardFilesSubForm::SetPath(const QString& AValue)
{
    if (AValue == FPath)
        return;
    SetPathEx(AValue);
    // The path listener runs before the refill, while the list still shows the old folder.
    if (FOnPathChange)
        FOnPathChange();
    RefillIfShowing();
}

// Both prefix setters refill only while the panel is shown; a hidden panel fills when it is shown
// again.
void TCardFilesSubForm::SetPrefixOnly(const QString& AValue)
{
    if (AValue == FPrefixOnly)
        return;
    FPrefixOnly = AValue;
    RefillIfShowing();
}

void TCardFilesSubForm::SetPrefixIgnore(const QString& AValue)
{
    if (AValue == FPrefixIgnore)
        return;
    FPrefixIgnore = AValue;
    RefillIfShowing();
}

void TCardFilesSubForm::SetFileCellsMeta(const QString& AText)
{
    ReadFileCellsMeta(FFileCellsMeta, AText);
    RefillIfShowing();
}

void TCardFilesSubForm::SetReadOnly(bool AValue)
{
    if (AValue == FReadOnly)
        return;
    FReadOnly = AValue;
    RefillIfShowing();
}

// Showing turns drops on, fills and updates commands at once; hiding stops the scheduled calls and
// disables the commands.
void TCardFilesSubForm::SetFormShowing(bool AValue)
{
    if (AValue == FFormShowing)
        return;
    FFormShowing = AValue;
    // UpdateActions runs directly, not scheduled, so the commands are right as soon as the panel
    // appears.
    if (FFormShowing) {
        setAcceptDrops(true);
        RunGuarded([this] { Fill(); });
        UpdateActions();
    } else {
        setAcceptDrops(false);
        FStateTimer->Stop();
        FRelistCall->Stop();
        // Every direct child command except the view commands is disabled, so shortcuts do nothing
        // while the panel is hidden.
        const QList<QAction*> all = findChildren<QAction*>(Qt::FindDirectChildrenOnly);
        for (QAction* action : all)
            if (!FViewGroup->actions().contains(action))
                action->setEnabled(false);
    }
    if (FOnFormStatusChange)
        FOnFormStatusChange();
}

// Used by every setter so a hidden panel never lists its folder.
void TCardFilesSubForm::RefillIfShowing()
{
    if (FFormShowing)
        Fill();
}

// Every user-triggered command runs through here: EAbort ends it without a message, other
// std::exception values go to HandleException.
void TCardFilesSubForm::RunGuarded(const std::function<void()>& AProc)
{
    try {
        AProc();
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
        HandleException(E);
    }
}

// The database of the panel's table when there is one, otherwise the current session's; it may be
// null, which FullPath and Fill allow.
TQelDataBase* TCardFilesSubForm::DataBase() const
{
    if (FParams.Table && FParams.Table->DataBase())
        return FParams.Table->DataBase();
    return CurrentUserSession().DataBase();
}

// "/data/db" and "CardFiles/12/" give "/data/db/CardFiles/12/"; without a database the panel's
// path is used alone.
QString TCardFilesSubForm::FullPath() const
{
    TQelDataBase* db = DataBase();
    QString root = db ? db->Path() : QString();
    if (!root.isEmpty() && !root.endsWith(u'/'))
        root += u'/';
    return root + FPath;
}

// The folder the item was listed in, with its closing "/".
QString TCardFilesSubForm::FolderOf(const TFileItem& AItem) const
{
    return AItem.FLocalPath;
}

// Read-only flag and callback first, then the session's write right to the file server.
bool TCardFilesSubForm::MayChange() const
{
    if (FReadOnly || (FReadOnlyProc && FReadOnlyProc()))
        return false;
    return CurrentUserSession().HasWriteAccess(QStringLiteral("FileServer"));
}

// Each changing command calls it before writing to the store; some call it before asking the user
// anything.
void TCardFilesSubForm::BeforeChange()
{
    if (FOnBeforeChange)
        FOnBeforeChange();
}

// The stored name: the prefix (a record identifier and "-", or none) and
// the target name made a valid file name.
QString TCardFilesSubForm::StoredNameOf(const QString& ATargetName) const
{
    // Without a prefix the target name is only made a valid stored name.
    if (FPrefixOnly.isEmpty())
        return StoredFileName(QString(), ATargetName);
    // A prefix must end with "-": "12-" passes "12" as the record part, while "12" alone is
    // refused as an invalid name.
    if (!FPrefixOnly.endsWith(u'-'))
        throw EInOutError(GetLocalizedString(SFilesNameInvalid));
    return StoredFileName(FPrefixOnly.chopped(1), ATargetName);
}

// ---------------------------------------------------------------------------
// Fill

QIcon TCardFilesSubForm::IconFor(TFileItem& AItem, bool AThumbnails)
{
    // Table mode uses 16-pixel mime icons and no icon for empty cells; icon modes draw on a file
    // or cell-file base image.
    const int pixels = IconPixels(FIconSize);
    if (FIconSize == fis16) {
        if (AItem.IsEmptyFileCell())
            return {};
        return QIcon(QPixmap::fromImage(MimeImage(AItem.RealName, AItem.IsDirectory, 16)));
    }
    // Empty cells show the empty-cell image in icon modes; folders show the folder mime icon.
    if (AItem.IsEmptyFileCell())
        return QIcon(QPixmap::fromImage(IconImage(iclFiles, IconFiles::EmptyCell, pixels)));
    if (AItem.IsDirectory)
        return QIcon(QPixmap::fromImage(MimeImage(QString(), true, pixels)));
    // Files of a cell get the cell-file base and other files the plain file base, so cell files
    // stand out in icon modes.
    QImage base
        = IconImage(iclFiles, AItem.FileCellIndex >= 0 ? IconFiles::CellFile : IconFiles::File, pixels);
    // An image of the icon's size is made to paint on when the icon list has no base image.
    if (base.isNull())
        base = QImage(pixels, pixels, QImage::Format_ARGB32);
    // Thumbnails are made only when Fill asks for them and only for picture extensions; other
    // files keep a mime picture.
    if (AThumbnails && PictureExts().contains(ExtOf(AItem.RealName)))
        MakeThumbnail(AItem);
    QPainter painter(&base);
    const QImage& thumb = AItem.Thumbnails[size_t(FIconSize)];
    // A thumbnail is centred: 100 by 60 on a 104 base is drawn at 2, 22.
    if (!thumb.isNull()) {
        painter.drawImage((pixels - thumb.width()) / 2, (pixels - thumb.height()) / 2, thumb);
    } else if (FIconSize == fis104) {
        // Without a thumbnail, large icons get the mime picture inset by 14 pixels, 76 pixels
        // square.
        const int inner = pixels - 2 * 14;
        painter.drawImage(14, 14, MimeImage(AItem.RealName, false, inner));
    } else {
        // At 52 pixels the mime picture is a 24-pixel badge in the lower right corner, drawn at
        // 28, 28.
        const int small = 24;
        painter.drawImage(pixels - small, pixels - small, MimeImage(AItem.RealName, false, small));
    }
    painter.end();
    return QIcon(QPixmap::fromImage(base));
}

namespace {

// The largest picture file a small picture is made of (read whole): the
// 2^26 pixels a picture may hold, at 4 bytes a pixel.
constexpr int64_t kThumbnailSourceMax = int64_t(1) << 28;

} // namespace

// Fills the item's thumbnail slot for the current icon size from the panel-wide cache or by
// reading the stored picture; failures leave the slot empty and are logged.
void TCardFilesSubForm::MakeThumbnail(TFileItem& AItem)
{
    QImage& slot = AItem.Thumbnails[size_t(FIconSize)];
    if (!slot.isNull())
        return;
    // made once per file version and size
    const QString key
        = QStringLiteral("%1|%2|%3|%4")
              .arg(AItem.LocalFileName(), QString::number(AItem.ChangeTime().toMSecsSinceEpoch()),
                  QString::number(AItem.Size()), QString::number(int(FIconSize)));
    // The key holds the path, change time, size and icon size, so a changed file makes a new entry
    // instead of reusing the old picture.
    const auto cached = FThumbnails.constFind(key);
    if (cached != FThumbnails.constEnd()) {
        slot = *cached;
        return;
    }
    // Runs at every exit after this point, failure included, so an empty result is cached too and
    // the file is not read again until it changes.
    TOnExit remember([&] {
        if (FThumbnails.size() > 4000)
            FThumbnails.clear();
        FThumbnails.insert(key, slot);
    });
    // The thumbnail box is 4 pixels smaller than the icon: 100 for large icons, 48 for icons.
    const int box = IconPixels(FIconSize) - 4;
    QString temp;
    TOnExit cleanup([&temp] { RemoveQuietly(temp); });
    try {
        // Read in its folder held open from the database folder down, as
        // every stored file is: a link there is left as it is.
        const std::unique_ptr<TOpenFolder> folder
            = HeldStoreFolder(DataBase(), AItem.FLocalPath, AItem.LocalFileName(), false);
        // A missing folder, or an entry that is not a regular file, gives no thumbnail.
        if (!folder || folder->FileStatus(AItem.RealName).Kind != TFileKind::fkRegular)
            return;
        TUniversalImage image;
        // An encoded file is decoded to a temporary copy first; the cleanup above removes that
        // copy on every exit.
        if (IsEncodedFile(*folder, AItem.RealName)) {
            temp = GetUniqueTempFileName(ExtOf(AItem.RealName));
            CopyFileDecode(*DataBase(), *folder, AItem.RealName, temp);
            image.LoadFromFile(temp);
        } else {
            // A file stored as it is is read in place, copied nowhere: the
            // decoder takes the very bytes read (a buffer's bytes are
            // shared), so the file is in memory once.
            QByteArray bytes = folder->ReadFile(AItem.RealName, kThumbnailSourceMax);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            image.LoadFromStream(buffer);
        }
        if (image.IsEmpty())
            return;
        QImage picture = image.Image()->convertToFormat(QImage::Format_ARGB32);
        // A picture larger than the box is shrunk into it and encoded as PNG and JPEG; the smaller
        // encoding is decoded back and kept, which keeps the cache small.
        if (picture.width() > box || picture.height() > box) {
            FitBitmapIntoBox(picture, box, box);
            QByteArray png, jpeg;
            QBuffer pngBuffer(&png), jpegBuffer(&jpeg);
            pngBuffer.open(QIODevice::WriteOnly);
            jpegBuffer.open(QIODevice::WriteOnly);
            picture.save(&pngBuffer, "PNG");
            picture.save(&jpegBuffer, "JPEG");
            // A failed decode keeps the shrunk picture itself.
            const QByteArray& smaller = jpeg.size() < png.size() ? jpeg : png;
            QImage decoded;
            decoded.loadFromData(smaller);
            slot = decoded.isNull() ? picture : decoded;
        } else
            slot = picture;
    } catch (const std::exception& E) {
        // Thumbnail failures are only logged, so one unreadable picture does not stop the listing.
        WriteLogException(QStringLiteral("FilesSubForm.Thumbnail ") + ShownPath(AItem.RealName), E);
    }
}

// Rebuilds the whole list: cells, folders and files of the current folder, their icons, the sort
// order and the previous selection, then shows the list or the notice.
void TCardFilesSubForm::Fill()
{
    WriteLog(QStringLiteral("FilesSubForm.Fill.Begin"));
    TBusyCursor busy;
    ++FUpdating;
    TOnExit updating([this] { --FUpdating; });
    // Selection is remembered by item ID, which stays the same across refills, not by row.
    QSet<QString> selected;
    for (TFileItem* item : SelectedItems())
        selected.insert(item->ID);

    std::vector<std::unique_ptr<TFileItem>> items;
    QString notice;
    // Holds the placeholder item of each enabled cell, so a file matching the cell can fill its
    // placeholder instead of getting a row of its own.
    std::array<TFileItem*, QelFileCellCount> cells {};
    const QString folder = FullPath();
    // Cells appear only with the cells option and a path with fewer than two slashes, so not
    // inside subfolders.
    const bool recordLevel = FPath.count(u'/') < 2;
    if (FOptions.Contains(ffoUseCells) && recordLevel) {
        // Each enabled cell gets a placeholder with an empty RealName, shown as an empty cell
        // until a matching file fills it.
        for (int i = 0; i < QelFileCellCount; ++i) {
            const TQelFileCellMetaItem& meta = FFileCellsMeta.Items[size_t(i)];
            if (!meta.Enabled)
                continue;
            auto item = std::make_unique<TFileItem>();
            item->FileCellIndex = i;
            item->FLocalPath = folder;
            item->Caption = meta.Caption;
            cells[size_t(i)] = item.get();
            items.push_back(std::move(item));
        }
    }
    if (!FOptions.Contains(ffoNoLocalFiles)) {
        WriteLog(QStringLiteral("FilesSubForm.Fill.LocalFiles"));
        TQelDataBase* db = DataBase();
        // At the empty path one folder line is made per active table with attached files: a table
        // named "Card" gives "CardFiles", captioned by the table's caption.
        if (FPath.isEmpty()) {
            for (int i = 0; db && i < db->TableCount(); ++i) {
                TQelTable* table = db->Tables(i);
                if (!table || !table->Active() || !table->Options().Contains(qtoAttachedFiles))
                    continue;
                auto item = std::make_unique<TFileItem>();
                item->IsDirectory = true;
                item->FLocalPath = folder;
                item->RealName = table->TableName() + QStringLiteral("Files");
                item->Caption = table->TableCaption();
                items.push_back(std::move(item));
            }
        } else {
            // Listed in the folder held open from the database folder down.
            // A link put in place of the store folder (or of one in it) leads
            // out of the database: nothing there is listed, so nothing there
            // is opened, renamed, moved or deleted from here.
            std::vector<TStoreEntry> entries;
            // A folder that cannot be listed (the database folder refused,
            // no right to the folder) says why in the list's place, once,
            // until a listing works again.
            try {
                std::unique_ptr<TOpenFolder> held;
                // A folder leading outside the database folder is only logged: nothing is listed
                // and no notice shown.
                if (db && !OpenStoreFolder(*db, folder, false, held))
                    WriteLogWarning(QStringLiteral("FilesSubForm.Fill.OutsideDataBase ") + ShownPath(folder));
                else if (!db)
                    held = DefaultFileSystem().OpenFolder(folder, QString());
                if (held)
                    entries = ListStoreFolder(*held);
            } catch (const EInOutError& E) {
                WriteLogException(QStringLiteral("FilesSubForm.Fill"), E);
                notice = ExceptionMessage(E);
            }
            for (const TStoreEntry& entry : entries) {
                const QString& name = entry.Name;
                // The store's temporary names are hidden so half-written files never appear.
                if (IsStoreTemporaryName(name))
                    continue;
                // Both prefixes compare case-insensitively: only names starting with the first are
                // kept, and names starting with the second are dropped.
                if (!FPrefixOnly.isEmpty() && !name.startsWith(FPrefixOnly, Qt::CaseInsensitive))
                    continue;
                if (!FPrefixIgnore.isEmpty() && name.startsWith(FPrefixIgnore, Qt::CaseInsensitive))
                    continue;
                if (entry.IsFolder) {
                    auto item = std::make_unique<TFileItem>();
                    item->IsDirectory = true;
                    item->FLocalPath = folder;
                    item->RealName = name;
                    // The caption drops as many leading characters as the prefix has, so "12-Docs"
                    // with prefix "12-" shows "Docs".
                    item->Caption = name.mid(FPrefixOnly.size());
                    items.push_back(std::move(item));
                    continue;
                }
                // The first file of a cell fills its placeholder; further files of the same cell
                // get rows of their own carrying the cell index, so they sort next to it.
                const int cell = FileCellIndexOfName(name);
                if (cell >= 0 && cells[size_t(cell)] && cells[size_t(cell)]->RealName.isEmpty()) {
                    cells[size_t(cell)]->RealName = name;
                    continue;
                }
                // Files of no cell get index -1 and their caption from StoredFileDisplayName, with
                // the prefix taken off.
                auto item = std::make_unique<TFileItem>();
                item->FileCellIndex = cell;
                item->FLocalPath = folder;
                item->RealName = name;
                StoredFileDisplayName(name, &FFileCellsMeta, false, item->Caption, true, FPrefixOnly);
                items.push_back(std::move(item));
            }
        }
    }
    // IDs combine folder flag, cell index and stored name: a plain file "Plan.pdf" gets
    // "0_-1_Plan.pdf", a folder "Docs" gets "1_-1_Docs".
    for (auto& item : items)
        item->ID = QStringLiteral("%1_%2_%3")
                       .arg(item->IsDirectory ? 1 : 0)
                       .arg(item->FileCellIndex)
                       .arg(item->RealName);

    WriteLog(QStringLiteral("FilesSubForm.Fill.Icons"));
    std::vector<QIcon> icons;
    icons.reserve(items.size());
    {
        std::unique_ptr<TProgressRun> progress;
        const int count = int(items.size());
        // Thumbnails can make icons slow, so a long list shows progress unless some progress is
        // already visible.
        if (count >= ProgressLineCount && !TProgress::Visible())
            progress = std::make_unique<TProgressRun>();
        // The table shows only mime icons, so no thumbnails are read in table mode.
        const bool thumbnails = FIconSize != fis16;
        for (int i = 0; i < count; ++i) {
            icons.push_back(IconFor(*items[size_t(i)], thumbnails));
            if (progress && i % 50 == 0)
                TProgress::SetProgress(i, count);
        }
    }
    // Items and icons go in together, then the current sort is applied before the old selection is
    // looked up by ID.
    FModel->SetItems(std::move(items), std::move(icons));
    FModel->Sort(FSortColumnIndex, FSortReverse);
    // Rows whose ID was selected before are selected again, so a refill keeps the user's selection
    // where the items still exist.
    QList<int> rows;
    for (int row = 0; row < FModel->Count(); ++row)
        if (selected.contains(FModel->Item(row)->ID))
            rows.append(row);
    SelectRows(rows);
    // The notice is set after the list is filled, so it replaces the views only when listing
    // failed.
    FNotice->setText(notice);
    ShowListOrNotice();
    // The folder is tried again while it cannot be listed (the share away,
    // the database folder put back later): the first listing that works
    // takes the notice away.
    if (notice.isEmpty()) {
        FRelistCall->Stop();
        FRelistDelay = RelistFirstMs;
    } else if (FFormShowing && !FRelistCall->Active()) {
        FRelistCall->Start(FRelistDelay);
    }
    WriteLog(QStringLiteral("FilesSubForm.Fill.End"));
    ScheduleUpdateActions();
}

// Stores the sort choice so Fill keeps it, sorts the model and moves the table's indicator.
void TCardFilesSubForm::Sort(int AColumn, bool AReverse)
{
    FSortColumnIndex = AColumn;
    FSortReverse = AReverse;
    // FUpdating hides the selection changes the remap makes, so no extra update is scheduled.
    ++FUpdating;
    FModel->Sort(AColumn, AReverse);
    --FUpdating;
    if (FIconSize == fis16)
        FTable->header()->setSortIndicator(AColumn, AReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Rows whose every column is selected, which row selection gives; sorted so the first entry is the
// topmost row.
QList<int> TCardFilesSubForm::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FTable->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorted ascending, so the "first" item used by rename, cell commands and UpdateActions is the
    // topmost selected one.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows map to the model's items, valid until the next SetItems replaces them.
QList<TFileItem*> TCardFilesSubForm::SelectedItems() const
{
    QList<TFileItem*> items;
    for (int row : SelectedRows())
        items.append(FModel->Item(row));
    return items;
}

// Replaces the selection with whole rows and moves the current index to the first row without
// selecting more.
void TCardFilesSubForm::SelectRows(const QList<int>& ARows)
{
    ++FUpdating;
    QItemSelection selection;
    // Each row is selected from column 0 to the last column so selectedRows reports it.
    for (int row : ARows)
        selection.select(FModel->index(row, 0), FModel->index(row, FModel->columnCount() - 1));
    FTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // With no rows the current index is left as it was.
    if (!ARows.isEmpty())
        FTable->selectionModel()->setCurrentIndex(
            FModel->index(ARows.first(), 0), QItemSelectionModel::NoUpdate);
    --FUpdating;
    ScheduleUpdateActions();
}

// The first row whose caption matches exactly, or -1.
int TCardFilesSubForm::RowOfCaption(const QString& ACaption) const
{
    for (int row = 0; row < FModel->Count(); ++row)
        if (FModel->Item(row)->Caption == ACaption)
            return row;
    return -1;
}

// ---------------------------------------------------------------------------
// Action states

void TCardFilesSubForm::ScheduleUpdateActions()
{
    // A later call before the timer fires starts it with the same delay.
    FStateTimer->Start(StateDelayMs);
}

// Sets every command's enabled state from the rights, the path and the selection; nothing happens
// while the panel is hidden.
void TCardFilesSubForm::UpdateActions()
{
    // Stopped first, so a run started directly cancels a pending scheduled one.
    FStateTimer->Stop();
    if (!FFormShowing)
        return;
    const bool may = MayChange();
    const bool path = !FPath.isEmpty();
    const QList<TFileItem*> items = SelectedItems();
    const int count = int(items.size());
    const TFileItem* first = count > 0 ? items.first() : nullptr;
    bool files = false;
    bool anyFolder = false;
    for (const TFileItem* item : items) {
        files = files || (!item->IsDirectory && !item->IsEmptyFileCell());
        anyFolder = anyFolder || item->IsDirectory;
    }
    // Exactly one real file is selected: the first item is neither a folder nor an empty cell.
    const bool oneFile = count == 1 && !first->IsDirectory && !first->IsEmptyFileCell();
    acCreateDir->setEnabled(path && !FPathIsTemplatesRoot && may);
    acAddFiles->setEnabled(may && path && !FPathIsTemplatesRoot);
    acAddFromWeb->setEnabled(may && path && !FPathIsTemplatesRoot);
    // Paste is off in the whole templates tree, while adding files is off only at its root.
    acPaste->setEnabled(may && path && !FPathIsTemplates);
    acScan->setEnabled(may);
    acEmptyFileCellAdd->setEnabled(may);
    acEmptyFileCellScan->setEnabled(may);
    // Several items of any kind, or one real file, can be extracted or copied; DownloadItems and
    // CopyExecute skip folders and empty cells.
    acDownload->setEnabled(count > 1 || oneFile);
    acCopy->setEnabled(count > 1 || oneFile);
    // Rename acts on the first selected item only and needs it to be outside cells; edit needs a
    // single item on top of that.
    const bool renamable = may && path && count >= 1 && first->FileCellIndex < 0 && !FPathIsTemplatesRoot;
    acRename->setEnabled(renamable);
    acEdit->setEnabled(renamable && count == 1);
    acImageReduceSize->setEnabled(may && files);
    acImageResetMetadata->setEnabled(may && files);
    const QString ext = first ? ExtOf(first->RealName) : QString();
    acMakePDFCopy->setEnabled(may && oneFile && (ext == u"doc" || ext == u"docx"));
    // Deleting is off for a single empty cell and for any selection with a folder at the templates
    // root.
    acDelete->setEnabled(may && path && count > 0 && !(count == 1 && first->IsEmptyFileCell())
        && !(FPathIsTemplatesRoot && anyFolder));
    acAddOriginalTemplate->setEnabled(true);
    acMacroList->setEnabled(true);
    for (QAction* action : FViewGroup->actions())
        action->setEnabled(true);
    acDisableFileRefreshing->setEnabled(false);
}

// Items selected: the menu shows item commands; nothing selected: create folder, paste and view.
// The menu's aboutToHide handler makes all of them visible again.
void TCardFilesSubForm::PrepareContextMenu()
{
    const bool selection = !SelectedRows().isEmpty();
    for (QAction* action : { acDownload, acCopy, acRename, acEdit, acDelete })
        action->setVisible(selection);
    acCreateDir->setVisible(!selection && !FOptions.Contains(ffoHideCreateDirButton));
    acPaste->setVisible(!selection);
    FViewMenu->menuAction()->setVisible(!selection);
}

// Commands are updated first so the menu shows the current state, not the one from before the last
// scheduled update.
void TCardFilesSubForm::ShowContextMenu(QWidget* AView, const QPoint& APos)
{
    UpdateActions();
    PrepareContextMenu();
    auto* view = static_cast<QAbstractItemView*>(AView);
    FContextMenu->popup(view->viewport()->mapToGlobal(APos));
}

// A plain left click on an empty file cell opens the cell menu under that item; modifiers and
// other buttons keep normal selection.
void TCardFilesSubForm::ItemPressed(const QModelIndex& AIndex)
{
    // Any modifier, Shift or Ctrl for extending the selection, skips the menu.
    if (QApplication::mouseButtons() != Qt::LeftButton || QApplication::keyboardModifiers() != Qt::NoModifier)
        return;
    const TFileItem* item = FModel->Item(AIndex.row());
    if (!item || !item->IsEmptyFileCell())
        return;
    UpdateActions();
    auto* view = qobject_cast<QAbstractItemView*>(FStack->currentWidget());
    const QRect rect = view->visualRect(AIndex);
    FCellMenu->popup(view->viewport()->mapToGlobal(rect.bottomLeft()));
}

// ---------------------------------------------------------------------------
// Adding

void TCardFilesSubForm::AddFile(const QString& AFileName)
{
    // Asks about replacing names already present.
    AddFiles({ AFileName }, nullptr, nullptr, true);
}

void TCardFilesSubForm::AddFile(const QString& AFileName, const QString& ANewName)
{
    const QStringList names { ANewName };
    // An empty new name keeps the source's own file name.
    AddFiles({ AFileName }, ANewName.isEmpty() ? nullptr : &names, nullptr, true);
}

// Stores each source under its chosen name in the panel's folder, asking first about names already
// present, then refills and selects what was added.
void TCardFilesSubForm::AddFiles(
    const QStringList& AFiles, const QStringList* ANewNames, QStringList* AErrors, bool AAsk)
{
    WriteLog(QStringLiteral("FilesSubForm.AddFiles"));
    if (AFiles.isEmpty())
        return;
    BeforeChange();
    const QString folder = FullPath();
    QStringList sources;
    QStringList stored;
    for (int i = 0; i < AFiles.size(); ++i) {
        // A target name comes from ANewNames when it has a non-empty entry at that index,
        // otherwise from the source's file name.
        QString target = ANewNames && i < ANewNames->size() && !ANewNames->at(i).isEmpty()
            ? ANewNames->at(i)
            : QFileInfo(AFiles[i]).fileName();
        sources.append(AFiles[i]);
        // Each stored name is made before anything is opened, so an invalid prefix fails before
        // any question or write.
        stored.append(StoredNameOf(target));
    }
    // The folder is held open from the database folder down and every file
    // written through it, so that the names asked about are those of that
    // folder: the database folder refused, or the folder that cannot be
    // opened, is said before any question. One that leads out of the
    // database folder is made nowhere; each file is refused there as it is
    // stored.
    std::unique_ptr<TOpenFolder> held;
    bool inside = false;
    // inside is false without a database or when the folder leads outside the database folder;
    // true with a null held folder means the folder does not exist yet.
    const auto openHeld = [&](bool AMake) {
        try {
            inside = DataBase() && OpenStoreFolder(*DataBase(), folder, AMake, held);
        } catch (const EDataBaseFolderReplaced&) {
            throw;
        } catch (const EInOutError& E) {
            WriteLogException(QStringLiteral("FilesSubForm.AddFiles.Folder"), E);
            RaiseFolderFailure(E, folder);
        }
    };
    // The folder is not made yet, so a cancelled question leaves nothing behind.
    openHeld(false);
    // A file that cannot be written is said by the name the user chose (as
    // the list shows it) in the panel's folder, with the system's reason:
    // never by the staged name it is written under.
    const auto notAdded = [&](const QStringList& AStored, const EFileError& AFailure) {
        const QString reason = FileErrorReason(AFailure.Error());
        QString text;
        if (AStored.size() == 1) {
            QString shown;
            StoredFileDisplayName(AStored[0], &FFileCellsMeta, false, shown, true, FPrefixOnly);
            text = FormatLocalizedString(SFilesNotAdded, { ShownPath(shown), ShownFolder(folder), reason });
        } else {
            text = FormatLocalizedString(SFilesNotAddedMany, { ShownFolder(folder), reason });
        }
        return EFileError(text, AFailure.FileName(), AFailure.Error());
    };
    // Stored names the user agreed to overwrite; the write is told to replace only those.
    QSet<QString> replace;
    if (AAsk) {
        QStringList existing;
        // Only names in an existing folder can be taken; a name given by two sources is listed
        // once.
        for (const QString& name : stored)
            if (NameTaken(held.get(), name) && !existing.contains(name))
                existing.append(name);
        if (!existing.isEmpty()) {
            // A folder no file can be written in (another member's rights,
            // a share mounted read-only, a full disk) is said before the
            // question: its answer could change nothing.
            try {
                CheckStoreFolderWritable(*held);
            } catch (const EStoreFileNotWritten& E) {
                throw notAdded(stored, E);
            }
            QStringList shown;
            for (const QString& name : existing)
                shown.append(ShownPath(name));
            const int answer = ShowMessageBox(
                FormatLocalizedString(SFilesReplaceQuestion, { shown.join(QStringLiteral("\r\n")) }),
                GetLocalizedString(SWarning), MB_YESNOCANCEL | MB_ICONWARNING);
            // Cancel drops the whole operation; nothing has been written.
            if (answer == IDCANCEL)
                return;
            // Yes replaces every listed name; No removes every source that would be stored under
            // one of them.
            for (const QString& name : existing) {
                if (answer == IDYES)
                    replace.insert(name);
                else
                    for (qsizetype i = stored.size() - 1; i >= 0; --i)
                        if (stored[i] == name) {
                            // Walked from the end, so removing one entry does not shift indexes
                            // not yet visited.
                            stored.removeAt(i);
                            sources.removeAt(i);
                        }
            }
        }
    }
    // Every source was skipped: nothing to write and no refill.
    if (sources.isEmpty())
        return;
    // Made where it is missing.
    if (inside && !held)
        openHeld(true);
    QSet<QString> added;
    std::exception_ptr failure;
    // Without AErrors the first failure stops the loop and is thrown after the refill; with it
    // each failure adds a line and the loop goes on.
    for (int i = 0; i < sources.size(); ++i) {
        try {
            // A folder outside the database folder refuses each file on its own, so AErrors gets
            // one line per file.
            if (!inside)
                throw StoreOutsideError(folder + stored[i]);
            try {
                CopyFileEncode(
                    *DataBase(), FFilesMode, sources[i], *held, stored[i], true, replace.contains(stored[i]));
            } catch (const EStoreFileNotWritten& E) {
                throw notAdded({ stored[i] }, E);
            }
            added.insert(stored[i]);
        } catch (const std::exception& E) {
            // Stored to throw after the refill, so the files already added still appear and are
            // selected.
            if (!AErrors) {
                failure = std::current_exception();
                break;
            }
            AErrors->append(ShownPath(stored[i]) + u' ' + ExceptionClassName(E) + QStringLiteral(": ")
                + ExceptionMessage(E));
        }
    }
    // Refilled even after a failure, so the list shows what the store now holds.
    Fill();
    // Selects the non-folder rows whose stored name was written, so the user sees what was added.
    QList<int> rows;
    for (int row = 0; row < FModel->Count(); ++row)
        if (added.contains(FModel->Item(row)->RealName) && !FModel->Item(row)->IsDirectory)
            rows.append(row);
    SelectRows(rows);
    // The first failure is thrown here, after the list is up to date.
    if (failure)
        std::rethrow_exception(failure);
}

void TCardFilesSubForm::AddFilesExecute()
{
    TOpenSaveDialog dialog;
    if (FOptions.Contains(ffoFileImages)) {
        // the images together first, then each kind on its own
        const QStringList exts { QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("jpg"),
            QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif"), QStringLiteral("bmp") };
        // Each extension is added under the images group and again with no group, giving one
        // filter for all images and one for each kind.
        for (const QString& group : { GetLocalizedString(SFilesImages), QString() })
            for (const QString& ext : exts)
                dialog.FileFilters().AddFilter(ext, group);
        // The "all files" filter is dropped, so only pictures can be picked.
        dialog.Options.Include(osoOpenNoAllFiles);
    }
    if (!dialog.ExecuteOpenMultiple())
        return;
    AddFiles(dialog.Files(), nullptr, nullptr, true);
}

// The cell index of the topmost selected item; -1 with no selection or when that item belongs to
// no cell.
int TCardFilesSubForm::SelectedFileCell() const
{
    const QList<TFileItem*> items = SelectedItems();
    return items.isEmpty() ? -1 : items.first()->FileCellIndex;
}

// Real files among the selection whose lower-case extension AKeep accepts; folders and empty cells
// are left out.
QList<TFileItem*> TCardFilesSubForm::SelectedFiles(
    const std::function<bool(const QString& AExt)>& AKeep) const
{
    QList<TFileItem*> items;
    for (TFileItem* item : SelectedItems())
        if (!item->IsDirectory && !item->IsEmptyFileCell() && AKeep(ExtOf(item->RealName)))
            items.append(item);
    return items;
}

// Adds one picked file to the selected cell under a name that carries the cell.
void TCardFilesSubForm::EmptyFileCellAddExecute()
{
    const int cell = SelectedFileCell();
    if (cell < 0)
        return;
    TOpenSaveDialog dialog;
    if (!dialog.ExecuteOpen())
        return;
    // The cell is numbered from 1 in the name: cell 0 and "scan.pdf" give "CellFile-1-scan.pdf".
    AddFile(dialog.FileName,
        QStringLiteral("CellFile-%1-").arg(cell + 1) + QFileInfo(dialog.FileName).fileName());
}

// Downloads one http or https address into a temporary file and adds it under the last path
// segment's name.
void TCardFilesSubForm::AddFromWebExecute()
{
    QString address = QStringLiteral("https://");
    if (!StringInputQuery(GetLocalizedString(SFilesWebCaption), GetLocalizedString(SFilesWebLabel), address))
        return;
    // Strict parsing refuses malformed input; an address also needs a host and an http or https
    // scheme.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw Exception(GetLocalizedString(SFilesWebScheme));
    WriteLog(QStringLiteral("FilesSubForm.AddFromWeb.Begin"));
    // The name comes from the last segment of the path, made a valid file name and trimmed.
    QString name = MakeValidFileName(url.path().section(u'/', -1)).trimmed();
    // A name that is not plain is replaced by "File".
    if (!IsPlainName(name))
        name = QStringLiteral("File");
    QString temp;
    std::unique_ptr<QFile> stream;
    const QString ext = ExtractFileExtNoDot(name);
    // The temporary name keeps at most 60 characters of the stem and the extension.
    CreateUniqueTempFile(ExtractFileNameNoExt(name).left(60) + QStringLiteral("-%s"), ext, temp, stream);
    TOnExit cleanup([&] {
        stream.reset();
        RemoveQuietly(temp);
    });
    bool done = false;
    {
        // The progress lives only for the download, so it is gone before the file is added.
        TProgressRun progress(GetLocalizedString(SFilesWebDownload), { poAllowCancel });
        done = TWeb::Get(url.toString(), *stream, true, GetLocalizedString(SFilesWebDownload));
    }
    stream->close();
    // Added only when the download reports success; the cleanup then closes and removes the
    // temporary file.
    if (done) {
        AddFile(temp, name);
        WriteLog(QStringLiteral("FilesSubForm.AddFromWeb.End"));
    }
}

void TCardFilesSubForm::PasteExecute()
{
    QStringList files;
    // A clipboard without files just beeps.
    if (!PasteFilesFromClipboard(files)) {
        QApplication::beep();
        return;
    }
    AddFiles(files, nullptr, nullptr, true);
}

// ---------------------------------------------------------------------------
// Drag and drop

bool TCardFilesSubForm::DropTargetDragEnter(QDragEnterEvent* AEvent)
{
    // Enter and move get the same answer, so a drag is refused from the start when it would be
    // refused later.
    return DropTargetDragOver(AEvent);
}

bool TCardFilesSubForm::DropTargetDragOver(QDragMoveEvent* AEvent)
{
    const QMimeData* data = AEvent->mimeData();
    // Only URLs or a copied-files list count as files; other payloads pass the event on untouched.
    if (!data || !(data->hasUrls() || data->hasFormat(QStringLiteral("x-special/gnome-copied-files"))))
        return false;
    // A hidden or read-only panel, or a user without write rights, refuses the drag.
    if (!FFormShowing || FReadOnly || (FReadOnlyProc && FReadOnlyProc())
        || !CurrentUserSession().HasWriteAccess(QStringLiteral("FileServer"))) {
        AEvent->ignore();
        return false;
    }
    // Outside drops always copy, so the source files stay where they were.
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
    return true;
}

void TCardFilesSubForm::DropTargetDragLeave(QDragLeaveEvent* AEvent)
{
    Q_UNUSED(AEvent);
}

// Adds the dropped files to the panel's folder; a true result means the drop was handled here,
// even when only a beep was given.
bool TCardFilesSubForm::DropTargetDrop(QDropEvent* AEvent)
{
    const QMimeData* data = AEvent->mimeData();
    if (!data || FReadOnly || (FReadOnlyProc && FReadOnlyProc()))
        return false;
    // The window is raised first so the message about missing rights is seen where the drop
    // happened.
    if (!CurrentUserSession().HasWriteAccess(QStringLiteral("FileServer"))) {
        if (QWidget* top = window())
            top->activateWindow();
        throw Exception(GetLocalizedString(SFilesNoAccess));
    }
    // The table list at the empty path and the templates root take no files.
    if (FPath.isEmpty() || FPathIsTemplatesRoot) {
        QApplication::beep();
        return true;
    }
    QStringList files;
    // A payload that gives no files beeps.
    if (!MimeDataToFiles(*data, files)) {
        QApplication::beep();
        return true;
    }
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
    // The drop is accepted before adding, and AddFiles asks about names already present.
    AddFiles(files, nullptr, nullptr, true);
    return true;
}

// Handles drags and drops on both viewports and the Enter key on both views; other events go to
// the base class.
bool TCardFilesSubForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The view's viewport is the widget that receives drag events; the view itself receives keys.
    const bool viewport = AWatched == FTable->viewport() || AWatched == FIcons->viewport();
    if (viewport && (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove)) {
        auto* event = static_cast<QDragMoveEvent*>(AEvent);
        // A drag of the panel's own files may only move them into a folder line under the cursor
        // and with write rights.
        if (event->mimeData()->hasFormat(StoredFilesMimeType)) {
            auto* view = static_cast<QAbstractItemView*>(static_cast<QWidget*>(AWatched)->parentWidget());
            const TFileItem* target = FModel->Item(view->indexAt(event->position().toPoint()).row());
            // Enter is always accepted so move events keep coming; a move over anything else is
            // refused.
            if (target && target->IsDirectory && MayChange() && AEvent->type() == QEvent::DragMove) {
                event->setDropAction(Qt::MoveAction);
                event->accept();
            } else if (AEvent->type() == QEvent::DragEnter)
                event->acceptProposedAction();
            else
                event->ignore();
            return true;
        }
        // Outside drags are judged by DropTargetDragOver; a refusal is also made explicit here.
        RunGuarded([&] {
            if (!DropTargetDragOver(event))
                event->ignore();
        });
        return true;
    }
    // The panel's own files dropped on a row move there; other drops add files.
    if (viewport && AEvent->type() == QEvent::Drop) {
        auto* event = static_cast<QDropEvent*>(AEvent);
        if (event->mimeData()->hasFormat(StoredFilesMimeType)) {
            auto* view = static_cast<QAbstractItemView*>(static_cast<QWidget*>(AWatched)->parentWidget());
            // The row under the cursor; empty space gives -1, and MoveFilesToFolder does nothing
            // with it.
            const int row = view->indexAt(event->position().toPoint()).row();
            const QStringList files = QString::fromUtf8(event->mimeData()->data(StoredFilesMimeType))
                                          .split(u'\n', Qt::SkipEmptyParts);
            event->setDropAction(Qt::MoveAction);
            event->accept();
            RunGuarded([&] { MoveFilesToFolder(files, row); });
            return true;
        }
        RunGuarded([&] { DropTargetDrop(event); });
        return true;
    }
    // Enter without modifiers opens the current item and is consumed even when there is none, so
    // the views do not act on it.
    if (!viewport && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = FTable->selectionModel()->currentIndex();
            if (current.isValid())
                RunGuarded([&] { OpenItem(current.row()); });
            return true;
        }
    }
    return TFilesSubForm::eventFilter(AWatched, AEvent);
}

// Moves listed files of this panel's folder into a folder line, never replacing a file of the same
// name; refills and reports the last failure.
void TCardFilesSubForm::MoveFilesToFolder(const QStringList& AFiles, int AFolderRow)
{
    const TFileItem* target = FModel->Item(AFolderRow);
    if (!target || !target->IsDirectory || !MayChange())
        return;
    // Used only to name the folder in a message; the move itself goes through held folders.
    const QString folder = target->LocalFileName() + u'/';
    const QString own = FullPath();
    QStringList moves;
    // Only existing, non-link files whose folder is the panel's own are moved; appending a
    // character to the panel's path gives a name inside it, so both sides are compared in the form
    // FolderOf returns.
    for (const QString& file : AFiles) {
        // only files listed in this folder
        if (TFileSystem::FolderOf(file) != TFileSystem::FolderOf(own + u'x') || IsLink(file)
            || !DefaultFileSystem().FileExists(file))
            continue;
        moves.append(file);
    }
    if (moves.isEmpty())
        return;
    // The files are moved from this folder, held open from the database
    // folder down, into the folder line's folder, opened (made where it is
    // missing) from it without following a link.
    const std::unique_ptr<TOpenFolder> from
        = HeldStoreFolder(DataBase(), TFileSystem::FolderOf(moves.first()), moves.first(), false);
    // The source folder is held before BeforeChange, so a refusal comes first.
    BeforeChange();
    std::unique_ptr<TOpenFolder> into;
    try {
        // The target is opened inside the held source without following a link, and made with
        // DataFolderMode when missing.
        if (from) {
            into = from->OpenFolder(target->RealName);
            if (!into) {
                from->MakeFolder(target->RealName, DataFolderMode);
                into = from->OpenFolder(target->RealName);
            }
        }
    } catch (const EInOutError& E) {
        WriteLogException(QStringLiteral("FilesSubForm.MoveFiles.Folder"), E);
    }
    // Any failure to reach the target, logged above, ends with one message naming it.
    if (!into)
        throw EInOutError(FormatLocalizedString(SFilesCannotCreateDir, { ShownPath(folder) }));
    // Holds only the last failure's message; the other files are still moved.
    QString error;
    for (const QString& file : moves) {
        const QString name = TFileSystem::FileNameOf(file);
        try {
            // A false result means the name is already taken in the target.
            if (!from->MoveFileNoReplace(name, *into, name))
                error = FormatLocalizedString(SFilesItemExists, { ShownPath(name) });
        } catch (const EInOutError& E) {
            WriteLogException(QStringLiteral("FilesSubForm.MoveFiles"), E);
            error = FormatLocalizedString(SFilesCannotRename, { ShownPath(name) });
        }
    }
    // Refilled before the error is thrown, so moved files vanish from the list either way.
    Fill();
    if (!error.isEmpty())
        throw EInOutError(error);
}

// ---------------------------------------------------------------------------
// Opening and extracting

std::unique_ptr<TOpenFolder> TCardFilesSubForm::HeldFolderOf(const TFileItem& AItem) const
{
    // Opened without making it; a missing folder is reported below.
    std::unique_ptr<TOpenFolder> folder
        = HeldStoreFolder(DataBase(), AItem.FLocalPath, AItem.LocalFileName(), false);
    // The folder vanished since the listing: reported as the store reports a missing folder, with
    // ENOENT.
    if (!folder) {
        // Gone since it was listed: said as the store says it.
        const QString path = TFileSystem::FolderOf(AItem.LocalFileName());
        throw EFileError(FolderNotOpenedMessage(path, ENOENT), path, ENOENT);
    }
    return folder;
}

// Opens the item's folder and decodes from it.
void TCardFilesSubForm::DecodeTo(const TFileItem& AItem, const QString& ADest)
{
    DecodeTo(*HeldFolderOf(AItem), AItem, ADest);
}

// Writes a decoded copy of the stored file to ADest through the held folder.
void TCardFilesSubForm::DecodeTo(TOpenFolder& AFolder, const TFileItem& AItem, const QString& ADest)
{
    // A link is never read through.
    if (AFolder.FileStatus(AItem.RealName).Kind == TFileKind::fkLink)
        throw EInOutError(FormatLocalizedString(SFilesIsLink, { ShownPath(AItem.RealName) }));
    CopyFileDecode(*DataBase(), AFolder, AItem.RealName, ADest);
}

// Folders are entered, pictures shown in the image form, listed extensions opened with their
// program, and other files extracted when extracting is enabled.
void TCardFilesSubForm::OpenItem(int ARow)
{
    TFileItem* item = FModel->Item(ARow);
    if (!item)
        return;
    // A folder that is a link is not entered.
    if (item->IsDirectory) {
        if (IsLink(item->LocalFileName()))
            return;
        // Paths end with "/": "CardFiles/" and "Docs" give "CardFiles/Docs/".
        SetPath(FPath + item->RealName + u'/');
        return;
    }
    if (item->IsEmptyFileCell())
        return;
    // Called before the stored file is read, as in every other command that reads one.
    EnsureDataBaseFile(FPath, item->RealName, true);
    const QString ext = ExtOf(item->RealName);
    // Pictures are decoded to a temporary file for the image form; the cleanup removes it when
    // this method returns.
    if (PictureExts().contains(ext)) {
        const QString temp = GetUniqueTempFileName(ext);
        TOnExit cleanup([&temp] { RemoveQuietly(temp); });
        DecodeTo(*item, temp);
        QString caption;
        StoredFileDisplayName(item->RealName, &FFileCellsMeta, true, caption, true, FPrefixOnly);
        // The caption is the display name with its extension.
        ImageFormExecuteEx(caption, temp, nullptr, true);
        return;
    }
    // HEIC files and extensions from the general settings open with the system's program from a
    // decoded temporary copy.
    if (ext == u"heic" || ShellViewFileExts(DataBase()).contains(ext)) {
        const QString temp = GetUniqueTempFileName(ext.isEmpty() ? QStringLiteral("tmp") : ext);
        DecodeTo(*item, temp);
        // A file that could run is not opened: the copy is removed and the file is extracted to
        // the desktop instead.
        if (IsLaunchableFile(temp)) {
            RemoveQuietly(temp);
            DownloadItems({ item });
            return;
        }
        // The copy is kept until program end, since the opened program may still be reading it.
        AddPendingDelete(temp);
        ShellOpen(temp);
        return;
    }
    // Commands are updated first so the extract check sees the current selection.
    UpdateActions();
    if (acDownload->isEnabled())
        DownloadItems({ item });
}

// The name used outside the store: display name with extension, made valid, trimmed, stem cut to
// MaxDesktopStem, and "File" for an empty name or "." or "..".
QString TCardFilesSubForm::DisplayNameForExtract(const TFileItem& AItem) const
{
    QString name;
    StoredFileDisplayName(AItem.RealName, &FFileCellsMeta, true, name, true, FPrefixOnly);
    name = MakeValidFileName(name).trimmed();
    const QString ext = ExtractFileExtNoDot(name);
    QString stem = ext.isEmpty() ? name : ExtractFileNameNoExt(name);
    // Only the stem is cut; the extension is added back after it.
    if (stem.size() > MaxDesktopStem)
        name = stem.left(MaxDesktopStem) + (ext.isEmpty() ? QString() : u'.' + ext);
    // A name that would name the folder itself or its parent cannot be written, so "File" is used.
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("File");
    return name;
}

// Extracts each selected item; folders and empty cells are skipped.
void TCardFilesSubForm::DownloadExecute()
{
    DownloadItems(SelectedItems());
}

// Decodes each real file to the desktop, asking about each name already present, and adds each
// result to the downloads bar.
void TCardFilesSubForm::DownloadItems(const QList<TFileItem*>& AItems)
{
    // Without a desktop location, "Desktop" in the home folder is used and made when missing.
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir::homePath() + QStringLiteral("/Desktop");
    if (!QDir().mkpath(desktop))
        throw EInOutError(FormatLocalizedString(SFilesCannotCreateDir, { ShownPath(desktop) }));
    desktop += u'/';
    for (TFileItem* item : AItems) {
        if (item->IsDirectory || item->IsEmptyFileCell())
            continue;
        // Checked per file, before its folder is opened.
        EnsureDataBaseFile(FPath, item->RealName, true);
        // Its folder first: a refusal comes before any question.
        const std::unique_ptr<TOpenFolder> folder = HeldFolderOf(*item);
        // The desktop name is derived before the question, so the question names the file as it
        // will be written.
        QString name = DisplayNameForExtract(*item);
        // A dangling link also counts as present.
        if (ExistsAtName(desktop + name)) {
            const int answer = ShowMessageBox(FormatLocalizedString(SFilesDesktopExists, { ShownPath(name) }),
                GetLocalizedString(SWarning), MB_YESNOCANCEL | MB_ICONWARNING);
            if (answer == IDCANCEL)
                continue;
            // No keeps both files: "Plan.pdf" becomes "Plan (1).pdf" or the next free number.
            if (answer == IDNO)
                name = FreeName(desktop, name);
        }
        DecodeTo(*folder, *item, desktop + name);
        // Each file written gets its own button on the bar, even one written over an older copy.
        FDownloads->AddFile(desktop + name);
    }
}

// Decodes the selected files into a new temporary folder and puts them on the clipboard as files.
void TCardFilesSubForm::CopyExecute()
{
    QList<TFileItem*> items;
    for (TFileItem* item : SelectedItems())
        if (!item->IsDirectory && !item->IsEmptyFileCell())
            items.append(item);
    if (items.isEmpty()) {
        QApplication::beep();
        return;
    }
    // A new folder per copy, named by a UUID, so earlier clipboard copies stay readable.
    const QString folder = GetTempFolder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
    if (!QDir().mkpath(folder))
        throw EInOutError(FormatLocalizedString(SFilesCannotCreateDir, { ShownPath(folder) }));
    // The folder is removed at program end, since paste targets may read it later.
    AddPendingDelete(folder);
    QStringList files;
    for (TFileItem* item : items) {
        EnsureDataBaseFile(FPath, item->RealName, true);
        // Two items with the same display name get "Name" and "Name (1)" inside that folder.
        const QString name = FreeName(folder, DisplayNameForExtract(*item));
        DecodeTo(*item, folder + name);
        files.append(folder + name);
    }
    // The files are put on the clipboard as a copy, not a cut.
    CopyFilesToClipboard(files, false);
}

// ---------------------------------------------------------------------------
// Rename, folders, delete

bool TCardFilesSubForm::AskName(
    const QString& ACaption, const QString& APrompt, QString& AValue, bool AFolder)
{
    Q_UNUSED(AFolder);
    // Asks again until the value is valid or the user cancels; the typed value stays in the field
    // after a message.
    for (;;) {
        if (!StringInputQuery(ACaption, APrompt, AValue))
            return false;
        const TLocalizedText* error = nullptr;
        if (AValue.isEmpty())
            error = &SFilesValueNeeded;
        else if (AValue.size() > MaxNameLength)
            error = &SFilesNameTooLong;
        else if (!IsPlainName(AValue))
            error = &SFilesNameInvalid;
        if (!error)
            return true;
        // Errors are checked in order: empty, too long, not plain.
        ShowMessageBox(GetLocalizedString(*error), GetLocalizedString(SError), MB_OK | MB_ICONERROR);
    }
}

void TCardFilesSubForm::RenameExecute()
{
    const QList<TFileItem*> items = SelectedItems();
    // Only the topmost selected item is renamed, and never an item of a cell.
    if (items.isEmpty() || items.first()->FileCellIndex >= 0)
        return;
    // A copy: Fill replaces the model's items, and the pointer would no longer be valid after it.
    const TFileItem item = *items.first();
    QString value = item.Caption;
    if (!AskName(GetLocalizedString(SFilesRenameCaption), GetLocalizedString(SFilesNewName), value,
            item.IsDirectory))
        return;
    QString newName;
    // A folder keeps the prefix in front of the new value; a file goes through StoredNameOf.
    if (item.IsDirectory)
        newName = FPrefixOnly + value;
    else {
        const QString ext = ExtractFileExtNoDot(item.RealName);
        QString target = value;
        // The extension is kept: "Plan" for "Report.pdf" gives "Plan.pdf"; "Plan.PDF" is taken as
        // it is.
        if (!ext.isEmpty() && ExtractFileExtNoDot(value).compare(ext, Qt::CaseInsensitive) != 0)
            target += u'.' + ext;
        newName = StoredNameOf(target);
    }
    // An unchanged stored name does nothing and calls no listener.
    if (newName == item.RealName)
        return;
    // Renamed in its folder held open from the database folder down.
    const std::unique_ptr<TOpenFolder> folder
        = HeldStoreFolder(DataBase(), item.FLocalPath, item.LocalFileName(), false);
    // A name that differs in case alone is this very file where the folder
    // does not tell case apart (a Windows share): the same device and inode.
    const bool caseAlone = newName.compare(item.RealName, Qt::CaseInsensitive) == 0;
    // True only for a case-only change where both names lead to the same file; an error here
    // counts as a different file.
    const auto isThisFile = [&] {
        try {
            return caseAlone && folder && folder->IsSameFile(item.RealName, newName);
        } catch (const EInOutError& E) {
            WriteLogException(QStringLiteral("FilesSubForm.Rename"), E);
            return false;
        }
    };
    // A name taken by another item is refused before anything changes.
    if (NameTaken(folder.get(), newName) && !isThisFile())
        throw EInOutError(FormatLocalizedString(SFilesItemExists, { ShownPath(newName) }));
    // A link is not renamed; an item that cannot be looked at goes on to the rename, which then
    // reports.
    bool isLink = false;
    try {
        isLink = folder && folder->FileStatus(item.RealName).Kind == TFileKind::fkLink;
    } catch (const EInOutError&) {
        // Not looked at: the rename that follows fails and says so.
    }
    if (isLink)
        throw EInOutError(FormatLocalizedString(SFilesIsLink, { ShownPath(item.RealName) }));
    BeforeChange();
    bool renamed = false;
    bool taken = false;
    QString step;
    try {
        // The direct rename never replaces; on a folder blind to case it fails because the new
        // name is this very file.
        renamed = folder && folder->MoveFileNoReplace(item.RealName, *folder, newName);
        // Renamed through a name of its own (never over another file) when
        // the new name is this very file.
        if (!renamed && isThisFile()) {
            // Case-only change: the item is first moved to a random ".renaming-" name next to it,
            // then to the new name.
            step = item.RealName + QStringLiteral(".renaming-")
                + QString::number(QRandomGenerator::global()->generate(), 16);
            if (!folder->MoveFileNoReplace(item.RealName, *folder, step))
                step.clear();
        } else if (!renamed)
            taken = NameTaken(folder.get(), newName);
    } catch (const EInOutError& E) {
        WriteLogException(QStringLiteral("FilesSubForm.Rename"), E);
    }
    // The second step; if the new name was taken meanwhile, the item goes back under its old name.
    if (!step.isEmpty()) {
        try {
            renamed = folder->MoveFileNoReplace(step, *folder, newName);
            // Another file took the name meanwhile.
            taken = !renamed;
        } catch (const EInOutError& E) {
            WriteLogException(QStringLiteral("FilesSubForm.Rename"), E);
        }
        // Back under its own name; where even that fails, the user is told
        // the name it lies under (the panel lists it).
        try {
            // If the item can be moved neither forward nor back, the list is refilled and the
            // message names the temporary name it now has.
            if (renamed || folder->MoveFileNoReplace(step, *folder, item.RealName))
                step.clear();
        } catch (const EInOutError& E) {
            WriteLogException(QStringLiteral("FilesSubForm.Rename"), E);
        }
        if (!step.isEmpty()) {
            Fill();
            throw EInOutError(
                FormatLocalizedString(SFilesRenameLeftAs, { ShownPath(item.RealName), ShownPath(step) }));
        }
    }
    // Another item holds the new name: nothing was renamed.
    if (taken)
        throw EInOutError(FormatLocalizedString(SFilesItemExists, { ShownPath(newName) }));
    if (!renamed)
        throw EInOutError(FormatLocalizedString(SFilesCannotRename, { ShownPath(item.RealName) }));
    Fill();
    // The renamed row is selected; at most one row carries the new stored name.
    for (int row = 0; row < FModel->Count(); ++row)
        if (FModel->Item(row)->RealName == newName)
            SelectRows({ row });
    // Folder listeners hear only of folder renames.
    if (item.IsDirectory && FOnDirsChange)
        FOnDirsChange();
}

// Makes a new folder in the panel's folder under the prefix plus the typed name, selects it and
// tells the folder listener.
void TCardFilesSubForm::CreateDirExecute()
{
    QString value = GetLocalizedString(SFilesNewFolder);
    if (!AskName(GetLocalizedString(SFilesCreateDirCaption), GetLocalizedString(SFilesDirName), value, true))
        return;
    // The record prefix goes in front, so "Scans" with prefix "12-" is made as "12-Scans".
    const QString name = FPrefixOnly + value;
    const QString path = FullPath() + name;
    // Made in the panel's folder held open from the database folder down
    // (itself made where it is missing).
    std::unique_ptr<TOpenFolder> folder = HeldStoreFolder(DataBase(), FullPath(), path, false);
    // A name already present is refused before BeforeChange.
    if (NameTaken(folder.get(), name))
        throw EInOutError(FormatLocalizedString(SFilesItemExists, { ShownPath(name) }));
    BeforeChange();
    bool made = false;
    bool making = false;
    try {
        // The panel's folder itself is made here when it was missing.
        if (!folder)
            folder = HeldStoreFolder(DataBase(), FullPath(), path, true);
        making = true;
        made = folder->MakeFolder(name, DataFolderMode);
    } catch (const EDataBaseFolderReplaced&) {
        throw;
    } catch (const EInOutError& E) {
        WriteLogException(QStringLiteral("FilesSubForm.CreateDir"), E);
        // The new folder itself is said as the user named it, in the
        // panel's folder (not by its stored name, the record's prefix in
        // front).
        const auto* failure = dynamic_cast<const EFileError*>(&E);
        // A failure while making the new folder names the typed name, the panel's folder and the
        // reason; earlier failures are about the panel's folder.
        if (making && failure)
            throw EFileError(
                FormatLocalizedString(SFilesFolderNotMade,
                    { ShownPath(value), ShownFolder(FullPath()), FileErrorReason(failure->Error()) }),
                failure->FileName(), failure->Error());
        // Opening or making the panel's folder failed: reported by RaiseFolderFailure.
        RaiseFolderFailure(E, name);
    }
    // Taken meanwhile.
    if (!made)
        throw EInOutError(FormatLocalizedString(SFilesItemExists, { ShownPath(name) }));
    // MakeFolder returned false, so the name was taken between the check and the make.
    Fill();
    for (int row = 0; row < FModel->Count(); ++row)
        if (FModel->Item(row)->IsDirectory && FModel->Item(row)->RealName == name)
            SelectRows({ row });
    if (FOnDirsChange)
        FOnDirsChange();
}

// Deletes the selected items after one confirmation; failures are collected and reported together
// after the refill.
void TCardFilesSubForm::DeleteExecute()
{
    const QList<TFileItem*> selected = SelectedItems();
    if (selected.isEmpty())
        return;
    // Anything but Yes leaves everything as it was.
    if (ShowMessageBox(
            GetLocalizedString(SFilesDeleteQuestion), GetLocalizedString(SWarning), MB_YESNO | MB_ICONWARNING)
        != IDYES)
        return;
    // Each item's folder held open from the database folder down before
    // anything is deleted: one that leads out of it refuses the delete.
    std::map<QString, std::unique_ptr<TOpenFolder>> folders;
    // One held folder per distinct listing folder, opened before anything is deleted, so one
    // refused folder stops the whole delete; a missing folder is kept as null.
    for (const TFileItem* item : selected)
        if (!item->IsEmptyFileCell() && !folders.contains(item->FLocalPath))
            folders[item->FLocalPath]
                = HeldStoreFolder(DataBase(), item->FLocalPath, item->LocalFileName(), false);
    BeforeChange();
    bool folderDeleted = false;
    QStringList failed;
    // Why, in the interface's language (DeleteFailureText).
    QStringList why;
    for (const TFileItem* item : selected) {
        // Empty cells and folders at the templates root are skipped and not counted as failures.
        if (item->IsEmptyFileCell() || (item->IsDirectory && FPathIsTemplatesRoot))
            continue;
        TOpenFolder* folder = folders[item->FLocalPath].get();
        bool ok = false;
        QStringList reasons;
        // A null folder deletes nothing, and the item is reported as failed without a reason.
        if (folder && item->IsDirectory) {
            // Through descriptors, each level opened from the one above
            // without following a link: a link in it, or put in place of
            // one of its folders, is removed itself, never followed.
            ok = DeleteFolderTree(*folder, item->RealName, &reasons);
            folderDeleted = true;
        } else if (folder) {
            try {
                ok = folder->DeleteFile(item->RealName);
            } catch (const EInOutError& E) {
                reasons.append(DeleteFailureText(E));
            }
        }
        // A folder another member removed first is gone, as asked (one that
        // cannot be looked at is not).
        if (!ok && folder && item->IsDirectory && reasons.isEmpty()) {
            try {
                ok = folder->FileStatus(item->RealName).Kind == TFileKind::fkMissing;
            } catch (const EInOutError& E) {
                reasons.append(DeleteFailureText(E));
            }
        }
        // Every reason is logged, also for items deleted in the end.
        for (const QString& reason : std::as_const(reasons))
            WriteLog(QStringLiteral("FilesSubForm.Delete.Failed ") + reason);
        // Failed items are named in the message, with their reasons when there are any.
        if (!ok) {
            failed.append(ShownPath(item->RealName));
            why.append(reasons);
        }
    }
    Fill();
    if (folderDeleted && FOnDirsChange)
        FOnDirsChange();
    // A message with reasons when any were found, otherwise only the names.
    if (!failed.isEmpty() && !why.isEmpty())
        throw EInOutError(FormatLocalizedString(SFilesCannotDeleteBecause,
            { failed.join(QStringLiteral(", ")), why.join(QStringLiteral("\r\n")) }));
    if (!failed.isEmpty())
        throw EInOutError(FormatLocalizedString(SFilesCannotDelete, { failed.join(QStringLiteral(", ")) }));
}

// Moves to the parent folder; "CardFiles/" has one slash and stays.
void TCardFilesSubForm::LevelUp()
{
    if (FPath.count(u'/') < 2)
        return;
    // "CardFiles/12/Docs/" loses its "/" to give "CardFiles/12/Docs", then keeps up to the last
    // "/": "CardFiles/12/".
    QString path = FPath.chopped(1);
    path = path.left(path.lastIndexOf(u'/') + 1);
    SetPath(path);
}

// ---------------------------------------------------------------------------
// Pictures

void TCardFilesSubForm::ImageReduceSizeExecute()
{
    // Only PNG and JPEG files of the selection are reduced.
    const QList<TFileItem*> items
        = SelectedFiles([](const QString& AExt) { return AExt == u"png" || IsJpegExt(AExt); });
    if (items.isEmpty())
        return;
    // Both limits start at 1024 and must be at least 1; cancelling either question ends the
    // command.
    int maxWidth = 1024;
    int maxHeight = 1024;
    if (!IntegerInputQuery(
            GetLocalizedString(SFilesReduceCaption), GetLocalizedString(SFilesMaxWidth), maxWidth, 1)
        || !IntegerInputQuery(
            GetLocalizedString(SFilesReduceCaption), GetLocalizedString(SFilesMaxHeight), maxHeight, 1))
        return;
    WriteLog(QStringLiteral("FilesSubForm.ImageReduceSize.MaxSize %1x%2").arg(maxWidth).arg(maxHeight));
    WriteLog(QStringLiteral("FilesSubForm.ImageReduceSize.ForEach %1").arg(items.size()));
    BeforeChange();
    // A smaller copy waiting to replace a stored picture: its held folder, the stored name and the
    // temporary file.
    struct TResult
    {
        TOpenFolder* Folder;
        QString Stored;
        QString File;
    };
    // Copies are all made first and written back in a second pass, so cancelling stops making
    // copies but still stores those made.
    std::vector<TResult> results;
    // Each picture is read, and its smaller copy written, in its folder held
    // open from the database folder down: what is reduced is the stored
    // picture, and the copy lands in that very folder.
    std::map<QString, std::unique_ptr<TOpenFolder>> folders;
    // Every temporary file made is listed and removed on every exit.
    QStringList temps;
    TOnExit cleanup([&temps] {
        for (const QString& temp : temps)
            RemoveQuietly(temp);
    });
    QStringList errors;
    int reduced = 0;
    qint64 saved = 0;
    {
        TProgressRun progress(GetLocalizedString(SFilesReduceCaption), { poAllowCancel });
        int index = 0;
        for (TFileItem* item : items) {
            // Each item moves the progress; a cancel in Ping breaks out of this loop.
            TProgress::SetProgress(index++, int(items.size()));
            if (!TProgress::Ping())
                break;
            // Called for each picture before its folder is opened.
            EnsureDataBaseFile(FPath, item->RealName, false);
            try {
                // One held folder per listing folder, reused by later items and kept until the end
                // so each result's Folder pointer stays valid.
                std::unique_ptr<TOpenFolder>& folder = folders[item->FLocalPath];
                if (!folder)
                    folder = HeldStoreFolder(DataBase(), item->FLocalPath, item->LocalFileName(), false);
                if (!folder || folder->FileStatus(item->RealName).Kind == TFileKind::fkMissing)
                    continue;
                const QString ext = ExtOf(item->RealName);
                const QString decoded = GetUniqueTempFileName(ext);
                temps.append(decoded);
                DecodeTo(*folder, *item, decoded);
                TUniversalImage image;
                image.LoadFromFile(decoded);
                if (image.IsEmpty())
                    continue;
                const int w = image.Width();
                const int h = image.Height();
                // A picture already within both limits is left alone.
                if (w <= maxWidth && h <= maxHeight)
                    continue;
                // The tighter limit wins: 4000 by 3000 with 1024 by 1024 gives scale min(0.256,
                // 0.341) = 0.256 and 1024 by 768; each side is at least 1.
                const double scale = std::min(double(maxWidth) / w, double(maxHeight) / h);
                const int nw = std::max(1, int(std::lround(w * scale)));
                const int nh = std::max(1, int(std::lround(h * scale)));
                TUniversalImage result;
                *result.AddImage()
                    = ResampleLanczos(*image.Image(), nw, nh).convertToFormat(QImage::Format_ARGB32);
                const QString shrunk = GetUniqueTempFileName(ext);
                temps.append(shrunk);
                {
                    // Written as PNG for ".png", otherwise as JPEG, matching the stored extension.
                    QFile file(shrunk);
                    if (!file.open(QIODevice::WriteOnly))
                        throw EFCreateError(shrunk);
                    if (ext == u"png")
                        result.SaveAsPng(file);
                    else
                        result.SaveAsJpeg(file);
                }
                // Decoded size against new size: only a copy smaller than the decoded original
                // replaces it.
                const qint64 before = QFileInfo(decoded).size();
                const qint64 after = QFileInfo(shrunk).size();
                // The bytes saved add up across pictures for the final message.
                if (after < before) {
                    results.push_back({ folder.get(), item->RealName, shrunk });
                    ++reduced;
                    saved += before - after;
                }
            } catch (const EAbort&) {
                // A cancel passes on; other failures become a line in the error list.
                throw;
            } catch (const std::exception& E) {
                errors.append(ShownPath(item->RealName) + u' ' + ExceptionClassName(E) + QStringLiteral(": ")
                    + ExceptionMessage(E));
            }
        }
        // The second pass overwrites each stored picture with its smaller copy in its held folder.
        TProgress::SetProgress(GetLocalizedString(SFilesReplaceFiles));
        WriteLog(QStringLiteral("FilesSubForm.ImageReduceSize.Replacing"));
        // A failed replacement is listed and the others go on.
        for (const TResult& result : results) {
            try {
                CopyFileEncode(
                    *DataBase(), FFilesMode, result.File, *result.Folder, result.Stored, false, true);
            } catch (const std::exception& E) {
                errors.append(ShownPath(result.Stored) + u' ' + ExceptionClassName(E) + QStringLiteral(": ")
                    + ExceptionMessage(E));
            }
        }
    }
    // Refilled, then the counts are shown; errors follow in a list.
    Fill();
    ShowMessageBox(FormatLocalizedString(SFilesReduceDone,
                       { QString::number(items.size()), QString::number(reduced), SizeToText(saved) }),
        GetLocalizedString(SFilesReduceDoneCaption), MB_OK | MB_ICONINFORMATION);
    if (!errors.isEmpty())
        MemoFormExecute(GetLocalizedString(SWarning), QString(), errors);
}

// Strips metadata from selected JPEG files in place; a missing folder skips that file.
void TCardFilesSubForm::ImageResetMetadataExecute()
{
    WriteLog(QStringLiteral("ImageResetMetadataExecute.Begin"));
    // Only JPEG extensions are taken.
    const QList<TFileItem*> items = SelectedFiles(IsJpegExt);
    if (!items.isEmpty()) {
        BeforeChange();
        TProgressRun progress(GetLocalizedString(SFilesResetCaption), { poAllowCancel });
        int index = 0;
        for (TFileItem* item : items) {
            TProgress::SetProgress(index++, int(items.size()));
            if (!TProgress::Ping())
                break;
            EnsureDataBaseFile(FPath, item->RealName, true);
            const QString temp = GetUniqueTempFileName(ExtOf(item->RealName));
            TOnExit cleanup([&temp] { RemoveQuietly(temp); });
            // Read and written back in its folder held open from the
            // database folder down.
            const std::unique_ptr<TOpenFolder> folder
                = HeldStoreFolder(DataBase(), item->FLocalPath, item->LocalFileName(), false);
            if (!folder)
                continue;
            DecodeTo(*folder, *item, temp);
            // Written back only when metadata was removed; an untouched file is not stored again.
            if (ResetImageMetadata(temp)) {
                WriteLog(QStringLiteral("ImageResetMetadataExecute.Reset ") + ShownPath(item->RealName));
                CopyFileEncode(*DataBase(), FFilesMode, temp, *folder, item->RealName, false, true);
            }
        }
    }
    Fill();
    WriteLog(QStringLiteral("ImageResetMetadataExecute.End"));
}

// Converts one selected DOC or DOCX file to PDF with the office and stores the PDF beside it.
void TCardFilesSubForm::MakePDFCopyExecute()
{
    const QList<TFileItem*> items = SelectedItems();
    if (items.size() != 1 || items.first()->IsDirectory || items.first()->IsEmptyFileCell())
        return;
    // A copy, since AddFile refills the model and replaces its items.
    const TFileItem item = *items.first();
    EnsureDataBaseFile(FPath, item.RealName, true);
    BeforeChange();
    const QString document = GetUniqueTempFileName(ExtOf(item.RealName));
    const QString pdf = GetUniqueTempFileName(QStringLiteral("pdf"));
    TOnExit cleanup([&] {
        RemoveQuietly(document);
        RemoveQuietly(pdf);
    });
    DecodeTo(item, document);
    try {
        TBusyCursor busy;
        // Only the office's Writer converts here: Microsoft Word, which the
        // print engine setting may name, does not exist on this system.
        TWordWriter writer(wwmLibreOpenOfficeWriter, QString(), document);
        writer.SetShowAtFinish(false);
        writer.SaveToPDF(pdf);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& E) {
        // the office names only the temporary copy: say which file failed
        WriteLogException(QStringLiteral("FilesSubForm.MakePDFCopy"), E);
        throw Exception(
            FormatLocalizedString(SFilesPdfFailed, { ShownPath(item.Caption), ExceptionMessage(E) }));
    }
    // a cancelled writer made nothing
    if (!QFileInfo::exists(pdf))
        return;
    // the stored name without the record prefix, with ".pdf"
    QString name = item.RealName;
    // The prefix is matched case-insensitively and cut once from the start.
    if (!FPrefixOnly.isEmpty() && name.startsWith(FPrefixOnly, Qt::CaseInsensitive))
        name = name.mid(FPrefixOnly.size());
    // "12-Contract.docx" with prefix "12-" gives "Contract.pdf"; AddFile puts the prefix back
    // through StoredNameOf and asks before replacing.
    AddFile(pdf, ExtractFileNameNoExt(name) + QStringLiteral(".pdf"));
}

// ---------------------------------------------------------------------------
// Scanning

QString TCardFilesSubForm::FreeImageName() const
{
    // Tries "Image.png", then "Image1.png", "Image2.png" and so on, each with the prefix through
    // StoredNameOf, until no item has that name.
    for (int i = 0;; ++i) {
        const QString name
            = StoredNameOf(QStringLiteral("Image%1.png").arg(i == 0 ? QString() : QString::number(i)));
        if (!ExistsAtName(FullPath() + name))
            return name;
    }
}

// Scans into the first free image name of the panel's folder.
void TCardFilesSubForm::ScanExecute()
{
    ScanInto(FreeImageName());
}

// Scans into the selected cell; nothing happens when the topmost item belongs to no cell.
void TCardFilesSubForm::EmptyFileCellScanExecute()
{
    const int cell = SelectedFileCell();
    if (cell < 0)
        return;
    // Cell 0 gives "CellFile-1-Image.png", numbered from 1 like EmptyFileCellAddExecute.
    ScanInto(StoredNameOf(QStringLiteral("CellFile-%1-Image.png").arg(cell + 1)));
}

// Starts a scan; each page arrives through the callback and is stored by AddScannedPage.
void TCardFilesSubForm::ScanInto(const QString& ATargetName)
{
    WriteLog(QStringLiteral("DoScan"));
    BeforeChange();
    // Kept on the panel, since pages come later through the callback.
    FScanDestFileName = ATargetName;
    // Pages arriving after the panel is destroyed find a null pointer and are dropped.
    QPointer<TCardFilesSubForm> self(this);
    ScanPages(this, [self](const QImage& APage) {
        if (!self)
            return;
        QString temp;
        std::unique_ptr<QFile> stream;
        // Each page goes to its own temporary PNG, removed once it is stored.
        CreateUniqueTempFile(QStringLiteral("Image%d"), QStringLiteral("png"), temp, stream);
        TOnExit cleanup([&] {
            stream.reset();
            RemoveQuietly(temp);
        });
        if (!APage.save(stream.get(), "PNG"))
            throw EFCreateError(temp);
        stream->close();
        // Called only after the file is closed and complete.
        self->AddScannedPage(temp);
    });
}

// Stores one scanned PNG under the scan's target name, or the next free image name when that is
// taken.
void TCardFilesSubForm::AddScannedPage(const QString& APngFile)
{
    // A later page of a cell scan keeps the cell's name, so AddFiles asks whether to replace it.
    QString target = FScanDestFileName;
    // a later page of the same scan takes the next free name
    if (ExistsAtName(FullPath() + target) && FileCellIndexOfName(target) < 0)
        target = FreeImageName();
    // The prefix is cut off because AddFiles adds it back through StoredNameOf.
    const QString own = target.mid(FPrefixOnly.size());
    const QStringList names { own };
    AddFiles({ APngFile }, &names, nullptr, true);
}

// ---------------------------------------------------------------------------
// TFilesDownloadsBar

TFilesDownloadsBar::TFilesDownloadsBar(QWidget* AParent)
    : QWidget(AParent)
{
    // A bar of the label, a row of file buttons, a stretch and a hide button; it stays hidden
    // until the first file is added.
    setObjectName(QStringLiteral("pnDownloads"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* label = new QLabel(GetLocalizedString(SFilesDownloads), this);
    layout->addWidget(label);
    FButtons = new QWidget(this);
    auto* buttons = new QHBoxLayout(FButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    layout->addWidget(FButtons);
    layout->addStretch(1);
    // The hide button clears every download button and hides the bar; the files themselves stay on
    // the desktop.
    FHide = new QToolButton(this);
    FHide->setObjectName(QStringLiteral("btHideDownloads"));
    FHide->setText(QStringLiteral("✕"));
    FHide->setAutoRaise(true);
    // Clear deletes the buttons, so nothing still refers to them after a click.
    connect(FHide, &QToolButton::clicked, this, [this] { Clear(); });
    layout->addWidget(FHide);
}

// Adds a button opening the file and a drop-down with "show in folder"; the file lists hold the
// same index for each file.
void TFilesDownloadsBar::AddFile(const QString& AFileName)
{
    auto* button = new QToolButton(FButtons);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(QIcon(QPixmap::fromImage(MimeImage(AFileName, false, 16))));
    button->setMaximumWidth(180);
    // The file name is elided in the middle to 150 pixels; the tooltip keeps the full path.
    button->setText(button->fontMetrics().elidedText(QFileInfo(AFileName).fileName(), Qt::ElideMiddle, 150));
    button->setToolTip(AFileName);
    button->setAutoRaise(true);
    // The bar filters the button's mouse events for the right-click menu and for dragging the file
    // out.
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this, [AFileName] {
        try {
            OpenFile(AFileName);
        } catch (const std::exception& E) {
            HandleException(E);
        }
    });
    // The arrow button opens its menu at once, without a separate click area.
    auto* drop = new QToolButton(FButtons);
    drop->setPopupMode(QToolButton::InstantPopup);
    drop->setArrowType(Qt::DownArrow);
    drop->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    drop->setAutoRaise(true);
    auto* menu = new QMenu(drop);
    QAction* show = menu->addAction(GetLocalizedString(SFilesShowInFolder));
    show->setObjectName(QStringLiteral("miShowInFolder"));
    connect(show, &QAction::triggered, this, [AFileName] { ShowInExplorer(AFileName, false); });
    drop->setMenu(menu);
    FButtons->layout()->addWidget(button);
    FButtons->layout()->addWidget(drop);
    // FFiles, FFileButtons and FDropDowns are parallel: index i of each belongs to the same file.
    FFiles.append(AFileName);
    FFileButtons.append(button);
    FDropDowns.append(drop);
    show->setParent(menu);
    // The bar shows itself on the first file.
    setVisible(true);
}

// Deletes every button and drop-down, empties the three lists and hides the bar.
void TFilesDownloadsBar::Clear()
{
    qDeleteAll(FFileButtons);
    qDeleteAll(FDropDowns);
    FFileButtons.clear();
    FDropDowns.clear();
    FFiles.clear();
    hide();
}

// An index out of range gives nullptr.
QToolButton* TFilesDownloadsBar::FileButton(int AIndex) const
{
    return FFileButtons.value(AIndex);
}

// An index out of range gives nullptr.
QToolButton* TFilesDownloadsBar::DropDownButton(int AIndex) const
{
    return FDropDowns.value(AIndex);
}

// Opens an extracted file with its program, or shows it in its folder when it could run.
void TFilesDownloadsBar::OpenFile(const QString& AFileName)
{
    // an extracted file that could run is shown in its folder instead
    if (IsLaunchableFile(AFileName)) {
        ShowInExplorer(AFileName, false);
        return;
    }
    ShellOpen(AFileName);
}

// Handles mouse events of the file buttons only; other widgets go to the base class.
bool TFilesDownloadsBar::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    auto* button = qobject_cast<QToolButton*>(AWatched);
    // The button's index in FFileButtons finds its file.
    const int index = button ? int(FFileButtons.indexOf(button)) : -1;
    if (index < 0)
        return QWidget::eventFilter(AWatched, AEvent);
    const QString file = FFiles.value(index);
    if (AEvent->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(AEvent);
        // The press point is kept to measure the drag distance later.
        FPressPos = mouse->position().toPoint();
        // A right click shows the system's menu for the file and is consumed, so the button does
        // not open it.
        if (mouse->button() == Qt::RightButton) {
            try {
                ShowShellContextMenu(button, file, mouse->globalPosition().toPoint());
            } catch (const std::exception& E) {
                HandleException(E);
            }
            return true;
        }
    } else if (AEvent->type() == QEvent::MouseMove) {
        // Moving beyond the system's drag distance with the left button held starts a drag of the
        // file as a copy.
        auto* mouse = static_cast<QMouseEvent*>(AEvent);
        if ((mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - FPressPos).manhattanLength()
                >= QApplication::startDragDistance()) {
            auto* data = new QMimeData;
            FilesToMimeData({ file }, false, *data);
            // Released first, so the button does not stay pressed once the drag ends.
            button->setDown(false);
            auto* drag = new QDrag(button);
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------

TFilesSubForm* CreateCardFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams)
{
    // Made with the given parameters; the caller owns it through the Qt parent.
    return new TCardFilesSubForm(AParent, AParams);
}

// Deletes every pending temporary file or folder, empties the list and frees the scanner; called
// once at program end.
void FinalizeFilesSubForms()
{
    for (const QString& path : std::as_const(PendingDeletes())) {
        // Deleted in its folder held open; a folder through descriptors, a
        // link in it (or put in its place) removed itself, never followed.
        QString entry = path;
        // Closing slashes are cut, so "/tmp/x/abc/" gives the entry "abc" in the folder "/tmp/x".
        while (entry.size() > 1 && entry.endsWith(u'/'))
            entry.chop(1);
        try {
            // The parent folder is opened and the entry removed inside it by name; failures are
            // only logged, and the next entry is still tried.
            const std::unique_ptr<TOpenFolder> folder
                = DefaultFileSystem().OpenFolder(TFileSystem::FolderOf(entry), QString());
            if (folder)
                DeleteFolderTree(*folder, TFileSystem::FileNameOf(entry));
        } catch (const std::exception& E) {
            WriteLogException(QStringLiteral("FilesSubForm.Finalize ") + ShownPath(path), E);
        }
    }
    // Cleared after the loop, so entries that failed are not tried again.
    PendingDeletes().clear();
    FreeScanner();
}

// A copy of the pending list; changing it leaves the list unchanged.
QStringList FilesSubFormsPendingDeletes()
{
    return PendingDeletes();
}
