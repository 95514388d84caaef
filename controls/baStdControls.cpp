/*
 * Provides two combo boxes and a wheel helper. TColorBox fills itself with sixteen standard colors
 * shown as swatches, and stores each TColor under a custom item role, so finding and selecting a
 * color go by value and not by text. TComboBoxEx stores an image index and an untyped pointer
 * under two more roles. SetWheelOneLinePerNotch puts a filter on a scroll area's viewport that
 * turns each whole wheel notch into one single-step move of the vertical bar.
 */
#include "controls/baStdControls.h"

#include "common/cuUtils.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuQtTypes.h"

#include <QAbstractScrollArea>
#include <QIcon>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdlib>

namespace {

// Placed above Qt::UserRole so they do not clash with Qt's own display and decoration roles.
constexpr int RoleColor = Qt::UserRole + 1;
constexpr int RoleImage = Qt::UserRole + 2;
constexpr int RoleData = Qt::UserRole + 3;

const TColor StandardColors[] = { clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
    clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite };

QIcon Swatch(TColor AColor)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(TColorToQColor(AColor));
    return QIcon(pixmap);
}

class TWheelLineFilter : public QObject
{
public:
    // Parented to the area, so the filter is destroyed with it.
    explicit TWheelLineFilter(QAbstractScrollArea* AArea)
        : QObject(AArea)
        , FArea(AArea)
    {
    }

    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        if (AEvent->type() != QEvent::Wheel)
            return false;
        auto* e = static_cast<QWheelEvent*>(AEvent);
        // Integer division truncates toward zero: 240 gives 2 notches upward. A partial delta such
        // as 60 gives 0 and is not carried over, and the horizontal delta is ignored.
        const int notches = e->angleDelta().y() / 120;
        for (int i = 0; i < std::abs(notches); ++i)
            FArea->verticalScrollBar()->triggerAction(
                notches < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        // The event is consumed even when no notch was counted, so the area's own wheel scrolling
        // never runs.
        e->accept();
        return true;
    }

private:
    QAbstractScrollArea* FArea;
};

} // namespace

TColorBox::TColorBox(QWidget* AParent)
    : QComboBox(AParent)
{
    for (TColor c : StandardColors)
        AddColor(c);
    // Starts with nothing selected, so Selected returns clNone.
    setCurrentIndex(-1);
}

int TColorBox::AddColor(TColor AColor)
{
    addItem(Swatch(AColor), ColorToText(AColor));
    setItemData(count() - 1, QVariant::fromValue<quint32>(AColor), RoleColor);
    return count() - 1;
}

TColor TColorBox::Colors(int AIndex) const
{
    const QVariant v = itemData(AIndex, RoleColor);
    return v.isValid() ? TColor(v.toUInt()) : clNone;
}

TColor TColorBox::Selected() const
{
    return currentIndex() < 0 ? clNone : Colors(currentIndex());
}

void TColorBox::SetSelected(TColor AColor)
{
    // Only a row that actually stores clNone under the color role, the one from InsertNoneItem,
    // counts. Rows with no role also read as clNone through Colors, hence the isValid test. With
    // no such row the selection is cleared.
    if (AColor == clNone) {
        int none = -1;
        for (int i = 0; i < count() && none < 0; ++i)
            if (itemData(i, RoleColor).isValid() && Colors(i) == clNone)
                none = i;
        setCurrentIndex(none);
        return;
    }
    for (int i = 0; i < count(); ++i)
        if (Colors(i) == AColor) {
            setCurrentIndex(i);
            return;
        }
    // An unlisted color is appended and then selected.
    setCurrentIndex(AddColor(AColor));
}

void TColorBox::InsertNoneItem(const QString& ACaption)
{
    // Shifts every existing item down by one index.
    insertItem(0, ACaption);
    setItemData(0, QVariant::fromValue<quint32>(clNone), RoleColor);
}

TComboBoxEx::TComboBoxEx(QWidget* AParent)
    : QComboBox(AParent)
{
}

void TComboBoxEx::AddItem(const QString& ACaption, int AImageIndex, int, int, int, void* AData)
{
    QIcon icon;
    // The icon is set only for an index inside the image list, but the given index is stored
    // either way.
    if (FImages && AImageIndex >= 0 && AImageIndex < FImages->Count())
        icon = QIcon(QPixmap::fromImage(FImages->Image(AImageIndex)));
    addItem(icon, ACaption);
    setItemData(count() - 1, AImageIndex, RoleImage);
    setItemData(count() - 1, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(AData)), RoleData);
}

int TComboBoxEx::ItemImageIndex(int AIndex) const
{
    const QVariant v = itemData(AIndex, RoleImage);
    return v.isValid() ? v.toInt() : -1;
}

void* TComboBoxEx::ItemData(int AIndex) const
{
    // An item with no stored pointer reads as null.
    return reinterpret_cast<void*>(itemData(AIndex, RoleData).value<quintptr>());
}

void SetWheelOneLinePerNotch(QAbstractScrollArea* AArea)
{
    if (!AArea)
        return;
    // Wheel events reach the viewport and not the area, so the filter is installed there.
    AArea->viewport()->installEventFilter(new TWheelLineFilter(AArea));
}
