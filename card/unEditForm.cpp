/*
 * Shows one record of a table in field controls, lets the user edit it or add a new one, and
 * writes it back in one transaction. Initialize takes the table and the event procedures;
 * ExecuteAdd or ExecuteEdit then adds the built-in tabs and fills the controls through NewRecord
 * or ShowValues, and the first showEvent finishes size, focus and caption. ApplyValues checks,
 * posts and commits; OK, Cancel, Escape and deleting all queue the close, and closeEvent waits
 * while an apply runs and asks about unsaved changes. Key presses are filtered application-wide
 * for this window, and drops go to the files tab.
 */
#include "card/unEditForm.h"

#include "card/unCardHooks.h"
#include "card/unEditFormLayout.h"
#include "card/unEditFormPanels.h"
#include "card/unEditFormTabStrip.h"
#include "card/unFieldControls.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuDialogUtils.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "common/unImages.h"
#include "controls/baBorderedControl.h"
#include "controls/baKitGlobals.h"
#include "controls/baScreen.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>

namespace {

const TLocalizedText SMoreFeatures { u"More Features", u"Дополнительные возможности" };
const TLocalizedText SDeleteThisRecord { u"Delete This Record...", u"Удалить эту запись..." };
const TLocalizedText SSaveChanges { u"Save changes?", u"Сохранить изменения?" };
const TLocalizedText SNeedChangesApplied { u"You need to save changes before the operation.",
    u"Перед выполнением этой операции необходимо сохранить изменения." };
const TLocalizedText SNeedRecordExisting { u"You need to save record before the operation.",
    u"Перед выполнением этой операции необходимо сохранить запись." };
const TLocalizedText SContinue { u"Continue?", u"Продолжить?" };

const TLocalizedText SCannotApplyChanges { u"The changes cannot be applied",
    u"Невозможно применить изменения" };
const TLocalizedText SSendToChat { u"Send to Chat", u"Отправить в чат" };
const TLocalizedText SCallTrigger { u"Call Event...", u"Вызвать событие..." };
// Raised by ApplyValues once RecordUndone has marked the card's values as out of date.
const TLocalizedText SRecordUndone {
    u"The record was changed by undoing actions in the journal, so the values shown here are out of date. "
    u"Close the card without saving and open it again.",
    u"Запись изменена отменой действий в журнале, и показанные здесь значения устарели. "
    u"Закройте карточку без сохранения и откройте ее снова."
};

constexpr int MoreImageIndex = Icon16::More;
// The card's client area as designed.
constexpr int DesignClientWidth = 633;
constexpr int DesignClientHeight = 617;

// An event handler's work: EAbort ends it silently, any other exception is
// logged and shown.
bool RunCardGuarded(const std::function<void()>& AWork)
{
    // The result tells whether the work ran to its end: closeEvent keeps the card open when the
    // save on close returns False.
    try {
        AWork();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        HandleException(e);
        return false;
    } catch (...) {
        // Anything not derived from std::exception is shown under a general message instead of
        // escaping into the event loop.
        HandleException(Exception(QStringLiteral("Unknown exception")));
        return false;
    }
}

// Plain-text and rich-text editors both count: HandlePreviewKey closes the card on Escape in them
// and selects all their text on Ctrl+A.
bool IsMemo(QWidget* AWidget)
{
    return qobject_cast<QPlainTextEdit*>(AWidget) || qobject_cast<QTextEdit*>(AWidget);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

TEditForm::TEditForm(QWidget* AOwner)
    : QDialog(AOwner)
{
    WriteLog(QStringLiteral("EditForm.Create"));
    setFont(QApplication::font());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowCloseButtonHint);
    // The designed size; FirstShow resizes again to FirstShowClientSize.
    resize(DesignClientWidth, DesignClientHeight);

    btCancel = new QPushButton(GetLocalizedString(SCancel), this);
    // Cancel sits at x 320, two gaps and one button height above the designed bottom; OK takes the
    // same y at x 224.
    btCancel->setGeometry(320, DesignClientHeight - 2 * EditFormGap - EditFormButtonHeight,
        EditFormButtonWidth, EditFormButtonHeight);
    // Without auto-default, focus on Cancel does not make it the button Enter presses; OK stays
    // the default.
    btCancel->setAutoDefault(false);
    btOK = new QPushButton(GetLocalizedString(SOK), this);
    btOK->setGeometry(224, btCancel->y(), EditFormButtonWidth, EditFormButtonHeight);
    btOK->setDefault(true);
    QWidget::setTabOrder(btOK, btCancel);
    connect(btOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { CancelClick(); });

    pmRecordMore = new QMenu(this);
    miSendToChat = pmRecordMore->addAction(GetLocalizedString(SSendToChat));
    miCallTrigger = pmRecordMore->addAction(GetLocalizedString(SCallTrigger));
    N1 = pmRecordMore->addSeparator();
    miRecordDelete = pmRecordMore->addAction(GetLocalizedString(SDeleteThisRecord));
    miSendToChat->setVisible(false);
    miCallTrigger->setVisible(false);
    // Run guarded: a refused right or failed delete is shown, and an EAbort ends it quietly.
    connect(miRecordDelete, &QAction::triggered, this, [this] { RunCardGuarded([this] { DeleteClick(); }); });

    btMore = new TUserButton(this);
    btMore->SetPainter(KitGlobals().SmallButtonPainter());
    btMore->SetDropdownMenu(pmRecordMore);
    btMore->setToolTip(GetLocalizedString(SMoreFeatures));
    TLayerImages* layers = LayerImages16();
    // With layer images the more icon is mapped to follow the style; without them the plain index
    // is used.
    btMore->SetImageIndex(layers ? layers->AddStyleDependent(MoreImageIndex) : MoreImageIndex);

    // The filter sees key presses of the whole application; eventFilter keeps only this window's,
    // and the destructor removes it before anything else is freed.
    qApp->installEventFilter(this);
}

TEditForm::~TEditForm()
{
    qApp->removeEventFilter(this);
    // Guarded so an exception from the procedure cannot leave the destructor.
    if (OnFormDestroy)
        RunCardGuarded([this] { OnFormDestroy(this); });
    // Listeners are unregistered while the field controls still exist; they are released further
    // down.
    ClearCaptionFieldControls();
    RemoveUserSessionForm(this);
    FreeSubTables();
    delete FHistorySubForm.data();
    delete FFilesSubForm.data();
    FWrapper = nullptr;
    // Wrappers are freed from the back, the last added first.
    while (!FWrappers.empty())
        FWrappers.pop_back();
    FInitialControl = nullptr;
    FFieldControls.reset();
    FTabs.clear();
}

QString TEditForm::LogPrefix() const
{
    // E.g. "EditForm.Persons" for a table named Persons, so logged steps read
    // "EditForm.Persons.ShowValues.Begin"; without a table only "EditForm.".
    return QStringLiteral("EditForm.") + (FTable ? FTable->TableName() : QString());
}

void TEditForm::Initialize(QWidget* ASatelliteForm, TQelTable* ATable, TEditFormNotifyEvent AOnNewRecord,
    TEditFormShowValuesEvent AOnShowValues, TEditFormNotifyEvent AOnCheckValues,
    TEditFormNotifyEvent AOnApplyValues, TEditFormNotifyEvent AOnAfterApply,
    TEditFormNotifyEvent AOnAfterTransaction, const TEditFormViewParams& AViewParams)
{
    // Set first so LogPrefix in the next line already names the table.
    FTable = ATable;
    WriteLog(LogPrefix() + QStringLiteral(".Initialize.Begin"));
    FSatelliteForm = ASatelliteForm;
    FOnNewRecord = std::move(AOnNewRecord);
    FOnShowValues = std::move(AOnShowValues);
    FOnCheckValues = std::move(AOnCheckValues);
    FOnApplyValues = std::move(AOnApplyValues);
    FOnAfterApply = std::move(AOnAfterApply);
    FOnAfterTransaction = std::move(AOnAfterTransaction);
    FViewParams = AViewParams;
    // Zero means no date was given: today is used, and the field controls are made for that date.
    if (FViewParams.ActualOnDate == 0)
        FViewParams.ActualOnDate = Date();
    FFieldControls = TCardFieldControls::CreateEx(FViewParams.ActualOnDate);
    // The tab size is taken from the height of the monitor holding the point (0,0), not of the one
    // the card opens on.
    const QRect screen = ScreenService()->MonitorRect(QPoint(0, 0));
    FInitialTabSize = EditFormInitialTabSize(screen.height());
    if (FTable && FTable->ImageIndex() >= 0)
        setWindowIcon(ImageIcon(KitGlobals().iml16(), FTable->ImageIndex()));
    FChromeTabs = new TEditFormTabStrip(this);
    FChromeTabs->setIconSize(QSize(16, 16));
    connect(FChromeTabs, &QTabBar::tabBarClicked, this,
        [this](int AIndex) { RunCardGuarded([this, AIndex] { ChromeTabsActiveTabChanged(AIndex); }); });
    InitChromeTabsLookAndFeel();
    WriteLog(LogPrefix() + QStringLiteral(".Initialize.End"));
}

void TEditForm::InitChromeTabsLookAndFeel()
{
    if (FChromeTabs)
        FChromeTabs->InitLookAndFeel();
}

// ---------------------------------------------------------------------------
// Adding and editing

bool TEditForm::CanAddFilesTab() const
{
    // All four are needed: the table's attached-files option, read right to "FileServer", no
    // efoNoFiles, and an installed files sub-form factory.
    return FTable && FTable->Options().Contains(qtoAttachedFiles)
        && CurrentUserSession().HasReadAccess(QStringLiteral("FileServer"))
        && !FViewParams.Options.Contains(efoNoFiles) && HasFilesSubFormFactory();
}

void TEditForm::AddBuiltInTabs(bool AHistory)
{
    if (CanAddFilesTab())
        AddFilesTab();
    // ExecuteAdd passes False, so a record being added gets no history tab; neither does an
    // independent table.
    if (AHistory && !FTable->IsIndependent() && !FViewParams.Options.Contains(efoNoHistory)
        && HasHistorySubFormFactory())
        AddHistoryTab();
}

bool TEditForm::ExecuteAdd(const TAddFormParams& AParams, const QString& ACaption)
{
    FCaption = ACaption;
    FAppending = true;
    // The identifier is made now; the first apply appends the record with it (AppendWithID).
    FRecordID = GenerateUniqueID();
    FAddFormParams = AParams;
    {
        TBusyCursor busy;
        AddBuiltInTabs(false);
        if (FAddFormParams.CopyBasedOn.isEmpty())
            NewRecord();
        else {
            TReadBracket read(FTable);
            // Raises when the record to copy from cannot be found, and the card is not shown.
            FTable->Locate(FAddFormParams.CopyBasedOn, { qtloRaiseException });
            // The copy shows the source's values: the user must be able to read it.
            FTable->CurrentCheckReadAccess(true);
            // From here ShowValues checks the table's write right instead of the source record's
            // and fills the controls as a copy.
            FIsRecordCopy = true;
            ShowValues();
            read.End();
        }
    }
    if (FAddFormParams.ModalMode) {
        FModal = true;
        QPointer<TEditForm> self(this);
        // exec runs a nested event loop until the card closes; the QPointer tells whether the
        // dialog was destroyed meanwhile, and then False is answered without touching it.
        exec();
        if (!self)
            return false;
        const bool result = FApplyed;
        FModal = false;
        // A modal card is not deleted by DoClose, so it deletes itself here unless a satellite
        // form governs its end.
        if (!FSatelliteForm)
            deleteLater();
        return result;
    }
    // Shown without waiting: the outcome comes later through the event procedures and
    // OnNewRecordSaved, so False here means nothing about saving.
    show();
    return false;
}

void TEditForm::ExecuteEdit(const TEditFormParams& AParams, const QString& ACaption)
{
    FCaption = ACaption;
    FRecordID = AParams.RecordID;
    FEditFormParams = AParams;
    {
        TBusyCursor busy;
        AddBuiltInTabs(true);
        TReadBracket read(FTable);
        FTable->Locate(FRecordID, { qtloRaiseException });
        // Raises without read right on the record; the card is then never shown.
        FTable->CurrentCheckReadAccess(true);
        ShowValues();
        read.End();
    }
    show();
}

void TEditForm::PutInitialValue(TFieldControl* AControl, const Variant& AValue)
{
    TQelField* field = AControl->Field();
    Variant value = AValue;
    // String fields get text (empty or null gives an empty string, other kinds their file text),
    // booleans a boolean, reference fields non-string values as file text; other fields take the
    // value unchanged.
    if (dynamic_cast<TQelCustomStringField*>(field)) {
        if (AValue.IsEmptyOrNull())
            value = QString();
        else if (AValue.Kind() == vkString)
            value = AValue.AsString();
        else
            value = AValue.ToFileText();
    } else if (dynamic_cast<TQelBooleanField*>(field) && !AValue.IsEmptyOrNull())
        value = AValue.AsBoolean();
    else if (dynamic_cast<TQelRefField*>(field) && !AValue.IsEmptyOrNull() && AValue.Kind() != vkString)
        value = AValue.ToFileText();
    AControl->SetAsVariant(value);
}

void TEditForm::NewRecord()
{
    WriteLog(LogPrefix() + QStringLiteral(".NewRecord.Begin"));
    // Without the table's write right the new record opens read only.
    if (!FTable->CheckWriteAccess(false))
        SetReadOnly();
    FFieldControls->NewRecord();
    // Walks backwards so DeleteInitialValue(i) never shifts an index still to be visited; values
    // put into a control are removed, those without one stay for ApplyValues to set on their
    // fields after the append.
    for (int i = int(FAddFormParams.InitialValuesFields.size()) - 1; i >= 0; --i) {
        TFieldControl* control = FFieldControls->FindByField(FAddFormParams.InitialValuesFields[size_t(i)]);
        if (!control)
            continue;
        PutInitialValue(control, FAddFormParams.InitialValues[size_t(i)]);
        FAddFormParams.DeleteInitialValue(i);
    }
    EnableDelete(!FViewParams.Options.Contains(efoDisableDelete));
    WriteLog(LogPrefix() + QStringLiteral(".NewRecord.Event"));
    DoNewRecord();
    WriteLog(LogPrefix() + QStringLiteral(".NewRecord.End"));
}

void TEditForm::ShowValues()
{
    WriteLog(LogPrefix() + QStringLiteral(".ShowValues.Begin"));
    // A copy is checked against the table's rights, as a new record would be.
    if (FIsRecordCopy) {
        if (!FTable->CheckWriteAccess(false))
            SetReadOnly();
        EnableDelete(!FViewParams.Options.Contains(efoDisableDelete));
    } else {
        if (!FTable->CurrentCheckWriteAccess(false))
            SetReadOnly();
        EnableDelete(
            !FViewParams.Options.Contains(efoDisableDelete) && FTable->CurrentCheckDeleteAccess(false));
    }
    FFieldControls->ShowValues(FIsRecordCopy);
    for (const QPointer<TUserDataFieldsSubForm>& form : FUserDataFieldsSubForms)
        if (form)
            form->ShowValues(FIsRecordCopy);
    FFileCellsMeta = FTable->CurrentFileCellsMeta();
    // Sub-table filters are renewed only for a stored record, never for a copy.
    if (!FIsRecordCopy)
        RenewSubTableFilters();
    WriteLog(LogPrefix() + QStringLiteral(".ShowValues.Event"));
    DoShowValues(FIsRecordCopy);
    // After DoShowValues, so owners given values by the procedure are expanded too.
    for (const TOwnedPtr<TWrapper>& wrapper : FWrappers)
        wrapper->ExpandValuedOwners();
    WriteLog(LogPrefix() + QStringLiteral(".ShowValues.End"));
}

void TEditForm::EnableDelete(bool AEnabled)
{
    miRecordDelete->setEnabled(AEnabled);
}

// ---------------------------------------------------------------------------
// The write bracket

void TEditForm::ApplyValues()
{
    // A close that comes while a handler of the apply waits in an event
    // loop would free the card under the apply: it waits for the end.
    struct TApplyScope
    {
        // Counts nested applies; the destructor also runs when the apply raises.
        TEditForm* Form;
        explicit TApplyScope(TEditForm* AForm)
            : Form(AForm)
        {
            ++Form->FApplyDepth;
        }
        ~TApplyScope()
        {
            // When the outermost apply ends and closeEvent asked for a close meanwhile, the close
            // is posted again.
            if (--Form->FApplyDepth == 0 && Form->FCloseAfterApply) {
                Form->FCloseAfterApply = false;
                Form->PostClose();
            }
        }
    } applyScope(this);
    const QString prefix = LogPrefix();
    WriteLog(prefix + QStringLiteral(".CheckValues"));
    // A read-only card or an out-of-date one refuses before anything is checked or written.
    if (FFieldControls->ReadOnly())
        throw Exception(GetLocalizedString(SCannotApplyChanges));
    if (FRecordUndone)
        throw Exception(GetLocalizedString(SRecordUndone));
    // A positive lock count skips every check: controls, user data sub-forms and DoCheckValues.
    if (FCheckValuesLockCount <= 0) {
        FFieldControls->CheckValues();
        for (const QPointer<TUserDataFieldsSubForm>& form : FUserDataFieldsSubForms)
            if (form)
                form->CheckValues();
        DoCheckValues();
    }

    WriteLog(prefix + QStringLiteral(".ApplyValues"));
    const bool appending = FAppending;
    bool stored = false;
    // The table's current record before the apply (the row of the list she
    // was on): an apply whose commit is not written, its record taken back,
    // leaves the table there, not on the neighbour the taking back left it.
    const TID rowBefore = FTable->Cur();
    const auto returnToRowBefore = [this, &rowBefore] {
        // Nothing to do without a row before, while the table is still inserting or editing, or
        // when it already stands there.
        if (rowBefore.isEmpty() || FTable->IsInserting() || FTable->IsEditing() || FTable->Cur() == rowBefore)
            return;
        // A failed return is only logged, so the commit's own error is the one the caller sees.
        try {
            FTable->Locate(rowBefore);
        } catch (const std::exception& E) {
            WriteLogException(FTable->TableName() + QStringLiteral(".ReturnToRow"), E);
        }
    };
    TBusyCursor busy;
    TTransactionScope transaction(FTable->DataBase(), qtpNormal);
    try {
        FTable->BeginUpdate();
        try {
            {
                TEditGuard edit(FTable);
                if (appending) {
                    FTable->CheckWriteAccess(true);
                    FTable->AppendWithID(FRecordID);
                    // The initial values no control took are put on their fields directly after
                    // the append.
                    for (size_t i = 0; i < FAddFormParams.InitialValuesFields.size(); ++i)
                        FAddFormParams.InitialValuesFields[i]->SetAsVariant(FAddFormParams.InitialValues[i]);
                } else {
                    FTable->Locate(FRecordID, { qtloRaiseException });
                    FTable->CurrentCheckWriteAccess(true);
                    FTable->Edit();
                }
                FFieldControls->ApplyValues(appending);
                for (const QPointer<TUserDataFieldsSubForm>& form : FUserDataFieldsSubForms)
                    if (form)
                        form->ApplyValues(appending);
                DoApplyValues();
                FTable->Post();
                // From here the record goes into the transaction whatever
                // fails later (the table's listeners, the after-apply
                // handler).
                stored = true;
            }
            // The record now exists, so delete follows its own delete right, as for an edit.
            EnableDelete(
                !FViewParams.Options.Contains(efoDisableDelete) && FTable->CurrentCheckDeleteAccess(false));
        } catch (...) {
            try {
                // An EndUpdate error while unwinding is logged, so the first exception is the one
                // rethrown.
                FTable->EndUpdate();
            } catch (const std::exception& e) {
                WriteLogException(e);
            }
            throw;
        }
        // A new record stays the table's current record: whoever asked for
        // it (a selection dialog, a grid) takes it from there.
        FTable->EndUpdate(!appending);
        DoAfterApply();
    } catch (...) {
        // Not written when the commit fails: the table holds again what its
        // files hold.
        if (!transaction.EndQuietly()) {
            stored = false;
            returnToRowBefore();
        }
        busy.End();
        if (stored) {
            // The record is stored with the transaction: a later apply
            // edits it and never appends its identifier again.
            FApplyed = true;
            FAppending = false;
        }
        throw;
    }
    // A commit that cannot be written raises: the card stays as it is, with
    // its values, to be applied again.
    try {
        // The explicit commit; it raises when it cannot be written, before any after-transaction
        // work.
        transaction.End();
    } catch (...) {
        returnToRowBefore();
        throw;
    }
    busy.End();
    // Runs only after a written commit, so its procedure sees the record in the database.
    DoAfterTransaction();
    FApplyed = true;
    if (appending) {
        FAppending = false;
        // Called only for the apply that first stores a new record.
        if (OnNewRecordSaved)
            OnNewRecordSaved(this);
    }
    // The values are saved: closeEvent no longer asks about them.
    FFieldControls->ResetChanged();
    WriteLog(prefix + QStringLiteral(".Applyed"));
}

void TEditForm::NeedChangesApplied()
{
    // An unsaved new record takes the stronger request; a stored one is only applied when
    // something changed.
    if (FAppending) {
        NeedRecordExisting();
        return;
    }
    if (!FFieldControls->Changed())
        return;
    WriteLog(QStringLiteral("EditForm.NeedChangesApplied"));
    const QString text = GetLocalizedString(SNeedChangesApplied) + QStringLiteral("\r\n\r\n")
        + GetLocalizedString(SContinue);
    // Any answer but Yes raises EAbort through Abort, so the caller's operation stops quietly.
    if (ShowMessageBox(text, GetLocalizedString(SConfirmation), MB_YESNO | MB_ICONQUESTION) != IDYES)
        Abort();
    // A failed apply raises as well, so the caller never goes on with unsaved values.
    ApplyValues();
}

void TEditForm::NeedRecordExisting()
{
    if (!FAppending)
        return;
    WriteLog(QStringLiteral("EditForm.NeedRecordExisting"));
    const QString text = GetLocalizedString(SNeedRecordExisting) + QStringLiteral("\r\n\r\n")
        + GetLocalizedString(SContinue);
    if (ShowMessageBox(text, GetLocalizedString(SConfirmation), MB_YESNO | MB_ICONQUESTION) != IDYES)
        Abort();
    ApplyValues();
}

void TEditForm::RecordUndone()
{
    // A record not stored yet cannot be affected.
    if (FAppending || FRecordID.isEmpty())
        return;
    WriteLog(LogPrefix() + QStringLiteral(".RecordUndone"));
    // An unchanged card simply reloads the record; a changed one, or one whose record is no longer
    // found, is marked, and ApplyValues then refuses.
    if (!FRecordUndone && !FFieldControls->Changed()) {
        TReadBracket read(FTable);
        if (FTable->Locate(FRecordID)) {
            ShowValues();
            read.End();
            // Reloaded values are not the user's changes.
            FFieldControls->ResetChanged();
            UpdateCaption();
            return;
        }
        read.End();
    }
    // Nothing here clears the mark again; the card must be closed and reopened.
    FRecordUndone = true;
}

// ---------------------------------------------------------------------------
// Virtual operations

void TEditForm::DoAfterApply()
{
    if (FOnAfterApply)
        FOnAfterApply(this);
}

void TEditForm::DoAfterTransaction()
{
    if (FOnAfterTransaction)
        FOnAfterTransaction(this);
}

void TEditForm::DoApplyValues()
{
    if (FOnApplyValues)
        FOnApplyValues(this);
}

void TEditForm::DoCheckValues()
{
    if (FOnCheckValues)
        FOnCheckValues(this);
}

void TEditForm::DoNewRecord()
{
    if (FOnNewRecord)
        FOnNewRecord(this);
}

void TEditForm::DoShowValues(bool AIsRecordCopy)
{
    if (FOnShowValues)
        FOnShowValues(this, AIsRecordCopy);
}

// ---------------------------------------------------------------------------
// Caption, read-only, changes

void TEditForm::SetCaption(const QString& ACaption)
{
    // The same caption changes nothing and leaves the title as it is.
    if (ACaption == FCaption)
        return;
    FCaption = ACaption;
    UpdateCaption();
}

void TEditForm::UpdateCaption()
{
    QString caption = FCaption;
    // E.g. caption "Person" with caption editors holding "Smith" and "" gives "Person Smith";
    // controls that are not line edits are skipped.
    for (TFieldControl* control : FCaptionFieldControls) {
        auto* edit = qobject_cast<QLineEdit*>(control->Control());
        if (!edit)
            continue;
        QString text = edit->text();
        if (auto* field = dynamic_cast<TQelCustomStringField*>(control->Field()))
            text = field->TransformEditingString(text);
        // An empty editor adds nothing: no blank is left at the end.
        if (!text.isEmpty())
            caption += QLatin1Char(' ') + text;
    }
    // The handler may change the caption before it becomes the title.
    if (OnUpdateCaption)
        OnUpdateCaption(this, caption);
    setWindowTitle(caption);
}

void TEditForm::CollectCaptionFieldControls()
{
    ClearCaptionFieldControls();
    for (int i = 0; i < FTable->FieldCount(); ++i) {
        TQelField* field = FTable->Fields(i);
        // A lookup field, or a field owned by one, is followed by the lookup's ID control.
        if (!field->Options().Contains(foShowInEditFormCaption))
            continue;
        TFieldControl* control = nullptr;
        if (auto* lookup = dynamic_cast<TQelLookupField*>(field))
            control = FFieldControls->FindByField(lookup->ID());
        else if (auto* owner = dynamic_cast<TQelLookupField*>(field->Owner()))
            control = FFieldControls->FindByField(owner->ID());
        else
            control = FFieldControls->FindByField(field);
        if (!control)
            continue;
        // So typing in the control updates the title; ClearCaptionFieldControls unregisters the
        // same event.
        control->RegisterListener(MakeNotifyEvent(this, &TEditForm::CaptionFieldControlNotify));
        FCaptionFieldControls.push_back(control);
    }
}

void TEditForm::ClearCaptionFieldControls()
{
    for (TFieldControl* control : FCaptionFieldControls)
        control->UnregisterListener(MakeNotifyEvent(this, &TEditForm::CaptionFieldControlNotify));
    FCaptionFieldControls.clear();
}

void TEditForm::CaptionFieldControlNotify(TItfObject* ASender, intptr_t ANotify, intptr_t, intptr_t)
{
    if (ANotify == FieldControlChanged)
        UpdateCaption();
    else if (ANotify == FieldControlFreeing) {
        auto it = std::find(FCaptionFieldControls.begin(), FCaptionFieldControls.end(), ASender);
        if (it != FCaptionFieldControls.end())
            FCaptionFieldControls.erase(it);
    }
}

void TEditForm::SetChanged()
{
    FFieldControls->SetChanged();
}

void TEditForm::SetReadOnly()
{
    // Read only disables the controls and OK; ApplyValues refuses as well.
    FFieldControls->SetReadOnly(true);
    btOK->setEnabled(false);
}

bool TEditForm::ReadOnly() const
{
    // Before Initialize there are no field controls, and the card counts as editable; the files
    // panel asks this each time its actions are updated.
    return FFieldControls && FFieldControls->ReadOnly();
}

// ---------------------------------------------------------------------------
// Showing, closing

void TEditForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Only the first show runs FirstShow; a later show after a hide only takes drops back when
    // there is a files tab.
    if (FFormState == efsPrepare)
        RunCardGuarded([this] { FirstShow(); });
    else if (FFilesTab)
        setAcceptDrops(true);
}

void TEditForm::FirstShow()
{
    // The form joins the session's list of open forms.
    if (FAppending)
        AddUserSessionForm(this);
    else
        AddUserSessionForm(TEditFormQuery { FTable, FRecordID }, this);
    // No more button for a single-record, independent or log table.
    if (FTable->Options().Contains(qtoSingleRecordTable) || FTable->IsIndependent()
        || dynamic_cast<TLogTable*>(FTable))
        btMore->setVisible(false);
    // Tab order, size and window state
    for (const std::unique_ptr<TEditFormTabObject>& tab : FTabs) {
        QWidget::setTabOrder(tab->Panel(), btOK);
        QWidget::setTabOrder(btOK, btCancel);
    }
    const QSize client = FirstShowClientSize();
    resize(client);
    // efoPreMaximized clears the maximized state, efoMaximized sets it; a maximized card is
    // centred with no owner, any other on its parent.
    if (FViewParams.Options.Contains(efoPreMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else if (FViewParams.Options.Contains(efoMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (FViewParams.Options.Contains(efoMaximized))
        CenterOnOwner(this, nullptr);
    else
        CenterOnOwner(this, parentWidget());
    FTrackResize = true;
    Realign();
    // The focus: the control asked for, else the first of the active tab.
    if (FInitialControl) {
        if (QWidget* control = FInitialControl->Control())
            control->setFocus();
    } else if (FInitialControl2)
        FInitialControl2->setFocus();
    else if (TEditFormTabObject* tab = ActiveTab())
        FocusFirstControl(tab->Panel());
    // Nothing put while preparing counts as a change
    FFieldControls->ResetChanged();
    FFormState = efsShowing;
    // The caption
    CollectCaptionFieldControls();
    UpdateCaption();
    // Files dropped on the form go to its files tab.
    if (FFilesTab) {
        FDropTarget = true;
        setAcceptDrops(true);
    }
}

void TEditForm::hideEvent(QHideEvent* AEvent)
{
    // No drops are taken while the card is hidden; showEvent takes them back.
    setAcceptDrops(false);
    QDialog::hideEvent(AEvent);
}

void TEditForm::PostClose()
{
    // Queued, the close runs after the current handler has returned, never in the middle of one of
    // the card's own handlers.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TEditForm::OKClick()
{
    // When ApplyValues raises, nothing below runs: the card stays open with its values.
    RunCardGuarded([this] {
        ApplyValues();
        // Tells closeEvent not to ask again about changes just saved.
        FSaveOnClose = true;
        PostClose();
    });
}

void TEditForm::CancelClick()
{
    PostClose();
}

void TEditForm::reject()
{
    // The dialog's own reject, on Escape or the close button, goes through closeEvent as well
    // instead of hiding the card directly.
    PostClose();
}

void TEditForm::ForceClose()
{
    // A forced close skips the save question, e.g. after the record was deleted.
    FForceClose = true;
    PostClose();
}

void TEditForm::closeEvent(QCloseEvent* AEvent)
{
    // A close during an apply is put off; TApplyScope posts it again when the last apply ends.
    if (FApplyDepth > 0) {
        FCloseAfterApply = true;
        AEvent->ignore();
        return;
    }
    bool canClose = true;
    // The question comes only for an unforced close not caused by OK, with changes, on an editable
    // card; Yes saves guarded so a failed save keeps the card open, No closes without saving, any
    // other answer keeps it.
    if (!FForceClose && !FSaveOnClose && FFieldControls && FFieldControls->Changed() && !ReadOnly()) {
        const int answer = PromptSaveOnExit(GetLocalizedString(SSaveChanges));
        if (answer == IDYES)
            canClose = RunCardGuarded([this] { ApplyValues(); });
        else if (answer != IDNO)
            canClose = false;
    }
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    DoClose();
}

void TEditForm::DoClose()
{
    RemoveUserSessionForm(this);
    // Accepted when any apply succeeded, even if the card is closed later with Cancel.
    done(FApplyed ? QDialog::Accepted : QDialog::Rejected);
    // With a satellite form the card is hidden and the satellite deleted; otherwise a non-modal
    // card deletes itself, a modal one is deleted by ExecuteAdd after exec returns.
    if (FSatelliteForm) {
        hide();
        FSatelliteForm->deleteLater();
    } else if (!FModal)
        deleteLater();
}

// ---------------------------------------------------------------------------
// Deleting from the card

void TEditForm::DeleteClick()
{
    // A record never stored has nothing to delete: the card just closes without asking.
    if (FAppending) {
        ForceClose();
        return;
    }
    const TIDs ids { FRecordID };
    // For a table with current-from dates the dialog chooses a real delete or an end date, and
    // either runs in one transaction; if its End raises, the card stays open.
    if (FTable->ActualFrom()) {
        bool deleteReal = false;
        TDateTime actualTo = 0;
        if (!CardDeleteRecordFormExecute(FTable, ids, deleteReal, actualTo))
            return;
        TTransactionScope transaction(FTable->DataBase(), FTable->TransactionsPriority());
        if (deleteReal)
            DeleteRecordReal();
        else
            DeleteLinkedRecord(actualTo);
        transaction.End();
        ForceClose();
        return;
    }
    // Otherwise a plain confirmation, then the real delete.
    if (!CardConfirmDeleteRecords(FTable, ids))
        return;
    DeleteRecordReal();
    ForceClose();
}

void TEditForm::DeleteRecordReal()
{
    WriteLog(FTable->TableName() + QStringLiteral(".DeleteRecordReal ") + FRecordID);
    TUpdateBracket update(FTable);
    FTable->Locate(FRecordID, { qtloRaiseException });
    // Raises without delete right on the record itself, whatever enabled the command.
    FTable->CurrentCheckDeleteAccess(true);
    FTable->DeleteWithSubRecords();
    update.End();
}

void TEditForm::DeleteLinkedRecord(TDateTime AActualTo)
{
    WriteLog(FTable->TableName() + QStringLiteral(".DeleteLinkedRecord ") + FRecordID);
    TUpdateBracket update(FTable);
    FTable->Locate(FRecordID, { qtloRaiseException });
    // the right that enabled the command, checked again on the record
    FTable->CurrentCheckDeleteAccess(true);
    {
        TEditGuard edit(FTable);
        FTable->Edit();
        // The record is kept and only given its last current date.
        FTable->ActualTo()->SetAsVariant(Variant::FromDate(AActualTo));
        FTable->Post();
    }
    update.End();
}

// ---------------------------------------------------------------------------
// Keys

bool TEditForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Only key presses are taken; every other event goes to the dialog's own filter.
    if (AEvent->type() != QEvent::KeyPress)
        return QDialog::eventFilter(AWatched, AEvent);
    auto* widget = qobject_cast<QWidget*>(AWatched);
    // Keys for widgets of other windows pass untouched.
    if (!widget || widget->window() != this)
        return false;
    QWidget* focus = QApplication::focusWidget();
    // An application filter sees a key again for each parent it propagates to; handling it only at
    // the focus widget, or at the form when the focus lies elsewhere, handles it once.
    const bool first = focus && focus->window() == this ? widget == focus : widget == this;
    if (!first)
        return false;
    bool handled = false;
    auto* key = static_cast<QKeyEvent*>(AEvent);
    // A throwing handler leaves handled False, and the key goes on.
    RunCardGuarded([&] { handled = HandlePreviewKey(widget, key); });
    return handled;
}

bool TEditForm::HandlePreviewKey(QWidget* AFocus, QKeyEvent* AEvent)
{
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Tab moves to the next tab, Ctrl+Shift+Tab (Backtab) to the previous; SwitchTab's answer
    // decides whether the key is eaten.
    if ((AEvent->key() == Qt::Key_Tab || AEvent->key() == Qt::Key_Backtab)
        && (modifiers & Qt::ControlModifier))
        return SwitchTab(AEvent->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
    // Printable keys are logged without their text.
    if (!AEvent->text().isEmpty() && AEvent->text().at(0).isPrint())
        WriteLog(QStringLiteral("EditForm.FormKeyPress"));
    // Escape first cancels grid editing; in a memo it closes the card; elsewhere it passes on and
    // keyPressEvent closes.
    if (AEvent->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (CancelGridEditing(AFocus))
            return true;
        if (IsMemo(AFocus)) {
            PostClose();
            return true;
        }
        return false;
    }
    // Ctrl+A in a memo selects its whole text and is eaten.
    if (AEvent->key() == Qt::Key_A && modifiers == Qt::ControlModifier && IsMemo(AFocus)) {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(AFocus))
            memo->selectAll();
        else if (auto* text = qobject_cast<QTextEdit*>(AFocus))
            text->selectAll();
        return true;
    }
    return false;
}

void TEditForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Escape without modifiers takes the same queued close as Cancel, not the dialog's default
    // handling.
    if (AEvent->key() == Qt::Key_Escape && (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        CancelClick();
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

bool TEditForm::event(QEvent* AEvent)
{
    // A style change redraws the tab strip and every page in the new page colour.
    if (AEvent->type() == StyleChangedEvent) {
        RunCardGuarded([this] { UpdateStyle(); });
        return true;
    }
    return QDialog::event(AEvent);
}

void TEditForm::UpdateStyle()
{
    InitChromeTabsLookAndFeel();
    const TColor page = EditFormPageColor();
    for (const std::unique_ptr<TEditFormTabObject>& tab : FTabs) {
        tab->Panel()->SetColor(page);
        tab->Panel()->update();
    }
    update();
}

// ---------------------------------------------------------------------------
// Drag and drop

bool TEditForm::DropTargetDragEnter(QDragEnterEvent* AEvent)
{
    // Dragging onto the card brings the files tab to the front and lets its panel decide; without
    // a files tab the drag is refused.
    if (!FFilesTab)
        return false;
    SetActiveTab(FFilesTab);
    TFilesSubForm* panel = FilesSubForm();
    return panel && panel->DropTargetDragEnter(AEvent);
}

bool TEditForm::DropTargetDragOver(QDragMoveEvent* AEvent)
{
    return FFilesSubForm && FFilesSubForm->DropTargetDragOver(AEvent);
}

void TEditForm::DropTargetDragLeave(QDragLeaveEvent* AEvent)
{
    if (FFilesSubForm)
        FFilesSubForm->DropTargetDragLeave(AEvent);
}

bool TEditForm::DropTargetDrop(QDropEvent* AEvent)
{
    return FFilesSubForm && FFilesSubForm->DropTargetDrop(AEvent);
}

void TEditForm::dragEnterEvent(QDragEnterEvent* AEvent)
{
    bool taken = false;
    // Guarded: an exception refuses the drag instead of leaving the event handler.
    RunCardGuarded([&] { taken = DropTargetDragEnter(AEvent); });
    if (taken)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEditForm::dragMoveEvent(QDragMoveEvent* AEvent)
{
    bool taken = false;
    RunCardGuarded([&] { taken = DropTargetDragOver(AEvent); });
    if (taken)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEditForm::dragLeaveEvent(QDragLeaveEvent* AEvent)
{
    RunCardGuarded([&] { DropTargetDragLeave(AEvent); });
}

void TEditForm::dropEvent(QDropEvent* AEvent)
{
    bool taken = false;
    RunCardGuarded([&] { taken = DropTargetDrop(AEvent); });
    if (taken)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

// ---------------------------------------------------------------------------

void CardEditFormExecuteOrActivate(const TEditFormExecute& AEditFormExecute, const TEditFormParams& AParams)
{
    // An open card for the same table and record is restored if minimized and brought to the front
    // instead of opening a second one; otherwise the given procedure opens it.
    if (QWidget* form = FindUserSessionForm(TEditFormQuery { AParams.Table, AParams.RecordID })) {
        if (form->isMinimized())
            form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
        return;
    }
    if (AEditFormExecute)
        AEditFormExecute(AParams);
}
