/*
 * Each item reports a change of image, count, blink or visibility to its owning list, which raises
 * OnItemsChange unless locked. The list's own 550 ms timer flips the hide stage of visible
 * blinking items and raises one notification per tick when anything flipped. Adding or removing
 * items also raises a notification.
 */
#include "shell/base/unNotifyItems.h"

#include <QTimer>

void TNotifyItem::Changed()
{
    // An item whose owner is not a TNotifyItems, or that has no owner, changes without notifying
    // anyone.
    if (auto* items = dynamic_cast<TNotifyItems*>(Owner()))
        items->Change();
}

void TNotifyItem::SetImageIndex(int AValue)
{
    // Assigning the same value returns early, so repeated sets cause no notification.
    if (FImageIndex == AValue)
        return;
    FImageIndex = AValue;
    Changed();
}

void TNotifyItem::SetCount(int AValue)
{
    if (FCount == AValue)
        return;
    FCount = AValue;
    Changed();
}

void TNotifyItem::SetBlink(bool AValue)
{
    if (FBlink == AValue)
        return;
    FBlink = AValue;
    Changed();
}

void TNotifyItem::SetVisible(bool AValue)
{
    if (FVisible == AValue)
        return;
    FVisible = AValue;
    Changed();
}

TNotifyItems::TNotifyItems()
    : FBlinkTimer(std::make_unique<QTimer>())
{
    FBlinkTimer->setInterval(550);
    QObject::connect(FBlinkTimer.get(), &QTimer::timeout, [this] { BlinkTimerTick(); });
    FBlinkTimer->start();
}

TNotifyItem* TNotifyItems::Add()
{
    return AdoptSub(New<TNotifyItem>());
}

void TNotifyItems::BlinkTimerTick()
{
    // Hidden or non-blinking items keep their stage, and a tick where nothing flips raises no
    // event.
    bool toggled = false;
    for (TNode* node = FirstSub(); node; node = node->NextSibling()) {
        auto* item = static_cast<TNotifyItem*>(node);
        if (item->FVisible && item->FBlink) {
            item->FBlinkHideStage = !item->FBlinkHideStage;
            toggled = true;
        }
    }
    if (toggled)
        Change();
}

void TNotifyItems::Change()
{
    if (FLockCount == 0 && OnItemsChange)
        OnItemsChange(this);
}

void TNotifyItems::BeforeDestruction()
{
    // The lock count is raised and never lowered, so no OnItemsChange fires while the items are
    // removed during destruction. Stopping the timer keeps a tick from running on a list that is
    // being torn down.
    ++FLockCount;
    FBlinkTimer->stop();
    TNode::BeforeDestruction();
}

void TNotifyItems::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    TNode::SubLocationChanged(AAddedSub, ARemovedSub);
    // Notifies after the base class has updated the sub list, so the handler sees the list as it
    // now is.
    Change();
}
