// Where a date cell of the record grid writes the week day after its date.
//
// User interface thread only (it asks the cell's style).
#pragma once

#include <QRect>
#include <QString>

class QStyleOptionViewItem;

// The place of the week day AWeekDay in a date cell whose text the style
// has drawn from AOption: a little after the text's real end, measured with
// its font; a null rectangle when the name does not fit whole in the cell.
QRect GridWeekDayRect(const QStyleOptionViewItem& AOption, const QString& AWeekDay);
