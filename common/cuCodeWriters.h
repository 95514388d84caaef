// Line writers that produce indented text line by line, and the XML writer
// with the escaping rules of knot documents.
//
// Not thread-safe: a writer is used by one thread at a time.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Collects text as a list of lines. Text is appended to the current (last)
// line; a line receives its indentation when its first text arrives.
class TCodeWriter
{
public:
    TCodeWriter();
    virtual ~TCodeWriter();

    TCodeWriter(const TCodeWriter&) = delete;
    TCodeWriter& operator=(const TCodeWriter&) = delete;

    // Appends S to the current line. Starts an empty line when there is none
    // yet; an empty line first receives IndentChar repeated
    // IndentCharCount * Level times when UseIndents is on and Level > 0.
    virtual void WriteText(QStringView S);

    // Nothing for an empty text, else WriteText.
    void Write(QStringView S);
    // Formats first: each "%s" or "%d" takes the next argument in order,
    // "%%" is a percent sign.
    void Write(QStringView AFmt, const QStringList& AArgs);
    // Starts a new empty line when UseReturns is on; else does nothing.
    void Writeln();
    void LevelInc() { ++FLevel; }
    void LevelDec() { --FLevel; }

    // The code units of text written so far (indentation and line ends
    // left out).
    qsizetype TextLength() const { return FTextLength; }

    QStringList& Strings() { return FStrings; }
    const QStringList& Strings() const { return FStrings; }
    // The lines, each followed by CR LF.
    QString Text() const;

    int IndentCharCount() const { return FIndentCharCount; }
    void SetIndentCharCount(int value) { FIndentCharCount = value; }
    QChar IndentChar() const { return FIndentChar; }
    void SetIndentChar(QChar value) { FIndentChar = value; }
    int Level() const { return FLevel; }
    bool UseIndents() const { return FUseIndents; }
    void SetUseIndents(bool value) { FUseIndents = value; }
    bool UseReturns() const { return FUseReturns; }
    void SetUseReturns(bool value) { FUseReturns = value; }

private:
    QStringList FStrings;
    qsizetype FTextLength = 0;
    int FIndentCharCount = 0;
    QChar FIndentChar = QLatin1Char(' ');
    int FLevel = 0;
    bool FUseIndents = true;
    bool FUseReturns = true;
};

// Tags of an XML-like text; indents with one TAB per level.
class TCustomXmlCodeWriter : public TCodeWriter
{
public:
    TCustomXmlCodeWriter();

    void BeginTag(QStringView AName); // "<name"
    void EndTag(); // ">"
    void EndTagAndClose(); // "/>"
    void OpenTag(QStringView AName); // "<name>"
    void OpenTagAndClose(QStringView AName); // "<name/>"
    void CloseTag(QStringView AName); // "</name>"
};

// Adds the attribute writers and the escaping of values.
class TXmlCodeWriter : public TCustomXmlCodeWriter
{
public:
    void WriteFlag(QStringView AFlag); // " flag"
    void WriteParam(QStringView AName, QStringView APreparedValue); // " name=value"
    void WriteParamQuote(QStringView AName, QStringView APreparedValue); // " name="value""

    // Escapes a value. Entity mode (ASimpleEncode false): "&" "&amp;",
    // double quote "&quot;", "<" "&lt;", ">" "&gt;", codes 1 to 31 "&#n;"
    // (decimal); everything else unchanged. Simple mode: a double quote is
    // doubled, nothing else changes. ANeedCoverQuotes tells whether the
    // value must stand between double quotes to be read back: set by a
    // space and "/" in both modes, and in simple mode also by TAB, LF, CR,
    // ">" and the double quote.
    static QString StringToXmlString(const QString& S, bool ASimpleEncode, bool& ANeedCoverQuotes);

    // The longest step a knot element is written with (a tag head with its
    // attributes, a text value; see KnotMaxStepLength); 0: no bound.
    // TKnot raises EKnotStepTooLong past it.
    qsizetype MaxStepLength() const { return FMaxStepLength; }
    void SetMaxStepLength(qsizetype AValue) { FMaxStepLength = AValue; }

    // Decodes a value. When AQuoteCount is not 0, pairs of adjacent double
    // quotes collapse to one, scanning from the end, for at most
    // AQuoteCount / 2 pairs (a negative count: all of them). When AAmpCount
    // is not 0, "&#n;" (decimal, or hexadecimal after "x", below 65536),
    // "&quot;", "&lt;", "&gt;" and "&amp;" are decoded; any other "&" stays.
    static QString XmlStringToString(const QString& S, int AQuoteCount, int AAmpCount);

private:
    qsizetype FMaxStepLength = 0;
};
