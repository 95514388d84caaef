/*
 * Tests TMainActions, the named actions of the main window with their menus. The first test checks
 * each action's caption, shortcut, icon and tool tip after Localize in English and in Russian. The
 * second flattens the main, view, tools, help and tab menus into lists of names to pin down their
 * order. The third shows that actions kept hidden still fire from the keyboard through separate
 * shortcuts, until an action is made visible and its own shortcut takes over. Each test builds its
 * own window and TMainActions.
 */
#include "shell/unMainFormActions.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Restores the language on scope exit, including when an ASSERT returns early from the loop body.
struct TLanguageScope
{
    explicit TLanguageScope(uint16_t ALanguage)
        : Before(Localization().ActiveLanguage())
    {
        Localization().SetActiveLanguage(ALanguage);
    }
    ~TLanguageScope() { Localization().SetActiveLanguage(Before); }
    uint16_t Before;
};

TEST(MainFormActionsTest, CaptionsShortcutsAndImagesInBothLanguages)
{
    struct TCase
    {
        const char* Name;
        const char16_t* English;
        const char16_t* Russian;
        const char* Shortcut;
        bool HasImage;
    };
    // Lookups go by name, so the row order is free. The row count must equal the number of
    // actions, so an action without a row fails the size check. An empty shortcut string gives an
    // empty QKeySequence, meaning no shortcut.
    const TCase cases[] = {
        { "acNewTab", u"New Tab", u"Новая вкладка", "Ctrl+T", false },
        { "acCloseTab", u"Close Tab", u"Закрыть вкладку", "Ctrl+F4", false },
        { "acCloseOtherTabs", u"Close Other Tabs", u"Закрыть другие вкладки", "", false },
        { "acCloseRightTabs", u"Close Right Tabs", u"Закрыть вкладки справа", "", false },
        { "acShowInactualRecords", u"Show inactive records", u"Показывать неактуальные записи", "", false },
        { "acLowLevel", u"Service Mode", u"Служебный режим", "Ctrl+Shift+M", false },
        { "acDataPath", u"Open Data Path", u"Открыть папку с данными", "Ctrl+Shift+D", true },
        { "acPluginsPath", u"Open Plugins Path", u"Открыть папку с плагинами", "", true },
        { "acLog", u"Program Log", u"Журнал работы программы", "Ctrl+Shift+L", true },
        { "acUpdgradeDataBase", u"Updgrade DataBase", u"Обновить базу данных", "Ctrl+Shift+Q", false },
        { "acStyleClassic", u"Light", u"Светлый", "Ctrl+Alt+1", true },
        { "acStyleSilver", u"Silver", u"Серый", "Ctrl+Alt+2", true },
        { "acStyleGray", u"Blue", u"Синий", "Ctrl+Alt+3", true },
        { "acStyleDark", u"Dark", u"Темный", "Ctrl+Alt+4", true },
        { "acLoadStyle", u"Apply Style...", u"Применить стиль...", "F12", false },
        { "acHelp", u"Contents", u"Справка", "F1", true },
        { "acWhatsNew", u"What's New", u"Что нового", "", false },
        { "acProgramPage", u"Program Page", u"Страница программы в интернете", "", true },
        { "acAbout", u"About", u"&О\u00A0программе", "", false },
        { "acRestart", u"Restart", u"Перезапустить программу", "", true },
        { "acExit", u"Exit", u"В&ыход", "", false },
        { "acPrevForm", u"", u"", "Alt+Left", true },
        { "acNextForm", u"", u"", "Alt+Right", true },
    };
    QWidget window;
    TMainActions actions(&window);
    ASSERT_EQ(actions.Actions().size(), std::size(cases));
    for (uint16_t language : { LangEnglishUS, LangRussian }) {
        TLanguageScope scope(language);
        // Texts are set by Localize, so it must run after the language changes.
        actions.Localize();
        for (const TCase& c : cases) {
            QAction* action = actions.Find(QString::fromLatin1(c.Name));
            ASSERT_NE(action, nullptr) << c.Name;
            EXPECT_EQ(action->text(), QString::fromUtf16(language == LangEnglishUS ? c.English : c.Russian))
                << c.Name;
            EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.Shortcut))) << c.Name;
            EXPECT_EQ(!action->icon().isNull(), c.HasImage) << c.Name;
            // Actions must belong to the window for their shortcuts to fire while it is active.
            EXPECT_TRUE(window.actions().contains(action)) << c.Name;
        }
        // The prev and next actions have no text; their tool tip joins a word with the shortcut.
        EXPECT_EQ(actions.acPrevForm->toolTip(),
            language == LangEnglishUS ? QStringLiteral("Prev (Alt+Left)")
                                      : QStringLiteral("Назад (Alt+Left)"));
        EXPECT_EQ(actions.acNextForm->toolTip(),
            language == LangEnglishUS ? QStringLiteral("Next (Alt+Right)")
                                      : QStringLiteral("Вперед (Alt+Right)"));
        EXPECT_EQ(actions.miTools()->title(),
            language == LangEnglishUS ? QStringLiteral("Tools") : QStringLiteral("Служебные"));
        EXPECT_EQ(actions.miHelp()->title(),
            language == LangEnglishUS ? QStringLiteral("&Help") : QStringLiteral("&Справка"));
        EXPECT_EQ(actions.miView()->title(),
            language == LangEnglishUS ? QStringLiteral("Style") : QStringLiteral("Стиль"));
    }
    EXPECT_TRUE(actions.acShowInactualRecords->isCheckable());
    EXPECT_TRUE(actions.acLowLevel->isCheckable());
}

TEST(MainFormActionsTest, MenusInOrder)
{
    QWidget window;
    TMainActions actions(&window);
    QStringList main;
    // A separator is written as "-", a submenu entry as the submenu's object name, and any other
    // entry as the action's object name.
    for (QAction* a : actions.pmMain()->actions())
        main << (a->isSeparator() ? QStringLiteral("-")
                : a->menu()       ? a->menu()->objectName()
                                  : a->objectName());
    EXPECT_EQ(main,
        QStringList({ "acNewTab", "-", "miView", "acShowInactualRecords", "-", "-", "miTools", "-", "miHelp",
            "-", "acRestart", "acExit" }));
    // The anchor is entry 5, the second of the two adjacent separators in the main menu.
    EXPECT_EQ(actions.pmMain()->actions().indexOf(actions.PluginsAnchor()), 5);
    auto names = [](QMenu* AMenu) {
        QStringList list;
        for (QAction* a : AMenu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return list;
    };
    EXPECT_EQ(names(actions.miView()),
        QStringList({ "acStyleClassic", "acStyleSilver", "acStyleGray", "acStyleDark", "acLoadStyle" }));
    EXPECT_EQ(names(actions.miTools()),
        QStringList(
            { "acLowLevel", "-", "acDataPath", "acPluginsPath", "-", "acLog", "acUpdgradeDataBase" }));
    EXPECT_EQ(names(actions.miHelp()), QStringList({ "acProgramPage", "acHelp", "acWhatsNew", "acAbout" }));
    EXPECT_EQ(names(actions.pmTabs()),
        QStringList({ "acNewTab", "-", "acCloseTab", "acCloseOtherTabs", "acCloseRightTabs" }));
}

TEST(MainFormActionsTest, HiddenActionsKeepTheirShortcuts)
{
    QWidget window;
    TMainActions actions(&window);
    window.show();
    window.activateWindow();
    // The shortcuts below only reach the window once it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int upgrades = 0, loads = 0, newTabs = 0;
    QObject::connect(actions.acUpdgradeDataBase, &QAction::triggered, [&] { ++upgrades; });
    QObject::connect(actions.acLoadStyle, &QAction::triggered, [&] { ++loads; });
    QObject::connect(actions.acNewTab, &QAction::triggered, [&] { ++newTabs; });
    EXPECT_FALSE(actions.acUpdgradeDataBase->isVisible());
    EXPECT_FALSE(actions.acLoadStyle->isVisible());
    // The upgrade and style actions are hidden, yet their keys still trigger them, as does Ctrl+T
    // for the new tab.
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_F12);
    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(upgrades, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(newTabs, 1);
    // shown, the action's own shortcut takes over, once
    actions.acLoadStyle->setVisible(true);
    // With the action visible, its separate shortcut is disabled, so F12 fires once and the count
    // goes from 1 to 2, not 3.
    EXPECT_FALSE(actions.HiddenShortcut(actions.acLoadStyle)->isEnabled());
    QTest::keyClick(&window, Qt::Key_F12);
    EXPECT_EQ(loads, 2);
}

} // namespace
