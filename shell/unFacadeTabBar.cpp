/*
 * Implements the tab strip of the main window, with close buttons that can be turned off per tab,
 * a "+" button kept just after the last tab, tab widths held between MinTabWidth and MaxTabWidth,
 * and a height fixed when the strip is built. FTabChangeLockCount gates the three outgoing
 * signals, so changes the strip makes itself, under TTabChangeLock, reach no listener.
 * PlaceAddButton is called again after every resize, layout change, insertion and removal.
 */
#include "shell/unFacadeTabBar.h"

#include <QMouseEvent>
#include <QToolButton>

TFacadeTabBar::TFacadeTabBar(QWidget* AParent)
    : QTabBar(AParent)
{
    setObjectName(QStringLiteral("ctTabs"));
    setTabsClosable(true);
    setUsesScrollButtons(true);
    setExpanding(false);
    setMovable(false);
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
    setDrawBase(false);

    // With a parent, the button belongs to it rather than to the strip, so it can sit past the
    // strip's right edge when the tabs overflow.
    FAddButton = new QToolButton(AParent ? AParent : this);
    FAddButton->setObjectName(QStringLiteral("btAddTab"));
    FAddButton->setText(QStringLiteral("+"));
    FAddButton->setAutoRaise(true);
    FAddButton->setFocusPolicy(Qt::NoFocus);
    // The button stays hidden until SetAddButtonVisible; while hidden, PlaceAddButton does
    // nothing.
    FAddButton->hide();
    // the strip keeps the height of a tab with an image, tabs or none
    {
        // A temporary tab with a 16 by 16 transparent image is added and measured under the lock,
        // so it never reaches TabActivated.
        TTabChangeLock lock(this);
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        addTab(QIcon(image), QStringLiteral("Xy"));
        FTabHeight = QTabBar::sizeHint().height();
        removeTab(0);
    }
    connect(FAddButton, &QToolButton::clicked, this, [this] {
        if (FTabChangeLockCount == 0)
            emit AddClicked();
    });
    connect(this, &QTabBar::currentChanged, this, [this](int AIndex) {
        if (FTabChangeLockCount == 0)
            emit TabActivated(AIndex);
    });
    connect(this, &QTabBar::tabCloseRequested, this, [this](int AIndex) {
        if (FTabChangeLockCount == 0)
            emit TabCloseRequested(AIndex);
    });
}

int TFacadeTabBar::AddTab(const QString& ACaption, bool AActivate, bool AClosable)
{
    int index;
    {
        // Adding the first tab makes it current in QTabBar; the lock keeps that from announcing
        // the tab before it is ready.
        TTabChangeLock lock(this);
        index = addTab(ACaption);
        if (!AClosable)
            SetTabClosable(index, false);
    }
    if (AActivate) {
        // An already current tab, such as the first one added to an empty strip, gets no
        // currentChanged from setCurrentIndex, so TabActivated is sent here directly.
        if (currentIndex() == index) {
            if (FTabChangeLockCount == 0)
                emit TabActivated(index);
        } else
            setCurrentIndex(index);
    }
    return index;
}

bool TFacadeTabBar::TabClosable(int AIndex) const
{
    // A tab counts as closable when it has a right-side button; an index out of range answers
    // false.
    return AIndex >= 0 && AIndex < count() && tabButton(AIndex, QTabBar::RightSide) != nullptr;
}

void TFacadeTabBar::SetTabClosable(int AIndex, bool AValue)
{
    if (AIndex < 0 || AIndex >= count() || TabClosable(AIndex) == AValue)
        return;
    if (AValue) {
        // a new close button like the strip's own
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setText(QStringLiteral("\u00D7"));
        button->setFocusPolicy(Qt::NoFocus);
        button->resize(16, 16);
        connect(button, &QToolButton::clicked, this, [this, button] {
            // The index is looked up at click time, since tabs removed before this one shift its
            // position; the signal then goes through the constructor's connection.
            for (int i = 0; i < count(); ++i)
                if (tabButton(i, QTabBar::RightSide) == button) {
                    emit tabCloseRequested(i);
                    break;
                }
        });
        setTabButton(AIndex, QTabBar::RightSide, button);
    } else {
        QWidget* button = tabButton(AIndex, QTabBar::RightSide);
        setTabButton(AIndex, QTabBar::RightSide, nullptr);
        // Clearing the slot detaches the button, and it is then deleted here.
        delete button;
    }
}

void TFacadeTabBar::SetAddButtonVisible(bool AValue)
{
    FAddButton->setVisible(AValue);
    PlaceAddButton();
}

void TFacadeTabBar::SetRightPadding(int AValue)
{
    FRightPadding = AValue;
    PlaceAddButton();
}

QSize TFacadeTabBar::sizeHint() const
{
    // With no tabs the width is 0, but the height stays FTabHeight, so an empty strip does not
    // collapse.
    QSize size = count() > 0 ? QTabBar::sizeHint() : QSize(0, 0);
    size.setHeight(FTabHeight);
    return size;
}

QSize TFacadeTabBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

QSize TFacadeTabBar::tabSizeHint(int AIndex) const
{
    QSize size = QTabBar::tabSizeHint(AIndex);
    size.setWidth(std::clamp(size.width(), MinTabWidth, MaxTabWidth));
    return size;
}

QSize TFacadeTabBar::minimumTabSizeHint(int AIndex) const
{
    QSize size = QTabBar::minimumTabSizeHint(AIndex);
    size.setWidth(std::clamp(size.width(), MinTabWidth, MaxTabWidth));
    return size;
}

void TFacadeTabBar::mousePressEvent(QMouseEvent* AEvent)
{
    // A right click selects the tab under the cursor, if any, and asks for the popup even over an
    // empty part of the strip; QTabBar never sees the press.
    if (AEvent->button() == Qt::RightButton) {
        const int index = tabAt(AEvent->position().toPoint());
        if (index >= 0)
            setCurrentIndex(index);
        AEvent->accept();
        emit PopupRequested(AEvent->globalPosition().toPoint());
        return;
    }
    QTabBar::mousePressEvent(AEvent);
}

void TFacadeTabBar::resizeEvent(QResizeEvent* AEvent)
{
    QTabBar::resizeEvent(AEvent);
    PlaceAddButton();
}

void TFacadeTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    PlaceAddButton();
}

void TFacadeTabBar::tabInserted(int AIndex)
{
    QTabBar::tabInserted(AIndex);
    PlaceAddButton();
}

void TFacadeTabBar::tabRemoved(int AIndex)
{
    QTabBar::tabRemoved(AIndex);
    PlaceAddButton();
}

void TFacadeTabBar::PlaceAddButton()
{
    if (!FAddButton || FAddButton->isHidden())
        return;
    // Before the first layout the height is 0, so the size hint's height is used.
    const int h = height() > 0 ? height() : sizeHint().height();
    // The side is 4 less than the height, at least 16: a height of 28 gives a 24-pixel button at y
    // 2.
    const int side = std::max(16, h - 4);
    // after the last tab; when the tabs overflow (scroll buttons shown),
    // after the strip, in the co-ordinates of the button's parent
    int x = count() > 0 ? tabRect(count() - 1).right() + 3 : 2;
    // When the tabs overflow, say a width of 300 with the last tab ending at 350, x becomes 302,
    // just past the strip.
    if (x > width())
        x = width() + 2;
    QPoint at(x, (h - side) / 2);
    if (FAddButton->parentWidget() != this)
        at = mapTo(FAddButton->parentWidget(), at);
    FAddButton->setGeometry(at.x(), at.y(), side, side);
    // The button is raised so that it is drawn above its siblings.
    FAddButton->raise();
}
