/*
 * Tests the main form's replaceable services. An edit hook can take over edit requests, factories
 * and hooks can replace the default empty start, search and grid pages, and a global pointer holds
 * the installed IMainFormServices. All of these are process-wide state. Every test that installs a
 * hook therefore holds a TServicesHooksReset, so ResetMainFormServiceHooks runs however the test
 * ends. The pointer test puts nullptr back itself.
 */
#include "shell/base/unMainFormServices.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

// Guard whose destructor also runs when an ASSERT_* returns early, so hooks installed by one test
// never reach the next.
struct TServicesHooksReset
{
    ~TServicesHooksReset() { ResetMainFormServiceHooks(); }
};

TEST(MainFormServicesTest, EditFormExecuteOrActivateCallsTheEditHookUntilTheCardInstallsItsOwn)
{
    TServicesHooksReset reset;
    std::vector<TID> edited;
    // Records the RecordID of each call, so the vector's size counts how often the plain edit hook
    // ran.
    TEditFormExecute hook = [&](const TEditFormParams& AParams) { edited.push_back(AParams.RecordID); };
    const TID id = QStringLiteral("0123456789ABCDEFabcdef");

    // With no activate hook installed, the edit hook passed in is called directly, exactly once.
    EditFormExecuteOrActivate(hook, TEditFormParams::Create(nullptr, id));
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], id);
    // no hook, nothing to do and no crash
    EditFormExecuteOrActivate(TEditFormExecute(), TEditFormParams::Create(nullptr, id));
    // The empty TEditFormExecute was skipped, so the count is still one.
    EXPECT_EQ(edited.size(), 1u);

    int activated = 0;
    // Once installed, this hook gets both the edit hook and the params and decides itself; the
    // edit hook is not called, so edited stays at one.
    SetEditFormExecuteOrActivateHook([&](const TEditFormExecute& AHook, const TEditFormParams& AParams) {
        ++activated;
        EXPECT_TRUE(bool(AHook));
        EXPECT_EQ(AParams.RecordID, id);
    });
    EditFormExecuteOrActivate(hook, TEditFormParams::Create(nullptr, id));
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(edited.size(), 1u);

    // Passing nullptr removes the hook and direct calls resume, taking edited to two.
    SetEditFormExecuteOrActivateHook(nullptr);
    EditFormExecuteOrActivate(hook, TEditFormParams::Create(nullptr, id));
    EXPECT_EQ(edited.size(), 2u);
}

// With nothing installed, each maker must still return a widget owned by the given parent.
TEST(MainFormServicesTest, PageMakersGiveAnEmptyChildPageUntilFilled)
{
    TServicesHooksReset reset;
    QWidget parent;
    const std::vector<QWidget*> pages = {
        CreateGridPage(&parent, nullptr, {}),
        CreateStartPage(&parent, nullptr, {}, {}),
        CreateSearchPage(&parent, nullptr, {}, {}, QStringLiteral("abc")),
        CreateAboutPage(&parent),
        CreateWhatsNewPage(&parent),
    };
    for (QWidget* page : pages) {
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), &parent);
    }
    // The set is as large as the vector only if no two makers returned the same widget.
    EXPECT_EQ(std::set<QWidget*>(pages.begin(), pages.end()).size(), pages.size());
    // Without grid hooks nothing can be filtered, so the call reports false.
    EXPECT_FALSE(AddIDsToGridPageFilters(pages[0], TIDs(), 1));
    // No assertion follows: the call only has to return on a default page.
    SetGridPageSkipSelectRecordOnFirstShowing(pages[0], true);
}

TEST(MainFormServicesTest, FilledPageMakersGetTheirArguments)
{
    TServicesHooksReset reset;
    QWidget parent;
    QString searched;
    QString opened;
    TNavigateItemEvent navigate = [&](bool, bool, const TID&, const TID&, TViewItem*) { opened = "item"; };
    TSearchTextEvent search = [&](const QString& AText) { searched = AText; };

    // The factory calls both callbacks while building, which proves CreateStartPage hands its own
    // navigate and search callbacks through: searched becomes "abc" and opened "item".
    SetStartPageFactory(
        [](QWidget* AParent, TViewsContainer*, TNavigateItemEvent AOnNavigate, TSearchTextEvent AOnSearch) {
            auto* page = new QWidget(AParent);
            page->setObjectName("start");
            AOnSearch(QStringLiteral("abc"));
            AOnNavigate(true, false, TID(), TID(), nullptr);
            return page;
        });
    // The page is named after the text, so "xyz" gives "search xyz".
    SetSearchPageFactory(
        [](QWidget* AParent, TViewsContainer*, TNavigateItemEvent, TSearchTextEvent, const QString& AText) {
            auto* page = new QWidget(AParent);
            page->setObjectName("search " + AText);
            return page;
        });
    bool skipped = false;
    TIDs added;
    int kind = -1;
    // The three hooks are given in order: page creator, skip-select setter, filter adder. The
    // creator asks the field filter about a null field; the filter passed to CreateGridPage sets
    // AShow, giving "grid shown".
    SetGridPageHooks({ [](QWidget* AParent, TViewItem*, const TGridFieldToShowProc& AFieldToShow) {
                          auto* page = new QWidget(AParent);
                          bool show = false;
                          AFieldToShow(nullptr, show);
                          page->setObjectName(show ? "grid shown" : "grid");
                          return page;
                      },
        [&](QWidget*, bool AValue) { skipped = AValue; },
        [&](QWidget*, const TIDs& AIDs, int AKind) {
            added = AIDs;
            kind = AKind;
            return true;
        } });

    EXPECT_EQ(CreateStartPage(&parent, nullptr, navigate, search)->objectName(), "start");
    EXPECT_EQ(searched, "abc");
    EXPECT_EQ(opened, "item");
    EXPECT_EQ(CreateSearchPage(&parent, nullptr, navigate, search, "xyz")->objectName(), "search xyz");
    QWidget* grid = CreateGridPage(&parent, nullptr, [](TQelField*, bool& AShow) { AShow = true; });
    EXPECT_EQ(grid->objectName(), "grid shown");
    SetGridPageSkipSelectRecordOnFirstShowing(grid, true);
    EXPECT_TRUE(skipped);
    const TID id = QStringLiteral("0123456789ABCDEFabcdef");
    EXPECT_TRUE(AddIDsToGridPageFilters(grid, TIDs { id }, 1));
    EXPECT_EQ(added, TIDs { id });
    EXPECT_EQ(kind, 1);

    // After the reset the start factory is gone and the default page has an empty objectName.
    ResetMainFormServiceHooks();
    EXPECT_EQ(CreateStartPage(&parent, nullptr, navigate, search)->objectName(), QString());
}

// Expects no services at the start and removes its own at the end, because it holds no reset
// guard.
TEST(MainFormServicesTest, InstallingReturnsTheServicesBefore)
{
    EXPECT_EQ(MainFormServices(), nullptr);
    // The pointer is only stored and compared, never dereferenced.
    auto* fake = reinterpret_cast<IMainFormServices*>(0x10);
    // The setter returns the pointer it replaced: nullptr on the first call, fake on the second.
    EXPECT_EQ(SetMainFormServices(fake), nullptr);
    EXPECT_EQ(MainFormServices(), fake);
    EXPECT_EQ(SetMainFormServices(nullptr), fake);
    EXPECT_EQ(MainFormServices(), nullptr);
}

} // namespace
