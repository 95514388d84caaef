// The record card: the one window in which a record of any table is
// added, copied, viewed and edited. A caller creates it, calls Initialize
// with the table and its handlers, fills tabs with layouts of field editors
// bound through the card's field controls, then calls ExecuteAdd or
// ExecuteEdit.
//
// ApplyValues is the one write path of every card: it checks every editor
// (writing nothing when a check fails), then writes the record and
// everything the editors and handlers write inside one database
// transaction. A stored record gets only the editors the user changed, so
// a card left open never writes back fields another computer changed.
//
// Life: a modal add is run by ExecuteAdd and freed after its result is
// read; a modeless card frees itself when it closes; a card with a
// satellite form hides and releases the satellite form, which owns it. No
// exception leaves an event handler of the card: it is shown as the
// application shows errors (EAbort silently).
//
// User interface thread only.
#pragma once

#include "card/unEditFormPanels.h"
#include "common/cuDateUtils.h"
#include "common/cuTypes.h"
#include "controls/baFieldControls.h"
#include "controls/unWrapper.h"
#include "engine/unQelTable.h"
#include "shell/base/unSessionForms.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class QPushButton;
class TEditForm;
class TEditFormTabObject;
class TEditFormTabStrip;
class TGridSubForm;
class TQelCustomRefField;
class TPanelEx;
class TUserButton;
class TItfObject;

enum TEditFormOption {
    efoNoFiles,
    efoNoHistory,
    efoMaximized,
    efoPreMaximized,
    efoHeightSmall,
    efoDisableDelete
};
using TEditFormOptions = TSet<TEditFormOption, 8>;

enum TEditFormState { efsPrepare, efsShowing };

// The view options and the date on which values are actual (0: the
// clock's local date).
struct TEditFormViewParams
{
    TEditFormOptions Options;
    TDateTime ActualOnDate = 0;

    static TEditFormViewParams Create(TEditFormOptions AOptions, TDateTime AActualOnDate)
    {
        TEditFormViewParams params;
        params.Options = AOptions;
        params.ActualOnDate = AActualOnDate;
        return params;
    }
};

using TEditFormNotifyEvent = std::function<void(TEditForm* ASender)>;
using TEditFormShowValuesEvent = std::function<void(TEditForm* ASender, bool AIsRecordCopy)>;
using TEditFormUpdateCaptionEvent = std::function<void(TEditForm* ASender, QString& ACaption)>;
using TEditFormTabEvent = std::function<void(TEditFormTabObject* ASender)>;

// The grid set-up of a sub-table tab, and the filter identifier's last
// word (it may replace the card's record identifier).
using TEditFormSubTableInitProc = std::function<void(TGridSubForm* AGrid)>;
using TEditFormSubTableRecordProc = std::function<void(TGridSubForm* AGrid, TID& AID)>;

// One tab of the card: its place on the strip and its page.
class TEditFormTabObject
{
public:
    // The strip's tab (its index on the strip).
    int Button() const { return FButton; }
    // The page; owned by the card.
    TPanelEx* Panel() const { return FPanel; }
    TEditFormTabEvent OnShow;
    TEditFormTabEvent OnHide;

private:
    friend class TEditForm;
    int FButton = -1;
    TPanelEx* FPanel = nullptr;
};

// One sub-table tab: a grid of the records of another table whose
// reference field points to the card's record. Its grid is made on the
// tab's first show and freed with the card.
class TEditFormSubTable
{
public:
    bool IsTaxTable = false;
    TQelCustomRefField* SubTableField = nullptr;
    TEditFormSubTableInitProc InitProc;
    TGridSubForm* GridSubForm = nullptr;
    TEditFormSubTableRecordProc RecordProc;
    TEditFormTabObject* Tab = nullptr;
};

class TEditForm : public QDialog, public IForcedClose
{
    Q_OBJECT
public:
    // Logs "EditForm.Create"; the texts of OK, Cancel, the more button
    // and its delete item; the more button's image (142, by style).
    explicit TEditForm(QWidget* AOwner = nullptr);
    // OnFormDestroy, the caption listeners removed, then the owned parts
    // freed: history panel, files panel, layout builders, field controls,
    // tab objects.
    ~TEditForm() override;

    void Initialize(QWidget* ASatelliteForm, TQelTable* ATable, TEditFormNotifyEvent AOnNewRecord,
        TEditFormShowValuesEvent AOnShowValues, TEditFormNotifyEvent AOnCheckValues,
        TEditFormNotifyEvent AOnApplyValues, TEditFormNotifyEvent AOnAfterApply,
        TEditFormNotifyEvent AOnAfterTransaction, const TEditFormViewParams& AViewParams = {});

    // -- Tabs (the pages below the strip)
    TEditFormTabObject* AddTab(const QString& ACaption, int AImageIndex = -1, int AMinWidth = 0,
        TEditFormTabEvent AOnTabShow = nullptr, TEditFormTabEvent AOnTabHide = nullptr);
    // A page made of the caller's panel: moved into the page, aligned to it
    // with the page margins; its width and height become wanted.
    TEditFormTabObject* AddTab(const QString& ACaption, QWidget* ASource, int AImageIndex = -1,
        int AMinWidth = 0, TEditFormTabEvent AOnTabShow = nullptr, TEditFormTabEvent AOnTabHide = nullptr);
    // A tab whose page holds a new layout builder (Wrapper()).
    TEditFormTabObject* AddWrapper(const QString& ACaption, int AImageIndex = -1, int AMinWidth = 0,
        bool APaddings = true, TEditFormTabEvent AOnTabShow = nullptr,
        TEditFormTabEvent AOnTabHide = nullptr);
    // A layout builder on any parent, bound to the card's field controls.
    TWrapper* AddWrapper(QWidget* AParent, bool APaddings, TWrapOptions AOptions = {});
    // A tab listing the records of ASubTableField's table that refer to the
    // card's record; with ATab that tab gets the sub-table's handlers.
    TEditFormSubTable* AddSubTableTab(const QString& ACaption, int AImageIndex,
        TQelCustomRefField* ASubTableField, TEditFormSubTableInitProc AInitProc,
        TEditFormSubTableRecordProc ARecordProc = nullptr, TEditFormTabObject* ATab = nullptr);
    int SubTableCount() const { return int(FSubTables.size()); }
    TEditFormSubTable* SubTables(int AIndex) const { return FSubTables.at(size_t(AIndex)).get(); }
    void AddFilesTab();
    void AddHistoryTab();
    void AddUserDataFieldsTabs();

    int TabCount() const { return int(FTabs.size()); }
    TEditFormTabObject* Tabs(int AIndex) const { return FTabs.at(size_t(AIndex)).get(); }
    QString GetTabCaption(TEditFormTabObject* ATab) const;
    void SetTabCaption(TEditFormTabObject* ATab, const QString& ACaption, int AImageIndex = -1);
    void SetTabVisible(TEditFormTabObject* ATab, bool AVisible);
    QWidget* GetTabContainerControl(TEditFormTabObject* ATab) const;
    // Margins left 2 gaps, top 1, right 2, bottom 2; the control fills its
    // parent within them.
    void InitTabFormMargins(QWidget* AControl);

    TEditFormTabObject* ActiveTab() const;
    void SetActiveTab(TEditFormTabObject* AValue);
    int ActiveTabIndex() const;
    void SetActiveTabIndex(int AValue);
    bool TabsVisible() const;
    void SetTabsVisible(bool AValue);
    QWidget* TopPanel() const { return FTopPanel; }
    void SetTopPanel(QWidget* AValue);
    QWidget* BottomPanel() const { return FBottomPanel; }
    void SetBottomPanel(QWidget* AValue);
    TEditFormTabObject* FilesTab() const { return FFilesTab; }
    // Created on first read; nullptr without a files tab or factory.
    TFilesSubForm* FilesSubForm();
    THistorySubForm* HistorySubForm() const { return FHistorySubForm; }
    const std::vector<QPointer<TUserDataFieldsSubForm>>& UserDataFieldsSubForms() const
    {
        return FUserDataFieldsSubForms;
    }

    // -- Running
    // Adds a record: true when it was stored (modal) ; false for a modeless
    // card. Raises when the record to copy is missing (the card is not
    // shown; the caller frees it).
    bool ExecuteAdd(const TAddFormParams& AParams, const QString& ACaption);
    // Edits a stored record, never modally. Raises when the record is
    // missing or may not be read (the card is not shown).
    void ExecuteEdit(const TEditFormParams& AParams, const QString& ACaption);

    // The one write bracket (see the top of this file). Raises the first
    // failing check or write; the card stays open.
    void ApplyValues();
    // Before an operation that needs the stored record with the card's
    // values: asks to apply; raises EAbort when the user declines.
    void NeedChangesApplied();
    // The same for a new record only.
    void NeedRecordExisting();
    // The stored record shown was changed by an undo of journaled actions
    // (its table was read again from its files). A card without unsaved
    // changes shows the record's values again; a card with changes, or one
    // whose record the undo removed, keeps what it shows but refuses to
    // apply it (ApplyValues raises), so values from before the undo are
    // never written back. Nothing for a record not stored yet.
    void RecordUndone();
    bool RecordUndoneStale() const { return FRecordUndone; }
    // The next close asks nothing; the close is posted.
    void ForceClose();
    void SetForceClose(bool AValue) override { FForceClose = AValue; }

    void SetCaption(const QString& ACaption);
    void UpdateCaption();
    void SetChanged();
    void SetReadOnly();
    bool ReadOnly() const;
    void LockCheckValues() { ++FCheckValuesLockCount; }
    void UnlockCheckValues() { --FCheckValuesLockCount; }

    // -- Properties
    const TAddFormParams& AddFormParams() const { return FAddFormParams; }
    const TEditFormParams& EditFormParams() const { return FEditFormParams; }
    bool Appending() const { return FAppending; }
    bool Editing() const { return !FAppending; }
    bool Applyed() const { return FApplyed; }
    bool IsRecordCopy() const { return FIsRecordCopy; }
    TFieldControls* FieldControls() const { return FFieldControls.get(); }
    TEditFormState FormState() const { return FFormState; }
    TFieldControl* InitialControl() const { return FInitialControl; }
    void SetInitialControl(TFieldControl* AValue) { FInitialControl = AValue; }
    QWidget* InitialControl2() const { return FInitialControl2; }
    void SetInitialControl2(QWidget* AValue) { FInitialControl2 = AValue; }
    const TID& RecordID() const { return FRecordID; }
    QWidget* SatelliteForm() const { return FSatelliteForm; }
    TQelTable* Table() const { return FTable; }
    const TEditFormViewParams& ViewParams() const { return FViewParams; }
    TWrapper* Wrapper() const { return FWrapper; }
    QSize InitialTabSize() const { return FInitialTabSize; }
    const QString& Caption() const { return FCaption; }
    QPushButton* OKButton() const { return btOK; }
    QPushButton* CancelButton() const { return btCancel; }
    TUserButton* MoreButton() const { return btMore; }
    QMenu* RecordMoreMenu() const { return pmRecordMore; }
    QAction* DeleteAction() const { return miRecordDelete; }
    TEditFormTabStrip* TabStrip() const { return FChromeTabs; }

    TEditFormNotifyEvent OnFormDestroy;
    TEditFormNotifyEvent OnNewRecordSaved;
    TEditFormUpdateCaptionEvent OnUpdateCaption;

    // Lays the card out now (tracking must be on).
    void Realign();

protected:
    // The virtual operations of the card, in order.
    virtual void DoAfterApply();
    virtual void DoAfterTransaction();
    virtual void DoApplyValues();
    virtual void DoCheckValues();
    virtual void DoNewRecord();
    virtual void DoShowValues(bool AIsRecordCopy);
    virtual bool DropTargetDragEnter(QDragEnterEvent* AEvent);
    virtual bool DropTargetDragOver(QDragMoveEvent* AEvent);
    virtual void DropTargetDragLeave(QDragLeaveEvent* AEvent);
    virtual bool DropTargetDrop(QDropEvent* AEvent);

    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    bool event(QEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

public slots:
    // Esc and Cancel do not end the dialog at once: the close is posted.
    void reject() override;

private:
    void NewRecord();
    void ShowValues();
    void FirstShow();
    void PostClose();
    void DoClose();
    void OKClick();
    void CancelClick();
    void DeleteClick();
    void DeleteRecordReal();
    void DeleteLinkedRecord(TDateTime AActualTo);
    void EnableDelete(bool AEnabled);
    void CollectCaptionFieldControls();
    void ClearCaptionFieldControls();
    void CaptionFieldControlNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void PutInitialValue(TFieldControl* AControl, const Variant& AValue);
    void AddBuiltInTabs(bool AHistory);
    bool CanAddFilesTab() const;
    // Layout
    QSize FirstShowClientSize() const;
    int StripHeight() const;
    void ChromeTabsActiveTabChanged(int AIndex);
    bool SwitchTab(bool AForward);
    void FocusFirstControl(QWidget* APage);
    void FilesTabShow(TEditFormTabObject* ATab);
    void FilesTabHide(TEditFormTabObject* ATab);
    void HistoryTabShow(TEditFormTabObject* ATab);
    void HistoryTabHide(TEditFormTabObject* ATab);
    void InitChromeTabsLookAndFeel();
    void UpdateStyle();
    bool HandlePreviewKey(QWidget* AFocus, QKeyEvent* AEvent);
    TEditFormSubTable* SubTableOfTab(TEditFormTabObject* ATab) const;
    void SubTableTabShow(TEditFormTabObject* ATab);
    void SubTableTabHide(TEditFormTabObject* ATab);
    void RenewSubTableFilter(TEditFormSubTable* ASubTable);
    void RenewSubTableFilters();
    void FreeSubTables();
    // Esc in a record grid whose table inserts or edits: cancelled.
    bool CancelGridEditing(QWidget* AFocus);
    QString LogPrefix() const;

    QPointer<QWidget> FSatelliteForm;
    QString FCaption;
    TEditFormViewParams FViewParams;
    TEditFormState FFormState = efsPrepare;
    TEditFormTabStrip* FChromeTabs = nullptr;
    std::vector<std::unique_ptr<TEditFormTabObject>> FTabs;
    QSize FInitialTabSize;
    bool FTrackResize = false;
    TAddFormParams FAddFormParams;
    TEditFormParams FEditFormParams;
    TQelTable* FTable = nullptr;
    bool FAppending = false;
    bool FIsRecordCopy = false;
    TID FRecordID;
    TOwnedPtr<TFieldControls> FFieldControls;
    std::vector<TFieldControl*> FCaptionFieldControls;
    std::vector<TOwnedPtr<TWrapper>> FWrappers;
    TWrapper* FWrapper = nullptr;
    QPointer<QWidget> FTopPanel;
    QPointer<QWidget> FBottomPanel;
    TFieldControl* FInitialControl = nullptr;
    QPointer<QWidget> FInitialControl2;
    int FCheckValuesLockCount = 0;
    bool FApplyed = false;
    // The record was changed by an undo while the card held values of its
    // own: they may not be applied.
    bool FRecordUndone = false;
    bool FSaveOnClose = false;
    bool FForceClose = false;
    bool FModal = false;
    bool FClosePosted = false;
    // ApplyValues is running (it may wait in a handler's event loop); a
    // close meanwhile is done after it.
    int FApplyDepth = 0;
    bool FCloseAfterApply = false;
    bool FDropTarget = false;
    int FLineY = -1;
    std::vector<std::unique_ptr<TEditFormSubTable>> FSubTables;
    std::vector<QPointer<TUserDataFieldsSubForm>> FUserDataFieldsSubForms;
    QString FFileCellsMeta;
    TEditFormTabObject* FFilesTab = nullptr;
    QPointer<TFilesSubForm> FFilesSubForm;
    TEditFormTabObject* FHistoryTab = nullptr;
    QPointer<THistorySubForm> FHistorySubForm;
    TEditFormNotifyEvent FOnNewRecord;
    TEditFormShowValuesEvent FOnShowValues;
    TEditFormNotifyEvent FOnCheckValues;
    TEditFormNotifyEvent FOnApplyValues;
    TEditFormNotifyEvent FOnAfterApply;
    TEditFormNotifyEvent FOnAfterTransaction;

    QPushButton* btCancel = nullptr;
    QPushButton* btOK = nullptr;
    QMenu* pmRecordMore = nullptr;
    QAction* miSendToChat = nullptr;
    QAction* miCallTrigger = nullptr;
    QAction* N1 = nullptr;
    QAction* miRecordDelete = nullptr;
    TUserButton* btMore = nullptr;
};

// Brings an open card of the same table and record to the front, or else
// calls the table's edit hook with the parameters. What the shell's
// EditFormExecuteOrActivate hook is filled with.
void CardEditFormExecuteOrActivate(const TEditFormExecute& AEditFormExecute, const TEditFormParams& AParams);
