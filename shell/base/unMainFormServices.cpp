/*
 * Keeps process-wide pointers to the main window's services and to the hooks that the record card,
 * record lists and start-up code install. Each public call forwards to its hook when one is set,
 * and otherwise falls back to a plain default such as running the edit callback or making an empty
 * page.
 */
#include "shell/base/unMainFormServices.h"

#include <QWidget>

namespace {

// Not owned here; whoever installs it must clear it before the object goes away.
IMainFormServices* GServices = nullptr;
TEditFormExecuteOrActivateProc GEditFormExecuteOrActivate;
TGridPageHooks GGridPageHooks;
TStartPageFactory GStartPageFactory;
TSearchPageFactory GSearchPageFactory;
TSinglePageFactory GAboutPageFactory;
TSinglePageFactory GWhatsNewPageFactory;

QWidget* EmptyPage(QWidget* AParent)
{
    return new QWidget(AParent);
}

} // namespace

IMainFormServices* SetMainFormServices(IMainFormServices* AServices)
{
    // Handing back the earlier value lets a caller put it back later, for example when a nested
    // main window or a test finishes.
    IMainFormServices* before = GServices;
    GServices = AServices;
    return before;
}

IMainFormServices* MainFormServices()
{
    return GServices;
}

void SetEditFormExecuteOrActivateHook(TEditFormExecuteOrActivateProc AProc)
{
    GEditFormExecuteOrActivate = std::move(AProc);
}

void EditFormExecuteOrActivate(const TEditFormExecute& AEditFormExecute, const TEditFormParams& AParams)
{
    // An installed hook takes over completely, so AEditFormExecute runs only if the hook calls it.
    // With neither a hook nor a callback, the call does nothing.
    if (GEditFormExecuteOrActivate)
        GEditFormExecuteOrActivate(AEditFormExecute, AParams);
    else if (AEditFormExecute)
        AEditFormExecute(AParams);
}

void SetGridPageHooks(TGridPageHooks AHooks)
{
    GGridPageHooks = std::move(AHooks);
}

QWidget* CreateGridPage(QWidget* AParent, TViewItem* AItem, const TGridFieldToShowProc& AFieldToShow)
{
    if (GGridPageHooks.Create)
        return GGridPageHooks.Create(AParent, AItem, AFieldToShow);
    // The empty page is parented to AParent, so the parent frees it like a real page.
    return EmptyPage(AParent);
}

void SetGridPageSkipSelectRecordOnFirstShowing(QWidget* APage, bool AValue)
{
    // A null page is ignored even when the hook is set, so hooks never receive nullptr.
    if (GGridPageHooks.SetSkipSelectRecordOnFirstShowing && APage)
        GGridPageHooks.SetSkipSelectRecordOnFirstShowing(APage, AValue);
}

bool AddIDsToGridPageFilters(QWidget* APage, const TIDs& AIDs, int AKind)
{
    // A null page counts as "not a grid page" and gives False without calling the hook.
    if (GGridPageHooks.AddIDsToFilters && APage)
        return GGridPageHooks.AddIDsToFilters(APage, AIDs, AKind);
    return false;
}

void SetStartPageFactory(TStartPageFactory AFactory)
{
    GStartPageFactory = std::move(AFactory);
}

QWidget* CreateStartPage(
    QWidget* AParent, TViewsContainer* AContainer, TNavigateItemEvent AOnNavigate, TSearchTextEvent AOnSearch)
{
    // The callbacks are moved into the factory because the page is expected to keep them for its
    // lifetime.
    if (GStartPageFactory)
        return GStartPageFactory(AParent, AContainer, std::move(AOnNavigate), std::move(AOnSearch));
    return EmptyPage(AParent);
}

void SetSearchPageFactory(TSearchPageFactory AFactory)
{
    GSearchPageFactory = std::move(AFactory);
}

QWidget* CreateSearchPage(QWidget* AParent, TViewsContainer* AContainer, TNavigateItemEvent AOnNavigate,
    TSearchTextEvent AOnSearch, const QString& ASearchText)
{
    if (GSearchPageFactory)
        return GSearchPageFactory(
            AParent, AContainer, std::move(AOnNavigate), std::move(AOnSearch), ASearchText);
    return EmptyPage(AParent);
}

void SetAboutPageFactory(TSinglePageFactory AFactory)
{
    GAboutPageFactory = std::move(AFactory);
}

QWidget* CreateAboutPage(QWidget* AParent)
{
    if (GAboutPageFactory)
        return GAboutPageFactory(AParent);
    return EmptyPage(AParent);
}

void SetWhatsNewPageFactory(TSinglePageFactory AFactory)
{
    GWhatsNewPageFactory = std::move(AFactory);
}

QWidget* CreateWhatsNewPage(QWidget* AParent)
{
    if (GWhatsNewPageFactory)
        return GWhatsNewPageFactory(AParent);
    return EmptyPage(AParent);
}

void ResetMainFormServiceHooks()
{
    // Only the hooks are cleared here; the installed main window services in GServices stay as
    // they are.
    GEditFormExecuteOrActivate = nullptr;
    GGridPageHooks = TGridPageHooks();
    GStartPageFactory = nullptr;
    GSearchPageFactory = nullptr;
    GAboutPageFactory = nullptr;
    GWhatsNewPageFactory = nullptr;
}
