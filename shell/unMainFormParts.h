// The parts of the main window that its tabs, title bar, actions, styles,
// timers, banners and status bar are made of (held by TMainForm, made in
// CreateWindowParts). Tests reach them through TMainForm::Parts().
//
// The world outside that these parts ask (the new-version check, the
// plug-ins, the style file dialog) goes through hooks, so tests fix them.
//
// User interface thread only.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QWidget;
class TFacadeTabs;
class TMainActions;
class TMainStatusBar;
class TNavigationBar;
class TTitleBar;
class TUserButton;

struct TMainFormPartsHooks
{
    // The new-version check (once after start and on a date change).
    std::function<void()> CheckNewVersion;
    // The first drop-down of the main menu: the plug-ins are loaded and
    // their commands inserted before AAnchor.
    std::function<void(QMenu* AMenu, QAction* AAnchor)> LoadPlugins;
    // The style file the user chooses (acLoadStyle); empty: cancelled.
    std::function<QString()> ChooseStyleFile;
    // The program's web page (acProgramPage); empty while no host is set.
    std::function<QString()> ProgramPageURL;
};
TMainFormPartsHooks& MainFormPartsHooks();
void ResetMainFormPartsHooks();

// The program's own version (major 8, minor 1).
inline const QString ProgramVersionText = QStringLiteral("8.01");

// The program's web page: the hook's answer when set, else "https://" +
// the help host + "/applications/quorvin/"; empty while no host is set.
QString ProgramPageURL();

inline constexpr TLocalizedText SModulesChanged {
    u"Modules changes or module options was detected. To continue restart the program.",
    u"Обнаружено изменение набора модулей, настроек модулей или других установок. Для продолжения работы, "
    u"пожалуйста, перезапустите программу."
};
inline constexpr TLocalizedText SResetLowLevelMode {
    u"Service mode is enabled. Click here to exit service mode.",
    u"Включен служебный режим. Нажмите здесь, чтобы выйти из служебного режима."
};

struct TMainFormParts
{
    QWidget* Client = nullptr; // the central widget
    TTitleBar* TitleBar = nullptr;
    TMainActions* Actions = nullptr;
    TMainStatusBar* StatusBar = nullptr;
    QWidget* PageArea = nullptr;
    TNavigationBar* Navigation = nullptr;
    TUserButton* lbModulesChanged = nullptr;
    TUserButton* lbResetLowLevelMode = nullptr;
    std::unique_ptr<TFacadeTabs> Tabs;

    QTimer* tmFirst = nullptr;
    QTimer* tmOften = nullptr;
    QTimer* tmSeldom = nullptr;
    QTimer* tmMain = nullptr;
    // The local date and minute last seen.
    TDateTime Today = 0;
    int Minutes = -1;

    // The main button's frames (imlMain, or the branded picture alone) and
    // the frame shown.
    std::vector<QPixmap> MainFrames;
    bool StandardMainImages = true;
    int MainImageIndex = 0;
    bool MainMenuDroppedDown = false;
    bool MainButtonHot = false;
    bool PluginsLoaded = false;
    // Counter images of the status bar ("1" to "9", "9+").
    std::vector<QPixmap> Counters;

    ~TMainFormParts();
};
