// The main window's tabs, title bar, actions, styles, timers, banners and
// status bar: the window's side of the parts in shell/unMainFormParts.h.
#include "shell/unMainForm.h"

#include "common/cuFileSystem.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuShellServices.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuQtTranslation.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "common/unImages.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelDataBase.h"
#include "generated/cuIconNames.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unNotifyItems.h"
#include "shell/base/unSessionForms.h"
#include "shell/base/unSettings.h"
#include "shell/base/unSettingsForm.h"
#include "shell/base/unTabForms.h"
#include "shell/base/unViews.h"
#include "shell/unFacadeTabBar.h"
#include "shell/unFacadeTabs.h"
#include "shell/unMainFormActions.h"
#include "shell/unMainFormImages.h"
#include "shell/unMainFormParts.h"
#include "shell/unMainFormStyles.h"
#include "shell/unMainStatusBar.h"
#include "shell/unNavigationBar.h"
#include "shell/unTitleBar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <sys/stat.h>

namespace {

// Resolves the colour through StyleColorToRGB, so a system colour such as clBtnShadow takes the
// active style's value, then builds the QColor from its channels.
QColor QOf(TColor AColor)
{
    const TColor rgb = StyleColorToRGB(AColor);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The window's own client: the lines at the top in the normal state.
class TMainClient : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by CreateWindowParts only after the initial style and layout, so paint and resize events
    // before that do only the fill or nothing.
    std::function<void(QPainter&)> OnPaint;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The background is filled here because autoFillBackground is turned off for this client.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (OnPaint)
            OnPaint(painter);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (OnResize)
            OnResize();
    }
};

// Calls back on enter and leave of a widget.
class THoverWatch : public QObject
{
public:
    // Parented to the watched widget, so it is deleted with it. The filter never consumes an
    // event.
    THoverWatch(QWidget* AWidget, std::function<void(bool)> AOnHover)
        : QObject(AWidget)
        , FOnHover(std::move(AOnHover))
    {
        AWidget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Enter)
            FOnHover(true);
        else if (AEvent->type() == QEvent::Leave)
            FOnHover(false);
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void(bool)> FOnHover;
};

// Resizing by the edges the title bar does not cover.
class TEdgeResize : public QObject
{
public:
    explicit TEdgeResize(QWidget* AWindow)
        : QObject(AWindow)
        , FWindow(AWindow)
    {
        // Installed on the whole application, so presses on any child near the window's edges are
        // seen before the child handles them.
        qApp->installEventFilter(this);
    }
    ~TEdgeResize() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Non-press events pass through untouched. So do presses in other windows and presses
        // before the native window exists.
        if (AEvent->type() != QEvent::MouseButtonPress || !AWatched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(AWatched);
        auto* mouse = static_cast<QMouseEvent*>(AEvent);
        if (mouse->button() != Qt::LeftButton || widget->window() != FWindow || !FWindow->windowHandle())
            return false;
        // The position is mapped into window coordinates. MainWindowHitTest then decides from the
        // size, the point and the maximized state which edges it lies on.
        const QPoint pos = widget->mapTo(FWindow, mouse->position().toPoint());
        const Qt::Edges edges = MainWindowHitTest(FWindow->size(), pos, FWindow->isMaximized());
        // the top band belongs to the title bar itself (its buttons keep theirs)
        if (!edges || edges.testFlag(Qt::TopEdge))
            return false;
        // Returning true consumes the press, so the child under the cursor does not also act on
        // it.
        FWindow->windowHandle()->startSystemResize(edges);
        return true;
    }

private:
    QWidget* FWindow;
};

// Case-insensitive scheme check. An empty or non-web string gives false, which hides the help and
// program-page actions and stops them opening anything.
bool IsWebAddress(const QString& AURL)
{
    return AURL.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || AURL.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------
// Hooks

QString ProgramPageURL()
{
    // A set hook wins, even when it returns an empty string.
    if (MainFormPartsHooks().ProgramPageURL)
        return MainFormPartsHooks().ProgramPageURL();
    const QString host = HelpHost();
    return host.isEmpty() ? QString()
                          : QStringLiteral("https://") + host + QStringLiteral("/applications/quorvin/");
}

TMainFormPartsHooks& MainFormPartsHooks()
{
    // One shared instance for the process. ResetMainFormPartsHooks assigns a default-constructed
    // value, which clears every hook at once.
    static TMainFormPartsHooks hooks;
    return hooks;
}

void ResetMainFormPartsHooks()
{
    MainFormPartsHooks() = TMainFormPartsHooks();
}

TMainFormParts::~TMainFormParts() = default;

// Defined here, where TMainFormParts is a complete type, so the owning pointer can delete it.
void TMainForm::TMainFormPartsDeleter::operator()(TMainFormParts* AParts) const
{
    delete AParts;
}

// Returns nullptr before CreateWindowParts and after DestroyWindowParts.
TFacadeTabs* TMainForm::Tabs() const
{
    return FParts ? FParts->Tabs.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Creation

void TMainForm::CreateWindowParts()
{
    FParts.reset(new TMainFormParts);
    TMainFormParts& p = *FParts;
    // Frameless: the title bar draws its own buttons and TEdgeResize below supplies edge resizing.
    setWindowFlag(Qt::FramelessWindowHint);
    // Falls back to the drawn program icon when the application has no icon.
    setWindowIcon(QApplication::windowIcon().isNull() ? ProgramIcon() : QApplication::windowIcon());

    auto* client = new TMainClient(this);
    client->setObjectName(QStringLiteral("MainClient"));
    client->setAutoFillBackground(false);
    p.Client = client;
    setCentralWidget(client);
    p.TitleBar = new TTitleBar(client);
    // The actions are parented to the main form, so their shortcuts belong to this window.
    p.Actions = new TMainActions(this);
    p.PageArea = new QWidget(client);
    p.PageArea->setObjectName(QStringLiteral("PageArea"));
    p.StatusBar = new TMainStatusBar(client);
    p.StatusBar->hide();
    // The navigation bar is a child of PageArea, which is why LayoutWindow moves it in PageArea
    // coordinates.
    p.Navigation = new TNavigationBar({ p.Actions->acPrevForm, p.Actions->acNextForm }, p.PageArea);
    p.Navigation->hide();

    p.lbModulesChanged = new TUserButton(client);
    p.lbModulesChanged->setObjectName(QStringLiteral("lbModulesChanged"));
    p.lbModulesChanged->setFixedHeight(56);
    p.lbResetLowLevelMode = new TUserButton(client);
    p.lbResetLowLevelMode->setObjectName(QStringLiteral("lbResetLowLevelMode"));
    p.lbResetLowLevelMode->SetOptions(TButtonOptions { boAutoHeight });
    if (Global()) {
        p.lbModulesChanged->SetPainter(Global()->GreenBarPainter());
        p.lbResetLowLevelMode->SetPainter(Global()->OrangeBarPainter());
    }
    for (TUserButton* banner : { p.lbModulesChanged, p.lbResetLowLevelMode }) {
        banner->setCursor(Qt::PointingHandCursor);
        banner->hide();
    }
    // The banner handlers check FParts because they run later, when the parts may already be gone.
    p.lbModulesChanged->OnClick = [this](QObject*) {
        if (FParts)
            Restart(false);
    };
    p.lbResetLowLevelMode->OnClick = [this](QObject*) {
        if (FParts)
            FParts->Actions->acLowLevel->trigger();
    };

    // The tabs reach the window only through these callbacks. Each one reads the state at call
    // time, and SetStatusText does nothing once the parts are gone.
    TFacadeTabsContext context;
    context.PageArea = p.PageArea;
    context.Tabs = p.TitleBar->Tabs();
    context.NavigationBar = p.Navigation;
    context.PrevAction = p.Actions->acPrevForm;
    context.NextAction = p.Actions->acNextForm;
    context.ViewsContainer = [this] { return FViewsContainer.get(); };
    context.SetStatusText = [this](const QString& AText) {
        if (FParts)
            FParts->StatusBar->SetPanelText(0, AText);
    };
    context.IsLoading = [this] { return FAppMode == amLoading; };
    context.ApplicationTitle = [] { return ApplicationTitle(); };
    p.Tabs = std::make_unique<TFacadeTabs>(std::move(context));
    // Registers the tabs as the global main-form services. DestroyWindowParts clears this only
    // while it still points at these tabs.
    SetMainFormServices(p.Tabs.get());
    SetSettingsChangeHook([this] { SettingsChange(); });
    p.TitleBar->Tabs()->hide();

    // No timer starts here. StartWorkTimers starts tmFirst (1 s, once), tmOften (6 s) and tmSeldom
    // (5 min); tmMain (40 ms) is started by hover and menu events.
    p.tmFirst = new QTimer(this);
    p.tmFirst->setInterval(1000);
    p.tmFirst->setSingleShot(true);
    p.tmOften = new QTimer(this);
    p.tmOften->setInterval(6000);
    p.tmSeldom = new QTimer(this);
    p.tmSeldom->setInterval(300000);
    p.tmMain = new QTimer(this);
    p.tmMain->setInterval(40);
    connect(p.tmFirst, &QTimer::timeout, this, [this] { RunGuarded([this] { FirstTimerTick(); }); });
    connect(p.tmOften, &QTimer::timeout, this, [this] { RunGuarded([this] { OftenTimerTick(); }); });
    connect(p.tmSeldom, &QTimer::timeout, this, [this] { RunGuarded([this] { SeldomTimerTick(); }); });
    // Only the animation tick runs outside RunGuarded; it checks FParts itself.
    connect(p.tmMain, &QTimer::timeout, this, [this] { MainTimerTick(); });

    // the main button: its frames, hover and click
    if (!MainIcon().isNull()) {
        // A branded icon gives a single frame, so the hover animation has nothing to step through
        // and no shadow is set.
        p.MainFrames = { QPixmap::fromImage(MainIcon()) };
        p.StandardMainImages = false;
        p.TitleBar->MainButton()->setIconSize(QSize(48, 48));
    } else {
        p.MainFrames = MainButtonFrames();
        p.TitleBar->SetShadow(MainButtonShadow());
    }
    p.TitleBar->MainButton()->setIcon(QIcon(p.MainFrames.front()));
    // Hover only records the state and starts tmMain; MainTimerTick steps the frames.
    new THoverWatch(p.TitleBar->MainButton(), [this](bool AHot) {
        if (!FParts)
            return;
        FParts->MainButtonHot = AHot;
        FParts->tmMain->start();
    });
    connect(p.TitleBar->MainButton(), &QToolButton::clicked, this,
        [this] { RunGuarded([this] { MainButtonClick(); }); });
    // Closing the menu lets the button animate back to rest, unless the cursor is still over it.
    connect(p.Actions->pmMain(), &QMenu::aboutToHide, this, [this] {
        if (!FParts)
            return;
        FParts->MainMenuDroppedDown = false;
        FParts->tmMain->start();
    });

    // the window buttons and the bar
    connect(p.TitleBar->MinimizeButton(), &QToolButton::clicked, this, [this] { showMinimized(); });
    const auto toggle = [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    };
    // The maximize button and the title bar's request share one toggle.
    connect(p.TitleBar->MaximizeButton(), &QToolButton::clicked, this, toggle);
    connect(p.TitleBar, &TTitleBar::ToggleMaximizeRequested, this, toggle);
    connect(p.TitleBar->CloseButton(), &QToolButton::clicked, this, [this] { close(); });
    // Parented to this window; its destructor removes the application-wide filter.
    new TEdgeResize(this);

    // the tab strip
    TFacadeTabBar* tabs = p.TitleBar->Tabs();
    connect(tabs, &TFacadeTabBar::AddClicked, this, [this] { RunGuarded([this] { NewTabExecute(); }); });
    connect(tabs, &TFacadeTabBar::PopupRequested, this, [this](const QPoint& APos) {
        if (FParts)
            FParts->Actions->pmTabs()->popup(APos);
    });
    // The close actions are re-evaluated each time the tab menu opens, from the tab state at that
    // moment.
    connect(p.Actions->pmTabs(), &QMenu::aboutToShow, this, [this] {
        if (FParts)
            FParts->Tabs->UpdateCloseActions(FParts->Actions->acCloseTab, FParts->Actions->acCloseRightTabs,
                FParts->Actions->acCloseOtherTabs);
    });

    // the status bar
    p.Counters = CounterImages();
    // Notification icons are taken from the 16-pixel list by index; the counters are the badges
    // drawn above.
    p.StatusBar->SetImages(
        [](int AIndex) { return QPixmap::fromImage(IconImage(icl16, AIndex, 16)); }, p.Counters);

    ConnectActions();

    // The captions in the current language, then the style and the title
    // bar's layout.
    p.Actions->Localize();
    p.lbModulesChanged->SetCaption(GetLocalizedString(SModulesChanged));
    p.lbResetLowLevelMode->SetCaption(GetLocalizedString(SResetLowLevelMode));
    p.TitleBar->MainButton()->setToolTip(GetLocalizedString(SMainButtonHint));
    // The palette must be applied before StyleChanged, which reads style colours for the client
    // and the title bar.
    ApplyVisualStyle(Style());
    StyleChanged();
    client->OnResize = [this] {
        if (FParts)
            LayoutWindow();
    };
    // In the normal state two lines are drawn along the top: first the shadow colour, then the
    // title bar's fill colour. When maximized, nothing is drawn.
    client->OnPaint = [this](QPainter& APainter) {
        if (!FParts || isMaximized())
            return;
        const int w = FParts->Client->width();
        APainter.setPen(QOf(clBtnShadow));
        APainter.drawLine(0, 0, w - 1, 0);
        APainter.setPen(QOf(FParts->TitleBar->Colors().Fill));
        APainter.drawLine(0, 1, w - 1, 1);
    };

    // Today's date, the notification items' handlers, then the actions.
    p.Today = DateTimeObject() ? DateTimeObject()->LocalDate() : DateOf(Now());
    WireNotifyItems();
    // setChecked emits toggled, not triggered, so ShowInactualRecordsExecute does not run here.
    p.Actions->acShowInactualRecords->setChecked(AppSettings().ShowDeletedRecords);
    InitActions();
    // Whatever InitActions showed, the status bar and tab strip end hidden after creation. A later
    // InitActions call in a working mode shows them.
    p.StatusBar->hide();
    p.TitleBar->Tabs()->hide();
    LayoutWindow();
}

void TMainForm::WireNotifyItems()
{
    // Also called from UpdateTitle and InitActions. It reassigns the same handlers, so repeated
    // calls still leave one handler of each kind.
    if (!FParts || !FNotifyItems)
        return;
    FParts->StatusBar->SetNotifyItems(FNotifyItems.get());
    FNotifyItems->OnItemsChange = [this](TNotifyItems*) {
        if (FParts)
            FParts->StatusBar->NotifyItemsChanged();
    };
    FNotifyItems->OnNotify = [this](TNotifyItems* AItems) {
        if (!FParts)
            return;
        // While terminating with the progress window up, notifications go to the progress text
        // instead of status panel 4.
        if (FAppMode == amTerminating && TProgress::Visible())
            TProgress::SetProgress(AItems->NotifyText);
        else
            FParts->StatusBar->SetPanelText(4, AItems->NotifyText);
    };
}

void TMainForm::ConnectActions()
{
    TMainActions* a = FParts->Actions;
    // Each handler is wrapped: it is skipped once the parts are destroyed and otherwise runs
    // through RunGuarded. AWork is copied into the connection.
    const auto on = [this](QAction* AAction, std::function<void()> AWork) {
        connect(AAction, &QAction::triggered, this, [this, AWork] {
            if (FParts)
                RunGuarded(AWork);
        });
    };
    on(a->acNewTab, [this] { NewTabExecute(); });
    on(a->acCloseTab, [this] { FParts->Tabs->CloseTabExecute(); });
    on(a->acCloseOtherTabs, [this] { FParts->Tabs->CloseTabsExecute(false); });
    on(a->acCloseRightTabs, [this] { FParts->Tabs->CloseTabsExecute(true); });
    on(a->acShowInactualRecords, [this] { ShowInactualRecordsExecute(); });
    on(a->acLowLevel, [this] { LowLevelExecute(); });
    on(a->acDataPath, [this] {
        WriteLog(QStringLiteral("MainForm.DataPath"));
        if (!DataBasePath().isEmpty())
            ShellOpen(DataBasePath());
    });
    on(a->acPluginsPath, [this] {
        WriteLog(QStringLiteral("MainForm.PluginsPath"));
        if (!Global())
            return;
        const QString path = Global()->WorkPath() + QStringLiteral("Plugins");
        // Made writable by its owner alone: plug-ins in a folder others can
        // write are not loaded.
        // By its bytes, as the work folder was made.
        const QByteArray bytes = EncodeFileName(path);
        struct stat st
        {
        };
        // The folder is made only when stat fails and the work path can be created. The result of
        // mkdir is not checked, and the path is opened either way.
        if (::stat(bytes.constData(), &st) != 0 && MakeFolderPath(Global()->WorkPath()))
            ::mkdir(bytes.constData(), 0755);
        ShellOpen(path);
    });
    on(a->acLog, [] {
        WriteLog(QStringLiteral("MainForm.Log"));
        if (Global())
            ShellOpen(Global()->LogFileName());
    });
    on(a->acUpdgradeDataBase, [this] { UpgradeDataBaseExecute(); });
    const QList<QAction*> styles = { a->acStyleClassic, a->acStyleSilver, a->acStyleGray, a->acStyleDark };
    // A QActionGroup is exclusive by default, so checking one style unchecks the others. Index i
    // is the style number, matching StyleResourceName (1 is Silver, 2 Gray, 3 Dark).
    auto* group = new QActionGroup(a);
    for (int i = 0; i < styles.size(); ++i) {
        group->addAction(styles[i]);
        on(styles[i], [this, i] { StyleExecute(i); });
    }
    on(a->acLoadStyle, [this] { LoadStyleExecute(); });
    on(a->acHelp, [] {
        WriteLog(QStringLiteral("MainForm.Help"));
        ShellOpen(HelpPageURL(QString()));
    });
    on(a->acProgramPage, [] {
        WriteLog(QStringLiteral("MainForm.ProgramPage"));
        // Opened only when the page is an http or https address; an empty URL does nothing.
        const QString url = ProgramPageURL();
        if (IsWebAddress(url))
            ShellOpen(url);
    });
    on(a->acWhatsNew, [this] {
        WriteLog(QStringLiteral("MainForm.WhatsNew"));
        FParts->Tabs->AddTabSheet(true, true)->NavigateWhatsNew();
    });
    on(a->acAbout, [this] {
        WriteLog(QStringLiteral("MainForm.About"));
        FParts->Tabs->AddTabSheet(true, true)->NavigateAbout();
    });
    on(a->acRestart, [this] {
        WriteLog(QStringLiteral("MainForm.Restart"));
        Restart(false);
    });
    on(a->acExit, [this] {
        WriteLog(QStringLiteral("MainForm.Exit"));
        close();
    });
    on(a->acPrevForm, [this] {
        WriteLog(QStringLiteral("MainForm.PrevForm"));
        // Does nothing when no sheet is active.
        if (TFacadeSheet* sheet = FParts->Tabs->ActiveSheet())
            sheet->PrevForm();
    });
    on(a->acNextForm, [this] {
        WriteLog(QStringLiteral("MainForm.NextForm"));
        if (TFacadeSheet* sheet = FParts->Tabs->ActiveSheet())
            sheet->NextForm();
    });
}

// ---------------------------------------------------------------------------
// Title, colours, layout

void TMainForm::UpdateTitle()
{
    WireNotifyItems();
    const QString title = ApplicationTitle();
    setWindowTitle(title);
    if (FParts)
        FParts->TitleBar->SetCaption(title);
}

void TMainForm::UpdateTitleBarColors()
{
    if (!FParts)
        return;
    // Repaints the client too, because its top lines use the title bar's fill colour.
    FParts->TitleBar->UpdateColors();
    FParts->Client->update();
}

void TMainForm::UpdateNavigationButtons()
{
    if (!FParts)
        return;
    FParts->Tabs->UpdateNavigationButtons();
    // Keeps the navigation bar above the page widgets, except while loading.
    if (FAppMode != amLoading)
        FParts->Navigation->raise();
}

void TMainForm::LayoutWindow()
{
    if (!FParts)
        return;
    TMainFormParts& p = *FParts;
    TMainLayoutInput in;
    in.Window = p.Client->size();
    in.Maximized = isMaximized();
    // The input carries only sizes and visibility; ComputeMainLayout returns every rectangle.
    in.TabStripHeight = p.TitleBar->Tabs()->sizeHint().height();
    in.MainButton = p.TitleBar->MainButton()->size();
    in.UserButtonVisible = !p.TitleBar->UserButton()->isHidden();
    in.UserButtonWidth = p.TitleBar->UserButton()->width();
    std::vector<TUserButton*> banners;
    for (TUserButton* banner : { p.lbModulesChanged, p.lbResetLowLevelMode })
        if (!banner->isHidden()) {
            // The service-mode banner sizes its own height. It is widened to the window first, so
            // AdjustControlSize fits the caption to that width, and only then is its height read.
            if (banner == p.lbResetLowLevelMode) {
                banner->resize(in.Window.width(), banner->height());
                banner->PainterClient().AdjustControlSize();
            }
            // BannerHeights and l.Banners hold only visible banners, in the order modules then
            // service mode, so banners[i] matches l.Banners[i].
            in.BannerHeights.push_back(banner->height());
            banners.push_back(banner);
        }
    in.Navigation = p.Navigation->size();
    in.StatusBarHeight = p.StatusBar->isHidden() ? 0 : p.StatusBar->sizeHint().height();
    const TMainLayout l = ComputeMainLayout(in);
    p.TitleBar->ApplyLayout(l);
    for (size_t i = 0; i < banners.size(); ++i)
        banners[i]->setGeometry(l.Banners[i]);
    // Converted to PageArea coordinates, since the navigation bar is its child.
    p.Navigation->move(l.Navigation.topLeft() - l.PageArea.topLeft());
    p.PageArea->setGeometry(l.PageArea);
    p.StatusBar->setGeometry(l.StatusBar);
    p.TitleBar->UpdateMaximizeImage(isMaximized());
    UpdateNavigationButtons();
    // Tab forms are placed in PageArea's own coordinates, starting at 0,0.
    p.Tabs->SetTabFormBounds(QRect(QPoint(0, 0), l.PageArea.size()));
    UpdateTitleBarColors();
}

// ---------------------------------------------------------------------------
// Working mode

void TMainForm::CloseAllTabs(bool AKeepWhatsNew)
{
    if (!FParts)
        return;
    FParts->Tabs->CloseAllTabs(AKeepWhatsNew);
    // Nothing of the closed pages may outlive the session's database.
    FParts->Tabs->FreePendingPages();
}

void TMainForm::AddPinnedTabs()
{
    if (!FParts)
        return;
    TFacadeTabs* tabs = FParts->Tabs.get();
    tabs->AddPinnedTab(GetLocalizedString(SSummaryItemCaption));
    tabs->AddPinnedTab(GetLocalizedString(SMatrixItemCaption));
    // With no active sheet, a new views sheet is made when there are no sheets at all; otherwise
    // the first sheet is activated.
    if (!tabs->ActiveSheet()) {
        if (tabs->SheetCount() == 0)
            tabs->AddTabSheet(true, true)->NavigateViews();
        else
            tabs->SetActiveSheet(tabs->Sheets(0));
    }
}

void TMainForm::InitActions()
{
    if (!FParts)
        return;
    TMainActions* a = FParts->Actions;
    // Loading counts as working, so the tab and record actions appear while a database loads.
    const bool working = FAppMode == amLoading || FAppMode == amWorking;
    a->acNewTab->setVisible(working);
    a->acShowInactualRecords->setVisible(working);
    a->acLowLevel->setEnabled(working);
    // Always hidden here, so it is reachable only through its window QShortcut (Ctrl+Shift+Q).
    a->acUpdgradeDataBase->setVisible(false);
    const TApplicationSession* session = ApplicationSession();
    // Web links are shown when there is no session or the session allows them, and only for http
    // or https addresses.
    const bool webLinks = !session || session->ShowWebLinks();
    a->acHelp->setVisible(webLinks && IsWebAddress(HelpPageURL(QString())));
    const QString page = ProgramPageURL();
    a->acProgramPage->setVisible(webLinks && IsWebAddress(page));
    // Nothing is hidden again when not working; the strip and the status bar keep whatever state
    // they had.
    if (working) {
        FParts->TitleBar->Tabs()->SetAddButtonVisible(true);
        FParts->TitleBar->Tabs()->show();
        FParts->StatusBar->show();
    }
    WireNotifyItems();
    LayoutWindow();
}

void TMainForm::StartWorkTimers()
{
    if (!FParts)
        return;
    // tmSeldom is given its interval again on start. tmFirst fires once, one second after the
    // start.
    FParts->tmSeldom->start(300000);
    FParts->tmFirst->start();
    FParts->tmOften->start();
}

void TMainForm::StopWorkTimers()
{
    if (!FParts)
        return;
    // tmMain is left running here; DestroyWindowParts stops it separately.
    FParts->tmFirst->stop();
    FParts->tmOften->stop();
    FParts->tmSeldom->stop();
}

void TMainForm::ShowModulesBanner(bool AShow)
{
    if (!FParts)
        return;
    // Re-layout is needed because banner heights feed ComputeMainLayout.
    FParts->lbModulesChanged->setVisible(AShow);
    LayoutWindow();
}

void TMainForm::SwitchServiceModeOff()
{
    // Does nothing unless service mode is on. Otherwise it unchecks the action and runs
    // LowLevelExecute, which hides the banner and turns low-level mode off in the session.
    if (!FParts || !FParts->Actions->acLowLevel->isChecked())
        return;
    FParts->Actions->acLowLevel->setChecked(false);
    LowLevelExecute();
}

QWidget* TMainForm::ActiveTabForm() const
{
    return FParts ? FParts->Tabs->ActivePage() : nullptr;
}

void TMainForm::ApplicationActivate()
{
    UpdateTitleBarColors();
}

void TMainForm::ApplicationDeactivate()
{
    UpdateTitleBarColors();
}

void TMainForm::DestroyWindowParts()
{
    if (!FParts)
        return;
    // The timers stop before anything is freed, since several ticks use FParts without a check.
    StopWorkTimers();
    FParts->tmMain->stop();
    // Global hooks and callbacks are detached first, so nothing calls into the parts while they
    // are destroyed.
    if (MainFormServices() == FParts->Tabs.get())
        SetMainFormServices(nullptr);
    SetSettingsChangeHook(nullptr);
    if (FNotifyItems) {
        FNotifyItems->OnItemsChange = nullptr;
        FNotifyItems->OnNotify = nullptr;
    }
    FParts->StatusBar->SetNotifyItems(nullptr);
    // The tabs are destroyed explicitly before FParts and its remaining members are freed.
    FParts->Tabs.reset();
    FParts.reset();
}

void TMainForm::AddWhatsNewTab()
{
    if (FParts)
        FParts->Tabs->AddTabSheet(false, true)->NavigateWhatsNew();
}

// ---------------------------------------------------------------------------
// Actions

void TMainForm::SettingsChange()
{
    // Refreshes the style-dependent global resources first, then the open tabs.
    if (Global())
        Global()->UpdateStyleDependent();
    if (FParts)
        FParts->Tabs->SettingsChange();
}

void TMainForm::StyleExecute(int AStyle)
{
    WriteLog(QStringLiteral("MainForm.Style %1").arg(AStyle));
    // The group has already moved the check to the clicked action, so on refusal the check goes
    // back to the current style. An out-of-range style counts as 0.
    if (!CloseUserSessionForms(false)) {
        // a card refused: the style stays, and so does the checked action
        FParts->Actions
            ->Find(QStringList({ "acStyleClassic", "acStyleSilver", "acStyleGray", "acStyleDark" })
                       .value(Style() >= 0 && Style() <= 3 ? Style() : 0))
            ->setChecked(true);
        return;
    }
    // Open session forms were closed above. Service mode is switched off before the new style is
    // stored and applied.
    TBusyCursor busy;
    SwitchServiceModeOff();
    SetStyle(uint8_t(AStyle));
    ApplyVisualStyle(AStyle);
    StyleChanged();
}

void TMainForm::StyleChanged()
{
    if (!FParts)
        return;
    TMainFormParts& p = *FParts;
    QPalette palette = p.Client->palette();
    const TColor face = StyleColorToRGB(clBtnFace);
    // The client's window colour is derived from the new style's clBtnFace through DarkenColor.
    palette.setColor(QPalette::Window, QOf(DarkenColor(face, -15)));
    p.Client->setPalette(palette);
    p.TitleBar->Tabs()->setPalette(QApplication::palette());
    // The back and forward icons are re-added for the style when the 16-pixel layer exists;
    // otherwise the plain indices are used.
    const int back = LayerImages16() ? LayerImages16()->AddStyleDependent(Icon16::Back) : Icon16::Back;
    const int forward
        = LayerImages16() ? LayerImages16()->AddStyleDependent(Icon16::Forward) : Icon16::Forward;
    p.Actions->acPrevForm->setIcon(IconOf(icl16, back));
    p.Actions->acNextForm->setIcon(IconOf(icl16, forward));
    const int style = Style() >= 0 && Style() <= 3 ? Style() : 0;
    // No style action stays checked while a user's style file is in effect.
    for (int i = 0; i < 4; ++i)
        p.Actions->Find(QStringList({ "acStyleClassic", "acStyleSilver", "acStyleGray", "acStyleDark" })[i])
            ->setChecked(i == style && !HasCustomStyleColorTable());
    UpdateTitleBarColors();
    if (Global())
        Global()->UpdateStyleDependent();
    UpdateUserSessionFormsByStyleChange();
    // the kept single pages take the new colours too
    for (QWidget* page : { p.Tabs->WhatsNewPage(), p.Tabs->AboutPage() })
        if (page) {
            QEvent event(StyleChangedEvent);
            QCoreApplication::sendEvent(page, &event);
        }
}

// A style file chosen in Qt's own dialog, in the interface's language as
// the program's other file dialogs; empty when cancelled.
static QString ChooseStyleFileInDialog(QWidget* AParent)
{
    // Non-native, so LocalizeFileDialog can translate it. value(0) gives an empty string when
    // nothing is selected.
    QFileDialog dialog(AParent, QString(), QString(), QStringLiteral("*.vsf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    LocalizeFileDialog(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void TMainForm::LoadStyleExecute()
{
    WriteLog(QStringLiteral("MainForm.LoadStyle"));
    // The hook, when set, replaces the dialog.
    const QString file = MainFormPartsHooks().ChooseStyleFile ? MainFormPartsHooks().ChooseStyleFile()
                                                              : ChooseStyleFileInDialog(this);
    // An invalid or unreadable file changes nothing; StyleChanged runs only after a successful
    // apply.
    if (!file.isEmpty() && ApplyStyleFile(file))
        StyleChanged();
}

void TMainForm::ShowInactualRecordsExecute()
{
    // Qt has already toggled the check by the time triggered fires, so this is the new state.
    const bool checked = FParts->Actions->acShowInactualRecords->isChecked();
    AppSettings().ShowDeletedRecords = checked;
    WriteLog(QStringLiteral("MainForm.ShowInactualRecords %1").arg(int(checked)));
    SettingsChange();
}

void TMainForm::LowLevelExecute()
{
    const bool checked = FParts->Actions->acLowLevel->isChecked();
    WriteLog(QStringLiteral("MainForm.LowLevel %1").arg(int(checked)));
    TBusyCursor busy;
    // The session is optional; without one, only the banner, the layout and the settings refresh
    // change.
    if (TApplicationSession* session = ApplicationSession())
        session->SetLowLevelMode(checked);
    FParts->lbResetLowLevelMode->setVisible(checked);
    LayoutWindow();
    SettingsChange();
}

void TMainForm::UpgradeDataBaseExecute()
{
    WriteLog(QStringLiteral("MainForm.UpdgradeDataBase"));
    TQelDataBase* base = DataBase();
    // Without an open database nothing happens.
    if (!base)
        return;
    TBusyCursor busy;
    base->BeginTransaction(qtpNormal);
    base->LockLogging();
    base->UnlockLogging();
    base->EndTransaction();
}

void TMainForm::NewTabExecute()
{
    WriteLog(QStringLiteral("MainForm.NewTab"));
    TFacadeTabBar* tabs = FParts->TitleBar->Tabs();
    // The add button and the acNewTab shortcut both go through this check, so neither adds a tab
    // while the strip or its add button is hidden.
    if (tabs->isHidden() || tabs->AddButton()->isHidden())
        return;
    FParts->Tabs->AddTabSheet(true, false)->NavigateViews();
}

void TMainForm::MainButtonClick()
{
    TMainFormParts& p = *FParts;
    // The flag is set before the hook runs, so plug-ins load at most once, on the first drop-down,
    // even if the hook fails.
    if (!p.PluginsLoaded) {
        p.PluginsLoaded = true;
        if (MainFormPartsHooks().LoadPlugins)
            MainFormPartsHooks().LoadPlugins(p.Actions->pmMain(), p.Actions->PluginsAnchor());
    }
    const QRect button = p.TitleBar->MainButton()->geometry();
    // The menu opens 6 px from the left and 6 px above the button's bottom edge. With a bottom of
    // 47, it pops up at y 41 in title-bar coordinates.
    const QPoint at = p.TitleBar->mapToGlobal(QPoint(6, button.bottom() + 1 - 7));
    // The flag and tmMain keep the button lit while the menu is open; aboutToHide clears the flag.
    p.MainMenuDroppedDown = true;
    p.tmMain->start();
    p.Actions->pmMain()->popup(at);
}

// ---------------------------------------------------------------------------
// Timers

void TMainForm::FirstTimerTick()
{
    // Stopped explicitly, although single-shot, so the body runs once per start.
    FParts->tmFirst->stop();
    DeleteOldFilesRandomly();
    if (FViewsContainer)
        FViewsContainer->FirstTimer();
    if (MainFormPartsHooks().CheckNewVersion)
        MainFormPartsHooks().CheckNewVersion();
}

void TMainForm::OftenTimerTick()
{
    TMainFormParts& p = *FParts;
    const TDateTime local = DateTimeObject() ? DateTimeObject()->LocalDateTime() : Now();
    const TDateTime today = DateOf(local);
    // On a new day the active page is told and the version check runs again. At midnight the
    // minute branch below also fires in the same tick.
    if (today != p.Today) {
        p.Today = today;
        if (auto* change = PageInterface<ITabFormDateTimeChange>(ActiveTabForm()))
            change->DateChanged();
        if (MainFormPartsHooks().CheckNewVersion)
            MainFormPartsHooks().CheckNewVersion();
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(local, hour, minute, second, msec);
    if (minute != p.Minutes) {
        p.Minutes = minute;
        if (auto* change = PageInterface<ITabFormDateTimeChange>(ActiveTabForm()))
            change->MinuteChanged();
    }
    if (FViewsContainer)
        FViewsContainer->OftenTimer();
}

void TMainForm::SeldomTimerTick()
{
    if (FViewsContainer)
        FViewsContainer->SeldomTimer();
}

void TMainForm::MainTimerTick()
{
    if (!FParts)
        return;
    TMainFormParts& p = *FParts;
    const int last = int(p.MainFrames.size()) - 1;
    const bool up = p.MainButtonHot || p.MainMenuDroppedDown;
    // Steps one frame per 40 ms tick: towards the last frame when hot or dropped down, otherwise
    // towards frame 0. With 8 frames a full run takes 7 ticks, 280 ms.
    const int next = std::clamp(p.MainImageIndex + (up ? 1 : -1), 0, std::max(0, last));
    if (next != p.MainImageIndex) {
        p.MainImageIndex = next;
        p.TitleBar->MainButton()->setIcon(QIcon(p.MainFrames[next]));
    }
    // The timer stops at either end. With one branded frame, last is 0, so it stops on the first
    // tick.
    if ((up && p.MainImageIndex >= last) || (!up && p.MainImageIndex <= 0))
        p.tmMain->stop();
}
