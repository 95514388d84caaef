// What the start page and the search page share: the set-up of their
// search box and the scrolling of their page.
//
// User interface thread only.
#pragma once

#include "generated/cuIconNames.h"
#include <QString>
#include <functional>

class QObject;
class QScrollArea;
class QWidget;
class QWheelEvent;
class TCustomComEdit;

// The images of the search box: clear while it holds text, search while empty.
constexpr int PageSearchClearImage = Icon16::Clear;
constexpr int PageSearchImage = Icon16::Search;
// Pixels the arrow keys of the start page's search box scroll, and one line
// of the mouse wheel on both pages.
constexpr int PageScrollLine = 16;

// The search box of both pages: the image on the right (the 16-pixel list
// of the global data module when there is one), hint "Введите текст для
// поиска.", text hint "Search", font size 14, delayed typing also on item
// selection; the image follows the text.
void SetupPageSearchBox(TCustomComEdit* AEdit);
// Image 157 with text, 49 without.
void UpdatePageSearchBoxImage(TCustomComEdit* AEdit);
// Scrolls the box by whole notches of the wheel, one line each.
void ScrollPageByWheel(QScrollArea* AScrollBox, QWheelEvent* AEvent);
// The page's scroll box (vertical only, a wheel line of PageScrollLine)
// with its content widget in AContent; AFilter watches the box and its
// viewport.
QScrollArea* CreatePageScrollBox(QWidget* APage, QObject* AFilter, QWidget*& AContent);
