/*
 * Sets up masked date, time and web-link editors and answers questions about editors and combo
 * boxes. Each date or time editor gets a TDateTimeKeys filter. Up and Down step the field under
 * the caret, a typed digit fills later fields that are still empty, and deleting the last digit
 * empties the mask. The text logic lives in StepDateTimePart and PrepareDigitInput, which work on
 * plain strings. Date editors open a calendar popup as their drop-down, and time editors drop down
 * a list of whole or half hours.
 */
#include "shell/base/unDateEdits.h"

#include "common/cuDateUtils.h"
#include "common/cuLocalization.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuQtTypes.h"
#include "controls/baKitGlobals.h"
#include "controls/baPainters.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelValueFormats.h"
#include "generated/cuIconNames.h"
#include "shell/base/unGlobal.h"
#include "shell/base/unPopupForms.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>

namespace {

const QString DateMask = QStringLiteral("!00\\.00\\.0000;1;_");
const QString TimeMask = QStringLiteral("!90:00;1;_");
const TLocalizedText SBadTime { u"The time is not valid: \"%1\"", u"Некорректный ввод времени: \"%1\"" };

struct TPart
{
    int Start, Width, Min, Max;
};

bool PartAt(int ACaret, bool ATime, int ACurrentYear, TPart& APart)
{
    if (ACaret < 0)
        return false;
    if (ACaret <= 2)
        APart = ATime ? TPart { 0, 2, 0, 23 } : TPart { 0, 2, 1, 31 };
    else if (ACaret <= 5)
        APart = ATime ? TPart { 3, 2, 0, 59 } : TPart { 3, 2, 1, 12 };
    else if (!ATime && ACaret <= 10)
        APart = TPart { 6, 4, 1900, 2100 };
    else
        return false;
    Q_UNUSED(ACurrentYear);
    return true;
}

bool HasDigit(const QString& AText)
{
    for (QChar c : AText)
        if (c.isDigit())
            return true;
    return false;
}

int CurrentYear()
{
    return DateTimeToQDate(ProgramClockDate()).year();
}

// The keys of a date or time editor.
class TDateTimeKeys : public QObject
{
public:
    TDateTimeKeys(TComEdit* AEdit, bool ATime)
        : QObject(AEdit)
        , FEdit(AEdit)
        , FTime(ATime)
    {
        AEdit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Only key presses on the watched editor are handled, and none while Pass is delivering a
        // key or while the editor is read-only.
        if (AWatched != FEdit || AEvent->type() != QEvent::KeyPress || FInside || FEdit->isReadOnly())
            return false;
        auto* key = static_cast<QKeyEvent*>(AEvent);
        bool consumed = false;
        RunGuarded([&] { consumed = Key(key); });
        return consumed;
    }

private:
    bool Key(QKeyEvent* AKey)
    {
        // The keypad flag is removed so that arrow keys from the numeric keypad count as
        // unmodified.
        const Qt::KeyboardModifiers mods = AKey->modifiers() & ~Qt::KeypadModifier;
        switch (AKey->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (mods != Qt::NoModifier || FEdit->DroppedDown())
                return false;
            QString text = FEdit->Text();
            int start = 0, length = 0;
            if (StepDateTimePart(text, FEdit->cursorPosition(), AKey->key() == Qt::Key_Up, FTime,
                    CurrentYear(), start, length)) {
                FEdit->SetText(text);
                FEdit->setSelection(start, length);
            }
            // Up and Down are consumed even when no field could be stepped, so the editor never
            // moves the caret for them.
            return true;
        }
        case Qt::Key_Backspace:
        case Qt::Key_Delete: {
            // The deletion is applied first so that the digit check sees the text after it.
            Pass(AKey);
            if (!HasDigit(FEdit->Text()))
                ClearMaskedEdit(FEdit);
            return true;
        }
        default:
            break;
        }
        const QString typed = AKey->text();
        if (typed.size() == 1 && typed[0].isDigit()) {
            QString text = FEdit->Text();
            const int caret = FEdit->cursorPosition();
            if (PrepareDigitInput(text, caret, FTime, CurrentYear())) {
                FEdit->SetText(text);
                FEdit->setCursorPosition(caret);
            }
        }
        // Digit keys are never consumed: once the later fields are prepared, the editor still
        // inserts the digit itself.
        return false;
    }

    // Lets the edit handle the key now.
    void Pass(QKeyEvent* AKey)
    {
        // FInside makes eventFilter let this key through while the edit handles it.
        FInside = true;
        static_cast<QObject*>(FEdit)->event(AKey);
        FInside = false;
    }

public:
    static void ClearMaskedEdit(TComEdit* AEdit)
    {
        // The mask is removed around SetText so the text is emptied without it, and then the same
        // mask is restored.
        const QString mask = AEdit->EditMask();
        AEdit->SetEditMask(QString());
        AEdit->SetText(QString());
        AEdit->SetEditMask(mask);
    }

private:
    TComEdit* FEdit;
    bool FTime;
    bool FInside = false;
};

void ShowCalendar(TComEdit* AEdit)
{
    // The calendar opens on the editor's date, or on the program clock's date when the text does
    // not parse.
    TDateTime date = 0;
    if (!TryTextToDate(AEdit->Text(), date))
        date = ProgramClockDate();
    auto* calendar = new TCalendarPopupForm(AEdit, DateTimeToQDate(date));
    // The guarded pointer makes the click handler skip writing if the editor was destroyed while
    // the calendar was open. The calendar is closed in either case.
    QPointer<TComEdit> edit(AEdit);
    calendar->OnDateClicked = [edit, calendar](const QDate& ADate) {
        if (edit && !edit->isReadOnly())
            edit->SetText(ADate.toString(QStringLiteral("dd.MM.yyyy")));
        calendar->CloseUp();
    };
    // The popup's corner sits one pixel left of the editor and two pixels above its bottom edge.
    const QPoint at = AEdit->mapToGlobal(QPoint(-1, AEdit->height() - 2));
    calendar->Popup(at.x(), at.y());
}

} // namespace

bool StepDateTimePart(
    QString& AText, int ACaret, bool AUp, bool ATime, int ACurrentYear, int& ASelStart, int& ASelLength)
{
    TPart part {};
    if (!PartAt(ACaret, ATime, ACurrentYear, part) || AText.size() < part.Start + part.Width)
        return false;
    bool ok = false;
    // Example: with text 31.12.2024, caret 1 and Up, the day 31 is at Max, so it wraps to 1, is
    // written as 01 and is selected from start 0 with length 2. A field that does not parse starts
    // from Min before stepping, or from the current year for the four-digit year.
    int value = AText.mid(part.Start, part.Width).trimmed().toInt(&ok);
    if (!ok)
        value = part.Width == 4 ? ACurrentYear : part.Min;
    if (AUp)
        value = value >= part.Max ? part.Min : value + 1;
    else
        value = value <= part.Min ? part.Max : value - 1;
    AText.replace(part.Start, part.Width, QStringLiteral("%1").arg(value, part.Width, 10, QLatin1Char('0')));
    ASelStart = part.Start;
    ASelLength = part.Width;
    return true;
}

bool PrepareDigitInput(QString& AText, int ACaret, bool ATime, int ACurrentYear)
{
    if (ATime) {
        // For time, a digit typed in the hour field fills minutes that hold no digit with 00. For
        // dates, a digit in the day or month field fills an empty year with the current year.
        // Returns true only when the text was changed.
        if (ACaret > 2 || AText.size() < 5 || HasDigit(AText.mid(3, 2)))
            return false;
        AText.replace(3, 2, QStringLiteral("00"));
        return true;
    }
    if (ACaret > 5 || AText.size() < 10 || HasDigit(AText.mid(6, 4)))
        return false;
    AText.replace(6, 4, QStringLiteral("%1").arg(ACurrentYear, 4, 10, QLatin1Char('0')));
    return true;
}

void ShellSetupDateEdit(TComEdit* AEdit, bool AClearButton)
{
    AEdit->SetEditMask(DateMask);
    AEdit->SetEditKind(ekDropDownCustom);
    AEdit->OnDropDown = [](TCustomComEdit* ASender) { ShowCalendar(static_cast<TComEdit*>(ASender)); };
    // The key filter's parent is the editor, so it lives as long as the editor does.
    new TDateTimeKeys(AEdit, false);
    if (AClearButton) {
        AEdit->SetImages(KitGlobals().iml16());
        AEdit->SetImageIndex(Icon16::Clear);
        AEdit->OnImageClick = [](TCustomComEdit* ASender) {
            auto* edit = static_cast<TComEdit*>(ASender);
            if (!edit->isReadOnly())
                TDateTimeKeys::ClearMaskedEdit(edit);
        };
    }
}

void SetupTimeEdit(TComEdit* AEdit, bool AHalfHours)
{
    AEdit->SetEditMask(TimeMask);
    AEdit->SetEditKind(ekDropDownItems);
    TComEditOptions options = AEdit->Options();
    options.Include(eoDropDownByF4);
    options.Include(eoDropDownByDoubleClick);
    options.Include(eoDropDownAutoHeight);
    AEdit->SetOptions(options);
    QStringList items;
    // Gives 24 items from 00:00 to 23:00, or 48 with the half hours in between.
    for (int hour = 0; hour < 24; ++hour) {
        const QString h = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
        items.append(h + QStringLiteral(":00"));
        if (AHalfHours)
            items.append(h + QStringLiteral(":30"));
    }
    AEdit->SetItems(items);
    new TDateTimeKeys(AEdit, true);
}

QString TimeEditErrorText(const QString& AText)
{
    return FormatLocalizedString(SBadTime, { AText });
}

void SetupWebLinkEdit(TComEdit* AEdit)
{
    AEdit->SetTextHint(QStringLiteral("https://"));
    if (TGlobal* global = Global()) {
        AEdit->setFont(global->WebLinkStyler()->Font().ToQFont());
        QPalette palette = AEdit->palette();
        palette.setColor(QPalette::Text, TColorToQColor(global->WebLinkStyler()->Font().Color()));
        AEdit->setPalette(palette);
    }
    // The font is marked as explicitly set even when there is no global styler, so the parent's
    // font does not replace it.
    AEdit->setAttribute(Qt::WA_SetFont);
}

bool EditHasNoDigits(const TComEdit* AEdit)
{
    // True whenever the editor's text contains no digit, such as an empty text or one made only of
    // separators.
    return !HasDigit(AEdit->Text());
}

bool IsClosedCombo(const QWidget* AControl)
{
    // A combo box counts as closed when it has no list view or its view is hidden, and a drop-down
    // editor when it is not dropped down. Any other control, including an editor without a
    // drop-down, is not a closed combo.
    if (auto* combo = qobject_cast<const QComboBox*>(AControl))
        return !combo->view() || !combo->view()->isVisible();
    if (auto* edit = qobject_cast<const TCustomComEdit*>(AControl))
        return (edit->EditKind() == ekDropDownItems || edit->EditKind() == ekDropDownCustom)
            && !edit->DroppedDown();
    return false;
}
