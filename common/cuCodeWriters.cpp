/*
 * Builds text as a list of lines and converts XML values to and from their escaped forms.
 * WriteText appends to the last line and indents a line when its first text arrives, Writeln opens
 * a new line, and Text joins the lines with CR LF. The tag and attribute writers emit fixed
 * punctuation through WriteText and names and values through Write, so an empty name or value adds
 * nothing. StringToXmlString counts the needed changes before building its result, and
 * XmlStringToString undoes doubled quotes first and entities second.
 */
#include "cuCodeWriters.h"

TCodeWriter::TCodeWriter() = default;
TCodeWriter::~TCodeWriter() = default;

void TCodeWriter::WriteText(QStringView S)
{
    // Before the first write Strings is empty, and Text then yields an empty string.
    if (FStrings.isEmpty())
        FStrings.append(QString());
    QString& line = FStrings.last();
    // Indentation goes only onto an empty line, so each line receives it once, and TextLength
    // leaves it out. For example, Level 2 with IndentCharCount 1 and TAB gives two TABs. Write
    // skips empty text, so only WriteText can leave an indented line with no text.
    if (line.isEmpty() && FUseIndents && FLevel > 0 && FIndentCharCount > 0)
        line.fill(FIndentChar, qsizetype(FIndentCharCount) * FLevel);
    line.append(S);
    FTextLength += S.size();
}

void TCodeWriter::Write(QStringView S)
{
    if (!S.isEmpty())
        WriteText(S);
}

// Worked example: "%s=%d%%" with ("a", "5") gives "a=5%". A "%" followed by any other character,
// or at the very end, is copied as it is, and arguments left over are ignored.
void TCodeWriter::Write(QStringView AFmt, const QStringList& AArgs)
{
    QString text;
    text.reserve(AFmt.size());
    qsizetype arg = 0;
    for (qsizetype i = 0; i < AFmt.size(); ++i) {
        const QChar c = AFmt[i];
        if (c == QLatin1Char('%') && i + 1 < AFmt.size()) {
            const QChar k = AFmt[i + 1];
            if (k == QLatin1Char('%')) {
                text.append(c);
                ++i;
                continue;
            }
            if (k == QLatin1Char('s') || k == QLatin1Char('d')) {
                // A placeholder with no argument left adds nothing, but arg still advances.
                if (arg < AArgs.size())
                    text.append(AArgs[arg]);
                ++arg;
                ++i;
                continue;
            }
        }
        text.append(c);
    }
    Write(text);
}

void TCodeWriter::Writeln()
{
    // With UseReturns off, all text stays on one line.
    if (FUseReturns)
        FStrings.append(QString());
}

QString TCodeWriter::Text() const
{
    // Counts two extra code units per line for CR LF so the result is allocated once. The last
    // line also gets CR LF, so lines "a" and "" give "a\r\n\r\n".
    qsizetype size = 0;
    for (const QString& line : FStrings)
        size += line.size() + 2;
    QString result;
    result.reserve(size);
    for (const QString& line : FStrings) {
        result.append(line);
        result.append(QLatin1String("\r\n"));
    }
    return result;
}

TCustomXmlCodeWriter::TCustomXmlCodeWriter()
{
    SetIndentCharCount(1);
    SetIndentChar(QLatin1Char('\t'));
}

void TCustomXmlCodeWriter::BeginTag(QStringView AName)
{
    WriteText(u"<");
    Write(AName);
}

void TCustomXmlCodeWriter::EndTag()
{
    WriteText(u">");
}

void TCustomXmlCodeWriter::EndTagAndClose()
{
    WriteText(u"/>");
}

void TCustomXmlCodeWriter::OpenTag(QStringView AName)
{
    WriteText(u"<");
    Write(AName);
    WriteText(u">");
}

void TCustomXmlCodeWriter::OpenTagAndClose(QStringView AName)
{
    WriteText(u"<");
    Write(AName);
    WriteText(u"/>");
}

void TCustomXmlCodeWriter::CloseTag(QStringView AName)
{
    WriteText(u"</");
    Write(AName);
    WriteText(u">");
}

void TXmlCodeWriter::WriteFlag(QStringView AFlag)
{
    WriteText(u" ");
    Write(AFlag);
}

void TXmlCodeWriter::WriteParam(QStringView AName, QStringView APreparedValue)
{
    WriteText(u" ");
    Write(AName);
    WriteText(u"=");
    Write(APreparedValue);
}

void TXmlCodeWriter::WriteParamQuote(QStringView AName, QStringView APreparedValue)
{
    WriteText(u" ");
    Write(AName);
    WriteText(u"=\"");
    Write(APreparedValue);
    WriteText(u"\"");
}

namespace {

// Whether entity mode changes the character.
inline bool NeedsEntity(char16_t c)
{
    // Codes 1 to 31 include TAB, LF and CR; code 0 stays unchanged.
    return (c >= 1 && c <= 31) || c == u'&' || c == u'"' || c == u'<' || c == u'>';
}

void AppendEntity(QString& out, char16_t c)
{
    switch (c) {
    case u'&':
        out.append(QLatin1String("&amp;"));
        break;
    case u'"':
        out.append(QLatin1String("&quot;"));
        break;
    case u'<':
        out.append(QLatin1String("&lt;"));
        break;
    case u'>':
        out.append(QLatin1String("&gt;"));
        break;
    default:
        // Decimal form, for example TAB (9) becomes "&#9;".
        out.append(QLatin1String("&#"));
        out.append(QString::number(int(c)));
        out.append(QLatin1Char(';'));
        break;
    }
}

// The code unit of an entity name (the text between "&" and ";").
bool DecodeEntity(QStringView name, char16_t& result)
{
    if (name.size() >= 2 && name[0] == u'#') {
        qsizetype i = 1;
        int base = 10;
        // Only a lowercase "x" selects hexadecimal, and "#x" with no digits fails.
        if (name[1] == u'x') {
            base = 16;
            i = 2;
        }
        if (i >= name.size())
            return false;
        uint value = 0;
        for (; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            uint digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (base == 16 && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (base == 16 && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            value = value * base + digit;
            // Checked after every digit, so a long run of digits fails before uint can overflow.
            // "&#0;" is accepted and yields code unit 0.
            if (value > 0xFFFF)
                return false;
        }
        result = char16_t(value);
        return true;
    }
    if (name == u"quot")
        result = u'"';
    else if (name == u"lt")
        result = u'<';
    else if (name == u"gt")
        result = u'>';
    else if (name == u"amp")
        result = u'&';
    else
        return false;
    return true;
}

} // namespace

QString TXmlCodeWriter::StringToXmlString(const QString& S, bool ASimpleEncode, bool& ANeedCoverQuotes)
{
    ANeedCoverQuotes = false;
    const qsizetype n = S.size();
    const QChar* s = S.constData();
    qsizetype changes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        // A space or "/" forces quotes in both modes but is never escaped.
        if (c == u' ' || c == u'/') {
            ANeedCoverQuotes = true;
        } else if (ASimpleEncode) {
            if (c == u'"') {
                ANeedCoverQuotes = true;
                ++changes;
            } else if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'>') {
                ANeedCoverQuotes = true;
            }
        } else if (NeedsEntity(c)) {
            ++changes;
        }
    }
    // When nothing needs changing, S is returned unchanged.
    if (changes == 0)
        return S;
    QString out;
    // Each change adds at most five code units, since "&quot;" replaces one code unit with six.
    out.reserve(n + changes * 5);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (ASimpleEncode) {
            out.append(QChar(c));
            // Doubles the quote: a"b becomes a""b.
            if (c == u'"')
                out.append(QChar(c));
        } else if (NeedsEntity(c)) {
            AppendEntity(out, c);
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

QString TXmlCodeWriter::XmlStringToString(const QString& S, int AQuoteCount, int AAmpCount)
{
    QString text = S;
    if (AQuoteCount != 0 && text.size() >= 2) {
        const qsizetype n = text.size();
        const QChar* s = text.constData();
        const qsizetype limit = AQuoteCount < 0 ? n : AQuoteCount / 2;
        QString out(n, Qt::Uninitialized);
        QChar* o = out.data();
        qsizetype w = n;
        qsizetype pairs = 0;
        // Scans backward and fills out from its end, so w ends at the first written position.
        // Worked example: five quotes with AQuoteCount -1 give three quotes, because two pairs
        // collapse and s[0] has no partner. With AQuoteCount 2 (limit 1) they give four quotes.
        for (qsizetype i = n - 1; i >= 0;) {
            if (pairs < limit && i > 0 && s[i] == u'"' && s[i - 1] == u'"') {
                o[--w] = s[i];
                i -= 2;
                ++pairs;
            } else {
                o[--w] = s[i];
                --i;
            }
        }
        // When no pair was found, text stays S.
        if (pairs > 0)
            text = out.sliced(w);
    }
    if (AAmpCount != 0) {
        const qsizetype n = text.size();
        const QChar* s = text.constData();
        // Text without "&" is returned as it stands after the quote step.
        qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0)
            return text;
        QString out;
        out.reserve(n);
        out.append(s, amp);
        // semi is searched again only when the current "&" lies past it. Once no ";" remains, semi
        // becomes n and is never searched again.
        qsizetype semi = -1; // the first ";" at or after the current "&"
        qsizetype i = amp;
        while (i < n) {
            const QChar c = s[i];
            if (c != u'&') {
                out.append(c);
                ++i;
                continue;
            }
            if (semi != n && semi <= i) {
                semi = text.indexOf(QLatin1Char(';'), i + 1);
                if (semi < 0)
                    semi = n;
            }
            char16_t decoded;
            // The name runs from after "&" to the next ";". For "&a&lt;", the first "&" fails on
            // the name "a&lt" and is kept, and the second then decodes "lt".
            if (semi < n && DecodeEntity(QStringView(s + i + 1, semi - i - 1), decoded)) {
                out.append(QChar(decoded));
                i = semi + 1;
            } else {
                // The undecodable "&" is copied alone, and the scan resumes at the next character,
                // so an entity starting inside its span can still decode.
                out.append(c);
                ++i;
            }
        }
        return out;
    }
    return text;
}
