/*
 * Builds the main window's action list from one static table of specs, then its two popup menus.
 * The constructor makes one QAction per spec in table order and attaches each to the window. It
 * then looks up the named pointers by object name and gives the two hidden actions a window-level
 * QShortcut. Only after that does it call BuildMenus and Localize, which both rely on those
 * pointers. Localize pairs FActions with the specs by position, so the two must keep the same
 * order and length.
 */
#include "shell/unMainFormActions.h"

#include "common/ui/cuIconSet.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

// Built once, on the first call, as a function-local static and shared after that. Each entry
// gives the name, the two-language caption, the portable shortcut text (empty for none), the image
// list, the index in that list and whether the action is checkable. The index is only read when
// the list is mai16 or mai40.
const std::vector<TMainActionSpec>& MainActionSpecs()
{
    static const std::vector<TMainActionSpec> specs = {
        { "acNewTab", { u"New Tab", u"Новая вкладка" }, "Ctrl+T", maiNone, -1, false },
        { "acCloseTab", { u"Close Tab", u"Закрыть вкладку" }, "Ctrl+F4", maiNone, -1, false },
        { "acCloseOtherTabs", { u"Close Other Tabs", u"Закрыть другие вкладки" }, "", maiNone, -1, false },
        { "acCloseRightTabs", { u"Close Right Tabs", u"Закрыть вкладки справа" }, "", maiNone, -1, false },
        { "acShowInactualRecords", { u"Show inactive records", u"Показывать неактуальные записи" }, "",
            maiNone, -1, true },
        { "acLowLevel", { u"Service Mode", u"Служебный режим" }, "Ctrl+Shift+M", maiNone, -1, true },
        { "acDataPath", { u"Open Data Path", u"Открыть папку с данными" }, "Ctrl+Shift+D", mai40, 38, false },
        { "acPluginsPath", { u"Open Plugins Path", u"Открыть папку с плагинами" }, "", mai40, 38, false },
        { "acLog", { u"Program Log", u"Журнал работы программы" }, "Ctrl+Shift+L", mai40, 16, false },
        { "acUpdgradeDataBase", { u"Updgrade DataBase", u"Обновить базу данных" }, "Ctrl+Shift+Q", maiNone,
            -1, false },
        { "acStyleClassic", { u"Light", u"Светлый" }, "Ctrl+Alt+1", mai40, 87, true },
        { "acStyleSilver", { u"Silver", u"Серый" }, "Ctrl+Alt+2", mai40, 88, true },
        { "acStyleGray", { u"Blue", u"Синий" }, "Ctrl+Alt+3", mai40, 89, true },
        { "acStyleDark", { u"Dark", u"Темный" }, "Ctrl+Alt+4", mai40, 90, true },
        { "acLoadStyle", { u"Apply Style...", u"Применить стиль..." }, "F12", maiNone, -1, false },
        { "acHelp", { u"Contents", u"Справка" }, "F1", mai40, 50, false },
        { "acWhatsNew", { u"What's New", u"Что нового" }, "", maiNone, -1, false },
        { "acProgramPage", { u"Program Page", u"Страница программы в интернете" }, "", mai40, 50, false },
        { "acAbout", { u"About", u"&О\u00A0программе" }, "", maiNone, -1, false },
        { "acRestart", { u"Restart", u"Перезапустить программу" }, "", mai40, 9, false },
        { "acExit", { u"Exit", u"В&ыход" }, "", maiNone, -1, false },
        { "acPrevForm", { u"Prev", u"Назад" }, "Alt+Left", mai16, 159, false },
        { "acNextForm", { u"Next", u"Вперед" }, "Alt+Right", mai16, 160, false },
    };
    return specs;
}

// Parented to AWindow, so the window deletes this object and the actions parented to it.
TMainActions::TMainActions(QWidget* AWindow)
    : QObject(AWindow)
    , FWindow(AWindow)
{
    setObjectName(QStringLiteral("al1"));
    for (const TMainActionSpec& spec : MainActionSpecs()) {
        auto* action = new QAction(this);
        // The object name is the key that Find searches by.
        action->setObjectName(QString::fromLatin1(spec.Name));
        // An empty string leaves the action with no key sequence. PortableText parses names like
        // "Ctrl+Shift+M" in the fixed portable format rather than the native one.
        if (*spec.Shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(spec.Shortcut), QKeySequence::PortableText));
        // WindowShortcut makes the key work while any widget of this window has focus, not only
        // inside an open menu.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(spec.Checkable);
        // maiNone, or any other value, leaves the action without an icon.
        if (spec.Images == mai16)
            action->setIcon(IconOf(icl16, spec.ImageIndex));
        else if (spec.Images == mai40)
            action->setIcon(IconOf(icl40, spec.ImageIndex));
        FActions.push_back(action);
        // Added to the window itself, so the shortcuts fire without any menu being open.
        AWindow->addAction(action);
    }
    // Each name must exist in the spec table, because these pointers are dereferenced later
    // without a null check (hidden->shortcut() below, acPrevForm in Localize).
    acNewTab = Find("acNewTab");
    acCloseTab = Find("acCloseTab");
    acCloseOtherTabs = Find("acCloseOtherTabs");
    acCloseRightTabs = Find("acCloseRightTabs");
    acShowInactualRecords = Find("acShowInactualRecords");
    acLowLevel = Find("acLowLevel");
    acDataPath = Find("acDataPath");
    acPluginsPath = Find("acPluginsPath");
    acLog = Find("acLog");
    acUpdgradeDataBase = Find("acUpdgradeDataBase");
    acStyleClassic = Find("acStyleClassic");
    acStyleSilver = Find("acStyleSilver");
    acStyleGray = Find("acStyleGray");
    acStyleDark = Find("acStyleDark");
    acLoadStyle = Find("acLoadStyle");
    acHelp = Find("acHelp");
    acWhatsNew = Find("acWhatsNew");
    acProgramPage = Find("acProgramPage");
    acAbout = Find("acAbout");
    acRestart = Find("acRestart");
    acExit = Find("acExit");
    acPrevForm = Find("acPrevForm");
    acNextForm = Find("acNextForm");

    // Both hidden actions need a non-empty shortcut in the table, since the QShortcut copies it
    // here once; a later change to the action's shortcut is not followed.
    for (QAction* hidden : { acUpdgradeDataBase, acLoadStyle }) {
        auto* shortcut = new QShortcut(hidden->shortcut(), AWindow);
        shortcut->setContext(Qt::WindowShortcut);
        // Triggers only while the action is invisible. When the action is visible, its own
        // shortcut handles the key.
        connect(shortcut, &QShortcut::activated, hidden, [hidden] {
            if (!hidden->isVisible())
                hidden->trigger();
        });
        // Keeps one handler live: the QShortcut is enabled while the action is hidden and disabled
        // while it is shown. This is re-evaluated on every changed signal.
        const auto sync = [hidden, shortcut] { shortcut->setEnabled(!hidden->isVisible()); };
        connect(hidden, &QAction::changed, shortcut, sync);
        hidden->setVisible(false);
        // Brings the enabled state in line with the now hidden action.
        sync();
        FHiddenShortcuts.emplace_back(hidden, shortcut);
    }
    // Menus are built only after the pointers above are set. Localize comes last because it titles
    // the submenus that BuildMenus creates.
    BuildMenus();
    Localize();
}

TMainActions::~TMainActions() = default;

// Linear search by object name that returns the first match, so of two actions with the same name
// only the earlier can be found.
QAction* TMainActions::Find(const QString& AName) const
{
    for (QAction* action : FActions)
        if (action->objectName() == AName)
            return action;
    return nullptr;
}

// Returns nullptr for any action other than the two that the constructor gave a QShortcut.
QShortcut* TMainActions::HiddenShortcut(QAction* AAction) const
{
    for (const auto& [action, shortcut] : FHiddenShortcuts)
        if (action == AAction)
            return shortcut;
    return nullptr;
}

void TMainActions::BuildMenus()
{
    // pmMain and pmTabs are parented to the window and the three submenus to pmMain, so each is
    // destroyed with its parent.
    FMainMenu = new QMenu(FWindow);
    FMainMenu->setObjectName(QStringLiteral("pmMain"));
    FViewMenu = new QMenu(FMainMenu);
    FViewMenu->setObjectName(QStringLiteral("miView"));
    FToolsMenu = new QMenu(FMainMenu);
    FToolsMenu->setObjectName(QStringLiteral("miTools"));
    FHelpMenu = new QMenu(FMainMenu);
    FHelpMenu->setObjectName(QStringLiteral("miHelp"));

    // acNewTab is added to both pmMain and pmTabs. Being one QAction, hiding or disabling it
    // affects both menus.
    FMainMenu->addAction(acNewTab);
    FMainMenu->addSeparator();
    FViewMenu->addActions({ acStyleClassic, acStyleSilver, acStyleGray, acStyleDark, acLoadStyle });
    FMainMenu->addMenu(FViewMenu);
    FMainMenu->addAction(acShowInactualRecords);
    FMainMenu->addSeparator();
    // Two separators in a row. Plug-in commands inserted before this anchor land between them,
    // after acShowInactualRecords and before the Tools submenu.
    FPluginsAnchor = FMainMenu->addSeparator();
    // the plug-in commands go here, before the tools
    FToolsMenu->addAction(acLowLevel);
    FToolsMenu->addSeparator();
    FToolsMenu->addActions({ acDataPath, acPluginsPath });
    FToolsMenu->addSeparator();
    // acUpdgradeDataBase here and acLoadStyle in the View submenu are hidden by the constructor,
    // so they do not show in these menus while hidden.
    FToolsMenu->addActions({ acLog, acUpdgradeDataBase });
    FMainMenu->addMenu(FToolsMenu);
    FMainMenu->addSeparator();
    FHelpMenu->addActions({ acProgramPage, acHelp, acWhatsNew, acAbout });
    FMainMenu->addMenu(FHelpMenu);
    FMainMenu->addSeparator();
    FMainMenu->addActions({ acRestart, acExit });

    FTabsMenu = new QMenu(FWindow);
    FTabsMenu->setObjectName(QStringLiteral("pmTabs"));
    FTabsMenu->addAction(acNewTab);
    FTabsMenu->addSeparator();
    FTabsMenu->addActions({ acCloseTab, acCloseOtherTabs, acCloseRightTabs });
}

// Can be called again after a language switch; it only sets texts, hints and titles.
void TMainActions::Localize()
{
    // FActions[i] belongs to spec i because the constructor pushed exactly one action per spec, in
    // table order.
    for (size_t i = 0; i < FActions.size(); ++i) {
        const TMainActionSpec& spec = MainActionSpecs()[i];
        FActions[i]->setText(GetLocalizedString(spec.Caption));
    }
    // Cleared after the loop has set their captions, so the navigation buttons show only icons.
    // The hint carries the text plus the fixed key name.
    acPrevForm->setText(QString());
    acNextForm->setText(QString());
    acPrevForm->setToolTip(GetLocalizedString(SPrevHint) + QStringLiteral(" (Alt+Left)"));
    acNextForm->setToolTip(GetLocalizedString(SNextHint) + QStringLiteral(" (Alt+Right)"));
    FViewMenu->setTitle(GetLocalizedString(SMainMenuView));
    FToolsMenu->setTitle(GetLocalizedString(SMainMenuTools));
    FHelpMenu->setTitle(GetLocalizedString(SMainMenuHelp));
}
