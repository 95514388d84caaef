/*
 * Finds where a week-day name can go in a grid date cell, just right of the date text the style
 * has already drawn. It rebuilds that text's rectangle from the style option and measures the name
 * in a non-bold, non-underlined copy of the cell font. It returns a null rectangle when the name
 * is empty or would pass the cell's right edge.
 */
#include "lists/unGridWeekDay.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <algorithm>

QRect GridWeekDayRect(const QStyleOptionViewItem& AOption, const QString& AWeekDay)
{
    // Where the style wrote the text: its text rectangle less the text
    // margins, the text's own width placed by the cell's alignment.
    const QWidget* widget = AOption.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The text area is narrowed on each side by the focus frame margin plus one pixel before the
    // text is placed in it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &AOption, widget)
                               .adjusted(margin, 0, -margin, 0);
    const int textWidth
        = std::min(QFontMetrics(AOption.font).horizontalAdvance(AOption.text), std::max(0, textArea.width()));
    const QRect text = QStyle::alignedRect(
        AOption.direction, AOption.displayAlignment, QSize(textWidth, textArea.height()), textArea);
    QFont font = AOption.font;
    font.setBold(false);
    font.setUnderline(false);
    constexpr int Gap = 6;
    // Example: text ending at x=99 puts the name at 100+6=106. The max keeps the start inside the
    // text area when the text is empty or clipped.
    const int left = std::max(text.right() + 1, textArea.left()) + Gap;
    const int width = QFontMetrics(font).horizontalAdvance(AWeekDay);
    if (AWeekDay.isEmpty() || left + width > AOption.rect.right() + 1)
        return QRect();
    return QRect(left, AOption.rect.top(), width, AOption.rect.height());
}
