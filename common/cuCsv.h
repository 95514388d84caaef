// Delimited text (CSV): a TCSVTable is a tree node whose children are
// TCSVRecords, one per line; a record keeps its values as a list of texts.
// The separator is one character, given by the caller or guessed from the
// first lines.
//
// Text of one record with the separator S:
// - Writing: the values joined by S; a value that holds S, a double quote,
//   CR or LF is enclosed in double quotes with every double quote inside
//   doubled. A record with one single empty value is written as "" (two
//   double quotes); a record without values as the empty text.
// - Reading: split at S. A value that begins with a double quote runs to the
//   matching closing quote ("" inside stands for one quote; without a closing
//   quote it takes the rest of the text), and whatever follows the closing
//   quote up to the next S begins a further value. A value that does not
//   begin with a double quote runs to the next S, its quotes taken as plain
//   characters. An S at the very end adds a final empty value; the empty
//   text gives no values. Spaces stay part of the values.
// Malformed text never raises: an unbalanced quote takes the rest of the
// line, or swallows the following lines into one value (NormalizeStrings).
//
// Not thread-safe: one table is used by one thread at a time.
// AutoDetectSeparator (and AddFromStrings with separator 0) reads the
// program's format settings, which belong to the user interface thread.
#pragma once

#include "common/cuNode.h"
#include "common/cuTextEncoding.h"

#include <QChar>
#include <QString>
#include <QStringList>

class TCSVRecord : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCSVRecord"); }

    // Appends a value; returns its index.
    int AddValue(const QString& AValue);
    // The value at the index; the empty text at or past ValueCount.
    // Raises ERangeError for a negative index.
    QString GetValues(int AIndex) const;
    // Appends empty values until the index exists, then sets it. Raises
    // ERangeError for a negative index.
    void SetValues(int AIndex, const QString& AValue);
    int ValueCount() const { return int(FValues.size()); }
    // Every value is empty (true without values).
    bool IsEmpty() const;

    // The text of the record with the separator.
    QString GetAsText(QChar ASeparator) const;
    // Replaces all values by those read from the text.
    void SetAsText(const QString& AValues, QChar ASeparator);

    // The neighbouring records of the same table; nil at the ends.
    TCSVRecord* NextRecord() const;
    TCSVRecord* PreviousRecord() const;

    // The line of the text the record begins on, counting from 1 (0 for a
    // record not read by LoadFromText).
    int SourceLine() const { return FSourceLine; }
    void SetSourceLine(int AValue) { FSourceLine = AValue; }

protected:
    TCSVRecord() = default;

private:
    QStringList FValues;
    int FSourceLine = 0;
};

class TCSVTable : public TNode
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCSVTable"); }

    TCSVRecord* FirstRecord() const;
    TCSVRecord* LastRecord() const;
    // Counted by walking the records.
    int RecordCount() const { return SubCount(); }
    // The largest ValueCount of the records; 0 without records.
    int FieldCount() const;

    // A new empty record appended as the last one.
    TCSVRecord* Add();
    // Frees all records.
    void Clear() { ClearSub(); }
    // No record has a non-empty value at the index (true without records).
    bool IsEmptyColumn(int AIndex) const;

    // Prepares raw lines: deletes the empty lines that are not part of a
    // quoted value, then joins the lines of a quoted value that runs over
    // several lines: a line holding an odd number of double quotes gets the
    // following lines with an even number appended, each after CR LF, and
    // then the next line with an odd number (if any) the same way.
    static void NormalizeStrings(QStringList& AStrings);
    // The guessed separator of the lines (they are not changed). Candidates,
    // in this order: ";", TAB, ",", and the list separator of the format
    // settings when it is not one of them.
    // 1. In the first ten lines, the first line whose first double quote
    //    follows a candidate decides.
    // 2. Otherwise the lines are read with each candidate (ten records at
    //    most); a candidate giving fewer than two fields or records of
    //    different lengths is dropped; of the rest, those with the largest
    //    field count stay, and the last of them in candidate order wins.
    //    When none remains, the last candidate.
    static QChar AutoDetectSeparator(const QStringList& AStrings);

    // Normalizes the lines (the list is changed), detects the separator when
    // it is the character of code 0, then appends one record per line for
    // the first AMaxRecordCount lines (all lines when 0 or less).
    void AddFromStrings(QStringList& AStrings, QChar ASeparator, int AMaxRecordCount = 0);
    // Clear, then AddFromStrings.
    void LoadFromStrings(QStringList& AStrings, QChar ASeparator, int AMaxRecordCount = 0);
    // Reads a whole text as spreadsheets write it (RFC 4180), one record
    // per line, after clearing: records end at CR, LF or CR LF outside
    // quotes; a value beginning with a double quote runs to its closing
    // quote ("" stands for one quote) and keeps the line breaks inside as
    // they were written; a quote inside a value that does not begin with
    // one is a plain character. An empty line gives a record without
    // values; a final line break adds no record. The separator is guessed
    // from the first lines when it is the character of code 0.
    void LoadFromText(const QString& AText, QChar ASeparator);
    // The text's lines split at CR LF, CR and LF (for showing and guessing
    // the separator; quoted line breaks split too).
    static QStringList TextLines(const QString& AText);
    // The first AKeep lines of the text, as TextLines splits them; ATotal
    // (when given) receives the number of all its lines.
    static QStringList TextLines(const QString& AText, qsizetype AKeep, qsizetype* ATotal);

    // Appends the text of each record to the list.
    void SaveToStrings(QStringList& AStrings, QChar ASeparator) const;
    // Writes the lines of SaveToStrings to the file, replacing it, mode 0600
    // (written under a temporary name in its folder first, created with that
    // mode): the encoding's byte-order mark, then
    // each line followed by CR LF. teNone writes UTF-8 without a mark.
    // Raises EFCreateError when the file cannot be created and EWriteError
    // when it cannot be written; the old file is then left as it was.
    void SaveToFile(
        const QString& AFileName, QChar ASeparator, TTextEncoding AEncoding = TTextEncoding::teUtf8) const;

protected:
    TCSVTable() = default;

    // Only records are children of a table: another node raises ENodeError.
    void SubLocationChanging(TNode* ASub, TNode* AInsertBefore) override;
};

// Reads the records of a text one at a time, as TCSVTable::LoadFromText
// reads them, without keeping them: a text of a million lines is read with
// no more memory than one record. The text is shared, not copied.
class TCSVTextReader
{
public:
    TCSVTextReader(const QString& AText, QChar ASeparator)
        : FText(AText)
        , FSeparator(ASeparator)
    {
    }
    // The next record's values and the line of the text it begins on
    // (from 1); False at the end of the text. An empty line gives a record
    // without values.
    bool Next(QStringList& AValues, int& ASourceLine);

private:
    QString FText;
    QChar FSeparator;
    qsizetype FPosition = 0;
    int FLine = 1;
};
