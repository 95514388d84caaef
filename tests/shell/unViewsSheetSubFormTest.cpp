/*
 * Exercises the start page that lays out the navigation items of a views container as link buttons
 * in four column panels, with a search box above them and, for god-mode users, database tools in
 * the last column. ViewsSheetTest builds a container of client, order, room, form and
 * module-dependent items, creates the page, and records every OnNavigate and OnSearch call so
 * tests can compare whole sequences. The layout tests check pixel positions derived from the page
 * width. ViewsSheetExchangeTest drives table export and import through a scripted folder dialog
 * and a recording message box. It checks file modes, record counts and the messages for files that
 * are malformed, oversized or cannot be committed.
 */
#include "shell/unViewsSheetSubForm.h"

#include "PagesTestSupport.h"
#include "shell_base/ShellTestSupport.h"
#include "support/TestLog.h"
#include "support/TestUtils.h"

#include "common/cuFaultFileSystem.h"
#include "common/cuFileSystem.h"
#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuStdRES.h"
#include "common/unApplicationSession.h"
#include "controls/baEdits.h"
#include "controls/baUserButtons.h"
#include "engine/unQelTableFiles.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// One recorded OnNavigate call: both tab flags, the first ID argument and the item. The second ID
// the callback receives is dropped.
struct TNavigation
{
    bool NewTab = false;
    bool BkTab = false;
    TID ID;
    TViewItem* Item = nullptr;
};

// The localized question that ends both the export and the import confirmation. It is resolved
// through the active language, so expected texts match whichever language the run uses.
QString Continue()
{
    return GetLocalizedString(TLocalizedText { u"Continue?", u"Продолжить?" });
}

// A form class whose factory makes a plain QWidget. Items added with it count as form items, so
// they get a link and a context menu without a real form behind them.
const TFormClass GFormClass { QStringLiteral("TTestForm"),
    [](QWidget* AParent) { return new QWidget(AParent); } };

class ViewsSheetTest : public PagesFixture
{
protected:
    // The two clients and one room are added before any navigation is built. Export therefore has
    // records to write, and the clients file later holds exactly two records.
    void SetUp() override
    {
        PagesFixture::SetUp();
        AddClient(QStringLiteral("C1"), QStringLiteral("Иванов"));
        AddClient(QStringLiteral("C2"), QStringLiteral("Петров"));
        AddRoom(QStringLiteral("R1"), QStringLiteral("Номер 1"));
    }
    // The page is destroyed before the base fixture tears down, because it holds pointers to the
    // container's items.
    void TearDown() override
    {
        Page.reset();
        PagesFixture::TearDown();
    }

    // Column 0: a cell of clients with orders beside them and a form item
    // below; a cell whose items are all hidden; a cell of rooms. Column 1:
    // a heading without a table and a service-mode item. Column 2: items
    // of modules that are not enabled.
    void BuildNavigation()
    {
        MakeContainer([this](TViewsContainer* AContainer) {
            TViewCell* cell = AContainer->Columns(0)->AddCell();
            ClientsItem = cell->Add(Clients);
            OrdersItem = cell->Add(Orders);
            // SiblingTo puts orders on the clients row after a separator instead of on a row of
            // its own.
            OrdersItem->SiblingTo = ClientsItem;
            FormItem = cell->Add(&GFormClass, QStringLiteral("Форма"), 5, -1, true);
            TViewCell* hidden = AContainer->Columns(0)->AddCell();
            // The cell's only item is hidden, and the fill test expects such a cell to take no
            // vertical space.
            hidden->Add(QStringLiteral("Скрытый"), 1, 2, true, { vioHideInView });
            RoomsItem = AContainer->Columns(0)->AddCell()->Add(Rooms);
            TViewCell* static1 = AContainer->Columns(1)->AddCell();
            StaticItem = static1->Add(QStringLiteral("Справочники"), 3, 4, true);
            // vioLowLevel keeps this item off the page until service mode is switched on in the
            // session.
            LowLevelItem
                = static1->Add(&GFormClass, QStringLiteral("Служебное"), 3, -1, true, { vioLowLevel });
            TViewCell* modules = AContainer->Columns(2)->AddCell();
            OneModuleItem = modules->Add(&GFormClass, QStringLiteral("Иностранцы"), 3, 4, true);
            OneModuleItem->SetHint(QStringLiteral("Подсказка"));
            // PagesModuleForeign is not enabled, so this item only appears when inactive items are
            // shown. The item below needs two modules, so its hint lists both names.
            OneModuleItem->ModuleDepending().NeedModule(PagesModuleForeign);
            TwoModulesItem = modules->Add(&GFormClass, QStringLiteral("Филиалы"), 3, 4, true);
            TwoModulesItem->ModuleDepending().NeedModule(PagesModuleForeign);
            TwoModulesItem->ModuleDepending().NeedModule(PagesModuleOwnCompanies);
        });
    }
    // Both the page and its scroll area are sized before Initialize, so the first layout uses a
    // width of 1000. The callbacks are bound before the page is shown and marked as showing, so no
    // event is missed.
    TViewsSheetSubForm* MakePage()
    {
        Page = std::make_unique<TViewsSheetSubForm>();
        Page->resize(1000, 700);
        Page->sbx1->resize(1000, 700);
        Page->Initialize(Container.get());
        Page->OnNavigate = [this](bool ANewTab, bool ABkTab, const TID& AID, const TID&, TViewItem* AItem) {
            Navigations.push_back({ ANewTab, ABkTab, AID, AItem });
        };
        Page->OnSearch = [this](const QString& AText) { Searches << AText; };
        Page->show();
        Page->SetFormShowing(true);
        return Page.get();
    }

    // Held here so that TearDown can destroy the page before the container.
    std::unique_ptr<TViewsSheetSubForm> Page;
    std::vector<TNavigation> Navigations;
    QStringList Searches;
    // These pointers are owned by the container and are valid only while it lives. That is why the
    // exchange test calls BuildNavigation again after rebuilding the container.
    TViewItem *ClientsItem = nullptr, *OrdersItem = nullptr, *FormItem = nullptr, *RoomsItem = nullptr,
              *StaticItem = nullptr, *LowLevelItem = nullptr, *OneModuleItem = nullptr,
              *TwoModulesItem = nullptr;
};

TEST_F(ViewsSheetTest, FillPlacesCellsLinksAndSiblingsAndSkipsHiddenItems)
{
    // The log captures lines written while the page is built, so the Begin/End markers show that
    // Fill ran inside MakePage.
    TTestLog log;
    BuildNavigation();
    MakePage();
    EXPECT_TRUE(log.Lines().join(u'\n').contains(QStringLiteral("ViewsSheetSubForm.Fill.Begin")));
    EXPECT_TRUE(log.Lines().join(u'\n').contains(QStringLiteral("ViewsSheetSubForm.Fill.End")));

    TUserButton* clients = Page->LinkOf(ClientsItem);
    TUserButton* orders = Page->LinkOf(OrdersItem);
    TUserButton* form = Page->LinkOf(FormItem);
    TUserButton* rooms = Page->LinkOf(RoomsItem);
    ASSERT_TRUE(clients && orders && form && rooms);
    // With default settings, low-level and module-dependent items get no link at all.
    EXPECT_EQ(Page->LinkOf(LowLevelItem), nullptr);
    EXPECT_EQ(Page->LinkOf(OneModuleItem), nullptr);

    // The first item of a cell has its image button at (0, y) as partner.
    TUserButton* image = clients->PartnerButton();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pos(), QPoint(0, 0));
    EXPECT_EQ(image->ImageIndex(), Clients->ImageIndex40());
    EXPECT_EQ(clients->pos(), QPoint(56, 0));
    // The sibling on the same line after a grey "|".
    QLabel* separator = nullptr;
    for (QLabel* label : Page->ColumnPanels()[0]->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("|"))
            separator = label;
    ASSERT_NE(separator, nullptr);
    // The separator starts 4 pixels past the right edge of the clients link and 1 pixel lower.
    // Orders then starts 4 pixels past the separator, on the clients row.
    EXPECT_EQ(separator->pos(), QPoint(clients->x() + clients->width() + 4, clients->y() + 1));
    EXPECT_EQ(orders->pos(), QPoint(separator->x() + separator->width() + 4, clients->y()));
    // The form item is not a sibling, so it drops to the next row, 2 pixels below the clients
    // link. Being second in its cell, it has no image partner.
    EXPECT_EQ(form->pos(), QPoint(56, clients->y() + clients->height() + 2));
    EXPECT_EQ(form->PartnerButton(), nullptr);
    // The hidden cell adds no space: the rooms cell follows 30 pixels lower.
    const int roomsTop = form->y() + form->height() + 2 + 30;
    EXPECT_EQ(rooms->pos(), QPoint(56, roomsTop));
    ASSERT_NE(rooms->PartnerButton(), nullptr);
    EXPECT_EQ(rooms->PartnerButton()->pos(), QPoint(0, roomsTop));
    // The panel height is the bottom of the last link plus the 2-pixel row gap, the 30-pixel cell
    // gap and a further 16 pixels.
    EXPECT_EQ(Page->ColumnPanels()[0]->height(), rooms->y() + rooms->height() + 2 + 30 + 16);
    // A heading without a table or form can be pressed by nobody.
    TUserButton* statics = Page->LinkOf(StaticItem);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(statics->PopupMenu(), nullptr);

    // Service mode shows the low-level item.
    Session->SetLowLevelMode(true);
    Page->Fill();
    EXPECT_NE(Page->LinkOf(LowLevelItem), nullptr);
    Session->SetLowLevelMode(false);
}

TEST_F(ViewsSheetTest, LayoutPlacesTheSearchBoxAndTheColumns)
{
    BuildNavigation();
    MakePage();
    struct TCase
    {
        int Width;
    };
    // Worked example: at width 830 each of the four columns is (830 − 30) / 4 = 200 pixels wide,
    // with left edges at 30, 230, 430 and 630.
    for (const TCase& c : { TCase { 1000 }, TCase { 830 }, TCase { 1234 } }) {
        Page->resize(c.Width, 600);
        Page->sbx1->resize(c.Width, 600);
        // Lets the resize reach the layout before any geometry is read.
        QCoreApplication::processEvents();
        const int client = Page->sbx1->viewport()->width();
        EXPECT_EQ(Page->ceSearch->geometry().topLeft(), QPoint(87, 40)) << c.Width;
        // The box starts at x 87 and is 174 pixels narrower than the viewport, so it leaves an
        // 87-pixel margin on each side.
        EXPECT_EQ(Page->ceSearch->width(), client - 174) << c.Width;
        const int columnWidth = (c.Width - 30) / 4;
        for (int i = 0; i < 4; ++i) {
            QWidget* panel = Page->ColumnPanels()[size_t(i)];
            EXPECT_EQ(panel->x(), 30 + i * columnWidth) << c.Width << " column " << i;
            // The columns begin below the search box, which has 40 pixels above it and 40 below.
            EXPECT_EQ(panel->y(), Page->ceSearch->height() + 2 * 40) << c.Width;
            EXPECT_EQ(panel->width(), columnWidth) << c.Width;
        }
    }
}

TEST_F(ViewsSheetTest, LinksOfMissingRightsAndModulesAreDisabledWithTheirHints)
{
    // The user cannot read Orders, so its link is kept but disabled, with a rights note added to
    // its hint.
    UserSession.Unreadable = { QStringLiteral("Orders") };
    BuildNavigation();
    MakePage();
    Page->SetShowAnactiveItems(true);
    EXPECT_EQ(Page->LinkOf(OneModuleItem), nullptr); // refilled only after the deferred call
    // the deferred call waits 55 ms; a busy machine may run it later
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page->LinkOf(OneModuleItem) != nullptr; }, 10000));

    struct TCase
    {
        TViewItem* Item;
        bool Enabled;
        QString Hint;
    };
    const QString foreign = QStringLiteral("\"Иностранцы\"");
    const QString own = QStringLiteral("\"Множество собственных организаций\"");
    // An enabled link keeps the item's own hint. Disabled links add the reason after a blank line.
    // An item with no hint of its own shows only the module sentence.
    for (const TCase& c : {
             TCase { ClientsItem, true, ClientsItem->Hint() },
             TCase { OrdersItem, false,
                 OrdersItem->Hint()
                     + QStringLiteral(
                         "\n\nДействие недоступно, т.к. у вас нет прав на просмотр этих данных.") },
             TCase { OneModuleItem, false,
                 QStringLiteral("Подсказка\n\nЧтобы действие стало доступным, включите модуль ") + foreign
                     + QStringLiteral(" в разделе Администрирование \u2013 Модули.") },
             TCase { TwoModulesItem, false,
                 QStringLiteral("Чтобы действие стало доступным, включите модули ") + foreign
                     + QStringLiteral(", ") + own
                     + QStringLiteral(" в разделе Администрирование \u2013 Модули.") },
         }) {
        TUserButton* link = Page->LinkOf(c.Item);
        ASSERT_NE(link, nullptr) << c.Item->Caption().toStdString();
        EXPECT_EQ(link->isEnabled(), c.Enabled) << c.Item->Caption().toStdString();
        EXPECT_EQ(link->toolTip(), c.Hint);
        // Tooltips of these links stay up for 10000 ms.
        EXPECT_EQ(link->toolTipDuration(), 10000);
    }

    // Turning inactive items off removes the module items again, but only after the same deferred
    // refill.
    Page->SetShowAnactiveItems(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page->LinkOf(OneModuleItem) == nullptr; }, 10000));
}

TEST_F(ViewsSheetTest, ToolsOnlyInGodMode)
{
    BuildNavigation();
    MakePage();
    EXPECT_EQ(Page->btCompound(), nullptr);
    EXPECT_EQ(Page->btExportXML(), nullptr);

    UserSession.God = true;
    // SettingsChange rebuilds the page for the new god flag without creating a new page.
    Page->SettingsChange();
    ASSERT_TRUE(Page->btCompound() && Page->btImportXML() && Page->btExportXML());
    EXPECT_EQ(Page->btCompound()->Caption(), QStringLiteral("Скомпоновать базу данных"));
    EXPECT_EQ(Page->btImportXML()->Caption(), QStringLiteral("Импортировать таблицы из XML..."));
    EXPECT_EQ(Page->btExportXML()->Caption(), QStringLiteral("Экспортировать таблицы в XML..."));
    // The tools go into the fourth panel, which this navigation leaves empty, so the first tool
    // sits where a first link would: at (56, 0).
    EXPECT_EQ(Page->btCompound()->parentWidget(), Page->ColumnPanels()[3]);
    EXPECT_EQ(Page->btCompound()->pos(), QPoint(56, 0));
    EXPECT_EQ(Page->btImportXML()->pos(), QPoint(56, Page->btCompound()->height() + 2));
    EXPECT_EQ(Page->btExportXML()->x(), 56);
    // Screenshots of both states are saved for visual comparison. Fill rebuilds the page with God
    // cleared before the second one.
    Page->grab().save(ScreenshotPath(QStringLiteral("StartPageGodMode.png")));
    UserSession.God = false;
    Page->Fill();
    Page->grab().save(ScreenshotPath(QStringLiteral("StartPage.png")));
}

TEST_F(ViewsSheetTest, ClickCtrlClickAndMenuOpenWithTheirTabFlags)
{
    BuildNavigation();
    MakePage();
    TUserButton* clients = Page->LinkOf(ClientsItem);
    // A plain click opens in the same tab and a Ctrl-click opens a new background tab. A click on
    // the image partner behaves like a plain click on its link.
    QTest::mouseClick(clients, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(clients, Qt::LeftButton, Qt::ControlModifier, QPoint(3, 3));
    QTest::mouseClick(clients->PartnerButton(), Qt::LeftButton, {}, QPoint(3, 3));
    // A right-click on the form item opens pm1 for that item and does not navigate.
    QTest::mouseClick(Page->LinkOf(FormItem), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(Page->PopupItem(), FormItem);
    const QList<QAction*> actions = Page->pm1->actions();
    // The first three actions open the item in the same tab, a new tab and a new background tab.
    // The last three are disabled for this item.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(Page->pm1->defaultAction(), actions[0]);
    for (int i : { 0, 1, 2 })
        actions[i]->trigger();
    for (int i : { 4, 5, 6 })
        EXPECT_FALSE(actions[i]->isEnabled()) << actions[i]->text().toStdString();

    struct TExpected
    {
        bool NewTab, BkTab;
        TViewItem* Item;
    };
    // The first three entries come from the clicks and the last three from menu actions 0, 1 and
    // 2, in that order.
    const std::vector<TExpected> expected { { false, false, ClientsItem }, { true, true, ClientsItem },
        { false, false, ClientsItem }, { false, false, FormItem }, { true, false, FormItem },
        { true, true, FormItem } };
    ASSERT_EQ(Navigations.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Navigations[i].NewTab, expected[i].NewTab) << i;
        EXPECT_EQ(Navigations[i].BkTab, expected[i].BkTab) << i;
        EXPECT_EQ(Navigations[i].Item, expected[i].Item) << i;
        // None of these navigations passes an ID.
        EXPECT_TRUE(Navigations[i].ID.isEmpty()) << i;
    }
}

TEST_F(ViewsSheetTest, TypingOpensTheSearchAndTheBoxKeepsItsKeys)
{
    BuildNavigation();
    MakePage();
    // The short height makes the content overflow, so the vertical scroll bar has a range to move
    // in.
    Page->resize(1000, 200);
    Page->sbx1->resize(1000, 200);
    QCoreApplication::processEvents();
    TComEdit* box = Page->ceSearch;
    EXPECT_EQ(box->ImageIndex(), 49);
    EXPECT_EQ(box->toolTip(), QStringLiteral("Введите текст для поиска."));
    EXPECT_EQ(box->font().pointSize(), 14);

    box->setFocus();
    QScrollBar* bar = Page->sbx1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 16);
    // Down and Up in the search box scroll the page by 16 pixels instead of leaving the box.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(bar->value(), 16);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0);

    // Typing text changes the box's image index from 49 to 157, and clearing the box restores 49.
    QTest::keyClicks(box, QStringLiteral("abc"));
    EXPECT_EQ(box->ImageIndex(), 157);
    // Return does not search at once. The search arrives later through the event loop, within 3
    // seconds, and then the box is emptied.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(Searches.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Searches.isEmpty(); }, 3000));
    EXPECT_EQ(Searches, QStringList { QStringLiteral("abc") });
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(box->ImageIndex(), 49);

    // The image clears the box.
    box->setText(QStringLiteral("x"));
    // Called directly in place of a real click on the image.
    box->OnImageClick(box);
    EXPECT_TRUE(box->text().isEmpty());
}

// ---------------------------------------------------------------------------
// Export and import of tables

class ViewsSheetExchangeTest : public ViewsSheetTest
{
protected:
    // Adds order O1 for client C1 and turns on god mode, so the exchange tools exist. A failed
    // ASSERT here only leaves SetUp early, so the temporary folders are checked last.
    void SetUp() override
    {
        ViewsSheetTest::SetUp();
        AddOrder(QStringLiteral("O1"), { QStringLiteral("C1") });
        UserSession.God = true;
        BuildNavigation();
        MakePage();
        ASSERT_TRUE(Export.isValid() && Fresh.isValid());
    }

    // The records of an exported table file: ID -> the record's XML.
    static std::map<QString, QString> Records(const QString& AFileName)
    {
        // The root is created with the name Table. Each sub-node is read as a record keyed by its
        // ID attribute, and its whole text is kept, so comparisons cover every field. A repeated
        // ID keeps only its last record.
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Table"));
        knot->LoadFromFile(AFileName);
        std::map<QString, QString> records;
        for (TNode* node = knot->FirstSub(); node; node = node->NextSibling()) {
            auto* record = static_cast<TKnot*>(node);
            records[record->ReadStr(u"ID")] = record->AsText();
        }
        return records;
    }
    std::unique_ptr<TQelDataBase> OpenFresh()
    {
        // Opens a database named "Data" in the Fresh folder with the fixture's ini, so the import
        // can be tested against other contents.
        return TQelDataBase::CreateEx(Fresh.path(), QStringLiteral("Data"), Ini.get());
    }

    QTemporaryDir Export;
    QTemporaryDir Fresh;
    // The dialog answers with Folder and records each title it was shown. An empty Folder acts as
    // a cancelled dialog.
    TScriptedFolderDialog Folders;
    // Records the text, caption and flags of each message and answers every one with Answer.
    TRecordingMessageBox Boxes;
};

TEST_F(ViewsSheetExchangeTest, ExportWritesEveryTableAndImportAddsOnlyNewRecords)
{
    Folders.Folder = Export.path();
    Boxes.Answer = IDOK;
    // An old export readable by all is replaced by a private file too.
    const QString old = QDir(Export.path()).filePath(QStringLiteral("Clients.xml"));
    // A previous export readable by everyone (0644) is placed under a 022 umask. A resulting 0600
    // therefore comes from the export, not from the old file or the umask.
    ASSERT_TRUE(WriteWholeFile(old, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    const mode_t umaskBefore = ::umask(022);
    Page->ExportTablesToXML();
    ::umask(umaskBefore);
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Texts[0],
        QStringLiteral(
            "В указанный каталог будут сохранены файлы XML по каждой таблице. Если файлы уже существуют, они "
            "будут заменены.\r\n\r\n")
            + Export.path() + QStringLiteral("\r\n\r\n") + Continue());
    EXPECT_EQ(Boxes.Captions[0], GetLocalizedString(SWarning));
    EXPECT_EQ(Boxes.Flags[0], unsigned(MB_OKCANCEL | MB_ICONWARNING));
    EXPECT_EQ(Folders.Titles, QStringList { QStringLiteral("Выберите каталог для экспорта") });
    QStringList names;
    // Expected file names come from every non-null table. Duplicate names stay in this list,
    // matching the count that the import message reports.
    for (int i = 0; i < Db->TableCount(); ++i)
        if (Db->Tables(i))
            names << Db->Tables(i)->TableName() + QStringLiteral(".xml");
    for (const QString& name : names) {
        // Password hashes, service keys and guests' passports: only the
        // user who exported can read them.
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(QDir(Export.path()).filePath(name)).constData(), &st), 0)
            << name.toStdString();
        // Only the owner's read and write bits may be set.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
    QStringList files = names;
    files.removeDuplicates(); // two tables of one name share one file
    // Exactly one file per distinct name is left behind, so no temporary file survives the export.
    EXPECT_EQ(QDir(Export.path()).entryList(QDir::Files).size(), files.size()) << "no temporary file is left";
    const auto clients = Records(QDir(Export.path()).filePath(QStringLiteral("Clients.xml")));
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_TRUE(
        ReadWholeFile(QDir(Export.path()).filePath(QStringLiteral("Clients.xml"))).contains("Иванов"));

    // A fresh folder that already holds C1 with another name. The
    // navigation goes first: its items' filters are bound to the tables.
    Page.reset();
    Container.reset();
    Orders->DecRefCount();
    Clients->DecRefCount();
    Rooms->DecRefCount();
    Orders = nullptr;
    Db.reset();
    Db = OpenFresh();
    Db->SetEnabledModules({ ModuleClients });
    Db->UserDefined();
    UserSession.Db = Db.get();
    Clients = static_cast<TClientsTable*>(Db->Table(&ClientsTableSlot));
    Orders = static_cast<TOrdersTable*>(Db->Table(&OrdersTableSlot));
    Rooms = static_cast<TRoomsTable*>(Db->Table(&RoomsTableSlot));
    for (TQelTable* table :
        { static_cast<TQelTable*>(Orders), static_cast<TQelTable*>(Clients), static_cast<TQelTable*>(Rooms) })
        table->IncRefCount();
    // C1 already exists under another name, so the import has to keep the existing record.
    AddClient(QStringLiteral("C1"), QStringLiteral("Прежний"));
    BuildNavigation();
    MakePage();

    Boxes.Texts.clear();
    Folders.Titles.clear();
    // The dialog still returns the export folder, and Answer is still IDOK from the first export.
    Page->ImportTablesFromXML();
    EXPECT_EQ(Folders.Titles, QStringList { QStringLiteral("Выберите каталог, содержащий файлы XML") });
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(Boxes.Texts[0],
        QStringLiteral("В указанном каталоге обнаружено файлов для импорта: ") + QString::number(names.size())
            + QStringLiteral(". Соответствующие таблицы будут дополнены данными из этих "
                             "файлов.\r\n\r\n")
            + Continue());
    EXPECT_EQ(Boxes.Captions[0], GetLocalizedString(SWarning));

    // The imported state is exported into a new folder so it can be compared record by record.
    QTemporaryDir again;
    Folders.Folder = again.path();
    Page->ExportTablesToXML();
    const auto imported = Records(QDir(again.path()).filePath(QStringLiteral("Clients.xml")));
    ASSERT_EQ(imported.size(), 2u);
    // C2 is copied unchanged, while C1 keeps its earlier name: the import adds only records whose
    // IDs are missing.
    EXPECT_EQ(imported.at(QStringLiteral("C2")), clients.at(QStringLiteral("C2")));
    EXPECT_TRUE(imported.at(QStringLiteral("C1")).contains(QStringLiteral("Прежний")));
    EXPECT_EQ(Records(QDir(again.path()).filePath(QStringLiteral("Orders.xml"))),
        Records(QDir(Export.path()).filePath(QStringLiteral("Orders.xml"))));
    EXPECT_EQ(Records(QDir(again.path()).filePath(QStringLiteral("Rooms.xml"))),
        Records(QDir(Export.path()).filePath(QStringLiteral("Rooms.xml"))));

    // A second import adds nothing.
    const int clientCount = Clients->RecordCount();
    const int orderCount = Orders->RecordCount();
    Folders.Folder = Export.path();
    Page->ImportTablesFromXML();
    EXPECT_EQ(Clients->RecordCount(), clientCount);
    EXPECT_EQ(Orders->RecordCount(), orderCount);
}

TEST_F(ViewsSheetExchangeTest, ImportWithoutFilesOnlyReportsAndCancelDoesNothing)
{
    Folders.Folder = Export.path();
    // A file that is not XML does not count, so the folder holds nothing to import.
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("notes.txt")), "x");
    Page->ImportTablesFromXML();
    ASSERT_EQ(Boxes.Texts.size(), 1u);
    EXPECT_EQ(
        Boxes.Texts[0], QStringLiteral("В указанном каталоге не обнаружено файлов XML для импорта таблиц."));
    EXPECT_EQ(Boxes.Flags[0], unsigned(MB_ICONINFORMATION));

    // A cancelled folder dialog asks nothing; a cancelled question writes nothing.
    Folders.Folder.clear();
    // With the dialog cancelled, the export returns before asking its question.
    Page->ExportTablesToXML();
    EXPECT_EQ(Boxes.Texts.size(), 1u);
    Folders.Folder = Export.path();
    // The question is asked and refused, so no file is written.
    Boxes.Answer = IDCANCEL;
    Page->ExportTablesToXML();
    EXPECT_EQ(Boxes.Texts.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(QDir(Export.path()).filePath(QStringLiteral("Clients.xml"))));
}

TEST_F(ViewsSheetExchangeTest, AFailingFileStopsTheRestOfTheImport)
{
    // Names match whatever their case; the first table in table order fails.
    int first = -1;
    int later = -1;
    for (int i = 0; i < Db->TableCount(); ++i) {
        if (Db->Tables(i) == Rooms)
            first = i;
        if (Db->Tables(i) == Clients)
            later = i;
    }
    ASSERT_LT(first, later);
    // The lower-case clients.xml and the upper-case ROOMS.XML are both matched to their tables.
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("clients.xml")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table><Record ID=\"C9\" Name=\"Новый\"/></Table>");
    Folders.Folder = Export.path();
    Boxes.Answer = IDOK;
    const int clientCount = Clients->RecordCount();
    struct TCase
    {
        const char* Name;
        QByteArray Text;
    };
    // Two ways the rooms file fails: XML cut off inside a record, and a root element other than
    // Table.
    for (const TCase& c : { TCase { "malformed", "<Table><Record ID=\"R9\" Name=\"Полу" },
             TCase { "another root", "<Rooms><Record ID=\"R9\" Name=\"Чужой\"/></Rooms>" } }) {
        WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("ROOMS.XML")), c.Text);
        Boxes.Texts.clear();
        try {
            Page->ImportTablesFromXML();
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const std::exception& E) {
            // The exception names the file as it is spelled on disk.
            EXPECT_TRUE(ExceptionMessage(E).contains(QStringLiteral("ROOMS.XML"))) << c.Name;
        }
        // Rooms still holds only the fixture's R1, and clients gained nothing: after a failure no
        // later table is imported.
        EXPECT_EQ(Rooms->RecordCount(), 1) << c.Name;
        EXPECT_EQ(Clients->RecordCount(), clientCount) << c.Name;
        ASSERT_EQ(Boxes.Texts.size(), 1u);
        // The question counted both files, so the failure comes after the confirmation.
        EXPECT_TRUE(Boxes.Texts[0].contains(QStringLiteral("импорта: 2."))) << c.Name;
    }
    // A good file in its place lets the rest follow.
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("ROOMS.XML")),
        "<Table><Record ID=\"R9\" Name=\"Новый номер\"/></Table>");
    // With a valid rooms file, both tables are imported: one room and one client.
    Page->ImportTablesFromXML();
    EXPECT_EQ(Rooms->RecordCount(), 2);
    EXPECT_EQ(Clients->RecordCount(), clientCount + 1);
}

// The file is read record by record: a fault far past the first records
// (and past the first piece read) still refuses the whole file before any
// record is imported, and a file of many pieces imports every record, in
// the file's order.
TEST_F(ViewsSheetExchangeTest, ALongFileIsCheckedWholeBeforeItsRecordsAreImported)
{
    // 12000 records of roughly 45 bytes each make the text larger than 512 KiB, as asserted below.
    // The two bad endings are a cut-off record and a closing tag that does not match.
    constexpr int count = 12000;
    QByteArray text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Table>\r\n";
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  <Record ID=\"R%1\" Name=\"Номер %1\"/>\r\n")
                    .arg(i, 5, 10, QChar(u'0'))
                    .toUtf8();
    ASSERT_GT(text.size(), 2 * 256 * 1024);
    const QString file = QDir(Export.path()).filePath(QStringLiteral("Rooms.xml"));
    Folders.Folder = Export.path();
    Boxes.Answer = IDOK;
    const int rooms = Rooms->RecordCount();
    for (const QByteArray& end :
        { QByteArray("  <Record ID=\"R99999\" Name=\"Полу"), QByteArray("</Rooms>") }) {
        WriteWholeFile(file, text + end);
        try {
            Page->ImportTablesFromXML();
            ADD_FAILURE() << end.constData() << ": no exception";
        } catch (const std::exception& E) {
            EXPECT_TRUE(ExceptionMessage(E).contains(QDir::toNativeSeparators(file))) << end.constData();
            // The count at the end of the message is zero: no record was written before the
            // refusal.
            EXPECT_TRUE(ExceptionMessage(E).endsWith(QStringLiteral(": 0."))) << end.constData();
        }
        EXPECT_EQ(Rooms->RecordCount(), rooms) << end.constData();
    }
    WriteWholeFile(file, text + "</Table>\r\n");
    Page->ImportTablesFromXML();
    ASSERT_EQ(Rooms->RecordCount(), rooms + count);
    // Every 997th record is sampled (0, 997, … 11964, thirteen in all). Record rooms + i must hold
    // R followed by i padded to five digits, which confirms the file's order.
    for (int i = 0; i < count; i += 997) {
        Rooms->SetCurrentRecordIndex(rooms + i);
        EXPECT_EQ(Rooms->Cur(), QStringLiteral("R%1").arg(i, 5, 10, QChar(u'0')));
        EXPECT_EQ(Rooms->FieldByName(QStringLiteral("Name"))->AsDisplayText(),
            QStringLiteral("Номер %1").arg(i, 5, 10, QChar(u'0')));
    }
}

// A table's records are one commit: when one cannot be written (the disk
// full) the import stops and says how many records the commits before it
// wrote; the table that failed holds what the disk holds.
TEST_F(ViewsSheetExchangeTest, AnImportWhoseCommitCannotBeWrittenStopsSayingWhatWasWritten)
{
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("Rooms.xml")),
        "<Table><Record ID=\"R8\" Name=\"Восьмой\"/><Record ID=\"R9\" Name=\"Девятый\"/></Table>");
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("Clients.xml")),
        "<Table><Record ID=\"C9\" Name=\"Новый\"/></Table>");
    Folders.Folder = Export.path();
    Boxes.Answer = IDOK;
    const int rooms = Rooms->RecordCount();
    const int clients = Clients->RecordCount();
    {
        // The fault file system wraps the default one and is installed only for this scope, so the
        // import that follows uses the real disk again.
        TFaultFileSystem faults(DefaultFileSystem());
        TFileSystemInstaller installed(&faults);
        faults.SetFaultError(ENOSPC);
        // Only the second RenameFileNoReplace call fails, with ENOSPC. The rooms commit completes
        // and the clients commit does not.
        faults.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("RenameFileNoReplace"), 2);
        QString message;
        try {
            Page->ImportTablesFromXML();
        } catch (const std::exception& E) {
            message = ExceptionMessage(E);
        }
        EXPECT_TRUE(faults.FaultHappened());
        // The change file and the reason in the interface's language.
        EXPECT_TRUE(message.contains(QStringLiteral(".ts: ") + FileErrorReason(ENOSPC) + u'.'))
            << message.toStdString();
        // The message ends with the two records that the rooms commit wrote.
        EXPECT_TRUE(message.endsWith(QStringLiteral(": 2."))) << message.toStdString();
    }
    EXPECT_EQ(Rooms->RecordCount(), rooms + 2);
    EXPECT_EQ(Clients->RecordCount(), clients);
    // With room on the disk the same import adds what is missing.
    Page->ImportTablesFromXML();
    EXPECT_EQ(Rooms->RecordCount(), rooms + 2);
    EXPECT_EQ(Clients->RecordCount(), clients + 1);
}

} // namespace

namespace {

TEST_F(ViewsSheetTest, TheMakerInitializesThePage)
{
    BuildNavigation();
    QWidget parent;
    // The factory is given the parent, the container and both callbacks. The test then checks that
    // the result works as a page with no further setup.
    QWidget* page = CreateViewsSheetSubForm(
        &parent, Container.get(),
        [this](bool ANewTab, bool ABkTab, const TID& AID, const TID&, TViewItem* AItem) {
            Navigations.push_back({ ANewTab, ABkTab, AID, AItem });
        },
        [this](const QString& AText) { Searches << AText; });
    auto* sheet = dynamic_cast<TViewsSheetSubForm*>(page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Container(), Container.get());
    // The page must expose both tab-form interfaces, which the shell looks up through
    // PageInterface.
    ASSERT_NE(PageInterface<ITabForm>(page), nullptr);
    ASSERT_NE(PageInterface<ITabFormSettings>(page), nullptr);
    PageInterface<ITabForm>(page)->SetFormShowing(true);
    ASSERT_NE(sheet->LinkOf(ClientsItem), nullptr);
    // Click goes through the navigation callback passed to the factory.
    sheet->LinkOf(ClientsItem)->Click();
    ASSERT_EQ(Navigations.size(), 1u);
    EXPECT_EQ(Navigations[0].Item, ClientsItem);
}

} // namespace

// A table file over the import's limit is refused before any file is read
// or any question asked: the message names it and the limit, nothing is
// imported, and the process never grew by the file.
TEST_F(ViewsSheetExchangeTest, AnOversizedFileIsRefusedBeforeAnythingIsRead)
{
    // A small valid rooms file is placed first to show that the refusal stops the whole import,
    // not just the oversized file.
    WriteWholeFile(QDir(Export.path()).filePath(QStringLiteral("rooms.xml")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table><Record ID=\"R9\" Name=\"Новый\"/></Table>");
    const QString large = QDir(Export.path()).filePath(QStringLiteral("Clients.xml"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is a sparse 128 MiB plus one byte: (128 << 20) + 1 = 134217729 bytes, just past
        // the limit that the message quotes as 128.
        ASSERT_TRUE(file.write("<Table><Record ID=\"C9\" Name=\"") > 0);
        // Sparse: the disk holds almost nothing of it.
        ASSERT_TRUE(file.resize((qint64(128) << 20) + 1));
    }
    Folders.Folder = Export.path();
    Boxes.Answer = IDOK;
    const int roomCount = Rooms->RecordCount();
    const int clientCount = Clients->RecordCount();
    // ru_maxrss is read before and after the import. The check below allows the peak resident size
    // to grow by less than 32 * 1024 kilobytes.
    struct rusage before
    {
    };
    ::getrusage(RUSAGE_SELF, &before);
    Page->ImportTablesFromXML();
    struct rusage after
    {
    };
    ::getrusage(RUSAGE_SELF, &after);
    // The error is the only message, so the confirmation question was never shown.
    ASSERT_EQ(Boxes.Texts.size(), 1u) << "no question before the refusal";
    EXPECT_TRUE(Boxes.Texts[0].contains(QDir::toNativeSeparators(large))) << Boxes.Texts[0].toStdString();
    EXPECT_TRUE(Boxes.Texts[0].contains(QStringLiteral(" 128 "))) << Boxes.Texts[0].toStdString();
    EXPECT_EQ(Boxes.Flags[0], unsigned(MB_ICONERROR));
    // Rooms is unchanged although its file is valid, so nothing was imported.
    EXPECT_EQ(Rooms->RecordCount(), roomCount);
    EXPECT_EQ(Clients->RecordCount(), clientCount);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes";
}
