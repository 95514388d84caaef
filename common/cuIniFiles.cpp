/*
 * Reads and writes settings files of sections and key=value lines while keeping every other line
 * as it was. Each TIniFile call reads the whole file anew through ReadLines into TIniLine records
 * that keep raw bytes and ending alongside the parsed kind, name and value; the helpers find
 * sections and keys by name without regard to case. Writing methods edit the record list and write
 * it back whole through SaveLines and SaveBytes. Nothing is cached between calls besides the file
 * name and mode, and the typed readers and writers all convert through ReadString and WriteString.
 */
#include "common/cuIniFiles.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

// A settings file that cannot be saved: "%1" the file, "%2" why.
const TLocalizedText SIniNotSaved { u"Cannot save %1: %2", u"Не удалось сохранить %1: %2" };

// Other covers blank lines, comments and lines that are neither header nor key; they are written
// back unchanged.
enum class TIniLineKind { Other, Section, Key };

// Text holds the raw bytes, so lines left alone are rewritten byte for byte; Name and Value are
// decoded only for lookups.
struct TIniLine
{
    QByteArray Text; // the line without its ending
    QByteArray Ending; // "\n", "\r\n" or empty for a last line without one
    TIniLineKind Kind = TIniLineKind::Other;
    QString Name; // section or key name, trimmed
    QString Value; // the key's value as read (trimmed, quotes stripped)
};

// Removes one pair only when the same quote, double or single, starts and ends a value of at least
// two characters: 'x' gives x, while 'x" stays whole.
QString StripQuotes(const QString& AValue)
{
    if (AValue.size() >= 2) {
        const QChar first = AValue.front();
        if ((first == u'"' || first == u'\'') && AValue.back() == first)
            return AValue.mid(1, AValue.size() - 2);
    }
    return AValue;
}

// The byte-order mark is skipped only on the first line and only for parsing; Text keeps it. Text
// after "]" is ignored, so "[a] x" names section a. A key name is what lies before the first "=",
// so "a=b=c" has key a and value b=c; a line with no "=" or an empty name stays Other.
void ParseLine(TIniLine& ALine, bool AFirst)
{
    QByteArray bytes = ALine.Text;
    if (AFirst && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    const QString trimmed = text.trimmed();
    ALine.Kind = TIniLineKind::Other;
    if (trimmed.isEmpty() || trimmed.front() == u';')
        return;
    if (trimmed.front() == u'[') {
        const qsizetype close = trimmed.indexOf(u']');
        if (close > 0) {
            ALine.Kind = TIniLineKind::Section;
            ALine.Name = trimmed.mid(1, close - 1).trimmed();
        }
        return;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return;
    const QString name = text.left(eq).trimmed();
    if (name.isEmpty())
        return;
    ALine.Kind = TIniLineKind::Key;
    ALine.Name = name;
    ALine.Value = StripQuotes(text.mid(eq + 1).trimmed());
}

// The file as lines; empty when it is missing or unreadable.
std::vector<TIniLine> ReadLines(const QString& AFileName)
{
    std::vector<TIniLine> lines;
    QByteArray data;
    try {
        // A settings file is small; anything beyond this is not one.
        data = DefaultFileSystem().ReadFile(AFileName, 16 << 20);
    } catch (const std::exception&) {
        // A missing or unreadable file gives no lines, so readers return their defaults.
        return lines;
    }
    qsizetype pos = 0;
    // Splits at "\n" and moves a preceding "\r" into the ending, so mixed endings survive:
    // "a\r\nb\nc" gives three lines ending "\r\n", "\n" and nothing.
    while (pos < data.size()) {
        TIniLine line;
        const qsizetype nl = data.indexOf('\n', pos);
        if (nl < 0) {
            line.Text = data.mid(pos);
            pos = data.size();
        } else {
            line.Text = data.mid(pos, nl - pos);
            line.Ending = "\n";
            if (line.Text.endsWith('\r')) {
                line.Text.chop(1);
                line.Ending = "\r\n";
            }
            pos = nl + 1;
        }
        ParseLine(line, lines.empty());
        lines.push_back(std::move(line));
    }
    return lines;
}

bool SameName(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Index of the section header, or -1.
qsizetype FindSection(const std::vector<TIniLine>& ALines, const QString& ASection)
{
    for (size_t i = 0; i < ALines.size(); ++i)
        if (ALines[i].Kind == TIniLineKind::Section && SameName(ALines[i].Name, ASection))
            return qsizetype(i);
    return -1;
}

// The lines [begin, end) of a section's body (after its header).
void SectionBody(const std::vector<TIniLine>& ALines, qsizetype AHeader, qsizetype& ABegin, qsizetype& AEnd)
{
    // The body runs to the next header or to the end of the file; lines before the first header
    // belong to no section.
    ABegin = AHeader + 1;
    AEnd = ABegin;
    while (AEnd < qsizetype(ALines.size()) && ALines[AEnd].Kind != TIniLineKind::Section)
        ++AEnd;
}

qsizetype FindKey(const std::vector<TIniLine>& ALines, const QString& ASection, const QString& AIdent)
{
    // A section may appear more than once; the first key found wins.
    for (size_t i = 0; i < ALines.size(); ++i) {
        if (ALines[i].Kind != TIniLineKind::Section || !SameName(ALines[i].Name, ASection))
            continue;
        qsizetype b, e;
        SectionBody(ALines, qsizetype(i), b, e);
        for (qsizetype k = b; k < e; ++k)
            if (ALines[k].Kind == TIniLineKind::Key && SameName(ALines[k].Name, AIdent))
                return k;
    }
    return -1;
}

QByteArray DominantEnding(const std::vector<TIniLine>& ALines)
{
    // The first line with an ending sets the style for new lines; a file with none gets "\n".
    for (const TIniLine& line : ALines)
        if (!line.Ending.isEmpty())
            return line.Ending;
    return "\n";
}

// Through the file system layer: a temporary name in the file's folder,
// synced, given its mode (0660 unless set), renamed over the file (never
// removed first). A missing folder of the file is made for those the file
// is for (0770 for 0660, 0700 for 0600); folders above it take the umask.
// A failure names the file as the user knows it, with the system's reason:
// never the temporary file the rewrite goes through (a failure of another
// folder on the way says its own text).
void SaveBytes(const QString& AFileName, const QByteArray& AData, uint32_t AMode)
{
    TFileSystem& fs = DefaultFileSystem();
    const QString folder = TFileSystem::FolderOf(AFileName);
    try {
        // Each read bit adds the search bit of the same class: 0660 & 0444 is 0440, shifted right
        // by two gives 0110, and 0660 | 0110 is 0770.
        fs.MakeFolder(folder, AMode | ((AMode & 0444) >> 2), folder);
        fs.WriteFileAtomic(AFileName, AData, AMode);
    } catch (const EFileError& E) {
        // An error of the file itself or of a sibling in its folder is shown under the file's own
        // name with only the system's reason; other folders keep their message.
        const bool ofFile = E.FileName() == AFileName || TFileSystem::FolderOf(E.FileName()) == folder;
        throw EIniFileException(FormatPickedString(
            SIniNotSaved, { ShownPath(AFileName), ofFile ? FileErrorReason(E.Error()) : E.Message() }));
    } catch (const Exception& E) {
        throw EIniFileException(FormatPickedString(SIniNotSaved, { ShownPath(AFileName), E.Message() }));
    }
}

void SaveLines(const QString& AFileName, const std::vector<TIniLine>& ALines, uint32_t AMode)
{
    QByteArray data;
    // Lines are joined with their own endings; only a last line may lack one unless a writer gave
    // it one.
    for (const TIniLine& line : ALines) {
        data += line.Text;
        data += line.Ending;
    }
    SaveBytes(AFileName, data, AMode);
}

bool HasLineBreak(const QString& AText)
{
    return AText.contains(u'\n') || AText.contains(u'\r');
}

void CheckNames(const QString& ASection, const QString& AIdent)
{
    // Names are tested trimmed for characters that would make the written line parse differently:
    // "]" would end the header early, "=" would split the key, and a leading ";" or "[" would make
    // a comment or header. Line breaks are tested on the untrimmed input, where trimming would
    // hide them.
    const QString section = ASection.trimmed();
    const QString ident = AIdent.trimmed();
    if (section.isEmpty() || section.contains(u']') || HasLineBreak(ASection))
        throw EIniFileException(QStringLiteral("Invalid section name \"%1\"").arg(ASection));
    if (ident.isEmpty() || ident.contains(u'=') || ident.front() == u';' || ident.front() == u'['
        || HasLineBreak(AIdent))
        throw EIniFileException(QStringLiteral("Invalid key name \"%1\"").arg(AIdent));
}

bool ParseInteger(const QString& AText, int& AResult)
{
    const QString text = AText.trimmed();
    bool ok = false;
    qlonglong v = 0;
    // Accepts decimal, "$" or "0x" hexadecimal (either case of x) and "-$" for negative
    // hexadecimal, e.g. "-$10" gives -16.
    if (text.startsWith(u'$'))
        v = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else if (text.startsWith(QStringLiteral("-$")))
        v = -text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    // Hexadecimal values up to $FFFFFFFF read as their 32-bit pattern (colours).
    if (!ok || v < INT32_MIN || v > qlonglong(UINT32_MAX))
        return false;
    // Values above INT32_MAX keep their 32-bit pattern: "$FFFFFFFF" and "4294967295" both give -1.
    AResult = int(quint32(quint64(v)));
    return true;
}

} // namespace

// Only stores the name; the file is not touched until a method needs it.
TIniFile::TIniFile(const QString& AFileName)
    : FFileName(AFileName)
{
}

QString TIniFile::ReadString(const QString& ASection, const QString& AIdent, const QString& ADefault) const
{
    const std::vector<TIniLine> lines = ReadLines(FFileName);
    const qsizetype k = FindKey(lines, ASection.trimmed(), AIdent.trimmed());
    return k < 0 ? ADefault : lines[k].Value;
}

int TIniFile::ReadInteger(const QString& ASection, const QString& AIdent, int ADefault) const
{
    int result = 0;
    // An empty default makes a missing key fail to parse and fall back to ADefault.
    return ParseInteger(ReadString(ASection, AIdent, QString()), result) ? result : ADefault;
}

bool TIniFile::ReadBool(const QString& ASection, const QString& AIdent, bool ADefault) const
{
    // Any nonzero integer is true; a text that is not an integer, such as "yes", gives ADefault.
    return ReadInteger(ASection, AIdent, ADefault ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& ASection, const QString& AIdent, double ADefault) const
{
    QString text = ReadString(ASection, AIdent, QString()).trimmed();
    // Commas become dots, so "1,5" reads 1.5; NaN and infinities give ADefault.
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : ADefault;
}

TDateTime TIniFile::ReadDateTime(const QString& ASection, const QString& AIdent, TDateTime ADefault) const
{
    const QString text = ReadString(ASection, AIdent, QString()).trimmed();
    if (text.isEmpty())
        return ADefault;
    // Year-first dates are tried before day-first ones, each with an optional time
    // h:mm[:ss[.fff]]; a text matching neither is read as a plain number.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})\.(\d{1,2})\.(\d{1,2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    static const QRegularExpression reDmy(QStringLiteral(
        R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    int y = 0, m = 0, d = 0;
    QRegularExpressionMatch match = re.match(text);
    if (match.hasMatch()) {
        y = match.captured(1).toInt();
        m = match.captured(2).toInt();
        d = match.captured(3).toInt();
    } else {
        match = reDmy.match(text);
        if (!match.hasMatch()) {
            bool ok = false;
            const double v = QString(text).replace(u',', u'.').toDouble(&ok);
            return ok && std::isfinite(v) ? v : ADefault;
        }
        d = match.captured(1).toInt();
        m = match.captured(2).toInt();
        y = match.captured(3).toInt();
    }
    TDateTime date = 0, time = 0;
    // Missing time groups read as 0, so a text without a time gives midnight; milliseconds are
    // padded on the right, so ".5" gives 500 and ".05" gives 50.
    const QString ms = match.captured(7);
    if (!TryEncodeDate(y, m, d, date)
        || !TryEncodeTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
            ms.isEmpty() ? 0 : QString(ms).leftJustified(3, u'0').toInt(), time))
        return ADefault;
    // For a negative date the time is subtracted: date -2 with time 0.25 gives -2.25.
    return date >= 0 ? date + time : date - time;
}

void TIniFile::WriteString(const QString& ASection, const QString& AIdent, const QString& AValue)
{
    // Names and value are checked before the file is read, so invalid input never changes it.
    CheckNames(ASection, AIdent);
    if (HasLineBreak(AValue))
        throw EIniFileException(QStringLiteral("A value of key \"%1\" cannot hold a line break").arg(AIdent));
    const QString section = ASection.trimmed();
    const QString ident = AIdent.trimmed();
    std::vector<TIniLine> lines = ReadLines(FFileName);
    const QByteArray ending = DominantEnding(lines);
    const qsizetype k = FindKey(lines, section, ident);
    if (k >= 0) {
        TIniLine& line = lines[size_t(k)];
        // Keep the key as it is spelled in the file.
        const QString text = QString::fromUtf8(line.Text);
        // The key keeps its spelling from the file, but spaces around "=" are dropped and the new
        // value is written raw, quotes included.
        QByteArray head = text.left(text.indexOf(u'=')).trimmed().toUtf8();
        // The first line's bytes may start with the byte-order mark; it is put back if taking the
        // head lost it, so the file keeps its mark.
        if (k == 0 && line.Text.startsWith("\xEF\xBB\xBF") && !head.startsWith("\xEF\xBB\xBF"))
            head.prepend("\xEF\xBB\xBF");
        line.Text = head + '=' + AValue.toUtf8();
        // The rewritten line always gets an ending, even as the last line of the file.
        if (line.Ending.isEmpty())
            line.Ending = ending;
        line.Value = StripQuotes(AValue.trimmed());
    } else {
        TIniLine line;
        line.Text = ident.toUtf8() + '=' + AValue.toUtf8();
        line.Ending = ending;
        line.Kind = TIniLineKind::Key;
        const qsizetype header = FindSection(lines, section);
        if (header < 0) {
            // A new section goes at the end; the old last line needs an ending first, or the
            // header would join it.
            if (!lines.empty() && lines.back().Ending.isEmpty())
                lines.back().Ending = ending;
            TIniLine head;
            head.Text = '[' + section.toUtf8() + ']';
            head.Ending = ending;
            head.Kind = TIniLineKind::Section;
            lines.push_back(head);
            lines.push_back(line);
        } else {
            qsizetype b, e;
            SectionBody(lines, header, b, e);
            // After the last key line (blank lines and comments that end the
            // section stay where they are).
            qsizetype at = b;
            for (qsizetype i = b; i < e; ++i)
                if (lines[size_t(i)].Kind == TIniLineKind::Key)
                    at = i + 1;
            // The line before the insertion point needs an ending, or the new key would join it.
            if (at > 0 && lines[size_t(at - 1)].Ending.isEmpty())
                lines[size_t(at - 1)].Ending = ending;
            lines.insert(lines.begin() + at, line);
        }
    }
    SaveLines(FFileName, lines, FFileMode);
}

void TIniFile::WriteInteger(const QString& ASection, const QString& AIdent, int AValue)
{
    WriteString(ASection, AIdent, QString::number(AValue));
}

void TIniFile::WriteBool(const QString& ASection, const QString& AIdent, bool AValue)
{
    WriteString(ASection, AIdent, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& ASection, const QString& AIdent, double AValue)
{
    // Written with a dot, which ReadFloat reads back directly.
    WriteString(ASection, AIdent, FloatToStr(AValue, u'.'));
}

void TIniFile::WriteDateTime(const QString& ASection, const QString& AIdent, TDateTime AValue)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(AValue, y, mo, d);
    DecodeTime(AValue, h, mi, s, ms);
    // Zero-padded year-first form with milliseconds, which the first pattern in ReadDateTime reads
    // back.
    WriteString(ASection, AIdent,
        QStringLiteral("%1.%2.%3 %4:%5:%6.%7")
            .arg(y, 4, 10, QLatin1Char('0'))
            .arg(mo, 2, 10, QLatin1Char('0'))
            .arg(d, 2, 10, QLatin1Char('0'))
            .arg(h, 2, 10, QLatin1Char('0'))
            .arg(mi, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'))
            .arg(ms, 3, 10, QLatin1Char('0')));
}

bool TIniFile::SectionExists(const QString& ASection) const
{
    return FindSection(ReadLines(FFileName), ASection.trimmed()) >= 0;
}

bool TIniFile::ValueExists(const QString& ASection, const QString& AIdent) const
{
    return FindKey(ReadLines(FFileName), ASection.trimmed(), AIdent.trimmed()) >= 0;
}

// Keys of every header with the name, in file order; a repeated key is listed once with its first
// spelling.
QStringList TIniFile::ReadSection(const QString& ASection) const
{
    QStringList result;
    const std::vector<TIniLine> lines = ReadLines(FFileName);
    const QString section = ASection.trimmed();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Kind != TIniLineKind::Section || !SameName(lines[i].Name, section))
            continue;
        qsizetype b, e;
        SectionBody(lines, qsizetype(i), b, e);
        for (qsizetype k = b; k < e; ++k)
            if (lines[size_t(k)].Kind == TIniLineKind::Key
                && !result.contains(lines[size_t(k)].Name, Qt::CaseInsensitive))
                result.append(lines[size_t(k)].Name);
    }
    return result;
}

QStringList TIniFile::ReadSections() const
{
    QStringList result;
    for (const TIniLine& line : ReadLines(FFileName))
        if (line.Kind == TIniLineKind::Section && !result.contains(line.Name, Qt::CaseInsensitive))
            result.append(line.Name);
    return result;
}

QStringList TIniFile::ReadSectionValues(const QString& ASection) const
{
    QStringList result;
    // Each value is read again through ReadString, which rereads the file for every key and
    // returns the first occurrence.
    for (const QString& key : ReadSection(ASection))
        result.append(key + u'=' + ReadString(ASection, key, QString()));
    return result;
}

void TIniFile::DeleteKey(const QString& ASection, const QString& AIdent)
{
    std::vector<TIniLine> lines = ReadLines(FFileName);
    const QString section = ASection.trimmed();
    const QString ident = AIdent.trimmed();
    bool changed = false;
    bool inSection = false;
    // Removes every matching key in every section of the name; i is not advanced after an erase,
    // so the next line is not skipped.
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].Kind == TIniLineKind::Section)
            inSection = SameName(lines[i].Name, section);
        if (inSection && lines[i].Kind == TIniLineKind::Key && SameName(lines[i].Name, ident)) {
            lines.erase(lines.begin() + qsizetype(i));
            changed = true;
            continue;
        }
        ++i;
    }
    // The file is written only when a line was removed, so deleting a missing key leaves the file
    // as it was.
    if (changed)
        SaveLines(FFileName, lines, FFileMode);
}

void TIniFile::EraseSection(const QString& ASection)
{
    std::vector<TIniLine> lines = ReadLines(FFileName);
    const QString section = ASection.trimmed();
    bool changed = false;
    bool inSection = false;
    // Removes each header of the name with its whole body, blank lines and comments included;
    // inSection ends at the next header of another name.
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].Kind == TIniLineKind::Section)
            inSection = SameName(lines[i].Name, section);
        if (inSection) {
            lines.erase(lines.begin() + qsizetype(i));
            changed = true;
            continue;
        }
        ++i;
    }
    if (changed)
        SaveLines(FFileName, lines, FFileMode);
}
