// The kit's action: a QAction that also carries the image index (into the
// image list of whatever shows it) and a group index (actions of one
// non-zero group are checked one at a time by the buttons linked to them).
// Setting either to a different value emits changed(), like every other
// property of a QAction, so linked controls follow it.
//
// User interface thread only.
#pragma once

#include <QAction>

class TCustomAction : public QAction
{
    Q_OBJECT
public:
    explicit TCustomAction(QObject* AParent = nullptr);
    TCustomAction(const QString& ACaption, QObject* AParent = nullptr);

    // -1 (no image) after construction.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    // 0 (no group) after construction.
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int AValue);

private:
    int FImageIndex = -1;
    int FGroupIndex = 0;
};
