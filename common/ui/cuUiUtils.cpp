/*
 * Places a form inside another widget, either at its own geometry or docked through a box layout,
 * and saves and restores a painter's clip state so drawing code can clip for a while and then put
 * the old clipping back.
 */
#include "cuUiUtils.h"

#include <QBoxLayout>
#include <QPainter>

void EmbedWidget(QWidget* form, QWidget* parent, TAlign align, bool visible)
{
    // The geometry is read before the window flags and the parent change, so alNone and alCustom
    // can give the form back the size and place it had.
    const QRect geometry = form->geometry();
    form->setWindowFlags(Qt::Widget);
    form->setParent(parent);
    switch (align) {
    case alNone:
    case alCustom:
        form->setGeometry(geometry);
        break;
    default: {
        QLayout* layout = parent->layout();
        if (!layout) {
            const bool horizontal = align == alLeft || align == alRight;
            auto* box
                = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, parent);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
            layout = box;
        }
        // Docked at the top or bottom the form keeps its height, at the left or right its width;
        // alClient gets stretch 1 below, so it takes the space left over.
        if (align == alTop || align == alBottom)
            form->setFixedHeight(geometry.height());
        else if (align == alLeft || align == alRight)
            form->setFixedWidth(geometry.width());
        auto* box = qobject_cast<QBoxLayout*>(layout);
        // Top and left go to the start of the box and the rest are appended; for example, in a
        // vertical box an alTop form lands above a form already added with alClient.
        if (box && (align == alTop || align == alLeft))
            box->insertWidget(0, form);
        else if (box)
            box->addWidget(form, align == alClient ? 1 : 0);
        else
            layout->addWidget(form);
        break;
    }
    }
    form->setVisible(visible);
}

void SaveClipRegion(const QPainter& painter, QRegion& region, bool& exists)
{
    exists = painter.hasClipping();
    region = exists ? painter.clipRegion() : QRegion();
}

void RestoreClipRegion(QPainter& painter, const QRegion& region, bool exists)
{
    if (exists)
        painter.setClipRegion(region);
    else
        painter.setClipping(false);
}
