// Edit masks: the program's masks, written in the classic masked-edit
// syntax ("!\(999\)000-00-00;1;_"), translated once into a Qt input mask,
// and the conversions between an edit's shown characters and its Text.
//
// The mask has up to three fields separated by ";": the mask itself, "0"
// when literals are left out of Text (anything else keeps them), and the
// character shown in unfilled positions ("_" by default).
//
// Mask characters: "0" digit required, "9" digit optional, "#" digit or
// sign optional, "L"/"l" letter required/optional, "A"/"a" letter or digit
// required/optional, "C"/"c" any character required/optional, ">" upper
// case from here, "<" lower case, "<>" no case conversion, "\x" the literal
// x, "_" a literal blank, ":" and "/" the time and date separators, "!" (the
// direction of optional characters) is not kept. Every other character is a
// literal. A literal ";" cannot be expressed in a Qt mask and is left out.
//
// Text reads as the classic masked edit reads it: unfilled positions are
// spaces; with literals kept every position is there ("(   )   -  -  " for
// an empty phone), without them only the input positions, with the
// unfilled ones at the end cut off.
//
// Pure functions; thread-safe.
#pragma once

#include <QChar>
#include <QString>

struct TEditMaskInfo
{
    // The Qt input mask with ";" and the blank appended; empty for no mask.
    QString InputMask;
    // Literals kept in Text (the second field is not "0").
    bool SaveLiterals = true;
    // The character of unfilled positions.
    QChar Blank = QLatin1Char('_');
    // One character per shown position: the classic mask character
    // ("09#LlAaCc") at an input position, a space at a literal.
    QString Kinds;
    // What an empty edit shows: the literals, and the blank at every input
    // position.
    QString EmptyDisplay;

    bool IsMasked() const { return !InputMask.isEmpty(); }
    int Length() const { return int(Kinds.size()); }
    bool IsInput(int APos) const { return Kinds.at(APos) != QLatin1Char(' '); }
};

// Translates a mask with the given date and time separators.
TEditMaskInfo TranslateEditMask(const QString& AEditMask, QChar ADateSeparator, QChar ATimeSeparator);
// Translates a mask with the program's separators (FormatSettings()).
TEditMaskInfo TranslateEditMask(const QString& AEditMask);

// Whether the character may stand at an input position of the classic mask
// character (a blank is never valid input).
bool EditMaskAccepts(QChar AMaskChar, QChar AChar);

// Text from the characters the edit shows (one per position, the blank in
// unfilled ones). Without a mask the shown text is returned unchanged.
QString EditMaskTextFromDisplay(const TEditMaskInfo& AInfo, const QString& ADisplay);

// The characters to show for a Text: with literals kept the text runs along
// every position (a literal position takes the text's character only when
// it equals the literal), else along the input positions only; a space, a
// missing character or one the position does not accept leaves the position
// blank. The result has one character per position, the blank where
// unfilled. Case conversion is left to the edit.
QString EditMaskDisplayFromText(const TEditMaskInfo& AInfo, const QString& AText);
