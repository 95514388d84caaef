// The record card's tabs and layout: adding pages, the strip, switching,
// the size on the first show, the layout on each resize and the built-in
// tabs (attached files, history, user-defined fields).
#include "card/unEditForm.h"

#include "card/unEditFormLayout.h"
#include "card/unEditFormPanels.h"
#include "card/unEditFormTabStrip.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "controls/baBorderedControl.h"
#include "controls/baKitGlobals.h"
#include "controls/baPainters.h"
#include "controls/baScreen.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Image indices into the 16-pixel image list for the icon-only built-in tabs, and one into the
// 40-pixel list for the action image that the files sub-form gets.
constexpr int FilesTabImageIndex = Icon16::FilesTab;
constexpr int HistoryTabImageIndex = Icon16::History;
constexpr int UserDataTabImageIndex = Icon16::UserFieldsTab;
constexpr int FilesActionImageIndex = Icon40::AddFile;

// The information text handed to the files sub-form through its parameters.
const TLocalizedText SFilesAttached { u"Files attached to this record.",
    u"Файлы, прикрепленные к этой записи." };

// Runs the work and reports whether it finished: an EAbort ends it quietly with false, and any
// other std::exception goes to HandleException and also gives false, so nothing thrown escapes
// into the Qt event handler that called it.
bool RunTabGuarded(const std::function<void()>& AWork)
{
    try {
        AWork();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        HandleException(e);
        return false;
    }
}

// The first focusable control of the page, in the focus chain (tab stops
// or not).
QWidget* FirstControlOf(QWidget* APage)
{
    // The descendants are collected first, in findChildren order, as the fallback when the focus
    // chain yields no suitable widget of the page.
    const QList<QWidget*> children = APage->findChildren<QWidget*>();
    // The chain is followed from the page until it comes back to the page or ends, skipping
    // widgets outside the page; isVisibleTo judges visibility relative to the page, so a hidden
    // form does not rule a control out.
    for (QWidget* w = APage->nextInFocusChain(); w && w != APage; w = w->nextInFocusChain()) {
        if (!APage->isAncestorOf(w))
            continue;
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisibleTo(APage))
            return w;
    }
    for (QWidget* w : children)
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisibleTo(APage))
            return w;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Adding tabs

TEditFormTabObject* TEditForm::AddTab(const QString& ACaption, int AImageIndex, int AMinWidth,
    TEditFormTabEvent AOnTabShow, TEditFormTabEvent AOnTabHide)
{
    // The first-show width is the widest minimum asked for by any tab so far; FirstShowClientSize
    // passes it on to the size calculation.
    FInitialTabSize.setWidth(std::max(FInitialTabSize.width(), AMinWidth));
    auto tab = std::make_unique<TEditFormTabObject>();
    tab->OnShow = std::move(AOnTabShow);
    tab->OnHide = std::move(AOnTabHide);
    // Only the first tab's panel starts visible, which keeps the rule ActiveTab depends on:
    // exactly the active tab's panel is not hidden.
    auto* panel = new TPanelEx(this);
    panel->Background().SetFillKind(fkSolid);
    panel->Background().SetFillColor(EditFormPageColor());
    panel->SetColor(EditFormPageColor());
    panel->SetBorderStyle(bsNone);
    panel->setVisible(FTabs.empty());
    // Each new page comes before OK and Cancel in the tab order.
    QWidget::setTabOrder(panel, btOK);
    QWidget::setTabOrder(btOK, btCancel);
    tab->FPanel = panel;
    {
        // The strip's signals are blocked while the tab is set up, so neither addTab nor making
        // the first tab current sends a change notification before the tab object is in FTabs.
        const QSignalBlocker blocker(FChromeTabs);
        // An empty caption is stored as a single space, so GetTabCaption returns " " for the
        // icon-only built-in tabs; the tooltip keeps the real caption.
        tab->FButton = FChromeTabs->addTab(ACaption.isEmpty() ? QStringLiteral(" ") : ACaption);
        // The tab data points at the heap object the unique_ptr owns, so the pointer survives
        // FTabs growing.
        FChromeTabs->setTabData(tab->FButton, QVariant::fromValue(static_cast<void*>(tab.get())));
        FChromeTabs->setTabToolTip(tab->FButton, ACaption);
        if (AImageIndex >= 0)
            FChromeTabs->setTabIcon(tab->FButton, ImageIcon(KitGlobals().iml16(), AImageIndex));
        if (FTabs.empty())
            FChromeTabs->setCurrentIndex(tab->FButton);
    }
    // addTab returns the new tab's strip index; since tabs are only appended here, that index is
    // also the tab's position in FTabs.
    FTabs.push_back(std::move(tab));
    // Before tracking starts the layout is left to the first Realign.
    if (FTrackResize)
        Realign();
    return FTabs.back().get();
}

TEditFormTabObject* TEditForm::AddTab(const QString& ACaption, QWidget* ASource, int AImageIndex,
    int AMinWidth, TEditFormTabEvent AOnTabShow, TEditFormTabEvent AOnTabHide)
{
    // Width widens to the largest source seen, while height takes the latest source's height.
    FInitialTabSize.setWidth(std::max(FInitialTabSize.width(), ASource->width()));
    FInitialTabSize.setHeight(ASource->height());
    TEditFormTabObject* tab
        = AddTab(ACaption, AImageIndex, AMinWidth, std::move(AOnTabShow), std::move(AOnTabHide));
    if (auto* frame = qobject_cast<QFrame*>(ASource))
        frame->setFrameShape(QFrame::NoFrame);
    // The source moves into the tab's page and is added to the page's vertical layout with the
    // standard margins.
    ASource->setParent(tab->Panel());
    InitTabFormMargins(ASource);
    ASource->show();
    return tab;
}

TEditFormTabObject* TEditForm::AddWrapper(const QString& ACaption, int AImageIndex, int AMinWidth,
    bool APaddings, TEditFormTabEvent AOnTabShow, TEditFormTabEvent AOnTabHide)
{
    TEditFormTabObject* tab
        = AddTab(ACaption, AImageIndex, AMinWidth, std::move(AOnTabShow), std::move(AOnTabHide));
    // The new wrapper sits on the tab's page and becomes the current FWrapper.
    AddWrapper(tab->Panel(), APaddings);
    return tab;
}

TWrapper* TEditForm::AddWrapper(QWidget* AParent, bool APaddings, TWrapOptions AOptions)
{
    // FWrappers keeps every wrapper, and FWrapper always points at the one added last; with
    // paddings each side gets twice EditFormGap.
    TOwnedPtr<TWrapper> wrapper = New<TWrapper>(AParent, FFieldControls.get(), AOptions);
    if (APaddings) {
        const int padding = 2 * EditFormGap;
        wrapper->SetPaddingLeft(padding);
        wrapper->SetPaddingTop(padding);
        wrapper->SetPaddingRight(padding);
        wrapper->SetPaddingBottom(padding);
    }
    FWrapper = wrapper.get();
    FWrappers.push_back(std::move(wrapper));
    return FWrapper;
}

QString TEditForm::GetTabCaption(TEditFormTabObject* ATab) const
{
    return FChromeTabs->tabText(ATab->Button());
}

// Unlike AddTab, a negative image index here clears any icon the tab had.
void TEditForm::SetTabCaption(TEditFormTabObject* ATab, const QString& ACaption, int AImageIndex)
{
    FChromeTabs->setTabText(ATab->Button(), ACaption.isEmpty() ? QStringLiteral(" ") : ACaption);
    FChromeTabs->setTabToolTip(ATab->Button(), ACaption);
    FChromeTabs->setTabIcon(
        ATab->Button(), AImageIndex >= 0 ? ImageIcon(KitGlobals().iml16(), AImageIndex) : QIcon());
}

void TEditForm::SetTabVisible(TEditFormTabObject* ATab, bool AVisible)
{
    // SwitchTab steps over tabs hidden here.
    FChromeTabs->setTabVisible(ATab->Button(), AVisible);
}

QWidget* TEditForm::GetTabContainerControl(TEditFormTabObject* ATab) const
{
    return ATab->Panel();
}

// Puts the control into its parent's vertical layout, creating one when the parent has none or has
// another kind; margins are twice EditFormGap on the left, right and bottom and one EditFormGap on
// top.
void TEditForm::InitTabFormMargins(QWidget* AControl)
{
    QWidget* parent = AControl->parentWidget();
    if (!parent)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    if (!layout) {
        delete parent->layout();
        layout = new QVBoxLayout(parent);
        layout->setSpacing(0);
    }
    layout->setContentsMargins(2 * EditFormGap, EditFormGap, 2 * EditFormGap, 2 * EditFormGap);
    layout->addWidget(AControl);
}

// ---------------------------------------------------------------------------
// The active tab

TEditFormTabObject* TEditForm::ActiveTab() const
{
    // The active tab is found from the pages, not from the strip: it is the first tab whose panel
    // is not hidden, and isHidden works even before the form is shown.
    for (const std::unique_ptr<TEditFormTabObject>& tab : FTabs)
        if (!tab->Panel()->isHidden())
            return tab.get();
    return nullptr;
}

void TEditForm::SetActiveTab(TEditFormTabObject* AValue)
{
    WriteLog(QStringLiteral("EditForm.SetActiveTab ") + QString::number(AValue ? AValue->Button() : -1));
    TEditFormTabObject* current = ActiveTab();
    // Choosing the active tab again, or null, calls neither OnHide nor OnShow.
    if (current == AValue || !AValue)
        return;
    // Order: the old tab's OnHide, the new tab's OnShow while its panel is still hidden, the
    // strip's selection without signals, then the new panel is shown before the old one is hidden.
    if (current && current->OnHide)
        current->OnHide(current);
    if (AValue->OnShow)
        AValue->OnShow(AValue);
    {
        const QSignalBlocker blocker(FChromeTabs);
        FChromeTabs->setCurrentIndex(AValue->Button());
    }
    AValue->Panel()->setVisible(true);
    if (current)
        current->Panel()->setVisible(false);
}

int TEditForm::ActiveTabIndex() const
{
    TEditFormTabObject* tab = ActiveTab();
    // The index is the strip index, -1 when no panel is showing.
    return tab ? tab->Button() : -1;
}

void TEditForm::SetActiveTabIndex(int AValue)
{
    WriteLog(QStringLiteral("EditForm.SetActiveTabIndex ") + QString::number(AValue));
    // Out-of-range indices are ignored without a message.
    if (AValue >= 0 && AValue < TabCount())
        SetActiveTab(Tabs(AValue));
}

// Reacts to the strip's current index; an index outside the tabs, such as the -1 a tab bar gives
// when it has no current tab, is ignored.
void TEditForm::ChromeTabsActiveTabChanged(int AIndex)
{
    if (AIndex < 0 || AIndex >= TabCount())
        return;
    WriteLog(QStringLiteral("EditForm.ActiveTabChanged"));
    TEditFormTabObject* tab = Tabs(AIndex);
    SetActiveTab(tab);
    // After the switch, focus goes to the page's first focusable control and every wrapper renders
    // again once tracking is on.
    FocusFirstControl(tab->Panel());
    if (FTrackResize)
        for (const TOwnedPtr<TWrapper>& wrapper : FWrappers)
            wrapper->Render();
}

void TEditForm::FocusFirstControl(QWidget* APage)
{
    if (QWidget* control = FirstControlOf(APage))
        control->setFocus();
}

// Moves to the next or previous visible tab with wrap-around; it returns false only when the strip
// is hidden, there are no tabs or no page is active, and true even when no other tab could be
// chosen.
bool TEditForm::SwitchTab(bool AForward)
{
    TEditFormTabObject* current = ActiveTab();
    if (!TabsVisible() || FTabs.empty() || !current)
        return false;
    const int count = TabCount();
    int index = current->Button();
    for (int step = 0; step < count; ++step) {
        // Adding count before the modulo keeps backward steps non-negative: with 4 tabs, going
        // back from 0 gives (0 - 1 + 4) % 4 = 3; after count steps the index is back at the
        // current tab, so the loop cannot run forever.
        index = (index + (AForward ? 1 : -1) + count) % count;
        if (FChromeTabs->isTabVisible(index))
            break;
    }
    if (index != current->Button())
        ChromeTabsActiveTabChanged(index);
    return true;
}

bool TEditForm::TabsVisible() const
{
    // A form without a strip counts as having hidden tabs.
    return FChromeTabs && !FChromeTabs->isHidden();
}

void TEditForm::SetTabsVisible(bool AValue)
{
    FChromeTabs->setVisible(AValue);
    if (FTrackResize)
        Realign();
}

void TEditForm::SetTopPanel(QWidget* AValue)
{
    // The form's height changes by the difference between the new and old panel heights unless the
    // form is maximized: replacing a 20-pixel panel with a 50-pixel one adds 30.
    const int before = FTopPanel ? FTopPanel->height() : 0;
    FTopPanel = AValue;
    // The comma operator runs both steps only for a non-null panel.
    if (AValue)
        AValue->setParent(this), AValue->show();
    const int after = AValue ? AValue->height() : 0;
    if (!isMaximized())
        resize(width(), height() + after - before);
    if (FTrackResize)
        Realign();
}

void TEditForm::SetBottomPanel(QWidget* AValue)
{
    // Same height bookkeeping as SetTopPanel, for the band below the pages.
    const int before = FBottomPanel ? FBottomPanel->height() : 0;
    FBottomPanel = AValue;
    if (AValue)
        AValue->setParent(this), AValue->show();
    const int after = AValue ? AValue->height() : 0;
    if (!isMaximized())
        resize(width(), height() + after - before);
    if (FTrackResize)
        Realign();
}

// ---------------------------------------------------------------------------
// Size and layout

int TEditForm::StripHeight() const
{
    // The strip's height comes from its size hint; with no strip it is 0.
    return FChromeTabs ? FChromeTabs->sizeHint().height() : 0;
}

QSize TEditForm::FirstShowClientSize() const
{
    TEditFormSizeInput input;
    input.TabSize = FInitialTabSize;
    input.HeightSmall = FViewParams.Options.Contains(efoHeightSmall);
    input.PreMaximized = FViewParams.Options.Contains(efoPreMaximized);
    // The monitor used is the one under the centre of the form's current geometry.
    input.MonitorSize = ScreenService()->MonitorRect(geometry().center()).size();
    input.OKHeight = btOK->height();
    input.StripVisible = TabsVisible();
    input.StripHeight = StripHeight();
    return EditFormClientSize(input);
}

// Every rectangle comes from one call to EditFormLayout; all pages, hidden ones included, get the
// same rectangle, so a tab switch needs no new layout.
void TEditForm::Realign()
{
    if (!FTrackResize)
        return;
    TEditFormLayoutInput input;
    input.Client = size();
    input.TopBandHeight = FTopPanel ? FTopPanel->height() : 0;
    input.BottomBandHeight = FBottomPanel ? FBottomPanel->height() : 0;
    input.StripVisible = TabsVisible();
    input.StripHeight = StripHeight();
    input.OK = btOK->size();
    input.Cancel = btCancel->size();
    input.More = btMore->size();
    const TEditFormLayout layout = EditFormLayout(input);
    if (FTopPanel)
        FTopPanel->setGeometry(layout.TopBand);
    if (FChromeTabs)
        FChromeTabs->setGeometry(layout.Strip);
    for (const std::unique_ptr<TEditFormTabObject>& tab : FTabs)
        tab->Panel()->setGeometry(layout.Pages);
    if (FBottomPanel)
        FBottomPanel->setGeometry(layout.BottomBand);
    btOK->setGeometry(layout.OK);
    btCancel->setGeometry(layout.Cancel);
    btMore->setGeometry(layout.More);
    // With no tabs FLineY is -1, which tells paintEvent to draw no line.
    FLineY = FTabs.empty() ? -1 : layout.LineY;
    for (const TOwnedPtr<TWrapper>& wrapper : FWrappers)
        wrapper->Render();
    update();
}

void TEditForm::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    // A failing layout is reported through RunTabGuarded instead of leaving the resize handler by
    // an exception.
    RunTabGuarded([this] { Realign(); });
}

void TEditForm::paintEvent(QPaintEvent* AEvent)
{
    QDialog::paintEvent(AEvent);
    if (FLineY < 0)
        return;
    QPainter painter(this);
    // The line under the strip runs across the whole form in the button face colour darkened by
    // 25.
    painter.setPen(TColorToQColor(DarkenColor(StyleColorToRGB(clBtnFace), 25)));
    painter.drawLine(0, FLineY, width(), FLineY);
}

// ---------------------------------------------------------------------------
// Built-in tabs

void TEditForm::AddFilesTab()
{
    // The built-in tabs have no caption, so only their icon shows; the handlers call back into
    // this form.
    FFilesTab = AddTab(
        QString(), FilesTabImageIndex, 0, [this](TEditFormTabObject* ATab) { FilesTabShow(ATab); },
        [this](TEditFormTabObject* ATab) { FilesTabHide(ATab); });
}

void TEditForm::AddHistoryTab()
{
    FHistoryTab = AddTab(
        QString(), HistoryTabImageIndex, 0, [this](TEditFormTabObject* ATab) { HistoryTabShow(ATab); },
        [this](TEditFormTabObject* ATab) { HistoryTabHide(ATab); });
}

// The files sub-form is created on first use, and only when the files tab exists; if creation
// gives null, a later call tries again.
TFilesSubForm* TEditForm::FilesSubForm()
{
    if (!FFilesSubForm && FFilesTab) {
        TFilesSubFormParams params;
        params.Table = FTable;
        params.RecordID = FRecordID;
        params.InfoText = GetLocalizedString(SFilesAttached);
        params.UseCells = true;
        params.ShowLevelUpButton = true;
        params.ShowScanButton = true;
        params.FileCellsMeta = FFileCellsMeta;
        // Attached file names begin with the record ID and a dash, and their path is the table
        // name followed by "Files/"; for ID "42" the prefix is "42-".
        params.NamePrefix = FRecordID + QLatin1Char('-');
        params.Path = FTable->TableName() + QStringLiteral("Files/");
        params.OnBeforeChange = [this] { NeedRecordExisting(); };
        params.ActionImageIndex = FilesActionImageIndex;
        FFilesSubForm = CreateFilesSubForm(FFilesTab->Panel(), params);
        if (FFilesSubForm)
            InitTabFormMargins(FFilesSubForm);
    }
    return FFilesSubForm;
}

void TEditForm::FilesTabShow(TEditFormTabObject* /*ATab*/)
{
    if (TFilesSubForm* panel = FilesSubForm()) {
        panel->setVisible(true);
        panel->SetFormShowing(true);
    }
}

void TEditForm::FilesTabHide(TEditFormTabObject* /*ATab*/)
{
    if (FFilesSubForm)
        FFilesSubForm->SetFormShowing(false);
}

void TEditForm::HistoryTabShow(TEditFormTabObject* ATab)
{
    // Created on the first show only; later shows just make it visible again.
    if (!FHistorySubForm) {
        THistorySubFormParams params;
        params.Table = FTable;
        // For an orders table the IDs of the orders bound to this record are read under a read
        // bracket first, and the record's own ID is appended last in every case.
        if (auto* orders = dynamic_cast<TCustomOrders2Table*>(FTable)) {
            TReadBracket read(orders);
            if (orders->Locate(FRecordID))
                orders->GetBindedOrdersForCurrent(params.IDs);
            read.End();
        }
        params.IDs.append(FRecordID);
        params.OnBeforeUndo = [this] { NeedChangesApplied(); };
        // Undo applies pending changes first and then closes the card by force.
        params.OnUndo = [this] { ForceClose(); };
        FHistorySubForm = CreateHistorySubForm(ATab->Panel(), params);
        if (FHistorySubForm)
            InitTabFormMargins(FHistorySubForm);
    }
    if (FHistorySubForm) {
        FHistorySubForm->setVisible(true);
        FHistorySubForm->SetFormShowing(true);
    }
}

void TEditForm::HistoryTabHide(TEditFormTabObject* /*ATab*/)
{
    if (FHistorySubForm)
        FHistorySubForm->SetFormShowing(false);
}

// Adds one page per tab in the user fields meta read from the general values table; nothing is
// added without user fields, a database, the general values table or meta text.
void TEditForm::AddUserDataFieldsTabs()
{
    WriteLog(LogPrefix() + QStringLiteral(".AddUserDataFieldsTabs"));
    TQelUserDataFields* fields = FTable->UserDataFields();
    if (!fields || !FTable->DataBase())
        return;
    auto* general = dynamic_cast<TGeneralValuesTable*>(FTable->DataBase()->Table(&GeneralValuesTableSlot));
    if (!general)
        return;
    QString text;
    {
        TReadBracket read(general);
        text = general->GetValues(fields->GeneralValuesMeta());
        read.End();
    }
    if (text.isEmpty())
        return;
    TQelUserDataFieldsMeta meta;
    ReadUserDataFieldsMeta(meta, text);
    struct TOrdered
    {
        QString Key;
        int Index;
    };
    std::vector<TOrdered> order;
    for (int i = 0; i < int(meta.Tabs.size()); ++i) {
        bool ok = false;
        // A sort weight that is not a whole number counts as 0.
        int weight = meta.Tabs[size_t(i)].SortWeight.trimmed().toInt(&ok);
        if (!ok)
            weight = 0;
        // The key is the weight's sort text followed by the caption, compared case-insensitively;
        // the stable sort keeps tabs with equal keys in their meta order.
        order.push_back({ IntToSortText(weight) + meta.Tabs[size_t(i)].Caption, i });
    }
    std::stable_sort(order.begin(), order.end(),
        [](const TOrdered& A, const TOrdered& B) { return A.Key.compare(B.Key, Qt::CaseInsensitive) < 0; });
    for (const TOrdered& item : order) {
        const QString& caption = meta.Tabs[size_t(item.Index)].Caption;
        // A tab with an empty caption gets the user-fields icon so it is not blank; a captioned
        // tab gets none.
        TEditFormTabObject* tab = AddTab(caption, caption.isEmpty() ? UserDataTabImageIndex : -1);
        TUserDataFieldsSubForm* form = CreateUserDataFieldsSubForm(tab->Panel());
        InitTabFormMargins(form);
        // Each sub-form gets the index of its own tab in the meta, not its position in the sorted
        // order.
        form->Initialize(FFieldControls.get(), fields, item.Index, meta);
        FUserDataFieldsSubForms.emplace_back(form);
    }
}
