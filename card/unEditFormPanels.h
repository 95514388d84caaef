// The panels the record card embeds in its built-in tabs, as the card sees
// them: the attached-files panel, the history panel and the user-defined
// fields panel. Later parts of the card install the factories that make
// the real panels (InstallCardHooks). Without a files or history factory
// the card adds no such tab; without a user-defined fields factory each
// user-defined tab holds the base panel, which does nothing.
//
// Ownership: a factory's panel is parented to the page it is given and
// belongs to it. User interface thread only.
#pragma once

#include "engine/unQelCompositeFields.h"
#include "engine/unQelIDs.h"
#include "generated/cuIconNames.h"

#include <QWidget>
#include <functional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class TFieldControls;
class TQelTable;

// The attached-files panel of a record.
class TFilesSubForm : public QWidget
{
public:
    using QWidget::QWidget;
    // Shown in the active tab (True) or hidden.
    virtual void SetFormShowing(bool AValue) = 0;
    // Drag and drop over the card; True when the panel takes the drag.
    virtual bool DropTargetDragEnter(QDragEnterEvent* AEvent) = 0;
    virtual bool DropTargetDragOver(QDragMoveEvent* AEvent) = 0;
    virtual void DropTargetDragLeave(QDragLeaveEvent* AEvent) = 0;
    virtual bool DropTargetDrop(QDropEvent* AEvent) = 0;
    // Adds the file to the record's attached files under its own name. The
    // base has no store and raises.
    virtual void AddFile(const QString& AFileName);
};

// What the card makes its attached-files panel with.
struct TFilesSubFormParams
{
    TQelTable* Table = nullptr;
    TID RecordID;
    QString InfoText;
    // ffoUseCells, ffoShowLevelUpButton, ffoShowScanButton.
    bool UseCells = false;
    bool ShowLevelUpButton = false;
    bool ShowScanButton = false;
    // The attached-file cells of the record (knot text).
    QString FileCellsMeta;
    // Record ID + "-".
    QString NamePrefix;
    // Table name + "Files" + "/".
    QString Path;
    // Runs before the first change of the files; raises EAbort when the
    // user declines to store the record first.
    std::function<void()> OnBeforeChange;
    // The image of the add-file and add-empty-cell actions.
    int ActionImageIndex = Icon40::AddFile;
};
using TFilesSubFormFactory
    = std::function<TFilesSubForm*(QWidget* AParent, const TFilesSubFormParams& AParams)>;

// The history panel of a record.
class THistorySubForm : public QWidget
{
public:
    using QWidget::QWidget;
    virtual void SetFormShowing(bool AValue) = 0;
};

struct THistorySubFormParams
{
    TQelTable* Table = nullptr;
    // The identifiers whose history is shown (bound orders first).
    TIDs IDs;
    // Before an undo: raises EAbort when the user declines to apply the
    // card's changes first.
    std::function<void()> OnBeforeUndo;
    // After an undo: the card closes.
    std::function<void()> OnUndo;
};
using THistorySubFormFactory
    = std::function<THistorySubForm*(QWidget* AParent, const THistorySubFormParams& AParams)>;

// A tab of user-defined fields. The base shows, checks and applies
// nothing.
class TUserDataFieldsSubForm : public QWidget
{
public:
    using QWidget::QWidget;
    virtual void Initialize(TFieldControls* AFieldControls, TQelUserDataFields* AFields, int ATabIndex,
        const TQelUserDataFieldsMeta& AMeta);
    virtual void ShowValues(bool AIsRecordCopy) { (void)AIsRecordCopy; }
    // Raises when a value is not acceptable.
    virtual void CheckValues() { }
    // The record of the card's table is in insert or edit state.
    virtual void ApplyValues(bool AAppending) { (void)AAppending; }
};
using TUserDataFieldsSubFormFactory = std::function<TUserDataFieldsSubForm*(QWidget* AParent)>;

// Each installs a factory (empty: none) and returns the one before.
TFilesSubFormFactory SetFilesSubFormFactory(TFilesSubFormFactory AFactory);
THistorySubFormFactory SetHistorySubFormFactory(THistorySubFormFactory AFactory);
TUserDataFieldsSubFormFactory SetUserDataFieldsSubFormFactory(TUserDataFieldsSubFormFactory AFactory);

bool HasFilesSubFormFactory();
bool HasHistorySubFormFactory();
// Through the installed factory; nullptr without one.
TFilesSubForm* CreateFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams);
THistorySubForm* CreateHistorySubForm(QWidget* AParent, const THistorySubFormParams& AParams);
// Through the installed factory; the base panel without one.
TUserDataFieldsSubForm* CreateUserDataFieldsSubForm(QWidget* AParent);
