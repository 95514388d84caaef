// The notification items of the main window's status bar: an image, a
// count, a hint, optionally blinking. The list raises one change for any
// change of its items (OnItemsChange), unless locked.
//
// User interface thread only.
#pragma once

#include "common/cuNode.h"

#include <QString>
#include <functional>
#include <memory>

class QTimer;
class TNotifyItems;

class TNotifyItem : public TNode
{
    friend struct ::TObjectFactory;
    friend class TNotifyItems;

public:
    QString ClassName() const override { return QStringLiteral("TNotifyItem"); }

    int ImageIndex() const { return FImageIndex; }
    int Count() const { return FCount; }
    const QString& Hint() const { return FHint; }
    bool Blink() const { return FBlink; }
    // The blinking item is hidden in this phase.
    bool BlinkHideStage() const { return FBlinkHideStage; }
    bool Visible() const { return FVisible; }
    // Equal values change nothing; otherwise stored and the list's change
    // raised.
    void SetImageIndex(int AValue);
    void SetCount(int AValue);
    void SetBlink(bool AValue);
    void SetVisible(bool AValue);
    void SetHint(const QString& AValue) { FHint = AValue; }
    std::function<void(TNotifyItem* ASender)> OnExecute;

protected:
    TNotifyItem() = default;

private:
    void Changed();

    int FImageIndex = -1;
    int FCount = 0;
    QString FHint;
    bool FBlink = false;
    bool FBlinkHideStage = false;
    bool FVisible = true;
};

class TNotifyItems : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TNotifyItems"); }

    TNotifyItem* Add();
    TNotifyItem* Items(int AIndex) const { return static_cast<TNotifyItem*>(GetSub(AIndex)); }

    // The 550 ms blink timer, running from creation.
    QTimer* BlinkTimer() const { return FBlinkTimer.get(); }
    // What the timer does: toggles the hide phase of every visible blinking
    // item; one change when any toggled.
    void BlinkTimerTick();

    int LockCount() const { return FLockCount; }
    void BeginUpdate() { ++FLockCount; }
    void EndUpdate() { --FLockCount; }
    // Calls OnItemsChange while not locked.
    void Change();

    QString NotifyText;
    std::function<void(TNotifyItems* ASender)> OnItemsChange;
    std::function<void(TNotifyItems* ASender)> OnNotify;

protected:
    TNotifyItems();
    // Locks first, so freeing the items raises nothing.
    void BeforeDestruction() override;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;

private:
    std::unique_ptr<QTimer> FBlinkTimer;
    int FLockCount = 0;
};
