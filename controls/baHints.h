// The hint hook of the kit's controls. A control hands its tool-tip event
// (QEvent::ToolTip) to HandleHintEvent with its hook; the hook may change
// the text, the rectangle the hint belongs to, the position and the width,
// or refuse the hint (CanShow False).
//
// User interface thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QHelpEvent;
class QWidget;

struct THintInfo
{
    // The control asking.
    QWidget* HintControl = nullptr;
    // The text; the control's toolTip() at first. An empty text shows
    // nothing.
    QString HintStr;
    // The cursor's point in the control's coordinates.
    QPoint CursorPos;
    // The rectangle (control coordinates) the hint belongs to: the hint
    // hides when the cursor leaves it. The control's client rectangle at
    // first.
    QRect CursorRect;
    // The screen point of the hint's top-left corner: below the cursor
    // (the cursor's height under its point) at first.
    QPoint HintPos;
    // The widest a line of the hint may be, in pixels; 0 = no limit. Longer
    // texts wrap at spaces.
    int HintMaxWidth = 0;
    // How long the hint stays, in milliseconds; 0 = Qt's default time.
    int HintHideTimeout = 0;
};

// The hook: ACanShow is True on entry; set it False to show no hint.
using THintHook = std::function<void(bool& ACanShow, THintInfo& AHintInfo)>;

// Fills the hint info for the event, runs the hook (an exception is logged
// and shown and means no hint), then shows the hint or hides any shown one.
// Returns whether a hint is shown; the event counts as handled either way.
bool HandleHintEvent(QWidget* AControl, QHelpEvent* AEvent, const THintHook& AHook);

// The info of the hint HandleHintEvent showed last (tests read it).
const THintInfo& LastShownHintInfo();

// The info HandleHintEvent starts from for a cursor at the control point.
THintInfo DefaultHintInfo(QWidget* AControl, const QPoint& ACursorPos);

// The text with line breaks put at spaces so that no line is wider than
// AMaxWidth pixels in the tool-tip font (a word wider than that stays
// whole on its own line). AMaxWidth 0 or less: the text unchanged.
QString WrapHintText(const QString& AText, int AMaxWidth);
