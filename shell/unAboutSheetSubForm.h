// The about page: the program's title and version, its web links (program
// page, help, support address: each only when configured and while the
// session shows web links), the computer's identifier and the credits of
// the pictures, laid out by the layout builder.
//
// While shown with a database open, the page holds the general settings
// and general values tables and re-renders 55 ms after either changes;
// hidden, it lets them go.
//
// Made once by the main window and kept. User interface thread only.
#pragma once

#include "common/cuClasses.h"
#include "common/cuLocalization.h"
#include "shell/base/unTabForms.h"

#include <QWidget>
#include <vector>

class TPostProcTimer;
class TQelTable;
class TWrapper;

inline constexpr TLocalizedText SAboutVersion { u"Version %1", u"Версия %1" };
inline constexpr TLocalizedText SAboutProgramPage { u"Program page", u"Страница программы в интернете" };
inline constexpr TLocalizedText SAboutHelp { u"Help", u"Справка" };
inline constexpr TLocalizedText SAboutSupport { u"Support", u"Техническая поддержка" };
inline constexpr TLocalizedText SAboutDeviceIdentifier { u"Device identifier", u"Идентификатор компьютера" };
inline constexpr TLocalizedText SAboutIconsCredit {
    u"Pictures: the Tango icon theme (public domain, tango.freedesktop.org) and the Quorvin developers' own.",
    u"Изображения: набор значков Tango (общественное достояние, tango.freedesktop.org) и собственные "
    u"значки разработчиков Quorvin."
};
inline constexpr TLocalizedText SAboutRights { u"© The Quorvin developers. All rights reserved.",
    u"© Разработчики Quorvin. Все права защищены." };

class TAboutSheetSubForm : public QWidget, public ITabForm
{
    Q_OBJECT
public:
    explicit TAboutSheetSubForm(QWidget* AParent = nullptr);
    ~TAboutSheetSubForm() override;

    bool GetFormShowing() override { return FFormShowing; }
    void SetFormShowing(bool AValue) override;

    // Lays the rows out again.
    void RenderPage();

    TWrapper* Wrapper() const { return FWrapper.get(); }
    // How many times the page was rendered (tests).
    int RenderCount() const { return FRenderCount; }
    // The tables held now (tests).
    const std::vector<TQelTable*>& HeldTables() const { return FListened; }

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void TableNotify(TItfObject* ASender, intptr_t ANotify, intptr_t AParam1, intptr_t AParam2);
    void DeferredRender(TPostProcTimer* ASender);
    void ReleaseTables();

    TOwnedPtr<TWrapper> FWrapper;
    bool FFormShowing = false;
    bool FUseDataBase = false;
    int FRenderCount = 0;
    std::vector<TQelTable*> FListened;
};

// The factory the main window calls (its parent: the page area).
QWidget* CreateAboutSheetSubForm(QWidget* AParent);
