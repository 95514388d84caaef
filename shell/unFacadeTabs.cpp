/*
 * Hosts every page of the main window in tabs. TFacadeTabs keeps FSheets in the same order as the
 * strip's tabs; each TFacadeSheet holds one TFacadeForm wrapping a page widget, and FActiveSheet
 * and FActiveTabForm name what is shown. Sheet navigation builds a hidden page, wraps it and
 * passes it to ApplyForm, which retitles the tab and, on the active sheet, calls SetActiveTabForm
 * to show the new page before hiding the old one. Strip changes made by the code run under
 * TTabChangeLock, while user clicks come back through TabActivated and TabCloseRequested. Owned
 * pages are freed with deleteLater and listed in FPendingPages so FreePendingPages can free them
 * early.
 */
#include "shell/unFacadeTabs.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuIconSet.h"
#include "engine/unQelTable.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/unFacadeTabBar.h"
#include "shell/unTitleBar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>

namespace {

// A reference on a table for a scope.
class TTableReference
{
public:
    // Raises the table's reference count for the object's lifetime; NavigateItem holds one around
    // Locate.
    explicit TTableReference(TQelTable* ATable)
        : FTable(ATable)
    {
        FTable->IncRefCount();
    }
    ~TTableReference()
    {
        // A destructor is implicitly noexcept, so an exception from DecRefCount escaping here
        // would end the program; it is logged instead.
        try {
            FTable->DecRefCount();
        } catch (const std::exception& E) {
            WriteLogException(E);
        }
    }
    TTableReference(const TTableReference&) = delete;
    TTableReference& operator=(const TTableReference&) = delete;

private:
    TQelTable* FTable;
};

} // namespace

// ---------------------------------------------------------------------------
// TFacadeForm

TFacadeForm::TFacadeForm(
    TFacadeSheet* ASheet, QWidget* AForm, bool AOwned, const QString& ACaption, int AImageIndex)
    : FSheet(ASheet)
    , FForm(AForm)
    , FOwned(AOwned)
    , FCaption(ACaption)
    , FImageIndex(AImageIndex)
{
}

// Tells the owner first, so FActiveTabForm never points at a freed form. Unowned pages (the about
// and what's-new pages) and pages already deleted are left alone. While the owner is being
// destroyed the page is deleted at once; otherwise it is hidden and handed to deleteLater, since
// the navigation that replaces it may be running inside the page's own handler.
TFacadeForm::~TFacadeForm()
{
    TFacadeTabs* owner = FSheet ? FSheet->Owner() : nullptr;
    if (owner)
        owner->FormFreed(this);
    if (!FOwned || !FForm)
        return;
    if (owner && owner->FDestroying)
        delete FForm.data();
    else {
        FForm->hide();
        FForm->deleteLater();
        if (owner) {
            // Entries whose widget deleteLater has already freed are dropped before the new one is
            // added, so the list holds only pages still waiting.
            auto& pending = owner->FPendingPages;
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                              [](const QPointer<QWidget>& APage) { return APage.isNull(); }),
                pending.end());
            pending.push_back(FForm);
        }
    }
}

// ---------------------------------------------------------------------------
// TFacadeSheet

TFacadeSheet::TFacadeSheet(TFacadeTabs* AOwner)
    : FOwner(AOwner)
{
}

TFacadeSheet::~TFacadeSheet() = default;

// A linear search by identity. The position in FSheets is the tab's index because AddTabSheet
// appends both and RemoveSheet removes both at the same index. RemoveSheet erases the sheet before
// destroying it, so during that destruction this returns -1.
int TFacadeSheet::TabIndex() const
{
    for (size_t i = 0; i < FOwner->FSheets.size(); ++i)
        if (FOwner->FSheets[i].get() == this)
            return int(i);
    return -1;
}

void TFacadeSheet::Navigate(TViewItem* AItem, const QString& ACaption,
    const TGridFieldToShowProc& AFieldToShow, bool ASkipSelectRecordOnFirstShowing)
{
    QWidget* area = FOwner->Context().PageArea;
    QWidget* page;
    QString caption = ACaption;
    int image;
    // Three kinds of item: a form class, a table (grid page), or neither (an empty widget). An
    // empty ACaption falls back to the item's or the table's caption.
    if (AItem->FormClass()) {
        page = AItem->FormClass()->Create(area);
        if (caption.isEmpty())
            caption = AItem->Caption();
        image = AItem->ImageIndex16();
    } else if (TQelTable* table = AItem->Table()) {
        page = CreateGridPage(area, AItem, AFieldToShow);
        if (caption.isEmpty())
            caption = table->TableCaption();
        page->setWindowTitle(caption);
        // The view-node image wins when set: ViewNodeImageIndex -1 with ImageIndex 7 gives 7,
        // while ViewNodeImageIndex 3 gives 3.
        image = table->ViewNodeImageIndex() >= 0 ? table->ViewNodeImageIndex() : table->ImageIndex();
        SetGridPageSkipSelectRecordOnFirstShowing(page, ASkipSelectRecordOnFirstShowing);
    } else {
        page = new QWidget(area);
        if (caption.isEmpty())
            caption = AItem->Caption();
        image = AItem->ImageIndex16();
    }
    // Kept hidden so that a sheet that is not active never shows it; ShowPage shows it once the
    // sheet is active.
    page->hide();
    auto form = std::make_unique<TFacadeForm>(this, page, true, caption, image);
    // The initialise procedure runs before ApplyForm, so the page is set up before it is first
    // shown.
    if (AItem->InitializeProc)
        AItem->InitializeProc(page);
    ApplyForm(std::move(form));
}

void TFacadeSheet::NavigateViews()
{
    // The page may outlive this sheet through deleteLater, so the callback holds a QPointer to the
    // owner and checks that the sheet is still listed before using its raw pointer. An empty
    // search text returns to the start page; any other text opens the search page in the same
    // sheet, replacing the page whose callback is running.
    QPointer<TFacadeTabs> owner(FOwner);
    TFacadeSheet* sheet = this;
    TSearchTextEvent search = [owner, sheet](const QString& AText) {
        if (!owner || !owner->HasSheet(sheet))
            return;
        if (AText.isEmpty())
            sheet->NavigateViews();
        else
            sheet->NavigateSearchResult(AText);
    };
    QWidget* page = CreateStartPage(FOwner->Context().PageArea,
        FOwner->Context().ViewsContainer ? FOwner->Context().ViewsContainer() : nullptr,
        FOwner->NavigateItemEvent(), search);
    page->hide();
    // Image -1 gives the tab no icon in ApplyForm.
    ApplyForm(std::make_unique<TFacadeForm>(this, page, true, GetLocalizedString(SNewTabCaption), -1));
}

void TFacadeSheet::NavigateSearchResult(const QString& ASearchText)
{
    QPointer<TFacadeTabs> owner(FOwner);
    TFacadeSheet* sheet = this;
    TSearchTextEvent search = [owner, sheet](const QString& AText) {
        if (!owner || !owner->HasSheet(sheet))
            return;
        if (AText.isEmpty())
            sheet->NavigateViews();
        else
            sheet->NavigateSearchResult(AText);
    };
    QWidget* page = CreateSearchPage(FOwner->Context().PageArea,
        FOwner->Context().ViewsContainer ? FOwner->Context().ViewsContainer() : nullptr,
        FOwner->NavigateItemEvent(), search, ASearchText);
    page->hide();
    ApplyForm(std::make_unique<TFacadeForm>(this, page, true, GetLocalizedString(SSearchResultCaption), 49));
}

void TFacadeSheet::NavigateAbout()
{
    // Passed as not owned: the page is shared by every sheet that shows it and is freed only by
    // CloseAllTabs or the destructor.
    QWidget* page = FOwner->NeedAboutPage();
    const QString title
        = FOwner->Context().ApplicationTitle ? FOwner->Context().ApplicationTitle() : QString();
    ApplyForm(std::make_unique<TFacadeForm>(
        this, page, false, FormatLocalizedString(SAboutCaption, { title }), -1));
}

void TFacadeSheet::NavigateWhatsNew()
{
    QWidget* page = FOwner->NeedWhatsNewPage();
    ApplyForm(std::make_unique<TFacadeForm>(this, page, false, GetLocalizedString(SWhatsNewCaption), -1));
}

bool TFacadeSheet::CanNextForm() const
{
    // A page without ITabFormNavigation gives false; the three methods below likewise do nothing
    // without it.
    auto* navigation = PageInterface<ITabFormNavigation>(Page());
    return navigation && navigation->CanNextForm();
}

bool TFacadeSheet::CanPrevForm() const
{
    auto* navigation = PageInterface<ITabFormNavigation>(Page());
    return navigation && navigation->CanPrevForm();
}

void TFacadeSheet::NextForm()
{
    if (auto* navigation = PageInterface<ITabFormNavigation>(Page()))
        navigation->NextForm();
}

void TFacadeSheet::PrevForm()
{
    if (auto* navigation = PageInterface<ITabFormNavigation>(Page()))
        navigation->PrevForm();
}

void TFacadeSheet::ApplyForm(std::unique_ptr<TFacadeForm> AForm)
{
    WriteLog(QStringLiteral("Sheet.ApplyForm ") + AForm->Caption());
    // The replaced form is held until the end so its page still exists while SetActiveTabForm
    // shows the new page and hides the old one. Freeing it then calls FormFreed, which no longer
    // matches the active form. If SetActiveTabForm rethrows a page failure, unwinding still frees
    // it.
    std::unique_ptr<TFacadeForm> replaced = std::move(FForm);
    FForm = std::move(AForm);
    // -1 when the sheet is not in FSheets; the tab is then left as it is.
    const int index = TabIndex();
    if (index >= 0) {
        TFacadeTabBar* tabs = FOwner->Tabs();
        tabs->setTabText(index, FForm->Caption());
        tabs->setTabToolTip(index, FForm->Caption());
        tabs->setTabIcon(index, FForm->ImageIndex() >= 0 ? IconOf(icl16, FForm->ImageIndex()) : QIcon());
    }
    // On another sheet the new page is hidden unless it is the active page itself. This happens
    // when the shared about page is active elsewhere and this sheet opens it too; hiding it would
    // blank the window.
    if (FOwner->ActiveSheet() == this)
        FOwner->SetActiveTabForm(FForm.get());
    else if (QWidget* page = Page(); page && page != FOwner->ActivePage())
        page->hide();
    // the replaced page goes now that the new one is shown (later, when it
    // is the page whose handler runs this)
    replaced.reset();
}

// ---------------------------------------------------------------------------
// TFacadeTabs

TFacadeTabs::TFacadeTabs(TFacadeTabsContext AContext, QObject* AParent)
    : QObject(AParent)
    , FContext(std::move(AContext))
{
    // A page that refuses to show (its table could not be read) says why
    // from the click that showed it.
    connect(FContext.Tabs, &TFacadeTabBar::TabActivated, this,
        [this](int AIndex) { RunGuarded([&] { TabActivated(AIndex); }); });
    connect(FContext.Tabs, &TFacadeTabBar::TabCloseRequested, this,
        [this](int AIndex) { RunGuarded([&] { TabCloseRequested(AIndex); }); });
    // An application-wide filter sees Ctrl+Tab before the focused widget or a shortcut can take
    // it; see eventFilter.
    qApp->installEventFilter(this);
}

TFacadeTabs::~TFacadeTabs()
{
    // The filter goes first so no key reaches a half-destroyed object. FDestroying makes each
    // facade form freed below delete its owned page at once instead of deferring it.
    qApp->removeEventFilter(this);
    FDestroying = true;
    if (FActiveTabForm && FActiveTabForm->Form())
        HidePage(FActiveTabForm);
    FActiveTabForm = nullptr;
    FActiveSheet = nullptr;
    // Destroying each sheet destroys its facade form, which calls FormFreed and deletes the owned
    // page.
    FSheets.clear();
    // Deleting the null data of an emptied QPointer does nothing, so pages never made or already
    // freed need no check.
    delete FAboutPage.data();
    delete FWhatsNewPage.data();
}

int TFacadeTabs::SheetCount() const
{
    return int(FSheets.size());
}

TFacadeSheet* TFacadeTabs::Sheets(int ATabIndex) const
{
    return ATabIndex >= 0 && ATabIndex < SheetCount() ? FSheets[ATabIndex].get() : nullptr;
}

bool TFacadeTabs::HasSheet(const TFacadeSheet* ASheet) const
{
    for (const auto& sheet : FSheets)
        if (sheet.get() == ASheet)
            return true;
    return false;
}

QWidget* TFacadeTabs::ActivePage()
{
    return FActiveTabForm ? FActiveTabForm->Form() : nullptr;
}

// The sheet is appended before its tab so that FSheets and the strip keep the same indices. The
// tab is added unactivated under the lock, so the strip's own selection change emits nothing for a
// sheet with no page; activation goes through SetActiveSheet. The new sheet has no form, so
// activating it hides the old page and shows none.
TFacadeSheet* TFacadeTabs::AddTabSheet(bool AActivate, bool ACheckTabsVisibility, bool AClosable)
{
    WriteLog(QStringLiteral("AddTab %1 %2").arg(int(AActivate)).arg(int(ACheckTabsVisibility)));
    FSheets.push_back(std::make_unique<TFacadeSheet>(this));
    TFacadeSheet* sheet = FSheets.back().get();
    {
        TTabChangeLock lock(FContext.Tabs);
        FContext.Tabs->AddTab(QString(), false, AClosable);
    }
    if (AActivate)
        SetActiveSheet(sheet);
    if (ACheckTabsVisibility)
        FContext.Tabs->show();
    return sheet;
}

TFacadeSheet* TFacadeTabs::NeedTabSheet(bool ANewTab, bool ABkTab)
{
    // With no active sheet a new one is made even when ANewTab is false; ABkTab true makes it
    // without activating it.
    if (ANewTab || !FActiveSheet)
        return AddTabSheet(!ABkTab, true);
    return FActiveSheet;
}

void TFacadeTabs::SetActiveSheet(TFacadeSheet* ASheet)
{
    WriteLog(QStringLiteral("SetActiveSheet"));
    FActiveSheet = ASheet;
    if (ASheet) {
        // The lock keeps setCurrentIndex from emitting TabActivated back into this method.
        TTabChangeLock lock(FContext.Tabs);
        FContext.Tabs->setCurrentIndex(ASheet->TabIndex());
    }
    // A sheet with no form yet gives nullptr: the old page is hidden and none is shown.
    SetActiveTabForm(ASheet ? ASheet->Form() : nullptr);
}

void TFacadeTabs::SetActiveTabForm(TFacadeForm* AForm)
{
    WriteLog(AForm ? QStringLiteral("SetActiveTabForm ") + AForm->Caption()
                   : QStringLiteral("SetActiveTabForm nil"));
    TFacadeForm* before = FActiveTabForm;
    QWidget* oldPage = before ? before->Form() : nullptr;
    QWidget* newPage = AForm ? AForm->Form() : nullptr;
    FActiveTabForm = AForm;
    std::exception_ptr failure;
    // Nothing is shown or hidden when both forms hold the same page, as with a shared single page
    // in two sheets. The new page is shown before the old one is hidden, so the area is never
    // empty. A failure from ShowPage is held until the status, buttons and focus are updated, then
    // rethrown.
    if (oldPage != newPage) {
        if (newPage)
            failure = ShowPage(AForm);
        if (oldPage)
            HidePage(before);
    }
    UpdateStatusText();
    UpdateNavigationButtons();
    // The navigation bar is kept above the pages, except while the window is loading.
    if (FContext.NavigationBar && !(FContext.IsLoading && FContext.IsLoading()))
        FContext.NavigationBar->raise();
    if (newPage && newPage != FWhatsNewPage.data())
        FocusFirstControl(newPage);
    if (failure)
        std::rethrow_exception(failure);
}

std::exception_ptr TFacadeTabs::ShowPage(TFacadeForm* AForm)
{
    QWidget* page = AForm->Form();
    // Lowered below its siblings; SetActiveTabForm raises the navigation bar afterwards.
    page->lower();
    // Empty bounds (none given yet) leave the page's geometry as it is.
    if (!FTabFormBounds.isEmpty())
        page->setGeometry(FTabFormBounds);
    WriteLog(QStringLiteral("ShowTabForm.Begin"));
    page->show();
    std::exception_ptr failure;
    // Only SetFormShowing is guarded: the page stays shown, its handlers are still tied, and the
    // exception is returned to the caller.
    if (auto* tabForm = PageInterface<ITabForm>(page)) {
        try {
            tabForm->SetFormShowing(true);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The handlers capture a QPointer, so a callback after this object is freed does nothing;
    // HidePage clears them.
    QPointer<TFacadeTabs> self(this);
    if (auto* navigation = PageInterface<ITabFormNavigation>(page))
        navigation->SetOnNavigationChange([self](QObject*) {
            if (self)
                self->UpdateNavigationButtons();
        });
    if (auto* status = PageInterface<ITabFormStatus>(page))
        status->SetOnFormStatusChange([self](QObject*) {
            if (self)
                self->UpdateStatusText();
        });
    WriteLog(QStringLiteral("ShowTabForm.End"));
    return failure;
}

void TFacadeTabs::HidePage(TFacadeForm* AForm)
{
    QWidget* page = AForm->Form();
    WriteLog(QStringLiteral("HideTabForm.Begin"));
    // Clearing the handlers stops a hidden page from changing the status text or buttons that
    // belong to the active page.
    page->hide();
    if (auto* tabForm = PageInterface<ITabForm>(page))
        tabForm->SetFormShowing(false);
    if (auto* navigation = PageInterface<ITabFormNavigation>(page))
        navigation->SetOnNavigationChange(nullptr);
    if (auto* status = PageInterface<ITabFormStatus>(page))
        status->SetOnFormStatusChange(nullptr);
    WriteLog(QStringLiteral("HideTabForm.End"));
}

void TFacadeTabs::FocusFirstControl(QWidget* APage)
{
    // Walks the focus chain from the page until it returns to the page or ends, skipping widgets
    // outside it. It focuses the first widget that takes Tab focus, is enabled and would be
    // visible with the page; with no match, focus stays where it is.
    for (QWidget* w = APage->nextInFocusChain(); w && w != APage; w = w->nextInFocusChain()) {
        if (!APage->isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(APage)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TFacadeTabs::FormFreed(TFacadeForm* AForm)
{
    // Only the active form pointer is cleared; FActiveSheet is handled by RemoveSheet and
    // CloseSheet.
    if (FActiveTabForm == AForm)
        FActiveTabForm = nullptr;
}

void TFacadeTabs::SetTabFormBounds(const QRect& ABounds)
{
    FTabFormBounds = ABounds;
    // Empty bounds are stored but not applied, so later pages keep their own geometry too.
    if (QWidget* page = ActivePage(); page && !ABounds.isEmpty())
        page->setGeometry(ABounds);
}

void TFacadeTabs::TabActivated(int AIndex)
{
    if (TFacadeSheet* sheet = Sheets(AIndex))
        SetActiveSheet(sheet);
}

void TFacadeTabs::TabCloseRequested(int AIndex)
{
    if (TFacadeSheet* sheet = Sheets(AIndex))
        CloseSheet(sheet);
}

void TFacadeTabs::RemoveSheet(TFacadeSheet* ASheet)
{
    // A sheet not in the list is ignored. Only FActiveSheet is cleared here; callers either
    // deactivate through SetActiveSheet first or skip the active sheet.
    const int index = ASheet->TabIndex();
    if (index < 0)
        return;
    if (FActiveSheet == ASheet)
        FActiveSheet = nullptr;
    {
        TTabChangeLock lock(FContext.Tabs);
        FContext.Tabs->removeTab(index);
    }
    // The sheet leaves FSheets before it is destroyed. While its form and page go, TabIndex gives
    // -1, HasSheet gives false, and a search callback from its page does nothing.
    std::unique_ptr<TFacadeSheet> sheet = std::move(FSheets[index]);
    FSheets.erase(FSheets.begin() + index);
    sheet.reset();
}

void TFacadeTabs::CloseSheet(TFacadeSheet* ASheet)
{
    if (!HasSheet(ASheet))
        return;
    // Deactivating first hides the page and unties its handlers before its form is freed.
    if (ASheet == FActiveSheet)
        SetActiveSheet(nullptr);
    RemoveSheet(ASheet);
    // After removeTab the strip's current index names the tab to show next; -1 (no current tab)
    // falls back to 0.
    if (!FActiveSheet && SheetCount() > 0)
        SetActiveSheet(Sheets(std::max(0, FContext.Tabs->currentIndex())));
}

void TFacadeTabs::CloseTabExecute()
{
    WriteLog(QStringLiteral("MainForm.CloseTabExecute"));
    // Does nothing while the strip is hidden, with no active sheet, or on a pinned tab.
    if (FContext.Tabs->isHidden() || !FActiveSheet || !FContext.Tabs->TabClosable(FActiveSheet->TabIndex()))
        return;
    CloseSheet(FActiveSheet);
}

void TFacadeTabs::CloseTabsExecute(bool ARightOnly)
{
    WriteLog(QStringLiteral("MainForm.CloseTabsExecute"));
    if (ARightOnly && !FActiveSheet)
        return;
    TBusyCursor busy;
    TTabChangeLock lock(FContext.Tabs);
    // Walks from the last tab down, so removals never shift an index still to visit. Example: with
    // five tabs and tab 1 active, ARightOnly gives stop 2, so tabs 4, 3 and 2 go; without it stop
    // is 0 and all but tab 1 go. Pinned tabs stay either way.
    const int stop = ARightOnly ? FActiveSheet->TabIndex() + 1 : 0;
    for (int i = SheetCount() - 1; i >= stop; --i) {
        TFacadeSheet* sheet = Sheets(i);
        if (sheet != FActiveSheet && FContext.Tabs->TabClosable(i))
            RemoveSheet(sheet);
    }
}

void TFacadeTabs::CloseAllTabs(bool AKeepWhatsNew)
{
    TBusyCursor busy;
    // Deactivating first hides the active page, with its handlers untied, before any sheet is
    // removed.
    SetActiveSheet(nullptr);
    {
        TTabChangeLock lock(FContext.Tabs);
        for (int i = SheetCount() - 1; i >= 0; --i) {
            TFacadeSheet* sheet = Sheets(i);
            // With AKeepWhatsNew, sheets whose page is the what's-new page stay.
            if (AKeepWhatsNew && FWhatsNewPage && sheet->Page() == FWhatsNewPage.data())
                continue;
            RemoveSheet(sheet);
        }
    }
    // The single pages are deferred like other owned pages and listed so FreePendingPages can free
    // them early.
    if (FAboutPage) {
        FAboutPage->hide();
        FAboutPage->deleteLater();
        FPendingPages.push_back(FAboutPage);
        FAboutPage = nullptr;
    }
    if (!AKeepWhatsNew && FWhatsNewPage) {
        FWhatsNewPage->hide();
        FWhatsNewPage->deleteLater();
        FPendingPages.push_back(FWhatsNewPage);
        FWhatsNewPage = nullptr;
    }
}

void TFacadeTabs::FreePendingPages()
{
    std::vector<QPointer<QWidget>> pages;
    // The list is emptied before any deletion, so a page queued while these are deleted waits for
    // the next call. Entries already freed by deleteLater are null, and deleting null does
    // nothing.
    pages.swap(FPendingPages);
    for (const QPointer<QWidget>& page : pages)
        delete page.data();
}

void TFacadeTabs::UpdateCloseActions(QAction* ACloseTab, QAction* ACloseRight, QAction* ACloseOthers) const
{
    const int active = FActiveSheet ? FActiveSheet->TabIndex() : -1;
    ACloseTab->setEnabled(active >= 0 && FContext.Tabs->TabClosable(active));
    // Close right needs a tab after the active one: with three tabs and tab 2 active it is
    // disabled. Close others needs only two tabs; pinned tabs are not checked here but are skipped
    // when closing.
    ACloseRight->setEnabled(active >= 0 && active < SheetCount() - 1);
    ACloseOthers->setEnabled(SheetCount() > 1);
}

bool TFacadeTabs::SelectNextTab(bool ABack)
{
    const int count = SheetCount();
    if (FContext.Tabs->isHidden() || count == 0 || !FActiveSheet)
        return false;
    const int index = FActiveSheet->TabIndex();
    // Wraps both ways: with four tabs and tab 0 active, ABack gives (0 - 1 + 4) % 4 = 3, and tab 3
    // going forward gives 0.
    SetActiveSheet(Sheets(ABack ? (index - 1 + count) % count : (index + 1) % count));
    return true;
}

bool TFacadeTabs::IsTabKey(QEvent* AEvent, bool& ABack) const
{
    if (AEvent->type() != QEvent::ShortcutOverride && AEvent->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(AEvent);
    // The keypad flag is dropped so the comparisons below see only Ctrl and Shift.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        ABack = false;
        return true;
    }
    // Shift+Tab usually arrives as Key_Backtab, so both keys count together with Ctrl+Shift.
    if ((key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab)
        && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        ABack = true;
        return true;
    }
    return false;
}

bool TFacadeTabs::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    bool back = false;
    if (IsTabKey(AEvent, back) && AWatched->isWidgetType()) {
        QWidget* window = static_cast<QWidget*>(AWatched)->window();
        // Only keys aimed at widgets in the window holding the page area switch tabs; other
        // windows keep their keys.
        if (FContext.PageArea && window == FContext.PageArea->window()) {
            const int count = SheetCount();
            if (!FContext.Tabs->isHidden() && count > 0 && FActiveSheet) {
                // Accepting ShortcutOverride stops Qt from running a shortcut bound to the key and
                // lets the KeyPress follow. That KeyPress switches the tab and is eaten, so the
                // focused widget never sees it.
                if (AEvent->type() == QEvent::ShortcutOverride) {
                    AEvent->accept();
                    return true;
                }
                SelectNextTab(back);
                return true;
            }
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TFacadeTabs::UpdateNavigationButtons()
{
    // Both actions are needed; without either one nothing is updated.
    if (!FContext.PrevAction || !FContext.NextAction)
        return;
    const bool canNext = FActiveSheet && FActiveSheet->CanNextForm();
    const bool canPrev = FActiveSheet && FActiveSheet->CanPrevForm();
    FContext.NextAction->setVisible(canNext);
    FContext.NextAction->setEnabled(canNext);
    FContext.PrevAction->setVisible(canPrev);
    FContext.PrevAction->setEnabled(canPrev);
    // The bar shows only with an active page that can move at least one way; the page is then
    // given the bar's offset.
    const bool barVisible = (canNext || canPrev) && ActivePage();
    if (FContext.NavigationBar) {
        FContext.NavigationBar->setVisible(barVisible);
        if (barVisible)
            if (auto* navigation = PageInterface<ITabFormNavigation>(ActivePage())) {
                const QPoint offset = NavigationOffset(FContext.NavigationBar->geometry());
                navigation->SetNavigationOffset(offset.x(), offset.y());
            }
    }
}

void TFacadeTabs::UpdateStatusText()
{
    if (!FContext.SetStatusText)
        return;
    auto* status = PageInterface<ITabFormStatus>(ActivePage());
    // A page without ITabFormStatus clears the panel.
    FContext.SetStatusText(status ? status->GetFormStatus() : QString());
}

void TFacadeTabs::SettingsChange()
{
    if (auto* settings = PageInterface<ITabFormSettings>(ActivePage()))
        settings->SettingsChange();
}

QWidget* TFacadeTabs::NeedAboutPage()
{
    // Made on first use and hidden until a sheet shows it. The QPointer empties once CloseAllTabs
    // frees the page, so the next call makes a new one.
    if (!FAboutPage) {
        FAboutPage = CreateAboutPage(FContext.PageArea);
        FAboutPage->hide();
    }
    return FAboutPage.data();
}

QWidget* TFacadeTabs::NeedWhatsNewPage()
{
    if (!FWhatsNewPage) {
        FWhatsNewPage = CreateWhatsNewPage(FContext.PageArea);
        FWhatsNewPage->hide();
    }
    return FWhatsNewPage.data();
}

TViewItem* TFacadeTabs::FindItem(const TQelTable* ATable)
{
    TViewsContainer* container = FContext.ViewsContainer ? FContext.ViewsContainer() : nullptr;
    return container ? container->FindItem(ATable) : nullptr;
}

TViewItem* TFacadeTabs::FindItem(const QString& ACaption)
{
    TViewsContainer* container = FContext.ViewsContainer ? FContext.ViewsContainer() : nullptr;
    return container ? container->FindItem(ACaption) : nullptr;
}

QWidget* TFacadeTabs::ShowTable(
    TQelTable* ATable, const TID& AID, const QString& ACaption, const TGridFieldToShowProc& AFieldToShow)
{
    // Throws when no view item exists for the table or the user cannot read it; otherwise it
    // always opens a new active tab.
    TViewItem* item = FindItem(ATable);
    if (!item)
        throw Exception(FormatLocalizedString(STableNotFound, { ATable->TableCaption() }));
    if (!item->HasReadAccess())
        throw Exception(FormatLocalizedString(SNoAccessToView, { ATable->TableCaption() }));
    TFacadeSheet* sheet = AddTabSheet(true, true);
    // With a record ID the grid is told to skip its first selection, and the record is located
    // after the page is made.
    sheet->Navigate(item, ACaption, AFieldToShow, !AID.isEmpty());
    if (!AID.isEmpty())
        ATable->Locate(AID);
    return sheet->Page();
}

QWidget* TFacadeTabs::ShowTable(TQelTable* ATable, const TIDs& AIDs, int AKind, const QString& ACaption,
    const TGridFieldToShowProc& AFieldToShow)
{
    TBusyCursor busy;
    // Only the first ID is located; an empty list passes an empty TID, so nothing is located.
    QWidget* page = ShowTable(ATable, AIDs.isEmpty() ? TID() : AIDs.first(), ACaption, AFieldToShow);
    AddIDsToGridPageFilters(page, AIDs, AKind);
    return page;
}

ITabFormMatrix* TFacadeTabs::ShowMatrix(bool ANewTab, bool ABkTab)
{
    // Returns nullptr when there is no matrix item or the page made lacks ITabFormMatrix.
    TViewItem* item = FindItem(GetLocalizedString(SMatrixItemCaption));
    if (!item)
        return nullptr;
    TFacadeSheet* sheet = NeedTabSheet(ANewTab, ABkTab);
    sheet->Navigate(item);
    return PageInterface<ITabFormMatrix>(sheet->Page());
}

bool TFacadeTabs::ShowInMatrix(TQelTable* ATable, const TID& AID, const TID& AItem, bool ANewTab, bool ABkTab,
    bool AAllowEditFormExecute)
{
    bool shown = false;
    {
        // The table is read inside the bracket, which End closes before any edit form runs.
        TReadBracket bracket(ATable);
        if (ATable->Locate(AID) && ATable->CanSelectCurrentInMatrix())
            if (ITabFormMatrix* matrix = ShowMatrix(ANewTab, ABkTab))
                shown = matrix->SelectInMatrix(ATable, AItem);
        bracket.End();
    }
    // When the matrix did not select the record, an edit form runs if allowed and the table has
    // one; that counts as shown.
    if (!shown && AAllowEditFormExecute && ATable->EditFormExecute()) {
        EditFormExecuteOrActivate(ATable->EditFormExecute(), TEditFormParams::Create(ATable, AID));
        return true;
    }
    return shown;
}

void TFacadeTabs::NavigateItem(
    bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem)
{
    if (!AItem)
        return;
    // An item with a procedure runs it and opens nothing.
    if (AItem->Proc()) {
        AItem->Proc()();
        return;
    }
    TQelTable* table = AItem->Table();
    // A plain click on a table item with a record tries the matrix first, in the current tab and
    // without the edit-form fallback; a new or background tab skips that step.
    if (table && !ARecordID.isEmpty() && !ANewTab && !ABkTab
        && ShowInMatrix(table, ARecordID, ARecordID2, false, false, false))
        return;
    TFacadeSheet* sheet = NeedTabSheet(ANewTab, ABkTab);
    bool located = false;
    if (table && !ARecordID.isEmpty()) {
        // A located record tells the grid page to skip its first selection.
        TTableReference reference(table);
        located = table->Locate(ARecordID);
    }
    sheet->Navigate(AItem, QString(), {}, located);
}

TNavigateItemEvent TFacadeTabs::NavigateItemEvent()
{
    // The callback holds a QPointer, so pages that outlive this object call nothing.
    QPointer<TFacadeTabs> self(this);
    return [self](bool ANewTab, bool ABkTab, const TID& ARecordID, const TID& ARecordID2, TViewItem* AItem) {
        if (self)
            self->NavigateItem(ANewTab, ABkTab, ARecordID, ARecordID2, AItem);
    };
}

TFacadeSheet* TFacadeTabs::AddPinnedTab(const QString& ACaption)
{
    TViewItem* item = FindItem(ACaption);
    if (!item) {
        WriteLog(QStringLiteral("AddPinnedTab.NotFound ") + ACaption);
        return nullptr;
    }
    // Activated only when no sheet is active, and made not closable.
    TFacadeSheet* sheet = AddTabSheet(FActiveSheet == nullptr, true, false);
    sheet->Navigate(item);
    return sheet;
}
