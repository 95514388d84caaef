// The options of a grid page, the page commands a view item adds to its
// grid, and the grid events a view item hands to it. The grid page (the
// record lists) reads them; the navigation model stores them.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuTypes.h"
#include "engine/unQelIDs.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QMenu;
class QObject;
class QWidget;
class TExcelWriter;
class TWordWriter;

// In this order (the ordinals are stored).
enum TGridFormOption {
    gfoHideAddButton,
    gfoHideEditButton,
    gfoHideDeleteButton,
    gfoHideMoreCommandsButton,
    gfoHideShowMinorFieldsButton,
    gfoHideLoadArchivesButton,
    gfoHideAddCopyButton,
    gfoHideImportButton,
    gfoHideSearchBox,
    gfoHideFastFilters,
    gfoHideHeaderFilters,
    gfoHideHeader,
    gfoHideFooter,
    gfoWaitForRecordsFilled,
    gfoForceEditing,
    gfoColumnAutoWidth,
    gfoNoHorzLinesForGroupedSort,
    gfoHorzLinesForRootNodes,
    gfoNoMultiSelect,
    gfoCellSelect,
    gfoDisablePrint,
    gfoSelectForm,
    gfoSelectFormWithoutCreateRecords,
    gfoExpandButtons,
    gfoInitialCollapsed,
    gfoKeepExpandCollapse,
    gfoKeepHiddenSelected,
    gfoDeleteWithoutConfirm,
    gfoNoEditFormByDblClick,
    gfoForceEditFormByDblClick,
    gfoRefillByChanges,
    gfoAutoHideMarksColumn,
    gfoAutoHideNotesColumn,
    gfoNoInitialSelected,
    gfoAllowNoselected,
};
constexpr int GridFormOptionCount = gfoAllowNoselected + 1;
// Five bytes when stored (bit i of byte i div 8 = ordinal i).
using TGridFormOptions = TSet<TGridFormOption, 40>;

// The two option sets of a list whose printing and export are offered only
// with a right: with the right nothing is taken away; without it printing
// is disabled.
inline const TGridFormOptions GridFormOptionsWithPrint {};
inline const TGridFormOptions GridFormOptionsWithoutPrint { gfoDisablePrint };
// The journal's two option sets: editable (god mode) and read-only, without
// add, copy, import and delete.
inline const TGridFormOptions GridFormOptionsLog {};
inline const TGridFormOptions GridFormOptionsLogReadOnly { gfoHideAddButton, gfoHideAddCopyButton,
    gfoHideImportButton, gfoHideDeleteButton };

// AIf ? AThen : AElse.
TGridFormOptions IfThenGridFormOptions(
    bool AIf, const TGridFormOptions& AThen, const TGridFormOptions& AElse = TGridFormOptions());
// The five stored bytes, and back (bits beyond the last option ignored).
QByteArray GridFormOptionsToBytes(const TGridFormOptions& AOptions);
TGridFormOptions GridFormOptionsFromBytes(const QByteArray& ABytes);

// Where a page command goes on the grid's tool bar.
enum TCommandPlace { cpBeforeAdd, cpAfterAdd, cpAfterEdit, cpAfterMore, cpMenuItem };
enum TCommandOption {
    coNeedSingleSelected,
    coNeedAnySelected,
    coNeedWriteAccess,
    coDisabled,
    coLeftSeparator,
    coRightSeparator,
    coSenderAsData,
};
using TCommandOptions = TSet<TCommandOption, 8>;
using TCommandClickEvent = std::function<void(QObject* ASender)>;

// An extra command of a grid page; the grid makes and enables its control.
struct TCommand
{
    QWidget* Control = nullptr;
    TCommandPlace Place = cpAfterMore;
    QString Caption;
    int ImageIndex = -1;
    QString Hint;
    TCommandOptions Options;
    TCommandClickEvent OnClick;
    QMenu* DropDownMenu = nullptr;
    void* Data = nullptr;
};

// The stages at which the printing of a list calls its owner.
enum TGridPrintStage { gpsBeforeTitle, gpsAfterTitle, gpsAfterTable, gpsAfterTotal };

// Grid events a view item hands to its grid page; the sender is the grid.
using TGridAddingEvent = std::function<void(QWidget* ASender, bool AIsDuplicate, bool& AHandled)>;
using TGridHandledEvent = std::function<void(QWidget* ASender, bool& AHandled)>;
using TGridBeforeDeletingEvent = std::function<void(QWidget* ASender, TIDs& ARecordsToDelete)>;
using TGridDeletingEvent
    = std::function<void(QWidget* ASender, const TIDs& ARecordsToDelete, bool& AHandled)>;
using TGridPrintEvent = std::function<void(QWidget* ASender, TWordWriter* AWord, TExcelWriter* AExcel,
    TDateTime ADate, TGridPrintStage APrintStage)>;
using TGridUpdateCommandEvent
    = std::function<void(QWidget* ASender, int ACommandIndex, bool& AVisible, bool& AEnabled)>;
using TGridNotifyEvent = std::function<void(QWidget* ASender)>;
