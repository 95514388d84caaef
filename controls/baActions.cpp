/*
 * Adds two integer properties to QAction; each setter ignores an equal value, so changed() fires
 * only on a real change and linked controls aren't updated for nothing.
 */
#include "controls/baActions.h"

TCustomAction::TCustomAction(QObject* AParent)
    : QAction(AParent)
{
}

TCustomAction::TCustomAction(const QString& ACaption, QObject* AParent)
    : QAction(ACaption, AParent)
{
}

void TCustomAction::SetImageIndex(int AValue)
{
    if (AValue == FImageIndex)
        return;
    FImageIndex = AValue;
    emit changed();
}

void TCustomAction::SetGroupIndex(int AValue)
{
    if (AValue == FGroupIndex)
        return;
    FGroupIndex = AValue;
    emit changed();
}
