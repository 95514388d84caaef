/*
 * Builds one auto-raised, icon-only 26x26 tool button for each given action. Arrange lays the
 * buttons out left to right and hides the buttons whose actions are hidden.
 */
#include "shell/unNavigationBar.h"

#include <QAction>
#include <QToolButton>

TNavigationBar::TNavigationBar(const std::vector<QAction*>& AActions, QWidget* AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("bcNavigation"));
    for (QAction* action : AActions) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(16, 16));
        button->setFixedSize(26, 26);
        FButtons.push_back(button);
        // Any change to an action, not only to its visibility, runs the layout again.
        connect(action, &QAction::changed, this, &TNavigationBar::Arrange);
    }
    Arrange();
}

void TNavigationBar::Arrange()
{
    int x = 0;
    int h = 0;
    for (QToolButton* button : FButtons) {
        const bool shown = button->defaultAction()->isVisible();
        button->setVisible(shown);
        if (!shown)
            continue;
        button->move(x, 0);
        x += button->width();
        h = std::max(h, button->height());
    }
    // The size is at least 1x1, even when every button is hidden.
    resize(std::max(x, 1), std::max(h, 1));
}
