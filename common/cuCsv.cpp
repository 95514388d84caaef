/*
 * Reads and writes delimited text as a table of records, along two reading paths. The line-list
 * path (AddFromStrings, LoadFromStrings) first joins the lines of multi-line quoted values with
 * NormalizedLines, guesses the separator if none is given, and splits each line into values with
 * SplitValues. The whole-text path (LoadFromText) instead scans characters with TCSVTextReader,
 * which follows quoted values across line breaks and counts source lines. Writing goes the other
 * way, through JoinValues in TCSVRecord::GetAsText, and is used by SaveToStrings and SaveToFile.
 * Records are tree children of the table, reached by walking siblings.
 */
#include "common/cuCsv.h"

#include "common/cuFileSystem.h"
#include "common/cuFormatSettings.h"
#include "common/cuStdRES.h"
#include "common/cuSysUtils.h"

#include <QFileInfo>
#include <utility>

namespace {

constexpr QChar kQuote = QLatin1Char('"');
// CR LF joins continuation lines in NormalizedLines and ends every record in SaveToFile.
const QString kLineBreak = QStringLiteral("\r\n");

bool HasOddQuoteCount(const QString& ALine)
{
    // Tests the low bit of the count. A line with an odd number of quotes opens a quoted value
    // that runs on, or closes one.
    return (ALine.count(kQuote) & 1) != 0;
}

// The normalized lines of the list (see TCSVTable::NormalizeStrings), at
// most AMaxCount of them when AMaxCount > 0.
QStringList NormalizedLines(const QStringList& ALines, qsizetype AMaxCount)
{
    QStringList result;
    const qsizetype n = ALines.size();
    qsizetype i = 0;
    // AMaxCount limits output lines, not input lines, so one output line may take up many input
    // lines.
    while (i < n && (AMaxCount <= 0 || result.size() < AMaxCount)) {
        QString line = ALines[i++];
        // Empty lines outside a quoted value are dropped; the inner loop below keeps those inside
        // one.
        if (line.isEmpty())
            continue;
        // Example: ["a;\"x", "", "y\";b"] becomes the single line "a;\"x\r\n\r\ny\";b", because
        // the middle and last lines are taken up by the open quote.
        if (HasOddQuoteCount(line)) {
            // A quoted value runs on: the lines with an even number of
            // quotes belong to it (empty ones too: they are blank lines of
            // the value), then the line with an odd number closes it.
            qsizetype j = i;
            while (j < n && !HasOddQuoteCount(ALines[j]))
                ++j;
            // end is one past the closing line, or the end of the list when no line closes the
            // value.
            qsizetype end = j < n ? j + 1 : n;
            if (j >= n) {
                // Never closed: trailing empty lines are not part of it.
                while (end > i && ALines[end - 1].isEmpty())
                    --end;
            }
            for (; i < end; ++i)
                line += kLineBreak + ALines[i];
            // Resumes after the closing line; an unclosed value uses up the rest of the list.
            i = j < n ? j + 1 : n;
        }
        result.append(line);
    }
    return result;
}

QString JoinValues(const QStringList& AValues, QChar ASeparator)
{
    // One empty value is written as two quotes so SplitValues reads back one empty value; the
    // plain empty text would read back as no values.
    if (AValues.size() == 1 && AValues[0].isEmpty())
        return QString(2, kQuote);
    QString result;
    for (qsizetype i = 0; i < AValues.size(); ++i) {
        if (i > 0)
            result += ASeparator;
        const QString& value = AValues[i];
        // CR and LF force quoting, so a value with a line break stays one value when read back by
        // LoadFromText or after NormalizeStrings.
        const bool quote = value.contains(ASeparator) || value.contains(kQuote)
            || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
        if (!quote) {
            result += value;
            continue;
        }
        result += kQuote;
        // Every inner quote is doubled: the value a"b is written as "a""b".
        for (QChar c : value) {
            if (c == kQuote)
                result += kQuote;
            result += c;
        }
        result += kQuote;
    }
    return result;
}

QStringList SplitValues(QStringView AText, QChar ASeparator)
{
    QStringList result;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        QString value;
        // Quoted value: it runs to the closing quote, or to the end of the text when unclosed.
        if (AText[i] == kQuote) {
            ++i;
            while (i < n) {
                if (AText[i] == kQuote) {
                    // A doubled quote inside a quoted value stands for one quote character.
                    if (i + 1 < n && AText[i + 1] == kQuote) {
                        value += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                value += AText[i++];
            }
        } else {
            // Unquoted value: it runs to the next separator, and any quotes in it are plain
            // characters.
            qsizetype end = AText.indexOf(ASeparator, i);
            if (end < 0)
                end = n;
            value = AText.mid(i, end - i).toString();
            i = end;
        }
        // After a closing quote that is not followed by the separator, the next loop pass starts a
        // further value, so "a"b;c gives three values.
        result.append(value);
        // Consumes one separator. A separator that is the last character adds an empty value: "a;"
        // gives ["a", ""]. The empty text never enters the loop and gives no values.
        if (i < n && AText[i] == ASeparator) {
            if (i + 1 == n)
                result.append(QString());
            ++i;
        }
    }
    return result;
}

void CheckIndex(int AIndex)
{
    // Only negative indexes raise; callers handle indexes past the end, GetValues by returning
    // empty text and SetValues by growing the list.
    if (AIndex < 0)
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

} // namespace

// ---------------------------------------------------------------------------
// TCSVRecord

int TCSVRecord::AddValue(const QString& AValue)
{
    FValues.append(AValue);
    return int(FValues.size()) - 1;
}

QString TCSVRecord::GetValues(int AIndex) const
{
    CheckIndex(AIndex);
    // An index at or past ValueCount reads as empty instead of raising.
    return AIndex < FValues.size() ? FValues[AIndex] : QString();
}

void TCSVRecord::SetValues(int AIndex, const QString& AValue)
{
    CheckIndex(AIndex);
    // Pads with empty values, so setting index 3 on a record with one value leaves values 1 and 2
    // empty.
    while (FValues.size() <= AIndex)
        FValues.append(QString());
    FValues[AIndex] = AValue;
}

bool TCSVRecord::IsEmpty() const
{
    for (const QString& value : FValues)
        if (!value.isEmpty())
            return false;
    return true;
}

QString TCSVRecord::GetAsText(QChar ASeparator) const
{
    return JoinValues(FValues, ASeparator);
}

void TCSVRecord::SetAsText(const QString& AValues, QChar ASeparator)
{
    FValues = SplitValues(AValues, ASeparator);
}

TCSVRecord* TCSVRecord::NextRecord() const
{
    // dynamic_cast yields null at the end of the sibling chain.
    return dynamic_cast<TCSVRecord*>(NextSibling());
}

TCSVRecord* TCSVRecord::PreviousRecord() const
{
    return dynamic_cast<TCSVRecord*>(PreviousSibling());
}

// ---------------------------------------------------------------------------
// TCSVTable

TCSVRecord* TCSVTable::FirstRecord() const
{
    // A static_cast is enough here because SubLocationChanging admits only TCSVRecord children.
    return static_cast<TCSVRecord*>(FirstSub());
}

TCSVRecord* TCSVTable::LastRecord() const
{
    return static_cast<TCSVRecord*>(LastSub());
}

int TCSVTable::FieldCount() const
{
    int result = 0;
    // Walks every record on each call, so the cost grows with the table size.
    for (TCSVRecord* r = FirstRecord(); r; r = r->NextRecord())
        result = std::max(result, r->ValueCount());
    return result;
}

TCSVRecord* TCSVTable::Add()
{
    return AdoptSub(New<TCSVRecord>());
}

bool TCSVTable::IsEmptyColumn(int AIndex) const
{
    // Goes through GetValues, so a record shorter than AIndex counts as empty there, and a
    // negative index raises ERangeError.
    for (TCSVRecord* r = FirstRecord(); r; r = r->NextRecord())
        if (!r->GetValues(AIndex).isEmpty())
            return false;
    return true;
}

void TCSVTable::SubLocationChanging(TNode* ASub, TNode* AInsertBefore)
{
    // Rejects the node before the base class moves it, so the tree stays unchanged on error.
    if (!dynamic_cast<TCSVRecord*>(ASub))
        throw ENodeError(QStringLiteral("A CSV table holds only records, not %1").arg(ASub->ClassName()));
    TNode::SubLocationChanging(ASub, AInsertBefore);
}

void TCSVTable::NormalizeStrings(QStringList& AStrings)
{
    // A count of 0 means no limit: every line is normalized.
    AStrings = NormalizedLines(AStrings, 0);
}

QChar TCSVTable::AutoDetectSeparator(const QStringList& AStrings)
{
    constexpr int kSampleCount = 10;
    // The order matters: in step 2 a later candidate wins ties.
    QList<QChar> candidates { QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char(',') };
    const QChar listSeparator = FormatSettings().ListSeparator;
    // Skips the list separator when it is already a candidate, so no candidate is tested twice.
    if (!candidates.contains(listSeparator))
        candidates.append(listSeparator);

    // A quote right after a separator opens a quoted value.
    const qsizetype quoteLines = std::min<qsizetype>(kSampleCount, AStrings.size());
    for (qsizetype i = 0; i < quoteLines; ++i) {
        const QString& line = AStrings[i];
        const qsizetype quote = line.indexOf(kQuote);
        // quote > 0 ignores a quote at the start of a line. Example: x;"a,b" gives ';' even though
        // a comma follows.
        if (quote > 0 && candidates.contains(line[quote - 1]))
            return line[quote - 1];
    }

    // The candidates that read the first records as regular rows of at
    // least two fields; the last of those with the most fields wins.
    const QStringList lines = NormalizedLines(AStrings, kSampleCount);
    // The fallback when no candidate qualifies, including when there are no lines.
    QChar result = candidates.last();
    int bestFieldCount = 0;
    for (QChar candidate : candidates) {
        // -1 marks that no line has been read yet, so the first line sets the expected count.
        int fieldCount = -1;
        bool regular = true;
        for (const QString& line : lines) {
            const int count = int(SplitValues(line, candidate).size());
            if (fieldCount >= 0 && count != fieldCount)
                regular = false;
            fieldCount = std::max(fieldCount, count);
        }
        if (!regular || fieldCount < 2)
            continue;
        // >= lets the later candidate win a tie. For the lines "a;b,c" and "d;e,f", both ';' and
        // ',' give 2 fields, so ',' is chosen.
        if (fieldCount >= bestFieldCount) {
            bestFieldCount = fieldCount;
            result = candidate;
        }
    }
    return result;
}

void TCSVTable::AddFromStrings(QStringList& AStrings, QChar ASeparator, int AMaxRecordCount)
{
    // Normalizing first lets both separator detection and the records see the joined multi-line
    // values; the caller's list is changed.
    NormalizeStrings(AStrings);
    // The character of code 0 asks for detection.
    if (ASeparator.unicode() == 0)
        ASeparator = AutoDetectSeparator(AStrings);
    qsizetype count = AStrings.size();
    // The limit counts normalized lines, so one record may come from several raw lines.
    if (AMaxRecordCount > 0)
        count = std::min<qsizetype>(count, AMaxRecordCount);
    for (qsizetype i = 0; i < count; ++i)
        Add()->SetAsText(AStrings[i], ASeparator);
}

QStringList TCSVTable::TextLines(const QString& AText)
{
    // AKeep is larger than any possible line count, so every line is kept.
    return TextLines(AText, AText.size() + 1, nullptr);
}

QStringList TCSVTable::TextLines(const QString& AText, qsizetype AKeep, qsizetype* ATotal)
{
    QStringList lines;
    qsizetype total = 0;
    const qsizetype n = AText.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        // total counts every line, including those past AKeep. Example: "a\r\nb\nc" with AKeep 2
        // gives ["a", "b"] and a total of 3.
        if (total++ < AKeep)
            lines.append(AText.mid(start, i - start));
        // CR LF is one break, not two, so it adds no empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && AText[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A last line without a break still counts; a final break adds no empty line.
    if (start < n && total++ < AKeep)
        lines.append(AText.mid(start));
    if (ATotal)
        *ATotal = total;
    return lines;
}

void TCSVTable::LoadFromText(const QString& AText, QChar ASeparator)
{
    Clear();
    if (ASeparator.unicode() == 0) {
        // Only the head of the text, up to 64 * 1024 characters, is split for guessing;
        // AutoDetectSeparator reads at most ten lines of it.
        QStringList head = TextLines(AText.left(64 * 1024));
        ASeparator = AutoDetectSeparator(head);
    }
    TCSVTextReader reader(AText, ASeparator);
    QStringList values;
    int line = 0;
    while (reader.Next(values, line)) {
        TCSVRecord* record = Add();
        // The reader reports the line each record begins on, so records that follow a multi-line
        // value keep their true source line.
        record->SetSourceLine(line);
        for (const QString& value : std::as_const(values))
            record->AddValue(value);
    }
}

// ---------------------------------------------------------------------------
// TCSVTextReader

bool TCSVTextReader::Next(QStringList& AValues, int& ASourceLine)
{
    // The values are cleared on every call, including the final call that returns false.
    AValues.clear();
    const QString& text = FText;
    const qsizetype n = text.size();
    qsizetype i = FPosition;
    if (i >= n)
        return false;
    // The line is taken before scanning, so it is the line the record begins on.
    ASourceLine = FLine;
    auto isBreak = [](QChar AChar) { return AChar == QLatin1Char('\r') || AChar == QLatin1Char('\n'); };
    // Past the line break at i (CR LF, CR or LF).
    auto skipBreak = [&] {
        // Every break skipped here advances FLine; breaks inside quoted values are counted
        // separately below.
        i += (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ? 2 : 1;
        ++FLine;
    };
    if (isBreak(text[i])) {
        // An empty line: a record without values.
        skipBreak();
        FPosition = i;
        return true;
    }
    bool endOfRecord = false;
    while (!endOfRecord) {
        QString value;
        // A quoted value is copied chunk by chunk, from one quote to the next.
        if (i < n && text[i] == kQuote) {
            ++i;
            while (i < n) {
                qsizetype quote = text.indexOf(kQuote, i);
                if (quote < 0)
                    quote = n;
                // The line breaks inside the value count as lines of the text.
                for (qsizetype k = i; k < quote; ++k) {
                    const QChar c = text[k];
                    // Counts LF, and CR only when no LF follows it, so CR LF adds one line, not
                    // two.
                    if (c == QLatin1Char('\n')
                        || (c == QLatin1Char('\r') && !(k + 1 < n && text[k + 1] == QLatin1Char('\n'))))
                        ++FLine;
                }
                value.append(QStringView(text).sliced(i, quote - i));
                i = quote;
                // An unclosed quote takes the rest of the text, including any breaks and
                // separators.
                if (i >= n)
                    break;
                // A doubled quote adds one quote, and the value continues.
                if (i + 1 < n && text[i + 1] == kQuote) {
                    value += kQuote;
                    i += 2;
                    continue;
                }
                ++i; // the closing quote
                break;
            }
        }
        // The rest up to the separator or the line's end (after a closing
        // quote too) is plain text.
        qsizetype end = i;
        // Plain text after a closing quote joins the same value, unlike SplitValues: "a"b;c gives
        // "ab" and "c".
        while (end < n && text[end] != FSeparator && !isBreak(text[end]))
            ++end;
        if (end > i) {
            if (value.isEmpty())
                value = text.sliced(i, end - i);
            else
                value.append(QStringView(text).sliced(i, end - i));
            i = end;
        }
        AValues.append(value);
        if (i >= n) {
            endOfRecord = true;
        } else if (text[i] == FSeparator) {
            ++i;
            // A separator at the end of a line or of the text adds an empty value: "a;\n" gives
            // ["a", ""].
            if (i >= n || isBreak(text[i]))
                AValues.append(QString());
            endOfRecord = i >= n || isBreak(text[i]);
            if (endOfRecord && i < n)
                skipBreak();
        } else {
            // A line break ends the record; the break is skipped so the next call starts on the
            // following line.
            skipBreak();
            endOfRecord = true;
        }
    }
    // The position is saved so the next call resumes right after this record.
    FPosition = i;
    return true;
}

void TCSVTable::LoadFromStrings(QStringList& AStrings, QChar ASeparator, int AMaxRecordCount)
{
    Clear();
    AddFromStrings(AStrings, ASeparator, AMaxRecordCount);
}

void TCSVTable::SaveToStrings(QStringList& AStrings, QChar ASeparator) const
{
    // Appends to the list without clearing it.
    for (TCSVRecord* r = FirstRecord(); r; r = r->NextRecord())
        AStrings.append(r->GetAsText(ASeparator));
}

void TCSVTable::SaveToFile(const QString& AFileName, QChar ASeparator, TTextEncoding AEncoding) const
{
    QString text;
    for (TCSVRecord* r = FirstRecord(); r; r = r->NextRecord()) {
        text += r->GetAsText(ASeparator);
        // Every record is followed by CR LF, the last one too.
        text += kLineBreak;
    }
    // The byte-order mark, if any, comes before the encoded text.
    const QByteArray bytes = TextEncodingPreamble(AEncoding) + EncodeText(text, AEncoding);
    // A saved list leaves the database for a user: private (0600) from the
    // first byte, whatever the umask or the mode of a file replaced.
    TFileSystem& fileSystem = DefaultFileSystem();
    const QString folder = TFileSystem::FolderOf(AFileName);
    // A missing folder raises EFCreateError, with the message for ENOENT, before anything is
    // written.
    if (!QFileInfo(folder).isDir())
        throw EFCreateError(
            FormatPickedString(SCannotCreateFile, { ShownPath(AFileName), FileErrorSentence(ENOENT) }));
    try {
        fileSystem.WriteFileAtomic(AFileName, bytes, PrivateFileMode, false);
    } catch (const std::exception& e) {
        throw EWriteError(
            FormatPickedString(SCannotWriteFile, { ShownPath(AFileName), ExceptionMessage(e) }));
    }
}
