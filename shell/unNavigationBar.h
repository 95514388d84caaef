// The navigation buttons of the main window (bcNavigation): one button per
// action (acPrevForm, acNextForm), shown while its action is visible; the
// bar sizes itself to its shown buttons.
//
// User interface thread only.
#pragma once

#include <QWidget>
#include <vector>

class QAction;
class QToolButton;

class TNavigationBar : public QWidget
{
    Q_OBJECT
public:
    TNavigationBar(const std::vector<QAction*>& AActions, QWidget* AParent = nullptr);
    QToolButton* Button(int AIndex) const { return FButtons.at(AIndex); }
    // Places the shown buttons side by side and takes their size.
    void Arrange();

private:
    std::vector<QToolButton*> FButtons;
};
