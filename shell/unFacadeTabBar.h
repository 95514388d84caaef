// The tab strip of the main window's title bar: tabs 25 to 170 pixels
// wide with a close button on every tab except the ones made without (the
// pinned tabs), an add button floating after the last tab (at the right
// edge once the tabs fill the strip), scroll buttons at the right, and no
// built-in menu: a right click selects the tab under the mouse, then asks
// for the tabs menu.
//
// Tab-strip events (TabActivated, TabCloseRequested, AddClicked) are not
// emitted while the tab-change lock count is above 0.
//
// User interface thread only.
#pragma once

#include <QTabBar>

class QToolButton;

class TFacadeTabBar : public QTabBar
{
    Q_OBJECT
public:
    static constexpr int MinTabWidth = 25;
    static constexpr int MaxTabWidth = 170;

    explicit TFacadeTabBar(QWidget* AParent = nullptr);

    // A new tab at the end: activated only with AActivate (the strip's own
    // activation of new tabs is off otherwise), with a close button unless
    // AClosable is false. Returns its index.
    int AddTab(const QString& ACaption, bool AActivate, bool AClosable = true);
    bool TabClosable(int AIndex) const;
    void SetTabClosable(int AIndex, bool AValue);

    // The add button floats after the last tab while shown.
    QToolButton* AddButton() const { return FAddButton; }
    void SetAddButtonVisible(bool AValue);
    // Where the tabs may reach: the strip's width less this padding.
    int RightPadding() const { return FRightPadding; }
    void SetRightPadding(int AValue);

    int TabChangeLockCount() const { return FTabChangeLockCount; }
    void LockTabChange() { ++FTabChangeLockCount; }
    void UnlockTabChange() { --FTabChangeLockCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user (or the code, when not locked) made the tab current.
    void TabActivated(int AIndex);
    void TabCloseRequested(int AIndex);
    void AddClicked();
    // A right click selected the tab under the mouse; show the tabs menu.
    void PopupRequested(const QPoint& AGlobalPos);

protected:
    QSize tabSizeHint(int AIndex) const override;
    QSize minimumTabSizeHint(int AIndex) const override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void tabLayoutChange() override;
    void tabInserted(int AIndex) override;
    void tabRemoved(int AIndex) override;

private:
    void PlaceAddButton();

    QToolButton* FAddButton = nullptr;
    int FTabChangeLockCount = 0;
    int FRightPadding = 0;
    int FTabHeight = 0;
};

// Holds the tab-change lock for a scope.
class TTabChangeLock
{
public:
    explicit TTabChangeLock(TFacadeTabBar* ABar)
        : FBar(ABar)
    {
        FBar->LockTabChange();
    }
    ~TTabChangeLock() { FBar->UnlockTabChange(); }
    TTabChangeLock(const TTabChangeLock&) = delete;
    TTabChangeLock& operator=(const TTabChangeLock&) = delete;

private:
    TFacadeTabBar* FBar;
};
