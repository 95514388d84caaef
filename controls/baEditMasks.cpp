/*
 * Translates classic masked-edit syntax into a Qt input mask and two position strings, Kinds and
 * EmptyDisplay, then converts between the shown text and Text with them. TranslateEditMask reads
 * the option fields first, because the blank character must be known before EmptyDisplay is built.
 * It then walks the mask once, appending to the Qt mask, Kinds and EmptyDisplay in step, so each
 * shown position gets one Kinds character and one EmptyDisplay character. The two conversion
 * functions walk those equal-length strings position by position.
 */
#include "controls/baEditMasks.h"

#include "common/cuFormatSettings.h"

namespace {

// Characters a Qt input mask reads as special; a literal among them is
// written with a backslash.
bool IsQtMaskSpecial(QChar AChar)
{
    // The list includes the backslash itself, so a literal backslash is written as two.
    static const QString Specials = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\");
    return Specials.contains(AChar);
}

// The Qt mask character of a classic input character, or a null character.
QChar QtInputChar(QChar AChar)
{
    // Qt reverses 0 and 9 relative to the classic syntax: Qt's '9' is a required digit and '0' an
    // optional one, hence the crossed cases. A and a map to Qt's letter-or-digit N and n.
    switch (AChar.unicode()) {
    case '0':
        return QLatin1Char('9');
    case '9':
        return QLatin1Char('0');
    case '#':
        return QLatin1Char('#');
    case 'L':
        return QLatin1Char('A');
    case 'l':
        return QLatin1Char('a');
    case 'A':
        return QLatin1Char('N');
    case 'a':
        return QLatin1Char('n');
    case 'C':
        return QLatin1Char('X');
    case 'c':
        return QLatin1Char('x');
    default:
        return QChar();
    }
}

// The index of the first ";" at or after AFrom that is not escaped, or -1.
int FieldSeparator(const QString& AMask, int AFrom)
{
    for (int i = AFrom; i < AMask.size(); ++i) {
        // A backslash skips the character after it, so "\;" is a literal and not a field
        // separator.
        if (AMask.at(i) == QLatin1Char('\\'))
            ++i;
        else if (AMask.at(i) == QLatin1Char(';'))
            return i;
    }
    return -1;
}

} // namespace

TEditMaskInfo TranslateEditMask(const QString& AEditMask, QChar ADateSeparator, QChar ATimeSeparator)
{
    TEditMaskInfo result;
    const int sep1 = FieldSeparator(AEditMask, 0);
    const QString mask = sep1 < 0 ? AEditMask : AEditMask.left(sep1);
    if (sep1 >= 0) {
        // The second field runs to the next ";"; "0" leaves literals out.
        const int sep2 = AEditMask.indexOf(QLatin1Char(';'), sep1 + 1);
        // Only a second field starting with '0' drops literals; an empty field or anything else
        // keeps them.
        if (sep1 + 1 < AEditMask.size() && AEditMask.at(sep1 + 1) == QLatin1Char('0'))
            result.SaveLiterals = false;
        // Without a third field, the blank stays at its default.
        if (sep2 >= 0 && sep2 + 1 < AEditMask.size())
            result.Blank = AEditMask.at(sep2 + 1);
    }

    QString qt;
    // Each literal adds one position: escaped where Qt would read it as a mask character, a space
    // in Kinds, and itself in EmptyDisplay.
    auto addLiteral = [&](QChar AChar) {
        // ';' is left out of all three strings, so the positions stay aligned.
        if (AChar == QLatin1Char(';'))
            return; // no Qt form
        if (IsQtMaskSpecial(AChar))
            qt += QLatin1Char('\\');
        qt += AChar;
        result.Kinds += QLatin1Char(' ');
        result.EmptyDisplay += AChar;
    };
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char('\\')) {
            // A trailing backslash with nothing after it adds nothing.
            if (i + 1 < mask.size())
                addLiteral(mask.at(++i));
        } else if (c == QLatin1Char('!')) {
            // the direction of optional characters: not kept
        } else if (c == QLatin1Char('<') && i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('>')) {
            qt += QLatin1Char('!');
            ++i;
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            // Case switches take no position, so they touch only the Qt mask.
            qt += c;
        } else if (const QChar input = QtInputChar(c); !input.isNull()) {
            qt += input;
            // The input position keeps its classic character in Kinds for EditMaskAccepts, and
            // shows the blank in EmptyDisplay.
            result.Kinds += c;
            result.EmptyDisplay += result.Blank;
        } else if (c == QLatin1Char('_')) {
            addLiteral(QLatin1Char(' '));
        } else if (c == QLatin1Char(':')) {
            // The separators come from the caller, so "/" with a '.' date separator yields the
            // literal '.'.
            addLiteral(ATimeSeparator);
        } else if (c == QLatin1Char('/')) {
            addLiteral(ADateSeparator);
        } else {
            addLiteral(c);
        }
    }
    // An empty mask, or one made only of '!', case switches and ';', has no positions. InputMask
    // then stays empty, so IsMasked is false.
    if (result.Kinds.isEmpty()) {
        // Nothing to show in positions: no mask at all.
        result.Kinds.clear();
        result.EmptyDisplay.clear();
        return result;
    }
    // Qt's ";x" suffix sets the character Qt shows in unfilled places. Example: "00/00;0;*" with a
    // '.' date separator gives "99.99;*", Kinds "00 00", EmptyDisplay "**.**" and SaveLiterals
    // false.
    result.InputMask = qt + QLatin1Char(';') + result.Blank;
    return result;
}

TEditMaskInfo TranslateEditMask(const QString& AEditMask)
{
    // The separators are read at each call, so a translation keeps the separators in force when it
    // was made.
    const TFormatSettings& fs = FormatSettings();
    return TranslateEditMask(AEditMask, fs.DateSeparator, fs.TimeSeparator);
}

bool EditMaskAccepts(QChar AMaskChar, QChar AChar)
{
    switch (AMaskChar.unicode()) {
    case '0':
    case '9':
        return AChar.isDigit();
    case '#':
        // Besides digits, '#' also takes a sign.
        return AChar.isDigit() || AChar == QLatin1Char('+') || AChar == QLatin1Char('-');
    case 'L':
    case 'l':
        return AChar.isLetter();
    case 'A':
    case 'a':
        return AChar.isLetterOrNumber();
    case 'C':
    case 'c':
        // A space is refused because the conversions use it for unfilled positions.
        return AChar != QLatin1Char(' ');
    default:
        // Literal positions accept nothing.
        return false;
    }
}

QString EditMaskTextFromDisplay(const TEditMaskInfo& AInfo, const QString& ADisplay)
{
    if (!AInfo.IsMasked())
        return ADisplay;
    QString result;
    // lastFilled indexes result, not positions, because without literals result skips the literal
    // positions.
    int lastFilled = -1; // in result, for cutting off the unfilled end
    for (int i = 0; i < AInfo.Length(); ++i) {
        if (!AInfo.IsInput(i)) {
            if (AInfo.SaveLiterals)
                result += AInfo.EmptyDisplay.at(i);
            continue;
        }
        // A display shorter than the mask counts as unfilled from its end on.
        const QChar c = i < ADisplay.size() ? ADisplay.at(i) : AInfo.Blank;
        if (c == AInfo.Blank) {
            result += QLatin1Char(' ');
        } else {
            result += c;
            lastFilled = int(result.size()) - 1;
        }
    }
    if (!AInfo.SaveLiterals)
        result.truncate(lastFilled + 1);
    return result;
}

QString EditMaskDisplayFromText(const TEditMaskInfo& AInfo, const QString& AText)
{
    if (!AInfo.IsMasked())
        return AText;
    // Starting from EmptyDisplay means literal and unfilled positions are already right; t walks
    // the text separately.
    QString result = AInfo.EmptyDisplay;
    int t = 0;
    for (int i = 0; i < AInfo.Length(); ++i) {
        if (!AInfo.IsInput(i)) {
            // A text character at a literal position is consumed only when it equals the literal.
            // So with EmptyDisplay "__.__", both "12.34" and "1234" give "12.34".
            if (AInfo.SaveLiterals && t < AText.size() && AText.at(t) == AInfo.EmptyDisplay.at(i))
                ++t;
            continue;
        }
        // Running out of text leaves the remaining positions blank.
        if (t >= AText.size())
            break;
        const QChar c = AText.at(t++);
        // A refused character, such as a space, still consumes its text character. Its position
        // stays blank and the later characters keep their places.
        if (EditMaskAccepts(AInfo.Kinds.at(i), c))
            result[i] = c;
    }
    return result;
}
