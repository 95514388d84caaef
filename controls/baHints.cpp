/*
 * Shows tool tips for the kit's controls through an optional hook. HandleHintEvent builds default
 * hint info, lets the hook change or refuse it, and then shows the text wrapped to the requested
 * width with QToolTip, or hides any shown tip. The last shown info is kept in a function-local
 * static for later reading.
 */
#include "controls/baHints.h"

#include "common/ui/cuBaseForm.h"
#include "controls/baScreen.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace {

// Where Qt puts a tool tip relative to the point it is given.
const QPoint GToolTipOffset(2, 16);

THintInfo& LastShown()
{
    static THintInfo info;
    return info;
}

} // namespace

const THintInfo& LastShownHintInfo()
{
    return LastShown();
}

THintInfo DefaultHintInfo(QWidget* AControl, const QPoint& ACursorPos)
{
    THintInfo info;
    info.HintControl = AControl;
    info.HintStr = AControl->toolTip();
    info.CursorPos = ACursorPos;
    info.CursorRect = AControl->rect();
    // The default position is the cursor's global point moved down by the cursor's height.
    info.HintPos = AControl->mapToGlobal(ACursorPos) + QPoint(0, ScreenService()->CursorHeight());
    return info;
}

QString WrapHintText(const QString& AText, int AMaxWidth)
{
    if (AMaxWidth <= 0)
        return AText;
    const QFontMetrics fm(QToolTip::font());
    QStringList out;
    for (const QString& line : AText.split(QLatin1Char('\n'))) {
        QString current;
        for (const QString& word : line.split(QLatin1Char(' '))) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            // A word is never split. When the line is empty the word is taken even if it is too
            // wide, so an overlong word gets a line of its own.
            if (!current.isEmpty() && fm.horizontalAdvance(candidate) > AMaxWidth) {
                out << current;
                current = word;
            } else {
                current = candidate;
            }
        }
        out << current;
    }
    return out.join(QLatin1Char('\n'));
}

bool HandleHintEvent(QWidget* AControl, QHelpEvent* AEvent, const THintHook& AHook)
{
    THintInfo info = DefaultHintInfo(AControl, AEvent->pos());
    bool canShow = true;
    if (AHook) {
        // failed stays true only when the hook throws, because RunGuarded catches the exception
        // before the flag is cleared. That case means no hint.
        bool failed = true;
        RunGuarded([&] {
            AHook(canShow, info);
            failed = false;
        });
        if (failed)
            canShow = false;
    }
    AEvent->accept();
    if (!canShow || info.HintStr.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // The offset is subtracted to cancel Qt's own shift, so the tip's corner lands at HintPos. A
    // timeout of 0 or less passes -1, which lets Qt choose the time.
    QToolTip::showText(info.HintPos - GToolTipOffset, WrapHintText(info.HintStr, info.HintMaxWidth), AControl,
        info.CursorRect, info.HintHideTimeout > 0 ? info.HintHideTimeout : -1);
    LastShown() = info;
    return true;
}
