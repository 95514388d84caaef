// The actions of the main window (al1) with their captions in both
// languages, shortcuts and images, and its two menus: pmMain (the main menu
// button's) and pmTabs (the tab strip's). The window connects the handlers
// and decides visibility.
//
// Qt fires no shortcut of an invisible action: the hidden actions
// (acUpdgradeDataBase, acLoadStyle) keep theirs through a QShortcut on the
// window, enabled while the action is hidden.
//
// User interface thread only.
#pragma once

#include "common/cuLocalization.h"

#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QMenu;
class QShortcut;
class QWidget;

// Which image list an action's image is from.
enum TMainActionImages { maiNone, mai16, mai40 };

struct TMainActionSpec
{
    const char* Name;
    TLocalizedText Caption;
    const char* Shortcut; // portable text ("Ctrl+T"), empty for none
    TMainActionImages Images;
    int ImageIndex;
    bool Checkable;
};

// Every action, in the order of the action list.
const std::vector<TMainActionSpec>& MainActionSpecs();

inline constexpr TLocalizedText SMainMenuView { u"Style", u"Стиль" };
inline constexpr TLocalizedText SMainMenuTools { u"Tools", u"Служебные" };
inline constexpr TLocalizedText SMainMenuHelp { u"&Help", u"&Справка" };
inline constexpr TLocalizedText SMainButtonHint { u"Menu", u"Меню" };
inline constexpr TLocalizedText SPrevHint { u"Prev", u"Назад" };
inline constexpr TLocalizedText SNextHint { u"Next", u"Вперед" };

class TMainActions : public QObject
{
    Q_OBJECT
public:
    // Makes the actions and adds them to AWindow (so their shortcuts work
    // while no menu is open), and the two menus.
    explicit TMainActions(QWidget* AWindow);
    ~TMainActions() override;

    // The action of the name; nullptr when none.
    QAction* Find(const QString& AName) const;
    const std::vector<QAction*>& Actions() const { return FActions; }
    // Sets the captions and hints from the active language.
    void Localize();
    // The shortcut that stands in for a hidden action's (nullptr for others).
    QShortcut* HiddenShortcut(QAction* AAction) const;

    QMenu* pmMain() const { return FMainMenu; }
    QMenu* pmTabs() const { return FTabsMenu; }
    QMenu* miView() const { return FViewMenu; }
    QMenu* miTools() const { return FToolsMenu; }
    QMenu* miHelp() const { return FHelpMenu; }
    // The separator before which plug-in commands are inserted (the one
    // before miTools).
    QAction* PluginsAnchor() const { return FPluginsAnchor; }

    QAction *acNewTab, *acCloseTab, *acCloseOtherTabs, *acCloseRightTabs, *acShowInactualRecords, *acLowLevel,
        *acDataPath, *acPluginsPath, *acLog, *acUpdgradeDataBase, *acStyleClassic, *acStyleSilver,
        *acStyleGray, *acStyleDark, *acLoadStyle, *acHelp, *acWhatsNew, *acProgramPage, *acAbout, *acRestart,
        *acExit, *acPrevForm, *acNextForm;

private:
    void BuildMenus();

    QWidget* FWindow;
    std::vector<QAction*> FActions;
    std::vector<std::pair<QAction*, QShortcut*>> FHiddenShortcuts;
    QMenu* FMainMenu = nullptr;
    QMenu* FTabsMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FToolsMenu = nullptr;
    QMenu* FHelpMenu = nullptr;
    QAction* FPluginsAnchor = nullptr;
};
