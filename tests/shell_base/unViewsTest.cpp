/*
 * Tests for the view registry, the views container and the shell's navigation pieces: view items
 * and cells, access items, notify items, user session forms, page interfaces and the form class
 * registry. The fixture clears the global view descriptor registry and the log before and after
 * each test. It also routes the table hooks' user session to its own TReadingSession, so each
 * item's read access is decided by what a test puts there. TLoggingView records every call the
 * container makes, tagged with its descriptor's order, so tests can check both which views were
 * called and in what order.
 */
#include "shell/base/unViews.h"

#include "engine/unQelTable.h"
#include "engine/unQelTableHooks.h"
#include "shell/base/unAccessItems.h"
#include "shell/base/unNotifyItems.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unTabForms.h"
#include "support/TestLog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A table with the texts and images the navigation reads.
class TNavTestTable : public TQelTable
{
    // The friend declaration lets TObjectFactory reach the protected constructor below.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNavTestTable"); }
    // Fills every text and image the navigation reads. The 40-pixel image is always 7, and the
    // access item name is "Tables." plus the caption, so "Rooms" gives "Tables.Rooms", the name
    // the access item test looks up.
    void Set(const QString& ACaption, const QString& AViewNodeCaption, int AImage, int AViewNodeImage,
        const QString& ADescription = QString())
    {
        SetTableCaption(ACaption);
        FViewNodeCaption = AViewNodeCaption;
        FImageIndex = AImage;
        FViewNodeImageIndex = AViewNodeImage;
        SetTableDescription(ADescription);
        SetImageIndex40(7);
        SetTableUserAccessItemName(QStringLiteral("Tables.") + ACaption);
    }
    // An inactive table is refused by TAccessItems::Add, which returns null for it.
    void SetActive(bool AValue) { FActive = AValue; }
    // Creates the module dependency on the first call only; later calls add to the same object.
    void NeedModule(int AModule)
    {
        if (!FModuleDepending)
            FModuleDepending = std::make_unique<TModuleDepending>();
        FModuleDepending->NeedModule(AModule);
    }

protected:
    TNavTestTable() = default;
};

// Grants table read access by pointer identity with the single Readable table, and item read
// access by exact membership in ReadableItems.
class TReadingSession : public IQelUserSession
{
public:
    bool HasReadAccess(TQelCustomTable* ATable) const override { return ATable == Readable; }
    bool HasReadAccess(const QString& AItemName) const override { return ReadableItems.contains(AItemName); }
    TQelCustomTable* Readable = nullptr;
    QStringList ReadableItems;
};

// Views that log what is asked of them.
std::vector<QString> GLog;

// Every logged line carries the descriptor's order, so equal orders produce equal lines and only
// the sequence tells the views apart.
class TLoggingView : public TView
{
    friend struct ::TObjectFactory;

public:
    // Ignores AForceClose and refuses only for order 666, which lets a test stop a close part way
    // through.
    bool CanClose(bool AForceClose) override
    {
        GLog.push_back(QStringLiteral("CanClose %1").arg(Descriptor()->FOrder));
        return Descriptor()->FOrder != 666;
    }
    void CreateNodes() override
    {
        GLog.push_back(QStringLiteral("CreateNodes %1").arg(Descriptor()->FOrder));
    }
    void FirstTimer() override { GLog.push_back(QStringLiteral("FirstTimer %1").arg(Descriptor()->FOrder)); }
    void Terminate() override { GLog.push_back(QStringLiteral("Terminate %1").arg(Descriptor()->FOrder)); }

protected:
    // Logs without an order, unlike the other overrides.
    void Create() override { GLog.push_back(QStringLiteral("Create")); }
    TLoggingView() = default;
};

class ViewsTest : public ::testing::Test
{
protected:
    // The registry and the log are global, so they are emptied here to keep each test from seeing
    // another test's views.
    void SetUp() override
    {
        ViewDescriptors().Clear();
        GLog.clear();
        TableHooks().UserSession = [this] { return &FSession; };
    }
    // Puts the global hooks back and drops the grid filters factory, because later tests expect
    // none to be set.
    void TearDown() override
    {
        ViewDescriptors().Clear();
        ResetTableHooks();
        SetGridFiltersFactory(nullptr);
    }
    TReadingSession FSession;
};

// Descriptors sort ascending by order, and equal orders keep the order they were added in: 100, 0,
// 100 becomes 0, 100 (first), 100 (second). The container creates every view before calling
// CreateNodes on any of them. FirstTimer then runs in registry order and Terminate runs in
// reverse.
TEST_F(ViewsTest, RegistryKeepsEqualOrdersInRegistrationOrder)
{
    const TViewClass* a = ViewClassOf<TLoggingView>(QStringLiteral("A"));
    TViewDescriptor* first100 = ViewDescriptors().Add(100, a);
    TViewDescriptor* zero = ViewDescriptors().Add(0, a);
    TViewDescriptor* second100 = ViewDescriptors().Add(100, a);
    ASSERT_EQ(ViewDescriptors().GetCount(), 3);
    EXPECT_EQ(ViewDescriptors().Items(0), zero);
    EXPECT_EQ(ViewDescriptors().Items(1), first100);
    EXPECT_EQ(ViewDescriptors().Items(2), second100);

    // Collects the lines logged while it exists; here the container logs a begin line, one
    // CreateNodes line and an end line.
    TTestLog log;
    TViewsContainer container(nullptr, nullptr);
    container.CreateViewsAndForms();
    ASSERT_EQ(container.ViewCount(), 3);
    EXPECT_EQ(container.Views(1)->Descriptor(), first100);
    EXPECT_EQ(container.Views(2)->Container(), &container);
    EXPECT_EQ(GLog,
        (std::vector<QString> {
            "Create", "Create", "Create", "CreateNodes 0", "CreateNodes 100", "CreateNodes 100" }));
    EXPECT_EQ(log.Lines(),
        (QStringList { "I;ViewsContainer.CreateViewsAndForms.Begin", "I;CreateNodes",
            "I;ViewsContainer.CreateViewsAndForms.End" }));
    // Cleared so that only the timer and terminate calls are compared.
    GLog.clear();
    container.FirstTimer();
    container.Terminate();
    EXPECT_EQ(GLog,
        (std::vector<QString> { "FirstTimer 0", "FirstTimer 100", "FirstTimer 100", "Terminate 100",
            "Terminate 100", "Terminate 0" }));
}

// The view of order 666 refuses, so asking stops there and the view of order 2000 is never asked.
// No session forms are registered here, so only views are asked.
TEST_F(ViewsTest, CanCloseAsksSessionFormsThenViewsInOrder)
{
    const TViewClass* a = ViewClassOf<TLoggingView>(QStringLiteral("A"));
    ViewDescriptors().Add(1, a);
    ViewDescriptors().Add(666, a);
    ViewDescriptors().Add(2000, a);
    TViewsContainer container(nullptr, nullptr);
    container.CreateViewsAndForms();
    GLog.clear();
    EXPECT_FALSE(container.CanClose(false));
    EXPECT_EQ(GLog, (std::vector<QString> { "CanClose 1", "CanClose 666" }));
}

TEST_F(ViewsTest, ItemsOfTheThreeForms)
{
    auto named = TQelTable::CreateIndependent<TNavTestTable>();
    named->Set(QStringLiteral("Rooms"), QStringLiteral("Номера"), 5, 47, QStringLiteral("All rooms"));
    auto plain = TQelTable::CreateIndependent<TNavTestTable>();
    plain->Set(QStringLiteral("Orders"), QString(), 9, -1);
    plain->NeedModule(3);
    FSession.Readable = plain.get();
    std::vector<TQelTable*> boundTo;
    // Records each table the factory is asked for and returns a new node. Table items therefore
    // get non-null grid filters, while the page and captioned items get none.
    SetGridFiltersFactory([&](TQelTable* ATable) {
        boundTo.push_back(ATable);
        return New<TNode>();
    });

    TViewsContainer container(nullptr, nullptr);
    TViewCell* cell = container.Columns(1)->AddCell();
    TViewItem* rooms = cell->Add(named.get(), { gfoHideFooter }, { vioLowLevel });
    TViewItem* orders = cell->Add(plain.get());
    const TFormClass form { QStringLiteral("TPage"), nullptr };
    // The last argument is the item to insert before, so the page lands ahead of rooms and becomes
    // the cell's first item.
    TViewItem* page = cell->Add(&form, QStringLiteral("Page"), 3, 4, true, {}, rooms);
    TViewItem* captioned = cell->Add(QStringLiteral("Captioned"), 1, 2, false);

    EXPECT_EQ(cell->FirstItem(), page) << "inserted before the first";
    EXPECT_EQ(rooms->Caption(), QStringLiteral("Номера"));
    // The hint is the caption and the description joined by a newline; with no description, as for
    // "Orders", it is the caption alone.
    EXPECT_EQ(rooms->Hint(), QStringLiteral("Rooms\nAll rooms"));
    EXPECT_EQ(rooms->ImageIndex16(), 47);
    EXPECT_EQ(rooms->ImageIndex40(), 7);
    EXPECT_EQ(rooms->TunedTablesRootTable(), named.get());
    EXPECT_TRUE(rooms->GridFormOptions().Contains(gfoHideFooter));
    EXPECT_TRUE(rooms->Options().Contains(vioLowLevel));
    // Only the plain table is readable by the session, so the named one is not.
    EXPECT_FALSE(rooms->HasReadAccess());
    EXPECT_EQ(orders->Caption(), QStringLiteral("Orders")) << "an empty view-node caption takes the caption";
    EXPECT_EQ(orders->Hint(), QStringLiteral("Orders"));
    EXPECT_EQ(orders->ImageIndex16(), 9) << "a view-node image of -1 takes the image";
    EXPECT_EQ(orders->ModuleDepending().Need(), QList<int> { 3 });
    EXPECT_TRUE(orders->HasReadAccess());
    EXPECT_NE(orders->GridFilters(), nullptr);
    // The factory is called once per table item, in the order they were added, and never for the
    // form or captioned items.
    EXPECT_EQ(boundTo, (std::vector<TQelTable*> { named.get(), plain.get() }));
    EXPECT_EQ(page->FormClass(), &form);
    EXPECT_EQ(page->Hint(), QStringLiteral("Page"));
    EXPECT_TRUE(page->HasReadAccess());
    EXPECT_EQ(page->GridFilters(), nullptr);
    EXPECT_EQ(captioned->Table(), nullptr);
    EXPECT_FALSE(captioned->HasReadAccess());

    // Items after the page in the cell are prefixed with the page caption and an en dash, while
    // the page itself keeps its own caption.
    EXPECT_EQ(page->FullCaption(), QStringLiteral("Page"));
    EXPECT_EQ(rooms->FullCaption(), QStringLiteral("Page \u2013 Номера"));
    EXPECT_EQ(captioned->FullCaption(), QStringLiteral("Page \u2013 Captioned"));

    // Each add returns the new command's index, 0 and then 1. A menu-item command takes the place
    // cpMenuItem and has an empty hint.
    EXPECT_EQ(rooms->AddCommand(QStringLiteral("Do"), QStringLiteral("hint"), 5, nullptr, cpAfterAdd), 0);
    EXPECT_EQ(rooms->AddMenuItemCommand(QStringLiteral("Menu"), 6, nullptr, { coNeedWriteAccess }), 1);
    EXPECT_EQ(rooms->Commands[1].Place, cpMenuItem);
    EXPECT_TRUE(rooms->Commands[1].Hint.isEmpty());
    EXPECT_FALSE(rooms->ForceReadOnly());
    rooms->SetReadOnly();
    EXPECT_TRUE(rooms->ForceReadOnly());
}

TEST_F(ViewsTest, FindingItemsAndNodes)
{
    auto table = TQelTable::CreateIndependent<TNavTestTable>();
    table->Set(QStringLiteral("T"), QString(), 1, -1);
    TViewsContainer container(nullptr, nullptr);
    // This "Same" is added first, but the one in column 1 is found, because the container searches
    // by column and not by the order of adding.
    TViewItem* inThree = container.Columns(3)->AddCell()->Add(QStringLiteral("Same"), 1, 1, true);
    TViewCell* cell1 = container.Columns(1)->AddCell();
    cell1->Add(QStringLiteral("Other"), 1, 1, true);
    TViewItem* inOne = container.Columns(1)->AddCell()->Add(QStringLiteral("Same"), 1, 1, true);
    TViewItem* tableItem = container.Columns(2)->AddCell()->Add(table.get());
    EXPECT_EQ(container.FindItem(QStringLiteral("Same")), inOne) << "the lowest column";
    EXPECT_EQ(container.FindItem(table.get()), tableItem);
    EXPECT_EQ(container.FindItem(QStringLiteral("None")), nullptr);
    EXPECT_EQ(cell1->FindItem(QStringLiteral("Same")), nullptr) << "direct children only";
    EXPECT_EQ(container.Columns(3)->FindItem(QStringLiteral("Same")), inThree);

    ViewDescriptors().Add(0, ViewClassOf<TLoggingView>(QStringLiteral("A")));
    container.CreateViewsAndForms();
    TView* view = container.Views(0);
    // AddNode takes the item, the parent node and the node to insert before. Root nodes are owned
    // by the container's node tree.
    TViewNode* root = view->AddNode(inThree);
    TViewNode* child = view->AddNode(inOne, root);
    // Inserted under root before child, so it becomes root's first sub.
    TViewNode* before = view->AddNode(tableItem, nullptr, child);
    EXPECT_EQ(root->Owner(), container.Nodes());
    EXPECT_EQ(root->FirstSub(), before);
    // Both root and child show "Same"; pre-order reaches root before its subs.
    EXPECT_EQ(container.FindNode(QStringLiteral("Same")), root) << "pre-order";
    // The table item's node is found by the table caption "T".
    EXPECT_EQ(container.FindNode(QStringLiteral("T")), before);
    EXPECT_EQ(before->View(), view);
}

TEST_F(ViewsTest, SpecialCellsAreMadeOnFirstUseAtTheEndOfColumnThree)
{
    TViewsContainer container(nullptr, nullptr);
    container.Columns(3)->AddCell();
    // Made on the first call, at the end of column 3 after the cell already there; the second call
    // returns the same cell.
    TViewCell* admin = container.AdminCell();
    EXPECT_EQ(container.AdminCell(), admin);
    EXPECT_EQ(admin->Owner(), container.Columns(3));
    EXPECT_EQ(admin->NextSibling(), nullptr);
    // The report cell follows the admin cell. It comes with one item, whose caption depends on the
    // active language, so either text is accepted.
    TViewCell* reports = container.ReportCell();
    EXPECT_EQ(container.ReportCell(), reports);
    EXPECT_EQ(admin->NextSibling(), reports);
    ASSERT_NE(reports->FirstItem(), nullptr);
    EXPECT_EQ(reports->FirstItem()->ImageIndex16(), 28);
    EXPECT_EQ(reports->FirstItem()->ImageIndex40(), 46);
    EXPECT_TRUE(reports->FirstItem()->Caption() == QStringLiteral("Reports")
        || reports->FirstItem()->Caption() == QStringLiteral("Отчеты"));
    // The reports item is readable by the session's right on the analytics item.
    EXPECT_FALSE(reports->FirstItem()->HasReadAccess());
    // The item name must match exactly what the session lists.
    FSession.ReadableItems = { QStringLiteral("All.Analytics") };
    TViewsContainer readable(nullptr, nullptr);
    EXPECT_TRUE(readable.ReportCell()->FirstItem()->HasReadAccess());
}

// The option count and two ordinals are pinned because the literal bytes below depend on them. The
// bytes must round-trip back to the same set. IfThenGridFormOptions returns its second argument
// when the condition holds and its third otherwise.
TEST_F(ViewsTest, GridFormOptions)
{
    EXPECT_EQ(GridFormOptionCount, 35);
    EXPECT_EQ(int(gfoHideImportButton), 7);
    EXPECT_EQ(int(gfoSelectForm), 21);
    const TGridFormOptions options { gfoHideAddButton, gfoHideHeader, gfoAllowNoselected };
    const QByteArray bytes = GridFormOptionsToBytes(options);
    EXPECT_EQ(bytes, QByteArray("\x01\x08\x00\x00\x04", 5));
    EXPECT_EQ(GridFormOptionsFromBytes(bytes), options);
    EXPECT_EQ(IfThenGridFormOptions(true, options), options);
    EXPECT_EQ(IfThenGridFormOptions(false, options, { gfoCellSelect }), TGridFormOptions({ gfoCellSelect }));
}

// Add returns null for an inactive table and adds nothing. With a table and a group it nests under
// the group. The four-argument form takes no owner and the item to insert before, so "first" goes
// to the top ahead of the group.
TEST_F(ViewsTest, AccessItems)
{
    auto active = TQelTable::CreateIndependent<TNavTestTable>();
    active->Set(QStringLiteral("Rooms"), QStringLiteral("Номера"), 5, -1);
    auto inactive = TQelTable::CreateIndependent<TNavTestTable>();
    inactive->Set(QStringLiteral("Off"), QString(), 5, -1);
    inactive->SetActive(false);
    TOwnedPtr<TAccessItems> items = New<TAccessItems>();
    EXPECT_EQ(items->Add(inactive.get()), nullptr);
    EXPECT_EQ(items->SubCount(), 0);
    TAccessItem* group = items->Add(QStringLiteral("All"), QStringLiteral("Все"), 1);
    TAccessItem* rooms = items->Add(active.get(), group);
    TAccessItem* read = items->AddReadFeature(QStringLiteral("All.Analytics"), QStringLiteral("Отчеты"), 28);
    TAccessItem* first = items->Add(active.get(), nullptr, group, { aioCanRestrictByMark });
    EXPECT_EQ(rooms->Owner(), group);
    EXPECT_EQ(rooms->ItemName(), QStringLiteral("Tables.Rooms"));
    EXPECT_EQ(rooms->Caption(), QStringLiteral("Номера"));
    EXPECT_EQ(rooms->ImageIndex(), 5);
    EXPECT_EQ(read->Mode(), amReadAccess);
    EXPECT_EQ(items->AddWriteFeature(QStringLiteral("W"), QStringLiteral("W"), 1)->Mode(), amWriteAccess);
    EXPECT_EQ(items->FirstSub(), first);
    EXPECT_TRUE(first->Options().Contains(aioCanRestrictByMark));
    // Pre-order returns the top-level item ahead of the copy nested under the group, although both
    // are named "Tables.Rooms".
    EXPECT_EQ(items->Find(QStringLiteral("Tables.Rooms")), first) << "pre-order";
    EXPECT_EQ(items->Find(QStringLiteral("All.Analytics")), read);
    // Names compare with case taken into account.
    EXPECT_EQ(items->Find(QStringLiteral("all.analytics")), nullptr) << "exact";
}

TEST_F(ViewsTest, NotifyItemsRaiseOneChangePerChange)
{
    int changes = 0;
    TOwnedPtr<TNotifyItems> items = New<TNotifyItems>();
    items->OnItemsChange = [&](TNotifyItems*) { ++changes; };
    // The blink timer runs every 550 ms and is already active as soon as the list exists.
    EXPECT_EQ(items->BlinkTimer()->interval(), 550);
    EXPECT_TRUE(items->BlinkTimer()->isActive());
    TNotifyItem* a = items->Add();
    TNotifyItem* b = items->Add();
    EXPECT_EQ(changes, 2) << "adding raises the change";
    EXPECT_EQ(a->ImageIndex(), -1);
    EXPECT_TRUE(a->Visible());
    // Each setter raises a change only when the value actually differs.
    a->SetCount(0);
    a->SetImageIndex(-1);
    a->SetVisible(true);
    EXPECT_EQ(changes, 2) << "equal values change nothing";
    a->SetCount(3);
    a->SetImageIndex(12);
    EXPECT_EQ(changes, 4);

    // blinking: one change when any item toggled, none when none blinks
    items->BlinkTimerTick();
    EXPECT_EQ(changes, 4);
    // Each of these three calls raises one change, taking the count from 4 to 7.
    a->SetBlink(true);
    b->SetBlink(true);
    b->SetVisible(false);
    EXPECT_EQ(changes, 7);
    // Only a blinks, because b is hidden, yet a tick raises one change in total however many items
    // toggle.
    items->BlinkTimerTick();
    EXPECT_EQ(changes, 8);
    EXPECT_TRUE(a->BlinkHideStage());
    EXPECT_FALSE(b->BlinkHideStage()) << "hidden items do not blink";
    items->BlinkTimerTick();
    EXPECT_FALSE(a->BlinkHideStage());

    // The change made while locked is not raised at once. The count is 9 after EndUpdate, so the
    // whole locked block raised exactly one change.
    items->BeginUpdate();
    a->SetCount(9);
    items->EndUpdate();
    EXPECT_EQ(changes, 9) << "not while locked";
    items.reset();
    EXPECT_EQ(changes, 9) << "destruction raises nothing";
}

// A form that closes unless told to refuse, and leaves the session list
// when it closes; a forced close is honoured.
class TSessionForm : public QWidget, public IForcedClose
{
public:
    // With ARefuse true the form refuses to close unless it has been forced.
    explicit TSessionForm(bool ARefuse)
        : FRefuse(ARefuse)
    {
    }
    void SetForceClose(bool AValue) override { FForce = AValue; }
    bool Asked = false;
    bool FForce = false;

protected:
    // A refused close records that the form was asked and ignores the event. Otherwise the form
    // takes itself out of the session list before accepting, which is how the count drops.
    void closeEvent(QCloseEvent* AEvent) override
    {
        if (FRefuse && !FForce) {
            Asked = true;
            AEvent->ignore();
            return;
        }
        RemoveUserSessionForm(this);
        AEvent->accept();
    }

private:
    bool FRefuse;
};

// Counts only the style-changed events that reach this widget.
class TStyleForm : public QWidget
{
public:
    int Events = 0;

protected:
    bool event(QEvent* AEvent) override
    {
        if (AEvent->type() == StyleChangedEvent)
            ++Events;
        return QWidget::event(AEvent);
    }
};

// Forms are asked last first. The middle one refuses, so the first is never asked and stays open,
// and only the last leaves the list, taking the count from 3 to 2.
TEST_F(ViewsTest, SessionFormsCloseLastFirst)
{
    TSessionForm first(false), middle(true), last(false);
    for (QWidget* form : { &first, &middle, &last }) {
        form->show();
        AddUserSessionForm(form);
    }
    TTestLog log;
    EXPECT_FALSE(CloseUserSessionForms(false));
    EXPECT_EQ(log.Lines(), QStringList { "I;CloseUserSessionForms 3" });
    EXPECT_FALSE(last.isVisible());
    EXPECT_TRUE(middle.isVisible());
    EXPECT_TRUE(middle.Asked);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(UserSessionFormCount(), 2);

    // forced: all close without a question and the list is empty on return
    middle.Asked = false;
    // Middle closes without setting Asked, which its closeEvent allows only after its FForce has
    // been set through IForcedClose.
    EXPECT_TRUE(CloseUserSessionForms(true));
    EXPECT_FALSE(middle.Asked);
    EXPECT_FALSE(middle.isVisible());
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(UserSessionFormCount(), 0);
}

// A form is found only when both the table and the record key match; a null table matches no
// entry.
TEST_F(ViewsTest, SessionFormsAreFoundByTableAndRecord)
{
    auto table = TQelTable::CreateIndependent<TNavTestTable>();
    QWidget a, b;
    AddUserSessionForm({ table.get(), QStringLiteral("ID1") }, &a);
    AddUserSessionForm({ table.get(), QStringLiteral("ID2") }, &b);
    EXPECT_EQ(FindUserSessionForm({ table.get(), QStringLiteral("ID2") }), &b);
    EXPECT_EQ(FindUserSessionForm({ nullptr, QStringLiteral("ID2") }), nullptr);
    RemoveUserSessionForm(&b);
    EXPECT_EQ(FindUserSessionForm({ table.get(), QStringLiteral("ID2") }), nullptr);
    RemoveUserSessionForm(&a);
    EXPECT_EQ(UserSessionFormCount(), 0);
}

// A hidden form receives the event at once, while a shown one has it posted and only gets it once
// events are processed.
TEST_F(ViewsTest, StyleChangeReachesEveryForm)
{
    TStyleForm shown, hidden;
    shown.show();
    AddUserSessionForm(&shown);
    AddUserSessionForm(&hidden);
    UpdateUserSessionFormsByStyleChange();
    EXPECT_EQ(hidden.Events, 1) << "sent";
    EXPECT_EQ(shown.Events, 0) << "posted";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.Events, 1);
    RemoveUserSessionForm(&shown);
    RemoveUserSessionForm(&hidden);
}

// Implements two of the page interfaces but not ITabFormStatus.
class TPage : public QWidget, public ITabForm, public ITabFormEditing
{
public:
    bool GetFormShowing() override { return FShowing; }
    void SetFormShowing(bool AValue) override { FShowing = AValue; }
    void Cancel() override { }
    void Post() override { }
    bool FShowing = false;
};

// PageInterface returns null when the widget does not implement the interface asked for.
TEST_F(ViewsTest, PageInterfacesAreFoundOnThePage)
{
    TPage page;
    QWidget plain;
    QWidget* asWidget = &page;
    ASSERT_NE(PageInterface<ITabForm>(asWidget), nullptr);
    PageInterface<ITabForm>(asWidget)->SetFormShowing(true);
    EXPECT_TRUE(page.FShowing);
    EXPECT_NE(PageInterface<ITabFormEditing>(asWidget), nullptr);
    EXPECT_EQ(PageInterface<ITabFormStatus>(asWidget), nullptr);
    EXPECT_EQ(PageInterface<ITabForm>(&plain), nullptr);
}

// Classes are found by exact name only. Registering a second class with the same name replaces the
// first, and unregistering that name leaves none.
TEST_F(ViewsTest, PageClassesAreFoundByNameUntilUnregistered)
{
    const TFormClass chart { QStringLiteral("TTestChartPage"),
        [](QWidget* AParent) { return new QWidget(AParent); } };
    const TFormClass other { QStringLiteral("TTestChartPage"),
        [](QWidget* AParent) { return new QWidget(AParent); } };
    EXPECT_EQ(FindFormClass(chart.Name), nullptr);
    RegisterFormClass(&chart);
    EXPECT_EQ(FindFormClass(QStringLiteral("TTestChartPage")), &chart);
    EXPECT_EQ(FindFormClass(QStringLiteral("ttestchartpage")), nullptr) << "names compare exactly";
    // a second class of the name replaces the first
    RegisterFormClass(&other);
    EXPECT_EQ(FindFormClass(chart.Name), &other);
    UnregisterFormClass(chart.Name);
    EXPECT_EQ(FindFormClass(chart.Name), nullptr);
}

} // namespace
