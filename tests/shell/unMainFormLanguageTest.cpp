// The visible texts of the main window, the client list, the client card and
// the order card in each language of the user interface: under Russian no
// Latin word, under English no Cyrillic letter, apart from a short list of
// words that are the same in both (key names, the program's name) and the
// records of the test itself.
//
// The same for the client picker, the client card's tabs (the history
// among them) and the journal's undo confirmation.
//
// It is a tool as well: every offending text is printed with the window and
// widget it was found in. With QUORVIN_PICTURES set to a folder, the English
// run saves the two cards there as order-card-en.png and client-card-en.png.
#include "shell/unMainForm.h"

#include "card/unEditForm.h"
#include "card/unLogView.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuUiServices.h"
#include "common/ui/cuQtTranslation.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "controls/baActions.h"
#include "controls/baAppCmpns.h"
#include "controls/baWizard.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "lists/unGridCommands.h"
#include "lists/unGridForm.h"
#include "lists/unGridPrintCaptions.h"
#include "lists/unGridSubForm.h"
#include "lists/unImportForm.h"
#include "lists/unItemsPrintForm.h"
#include "model/unClients.h"
#include "model/unLog.h"
#include "model/unModelTables.h"
#include "model/unOrders.h"
#include "model/unRooms.h"
#include "office/unOfficeWriter.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unMainFormServices.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unSettings.h"
#include "shell/base/unSettingsForm.h"
#include "shell/unFacadeTabs.h"
#include "shell/unMainFormActions.h"
#include "shell/unMainFormParts.h"
#include "shell/unStartup.h"
#include "support/InterfaceLanguage.h"
#include "support/ViewRegistry.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextItem>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// An empty current folder for a scope, the one the next file dialog opens
// in: no file's name there is then taken for a text of the program.
class TEmptyCurrentFolder
{
public:
    TEmptyCurrentFolder()
        : FBefore(QDir::currentPath())
    {
        if (!FEmpty.isValid())
            return;
        QDir::setCurrent(FEmpty.path());
        // A file dialog opens where the last one of the process was (Qt's
        // own memory, a folder since gone among them), else in the current
        // folder: the empty folder is made the last one.
        QFileDialog(nullptr).setDirectory(FEmpty.path());
    }
    ~TEmptyCurrentFolder()
    {
        QDir::setCurrent(FBefore);
        // The folder goes: a later dialog does not open in it.
        QFileDialog(nullptr).setDirectory(FBefore);
    }
    TEmptyCurrentFolder(const TEmptyCurrentFolder&) = delete;
    TEmptyCurrentFolder& operator=(const TEmptyCurrentFolder&) = delete;
    bool IsValid() const { return FEmpty.isValid(); }
    QString Path() const { return FEmpty.path(); }

private:
    QTemporaryDir FEmpty;
    QString FBefore;
};

// A paint engine that keeps the texts drawn through it and draws nothing.
class TTextRecorderEngine : public QPaintEngine
{
public:
    TTextRecorderEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
    void drawLines(const QLineF*, int) override { }
    void drawLines(const QLine*, int) override { }
    void drawRects(const QRectF*, int) override { }
    void drawRects(const QRect*, int) override { }
    void drawEllipse(const QRectF&) override { }
    void drawPoints(const QPointF*, int) override { }
    void drawTextItem(const QPointF&, const QTextItem& AItem) override { Texts << AItem.text(); }
    Type type() const override { return QPaintEngine::User; }

    QStringList Texts;
};

// The device the recorder paints on: the widget's size at 96 dpi.
class TTextRecorder : public QPaintDevice
{
public:
    explicit TTextRecorder(const QSize& ASize)
        : FSize(ASize)
    {
    }
    QPaintEngine* paintEngine() const override { return &FEngine; }
    const QStringList& Texts() const { return FEngine.Texts; }

protected:
    int metric(PaintDeviceMetric AMetric) const override
    {
        switch (AMetric) {
        case PdmWidth:
            return FSize.width();
        case PdmHeight:
            return FSize.height();
        case PdmWidthMM:
            return FSize.width() * 254 / 960;
        case PdmHeightMM:
            return FSize.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize FSize;
    mutable TTextRecorderEngine FEngine;
};

// One text and where it was seen.
struct TSeenText
{
    QString Text;
    QString Where;
};

// A widget's place: the window's title, then the classes and object names
// down to the widget.
QString WidgetPlace(const QWidget* AWidget)
{
    QStringList parts;
    for (const QWidget* w = AWidget; w; w = w->parentWidget()) {
        QString part = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            part += u'#' + w->objectName();
        parts.prepend(part);
        if (w->isWindow()) {
            parts.prepend(u'[' + w->windowTitle() + u']');
            break;
        }
    }
    return parts.join(u'/');
}

// Collects the texts of the visible windows: what each visible widget
// paints (labels, buttons, headers, cells, painted bars and charts), the
// texts Qt does not paint until asked (window titles, placeholders, every
// tab's text, the actions of menus and their submenus, columns scrolled out
// of sight).
class TTextCollector
{
public:
    void CollectWindow(QWidget* AWindow)
    {
        if (!AWindow || !AWindow->isVisible())
            return;
        Add(AWindow->windowTitle(), WidgetPlace(AWindow) + QStringLiteral(" (title)"));
        CollectWidget(AWindow);
        for (QWidget* child : AWindow->findChildren<QWidget*>())
            if (child->isVisibleTo(AWindow) && !child->isWindow())
                CollectWidget(child);
        for (QMenu* menu : AWindow->findChildren<QMenu*>())
            CollectMenu(menu, WidgetPlace(AWindow));
    }
    void CollectMenu(QMenu* AMenu, const QString& AWhere)
    {
        if (!AMenu || FMenus.contains(AMenu))
            return;
        FMenus << AMenu;
        const QString where = AWhere + QStringLiteral(" menu ") + AMenu->title();
        Add(AMenu->title(), where);
        for (QAction* action : AMenu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            Add(action->text(), where);
            if (action->menu())
                CollectMenu(action->menu(), where);
        }
    }

    void Add(const QString& AText, const QString& AWhere)
    {
        QString text = AText;
        text.remove(u'&');
        if (!text.trimmed().isEmpty())
            Texts.push_back({ text, AWhere });
    }

    // How many texts were seen in a place whose name holds AWhere.
    qsizetype SeenIn(const QString& AWhere) const
    {
        return std::count_if(
            Texts.begin(), Texts.end(), [&](const TSeenText& AText) { return AText.Where.contains(AWhere); });
    }

    std::vector<TSeenText> Texts;

private:
    void CollectWidget(QWidget* AWidget)
    {
        const QString where = WidgetPlace(AWidget);
        if (!AWidget->size().isEmpty()) {
            TTextRecorder recorder(AWidget->size());
            QPainter painter(&recorder);
            AWidget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            painter.end();
            for (const QString& text : recorder.Texts())
                Add(text, where);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(AWidget))
            Add(edit->placeholderText(), where + QStringLiteral(" (placeholder)"));
        if (auto* tabs = qobject_cast<QTabBar*>(AWidget))
            for (int i = 0; i < tabs->count(); ++i)
                Add(tabs->tabText(i), where + QStringLiteral(" (tab)"));
        if (auto* box = qobject_cast<QGroupBox*>(AWidget))
            Add(box->title(), where);
        if (auto* view = qobject_cast<QAbstractItemView*>(AWidget); view && view->model()) {
            QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                Add(model->headerData(c, Qt::Horizontal).toString(), where + QStringLiteral(" (column)"));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(AWidget)) {
            Add(button->text(), where);
            for (QMenu* menu : button->findChildren<QMenu*>())
                CollectMenu(menu, where);
        }
        for (QAction* action : AWidget->actions())
            if (action->menu())
                CollectMenu(action->menu(), where);
    }

    QList<QMenu*> FMenus;
};

// What a text may hold of the other alphabet: the texts the test stored
// itself, the program's name (the window's title), and under Russian the
// words a Russian interface writes in Latin letters too: key names in
// shortcuts ("Ctrl+U", "F4"), "OK" on buttons, the format name "PDF" and "E-mail", the system's
// own Russian caption of the e-mail field.
QString WithoutAllowedWords(QString AText, const QStringList& AAllowed)
{
    for (const QString& word : AAllowed)
        AText.remove(word);
    static const QRegularExpression keys(QStringLiteral(
        R"(\b(Ctrl|Shift|Alt|Del|Ins|Esc|Enter|Tab|Home|End|PgUp|PgDn|Space|Backspace|F[0-9]{1,2}|[A-Z])\b)"));
    return AText.remove(QStringLiteral("E-mail"))
        .remove(QRegularExpression(QStringLiteral(R"(\bPDF\b)")))
        .remove(QCoreApplication::applicationName())
        .remove(QStringLiteral("Quorvin"))
        .remove(QRegularExpression(QStringLiteral(R"(\bOK\b)")))
        .remove(keys);
}

bool HasLatinLetter(const QString& AText)
{
    for (const QChar c : AText)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            return true;
    return false;
}

bool HasCyrillicLetter(const QString& AText)
{
    for (const QChar c : AText)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

struct TLanguageCase
{
    const char* Name;
    const char* Argument;
    bool English;
    // the records of the test, in the run's language
    const char* ClientName;
    const char* RoomName;
};

void PrintTo(const TLanguageCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Name;
}

class MainFormLanguageTest : public ::testing::TestWithParam<TLanguageCase>
{
protected:
    static void SetUpTestSuite() { ProgramStartup(); }

    void SetUp() override
    {
        ASSERT_TRUE(Work.isValid());
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        // no network time query from tests
        MainFormHooks().ActualizeClock = [] {};
        ResetAppSettings();
        FPreviousBox = SetMessageBoxService(&Box);
        // The program's own views, whatever another test left registered.
        ViewDescriptors().Clear();
        RegisterViews();
    }
    void TearDown() override
    {
        CloseUserSessionForms(true);
        if (Form) {
            Form->SetForceClose(true);
            Form->close();
        }
        Form.reset();
        Global.reset();
        FreeGlobalLog();
        SetMessageBoxService(FPreviousBox);
        ResetMainFormHooks();
        ResetMainFormPartsHooks();
        ResetAppSettings();
        UninstallQtTranslation();
        InitUILanguage(QStringList());
    }
    void Run(const QStringList& AArguments)
    {
        TGlobalParams params;
        params.Arguments = QStringList { QStringLiteral("WorkPath=") + Work.path() } + AArguments;
        InitUILanguage(params.Arguments);
        InstallQtTranslation();
        Global = std::make_unique<TGlobal>(std::move(params));
        Form = std::make_unique<TMainForm>();
        ASSERT_EQ(Form->Start(), -1);
        Form->resize(1280, 800);
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The texts of every visible window.
    void CollectVisible(TTextCollector& ACollector)
    {
        Settle();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !qobject_cast<QMenu*>(window))
                ACollector.CollectWindow(window);
    }
    // The card just opened: the visible window that is not the main one.
    static QWidget* OpenCard()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !qobject_cast<TMainForm*>(window) && !qobject_cast<QMenu*>(window))
                return window;
        return nullptr;
    }
    // The card of ARecord opened as the program opens it: the form, or the
    // form inside the window holding it.
    template <typename TTable> static TEditForm* OpenEditForm(TTable* ATable, const TID& ARecord)
    {
        EditFormExecuteOrActivate(ATable->EditFormExecute(), TEditFormParams::Create(ATable, ARecord));
        Settle();
        QWidget* window = OpenCard();
        if (!window)
            return nullptr;
        auto* card = qobject_cast<TEditForm*>(window);
        return card ? card : window->findChild<TEditForm*>();
    }

    // The language of the tests before, and dictionaries made in the case's
    // language only.
    TInterfaceLanguageRestorer LanguageBefore;
    // The program's views, whatever a test before left in the registry.
    TViewRegistryRestorer ViewsBefore;
    QTemporaryDir Work;
    std::unique_ptr<TGlobal> Global;
    std::unique_ptr<TMainForm> Form;

    // Answers every message box with its default and keeps its texts.
    class TSilentBox : public IMessageBoxService
    {
    public:
        int ShowMessageBox(const QString& AText, const QString& ACaption, unsigned) override
        {
            Texts << ACaption << AText;
            return IDOK;
        }
        QStringList Texts;
    } Box;

    // The program started in the case's language, with a client and an
    // order of the client.
    void StartWithRecords(TID& AClient, TID& AOrder)
    {
        ASSERT_NO_FATAL_FAILURE(Run({ QString::fromLatin1(GetParam().Argument) }));
        ASSERT_NE(Form->DataBase(), nullptr);
        ASSERT_NO_FATAL_FAILURE(AddRecords(AClient, AOrder));
    }
    TClientsTable* Clients() const
    {
        return static_cast<TClientsTable*>(Form->DataBase()->Table(&ClientsTableSlot));
    }
    TOrdersTable* Orders() const
    {
        return static_cast<TOrdersTable*>(Form->DataBase()->Table(&OrdersTableSlot));
    }

    // A client and an order of the client in room R1.
    void AddRecords(TID& AClient, TID& AOrder)
    {
        const TLanguageCase& c = GetParam();
        TQelDataBase* db = Form->DataBase();
        ASSERT_NE(db, nullptr);
        auto* clients = static_cast<TClientsTable*>(db->Table(&ClientsTableSlot));
        auto* orders = static_cast<TOrdersTable*>(db->Table(&OrdersTableSlot));
        auto* rooms = static_cast<TRoomsTable*>(db->Table(&RoomsTableSlot));
        ASSERT_TRUE(clients && orders && rooms);
        {
            TUpdateBracket update(rooms);
            rooms->AppendWithID(QStringLiteral("R1"));
            rooms->Name()->SetValue(QString::fromUtf8(c.RoomName));
            rooms->Post();
            update.End();
        }
        {
            TUpdateBracket update(clients);
            clients->Append();
            AClient = clients->Cur();
            clients->Name()->SetValue(QString::fromUtf8(c.ClientName));
            clients->Post();
            update.End();
        }
        {
            TUpdateBracket update(orders);
            orders->Append();
            AOrder = orders->Cur();
            orders->Key->SetValue(QStringLiteral("1001"));
            orders->DateFrom->SetValue(Date() - 1);
            orders->DateTo->SetValue(Date() + 3);
            orders->Locations->SetValue(TIDs { QStringLiteral("R1") });
            orders->Clients->SetValue(TIDs { AClient });
            orders->Post();
            update.End();
        }
    }

    // No text seen is in the other language than the interface's (names of
    // records and AAlsoAllowed aside).
    void ExpectOneLanguage(const TTextCollector& ACollector, const QStringList& AAlsoAllowed = {})
    {
        const TLanguageCase& c = GetParam();
        const QStringList allowed
            = QStringList { QString::fromUtf8(c.ClientName), QString::fromUtf8(c.RoomName) } + AAlsoAllowed;
        QStringList offending;
        QSet<QString> seen;
        for (const TSeenText& text : ACollector.Texts) {
            const QString rest = WithoutAllowedWords(text.Text, allowed);
            const bool wrong = c.English ? HasCyrillicLetter(rest) : HasLatinLetter(rest);
            const QString line = QStringLiteral("\"%1\" in %2").arg(text.Text, text.Where);
            if (wrong && !seen.contains(line)) {
                seen.insert(line);
                offending << line;
            }
        }
        EXPECT_TRUE(offending.isEmpty()) << offending.size() << " texts in the other language:\n"
                                         << offending.join(u'\n').toStdString();
    }

private:
    IMessageBoxService* FPreviousBox = nullptr;
};

TEST_P(MainFormLanguageTest, EveryVisibleTextIsInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    TOrdersTable* orders = Orders();

    TTextCollector collector;
    // The main window on each of its pinned pages, its menus, the status bar.
    TFacadeTabs* tabs = Form->Tabs();
    for (int i = 0; i < tabs->SheetCount(); ++i) {
        tabs->SetActiveSheet(tabs->Sheets(i));
        CollectVisible(collector);
    }
    // A new tab's page.
    Form->Parts()->Actions->acNewTab->trigger();
    CollectVisible(collector);
    // The client list.
    tabs->ShowTable(clients, client);
    CollectVisible(collector);
    // The client card.
    EditFormExecuteOrActivate(clients->EditFormExecute(), TEditFormParams::Create(clients, client));
    Settle();
    QPointer<QWidget> clientCard = OpenCard();
    ASSERT_FALSE(clientCard.isNull());
    CollectVisible(collector);
    const QString pictures = qEnvironmentVariable("QUORVIN_PICTURES");
    if (c.English && !pictures.isEmpty()) {
        QDir().mkpath(pictures);
        clientCard->grab().save(QDir(pictures).filePath(QStringLiteral("client-card-en.png")));
    }
    clientCard->close();
    CloseUserSessionForms(true);
    Settle();
    // The order card.
    EditFormExecuteOrActivate(orders->EditFormExecute(), TEditFormParams::Create(orders, order));
    Settle();
    QPointer<QWidget> orderCard = OpenCard();
    ASSERT_FALSE(orderCard.isNull());
    CollectVisible(collector);
    if (c.English && !pictures.isEmpty())
        orderCard->grab().save(QDir(pictures).filePath(QStringLiteral("order-card-en.png")));

    EXPECT_GT(collector.Texts.size(), 100u) << "the windows were not seen";
    ExpectOneLanguage(collector);
}

// The client picker, every tab of the client card (the history among them)
// and the journal's undo confirmation, the same way.
TEST_P(MainFormLanguageTest, PickerCardTabsAndUndoAreInTheLanguageOfTheInterface)
{
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    TTextCollector collector;

    // The picker of several clients with one chosen ("1 selected").
    TIDs chosen { client };
    bool pickerSeen = false;
    QTimer::singleShot(0, [&] {
        QWidget* picker = QApplication::activeModalWidget();
        if (!picker)
            return;
        pickerSeen = true;
        CollectVisible(collector);
        picker->close();
    });
    SelectRecordsFormExecute(clients->TableCaption(), clients, chosen, true);
    EXPECT_TRUE(pickerSeen);
    CloseUserSessionForms(true);
    Settle();

    // Every tab of the client card.
    TEditForm* card = OpenEditForm(clients, client);
    ASSERT_TRUE(card);
    QPointer<QWidget> window = card->window();
    EXPECT_GT(card->TabCount(), 1);
    for (int i = 0; i < card->TabCount(); ++i) {
        card->SetActiveTabIndex(i);
        CollectVisible(collector);
    }
    window->close();
    CloseUserSessionForms(true);
    Settle();

    // Undoing the journal's records asks first.
    auto* log = dynamic_cast<TLogTable*>(Form->DataBase()->Table(&LogTableSlot));
    ASSERT_TRUE(log);
    TIDs actions;
    log->ForEachRead([&] { actions.append(log->Cur()); });
    ASSERT_FALSE(actions.isEmpty());
    Box.Texts.clear();
    try {
        EXPECT_FALSE(TLogView::UndoActions(actions)) << "the question is answered No";
    } catch (const Exception& e) {
        collector.Add(e.Message(), QStringLiteral("undo error"));
    }
    for (const QString& text : Box.Texts)
        collector.Add(text, QStringLiteral("message box"));
    EXPECT_FALSE(Box.Texts.isEmpty()) << "no confirmation";

    ExpectOneLanguage(collector);
}

// The "..." menus of the client list and of the order card, and the file
// dialog the list's import opens (the program's own, Qt's words in it too).
TEST_P(MainFormLanguageTest, MoreMenusAndTheFileDialogAreInTheLanguageOfTheInterface)
{
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    TOrdersTable* orders = Orders();
    TTextCollector collector;
    const TEmptyCurrentFolder empty;
    ASSERT_TRUE(empty.IsValid());

    // The client list's "..." menu as it drops down.
    Form->Tabs()->ShowTable(clients, client);
    Settle();
    QMenu* listMore = nullptr;
    for (QMenu* menu : Form->findChildren<QMenu*>(QStringLiteral("pmMore")))
        if (menu->parentWidget() && menu->parentWidget()->isVisible())
            listMore = menu;
    ASSERT_NE(listMore, nullptr);
    listMore->popup(Form->mapToGlobal(QPoint(100, 100)));
    Settle();
    collector.CollectMenu(listMore, QStringLiteral("client list"));
    listMore->hide();
    QAction* import = listMore->findChild<QAction*>(QStringLiteral("acImport"));
    if (!import)
        for (QAction* action : listMore->actions())
            if (action->objectName() == QStringLiteral("acImport"))
                import = action;
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(import->isVisible() && import->isEnabled());

    // The import wizard, then the program's file dialog its first step
    // opens, each looked at once it is up; the dialog is cancelled, then
    // the wizard.
    bool importSeen = false;
    bool fileDialogSeen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            fileDialogSeen = true;
            CollectVisible(collector);
            dialog->reject();
        } else if (auto* wizard = qobject_cast<TImportForm*>(modal)) {
            if (importSeen) {
                if (fileDialogSeen) {
                    poll.stop();
                    wizard->reject();
                }
                return;
            }
            importSeen = true;
            CollectVisible(collector);
            // Clicked once this tick is over: the dialog runs its own loop.
            QTimer::singleShot(0, wizard->Wizard->NextButton(), &QPushButton::click);
        }
    });
    poll.start();
    import->trigger();
    poll.stop();
    EXPECT_TRUE(importSeen) << "no import wizard";
    EXPECT_TRUE(fileDialogSeen) << "no file dialog";
    CloseUserSessionForms(true);
    Settle();

    // The order card's "..." menu.
    TEditForm* card = OpenEditForm(orders, order);
    ASSERT_TRUE(card);
    QPointer<QWidget> window = card->window();
    QMenu* cardMore = card->RecordMoreMenu();
    ASSERT_NE(cardMore, nullptr);
    cardMore->popup(card->mapToGlobal(QPoint(50, 50)));
    Settle();
    collector.CollectMenu(cardMore, QStringLiteral("order card"));
    cardMore->hide();
    window->close();
    CloseUserSessionForms(true);
    Settle();

    // A file dialog's path, the user's folder and the formats' names are no
    // texts of the program.
    QStringList paths
        = empty.Path().split(u'/', Qt::SkipEmptyParts) + QDir::homePath().split(u'/', Qt::SkipEmptyParts);
    for (const QString& p : QStringList(paths))
        paths << p.toUpper();
    // The formats' names: "MS Excel", "*.xlsx", "*.xls", "*.csv".
    paths << QStringLiteral("MS Excel") << QStringLiteral("xlsx") << QStringLiteral("xls")
          << QStringLiteral("csv");
    EXPECT_GE(collector.SeenIn(QStringLiteral("client list menu")), 3);
    EXPECT_GE(collector.SeenIn(QStringLiteral("order card menu")), 1);
    EXPECT_GE(collector.SeenIn(QStringLiteral("TImportForm")), 5);
    EXPECT_GE(collector.SeenIn(QStringLiteral("QFileDialog")), 5);
    ExpectOneLanguage(collector, paths);
}

// The import wizard's records page, after a small file of clients is read,
// speaks the interface's language: its captions, the grid's column
// captions and its bar (the records' own values aside).
TEST_P(MainFormLanguageTest, TheImportRecordsPageIsInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Run({ QString::fromLatin1(c.Argument) }));
    ASSERT_NE(Form->DataBase(), nullptr);
    TClientsTable* clients = Clients();
    ASSERT_NE(clients, nullptr);
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString file = files.filePath(QStringLiteral("clients.csv"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write((clients->Name()->Caption() + QStringLiteral("\r\n") + QString::fromUtf8(c.ClientName)
            + QStringLiteral("\r\n"))
                      .toUtf8());
    }
    TTextCollector collector;
    auto wizardOpen = std::make_unique<TImportForm>(TImportFormParams::Create(clients));
    TImportForm* wizard = wizardOpen.get();
    wizard->resize(900, 600);
    wizard->show();
    Settle();
    // The first step's file dialog is the program's own: it is answered
    // with the file once it is up.
    QTimer poll;
    poll.setInterval(20);
    bool fileDialogSeen = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible()) {
            fileDialogSeen = true;
            poll.stop();
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    poll.start();
    wizard->Wizard->NextButton()->click();
    poll.stop();
    ASSERT_TRUE(fileDialogSeen) << "no file dialog";
    ASSERT_EQ(wizard->Wizard->ActivePage(), wizard->wpFileContent) << Box.Texts.join(u'\n').toStdString();
    wizard->Wizard->NextButton()->click();
    ASSERT_EQ(wizard->Wizard->ActivePage(), wizard->wpRecords) << Box.Texts.join(u'\n').toStdString();
    CollectVisible(collector);
    wizardOpen.reset();
    Settle();

    EXPECT_GE(collector.SeenIn(QStringLiteral("TImportForm")), 5);
    EXPECT_TRUE(std::any_of(collector.Texts.begin(), collector.Texts.end(), [&](const TSeenText& AText) {
        return AText.Text.contains(QString::fromUtf8(c.ClientName));
    })) << "the record read is shown";
    ExpectOneLanguage(collector);
}

} // namespace

// ---------------------------------------------------------------------------
// The dialogs of the client list's commands and of the client card's photo:
// fill by value (each mode's rows), the delete dialog and its window of the
// records that refer to the client, the archive dialog, the question before
// converting to companies, the picker of the record to merge into, the
// photo's file dialog (its file type) and the filter popup of a text
// column, with the tool tips of their controls.

#include "card/unFillByValueForm.h"
#include "card/unFillByValueSubForm.h"
#include "card/unImageSubForm.h"
#include "lists/unDeleteRecordForm.h"
#include "lists/unFilterPopupForm.h"
#include "lists/unToArchiveForm.h"

#include <functional>

namespace {

// Defined with the tests that follow.
TGridSubForm* VisibleGridOf(QWidget* AWindow, TQelTable* ATable);
void CollectEverything(TTextCollector& ACollector);
bool SeeModal(const std::function<void()>& AOpen, const std::function<void(QWidget*)>& ASee);

// The texts of every visible window with tool tips, and every item of the
// combo boxes of AWindow (a closed one paints only its current item).
void CollectWithItems(TTextCollector& ACollector, QWidget* AWindow)
{
    CollectEverything(ACollector);
    for (QComboBox* box : AWindow->findChildren<QComboBox*>())
        if (box->isVisibleTo(AWindow))
            for (int i = 0; i < box->count(); ++i)
                ACollector.Add(box->itemText(i), WidgetPlace(box) + QStringLiteral(" (item)"));
}

TEST_P(MainFormLanguageTest, ListCommandDialogsAndTheFilterPopupAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    const QString otherName = c.English ? QStringLiteral("Mary Smith") : QStringLiteral("Мария Смирнова");
    TID other;
    {
        TUpdateBracket update(clients);
        clients->Append();
        other = clients->Cur();
        clients->Name()->SetValue(otherName);
        clients->Post();
        update.End();
    }
    const TEmptyCurrentFolder empty;
    ASSERT_TRUE(empty.IsValid());
    Form->Tabs()->ShowTable(clients, client);
    Settle();
    TGridSubForm* grid = VisibleGridOf(Form.get(), clients);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->AllNodes().size() == 2; }, 30000));
    TGridCommands* commands = grid->GridCommands();
    TTextCollector collector;
    // How many texts a step added.
    qsizetype counted = 0;
    const auto added
        = [&] { return collector.Texts.size() - std::exchange(counted, collector.Texts.size()); };

    // Fill by value on the name column, each mode with its rows.
    grid->SetSelectedIDs({ client });
    commands->ColumnHeaderPopup(grid->FieldToColumn(clients->Name()), QPoint(), false);
    ASSERT_TRUE(commands->miFillByValue->isEnabled());
    EXPECT_TRUE(SeeModal([&] { commands->miFillByValue->trigger(); },
        [&](QWidget* ADialog) {
            auto* fill = dynamic_cast<TFillByValueForm*>(ADialog);
            ASSERT_NE(fill, nullptr);
            for (TFillByValueFillMode mode : { fbvfmReplace, fbvfmCopyFromField, fbvfmReplaceSubStr }) {
                fill->SubForm->SetMode(mode);
                CollectWithItems(collector, fill);
            }
        }));
    EXPECT_GE(added(), 20) << "fill by value";

    // The delete dialog, then the records that refer to the client.
    bool linksSeen = false;
    EXPECT_TRUE(SeeModal(
        [&] {
            bool deleteReal = false;
            TDateTime actualTo = 0;
            DeleteRecordFormExecute(clients, { client }, deleteReal, actualTo);
        },
        [&](QWidget* ADialog) {
            auto* form = dynamic_cast<TDeleteRecordForm*>(ADialog);
            ASSERT_NE(form, nullptr);
            CollectEverything(collector);
            linksSeen = SeeModal([&] { form->FindLinks(); },
                [&](QWidget* ALinks) {
                    EXPECT_NE(qobject_cast<TGridForm*>(ALinks), nullptr);
                    CollectEverything(collector);
                });
        }));
    EXPECT_TRUE(linksSeen) << "no window of the referring records";
    EXPECT_GE(added(), 10) << "delete";

    // The archive dialog.
    EXPECT_TRUE(SeeModal([&] { commands->Archive(); },
        [&](QWidget* ADialog) {
            EXPECT_NE(dynamic_cast<TToArchiveForm*>(ADialog), nullptr);
            CollectEverything(collector);
        }));
    EXPECT_GE(added(), 5) << "archive";

    // The question before converting to companies, answered No.
    QAction* convert = nullptr;
    const QString convertText
        = GetLocalizedString({ u"Convert to Company...", u"Преобразовать в организацию..." });
    commands->pmMore->popup(Form->mapToGlobal(QPoint(100, 100)));
    Settle();
    QStringList menuTexts;
    for (QAction* action : commands->pmMore->actions()) {
        menuTexts << action->text();
        if (action->text().remove(u'&').startsWith(convertText))
            convert = action;
    }
    commands->pmMore->hide();
    ASSERT_NE(convert, nullptr) << menuTexts.join(u'|').toStdString();
    Box.Texts.clear();
    convert->trigger();
    ASSERT_EQ(Box.Texts.size(), 2) << "no question";
    for (const QString& text : Box.Texts)
        collector.Add(text, QStringLiteral("convert question"));
    counted = collector.Texts.size();

    // The picker of the record the selected ones are merged into.
    grid->SetSelectedIDs({ client, other });
    EXPECT_TRUE(SeeModal([&] { commands->UniteSelectedRecords(); },
        [&](QWidget* ADialog) {
            EXPECT_NE(qobject_cast<TGridForm*>(ADialog), nullptr);
            CollectEverything(collector);
        }));
    EXPECT_GE(added(), 5) << "merge picker";

    // The filter popup of the first text column that has one, dropped
    // below its header button.
    QHeaderView* header = grid->Header();
    int logical = -1;
    for (int i = 0; i < grid->ColumnCount() && logical < 0; ++i) {
        TGridColumn* column = grid->Columns(i);
        if (column->Visible && !column->Fixed && header->sectionSize(i) > 40
            && grid->ColumnHeaderFilterAllowed(column)
            && dynamic_cast<TQelStringField*>(TGridSubForm::ResolvedField(column->Field()))
            && header->sectionViewportPosition(i) + header->sectionSize(i) <= header->viewport()->width())
            logical = i;
    }
    ASSERT_GE(logical, 0) << "no text column with a filter";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) - 10,
            header->height() / 2));
    QPointer<TFilterPopupForm> popup = qobject_cast<TFilterPopupForm*>(grid->FilterPopupForm());
    ASSERT_FALSE(popup.isNull()) << "no filter popup";
    EXPECT_TRUE(popup->pnTextOptions->isVisible());
    CollectEverything(collector);
    popup->close();
    Settle();
    EXPECT_GE(added(), 5) << "filter popup";

    // The photo's file dialog in the client card.
    TEditForm* card = OpenEditForm(clients, client);
    ASSERT_TRUE(card);
    TImageSubForm* photo = nullptr;
    for (QWidget* child : card->window()->findChildren<QWidget*>())
        if (auto* image = dynamic_cast<TImageSubForm*>(child))
            photo = image;
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(SeeModal([&] { photo->OpenClick(); },
        [&](QWidget* ADialog) {
            EXPECT_NE(qobject_cast<QFileDialog*>(ADialog), nullptr);
            CollectWithItems(collector, ADialog);
        }));
    card->window()->close();
    CloseUserSessionForms(true);
    Settle();
    EXPECT_GE(added(), 10) << "file dialog";

    // The folders' paths and the picture formats are no texts of the program.
    QStringList allowed = QStringList { otherName, QStringLiteral("jpeg"), QStringLiteral("jfif"),
        QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpe"), QStringLiteral("png") }
        + empty.Path().split(u'/', Qt::SkipEmptyParts) + QDir::homePath().split(u'/', Qt::SkipEmptyParts);
    ExpectOneLanguage(collector, allowed);
}

INSTANTIATE_TEST_SUITE_P(Languages, MainFormLanguageTest,
    ::testing::Values(TLanguageCase { "Russian", "Language=RUS", false, "Петров Пётр", "Номер 101" },
        TLanguageCase { "English", "Language=ENU", true, "Peter Peters", "Room 101" }),
    [](const ::testing::TestParamInfo<TLanguageCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace

// ---------------------------------------------------------------------------
// Printing a list and the file dialog: the print selection dialog with its
// "..." menu and the print settings it opens, the message that names a
// document no program showed, the file dialog over a folder of files, and
// the names the print selection dialog gives the columns. With
// QUORVIN_PICTURES set, the English run saves the two print dialogs there as
// print-selection-en.png and print-settings-en.png.

namespace {

// The grid of ATable's list shown in AWindow.
TGridSubForm* VisibleGridOf(QWidget* AWindow, TQelTable* ATable)
{
    for (QWidget* child : AWindow->findChildren<QWidget*>())
        if (auto* grid = dynamic_cast<TGridSubForm*>(child);
            grid && grid->Table() == ATable && grid->isVisible())
            return grid;
    return nullptr;
}

// The parts of a path, as words a test allows in a text.
QStringList PathWords(const QString& APath)
{
    return APath.split(u'/', Qt::SkipEmptyParts);
}

// The words of a text: runs of letters and digits.
QStringList Words(const QString& AText)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return AText.split(nonWord, Qt::SkipEmptyParts);
}

// The texts AView paints for every row, scrolled into sight page by page.
QStringList PaintedRows(QAbstractItemView* AView)
{
    QStringList texts;
    QAbstractItemModel* model = AView->model();
    QWidget* viewport = AView->viewport();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!viewport->rect().contains(AView->visualRect(index))) {
            AView->scrollTo(index, QAbstractItemView::PositionAtTop);
            QCoreApplication::processEvents();
        } else if (row > 0) {
            continue;
        }
        TTextRecorder recorder(viewport->size());
        QPainter painter(&recorder);
        viewport->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        painter.end();
        texts << recorder.Texts();
    }
    return texts;
}

// Printing the client list: the print selection dialog, its "..." menu and
// the print settings its menu opens; then the message that names a saved
// document no program could show, as the office's writers show it.
TEST_P(MainFormLanguageTest, PrintDialogsAndTheNoProgramMessageAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    Form->Tabs()->ShowTable(clients, client);
    Settle();
    TGridSubForm* grid = VisibleGridOf(Form.get(), clients);
    ASSERT_NE(grid, nullptr);
    // The list is filled on a deferred call: printing an empty one asks first.
    ASSERT_TRUE(QTest::qWaitFor([grid] { return !grid->AllNodes().empty(); }, 30000));
    ASSERT_TRUE(grid->GridCommands()->acPrint->isEnabled());

    TTextCollector collector;
    // The names of programs and of the print font are no texts of the
    // program.
    QStringList allowed { QStringLiteral("Libre/Open Writer"), QStringLiteral("Libre/Open Calc"),
        QStringLiteral("LibreOffice"), QStringLiteral("OpenOffice"), QStringLiteral("MS Office"),
        QStringLiteral("MS Word"), QStringLiteral("MS Excel") };
    const QString pictures = qEnvironmentVariable("QUORVIN_PICTURES");
    // Each dialog is looked at once it is up: the selection, which then
    // opens the settings from its menu; the settings are closed, then the
    // selection is cancelled.
    bool selectionSeen = false;
    bool settingsSeen = false;
    bool timedOut = false;
    QStringList painted;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (deadline.hasExpired()) {
            // Whatever is still up is closed, one dialog a tick, down to
            // the print command; the checks below then fail.
            timedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else if (modal)
                modal->close();
            else
                poll.stop();
            return;
        }
        if (!modal || !modal->isVisible())
            return;
        if (auto* settings = qobject_cast<TSettingsForm*>(modal)) {
            settingsSeen = true;
            allowed << settings->cbxPrintFontName->currentText();
            CollectVisible(collector);
            if (c.English && !pictures.isEmpty()) {
                QDir().mkpath(pictures);
                settings->grab().save(QDir(pictures).filePath(QStringLiteral("print-settings-en.png")));
            }
            settings->reject();
        } else if (auto* selection = qobject_cast<TItemsPrintForm*>(modal)) {
            if (selectionSeen) {
                if (settingsSeen) {
                    poll.stop();
                    selection->btCancel->click();
                }
                return;
            }
            selectionSeen = true;
            selection->pmMore->popup(selection->mapToGlobal(QPoint(20, 20)));
            Settle();
            collector.CollectMenu(selection->pmMore, QStringLiteral("print selection"));
            selection->pmMore->hide();
            CollectVisible(collector);
            if (c.English && !pictures.isEmpty()) {
                QDir().mkpath(pictures);
                selection->grab().save(QDir(pictures).filePath(QStringLiteral("print-selection-en.png")));
            }
            // Every column offered, as it is painted in its row.
            painted = PaintedRows(selection->GridSubForm()->TreeList);
            for (const QString& text : painted)
                collector.Add(text, QStringLiteral("print column"));
            // Triggered once this tick is over: the settings run their own loop.
            QTimer::singleShot(0, selection->miPrintSettings, &QAction::trigger);
        }
    });
    poll.start();
    grid->GridCommands()->acPrint->trigger();
    poll.stop();
    EXPECT_TRUE(selectionSeen) << "no print selection dialog " << Box.Texts.join(u'\n').toStdString();
    EXPECT_TRUE(settingsSeen) << "no print settings";
    EXPECT_FALSE(timedOut) << "the print dialogs were still up after a minute";
    // Each column's name is painted whole: wrapped at words, never cut.
    const QString ellipsis(QChar(0x2026));
    for (const QString& text : painted)
        EXPECT_FALSE(text.contains(ellipsis) || text.contains(QStringLiteral("..."))) << text.toStdString();

    // The message of a document no program showed, as the writers show it.
    const QString saved = QDir(Work.path()).filePath(QStringLiteral("Document1.odt"));
    Box.Texts.clear();
    ShowException(Exception(DocumentNotShownText(saved)));
    ASSERT_FALSE(Box.Texts.isEmpty());
    EXPECT_TRUE(Box.Texts.last().contains(u'"' + saved + u'"')) << Box.Texts.last().toStdString();
    for (const QString& text : Box.Texts)
        collector.Add(text, QStringLiteral("no-program message"));

    EXPECT_EQ(collector.SeenIn(QStringLiteral("print selection")), 5);
    EXPECT_GE(collector.SeenIn(QStringLiteral("TItemsPrintForm")), 5);
    EXPECT_GE(collector.SeenIn(QStringLiteral("TSettingsForm")), 20);
    EXPECT_GE(collector.SeenIn(QStringLiteral("print column")), 100);
    ExpectOneLanguage(collector, allowed + PathWords(saved));
}

// The program's file dialog over a folder of files of three sizes (bytes,
// KiB, MiB), modified in three months (December among them), and a folder:
// Qt's own words, the sizes, the dates and the types in the interface's
// language.
TEST_P(MainFormLanguageTest, TheFileDialogListsSizesDatesAndTypesInTheLanguageOfTheInterface)
{
    ASSERT_NO_FATAL_FAILURE(Run({ QString::fromLatin1(GetParam().Argument) }));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct TFileCase
    {
        const char* Name;
        qint64 Size;
        QDate Modified;
    };
    const TFileCase files[] = { { "1.txt", 10, QDate(2023, 12, 5) }, { "2.pdf", 3000, QDate(2024, 3, 14) },
        { "3.png", 2 * 1024 * 1024 + 100000, QDate(2024, 10, 1) } };
    // The folder's path, the user's and the files' names are no texts of
    // the program, nor the format in the name of a type.
    QStringList allowed = PathWords(folder.path()) + PathWords(QDir::homePath());
    for (const TFileCase& file : files) {
        QFile out(folder.filePath(QString::fromLatin1(file.Name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(file.Size));
        ASSERT_TRUE(
            out.setFileTime(QDateTime(file.Modified, QTime(10, 30)), QFileDevice::FileModificationTime));
        allowed << QString::fromLatin1(file.Name);
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("4")));
    allowed << QStringLiteral("PNG");
    const int entries = int(std::size(files)) + 1;

    TTextCollector collector;
    bool dialogSeen = false;
    bool listed = false;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        dialogSeen = true;
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view || !view->model())
            return;
        // The folder is read on a thread of Qt's: its rows come later.
        QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        listed = model->rowCount(root) >= entries;
        if (!listed && !deadline.hasExpired())
            return;
        poll.stop();
        // Wide enough for every text to show whole.
        dialog->resize(1200, 600);
        view->header()->resizeSections(QHeaderView::ResizeToContents);
        CollectVisible(collector);
        for (int row = 0; row < model->rowCount(root); ++row)
            for (int column = 0; column < model->columnCount(root); ++column)
                collector.Add(model->index(row, column, root).data().toString(), QStringLiteral("file list"));
        dialog->reject();
    });
    poll.start();
    TOpenSaveDialog open;
    open.FileName = folder.filePath(QStringLiteral("1.txt"));
    EXPECT_FALSE(open.ExecuteOpen());
    poll.stop();
    ASSERT_TRUE(dialogSeen) << "no file dialog";
    EXPECT_TRUE(listed) << "the folder's files were not listed";
    // Name, size, type and date of each file; name, type and date of the folder.
    EXPECT_EQ(collector.SeenIn(QStringLiteral("file list")), entries * 4 - 1);
    ExpectOneLanguage(collector, allowed);
}

// The names the print selection dialog gives the columns of every table:
// each one once, made of whole words of the table's captions and
// descriptions (or their translations), never of a field's internal name;
// in the interface's language for the lists of clients and orders, whose
// columns all get a name of their own, without a number.
TEST_P(MainFormLanguageTest, PrintColumnNamesAreWholeWordsOfCaptionsAndUnique)
{
    ASSERT_NO_FATAL_FAILURE(Run({ QString::fromLatin1(GetParam().Argument) }));
    const TLanguageCase& c = GetParam();
    TQelDataBase* db = Form->DataBase();
    ASSERT_NE(db, nullptr);
    TTextCollector collector;
    QStringList faults;
    QHash<QString, QString> clientNames;
    static const QRegularExpression numbered(QStringLiteral(" [0-9]+$"));
    static const QRegularExpression phraseEnd(QStringLiteral("[.:]"));
    for (int t = 0; t < db->TableCount(); ++t) {
        TQelTable* table = db->Tables(t);
        // The printable fields, as a list offers them to a user with every
        // right; the words of the table's texts.
        std::vector<TQelField*> fields;
        QSet<QString> words;
        for (int i = 0; i < table->FieldCount(); ++i) {
            TQelField* field = table->Fields(i);
            if (field->Active() && !field->HasOption(foHidden) && !field->HasOption(foLowLevel))
                fields.push_back(field);
            QStringList texts { field->Caption(), field->Description(),
                field->CustomMacroDescriptionsPath() };
            for (const QString& phrase : field->Description().split(phraseEnd))
                texts << LocalizeRussianText(phrase.trimmed());
            texts << LocalizeRussianText(field->CustomMacroDescriptionsPath());
            for (const QString& text : texts)
                for (const QString& word : Words(text))
                    words.insert(word.toLower());
        }
        const QStringList names = GridPrintFieldCaptions(fields);
        const QSet<QString> unique(names.begin(), names.end());
        if (unique.size() != names.size())
            faults << table->TableName() + QStringLiteral(": repeated names: ") + names.join(u'|');
        const bool listed = table == Clients() || table == Orders();
        for (size_t i = 0; i < fields.size(); ++i) {
            const QString& name = names[qsizetype(i)];
            const QString where = table->TableName() + u'.' + fields[i]->FieldName();
            for (const QString& word : Words(name)) {
                const QString lower = word.toLower();
                const bool number = word.toInt() > 0 && name.endsWith(u' ' + word);
                if (!words.contains(lower) && !number)
                    faults << where + QStringLiteral(": \"") + name + QStringLiteral("\" has \"") + word
                            + u'"';
            }
            if (name.contains(QStringLiteral("...")) || name.contains(QChar(0x2026)))
                faults << where + QStringLiteral(": cut \"") + name + u'"';
            if (table == Clients())
                clientNames.insert(fields[i]->FieldName(), name);
            if (listed) {
                if (name.contains(numbered))
                    faults << where + QStringLiteral(": numbered \"") + name + u'"';
                collector.Add(name, where);
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_GT(collector.Texts.size(), 400u);
    // What tells the repeated captions of the client list apart.
    const struct
    {
        const char* Field;
        const char* Russian;
        const char* English;
    } expected[] = {
        { "Gender", "Пол", "Gender" },
        { "Gender1", "Пол одной буквой", "Gender in one letter" },
        { "Name2", "Имя человека", "Name (First name)" },
        { "PassportFrom", "Дата выдачи (Документ, удостоверяющий личность)",
            "Date of issue (Identity document)" },
        { "PatentFrom", "Дата выдачи (Патент)", "Date of issue (Work patent)" },
        { "VisitDocFromWD", "Дата выдачи: день недели (Документ, подтверждающий право пребывания в стране)",
            "Date of issue: week day (Residence document)" },
        { "GuardianID_Gender1", "Законный представитель: Пол одной буквой",
            "Legal guardian: Gender in one letter" },
    };
    for (const auto& e : expected)
        EXPECT_EQ(clientNames.value(QString::fromLatin1(e.Field)),
            QString::fromUtf8(c.English ? e.English : e.Russian))
            << e.Field;
    ExpectOneLanguage(collector);
}

} // namespace

// ---------------------------------------------------------------------------
// The booking chart (empty, then with a bar chosen), the phones dialog, the
// company card, the pickers of rooms and document types, What's New and the
// journal, each with the tool tips of its controls. With QUORVIN_PICTURES
// set, the English run saves What's New there as whats-new-en.png.

#include "bookings/unMatrixSubForm.h"
#include "bookings/unOrderForm.h"
#include "bookings/unOrderMatrixSubForm.h"
#include "bookings/unPersonForm.h"
#include "card/unFieldAdditsForm.h"
#include "shell/unMainStatusBar.h"
#include "shell/unWhatsNewSheetSubForm.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <functional>

namespace {

// The tool tips of the window's visible controls.
void CollectToolTips(TTextCollector& ACollector, QWidget* AWindow)
{
    if (!AWindow || !AWindow->isVisible())
        return;
    for (QWidget* child : AWindow->findChildren<QWidget*>())
        if (child->isVisibleTo(AWindow))
            ACollector.Add(child->toolTip(), WidgetPlace(child) + QStringLiteral(" (tool tip)"));
}

// The texts and tool tips of every visible window.
void CollectEverything(TTextCollector& ACollector)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !qobject_cast<QMenu*>(window)) {
            ACollector.CollectWindow(window);
            CollectToolTips(ACollector, window);
        }
}

// Runs AOpen, which shows a modal window and waits in it; the window is
// looked at (ASee) once it is up, then closed. False when none came up.
bool SeeModal(const std::function<void()>& AOpen, const std::function<void(QWidget*)>& ASee)
{
    QWidget* before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (seen || !modal || modal == before || !modal->isVisible())
            return;
        seen = true;
        poll.stop();
        ASee(modal);
        modal->close();
    });
    poll.start();
    AOpen();
    poll.stop();
    return seen;
}

// The chart page of the main window, made the active page.
TMatrixSubForm* ShowChart(TFacadeTabs* ATabs)
{
    for (int i = 0; i < ATabs->SheetCount(); ++i)
        if (auto* chart = qobject_cast<TMatrixSubForm*>(ATabs->Sheets(i)->Page())) {
            ATabs->SetActiveSheet(ATabs->Sheets(i));
            return chart;
        }
    return nullptr;
}

TEST_P(MainFormLanguageTest, TheChartItsStatusAndABarsHintAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Run({ QString::fromLatin1(c.Argument) }));
    TTextCollector collector;

    // The empty chart offers to add rooms.
    TMatrixSubForm* chart = ShowChart(Form->Tabs());
    ASSERT_NE(chart, nullptr);
    CollectEverything(collector);
    ASSERT_NE(chart->Form()->CreateRowsLink(), nullptr);
    EXPECT_TRUE(chart->Form()->CreateRowsLink()->isVisible());
    EXPECT_GT(collector.SeenIn(QStringLiteral("TMatrixSubForm")), 0);

    // A room and an order: the order's bar chosen, the status bar names it,
    // the bar's hint describes it.
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(AddRecords(client, order));
    // the chart refills itself a moment after the changes
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chart->DeferredMatrixFills() > 0 && chart->DeferredLayerFills() > 0; }, 60000));
    chart->Matrix()->GoToOrder(order);
    auto* bar = dynamic_cast<TOrderLayer*>(chart->Matrix()->Layers()->Selected());
    ASSERT_NE(bar, nullptr);
    const QString hint = bar->Hint();
    EXPECT_TRUE(hint.contains(QStringLiteral(" 1001 "))) << hint.toStdString();
    collector.Add(hint, QStringLiteral("bar's hint"));
    const QString status = Form->Parts()->StatusBar->PanelText(0);
    EXPECT_TRUE(status.endsWith(QStringLiteral(" 1001"))) << status.toStdString();
    CollectEverything(collector);
    EXPECT_GT(collector.SeenIn(QStringLiteral("TMainStatusBar")), 0);
    ExpectOneLanguage(collector);
}

TEST_P(MainFormLanguageTest, PhonesCompanyCardAndThePickersAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TClientsTable* clients = Clients();
    TTextCollector collector;

    // The phones dialog of the guest card, then its document types.
    TEditForm* card = OpenEditForm(clients, client);
    ASSERT_TRUE(card);
    auto* person = qobject_cast<TPersonForm*>(card->SatelliteForm());
    ASSERT_NE(person, nullptr);
    EXPECT_TRUE(SeeModal([&] { person->PhoneButtonClick(); },
        [&](QWidget* ADialog) {
            EXPECT_NE(qobject_cast<TFieldAdditsForm*>(ADialog), nullptr);
            CollectEverything(collector);
        }));
    EXPECT_GE(collector.SeenIn(QStringLiteral("TFieldAdditsForm")), 5);
    EXPECT_TRUE(
        SeeModal([&] { person->DocumentButtonClick(); }, [&](QWidget*) { CollectEverything(collector); }));
    card->window()->close();
    CloseUserSessionForms(true);
    Settle();

    // The company card, every tab.
    const QString companyName = c.English ? QStringLiteral("Daisy Ltd") : QStringLiteral("ООО Ромашка");
    TID company;
    {
        TUpdateBracket update(clients);
        clients->Append();
        company = clients->Cur();
        clients->IsCompany->SetValue(true);
        clients->Name()->SetValue(companyName);
        clients->Post();
        update.End();
    }
    card = OpenEditForm(clients, company);
    ASSERT_TRUE(card);
    auto* companyForm = qobject_cast<TPersonForm*>(card->SatelliteForm());
    ASSERT_NE(companyForm, nullptr);
    EXPECT_TRUE(companyForm->IsCompany());
    for (int i = 0; i < card->TabCount(); ++i) {
        card->SetActiveTabIndex(i);
        CollectEverything(collector);
    }
    card->window()->close();
    CloseUserSessionForms(true);
    Settle();

    // The room picker of the order card.
    card = OpenEditForm(Orders(), order);
    ASSERT_TRUE(card);
    auto* orderForm = qobject_cast<TOrderForm*>(card->SatelliteForm());
    ASSERT_NE(orderForm, nullptr);
    EXPECT_TRUE(
        SeeModal([&] { orderForm->btLocations->click(); }, [&](QWidget*) { CollectEverything(collector); }));
    card->window()->close();
    CloseUserSessionForms(true);
    Settle();

    // the website field's placeholder is a scheme, the same in both languages
    ExpectOneLanguage(collector, { companyName, QStringLiteral("https://") });
}

TEST_P(MainFormLanguageTest, WhatsNewAndTheJournalAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TTextCollector collector;

    // What's New in a tab of its own.
    Form->Parts()->Actions->acWhatsNew->trigger();
    auto* whatsNew = qobject_cast<TWhatsNewSheetSubForm*>(Form->Tabs()->WhatsNewPage());
    ASSERT_NE(whatsNew, nullptr);
    CollectEverything(collector);
    EXPECT_TRUE(whatsNew->rv1->toPlainText().startsWith(c.English ? u"Version " : u"Версия "))
        << whatsNew->rv1->toPlainText().left(40).toStdString();
    const QString pictures = qEnvironmentVariable("QUORVIN_PICTURES");
    if (c.English && !pictures.isEmpty()) {
        QDir().mkpath(pictures);
        Form->grab().save(QDir(pictures).filePath(QStringLiteral("whats-new-en.png")));
    }

    // A second order, deleted: the journal keeps its name.
    TOrdersTable* orders = Orders();
    TID deleted;
    {
        TUpdateBracket update(orders);
        orders->Append();
        deleted = orders->Cur();
        orders->Key->SetValue(QStringLiteral("1002"));
        orders->DateFrom->SetValue(Date() + 5);
        orders->DateTo->SetValue(Date() + 7);
        orders->Locations->SetValue(TIDs { QStringLiteral("R1") });
        orders->Post();
        orders->Locate(deleted);
        orders->Delete();
        update.End();
    }

    // The journal's list, then the journal card of each action on the two
    // orders.
    auto* log = dynamic_cast<TLogTable*>(Form->DataBase()->Table(&LogTableSlot));
    ASSERT_TRUE(log);
    TIDs actions;
    log->ForEachRead([&] {
        const TID target = log->ChangedRecord->Value();
        if (target == order || target == deleted)
            actions.append(log->Cur());
    });
    ASSERT_GE(actions.size(), 3) << "adding two orders and deleting one";
    Form->Tabs()->ShowTable(log, actions.first());
    CollectEverything(collector);
    bool deletedNameSeen = false;
    for (const TID& action : actions) {
        log->EditFormExecute()(TEditFormParams::Create(log, action));
        Settle();
        QWidget* journalCard = OpenCard();
        ASSERT_NE(journalCard, nullptr);
        CollectEverything(collector);
        for (QPlainTextEdit* memo : journalCard->findChildren<QPlainTextEdit*>()) {
            collector.Add(memo->toPlainText(), WidgetPlace(memo) + QStringLiteral(" (text)"));
            deletedNameSeen = deletedNameSeen || memo->toPlainText().contains(QStringLiteral(" 1002 "));
        }
        journalCard->close();
        CloseUserSessionForms(true);
        Settle();
    }
    EXPECT_TRUE(deletedNameSeen) << "the deleted order's name in its journal card";
    // the Russian history names the system the program runs on
    ExpectOneLanguage(collector, { QStringLiteral("Linux") });
}

// The journal's list paints every action's time whole at the columns'
// first widths, the action's image beside it, outside the service mode and
// in it.
TEST_P(MainFormLanguageTest, TheJournalShowsEveryTimeWhole)
{
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    auto* log = dynamic_cast<TLogTable*>(Form->DataBase()->Table(&LogTableSlot));
    ASSERT_TRUE(log);
    TID last;
    log->ForEachRead([&] { last = log->Cur(); });
    ASSERT_FALSE(last.isEmpty());
    Form->show();
    for (const bool serviceMode : { false, true }) {
        SCOPED_TRACE(serviceMode ? "service mode" : "usual mode");
        if (serviceMode)
            Form->Parts()->Actions->acLowLevel->trigger();
        ASSERT_EQ(ApplicationSession()->LowLevelMode(), serviceMode);
        Form->Tabs()->ShowTable(log, last);
        Settle();
        TGridSubForm* grid = VisibleGridOf(Form.get(), log);
        ASSERT_NE(grid, nullptr);
        QTreeView* view = grid->TreeList;
        const int timeColumn = grid->ColumnIndex(grid->FieldToColumn(log->CreateDateTime()->Time()));
        ASSERT_GE(timeColumn, 0);
        ASSERT_FALSE(view->isColumnHidden(timeColumn));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() > 0; }, 60000));
        // The image of the action stands in the time's cell (in the service
        // mode the archive flag comes first and takes it).
        const QModelIndex first = view->model()->index(0, timeColumn);
        EXPECT_EQ(first.data(Qt::DecorationRole).value<QPixmap>().isNull(), serviceMode);
        view->scrollTo(first);
        QCoreApplication::processEvents();
        TTextRecorder recorder(view->viewport()->size());
        QPainter painter(&recorder);
        view->viewport()->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        painter.end();
        const QStringList painted = recorder.Texts();
        int times = 0;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, timeColumn);
            if (!view->viewport()->rect().contains(view->visualRect(index)))
                continue;
            const QString time = index.data().toString();
            ASSERT_EQ(time.size(), 8) << time.toStdString();
            EXPECT_TRUE(painted.contains(time))
                << time.toStdString() << " painted as " << painted.join(QStringLiteral(" | ")).toStdString();
            ++times;
        }
        EXPECT_GT(times, 0);
        // No time cut short ("15:…").
        static const QRegularExpression cutTime(QStringLiteral("^\\d\\d:.*\u2026$"));
        for (const QString& text : painted)
            EXPECT_FALSE(cutTime.match(text).hasMatch()) << text.toStdString();
        const QString pictures = qEnvironmentVariable("QUORVIN_PICTURES");
        if (!pictures.isEmpty()) {
            QDir().mkpath(pictures);
            grid->grab().save(QDir(pictures).filePath(
                QStringLiteral("journal-%1-%2.png")
                    .arg(QString::fromLatin1(GetParam().Name),
                        serviceMode ? QStringLiteral("service") : QStringLiteral("usual"))));
        }
    }
    Form->Parts()->Actions->acLowLevel->trigger();
}

} // namespace

// ---------------------------------------------------------------------------
// The global search (a name found, with a button per table, and a text found
// nowhere), the compaction prompt with its options, the tariff editor with
// its rule editor, the formula editor a formula rule opens with its function
// and link pickers, a plug-in without Init, and a file no program opens:
// each in the interface's language, the values they quote aside (the text
// searched for, the formula language's names and samples, the links'
// names, the file's path).

#include "common/cuFormula.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuInsertFormulaFunctionForm.h"
#include "controls/baUserButtons.h"
#include "model/ui/unCompoundStartForm.h"
#include "model/ui/unFormulaForm.h"
#include "model/ui/unPricesForm.h"
#include "model/ui/unPricesValueItemForm.h"
#include "model/unPrices.h"
#include "shell/unPluginManager.h"
#include "shell/unSearchResultSheetSubForm.h"

#include <QCheckBox>
#include <QListWidget>

namespace {

// A desktop without a program for any file.
class TNoProgramLauncher : public IShellLauncher
{
public:
    bool OpenUrl(const QUrl& AUrl) override
    {
        Asked << AUrl;
        return false;
    }
    QList<QUrl> Asked;
};

// The names, samples and sample results of the formula language, and the
// names of a formula's links: values, not texts of the interface.
QStringList FormulaLanguageWords(TCustomFormula* AFormula)
{
    QStringList words;
    for (TFaFunctionClass cls : PickableFormulaFunctions()) {
        words << cls->Data().Name;
        for (const QString& sample : cls->Data().Examples)
            words << sample << FormulaSampleResult(sample);
    }
    // the format letters of the date functions' help
    words << QStringLiteral("ГГГГ") << QStringLiteral("ММММ") << QStringLiteral("ДД") << QStringLiteral("ММ")
          << QStringLiteral("ГГ") << QStringLiteral("Д") << QStringLiteral("М") << QStringLiteral("ИСТИНА")
          << QStringLiteral("ЛОЖЬ") << QStringLiteral("DD.MM.YYYY") << QStringLiteral("YYYY")
          << QStringLiteral("YY") << QStringLiteral("DD") << QStringLiteral("MM") << QStringLiteral("00");
    QStringList links;
    AFormula->GetAvailableLinks(links);
    for (const QString& link : links)
        words << u'{' + link.section(QChar(1), 0, 0) + u'}';
    // only what has letters: a sign or a number is no word of either language
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    words.removeIf([](const QString& AWord) { return !AWord.contains(letter); });
    return words;
}

TEST_P(MainFormLanguageTest, SearchCompactionTariffFormulaPluginAndOpeningAreInTheLanguageOfTheInterface)
{
    const TLanguageCase& c = GetParam();
    TID client, order;
    ASSERT_NO_FATAL_FAILURE(StartWithRecords(client, order));
    TTextCollector collector;
    QStringList allowed;

    // The global search: the client's name finds the client (and the
    // order), each table with a button whose tool tip names it; a text
    // found nowhere is quoted in the answer.
    const QString nowhere = QStringLiteral("Zqxw");
    allowed << nowhere;
    for (const QString& text : { QString::fromUtf8(c.ClientName), nowhere }) {
        Form->Tabs()->AddTabSheet(true, true)->NavigateSearchResult(text);
        Settle();
        TSearchResultSheetSubForm* page = nullptr;
        for (auto* candidate : Form->findChildren<TSearchResultSheetSubForm*>())
            if (candidate->isVisible())
                page = candidate;
        ASSERT_NE(page, nullptr) << text.toStdString();
        CollectEverything(collector);
        if (text == nowhere) {
            EXPECT_TRUE(page->lbNotFound->isVisible());
            EXPECT_TRUE(page->lbNotFound->text().contains(u'"' + nowhere + u'"'))
                << page->lbNotFound->text().toStdString();
        } else {
            ASSERT_GE(page->LargeButtonCount(), 1);
            EXPECT_TRUE(page->LargeButtons(0)->toolTip().endsWith(Clients()->TableCaption()))
                << page->LargeButtons(0)->toolTip().toStdString();
        }
    }
    EXPECT_GE(collector.SeenIn(QStringLiteral("TSearchResultSheetSubForm")), 3);

    // The compaction prompt and its options.
    bool force = false, future = false;
    EXPECT_TRUE(SeeModal([&] { CompoundStartFormExecute(false, force, future); },
        [&](QWidget* AModal) {
            auto* prompt = qobject_cast<TCompoundStartForm*>(AModal);
            ASSERT_NE(prompt, nullptr);
            prompt->btMoreClick();
            CollectEverything(collector);
        }));
    EXPECT_GE(collector.SeenIn(QStringLiteral("TCompoundStartForm")), 6);

    // The tariff editor: two periods, the second with a rule; a formula
    // rule opens the formula editor, which opens its function and link
    // pickers.
    TOwnedPtr<TQelPricesFormula> prices = New<TQelPricesFormula>(Form->DataBase());
    allowed << FormulaLanguageWords(prices.get());
    const QString caption = c.English ? QStringLiteral("Rate") : QStringLiteral("Тариф");
    TPricePacket packet { { EncodeDate(2024, 1, 1), QStringLiteral("<Prices Value=\"1000\"/>") },
        { EncodeDate(2024, 3, 1),
            QStringLiteral("<Prices Value=\"1200\"><Item Kind=\"1\" Days=\"2\" Value=\"5\" "
                           "ValueIsPercent=\"1\"/></Prices>") } };
    QString summary;
    bool ruleSeen = false, formulaSeen = false, functionsSeen = false, linksSeen = false;
    EXPECT_TRUE(SeeModal(
        [&] {
            PricesFormExecuteEx(
                caption, pfmDays, { foPriceIsPercent, foPriceSpecialConditions }, summary, packet, false);
        },
        [&](QWidget* AModal) {
            auto* tariff = qobject_cast<TPricesForm*>(AModal);
            ASSERT_NE(tariff, nullptr);
            tariff->lbxPeriods->setCurrentRow(0);
            tariff->btMoreParams->Click();
            CollectEverything(collector);
            tariff->lbxPeriods->setCurrentRow(1);
            CollectEverything(collector);
            // A rule of N or more days, then a formula rule.
            ruleSeen = SeeModal([&] { tariff->miAddValueItem[0]->trigger(); },
                [&](QWidget*) { CollectEverything(collector); });
            SeeModal([&] { tariff->miAddValueItem[3]->trigger(); },
                [&](QWidget* ARule) {
                    auto* rule = qobject_cast<TPricesValueItemForm*>(ARule);
                    ASSERT_NE(rule, nullptr);
                    CollectEverything(collector);
                    formulaSeen = SeeModal([&] { rule->EditFormula(); },
                        [&](QWidget* AEditor) {
                            auto* editor = qobject_cast<TFormulaForm*>(AEditor);
                            ASSERT_NE(editor, nullptr);
                            CollectEverything(collector);
                            EXPECT_FALSE(editor->lbCheck->text().isEmpty()) << "an empty formula says so";
                            functionsSeen = SeeModal([&] { editor->InsertFunction(); },
                                [&](QWidget*) { CollectEverything(collector); });
                            linksSeen = SeeModal([&] { editor->InsertLink(); },
                                [&](QWidget*) { CollectEverything(collector); });
                        });
                });
        }));
    EXPECT_TRUE(ruleSeen) << "no rule editor";
    EXPECT_TRUE(formulaSeen) << "no formula editor";
    EXPECT_TRUE(functionsSeen) << "no function picker";
    EXPECT_TRUE(linksSeen) << "no link picker";
    EXPECT_GE(collector.SeenIn(QStringLiteral("TPricesForm")), 10);
    EXPECT_GE(collector.SeenIn(QStringLiteral("TPricesValueItemForm")), 10);
    EXPECT_GE(collector.SeenIn(QStringLiteral("TFormulaForm")), 4);

    // A plug-in without Init: its error.
    QTemporaryDir plugins;
    ASSERT_TRUE(plugins.isValid());
    const QString library = plugins.filePath(QStringLiteral("noinit.so"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_PLUGIN_NOINIT), library));
    ASSERT_TRUE(QFile::setPermissions(library,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    Box.Texts.clear();
    Plugins()->LoadPlugins(plugins.path());
    Plugins()->UnloadPlugins();
    ASSERT_FALSE(Box.Texts.isEmpty()) << "no plug-in error";
    for (const QString& text : Box.Texts)
        collector.Add(text, QStringLiteral("plug-in error"));
    allowed << QStringLiteral("Init");

    // A file no program of the desktop opens, opened as the program's
    // commands open one: the message names the file where it lies; the log
    // keeps the launcher's own words.
    TNoProgramLauncher noProgram;
    IShellLauncher* launcher = SetShellLauncher(&noProgram);
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString file = files.filePath(QStringLiteral("Invoice 7.xyz"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }
    Box.Texts.clear();
    RunGuarded([&] { ShellOpen(file); });
    SetShellLauncher(launcher);
    EXPECT_EQ(noProgram.Asked.size(), 1);
    ASSERT_FALSE(Box.Texts.isEmpty()) << "no message";
    const QString shown = Box.Texts.last();
    EXPECT_TRUE(shown.contains(u'"' + file + u'"')) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("ShellExecute"))) << shown.toStdString();
    for (const QString& text : Box.Texts)
        collector.Add(text, QStringLiteral("no-program message"));
    allowed << PathWords(file);
    ASSERT_NE(GlobalLog(), nullptr);
    QFile log(GlobalLog()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("ShellExecute error (31) to open \"%1\"").arg(file)));

    // longest first: a word inside a longer one goes with it
    std::sort(allowed.begin(), allowed.end(),
        [](const QString& A, const QString& B) { return A.size() > B.size(); });
    ExpectOneLanguage(collector, allowed);
}

} // namespace
