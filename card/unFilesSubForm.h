// The attached-files panel: lists, adds, opens, extracts, renames and
// deletes the stored files of one folder of the attached-file store
// (card/base/unFiles.h). The record card shows it on its files tab with
// the record's folder ("<table>Files/") and the record prefix ("<ID>-").
//
// Paths use "/": the panel's path is relative to the database folder and
// ends with "/" (empty: the store root, which lists one folder per table
// that keeps attached files). The record level is a path with fewer than
// two "/"; template folders lie below "Templates/".
//
// Everything a user names (rename, new folder, web, drop, paste) becomes a
// stored name through StoredFileName, and a folder name must be a plain
// name, so nothing lands outside the panel's folder. A symbolic link at a
// file or folder name inside a table folder is never listed, opened,
// decoded, renamed, moved or deleted through; a table folder that is
// itself a link is used as it is. A file that could run (IsLaunchableFile)
// is never opened: it is extracted to the desktop instead.
//
// User interface thread only.
#pragma once

#include "card/unEditFormPanels.h"
#include "common/cuScheduler.h"
#include "common/cuTypes.h"
#include "engine/unQelCompositeFields.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;
class TButtonsControl;
class TQelDataBase;
class TFilesDownloadsBar;
class TOpenFolder;

enum TFilesFormOption {
    ffoUseCells,
    ffoNoLocalFiles,
    ffoNoServerFiles,
    ffoShowLevelUpButton,
    ffoHideCreateDirButton,
    ffoShowTemplateCommands,
    ffoShowScanButton,
    ffoFileImages
};
using TFilesFormOptions = TSet<TFilesFormOption, 8>;

// Stored as 0, 1, 2 in "FilesIconSize".
enum TFilesSubFormIconSize { fis16, fis52, fis104 };

// One line of the list.
struct TFileItem
{
    // 0..15 for a file cell (empty or filled), -1 otherwise.
    int FileCellIndex = -1;
    // The selection key: folder flag, "_", cell index, "_", stored name.
    QString ID;
    bool IsDirectory = false;
    // The full folder, with a trailing "/".
    QString FLocalPath;
    // The stored name; empty for an empty cell.
    QString RealName;
    QString Caption;
    // One per icon size (fis16 unused), null when none.
    std::array<QImage, 3> Thumbnails;

    QString LocalFileName() const { return FLocalPath + RealName; }
    bool IsEmptyFileCell() const { return RealName.isEmpty(); }
    bool IsPublicated(const QString& APrefix) const;
    // Read from the file on first request.
    QDateTime ChangeTime() const;
    qint64 Size() const;
    QString TypeText() const;

private:
    void ReadInfo() const;
    mutable bool FInfoRead = false;
    mutable QDateTime FChangeTime;
    mutable qint64 FSize = 0;
};

// The lines of the panel for both of its views: four columns "Name",
// "Change date", "Type", "Size"; the decoration is the line's picture at
// the icon size of the view shown.
class TFilesItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TFilesItemModel(QObject* AParent = nullptr);
    ~TFilesItemModel() override;

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(
        int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // Replaces every line (the pictures are given per line).
    void SetItems(std::vector<std::unique_ptr<TFileItem>> AItems, std::vector<QIcon> AIcons);
    void Clear();
    TFileItem* Item(int ARow) const;
    int Count() const { return int(FItems.size()); }
    // Orders the lines (see TCardFilesSubForm::Sort).
    void Sort(int AColumn, bool AReverse);

private:
    std::vector<std::unique_ptr<TFileItem>> FItems;
    std::vector<QIcon> FIcons;
};

// The mime type of stored files dragged inside a panel (their full paths,
// one a line).
inline const QString StoredFilesMimeType = QStringLiteral("application/x-quorvin-stored-files");

class TCardFilesSubForm : public TFilesSubForm
{
    Q_OBJECT
public:
    TCardFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams);
    ~TCardFilesSubForm() override;

    // The info text goes to the info button (hidden without one); the icon
    // size comes from "FilesIconSize"; the actions are shown or hidden by
    // the options.
    void Initialize(const QString& AInfoText, TFilesFormOptions AOptions);

    QString Path() const { return FPath; }
    void SetPath(const QString& AValue);
    QString PrefixOnly() const { return FPrefixOnly; }
    void SetPrefixOnly(const QString& AValue);
    QString PrefixIgnore() const { return FPrefixIgnore; }
    void SetPrefixIgnore(const QString& AValue);
    void SetFileCellsMeta(const QString& AText);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    bool FormShowing() const { return FFormShowing; }
    void SetFormShowing(bool AValue) override;
    // Asked at every action update besides ReadOnly (the card's state).
    void SetReadOnlyProc(std::function<bool()> AProc) { FReadOnlyProc = std::move(AProc); }
    TFilesSubFormIconSize IconSize() const { return FIconSize; }
    // As the view actions do: sort reset, "FilesIconSize" written, refill.
    void SetIconSize(TFilesSubFormIconSize AValue);

    bool DropTargetDragEnter(QDragEnterEvent* AEvent) override;
    bool DropTargetDragOver(QDragMoveEvent* AEvent) override;
    void DropTargetDragLeave(QDragLeaveEvent* AEvent) override;
    bool DropTargetDrop(QDropEvent* AEvent) override;

    void AddFile(const QString& AFileName) override;
    void AddFile(const QString& AFileName, const QString& ANewName);
    // Copies the files into the record's folder under their stored names
    // (ANewNames, where given and not empty, names them). With AAsk the names
    // already there are asked about in one question: Yes replaces them, No
    // skips them, Cancel adds nothing. A failing copy is added to AErrors
    // when given; otherwise copying stops and the failure is raised once the
    // list is refilled. The added files end up selected.
    void AddFiles(const QStringList& AFiles, const QStringList* ANewNames, QStringList* AErrors, bool AAsk);

    // Refills the list (selection kept by key).
    void Fill();
    // Folders first, then by the column; ties by cell index and caption.
    void Sort(int AColumn, bool AReverse);
    // Recomputes the enabled state of the actions now.
    void UpdateActions();
    // Opens the line (double click or Enter).
    void OpenItem(int ARow);

    // Selection by row (both views share it).
    QList<int> SelectedRows() const;
    QList<TFileItem*> SelectedItems() const;
    void SelectRows(const QList<int>& ARows);
    // The row of the line with that caption; -1 when none.
    int RowOfCaption(const QString& ACaption) const;

    TFilesItemModel* Model() const { return FModel; }
    QTreeView* TableView() const { return FTable; }
    QListView* IconView() const { return FIcons; }
    QWidget* PathBar() const { return FPathBar; }
    // Shown in the list's place, when the folder cannot be listed, with why
    // (the failure's text, in the interface's language); hidden and empty
    // otherwise. While it shows (and the panel is showing) the list is
    // tried again a little later (RelistFirstMs, then twice as long each
    // time, RelistMaxMs at most), so that it goes by itself once the folder
    // is back.
    QLabel* Notice() const { return FNotice; }
    static constexpr int RelistFirstMs = 2000;
    static constexpr int RelistMaxMs = 30000;
    QPushButton* LevelUpButton() const { return FLevelUp; }
    TFilesDownloadsBar* DownloadsBar() const { return FDownloads; }
    TButtonsControl* ButtonBar() const { return FBar; }
    QMenu* ContextMenu() const { return FContextMenu; }
    QMenu* CellMenu() const { return FCellMenu; }
    QMenu* MoreMenu() const { return FMoreMenu; }
    // Fills the context menu's visibility for the current selection.
    void PrepareContextMenu();
    QString FullPath() const;
    TQelDataBase* DataBase() const;

    // Events: before any change of the folder's content (raises EAbort to
    // stop), status, path and folder changes.
    std::function<void()> FOnBeforeChange;
    std::function<void()> FOnFormStatusChange;
    std::function<void()> FOnPathChange;
    std::function<void()> FOnDirsChange;

    QAction* acCreateDir;
    QAction* acAddFiles;
    QAction* acAddOriginalTemplate;
    QAction* acScan;
    QAction* acAddFromWeb;
    QAction* acUpload;
    QAction* acPublicate;
    QAction* acDownload;
    QAction* acRename;
    QAction* acEdit;
    QAction* acImageReduceSize;
    QAction* acImageResetMetadata;
    QAction* acMakePDFCopy;
    QAction* acDelete;
    QAction* acCopy;
    QAction* acPaste;
    QAction* acMacroList;
    QAction* acMarksTable;
    QAction* acViewLargeIcons;
    QAction* acViewIcons;
    QAction* acViewTable;
    QAction* acEmptyFileCellAdd;
    QAction* acEmptyFileCellScan;
    QAction* acDisableFileRefreshing;

    // The commands (public for tests and the scanner).
    void CreateDirExecute();
    void AddFilesExecute();
    void AddFromWebExecute();
    void DownloadExecute();
    void RenameExecute();
    void DeleteExecute();
    void CopyExecute();
    void PasteExecute();
    void ImageReduceSizeExecute();
    void ImageResetMetadataExecute();
    void MakePDFCopyExecute();
    void ScanExecute();
    void EmptyFileCellAddExecute();
    void EmptyFileCellScanExecute();
    void LevelUp();
    // Moves stored files (full paths) into the folder line's folder.
    void MoveFilesToFolder(const QStringList& AFiles, int AFolderRow);
    // Adds a scanned page (a PNG file) under the scan target name.
    void AddScannedPage(const QString& APngFile);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CreateActions();
    void CreateControls();
    void ApplyIconSize();
    // The list of the icon size, or the notice when it has a text.
    void ShowListOrNotice();
    void SetPathEx(const QString& AValue);
    void RefillIfShowing();
    void ScheduleUpdateActions();
    void ShowContextMenu(QWidget* AView, const QPoint& APos);
    void ItemPressed(const QModelIndex& AIndex);
    void RunGuarded(const std::function<void()>& AProc);
    bool MayChange() const;
    void BeforeChange();
    QString StoredNameOf(const QString& ATargetName) const;
    QString FolderOf(const TFileItem& AItem) const;
    QString DisplayNameForExtract(const TFileItem& AItem) const;
    void DownloadItems(const QList<TFileItem*>& AItems);
    bool AskName(const QString& ACaption, const QString& APrompt, QString& AValue, bool AFolder);
    // The folder of the line held open from the database folder down;
    // raises, as the store does, when it cannot be opened (the database
    // folder refused, no right to it) or no longer exists, and refuses it as
    // outside the database folder when it leads out.
    std::unique_ptr<TOpenFolder> HeldFolderOf(const TFileItem& AItem) const;
    // The stored file of the line decoded to ADest, read in its folder held
    // open from the database folder down (AFolder, or opened here); a link
    // at its name is refused.
    void DecodeTo(const TFileItem& AItem, const QString& ADest);
    void DecodeTo(TOpenFolder& AFolder, const TFileItem& AItem, const QString& ADest);
    QIcon IconFor(TFileItem& AItem, bool AThumbnails);
    void MakeThumbnail(TFileItem& AItem);
    void ScanInto(const QString& ATargetName);
    // The stored name "Image.png", else "Image1.png", "Image2.png"... the
    // first that is free in the folder.
    QString FreeImageName() const;
    // The file cell of the first selected item, or -1.
    int SelectedFileCell() const;
    // The selected files (not folders nor empty file cells) whose extension
    // AKeep accepts.
    QList<TFileItem*> SelectedFiles(const std::function<bool(const QString& AExt)>& AKeep) const;

    TFilesSubFormParams FParams;
    QString FPath;
    QString FPrefixOnly;
    QString FPrefixIgnore;
    TFilesFormOptions FOptions;
    TFilesSubFormIconSize FIconSize = fis52;
    TQelFileCellsMeta FFileCellsMeta;
    bool FReadOnly = false;
    bool FFormShowing = false;
    bool FFilesMode = false;
    bool FPathIsTemplatesRoot = false;
    bool FPathIsTemplates = false;
    int FSortColumnIndex = 0;
    bool FSortReverse = false;
    QString FScanDestFileName;
    int FUpdating = 0;
    std::function<bool()> FReadOnlyProc;

    TFilesItemModel* FModel;
    QStackedWidget* FStack;
    QTreeView* FTable;
    QListView* FIcons;
    QLabel* FNotice;
    TButtonsControl* FBar;
    QToolButton* FInfoButton;
    QWidget* FPathBar;
    QPushButton* FLevelUp;
    QLabel* FPathLabel;
    TFilesDownloadsBar* FDownloads;
    QMenu* FMoreMenu;
    QMenu* FViewMenu;
    QMenu* FContextMenu;
    QMenu* FCellMenu;
    QActionGroup* FViewGroup;
    std::unique_ptr<TScheduledCall> FStateTimer;
    // Lists the folder again while the notice shows; its next delay.
    std::unique_ptr<TScheduledCall> FRelistCall;
    int FRelistDelay = RelistFirstMs;
    // Thumbnails by file, change time, size and icon size.
    QHash<QString, QImage> FThumbnails;
};

// The downloads bar: "Downloads:", a pair of buttons per extracted file
// (the file: click opens it, right click the file menu, drag hands it on;
// the drop-down: "Show In Folder"), and the hide button that clears it.
class TFilesDownloadsBar : public QWidget
{
    Q_OBJECT
public:
    explicit TFilesDownloadsBar(QWidget* AParent = nullptr);
    void AddFile(const QString& AFileName);
    void Clear();
    QStringList Files() const { return FFiles; }
    QToolButton* FileButton(int AIndex) const;
    QToolButton* DropDownButton(int AIndex) const;
    QToolButton* HideButton() const { return FHide; }

    // A click on a file button.
    static void OpenFile(const QString& AFileName);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QWidget* FButtons;
    QToolButton* FHide;
    QStringList FFiles;
    QList<QToolButton*> FFileButtons;
    QList<QToolButton*> FDropDowns;
    QPoint FPressPos;
};

// Installed by InstallCardHooks: the card's files panel.
TFilesSubForm* CreateCardFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams);

// Program end: deletes the temporary files opened with programs and the
// clipboard folders, and frees the scanner object.
void FinalizeFilesSubForms();
// The clean-up list (tests).
QStringList FilesSubFormsPendingDeletes();
